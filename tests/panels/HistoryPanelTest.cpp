// The FSP/BER history panel: line formats, headings, the ring of lines and its menu.
#include "Common/model/BitsyncTables.h"
#include "Common/panels/TarnCmnFspHistoryUnit.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexTimeUnit.h"
#include "tests/panels/PanelTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <thread>

namespace {

// Feeds the panel from records it shares with the fixture and reads the resulting lines and
// headings back. A test changes setup or status, calls AddHistoryLine and looks at HistoryLines,
// LineCount and RingIndex. The ring tests give each line its own number in the value column, so
// the order of the numbers shows which line was replaced. Menu items are triggered by object name,
// and an answer for a prompt has to be queued before its item is triggered.
const std::string kTime = R"(\d{3}:\d{2}:\d{2}:\d{2})";

class HistoryPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultBitsyncSetup(0, setup);
        parent = std::make_unique<QWidget>();
        panel = std::make_unique<TTarnCmnFspHistoryForm>(parent.get(), state, status, setup, 0);
    }

    template <typename T = QLabel>
    T* Find(const char* name) {
        T* found = panel->findChild<T*>(QString::fromLatin1(name));
        // A missing child is reported by name, but the null pointer is still returned and the
        // helpers below use it unchecked.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    std::string Label(const char* name) { return Text(Find(name)); }
    QAction* Item(const char* name) { return Find<QAction>(name); }

    // One FSP line whose value column reads the given number.
    void AddFspLine(int value) {
        // With UsingFsp set the panel writes an FSP line whatever the BER flag says, so this
        // helper works in either mode and also switches the headings back to FSP.
        setup.UsingFsp = true;
        status.fspcount = static_cast<int16_t>(value);
        panel->AddHistoryLine();
    }
    std::vector<int> Values() const {
        std::vector<int> values;
        // The columns are padded with several blanks, which split() turns into empty parts. The
        // last part is still the value.
        for (const QString& line : panel->HistoryLines()) values.push_back(line.split(' ').last().toInt());
        return values;
    }
    void SetMaxLines(const std::string& answer) {
        prompts.Answer(answer);
        Item("MenuMaxHistoryLength")->trigger();
    }

    bitsyncstate state = kStateDoesNotExist;
    bitsyncsetupstruct setup{};
    bitsyncstatusstruct status{};
    ScriptedPrompts prompts;
    // Declared before the panel, so the panel is destroyed first. In the other order the parent
    // would delete its child and the panel's own pointer would delete it again.
    std::unique_ptr<QWidget> parent;
    std::unique_ptr<TTarnCmnFspHistoryForm> panel;
};

TEST_F(HistoryPanelTest, StartsEmptyAndVisibleWithItsMenu) {
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->LineCount(), 0);
    // Tests that do not set a maximum of their own work with these 120 lines.
    EXPECT_EQ(panel->MaxLines(), 120);
    EXPECT_EQ(panel->RingIndex(), 0);
    EXPECT_EQ(MenuItemTexts(Find<QMenu>("PopupMenu1")),
              (std::vector<std::string>{"Pause", "Max History Length", "Clear History"}));
    EXPECT_TRUE(Item("MenuPause")->isCheckable());
    EXPECT_EQ(Find<QWidget>("PanelControl")->toolTip().toStdString(), "Right Click for options");
    EXPECT_EQ(Label("LabelLabelTheoryFspRateLabel"), "Expected FSP Rate");
    EXPECT_EQ(Label("LabelTime"), "Time");
    EXPECT_EQ(Find<QPlainTextEdit>("MemoHistory")->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(HistoryPanelTest, LineFormatsAndHeadingsFollowTheMode) {
    struct Case {
        const char* what;
        bool fsp, ber;
        std::string pattern;
        const char* state;
        const char* upper;
        const char* lower;
        bool rateShown;
    };
    // With both flags set the FSP format is used. The BER line shows 1e-6 with a four-digit
    // exponent, followed by the error count of 5.
    const Case cases[] = {
        {"FSP locked", true, false, kTime + "  LOCK     4000", "State", "Rate", "FSP", true},
        {"FSP wins over BER", true, true, kTime + "  LOCK     4000", "State", "Rate", "FSP", true},
        {"BER", false, true, kTime + "  1.0000E-0006 5", "BER", "Count", "Error", false},
    };
    status.framesynclocked = 1;
    status.fspcount = 4000;
    status.ber = 1e-6;
    status.errorcount = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the memo so that the line at index 0 belongs to this case.
        panel->MenuClearHistoryClick();
        setup.UsingFsp = c.fsp;
        setup.BerTestingEnabled = c.ber;
        panel->AddHistoryLine();
        ASSERT_EQ(panel->LineCount(), 1);
        const std::string line = panel->HistoryLines().at(0).toStdString();
        EXPECT_TRUE(std::regex_match(line, std::regex(c.pattern))) << line;
        EXPECT_EQ(Label("LabelState"), c.state);
        EXPECT_EQ(Label("LabelFsp1"), c.upper);
        EXPECT_EQ(Label("LabelFsp2"), c.lower);
        // The expected rate and its caption are shown only with FSP lines. isHidden() reads the
        // widget's own flag, so the parent need not be on screen.
        EXPECT_EQ(Find("LabelTheoryFspRate")->isHidden(), !c.rateShown);
        EXPECT_EQ(Find("LabelLabelTheoryFspRateLabel")->isHidden(), !c.rateShown);
    }
}

