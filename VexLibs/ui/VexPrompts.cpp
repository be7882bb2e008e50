/*
 * Sends the program's modal questions through one replaceable VexDialogSeam and applies the rules
 * for their answers. The prompt functions prepare the request, hold an OpenDialog while the seam
 * call blocks, and check the reply before the caller's variable is changed. DialogSeam looks the
 * seam up at each call, so SetDialogSeam takes effect with the next prompt. The menu helpers work
 * directly on QActions and the colour functions only convert; the operator notice bypasses the
 * seam and the count, because it is not modal.
 */
#include "VexLibs/ui/VexPrompts.h"

#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexNotice.h"
#include "VexLibs/VexTextUnit.h"
#include "VexLibs/VexTimeUnit.h"
#include "VexLibs/ui/QtDialogSeam.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>
#include <cstdio>

namespace {

// Not owned and not deleted here: a seam must stay alive until it is replaced or reset with
// SetDialogSeam(nullptr).
VexDialogSeam* gSeam = nullptr;
// A plain counter without a lock, so prompts must be opened from one thread.
int gOpenDialogs = 0;

// Counts one open prompt, box or dialog for the length of a scope.
class OpenDialog {
public:
    OpenDialog() { ++gOpenDialogs; }
    ~OpenDialog() { --gOpenDialogs; }
    // A copy would count down twice for one count up.
    OpenDialog(const OpenDialog&) = delete;
    OpenDialog& operator=(const OpenDialog&) = delete;
};

// Accepts ASCII letters, digits and "_", with no digit in first place: "item_2" passes, "2nd" and
// the empty name do not. The explicit ranges keep the result independent of the locale.
bool ValidIdentifier(const std::string& name)
{
    if (name.empty()) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) {
            return false;
        }
    }
    return true;
}

// Looks in two places, because a menu can list actions owned by another object and can own
// children that are not among its actions.
bool NameUsedIn(const QMenu* parent, const QString& name)
{
    for (const QAction* action : parent->actions()) {
        if (action->objectName() == name) {
            return true;
        }
    }
    return parent->findChild<QObject*>(name, Qt::FindDirectChildrenOnly) != nullptr;
}

bool RunFileDialog(bool save, QWidget* owner, const std::string& initialFolder, const std::string& extension,
                   const std::string& currentFile, std::string& chosen)
{
    FileDialogRequest request;
    request.save = save;
    request.title = save ? "Save File" : "Open File";
    request.initialFolder = initialFolder;
    request.extension = NormaliseExtension(extension);
    // "*.TARNB" has been reduced to "TARNB" by now, so this gives "File Type (*.TARNB)|*.TARNB",
    // the pair form QtFilter splits.
    request.filter = "File Type (*." + request.extension + ")|*." + request.extension;
    request.initialName = FileTitleOf(currentFile);
    std::string path;
    bool chosenPath = false;
    {
        OpenDialog open;
        chosenPath = DialogSeam().FileDialog(owner, request, path);
    }
    // A seam may confirm without giving a path; that counts as cancelled, and chosen keeps its
    // value.
    if (!chosenPath || path.empty()) {
        return false;
    }
    // A name typed without extension gets the default one.
    const std::string::size_type slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last path component is searched, so a dot in a folder name does not count:
    // "/data.old/run" becomes "/data.old/run.TARNB", while "/data.old/run.txt" stays. This applies
    // to opening as well as saving.
    if (!request.extension.empty() && name.find('.') == std::string::npos) {
        path += "." + request.extension;
    }
    chosen = path;
    return true;
}

}  // namespace

void VexDialogSeam::ErrorBox(QWidget* owner, const std::string& caption, const std::string& text)
{
    MessageBox(owner, caption, text, VexButtons::Ok);
}

bool VexDialogSeam::OpenFilesDialog(QWidget* owner, const FileDialogRequest& request, std::vector<std::string>& chosen)
{
    // A local path keeps chosen untouched when FileDialog is cancelled.
    std::string path;
    if (!FileDialog(owner, request, path)) {
        return false;
    }
    chosen = {path};
    return true;
}

