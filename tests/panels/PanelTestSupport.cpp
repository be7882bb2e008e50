/*
 * Prepares the process in which the panel tests run and gives them scripted inputs and probes to
 * assert on. An environment registered during static initialization starts the application, moves
 * into a temporary folder and opens the error log before a test body runs. The scripted prompts
 * and the message recorder each install themselves in a process-wide hook when built and clear it
 * when destroyed, so two of the same kind must not overlap. The log watcher stores a line count
 * and later reads the log file again to return what was added.
 */
#include "tests/panels/PanelTestSupport.h"

#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "tests/support/OffscreenApplication.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace {

// The panels' application, with a quiet speaker and a started error log in a folder of its own.
class PanelEnvironment : public tarntest::OffscreenApplication<QApplication> {
public:
    PanelEnvironment() : OffscreenApplication("panels_tests") {}

    void SetUp() override {
        OffscreenApplication::SetUp();

        // Starts from a default configuration, so the settings other than Beep keep their
        // defaults.
        PlatformConfig quiet;
        quiet.Beep = false;
        SetPlatformConfig(quiet);

        dir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir_->isValid());
        // The working folder changes for the whole process, so relative paths used after this
        // point resolve inside the temporary folder.
        ASSERT_EQ(::chdir(dir_->path().toLocal8Bit().constData()), 0);
        ASSERT_TRUE(QDir(dir_->path()).mkdir(QStringLiteral("ErrorLogs")));
        StartErrorLog("test", "PanelTests", "/ErrorLogs/", nullptr);
        ASSERT_NE(TheErrorLog, nullptr);
    }

    void TearDown() override {
        // The log ends while its folder still exists: dir_ is released later, with the environment
        // object.
        EndErrorLog();
        OffscreenApplication::TearDown();
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

// GoogleTest takes ownership of the environment. The variable exists only so that its initializer
// performs the registration before main runs the tests.
[[maybe_unused]] ::testing::Environment* const gPanelEnvironment =
    ::testing::AddGlobalTestEnvironment(new PanelEnvironment);

std::vector<std::string> ReadLogLines() {
    std::vector<std::string> lines;
    if (TheErrorLog == nullptr) return lines;
    std::ifstream in(TheErrorLog->Path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

ScriptedPrompts::ScriptedPrompts() { SetDialogSeam(this); }
ScriptedPrompts::~ScriptedPrompts() { SetDialogSeam(nullptr); }

std::string ScriptedPrompts::InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& defaultText) {
    calls_.push_back({caption, prompt, defaultText});
    // The call is recorded before the hook runs and the answer is taken after it, so the hook can
    // see this call and can still queue its answer.
    if (whileOpen) whileOpen();
    if (answers_.empty()) {
        ADD_FAILURE() << "unexpected prompt: " << prompt;
        return defaultText;
    }
    std::string answer = answers_.front();
    answers_.pop_front();
    // The caller receives the default text on cancel, so it cannot tell a cancel from confirming
    // the default unchanged.
    return answer == kCancel ? defaultText : answer;
}

bool ScriptedPrompts::ColorDialog(QWidget*, uint32_t&) {
    ADD_FAILURE() << "unexpected colour dialog";
    return false;
}

bool ScriptedPrompts::FileDialog(QWidget*, const FileDialogRequest&, std::string&) {
    ADD_FAILURE() << "unexpected file dialog";
    return false;
}

VexAnswer ScriptedPrompts::MessageBox(QWidget*, const std::string&, const std::string& text, VexButtons) {
    ADD_FAILURE() << "unexpected message box: " << text;
    return VexAnswer::Cancel;
}

int ScriptedPrompts::RunModal(QDialog& dialog) { return dialog.exec(); }

MessageRecorder::MessageRecorder() {
    MainWindowHandle = this;
    SetMainWindowMessageHandler([this](int message, int wParam, int lParam) {
        // Stored before the hook runs, so a hook that looks at Messages() already finds this
        // report.
        messages_.push_back({message, wParam, lParam});
        if (duringHandler) duringHandler();
    });
}

MessageRecorder::~MessageRecorder() {
    SetMainWindowMessageHandler(nullptr);
    MainWindowHandle = nullptr;
}

LogWatch::LogWatch() : start_(ReadLogLines().size()) {}

std::vector<std::string> LogWatch::RawNewLines() const {
    std::vector<std::string> lines = ReadLogLines();
    if (lines.size() <= start_) return {};
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(start_), lines.end());
}

// A log line reads "%06d  DDD:HH:MM:SS.ssssss  text".
std::vector<std::string> LogWatch::NewLines() const {
    std::vector<std::string> texts;
    for (const std::string& line : RawNewLines()) {
        // The six-digit code and its two spaces fill positions 0 to 7, so a search from 8 skips
        // that gap and finds the one after the time. A line without a second gap yields an empty
        // text.
        const std::size_t gap = line.find("  ", 8);
        texts.push_back(gap == std::string::npos ? std::string() : line.substr(gap + 2));
    }
    return texts;
}

std::vector<int> LogWatch::NewCodes() const {
    std::vector<int> codes;
    for (const std::string& line : RawNewLines()) codes.push_back(std::stoi(line.substr(0, 6)));
    return codes;
}

QColor TextColor(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }
QColor BackColor(const QWidget* widget) { return widget->palette().color(QPalette::Window); }

std::vector<std::string> MenuItemTexts(const QMenu* menu) {
    std::vector<std::string> texts;
    for (const QAction* item : menu->actions())
        texts.push_back(item->isSeparator() ? "-" : item->text().toStdString());
    return texts;
}

std::vector<std::string> MenuItemNames(const QMenu* menu) {
    std::vector<std::string> names;
    for (const QAction* item : menu->actions())
        names.push_back(item->isSeparator() ? "-" : item->objectName().toStdString());
    return names;
}

void DoubleClick(QWidget* widget) {
    const QPointF at(2, 2);
    QMouseEvent event(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers synchronously, so the widget's handler has finished when this returns and
    // the event may live on the stack.
    QCoreApplication::sendEvent(widget, &event);
}

std::string Text(const QLabel* label) { return label->text().toStdString(); }
