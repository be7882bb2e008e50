// The replay window offscreen: a tool window "Replay" that shows the session (files, time, the
// play button's state, the speed, the time line over the span) and forwards play / pause, the
// speed and the time line's moves to it, a drag where it is let go; and
// "File > Replay..." through the dialog seam, with the files left out named.
#include "Common/recording/ReplaySession.h"
#include "Common/recording/ui/ReplayChooser.h"
#include "Common/recording/ui/ReplayControlWindow.h"
#include "VexLibs/ui/VexPrompts.h"
#include "tests/VexLibs/VexTestSupport.h"
#include "tests/recording/ui/ReplayTestSupport.h"
#include "tests/support/ScriptedDialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

namespace {

using namespace replaytest;

class ReplayControlWindowTest : public ReplayTest {
protected:
    void SetUp() override {
        ReplayTest::SetUp();
        SetDialogSeam(&dialogs_);
        MakeRecordings(4);
        session_ = Session();
    }
    void TearDown() override {
        window_.reset();
        session_.reset();
        SetDialogSeam(nullptr);
        ReplayTest::TearDown();
    }
    ReplayControlWindow& Window() {
        if (!window_) window_ = std::make_unique<ReplayControlWindow>(*session_, &main_);
        return *window_;
    }
    std::string TimeText() const { return window_->LabelTime->text().toStdString(); }

