#pragma once
// Operator notices from layers below the windows (a warning for the operator, such as a serial
// port that cannot be connected). The widgets layer installs the function that shows them
// (InstallQtOperatorNotice in VexLibs/ui/VexPrompts.h, a message box that does not block);
// without one, a notice shows nothing and only the log lines that go with it remain (headless
// programs and tests).
#include <string>

using OperatorNoticeFunction = void (*)(const std::string& caption, const std::string& text);
void SetOperatorNotice(OperatorNoticeFunction notice);
void ShowOperatorNotice(const std::string& caption, const std::string& text);
