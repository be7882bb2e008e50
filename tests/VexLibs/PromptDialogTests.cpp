// Prompts, file dialogs and run-time menus through a scripted dialog seam (no window is shown).
#include "VexLibs/ui/VexPrompts.h"

#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexWait.h"
#include "tests/VexLibs/VexTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QMenu>

#include <deque>
#include <thread>

namespace {

using vextest::App;

// Answers every dialog from a script and remembers what it was shown.
class ScriptedSeam : public VexDialogSeam {
public:
    std::deque<std::string> inputs;  // "<cancel>" answers with the default text
    bool colorConfirmed = true;
    uint32_t colorAnswer = 0;
    bool fileConfirmed = true;
    std::string fileAnswer;
    VexAnswer messageAnswer = VexAnswer::Ok;

    // These fields hold what the latest call was given. Each new dialog of the same kind
    // overwrites them, so a test has to check them before it opens the next one.
    std::string caption, prompt, defaultText;
    uint32_t colorShown = 0;
    FileDialogRequest fileRequest;
    std::string messageText;
    VexButtons messageButtons = VexButtons::Ok;

    std::string InputBox(const std::string& c, const std::string& p, const std::string& d) override
    {
        caption = c;
        prompt = p;
        defaultText = d;
        // An exhausted script counts as a cancel, so a test that queues too few answers gets the
        // default text back instead of an error.
        std::string answer = inputs.empty() ? std::string("<cancel>") : inputs.front();
        if (!inputs.empty()) {
            inputs.pop_front();
        }
        // The caller receives just a string, so a cancel and an accepted, unchanged default look
        // the same to it. That is why a cancelled text prompt can still return true and still
        // clamp its value.
        return answer == "<cancel>" ? d : answer;
    }
    bool ColorDialog(QWidget*, uint32_t& winColor) override
    {
        // winColor carries the start colour in and the answer out, so it is recorded before it is
        // overwritten. A cancel leaves it as it came.
        colorShown = winColor;
        if (colorConfirmed) {
            winColor = colorAnswer;
        }
        return colorConfirmed;
    }
    bool FileDialog(QWidget*, const FileDialogRequest& request, std::string& chosen) override
    {
        fileRequest = request;
        // A cancelled dialog hands nothing back through chosen, whatever fileAnswer still holds.
        if (fileConfirmed) {
            chosen = fileAnswer;
        }
        return fileConfirmed;
    }
    VexAnswer MessageBox(QWidget*, const std::string&, const std::string& text, VexButtons buttons) override
    {
        messageText = text;
        messageButtons = buttons;
        return messageAnswer;
    }
};

// Puts the scripted seam in place for one test. The seam is installed by address and lives in the
// fixture, so TearDown has to uninstall it before the fixture is destroyed, or later dialogs would
// reach a dead object. Googletest builds a new fixture for each test, so no script or recorded
// value carries over.
class PromptTest : public ::testing::Test {
protected:
    void SetUp() override { SetDialogSeam(&seam_); }
    void TearDown() override { SetDialogSeam(nullptr); }
    ScriptedSeam seam_;
};

TEST_F(PromptTest, BitRatePrompt)
{
    struct Case {
        const char* entered;
        bool result;
        uint32_t value;
    };
    // The start value is 2000000 and the range 10 to 20000000. "3E7" is 30000000 and comes back as
    // the maximum. "12abc" is refused and leaves the rate alone. "0x10" is read as hexadecimal
    // although the radix is 10, giving 16.
    const Case cases[] = {
        {"<cancel>", true, 2000000}, {"5e6", true, 5000000}, {"3E7", true, 20000000},
        {"12abc", false, 2000000},   {"0x10", true, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entered);
        uint32_t rate = 2000000;
        seam_.inputs = {c.entered};
        // After the value come the maximum, the minimum and the radix, in that order. The two tens
        // here are the minimum and the radix.
        EXPECT_EQ(PromptUnsigned("Bit Rate", rate, 20000000, 10, 10), c.result);
        EXPECT_EQ(seam_.caption, "Input Range 10 - 20000000");
        EXPECT_EQ(seam_.prompt, "Bit Rate");
        EXPECT_EQ(seam_.defaultText, "2000000");
        EXPECT_EQ(rate, c.value);
    }
}

TEST_F(PromptTest, HexPrompt)
{
    uint32_t pattern = 0xFE6B2840u;
    // The three prompts below take these answers in order. In radix 16 the E of "1E2D" is a digit,
    // not an exponent, and the "0x" prefix and lower case are both accepted.
    seam_.inputs = {"<cancel>", "1E2D", "0x1e2d"};
    EXPECT_TRUE(PromptUnsigned("Pattern", pattern, 0xFFFFFFFFu, 0, 16));
    // The caption pads its limits to eight digits with a "0x" prefix, while the default text has
    // neither padding nor prefix.
    EXPECT_EQ(seam_.caption, "Input Range 0x00000000 - 0xFFFFFFFF");
    EXPECT_EQ(seam_.defaultText, "FE6B2840");
    EXPECT_EQ(pattern, 0xFE6B2840u);
    EXPECT_TRUE(PromptUnsigned("Pattern", pattern, 0xFFFFFFFFu, 0, 16));
    EXPECT_EQ(pattern, 0x1E2Du);
    // The second prompt already left 0x1E2D here. Without this reset the third check would pass
    // even if the prompt stored nothing.
    pattern = 5;
    EXPECT_TRUE(PromptUnsigned("Pattern", pattern, 0xFFFFFFFFu, 0, 16));
    EXPECT_EQ(pattern, 0x1E2Du);
}

TEST_F(PromptTest, CancelClampsAValueOutsideTheRange)
{
    // The cancel returns the default text, "500". The prompt accepts it as unchanged, but still
    // brings the value into -100 to 100, so the result is true and the offset becomes 100.
    int32_t offset = 500;
    seam_.inputs = {"<cancel>"};
    EXPECT_TRUE(PromptSigned("Offset", offset, 100, -100, 10));
    EXPECT_EQ(seam_.caption, "Input Range -100 - 100");
    EXPECT_EQ(offset, 100);
}

TEST_F(PromptTest, ColorPrompt)
{
    uint32_t color = 0x00112233;
    seam_.colorAnswer = 0x00445566;
    EXPECT_TRUE(PromptColor(nullptr, color));
    EXPECT_EQ(seam_.colorShown, 0x00112233u);
    EXPECT_EQ(color, 0x00445566u);
    // After a cancel the colour must remain the one confirmed before, not the start colour.
    seam_.colorConfirmed = false;
    EXPECT_FALSE(PromptColor(nullptr, color));
    EXPECT_EQ(color, 0x00445566u);
}

TEST_F(PromptTest, FileDialogs)
{
    std::string chosen = "untouched";
    // The answer has no extension, so the prompt has to append the default one. The suggested name
    // goes the other way: "/opt/Setup/MyRun.TARNB" loses its folder and extension and is offered
    // as "MyRun".
    seam_.fileAnswer = "/opt/Setup/NEWRUN";
    ASSERT_TRUE(RunSaveFileDialog(nullptr, "/opt/Setup", "TARNB", "/opt/Setup/MyRun.TARNB", chosen));
    EXPECT_TRUE(seam_.fileRequest.save);
    EXPECT_EQ(seam_.fileRequest.title, "Save File");
    EXPECT_EQ(seam_.fileRequest.initialFolder, "/opt/Setup");
    EXPECT_EQ(seam_.fileRequest.extension, "TARNB");
    EXPECT_EQ(seam_.fileRequest.filter, "File Type (*.TARNB)|*.TARNB");
    EXPECT_EQ(seam_.fileRequest.initialName, "MyRun");
    EXPECT_EQ(chosen, "/opt/Setup/NEWRUN.TARNB");  // default extension added

    // An answer that already ends in the extension must not get it twice. The extension is passed
    // as "*.TARNB" this time and still reaches the dialog as "TARNB".
    seam_.fileAnswer = "/opt/Setup/Other.TARNB";
    ASSERT_TRUE(RunOpenFileDialog(nullptr, "/opt/Setup", "*.TARNB", "", chosen));
    EXPECT_FALSE(seam_.fileRequest.save);
    EXPECT_EQ(seam_.fileRequest.title, "Open File");
    EXPECT_EQ(seam_.fileRequest.extension, "TARNB");
    EXPECT_EQ(seam_.fileRequest.initialName, "");
    EXPECT_EQ(chosen, "/opt/Setup/Other.TARNB");

    seam_.fileConfirmed = false;
    chosen = "untouched";
    EXPECT_FALSE(RunOpenFileDialog(nullptr, "/opt/Setup", ".TARNB", "", chosen));
    EXPECT_EQ(chosen, "untouched");
}

TEST_F(PromptTest, MessagesGoThroughTheSeam)
{
    // No differs from the seam's preset answer, Ok, so the check shows that this answer is passed
    // through.
    seam_.messageAnswer = VexAnswer::No;
    EXPECT_EQ(ShowMessage(nullptr, "Tarn", "Save changes?", VexButtons::YesNoCancel), VexAnswer::No);
    EXPECT_EQ(seam_.messageText, "Save changes?");
    EXPECT_EQ(seam_.messageButtons, VexButtons::YesNoCancel);
}

TEST(RunTimeMenus, ItemsNamesTagsAndClearing)
{
    // QMenu is a widget, and Qt needs its application object before the first widget is built.
    App();
    QMenu menu;
    QAction* first = AddSubMenuItem(&menu, "Host1", 1, "Host 1");
    QAction* duplicate = AddSubMenuItem(&menu, "Host1", 2, "Host 1 again");
    QAction* invalid = AddSubMenuItem(&menu, "192.168.0.1", 3, "192.168.0.1");
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(first->objectName(), "Host1");
    EXPECT_EQ(first->text(), "Host 1");
    EXPECT_TRUE(duplicate->objectName().isEmpty());
    EXPECT_TRUE(invalid->objectName().isEmpty());
    EXPECT_EQ(MenuItemTag(invalid), 3);
    EXPECT_EQ(MenuItemTag(nullptr), 0);

    // Starts at -1 because 0 is what MenuItemTag gives for no item. A handler that never ran can
    // then be told from one that found nothing.
    int clickedTag = -1;
    QObject::connect(duplicate, &QAction::triggered, &menu,
                     [&clickedTag, duplicate] { clickedTag = MenuItemTag(SenderMenuItem(duplicate)); });
    duplicate->trigger();
    EXPECT_EQ(clickedTag, 2);
    // The argument has to be a menu item; a menu passed in its place gives a null pointer.
    EXPECT_EQ(SenderMenuItem(&menu), nullptr);

    for (QAction* a : menu.actions()) {
        // Only a checkable action can be checked, so this has to come before setChecked; otherwise
        // UncheckSubMenu would have nothing to undo.
        a->setCheckable(true);
        a->setChecked(true);
    }
    UncheckSubMenu(&menu);
    for (QAction* a : menu.actions()) {
        EXPECT_FALSE(a->isChecked());
    }
    // The items leave the menu at once, without an event loop turn. The pointers taken above must
    // not be used after this.
    ClearSubMenu(&menu);
    EXPECT_TRUE(menu.actions().isEmpty());
    QAction* again = AddSubMenuItem(&menu, "Host1", 4, "Host 1");
    EXPECT_EQ(again->objectName(), "Host1");  // the name is free again once the items are cleared
}

TEST(RunTimeMenus, ClickHandlerMayRebuildItsOwnMenu)
{
    App();
    QMenu menu;
    QAction* item = AddSubMenuItem(&menu, "Rebuild", 7, "Rebuild");
    // The handler clears the menu that holds the very item whose signal is still being delivered.
    // An item destroyed on the spot would be gone while trigger() is still using it.
    QObject::connect(item, &QAction::triggered, &menu, [&menu] {
        ClearSubMenu(&menu);
        AddSubMenuItem(&menu, "Fresh", 8, "Fresh");
    });
    item->trigger();
    // Deferred deletions normally wait for the event loop, which does not run here. Delivering
    // them by hand shows that the cleared item's deletion leaves the new item in place.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(MenuItemTag(menu.actions().front()), 8);
}

TEST(Colours, WindowsOrderToQt)
{
    // Red is in the low byte and blue in the third. 0x00FF8000 therefore splits into blue FF,
    // green 80 and red 00, which is "#0080FF" in CSS order. The last check goes the other way: 12,
    // 34, 56 packs to 0x00563412.
    EXPECT_EQ(WinColorToCss(0x000000FF), "#FF0000");
    EXPECT_EQ(WinColorToCss(0x00FF8000), "#0080FF");
    EXPECT_EQ(WinColorToQColor(0x00FF8000), QColor(0, 0x80, 0xFF));
    EXPECT_EQ(QColorToWinColor(QColor(0x12, 0x34, 0x56)), 0x00563412u);
}

TEST(MainWindowMessages, SendIsSynchronousPostIsQueued)
{
    App();
    std::vector<std::array<int, 3>> seen;
    SetMainWindowMessageHandler([&seen](int m, int w, int l) { seen.push_back({m, w, l}); });
    // Sending calls the handler before it returns, so the entry is there without any event
    // processing. The check also pins the number behind the message name.
    SendMainWindowMessage(SetupChangedMessage, 2, 2);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::array<int, 3>{720, 2, 2}));
    PostMainWindowMessage(RemoteShutdownMessage, 0, 0);
    // Still one entry: a posted message waits until the event loop is run.
    EXPECT_EQ(seen.size(), 1u);
    QCoreApplication::processEvents();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], (std::array<int, 3>{800, 0, 0}));

    PostMainWindowMessage(RemoteShutdownMessage, 0, 0);
    // The handler is looked up at delivery, not when the message is posted, so clearing it drops
    // the queued message. Clearing also matters because the lambda refers to the local seen.
    SetMainWindowMessageHandler(nullptr);  // the window went away before the loop ran
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), 2u);
    SendMainWindowMessage(SetupChangedMessage, 0, 0);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(MainWindowMessages, PumpingWaitDeliversQueuedCalls)
{
    App();
    int calls = 0;
    SetMainWindowMessageHandler([&calls](int, int, int) { ++calls; });
    PostMainWindowMessage(RemoteShutdownMessage, 0, 0);
    // On the user-interface thread the wait processes events, so the message posted above is
    // delivered before it returns.
    PumpingWait(5);
    EXPECT_EQ(calls, 1);

    // Off the user-interface thread the wait only sleeps; the queued call stays queued.
    PostMainWindowMessage(RemoteShutdownMessage, 0, 0);
    std::thread worker([] { PumpingWait(5); });
    // join() blocks this thread without processing events, so nothing here can deliver the queued
    // call while the worker waits.
    worker.join();
    EXPECT_EQ(calls, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);
    // The handler refers to the local calls and must be gone before the test returns.
    SetMainWindowMessageHandler(nullptr);
}

}  // namespace
