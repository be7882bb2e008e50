/*
 * Wraps Qt's event delivery so that an exception thrown by a handler ends in
 * ReportRunLoopException() and the event counts as not handled.
 */
#include "Common/app/ui/TarnApplication.h"

#include "VexLibs/VexErrorLog.h"
#include "VexLibs/ui/VexPrompts.h"

#include <exception>

TarnApplication::TarnApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TarnApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ReportRunLoopException(error.what());
    } catch (...) {
        ReportRunLoopException(kUnknownExceptionText);
    }
    return false;
}

void TarnApplication::ReportRunLoopException(const std::string& text)
{
    LogInfo(text, 255);
    if (boxOpen_) {
        return;
    }
    // Set before the box is shown, because events delivered while it is open come back through
    // notify() and may throw again.
    boxOpen_ = true;
    try {
        ShowErrorBox(nullptr, applicationName().toStdString(), text);
    } catch (...) {
        // The box itself failed; the line is in the log and the loop goes on.
    }
    boxOpen_ = false;
}