TEST_F(HistoryPanelTest, FspValuesAndExpectedRate) {
    struct Case {
        uint8_t locked;
        int16_t count;
        uint32_t bitRate;
        int32_t bitsPerFrame;
        std::string tail;
        const char* rate;
    };
    // The expected rate is the bit rate divided by the frame length: 1000000 / 2048 = 488.28125
    // shows as 488.28. A count of -1 is printed as its unsigned 16-bit value, 65535. A frame
    // length of 0 gives the text Nan and not a division.
    const Case cases[] = {
        {1, 4000, 1000000, 2048, "  LOCK     4000", "488.28"},
        {0, 0, 2000000, 2048, "  SEARCH     0", "976.56"},
        {0, -1, 20000000, 1, "  SEARCH     65535", "20000000."},  // cut to 9 characters
        {1, 12, 2000000, 0, "  LOCK     12", "Nan"},               // a foreign frame length of 0
    };
    setup.UsingFsp = true;
    for (const Case& c : cases) {
        status.framesynclocked = c.locked;
        status.fspcount = c.count;
        setup.BitRate = c.bitRate;
        setup.BitsPerFrame = c.bitsPerFrame;
        panel->AddHistoryLine();
        // Lines pile up over the cases, and four stay well below the maximum, so the newest one is
        // the last.
        const std::string line = panel->HistoryLines().last().toStdString();
        EXPECT_TRUE(std::regex_match(line, std::regex(kTime + c.tail))) << line;
        EXPECT_EQ(Label("LabelTheoryFspRate"), c.rate) << c.bitRate << "/" << c.bitsPerFrame;
    }
}

TEST_F(HistoryPanelTest, NoLineWithoutFspOrBer) {
    setup.UsingFsp = false;
    setup.BerTestingEnabled = false;
    panel->AddHistoryLine();
    EXPECT_EQ(panel->LineCount(), 0);
    // The ring index must stay as well, or the next real line would go to the wrong place.
    EXPECT_EQ(panel->RingIndex(), 0);
}

TEST_F(HistoryPanelTest, TimeStampOfAnUnreadableClock) {
    ASSERT_NE(TheErrorLog, nullptr);
    // The time stamp needs this lock. A second thread has to hold it, because a thread that
    // already owns a timed_mutex must not try to lock it again.
    std::timed_mutex& clockLock = TheErrorLog->Clock()->Lock();
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        clockLock.lock();
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        clockLock.unlock();
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The wait above makes sure that the lock is really held by now; otherwise the panel could
    // read the clock first and write a normal stamp.
    AddFspLine(7);
    release = true;
    // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
    // that is still joinable ends the program.
    holder.join();
    ASSERT_EQ(panel->LineCount(), 1);
    EXPECT_EQ(panel->HistoryLines().at(0).toStdString(), "XXX:XX:XX:XX  SEARCH     7");
}

