// The alarm window offscreen over a desk holding a real alarm set: the texts and colours of its
// rows through an alarm's life, the actions on the selected rows with the questions scripted
// through the dialog seam, "Silence", and the selection and scroll position kept while alarms
// come above them.
#include "Common/alarms/ui/AlarmWindow.h"
#include "VexLibs/ui/VexPrompts.h"
#include "tests/alarms/ui/AlarmUiTestSupport.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/ScriptedDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

auto* const gApplication = tarntest::AddOffscreenApplication<QApplication>("alarms_ui_tests");

using alarmuitest::FakeDesk;
using alarmuitest::Unlocked;

const std::string kHost = "192.168.1.20";
const AlarmId kEsNo2{kOwnBox, 1, AlarmKind::EsNoLow};
const AlarmId kLock3{kOwnBox, 2, AlarmKind::BitsyncLockLost};

class AlarmWindowTest : public ::testing::Test {
protected:
    void SetUp() override { SetDialogSeam(&dialogs_); }
    void TearDown() override { SetDialogSeam(nullptr); }

    std::string Cell(int row, int column) const {
        return Model().data(Model().index(row, column)).toString().toStdString();
    }
    uint32_t Colour(int row, int role) const {
        return Model().data(Model().index(row, kAlarmColumnAlarm), role).value<QColor>().rgb() & 0xFFFFFFu;
    }
    const QAbstractItemModel& Model() const { return *window_.TableAlarms->model(); }
    int Row(const AlarmId& id) const { return window_.RowOf(id); }

    // Answers the window's next question: comment and choice, or Cancel.
    void Answer(bool ok, const std::string& comment = "", const char* choice = nullptr) {
        dialogs_.onModal = [=](QDialog& dialog) {
            auto& action = dynamic_cast<AlarmActionDialog&>(dialog);
            action.EditComment->setText(QString::fromStdString(comment));
            if (choice != nullptr) action.findChild<QRadioButton*>(choice)->click();
            (ok ? action.OKBtn : action.CancelBtn)->click();
        };
    }

    // Bitsync 2 with Es/No 3.5 dB raises "Es/No low" at 2 s; bitsync 3 loses lock at 10 s.
    void RaiseOwnBox() {
        AlarmInputs inputs = alarmtest::GoodBox();
        inputs.entries[1].status.esno = 3.5;
        desk_.Raise(kOwnBox, kHost, inputs, 0);
        inputs.entries[2].state = kStateSearch;
        desk_.Raise(kOwnBox, kHost, inputs, 8);
        window_.Refresh();
    }

    ScriptedDialogs dialogs_;
    FakeDesk desk_;
    AlarmWindow window_{desk_, nullptr};
};

TEST_F(AlarmWindowTest, RowsShowTheAlarmsTextsAndColoursThroughTheirLife) {
    EXPECT_EQ(window_.windowTitle(), "Alarms");
    EXPECT_EQ(window_.RowCount(), 0);
    EXPECT_EQ(window_.LabelCounts->text(), "0 active, 0 unacknowledged, 0 shelved");

    RaiseOwnBox();
    ASSERT_EQ(window_.RowCount(), 2);
    // Newest first: the lock lost at 10 s above the Es/No raised at 2 s.
    EXPECT_EQ(window_.IdAt(0), kLock3);
    const int row = Row(kEsNo2);
    ASSERT_EQ(row, 1);
    const std::vector<std::string> expected = {
        "2024-05-01 14:32:07", "", "2", "Es/No low", "medium", "active unacknowledged", "3.5 dB", "5.0 dB", ""};
    for (int column = 0; column < kAlarmColumnCount; ++column) EXPECT_EQ(Cell(row, column), expected[column]) << column;
    // The own box has no name: no host column.
    EXPECT_TRUE(window_.TableAlarms->isColumnHidden(kAlarmColumnHost));
    EXPECT_EQ(Cell(0, kAlarmColumnValue), "");  // lock lost has no reading
    EXPECT_EQ(window_.LabelCounts->text(), "2 active, 2 unacknowledged, 0 shelved");

    // Full severity colour while active and unacknowledged (white on the high red), the calm
    // form once acknowledged, grey while shelved.
    EXPECT_EQ(Colour(row, Qt::BackgroundRole), 0xFF8C00u);
    EXPECT_EQ(Colour(row, Qt::ForegroundRole), 0x000000u);
    EXPECT_EQ(Colour(0, Qt::BackgroundRole), 0xFF0000u);
    EXPECT_EQ(Colour(0, Qt::ForegroundRole), 0xFFFFFFu);

    desk_.Acknowledge({kEsNo2}, "fade");
    window_.Refresh();
    EXPECT_EQ(Cell(row, kAlarmColumnState), "active acknowledged");
    EXPECT_EQ(Cell(row, kAlarmColumnAcknowledgedBy), "ops@console-2: fade");
    EXPECT_EQ(Colour(row, Qt::BackgroundRole), 0xFFDCB2u);
    EXPECT_EQ(Colour(row, Qt::ForegroundRole), 0x000000u);
    EXPECT_EQ(window_.LabelCounts->text(), "2 active, 1 unacknowledged, 0 shelved");

    // Lock comes back before anyone acknowledged: cleared unacknowledged, calm red.
    desk_.Raise(kOwnBox, kHost, [] {
        AlarmInputs inputs = alarmtest::GoodBox();
        inputs.entries[1].status.esno = 3.5;
        return inputs;
    }(), 20);
    window_.Refresh();
    EXPECT_EQ(Cell(Row(kLock3), kAlarmColumnState), "cleared unacknowledged");
    EXPECT_EQ(Colour(Row(kLock3), Qt::BackgroundRole), 0xFFB2B2u);
    EXPECT_EQ(window_.LabelCounts->text(), "1 active, 1 unacknowledged, 0 shelved");

    desk_.Shelve({kEsNo2}, ShelveFor::EndOfPass, "");
    window_.Refresh();
    EXPECT_EQ(Cell(Row(kEsNo2), kAlarmColumnState), "active acknowledged, shelved until end of pass");
    EXPECT_EQ(Colour(Row(kEsNo2), Qt::BackgroundRole), kShelvedAlarmColor);
    EXPECT_EQ(window_.LabelCounts->text(), "0 active, 1 unacknowledged, 1 shelved");
}

