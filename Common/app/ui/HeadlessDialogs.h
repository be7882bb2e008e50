#pragma once
// The answers of a program that runs without a display (TarnHost --headless): nobody can answer
// a question, so every prompt, message box and dialog takes its safe default at once (OK for a
// message, Cancel or No for a question, the value as it was for a prompt, nothing chosen for a
// file or colour dialog, Cancel for a form) and leaves a line in the log, and on the console
// while no log runs.
#include "VexLibs/ui/VexPrompts.h"

#include <string>

class HeadlessDialogs : public VexDialogSeam {
public:
    std::string InputBox(const std::string& caption, const std::string& prompt,
                         const std::string& defaultText) override;
    bool ColorDialog(QWidget* owner, uint32_t& winColor) override;
    bool FileDialog(QWidget* owner, const FileDialogRequest& request, std::string& chosen) override;
    VexAnswer MessageBox(QWidget* owner, const std::string& caption, const std::string& text,
                         VexButtons buttons) override;
    void ErrorBox(QWidget* owner, const std::string& caption, const std::string& text) override;
    int RunModal(QDialog& dialog) override;

    // The answer a message box of these buttons gets.
    static VexAnswer SafeAnswer(VexButtons buttons);
};

// Writes "Headless: " + text to the log (code 0) and, while no log runs, to standard error.
void LogHeadless(const std::string& text);
