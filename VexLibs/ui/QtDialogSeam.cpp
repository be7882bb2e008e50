/*
 * Answers the program's dialog requests with modal Qt windows, turning std::string and Windows
 * colour values into Qt types on the way in and back on the way out. The calls block until the
 * user closes the window, and out parameters are written only after a confirmed choice. Both file
 * dialogs build their name filter through QtFilter, and both message boxes fall back to MainWindow
 * when no owner is given.
 */
#include "VexLibs/ui/QtDialogSeam.h"

#include "VexLibs/VexGlobals.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

QWidget* MainWindow()
{
    // The cast makes no run-time check, so the handle must hold a QWidget pointer or null; a null
    // parent leaves the dialog without an owner.
    return static_cast<QWidget*>(MainWindowHandle);
}

// "File Type (*.TARNB)|*.TARNB": description and pattern pairs; Qt shows the description,
// which already names the pattern.
QString QtFilter(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    // Walks the parts two at a time: "File Type (*.TARNB)|*.TARNB" stays "File Type (*.TARNB)",
    // while "Logs|*.log" becomes "Logs (*.log)". The bound i + 1 drops a description left without
    // a pattern.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        const QString& pattern = parts[i + 1];
        filters << (description.contains(pattern) ? description : description + " (" + pattern + ")");
    }
    // Text without "|" forms no pair, so the loop adds nothing and the text goes to Qt as it
    // stands.
    if (parts.size() == 1) {
        filters << parts[0];
    }
    return filters.join(";;");
}

}  // namespace

std::string QtDialogSeam::InputBox(const std::string& caption, const std::string& prompt,
                                   const std::string& defaultText)
{
    bool ok = false;
    const QString text = QInputDialog::getText(MainWindow(), QString::fromStdString(caption),
                                               QString::fromStdString(prompt), QLineEdit::Normal,
                                               QString::fromStdString(defaultText), &ok);
    // A cancelled box gives the same result as OK on unchanged text; the caller cannot tell them
    // apart.
    return ok ? text.toStdString() : defaultText;
}

bool QtDialogSeam::ColorDialog(QWidget* owner, uint32_t& winColor)
{
    const QColor chosen = QColorDialog::getColor(WinColorToQColor(winColor), owner);
    // Qt reports a cancelled colour dialog as an invalid colour.
    if (!chosen.isValid()) {
        return false;
    }
    winColor = QColorToWinColor(chosen);
    return true;
}

bool QtDialogSeam::FileDialog(QWidget* owner, const FileDialogRequest& request, std::string& chosen)
{
    QFileDialog dialog(owner, QString::fromStdString(request.title), QString::fromStdString(request.initialFolder));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet; opening must not.
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(QtFilter(request.filter));
    dialog.setDefaultSuffix(QString::fromStdString(request.extension));
    dialog.selectFile(QString::fromStdString(request.initialName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    chosen = dialog.selectedFiles().first().toStdString();
    return true;
}

bool QtDialogSeam::OpenFilesDialog(QWidget* owner, const FileDialogRequest& request, std::vector<std::string>& chosen)
{
    QFileDialog dialog(owner, QString::fromStdString(request.title), QString::fromStdString(request.initialFolder));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QtFilter(request.filter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    // The new choice replaces what the caller's list held and is not added to it.
    chosen.clear();
    for (const QString& file : dialog.selectedFiles()) {
        chosen.push_back(file.toStdString());
    }
    return true;
}

VexAnswer QtDialogSeam::MessageBox(QWidget* owner, const std::string& caption, const std::string& text,
                                   VexButtons buttons)
{
    // Stays in force for a value that matches none of the cases.
    QMessageBox::StandardButtons set = QMessageBox::Ok;
    switch (buttons) {
    case VexButtons::Ok:
        set = QMessageBox::Ok;
        break;
    case VexButtons::YesNoCancel:
        set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    case VexButtons::YesNo:
        set = QMessageBox::Yes | QMessageBox::No;
        break;
    case VexButtons::OkCancel:
        set = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text), set,
                    owner != nullptr ? owner : MainWindow());
    switch (box.exec()) {
    case QMessageBox::Yes:
        return VexAnswer::Yes;
    case QMessageBox::No:
        return VexAnswer::No;
    case QMessageBox::Ok:
        return VexAnswer::Ok;
    // Cancel has no case of its own, so the Cancel button lands here too and is answered as Cancel
    // for YesNoCancel and OkCancel.
    default:
        // Closed without a button: the safe answer of the set.
        if (buttons == VexButtons::YesNo) {
            return VexAnswer::No;
        }
        return buttons == VexButtons::Ok ? VexAnswer::Ok : VexAnswer::Cancel;
    }
}

void QtDialogSeam::ErrorBox(QWidget* owner, const std::string& caption, const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, owner != nullptr ? owner : MainWindow());
    box.exec();
}

int QtDialogSeam::RunModal(QDialog& dialog)
{
    return dialog.exec();
}
