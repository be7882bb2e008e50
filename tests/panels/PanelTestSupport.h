#pragma once
// Shared pieces of the panel tests: the offscreen application with a silent speaker and a real
// error log in a temporary folder, a scripted input box, and a recorder of the change reports
// sent to the main window.
#include "VexLibs/ui/VexPrompts.h"

#include <QColor>
#include <QString>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QWidget;

// Answers for the input box, one per prompt. kCancel yields the default text, as Cancel does.
inline const std::string kCancel = "\x01<cancel>";

class ScriptedPrompts : public VexDialogSeam {
public:
    struct Call {
        std::string caption;
        std::string prompt;
        std::string defaultText;
    };

    ScriptedPrompts();
    ~ScriptedPrompts() override;

    void Answer(std::string text) { answers_.push_back(std::move(text)); }
    // Runs inside every input box, before it answers (what arrives while it is open).
    std::function<void()> whileOpen;
    const std::vector<Call>& Calls() const { return calls_; }
    bool AllAnswersUsed() const { return answers_.empty(); }

    std::string InputBox(const std::string& caption, const std::string& prompt,
                         const std::string& defaultText) override;
    bool ColorDialog(QWidget* owner, uint32_t& winColor) override;
    bool FileDialog(QWidget* owner, const FileDialogRequest& request, std::string& chosen) override;
    VexAnswer MessageBox(QWidget* owner, const std::string& caption, const std::string& text,
                         VexButtons buttons) override;
    // The panels' own forms run their real modal loop; the tests act on them from inside it.
    int RunModal(QDialog& dialog) override;

private:
    std::deque<std::string> answers_;
    std::vector<Call> calls_;
};

// Stands in for the main window: a non-null handle and a handler recording (message, w, l).
// An optional hook runs inside the handler, as the main window's own work would.
class MessageRecorder {
public:
    struct Message {
        int message;
        int wParam;
        int lParam;
    };

    MessageRecorder();
    ~MessageRecorder();
    const std::vector<Message>& Messages() const { return messages_; }
    std::function<void()> duringHandler;

private:
    std::vector<Message> messages_;
};

// Lines the error log received while the watcher lived.
class LogWatch {
public:
    LogWatch();
    std::vector<std::string> NewLines() const;  // texts only, without code and time columns
    std::vector<int> NewCodes() const;

private:
    std::vector<std::string> RawNewLines() const;
    std::size_t start_ = 0;
};

QColor TextColor(const QWidget* widget);
QColor BackColor(const QWidget* widget);
// Item texts of a menu in order; separators read "-", sub-menus their caption.
std::vector<std::string> MenuItemTexts(const QMenu* menu);
std::vector<std::string> MenuItemNames(const QMenu* menu);
void DoubleClick(QWidget* widget);
std::string Text(const QLabel* label);