TEST_F(HistoryPanelTest, RingReplacesTheOldestLineInPlace) {
    SetMaxLines("3");
    ASSERT_EQ(panel->MaxLines(), 3);
    // Values 1 to 3 fill the memo and the ring index wraps to 0. Then 4 replaces 1, 5 replaces 2,
    // and the index stops at 2, where 3 is now the oldest line.
    for (int value = 1; value <= 5; ++value) AddFspLine(value);  // A..E
    EXPECT_EQ(Values(), (std::vector<int>{4, 5, 3}));            // D, E, C
    EXPECT_EQ(panel->RingIndex(), 2);
    AddFspLine(6);
    EXPECT_EQ(Values(), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(panel->RingIndex(), 0);
}

TEST_F(HistoryPanelTest, ClearAfterWrappingRestartsTheRing) {
    SetMaxLines("3");
    for (int value = 1; value <= 4; ++value) AddFspLine(value);
    // The fourth line left the ring index at 1. Clearing must reset it together with the memo, so
    // that the next line counts as the first.
    Item("MenuClearHistory")->trigger();
    EXPECT_EQ(panel->LineCount(), 0);
    EXPECT_EQ(panel->RingIndex(), 0);
    AddFspLine(9);
    EXPECT_EQ(Values(), (std::vector<int>{9}));
    EXPECT_EQ(panel->RingIndex(), 1);
}

TEST_F(HistoryPanelTest, PauseDropsLinesButHeadingsFollow) {
    AddFspLine(1);
    Item("MenuPause")->trigger();
    EXPECT_TRUE(panel->Paused());
    setup.UsingFsp = false;
    setup.BerTestingEnabled = true;
    // Paused, so no line is added, yet the headings still switch to the BER mode.
    panel->AddHistoryLine();
    EXPECT_EQ(Label("LabelState"), "BER");
    AddFspLine(2);
    EXPECT_EQ(Label("LabelState"), "State");
    Item("MenuPause")->trigger();
    EXPECT_FALSE(panel->Paused());
    AddFspLine(3);
    // Dropped lines do not move the ring index either: it stands at 2 for the two lines kept.
    EXPECT_EQ(Values(), (std::vector<int>{1, 3}));  // no catching up
    EXPECT_EQ(panel->RingIndex(), 2);
}

TEST_F(HistoryPanelTest, MaxHistoryLengthPrompt) {
    struct Case {
        std::string answer;
        int want;
    };
    // The cases run in order on one panel: cancel keeps the 10 set just before, and "abc" leaves
    // the 86400 that came from clamping 100000. "2e1" is read as 20, so exponent notation is
    // accepted.
    const Case cases[] = {{"10", 10}, {kCancel, 10}, {"0", 1}, {"100000", 86400}, {"abc", 86400}, {"2e1", 20}, {"120", 120}};
    for (const Case& c : cases) {
        SetMaxLines(c.answer);
        const auto& call = prompts.Calls().back();
        EXPECT_EQ(call.prompt, "Enter the Max History Length (in seconds)");
        EXPECT_EQ(call.caption, "Input Range 1 - 86400");
        EXPECT_EQ(panel->MaxLines(), c.want) << c.answer;
    }
}

// A close that begins while the prompt is open (the prompt then ends) leaves the panel alone.
TEST_F(HistoryPanelTest, AClosingWhileThePromptIsOpenLeavesTheMaximum) {
    // whileOpen runs while the prompt is open, so the flag changes between the menu click and the
    // prompt's answer.
    prompts.whileOpen = [] { ProgramClosing = true; };
    SetMaxLines("10");
    // The flag is global and this fixture does not reset it, so it is cleared before anything is
    // checked.
    ProgramClosing = false;
    EXPECT_EQ(panel->MaxLines(), 120);
}

TEST_F(HistoryPanelTest, LoweredMaximumKeepsLinesAndCyclesFromTheTop) {
    for (int value = 1; value <= 50; ++value) AddFspLine(value);
    // Lowering the maximum cuts nothing: the 50 lines and the ring index of 50 both stay.
    SetMaxLines("10");
    EXPECT_EQ(panel->LineCount(), 50);
    EXPECT_EQ(panel->RingIndex(), 50);
    // The ring index lies past the memo's end: that one line is appended, then the ring restarts.
    AddFspLine(100);
    EXPECT_EQ(panel->LineCount(), 51);
    EXPECT_EQ(panel->RingIndex(), 0);
    // Ten lines fill positions 0 to 9 and bring the index back to 0. Positions 10 to 49 keep 11 to
    // 50, and the appended 100 stays last.
    for (int value = 101; value <= 110; ++value) AddFspLine(value);
    std::vector<int> want;
    for (int value = 101; value <= 110; ++value) want.push_back(value);
    for (int value = 11; value <= 50; ++value) want.push_back(value);
    want.push_back(100);
    EXPECT_EQ(Values(), want);
    EXPECT_EQ(panel->RingIndex(), 0);
}

TEST_F(HistoryPanelTest, RaisedMaximumAppendsUntilFullThenReplacesAtTheRing) {
    SetMaxLines("2");
    for (int value = 1; value <= 3; ++value) AddFspLine(value);  // 3, 2 with the ring at 1
    // The memo holds two lines and may now hold four, so 4 and 5 are appended although the ring
    // index is only 1. Each append moves the index, to 2 and then 3, so 6 replaces the 5 at
    // position 3 and the index wraps to 0.
    SetMaxLines("4");
    for (int value = 4; value <= 6; ++value) AddFspLine(value);
    // 4 and 5 fill the memo; 6 then replaces at the ring index, which followed the appends.
    EXPECT_EQ(Values(), (std::vector<int>{3, 2, 4, 6}));
    EXPECT_EQ(panel->RingIndex(), 0);
}

TEST_F(HistoryPanelTest, SetColors) {
    // The arguments are background, data and label colour, with red in the lowest byte: 0x00102030
    // is red 0x30, green 0x20, blue 0x10.
    panel->SetColors(0x00102030, 0x0000FF00, 0x000000FF);
    const QColor background(0x30, 0x20, 0x10), data(0, 0xFF, 0), label(0xFF, 0, 0);
    for (const char* name : {"LabelTime", "LabelFsp1", "LabelFsp2", "LabelState", "LabelLabelTheoryFspRateLabel"}) {
        EXPECT_EQ(TextColor(Find(name)), label) << name;
        EXPECT_EQ(BackColor(Find(name)), background) << name;
    }
    EXPECT_EQ(TextColor(Find("LabelTheoryFspRate")), data);
    EXPECT_EQ(BackColor(Find<QWidget>("PanelControl")), background);
    const QPalette memo = Find<QPlainTextEdit>("MemoHistory")->palette();
    // The memo does not take the data colour; its text stays black.
    EXPECT_EQ(memo.color(QPalette::Text), QColor(Qt::black));
}

}  // namespace
