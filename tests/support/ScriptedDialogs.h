#pragma once
// A dialog seam that records every message and answers from a script, so no test waits on a
// human.
#include "VexLibs/ui/VexBorAboutBoxUnit.h"
#include "VexLibs/ui/VexPrompts.h"

#include <QAction>
#include <QDialog>
#include <QLabel>

#include <gtest/gtest.h>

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
    // The answers of the dialogs that choose several files; none queued = one from fileChoices.
    std::deque<std::vector<std::string>> fileSetChoices;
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
    bool OpenFilesDialog(QWidget* owner, const FileDialogRequest& request, std::vector<std::string>& chosen) override {
        if (fileSetChoices.empty()) return VexDialogSeam::OpenFilesDialog(owner, request, chosen);
        fileRequests.push_back(request);
        if (whileOpen) whileOpen();
        chosen = fileSetChoices.front();
        fileSetChoices.pop_front();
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
    // Triggers the item and checks that it opens the About box of the product and version;
    // `check` runs while the box is open. True when the box opened.
    bool OpensAbout(QAction& item, const std::string& version, const std::function<void(TVexBorAboutBoxForm&)>& check) {
        bool opened = false;
        onModal = [&](QDialog& dialog) {
            auto* about = dynamic_cast<TVexBorAboutBoxForm*>(&dialog);
            ASSERT_NE(about, nullptr);
            opened = true;
            EXPECT_EQ(about->ProductName->text().toStdString(), "TARN Vor");
            EXPECT_EQ(about->Version->text().toStdString(), version);
            check(*about);
        };
        item.trigger();
        onModal = nullptr;
        return opened;
    }
    bool Shown(const std::string& text) const {
        for (const Message& message : messages) {
            if (message.text == text) return true;
        }
        return false;
    }
};
