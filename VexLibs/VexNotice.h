#pragma once
// Operator notices from layers below the windows (a warning for the operator, such as a serial
// port that cannot be connected). The widgets layer installs the function that shows them
// (InstallQtOperatorNotice in VexLibs/ui/VexPrompts.h, a message box that does not block);
// without one, a notice shows nothing and only the log lines that go with it remain (headless
// programs and tests). Every notice has its log line, written by the layer that raises it.
#include <string>

using OperatorNoticeFunction = void (*)(const std::string& caption, const std::string& text);
void SetOperatorNotice(OperatorNoticeFunction notice);
void ShowOperatorNotice(const std::string& caption, const std::string& text);

// While one lives, notices show nothing and only their log lines remain: for a step whose
// failures the operator need not see (the host starting the RS-232 card objects in LPT mode).
class QuietOperatorNotices {
public:
    QuietOperatorNotices();
    ~QuietOperatorNotices();
    QuietOperatorNotices(const QuietOperatorNotices&) = delete;
    QuietOperatorNotices& operator=(const QuietOperatorNotices&) = delete;
};