TEST_F(AlarmWindowTest, RemoteRowsNameTheirHostAndAHostAlarmHasNoBitsync) {
    desk_.names = {{2, "Host 3  127.0.0.4"}};
    AlarmInputs silent = alarmtest::GoodBox();
    silent.link = LinkState::Stale;
    desk_.Raise(2, "127.0.0.4", silent, 0);
    window_.Refresh();
    ASSERT_EQ(window_.RowCount(), 1);
    EXPECT_FALSE(window_.TableAlarms->isColumnHidden(kAlarmColumnHost));
    EXPECT_EQ(Cell(0, kAlarmColumnHost), "Host 3  127.0.0.4");
    EXPECT_EQ(Cell(0, kAlarmColumnBitsync), "");
    EXPECT_EQ(Cell(0, kAlarmColumnAlarm), "Host stale");
    EXPECT_EQ(Cell(0, kAlarmColumnSeverity), "high");

    window_.Select({window_.IdAt(0)});
    Answer(true, "", "RadioMinutes15");
    window_.ButtonShelve->click();
    // Shelved at 14:32:07 for 15 minutes.
    EXPECT_EQ(Cell(0, kAlarmColumnState), "active unacknowledged, shelved 15 min until 14:47:07 UTC");
}

TEST_F(AlarmWindowTest, AcknowledgeAsksForACommentAndCancelDoesNothing) {
    RaiseOwnBox();
    window_.Select({kEsNo2, kLock3});
    EXPECT_TRUE(window_.ButtonAcknowledge->isEnabled());

    Answer(false, "typed, then cancelled");
    window_.ButtonAcknowledge->click();
    EXPECT_TRUE(desk_.calls.empty());

    Answer(true, "fade at low elevation");
    window_.ButtonAcknowledge->click();
    ASSERT_EQ(desk_.calls.size(), 1u);
    EXPECT_EQ(desk_.calls[0].what, "ack");
    // In the order of the list, newest first.
    EXPECT_EQ(desk_.calls[0].ids, (std::vector<AlarmId>{kLock3, kEsNo2}));
    EXPECT_EQ(desk_.calls[0].comment, "fade at low elevation");
    EXPECT_EQ(Cell(Row(kEsNo2), kAlarmColumnAcknowledgedBy), "ops@console-2: fade at low elevation");

    // Both are acknowledged now: nothing left to acknowledge or unshelve, but they can be shelved.
    EXPECT_EQ(window_.SelectedIds(), (std::vector<AlarmId>{kLock3, kEsNo2}));
    EXPECT_FALSE(window_.ButtonAcknowledge->isEnabled());
    EXPECT_TRUE(window_.ButtonShelve->isEnabled());
    EXPECT_FALSE(window_.ButtonUnshelve->isEnabled());
    window_.Select({});
    EXPECT_FALSE(window_.ButtonShelve->isEnabled());
}

