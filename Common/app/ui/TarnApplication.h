#pragma once
// The application object both programs run: Qt's, and in addition an exception that reaches the
// run loop from an event handler is caught there, logged and shown in the standard error box, and
// the loop goes on with the next event.
#include <QApplication>

#include <string>

class TarnApplication : public QApplication {
public:
    TarnApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Logs the text with code 255 and shows it in the error box, captioned with the application
    // name. While one box is open, a further exception is only logged: a fault that repeats on
    // every timer tick must not pile one box on another.
    void ReportRunLoopException(const std::string& text);

    static constexpr const char* kUnknownExceptionText = "Unknown exception";

private:
    bool boxOpen_ = false;
};