    QWidget main_;
    ScriptedDialogs dialogs_;
    std::unique_ptr<ReplaySession> session_;
    std::unique_ptr<ReplayControlWindow> window_;
};

TEST_F(ReplayControlWindowTest, ShowsTheSessionAndForwardsTheOperatorsChoices) {
    std::vector<std::string> problems;
    ASSERT_TRUE(session_->Open(BothHosts(), problems));
    ReplayControlWindow& window = Window();
    EXPECT_EQ(window.windowTitle().toStdString(), "Replay");
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::Tool));
    EXPECT_FALSE(window.isModal());
    EXPECT_EQ(window.LabelFiles->text().toStdString(), "2026-12-15T14.pcapng\n2026-12-15T14.pcapng");
    EXPECT_EQ(window.LabelFiles->toolTip().toStdString(), pathsA_[0] + "\n" + pathsB_[0]);
    EXPECT_EQ(TimeText(), "2026-12-15 14:32:05 UTC");
    EXPECT_EQ(window.ButtonPlay->text().toStdString(), "Play");
    EXPECT_EQ(window.SliderTime->value(), 0);
    EXPECT_EQ(window.SliderTime->maximum(), window.PositionOf(session_->EndUs()));

    window.ButtonPlay->click();
    EXPECT_TRUE(session_->Playing());
    EXPECT_EQ(window.ButtonPlay->text().toStdString(), "Pause");

    const int tenTimes = window.ComboSpeed->findText("10x");
    ASSERT_GE(tenTimes, 0);
    window.ComboSpeed->setCurrentIndex(tenTimes);
    emit window.ComboSpeed->activated(tenTimes);
    EXPECT_EQ(session_->Speed(), 10);
    session_->SetSpeed(60);
    EXPECT_EQ(window.ComboSpeed->currentText().toStdString(), "60x");
    session_->SetSpeed(10);

    // The time text and the time line follow the replay: 2.5 s of it by the next notice.
    RunTimer(*session_, kReplayTimeNoticeUs);
    EXPECT_EQ(session_->NowUs(), kAfternoonUs + 2'500'000);
    EXPECT_EQ(TimeText(), "2026-12-15 14:32:07 UTC");
    EXPECT_EQ(window.SliderTime->value(), window.PositionOf(session_->NowUs()));
    EXPECT_GT(window.SliderTime->value(), 0);

    window.ButtonPlay->click();
    EXPECT_FALSE(session_->Playing());
    EXPECT_EQ(window.ButtonPlay->text().toStdString(), "Play");

    // Moving the time line seeks: by a position, and by a step of the keys.
    window.SliderTime->setValue(window.PositionOf(kAfternoonUs + 1'500'000));
    EXPECT_EQ(session_->NowUs(), kAfternoonUs + 1'500'000);
    EXPECT_EQ(TimeText(), "2026-12-15 14:32:06 UTC");
    window.SliderTime->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(session_->NowUs(), kAfternoonUs + 2'500'000);
    handed_.clear();
    window.ButtonPlay->click();
    RunTimer(*session_, 20'000);
    ASSERT_FALSE(handed_.empty());
    EXPECT_EQ(handed_.front().utcUs, kAfternoonUs + 2'500'000);

    // While dragged, the time line and the time text stay with the pointer; let go, the replay
    // goes on from there.
    session_->SetSpeed(1);
    window.SliderTime->setSliderDown(true);
    const int dragged = window.PositionOf(kAfternoonUs + 625'000);
    window.SliderTime->setSliderPosition(dragged);
    EXPECT_EQ(TimeText(), "2026-12-15 14:32:05 UTC");
    RunTimer(*session_, kReplayTimeNoticeUs);
    EXPECT_GT(session_->NowUs(), kAfternoonUs + 2'500'000) << "not sought during the drag";
    EXPECT_EQ(window.SliderTime->value(), dragged);
    EXPECT_EQ(TimeText(), "2026-12-15 14:32:05 UTC");
    window.SliderTime->setSliderDown(false);
    EXPECT_EQ(session_->NowUs(), kAfternoonUs + 625'000);
    session_->SetSpeed(10);
    RunTimer(*session_, kReplayTimeNoticeUs);
    EXPECT_EQ(TimeText(), "2026-12-15 14:32:08 UTC");
    EXPECT_EQ(window.SliderTime->value(), window.PositionOf(kAfternoonUs + 3'125'000));

    // At the end: the play button offers to play again and the time line ends at the last record.
    RunTimer(*session_, 1'000'000);
    ASSERT_TRUE(session_->Finished());
    EXPECT_EQ(window.ButtonPlay->text().toStdString(), "Play");
    EXPECT_EQ(session_->EndUs(), status_.back().utcUs);
    EXPECT_EQ(window.SliderTime->maximum(), window.PositionOf(session_->EndUs()));
    EXPECT_EQ(window.SliderTime->value(), window.SliderTime->maximum());
}

TEST_F(ReplayControlWindowTest, WithNothingOpenItOffersNothingToPlay) {
    ReplayControlWindow& window = Window();
    EXPECT_FALSE(window.ButtonPlay->isEnabled());
    EXPECT_FALSE(window.SliderTime->isEnabled());
    EXPECT_EQ(TimeText(), "");
    window.ButtonPlay->click();
    EXPECT_FALSE(session_->Playing());

    std::vector<std::string> problems;
    ASSERT_TRUE(session_->Open(pathsA_, problems));
    EXPECT_TRUE(window.ButtonPlay->isEnabled());
    EXPECT_TRUE(window.SliderTime->isEnabled());
    EXPECT_EQ(TimeText(), "2026-12-15 14:32:05 UTC");
}

TEST_F(ReplayControlWindowTest, FileReplayChoosesRecordingsAndNamesTheFilesLeftOut) {
    const std::string folder = dir_ + "/Recordings";
    const std::string missing = dir_ + "/missing.pcapng";
    const std::string notes = dir_ + "/notes.pcapng.gz";
    vextest::WriteFile(notes, "this is no recording");

    // Two hosts' files and one that is gone: the two play, the third is named.
    dialogs_.fileSetChoices.push_back({pathsA_[0], missing, pathsB_[0]});
    ASSERT_TRUE(ChooseAndOpenReplay(&main_, folder, *session_));
    ASSERT_EQ(dialogs_.fileRequests.size(), 1u);
    const FileDialogRequest& request = dialogs_.fileRequests[0];
    EXPECT_FALSE(request.save);
    EXPECT_EQ(request.title, "Replay");
    EXPECT_EQ(request.initialFolder, folder);
    EXPECT_EQ(request.filter, "Recordings (*.pcapng *.pcapng.gz)|*.pcapng *.pcapng.gz");
    EXPECT_EQ(session_->Paths(), BothHosts());
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].caption, "Replay");
    EXPECT_EQ(dialogs_.messages[0].text.rfind("These recordings are left out:\n" + missing + ": ", 0), 0u)
        << dialogs_.messages[0].text;

    // Cancelled: nothing changes, nothing is said.
    EXPECT_FALSE(ChooseAndOpenReplay(&main_, folder, *session_));
    EXPECT_EQ(session_->Paths(), BothHosts());
    EXPECT_EQ(dialogs_.messages.size(), 1u);

    // None of them plays: the replay open before goes on.
    dialogs_.fileSetChoices.push_back({notes, missing});
    EXPECT_FALSE(ChooseAndOpenReplay(&main_, folder, *session_));
    EXPECT_EQ(session_->Paths(), BothHosts());
    ASSERT_EQ(dialogs_.messages.size(), 2u);
    const std::string& text = dialogs_.messages[1].text;
    EXPECT_EQ(text.rfind("None of these recordings can be replayed:\n" + notes + ": ", 0), 0u) << text;
    EXPECT_NE(text.find("\n" + missing + ": "), std::string::npos) << text;

    // A dialog seam that chooses one file at a time still opens it.
    dialogs_.fileChoices.push_back(pathsB_[0]);
    ASSERT_TRUE(ChooseAndOpenReplay(&main_, folder, *session_));
    EXPECT_EQ(session_->Paths(), pathsB_);
    EXPECT_EQ(dialogs_.messages.size(), 2u);
}

}  // namespace
