// The alarm limits dialog scripted through the dialog seam: edits on several bitsyncs (and
// hosts) with the copy buttons come back as the limits returned, and the limits file takes them
// as they are; a field outside what the file accepts is refused by name, brought on view and
// focused; Cancel returns nothing.
#include "Common/alarms/AlarmLimitsFile.h"
#include "Common/alarms/ui/AlarmLimitsDialog.h"
#include "VexLibs/ui/VexPrompts.h"
#include "tests/support/LogFolderTest.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/ScriptedDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Editors = AlarmLimitsDialog::KindEditors;

// The label is empty because the host combo stays hidden for this one position.
const std::vector<AlarmLimitsPosition> kOwn = {{kOwnBox, ""}};
// The positions skip 1, so list index and position differ: index 1 in the combo is position 2.
const std::vector<AlarmLimitsPosition> kHosts = {{0, "Host 1  127.0.0.2"}, {2, "Host 3  127.0.0.4"}};

class AlarmLimitsDialogTest : public LogFolderTest {
protected:
    // The seam holds a plain pointer to a member of this fixture, so it is set anew for each test
    // and must be cleared before the fixture goes away.
    void SetUp() override {
        LogFolderTest::SetUp();
        SetDialogSeam(&dialogs_);
    }
    void TearDown() override {
        SetDialogSeam(nullptr);
        LogFolderTest::TearDown();
    }

    // Runs the dialog with the steps scripted; true from the steps presses OK, false Cancel.
    std::optional<AlarmLimits> Run(const AlarmLimits& limits, const std::vector<AlarmLimitsPosition>& positions,
                                   std::function<bool(AlarmLimitsDialog&)> steps) {
        // The handler captures the steps by reference, so it is good only while this call runs;
        // each Run installs its own before opening the dialog.
        dialogs_.onModal = [&](QDialog& dialog) {
            // A cast to a reference throws std::bad_cast if some other dialog opens, which fails
            // the test.
            auto& limitsDialog = dynamic_cast<AlarmLimitsDialog&>(dialog);
            // Qt reports a child as visible only once its window is shown, so the isVisible checks
            // in the steps depend on this.
            limitsDialog.show();
            const bool ok = steps(limitsDialog);
            (ok ? limitsDialog.OKBtn : limitsDialog.CancelBtn)->click();
        };
        return AlarmLimitsDialog::Run(limits, positions);
    }

    // One set of editors per kind serves every bitsync and host; what it shows and edits follows
    // the chosen tab and host.
    static const Editors& Of(AlarmLimitsDialog& dialog, AlarmKind kind) {
        return dialog.Editors[static_cast<std::size_t>(AlarmKindIndex(kind))];
    }
    // setText replaces the whole text without consulting a validator, so text that is no number
    // can be entered too.
    static void Type(QLineEdit* editor, const char* text) { editor->setText(QString::fromLatin1(text)); }

    ScriptedDialogs dialogs_;
};

