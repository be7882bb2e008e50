/*
 * Declares the seam that DialogSeam() falls back to when no other is set; it adds no data members,
 * so one instance can serve every prompt.
 */
#pragma once
// The dialog seam's real windows: Qt's input, colour, file and message dialogs.
#include "VexLibs/ui/VexPrompts.h"

class QtDialogSeam : public VexDialogSeam {
public:
    std::string InputBox(const std::string& caption, const std::string& prompt,
                         const std::string& defaultText) override;
    // winColor is both the colour first shown and the result.
    bool ColorDialog(QWidget* owner, uint32_t& winColor) override;
    bool FileDialog(QWidget* owner, const FileDialogRequest& request, std::string& chosen) override;
    // Replaces the base class's one-file fallback with a real multiple selection.
    bool OpenFilesDialog(QWidget* owner, const FileDialogRequest& request, std::vector<std::string>& chosen) override;
    VexAnswer MessageBox(QWidget* owner, const std::string& caption, const std::string& text,
                         VexButtons buttons) override;
    void ErrorBox(QWidget* owner, const std::string& caption, const std::string& text) override;
    int RunModal(QDialog& dialog) override;
};