int VexDialogSeam::RunModal(QDialog&)
{
    return QDialog::Rejected;
}

void SetDialogSeam(VexDialogSeam* seam)
{
    gSeam = seam;
}

int OpenDialogCount()
{
    return gOpenDialogs;
}

VexDialogSeam& DialogSeam()
{
    // Built on the first call and kept, so a reset to nullptr finds it ready.
    static QtDialogSeam qtSeam;
    return gSeam != nullptr ? *gSeam : qtSeam;
}

bool PromptSigned(const std::string& promptText, int32_t& value, int32_t maximum, int32_t minimum, int radix)
{
    // The cast keeps the bit pattern: -1 is handed over as 0xFFFFFFFF.
    const std::string defaultText = ValueToPromptText(radix, static_cast<uint32_t>(value));
    const std::string caption = PromptRangeCaption(minimum, maximum, radix);
    std::string entered;
    {
        OpenDialog open;
        entered = DialogSeam().InputBox(caption, promptText, defaultText);
    }
    // A cancelled InputBox returns defaultText, so both texts are equal then. ApplyPromptSigned
    // gets the two of them and settles value and the result.
    return ApplyPromptSigned(entered, defaultText, value, maximum, minimum, radix);
}

bool PromptUnsigned(const std::string& promptText, uint32_t& value, uint32_t maximum, uint32_t minimum, int radix)
{
    // Follows the path of PromptSigned, but with no cast, so the upper half of the 32-bit range
    // stays positive.
    const std::string defaultText = UnsignedValueToPromptText(radix, value);
    const std::string caption = PromptRangeCaption(minimum, maximum, radix);
    std::string entered;
    {
        OpenDialog open;
        entered = DialogSeam().InputBox(caption, promptText, defaultText);
    }
    return ApplyPromptUnsigned(entered, defaultText, value, maximum, minimum, radix);
}

bool PromptColor(QWidget* owner, uint32_t& winColor)
{
    // The seam works on a copy, so whatever it writes before a cancel does not reach winColor.
    uint32_t chosen = winColor;
    OpenDialog open;
    if (!DialogSeam().ColorDialog(owner, chosen)) {
        return false;
    }
    winColor = chosen;
    return true;
}

std::string NormaliseExtension(const std::string& extension)
{
    // Cuts at the first dot, not the last: "*.pcapng.gz" gives "pcapng.gz". Text without a dot is
    // returned unchanged.
    const std::string::size_type dot = extension.find('.');
    return dot == std::string::npos ? extension : extension.substr(dot + 1);
}

bool RunOpenFileDialog(QWidget* owner, const std::string& initialFolder, const std::string& extension,
                       const std::string& currentFile, std::string& chosen)
{
    return RunFileDialog(false, owner, initialFolder, extension, currentFile, chosen);
}

bool RunSaveFileDialog(QWidget* owner, const std::string& initialFolder, const std::string& extension,
                       const std::string& currentFile, std::string& chosen)
{
    return RunFileDialog(true, owner, initialFolder, extension, currentFile, chosen);
}

bool RunOpenFilesDialog(QWidget* owner, const FileDialogRequest& request, std::vector<std::string>& chosen)
{
    // The caller's request is const, and its save flag must not turn this into a save dialog.
    FileDialogRequest open = request;
    open.save = false;
    std::vector<std::string> paths;
    bool answered = false;
    {
        OpenDialog counted;
        answered = DialogSeam().OpenFilesDialog(owner, open, paths);
    }
    // Empty paths go before the check below, so an answer holding nothing else counts as cancelled
    // and chosen is left alone.
    paths.erase(std::remove(paths.begin(), paths.end(), std::string()), paths.end());
    if (!answered || paths.empty()) {
        return false;
    }
    chosen = std::move(paths);
    return true;
}

VexAnswer ShowMessage(QWidget* owner, const std::string& caption, const std::string& text, VexButtons buttons)
{
    OpenDialog open;
    // The counter is released only after the seam has returned its answer, so the box's whole
    // event loop is covered.
    return DialogSeam().MessageBox(owner, caption, text, buttons);
}