TEST_F(AlarmLimitsDialogTest, EditsOnSeveralBitsyncsComeBackAndTheFileTakesThem) {
    const auto edited = Run(AlarmLimits(), kOwn, [](AlarmLimitsDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Alarm Limits");
        // The host program: no host to choose, no host alarm.
        EXPECT_FALSE(dialog.ComboHost->isVisible());
        EXPECT_FALSE(dialog.ButtonCopyHosts->isVisible());
        EXPECT_FALSE(Of(dialog, AlarmKind::HostStale).enabled->isVisible());
        EXPECT_EQ(Of(dialog, AlarmKind::BerHigh).limit->text(), "1e-05");
        // A kind without a limit has a null editor here, so a step must not type into it.
        EXPECT_EQ(Of(dialog, AlarmKind::BitsyncLockLost).limit, nullptr);

        // Bitsync 2's Es/No and BER limits to every bitsync, then bitsync 3's own band.
        dialog.TabsBitsync->setCurrentIndex(1);
        Type(Of(dialog, AlarmKind::EsNoLow).limit, "4.5");
        // The spaces are deliberate: the field must still be read as 0.5.
        Type(Of(dialog, AlarmKind::EsNoLow).deadBand, " 0.5 ");
        Of(dialog, AlarmKind::BerHigh).enabled->setChecked(false);
        // The copy is pressed while the new values are only in the editors, so it has to take them
        // from there.
        dialog.ButtonCopyBitsyncs->click();
        dialog.TabsBitsync->setCurrentIndex(2);
        EXPECT_EQ(Of(dialog, AlarmKind::EsNoLow).limit->text(), "4.5");
        // Edits made after the copy belong to slot 2 alone; the other three bitsyncs keep the
        // default band.
        Type(Of(dialog, AlarmKind::OffsetFrequency).limit, "-2000");
        Type(Of(dialog, AlarmKind::OffsetFrequency).upper, "2.5e3");
        // Zero is the lowest persistence accepted, so this edge must pass.
        Type(Of(dialog, AlarmKind::BitsyncLockLost).persistence, "0");
        Type(dialog.EditPassEnd, "300");
        // Leaving the tab before OK shows that the edits of a bitsync no longer on view are kept.
        dialog.TabsBitsync->setCurrentIndex(0);
        return true;
    });
    ASSERT_TRUE(edited.has_value());
    EXPECT_TRUE(dialogs_.messages.empty());

    // Starting from the defaults and comparing the whole set also catches a change to any limit
    // that was not edited.
    AlarmLimits expected;
    for (int slot = 0; slot < 4; ++slot) {
        expected.At(kOwnBox, slot, AlarmKind::EsNoLow).limit = 4.5;
        expected.At(kOwnBox, slot, AlarmKind::EsNoLow).deadBand = 0.5;
        expected.At(kOwnBox, slot, AlarmKind::BerHigh).enabled = false;
    }
    expected.At(kOwnBox, 2, AlarmKind::OffsetFrequency).limit = -2000;
    expected.At(kOwnBox, 2, AlarmKind::OffsetFrequency).upper = 2500;
    expected.At(kOwnBox, 2, AlarmKind::BitsyncLockLost).persistenceS = 0;
    expected.passEndSeconds = 300;
    EXPECT_TRUE(*edited == expected);

    const std::string path = dir_ + "/AlarmLimits.cfg";
    ASSERT_TRUE(WriteAlarmLimitsFile(path, *edited, {kOwnBox}));
    EXPECT_TRUE(ReadAlarmLimitsFile(path, false) == expected);
}

TEST_F(AlarmLimitsDialogTest, TheRemoteEditsItsHostsAndCopiesToAllOfThem) {
    AlarmLimits limits;
    limits.At(1, 0, AlarmKind::EsNoLow).limit = 9;  // a host not listed keeps its limits
    const auto edited = Run(limits, kHosts, [](AlarmLimitsDialog& dialog) {
        EXPECT_TRUE(dialog.ComboHost->isVisible());
        EXPECT_EQ(dialog.ComboHost->itemText(1), "Host 3  127.0.0.4");
        EXPECT_TRUE(Of(dialog, AlarmKind::HostStale).persistence->isVisible());
        dialog.TabsBitsync->setCurrentIndex(3);
        Type(Of(dialog, AlarmKind::EsNoLow).limit, "7");
        // Host stale belongs to the host, not the bitsync: typed with the fourth tab on view, it
        // is expected in slot 0.
        Type(Of(dialog, AlarmKind::HostStale).persistence, "10");
        // The shown bitsync goes to every bitsync of every listed host: one edit of 7 ends up in 2
        // x 4 = 8 places.
        dialog.ButtonCopyHosts->click();
        // The other host shows the same bitsync, with the copied limits.
        dialog.ComboHost->setCurrentIndex(1);
        EXPECT_EQ(dialog.ShownSlot(), 3);
        EXPECT_EQ(Of(dialog, AlarmKind::EsNoLow).limit->text(), "7");
        dialog.TabsBitsync->setCurrentIndex(0);
        EXPECT_EQ(Of(dialog, AlarmKind::EsNoLow).limit->text(), "7");
        // Done after the copy, so it touches only the second listed host, position 2.
        Of(dialog, AlarmKind::HostStale).enabled->setChecked(false);
        return true;
    });
    ASSERT_TRUE(edited.has_value());
    // Starting from the limits passed in keeps the 9 of position 1 in the comparison.
    AlarmLimits expected = limits;
    for (int position : {0, 2}) {
        for (int slot = 0; slot < 4; ++slot) expected.At(position, slot, AlarmKind::EsNoLow).limit = 7;
        expected.At(position, 0, AlarmKind::HostStale).persistenceS = 10;
    }
    expected.At(2, 0, AlarmKind::HostStale).enabled = false;
    EXPECT_TRUE(*edited == expected);
}