TEST_F(AlarmWindowTest, ShelveChoicesAndUnshelveReachTheDesk) {
    RaiseOwnBox();
    const struct {
        const char* radio;
        ShelveFor how;
    } choices[] = {
        {"RadioMinutes15", ShelveFor::Minutes15},
        {"RadioHour1", ShelveFor::Hour1},
        {"RadioEndOfPass", ShelveFor::EndOfPass},
    };
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.radio);
        desk_.calls.clear();
        window_.Select({kEsNo2});
        Answer(true, "maintenance", choice.radio);
        window_.ButtonShelve->click();
        ASSERT_EQ(desk_.calls.size(), 1u);
        EXPECT_EQ(desk_.calls[0].what, "shelve");
        EXPECT_EQ(desk_.calls[0].ids, std::vector<AlarmId>{kEsNo2});
        EXPECT_EQ(desk_.calls[0].how, choice.how);
        EXPECT_EQ(desk_.calls[0].comment, "maintenance");
    }
    desk_.calls.clear();
    window_.Select({kLock3});
    Answer(false);
    window_.ButtonShelve->click();
    EXPECT_TRUE(desk_.calls.empty());

    // Unshelve acts on the shelved rows of the selection only.
    window_.Select({kEsNo2, kLock3});
    ASSERT_TRUE(window_.ButtonUnshelve->isEnabled());
    window_.ButtonUnshelve->click();
    ASSERT_EQ(desk_.calls.size(), 1u);
    EXPECT_EQ(desk_.calls[0].what, "unshelve");
    EXPECT_EQ(desk_.calls[0].ids, std::vector<AlarmId>{kEsNo2});
    EXPECT_FALSE(window_.ButtonUnshelve->isEnabled());
}

TEST_F(AlarmWindowTest, SilenceIsOfferedUntilTheHornIsQuiet) {
    EXPECT_TRUE(window_.ButtonSilence->isEnabled());
    window_.ButtonSilence->click();
    ASSERT_EQ(desk_.calls.size(), 1u);
    EXPECT_EQ(desk_.calls[0].what, "silence");
    EXPECT_FALSE(window_.ButtonSilence->isEnabled());
    // A new alarm sounds again: the next refresh offers Silence again.
    desk_.silenced = false;
    window_.Refresh();
    EXPECT_TRUE(window_.ButtonSilence->isEnabled());
}

TEST_F(AlarmWindowTest, SelectionAndScrollStayWithTheirAlarmsWhileNewOnesComeAbove) {
    // 40 alarms: lock lost on every bitsync of ten hosts, one host every 10 s.
    for (int position = 0; position < 10; ++position) {
        desk_.names[position] = "Host " + std::to_string(position + 1);
        AlarmInputs inputs = alarmtest::GoodBox();
        for (auto& entry : inputs.entries) entry.state = kStateSearch;
        desk_.Raise(position, "127.0.0." + std::to_string(position + 2), inputs, position * 10.0);
    }
    window_.resize(900, 250);
    window_.Show();
    window_.Refresh();
    ASSERT_EQ(window_.RowCount(), 40);
    ASSERT_GT(window_.TableAlarms->verticalScrollBar()->maximum(), 20) << "the view must scroll for this test";

    const AlarmId picked1{3, 1, AlarmKind::BitsyncLockLost};
    const AlarmId picked2{5, 0, AlarmKind::BitsyncLockLost};
    window_.Select({picked1, picked2});
    window_.ScrollToRow(12);
    const AlarmId top = window_.IdAt(12);

    // Two more hosts lose lock: eight rows come above.
    for (int position = 10; position < 12; ++position) {
        desk_.names[position] = "Host " + std::to_string(position + 1);
        AlarmInputs inputs = alarmtest::GoodBox();
        for (auto& entry : inputs.entries) entry.state = kStateSearch;
        desk_.Raise(position, "127.0.0." + std::to_string(position + 2), inputs, 200);
    }
    window_.Refresh();
    ASSERT_EQ(window_.RowCount(), 48);
    EXPECT_EQ(window_.SelectedIds(), (std::vector<AlarmId>{picked2, picked1}));
    EXPECT_EQ(window_.TopRow(), window_.RowOf(top));
    EXPECT_EQ(window_.TopRow(), 20);
    const QModelIndex current = window_.TableAlarms->selectionModel()->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(window_.IdAt(current.row()), picked1);

    // A view at the very top stays there: the newest alarm shows at once.
    window_.ScrollToRow(0);
    desk_.Raise(12, "127.0.0.14", Unlocked(0), 300);
    window_.Refresh();
    EXPECT_EQ(window_.TopRow(), 0);
    EXPECT_EQ(window_.IdAt(0), (AlarmId{12, 0, AlarmKind::BitsyncLockLost}));
    EXPECT_EQ(window_.SelectedIds(), (std::vector<AlarmId>{picked2, picked1}));
}

}  // namespace
