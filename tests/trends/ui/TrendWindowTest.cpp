// The trend window offscreen: opened from a box with one or four bitsyncs it shows a page per
// installed bitsync with the plots drawn (gaps as gaps), reads out the values at a time, follows
// the span chosen, and exports the shown span through the dialog seam.
#include "Common/trends/TrendBounds.h"
#include "Common/trends/ui/BoxTrends.h"
#include "Common/trends/ui/TrendChartPage.h"
#include "Common/trends/ui/TrendWindow.h"
#include "VexLibs/ui/VexPrompts.h"
#include "tests/support/LogFolderTest.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/PlantedFiles.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/trends/TrendTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <fstream>

namespace {

using trendtest::kNoonMs;

auto* const gApplication = tarntest::AddOffscreenApplication<QApplication>("trends_ui_tests");

// A main window with the View menu and the trends of one host, on clocks the test moves.
class TrendWindowTest : public LogFolderTest {
protected:
    void SetUp() override {
        LogFolderTest::SetUp();
        SetDialogSeam(&dialogs_);
        trends_ = std::make_unique<BoxTrends>(&main_, dir_ + "/Trends");
        trends_->SetClocks([this] { return utcMs_; }, [this] { return utcMs_ - kNoonMs; });
        menuItem_ = trends_->AddMenu(main_.menuBar(), nullptr);
    }
    void TearDown() override {
        trends_.reset();
        SetDialogSeam(nullptr);
        LogFolderTest::TearDown();
    }

    // Four run-loop ticks a second for `seconds`, as the host feeds its box.
    void Feed(const std::array<bitsyncentrystruct, 4>& box, int bitsyncs, int seconds) {
        for (int tick = 0; tick < seconds * 4; ++tick) {
            utcMs_ += 250;
            trends_->TakeRecord(kHost, box, bitsyncs);
        }
    }
    TrendWindow& Window() { return *trends_->Window(); }