TEST_F(AlarmLimitsDialogTest, AFieldOutsideItsRangeIsRefusedByNameAndFocused) {
    struct Case {
        const std::vector<AlarmLimitsPosition>* positions;
        // An index into the positions list, not a position: 1 with kHosts means position 2.
        int host;
        int slot;  // -1: a field of the whole dialog
        // A function, since the dialog and its fields do not exist yet when the table is built.
        std::function<QLineEdit*(AlarmLimitsDialog&)> field;
        const char* text;
        const char* message;
    };
    auto editor = [](AlarmKind kind, QLineEdit* Editors::*field) {
        // Captured by value, because the returned function outlives the kind and field parameters.
        return [=](AlarmLimitsDialog& dialog) { return Of(dialog, kind).*field; };
    };
    // The band cases rest on the default edges -1000 and 1000. A high edge of -1000 equals the low
    // one, and a dead band of 1000 equals half the band, (1000 + 1000) / 2; both equalities are
    // refused.
    const Case cases[] = {
        {&kOwn, 0, 1, editor(AlarmKind::EsNoLow, &Editors::limit), "abc",
         "Bitsync 2, Es/No low: the limit must be a number from -20 to 60."},
        {&kOwn, 0, 0, editor(AlarmKind::BerHigh, &Editors::limit), "0.6",
         "Bitsync 1, BER high: the limit must be a number from 1e-15 to 0.5."},
        {&kOwn, 0, 3, editor(AlarmKind::OffsetFrequency, &Editors::upper), "-1000",
         "Bitsync 4, Offset frequency out of band: the high edge must be above the low edge (-1000)."},
        {&kOwn, 0, 3, editor(AlarmKind::OffsetFrequency, &Editors::deadBand), "1000",
         "Bitsync 4, Offset frequency out of band: the dead band must be less than half the band (1000)."},
        {&kOwn, 0, 2, editor(AlarmKind::CardError, &Editors::persistence), "-1",
         "Bitsync 3, Card ERROR: the persistence must be a number from 0 to 3600 seconds."},
        {&kOwn, 0, -1, [](AlarmLimitsDialog& dialog) { return dialog.EditPassEnd; }, "5",
         "The end of a pass must be a number from 10 to 86400 seconds."},
        {&kHosts, 1, 2, editor(AlarmKind::SignalVoltageLow, &Editors::deadBand), "",
         "Host 3  127.0.0.4, bitsync 3, Signal voltage low: the dead band must be a number from 0 to 100."},
        {&kHosts, 1, 0, editor(AlarmKind::HostStale, &Editors::persistence), "1e9",
         "Host 3  127.0.0.4, Host stale: the persistence must be a number from 0 to 3600 seconds."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.message);
        // The recorder is shared by all cases, and the count of one message below holds only if it
        // starts empty.
        dialogs_.messages.clear();
        const auto edited = Run(AlarmLimits(), *test.positions, [&](AlarmLimitsDialog& dialog) {
            // A slot of -1 becomes 0 here, since some bitsync has to be shown even for a field of
            // the whole dialog.
            dialog.ShowBitsync(test.host, std::max(test.slot, 0));
            test.field(dialog)->setText(QString::fromLatin1(test.text));
            // Away from the field: the refusal brings it back on view.
            dialog.ShowBitsync(0, test.slot == 0 ? 1 : 0);
            // A refused OK leaves the dialog open, so the checks below still see it; returning
            // false then closes it with Cancel.
            dialog.OKBtn->click();
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            if (test.slot >= 0) {
                EXPECT_EQ(dialog.ShownPosition(), test.host);
                EXPECT_EQ(dialog.ShownSlot(), test.slot);
            }
            // The dialog's own focusWidget is used because it does not need the window to be
            // active, as hasFocus would.
            EXPECT_EQ(dialog.focusWidget(), test.field(dialog));
            // The refused text stays in the field for the user to correct.
            EXPECT_EQ(test.field(dialog)->text().toStdString(), test.text);
            return false;
        });
        EXPECT_FALSE(edited.has_value());
        // An ASSERT, because the lines below index the first message.
        ASSERT_EQ(dialogs_.messages.size(), 1u);
        EXPECT_EQ(dialogs_.messages[0].caption, "Alarm Limits");
        EXPECT_EQ(dialogs_.messages[0].text, test.message);
    }
}

TEST_F(AlarmLimitsDialogTest, CancelReturnsNothing) {
    const auto edited = Run(AlarmLimits(), kOwn, [](AlarmLimitsDialog& dialog) {
        // A valid value, so that only Cancel can explain the empty result.
        Type(Of(dialog, AlarmKind::EsNoLow).limit, "8");
        return false;
    });
    EXPECT_FALSE(edited.has_value());
    EXPECT_TRUE(dialogs_.messages.empty());
}

}  // namespace
