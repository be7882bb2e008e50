#pragma once
// A dialog seam that records every message and answers from a script, so no test waits on a
// human.
#include "VexLibs/ui/VexPrompts.h"

#include <QDialog>

#include <deque>
#include <functional>
#include <string>
#include <vector>

class ScriptedDialogs : public VexDialogSeam {
public:
    struct Message {
        std::string caption;
        std::string text;
    };
    std::vector<Message> messages;
    std::deque<VexAnswer> answers;          // message box answers; default Ok / Cancel
    std::deque<std::string> fileChoices;    // chosen paths; empty deque = cancelled
    std::vector<FileDialogRequest> fileRequests;
    std::deque<std::string> inputs;         // input box texts; none = Cancel (default text)
    std::function<void(QDialog&)> onModal;  // runs while one of the system's forms is open
    // Runs while an input box, colour or file dialog or message box is open.
    std::function<void()> whileOpen;

    std::string InputBox(const std::string&, const std::string&, const std::string& defaultText) override {
        if (whileOpen) whileOpen();
        if (inputs.empty()) return defaultText;
        std::string text = inputs.front();
        inputs.pop_front();
        return text;
    }
    bool ColorDialog(QWidget*, uint32_t&) override {
        if (whileOpen) whileOpen();
        return false;
    }
    bool FileDialog(QWidget*, const FileDialogRequest& request, std::string& chosen) override {
        fileRequests.push_back(request);
        if (whileOpen) whileOpen();
        if (fileChoices.empty()) return false;
        chosen = fileChoices.front();
        fileChoices.pop_front();
        return true;
    }
    VexAnswer MessageBox(QWidget*, const std::string& caption, const std::string& text, VexButtons buttons) override {
        messages.push_back({caption, text});
        if (whileOpen) whileOpen();
        if (!answers.empty()) {
            VexAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return buttons == VexButtons::Ok ? VexAnswer::Ok : VexAnswer::Cancel;
    }
    int RunModal(QDialog& dialog) override {
        if (onModal) onModal(dialog);
        return dialog.result();
    }
    bool Shown(const std::string& text) const {
        for (const Message& message : messages) {
            if (message.text == text) return true;
        }
        return false;
    }
};