    static constexpr const char* kHost = "10.0.0.7";
    QMainWindow main_;
    ScriptedDialogs dialogs_;  // file dialogs answer with the paths queued; none queued = cancelled
    std::unique_ptr<BoxTrends> trends_;
    QAction* menuItem_ = nullptr;
    int64_t utcMs_ = kNoonMs;
};

TEST_F(TrendWindowTest, OpensWithAPageOfPlotsPerInstalledBitsync) {
    for (int bitsyncs : {1, 4}) {
        SCOPED_TRACE(bitsyncs);
        TrendWindowTest::TearDown();
        TrendWindowTest::SetUp();
        trends_->ShowBox(kHost);
        Feed(trendtest::Box(), bitsyncs, 90);
        menuItem_->trigger();
        ASSERT_NE(trends_->Window(), nullptr);
        EXPECT_TRUE(trends_->WindowOpen());
        EXPECT_EQ(Window().ShownPages(), bitsyncs);
        EXPECT_EQ(Window().CurrentSlot(), 0);
        EXPECT_EQ(Window().windowTitle().toStdString(), std::string("Trends - ") + kHost);
        for (int slot = 0; slot < bitsyncs; ++slot) {
            Window().TabsBitsync->setCurrentWidget(Window().Page(slot));
            for (int plot = 0; plot < 5; ++plot) {
                const int expected = plot == 2 ? 0 : 1;  // no FSP rate outside FSP mode
                EXPECT_EQ(Window().Page(slot)->DrawnSegments(plot), expected) << "slot " << slot << " plot " << plot;
            }
        }
        EXPECT_EQ(Window().ShownToMs(), utcMs_);
        EXPECT_EQ(Window().ShownToMs() - Window().ShownFromMs(), TrendSpanMs(TrendSpan::FiveMinutes));
    }
}

TEST_F(TrendWindowTest, AHostThatStopsAndABitsyncRemovedShowAsGaps) {
    trends_->ShowBox(kHost);
    auto box = trendtest::Box();
    Feed(box, 2, 30);
    utcMs_ += 20'000;  // the host sent nothing for 20 s
    Feed(box, 2, 30);
    Feed(box, 1, 30);  // bitsync 2 taken out
    box[0].status.esno = std::nan("");
    Feed(box, 1, 10);  // "Nan" readouts
    Feed(trendtest::Box(), 1, 10);
    trends_->Open();

    EXPECT_EQ(Window().ShownPages(), 2) << "the removed bitsync keeps its page while it has samples";
    EXPECT_EQ(Window().Page(0)->DrawnSegments(0), 3);
    Window().TabsBitsync->setCurrentWidget(Window().Page(1));
    EXPECT_EQ(Window().Page(1)->DrawnSegments(0), 2);

    Window().ShowReadoutAt(kNoonMs + 40'000);
    EXPECT_NE(Window().ReadoutText().find("no sample"), std::string::npos) << Window().ReadoutText();
    Window().ShowReadoutAt(kNoonMs + 10'000);
    EXPECT_NE(Window().ReadoutText().find("Es/No 12.5 dB"), std::string::npos) << Window().ReadoutText();
    EXPECT_NE(Window().ReadoutText().find("B/S LOCK"), std::string::npos) << Window().ReadoutText();
}

TEST_F(TrendWindowTest, TheSpanChosenSetsTheTimeAxis) {
    trends_->ShowBox(kHost);
    Feed(trendtest::Box(), 1, 5);
    trends_->Open();
    struct Case {
        int index;
        int64_t spanMs;
    };
    for (const Case c : {Case{1, 3600'000}, Case{2, 24 * 3600'000LL}, Case{0, 300'000}}) {
        Window().ComboSpan->setCurrentIndex(c.index);
        EXPECT_EQ(Window().ShownToMs() - Window().ShownFromMs(), c.spanMs) << c.index;
    }
}

TEST_F(TrendWindowTest, ExportsTheShownSpanAsCsvAndAsAPicture) {
    trends_->ShowBox(kHost);
    Feed(trendtest::Box(), 4, 20);
    trends_->Open();

    dialogs_.fileChoices = {dir_ + "/span.csv", dir_ + "/plots.png"};
    Window().ButtonExportCsv->click();
    Window().ButtonExportPicture->click();
    ASSERT_EQ(dialogs_.fileRequests.size(), 2u);
    EXPECT_TRUE(dialogs_.fileRequests[0].save);
    EXPECT_EQ(dialogs_.fileRequests[0].initialFolder, StartDirectory + "/" + kTrendFolderName);

    std::ifstream csv(dir_ + "/span.csv", std::ios::binary);
    std::string header, line;
    std::getline(csv, header);
    EXPECT_EQ(header.rfind("utc,host,bitsync,", 0), 0u);
    int lines = 0;
    while (std::getline(csv, line)) ++lines;
    EXPECT_EQ(lines, 4 * 21);  // ticks from 0.25 s to 20 s touch 21 UTC seconds

    std::ifstream png(dir_ + "/plots.png", std::ios::binary);
    char magic[8] = {};
    png.read(magic, sizeof magic);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");

    // Cancelled: nothing is written.
    Window().ButtonExportCsv->click();
    EXPECT_EQ(dialogs_.fileRequests.size(), 3u);
}

// An export chosen onto a link (to someone else's file, or to a file not yet there) writes
// nothing through it: the link stays, the file it names keeps its text, the log says why.
TEST_F(TrendWindowTest, AnExportNeverWritesThroughALink) {
    trends_->ShowBox(kHost);
    Feed(trendtest::Box(), 1, 5);
    trends_->Open();
    tarntest::Victim victim(dir_);
    const std::string notThere = dir_ + "/not-there.png";
    ASSERT_EQ(::symlink(victim.path.c_str(), (dir_ + "/span.csv").c_str()), 0);
    ASSERT_EQ(::symlink(notThere.c_str(), (dir_ + "/plots.png").c_str()), 0);
    const size_t mark = Mark();
    EXPECT_FALSE(Window().ExportCsv(dir_ + "/span.csv"));
    EXPECT_FALSE(Window().ExportPicture(dir_ + "/plots.png"));
    EXPECT_TRUE(victim.Untouched());
    EXPECT_FALSE(tarntest::Exists(notThere));
    EXPECT_TRUE(tarntest::IsLink(dir_ + "/span.csv"));
    EXPECT_EQ(Lines(mark, dir_ + "/span.csv is a symbolic link: not written; ").size(), 1u);
    EXPECT_EQ(Lines(mark, dir_ + "/plots.png is a symbolic link: not written; ").size(), 1u);
}

TEST_F(TrendWindowTest, AHostDroppedFromTheListTakesItsTrendsAndLeavesTheWindowEmpty) {
    trends_->ShowBox(kHost);
    Feed(trendtest::Box(), 2, 5);
    trends_->TakeRecord("10.0.0.8", trendtest::Box(), 4);
    trends_->Open();
    trends_->KeepOnly({"10.0.0.8"});
    EXPECT_EQ(trends_->Store(kHost), nullptr);
    EXPECT_NE(trends_->Store("10.0.0.8"), nullptr);
    EXPECT_EQ(Window().Store(), nullptr);
    EXPECT_EQ(Window().ShownPages(), 0);
    Feed(trendtest::Box(), 2, 5);  // the host is heard again: its trends start afresh
    EXPECT_NE(Window().Store(), nullptr);
    EXPECT_EQ(Window().ShownPages(), 2);
}

TEST_F(TrendWindowTest, ClosedWindowIsNotRedrawn) {
    trends_->ShowBox(kHost);
    Feed(trendtest::Box(), 1, 5);
    trends_->Open();
    const int64_t shownTo = Window().ShownToMs();
    Window().close();
    EXPECT_FALSE(trends_->WindowOpen());
    Feed(trendtest::Box(), 1, 5);
    trends_->Refresh();
    EXPECT_EQ(Window().ShownToMs(), shownTo);
    trends_->Open();
    EXPECT_EQ(Window().ShownToMs(), utcMs_);
}

}  // namespace
