#pragma once
// Modal prompts, colour and file dialogs, message boxes and run-time menu helpers.
// Every modal window goes through VexDialogSeam so tests can script the answers.
#include <cstdint>
#include <string>
#include <vector>

class QDialog;
class QWidget;
class QMenu;
class QAction;
class QObject;
class QColor;
class QDialog;

struct FileDialogRequest {
    bool save = false;
    std::string title;          // "Open File" / "Save File"
    std::string initialFolder;
    std::string extension;      // "TARNB"
    std::string filter;         // "File Type (*.TARNB)|*.TARNB"
    std::string initialName;    // FileTitleOf(current file)
};

enum class VexButtons { Ok, YesNoCancel, YesNo, OkCancel };
enum class VexAnswer { Ok, Cancel, Yes, No };

class VexDialogSeam {
public:
    virtual ~VexDialogSeam() = default;
    // The input box: the edited text on OK, the default text on Cancel.
    virtual std::string InputBox(const std::string& caption, const std::string& prompt,
                                 const std::string& defaultText) = 0;
    // Colour in Windows form 0x00BBGGRR; true when confirmed.
    virtual bool ColorDialog(QWidget* owner, uint32_t& winColor) = 0;
    virtual bool FileDialog(QWidget* owner, const FileDialogRequest& request, std::string& chosen) = 0;
    // The open dialog of one or more existing files: true with the paths chosen. A seam that does
    // not say otherwise asks FileDialog for one file.
    virtual bool OpenFilesDialog(QWidget* owner, const FileDialogRequest& request, std::vector<std::string>& chosen);
    virtual VexAnswer MessageBox(QWidget* owner, const std::string& caption, const std::string& text,
                                 VexButtons buttons) = 0;
    // The standard error box (OK only). A script that does not say otherwise records it as a
    // message box.
    virtual void ErrorBox(QWidget* owner, const std::string& caption, const std::string& text);
    // Runs one of the system's own modal forms; returns its modal result. A script that does not
    // say otherwise closes it at once as cancelled (QDialog::Rejected), so no test waits on it.
    virtual int RunModal(QDialog& dialog);
};

// nullptr restores the real Qt dialogs.
void SetDialogSeam(VexDialogSeam* seam);
VexDialogSeam& DialogSeam();

// How many prompts, message boxes and dialogs opened through the functions below are open now,
// one inside another. While one is, its event loop is on the call stack: the code that opened
// it runs on when it returns, so its owner must not be destroyed meanwhile.
int OpenDialogCount();

bool PromptSigned(const std::string& promptText, int32_t& value, int32_t maximum, int32_t minimum,
                  int radix);
bool PromptUnsigned(const std::string& promptText, uint32_t& value, uint32_t maximum, uint32_t minimum,
                    int radix);
bool PromptColor(QWidget* owner, uint32_t& winColor);
bool RunOpenFileDialog(QWidget* owner, const std::string& initialFolder, const std::string& extension,
                       const std::string& currentFile, std::string& chosen);
bool RunSaveFileDialog(QWidget* owner, const std::string& initialFolder, const std::string& extension,
                       const std::string& currentFile, std::string& chosen);
// Asks for one or more existing files: request's title, folder and filter ("Recordings
// (*.pcapng *.pcapng.gz)|*.pcapng *.pcapng.gz"). True with the paths chosen (none empty).
bool RunOpenFilesDialog(QWidget* owner, const FileDialogRequest& request, std::vector<std::string>& chosen);
VexAnswer ShowMessage(QWidget* owner, const std::string& caption, const std::string& text,
                      VexButtons buttons = VexButtons::Ok);
void ShowErrorBox(QWidget* owner, const std::string& caption, const std::string& text);
int RunModalForm(QDialog& dialog);

// Run-time menus: items are QActions in a QMenu; the tag is stored in QAction::data().
QAction* AddSubMenuItem(QMenu* parent, const std::string& componentName, int tag, const std::string& caption);
void ClearSubMenu(QMenu* parent);
void UncheckSubMenu(QMenu* parent);
QAction* SenderMenuItem(QObject* sender);
int MenuItemTag(const QAction* item);

// Windows colour 0x00BBGGRR <-> "#RRGGBB" style sheet text.
std::string WinColorToCss(uint32_t winColor);
QColor WinColorToQColor(uint32_t winColor);
uint32_t QColorToWinColor(const QColor& color);

// The file dialogs' extension rule: the text after the first "." ("*.TARNB" and ".TARNB" -> "TARNB").
std::string NormaliseExtension(const std::string& extension);

// Shows the lower layers' operator notices (VexLibs/VexNotice.h) as message boxes that do not
// block (nothing waits on them).
void InstallQtOperatorNotice();
