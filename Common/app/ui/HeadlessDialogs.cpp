/*
 * Answers each dialog call at once with a fixed result and a log line, without opening a window or
 * waiting. Message boxes get their answer from SafeAnswer(), and LogHeadless() carries the lines
 * of all the others too.
 */
#include "Common/app/ui/HeadlessDialogs.h"

#include "VexLibs/VexErrorLog.h"

#include <QDialog>

#include <cstdio>

void LogHeadless(const std::string& text) {
    const std::string line = "Headless: " + text;
    if (TheErrorLog != nullptr) {
        LogInfo(line, 0);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

VexAnswer HeadlessDialogs::SafeAnswer(VexButtons buttons) {
    switch (buttons) {
    case VexButtons::Ok: return VexAnswer::Ok;
    case VexButtons::YesNo: return VexAnswer::No;
    case VexButtons::YesNoCancel:
    case VexButtons::OkCancel: return VexAnswer::Cancel;
    }
    // A value outside the listed button sets also ends as Cancel.
    return VexAnswer::Cancel;
}

std::string HeadlessDialogs::InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& defaultText) {
    LogHeadless("\"" + caption + "\" " + prompt + " kept " + defaultText);
    return defaultText;
}

// The colour reference is left untouched, so with the false result the caller still holds its old
// colour.
bool HeadlessDialogs::ColorDialog(QWidget*, uint32_t&) {
    LogHeadless("colour dialog cancelled");
    return false;
}

bool HeadlessDialogs::FileDialog(QWidget*, const FileDialogRequest& request, std::string&) {
    LogHeadless(request.title + " cancelled");
    return false;
}

VexAnswer HeadlessDialogs::MessageBox(QWidget*, const std::string& caption, const std::string& text,
                                      VexButtons buttons) {
    const VexAnswer answer = SafeAnswer(buttons);
    // Indexed by the number of the answer, so the order here has to follow the enumerator values
    // of VexAnswer.
    static const char* const kNames[] = {"OK", "Cancel", "Yes", "No"};
    LogHeadless("\"" + caption + "\" " + text + " answered " + kNames[static_cast<int>(answer)]);
    return answer;
}

void HeadlessDialogs::ErrorBox(QWidget*, const std::string& caption, const std::string& text) {
    LogHeadless("\"" + caption + "\" " + text);
}

int HeadlessDialogs::RunModal(QDialog& dialog) {
    LogHeadless("\"" + dialog.windowTitle().toStdString() + "\" cancelled");
    // The dialog's event loop is not started; the caller sees the same result as after a rejected
    // form.
    return QDialog::Rejected;
}