void ShowErrorBox(QWidget* owner, const std::string& caption, const std::string& text)
{
    OpenDialog open;
    DialogSeam().ErrorBox(owner, caption, text);
}

int RunModalForm(QDialog& dialog)
{
    OpenDialog open;
    return DialogSeam().RunModal(dialog);
}

QAction* AddSubMenuItem(QMenu* parent, const std::string& componentName, int tag, const std::string& caption)
{
    if (parent == nullptr) {
        return nullptr;
    }
    QAction* item = parent->addAction(QString::fromStdString(caption));
    item->setData(tag);
    const QString name = QString::fromStdString(componentName);
    // The item is added in any case; an invalid or repeated name only leaves its object name
    // unset.
    if (ValidIdentifier(componentName) && !NameUsedIn(parent, name)) {
        item->setObjectName(name);
    }
    return item;
}

void ClearSubMenu(QMenu* parent)
{
    if (parent == nullptr) {
        return;
    }
    // Loops over a copy of the list, because removeAction changes the menu's own.
    const QList<QAction*> items = parent->actions();
    for (QAction* item : items) {
        parent->removeAction(item);
        // Actions owned by another object are only taken out of the menu, not deleted.
        if (item->parent() == parent) {
            // Deleted later: the item may be the one whose click handler is running now.
            item->setParent(nullptr);
            // Until the event loop deletes it the item still exists, but without its parent
            // NameUsedIn no longer finds it, so a menu refilled at once can use the same names
            // again.
            item->deleteLater();
        }
    }
}

void UncheckSubMenu(QMenu* parent)
{
    if (parent == nullptr) {
        return;
    }
    for (QAction* item : parent->actions()) {
        item->setChecked(false);
    }
}

QAction* SenderMenuItem(QObject* sender)
{
    // Gives null for a null sender and for one that is not a QAction; MenuItemTag accepts that
    // null.
    return qobject_cast<QAction*>(sender);
}

int MenuItemTag(const QAction* item)
{
    // A result of 0 can mean no item, no number stored or a real tag of 0.
    return item != nullptr ? item->data().toInt() : 0;
}

std::string WinColorToCss(uint32_t winColor)
{
    // Room for "#", six digits and the closing zero.
    char buffer[8];
    // Red sits in the lowest byte, so 0x00112233 gives "#332211". The masks hold each part to two
    // digits and drop the top byte.
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", winColor & 0xFFu, (winColor >> 8) & 0xFFu,
                  (winColor >> 16) & 0xFFu);
    return buffer;
}

QColor WinColorToQColor(uint32_t winColor)
{
    // 0x000080FF becomes red 255, green 128, blue 0.
    return QColor(static_cast<int>(winColor & 0xFFu), static_cast<int>((winColor >> 8) & 0xFFu),
                  static_cast<int>((winColor >> 16) & 0xFFu));
}

uint32_t QColorToWinColor(const QColor& color)
{
    // The reverse of WinColorToQColor; alpha is not carried over and the top byte is 0.
    return static_cast<uint32_t>(color.red()) | (static_cast<uint32_t>(color.green()) << 8) |
           (static_cast<uint32_t>(color.blue()) << 16);
}

void InstallQtOperatorNotice()
{
    // Not modal: a notice must not hold up the start-up of the program (the host opens the links
    // of every installed card, also of cards cabled to the parallel port), and nothing waits on it.
    SetOperatorNotice([](const std::string& caption, const std::string& text) {
        // Widgets need a QApplication; without one the notice is dropped.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
        const QString title = caption.empty() ? QCoreApplication::applicationName() : QString::fromStdString(caption);
        auto* box = new QMessageBox(QMessageBox::Warning, title, QString::fromStdString(text), QMessageBox::Ok,
                                    static_cast<QWidget*>(nullptr));
        // The box has no parent and no pointer to it is kept, so it must delete itself when
        // closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    });
}
