// The COM configuration dialog on four in-process emulated cards ("COMn=emulated"): its
// controls and captions, the tabs of the installed cards, the card status colours, a port change
// that clashes, Ping on a missing device, and Cancel putting everything back.
#include "Common/rs232/EmulatedSerialDevice.h"
#include "Common/rs232/ui/TarnHost_ConfigUnit.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/ui/VexPrompts.h"
#include "tests/support/LogFolderTest.h"
#include "tests/support/ScriptedDialogs.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

#include <functional>

namespace {

::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new tarntest::QtEnvironment);

// The fixture owns four cards and hands the dialog plain pointers to them, two of which count as
// installed.
class ComConfigDialog : public LogFolderTest {
protected:
    void SetUp() override
    {
        LogFolderTest::SetUp();
        PlatformConfig config = ThePlatformConfig();
        // COM1 to COM4 are emulated, and index 5, which is COM6, names a path that nothing
        // creates. The configuration is in place before the cards are built below.
        for (int i = 0; i < 4; ++i) config.ComDevice[static_cast<std::size_t>(i)] = "emulated";
        config.ComDevice[5] = dir_ + "/ttyGONE";
        config.LockDir = dir_;
        SetPlatformConfig(config);
        emulatedserialcards::Instance().Reset();
        SetDialogSeam(&seam);
        for (int i = 0; i < 4; ++i) {
            owned[static_cast<std::size_t>(i)] = std::make_unique<briobs232cardclass>(i, nullptr);
            cards[static_cast<std::size_t>(i)] = owned[static_cast<std::size_t>(i)].get();
        }
    }
    void TearDown() override
    {
        // The seam is a member of this fixture, so it is unhooked before it goes.
        SetDialogSeam(nullptr);
        // Destroyed here rather than with the fixture's members, so that no card lives on past the
        // base class's TearDown.
        for (auto& card : owned) card.reset();
        LogFolderTest::TearDown();
    }
    void InitInstalled()
    {
        // Starts just the first count cards. A failed assertion leaves this helper, not the test
        // that called it.
        for (int i = 0; i < count; ++i) ASSERT_TRUE(cards[static_cast<std::size_t>(i)]->InitComm()) << i;
    }

    ScriptedDialogs seam;
    // Runs a test's steps on the open dialog, then closes it as they say (true: "Accept", false:
    // "Cancel").
    void Script(std::function<bool(QDialog&)> steps)
    {
        // The steps are moved into the closure because they run later, when the dialog opens and
        // Script has long returned. The click at the end closes the dialog and lets
        // RunComConfigDialog return.
        seam.onModal = [steps = std::move(steps)](QDialog& dialog) {
            const bool accept = steps(dialog);
            auto* button = dialog.findChild<QPushButton*>(accept ? "OKBtn" : "CancelBtn");
            button->click();
        };
    }
    std::array<std::unique_ptr<briobs232cardclass>, 4> owned;
    std::array<briobs232cardclass*, 4> cards{};
    int count = 2;
};

TEST_F(ComConfigDialog, ControlsCaptionsAndTheInstalledCardsTabs)
{
    InitInstalled();
    TTarnHost_ConfigDlg dialog(cards, count);
    EXPECT_EQ(dialog.windowTitle(), "Configuration");
    EXPECT_EQ(dialog.size(), QSize(313, 209));
    // An assertion, as the tab texts are read by index next. Four cards exist, but just the two
    // installed ones get a tab.
    ASSERT_EQ(dialog.TabControl1->count(), 2);
    EXPECT_EQ(dialog.TabControl1->tabText(0), "Card 1");
    EXPECT_EQ(dialog.TabControl1->tabText(1), "Card 2");
    EXPECT_EQ(dialog.ComboPortSelect->count(), 32);
    // Port names count from one and indices from zero: item 31 is COM32.
    EXPECT_EQ(dialog.ComboPortSelect->itemText(31), "COM32");
    EXPECT_EQ(dialog.ComboPortSelect->currentIndex(), 0);
    EXPECT_EQ(dialog.LabelBaud->text(), "57600");
    EXPECT_EQ(dialog.LabelParity->text(), "NONE");
    EXPECT_EQ(dialog.LabelDataBits->text(), "EIGHT");
    EXPECT_EQ(dialog.LabelStopBits->text(), "ONE");
    EXPECT_EQ(dialog.LabelCardStatus->text(), "Valid");
    EXPECT_NE(dialog.PanelPing->styleSheet().indexOf("#00FF00"), -1) << "lime";
    EXPECT_EQ(dialog.SpeedButtonPing->text(), "Ping");
    EXPECT_EQ(dialog.ButtonReset->text(), "Reset");
    EXPECT_EQ(dialog.OKBtn->text(), "Accept");
    EXPECT_EQ(dialog.CancelBtn->text(), "Cancel");
    QStringList captions;
    // Captions are gathered from all labels of the panel, so neither their order nor extra labels
    // matter.
    for (QLabel* label : dialog.PanelComInfo->findChildren<QLabel*>()) captions << label->text();
    for (const char* caption : {"Com Settings", "Com Port", "Baud", "Parity Check", "Data Bits", "Stop Bits"}) {
        EXPECT_TRUE(captions.contains(caption)) << caption;
    }
    // Changing the tab loads the other card's settings: card 2 was built with index 1 and shows
    // COM2.
    dialog.TabControl1->setCurrentIndex(1);
    EXPECT_EQ(dialog.ComboPortSelect->currentIndex(), 1);
}

TEST_F(ComConfigDialog, AMissingDeviceShowsInvalidOnRed)
{
    InitInstalled();
    TTarnHost_ConfigDlg dialog(cards, count);
    // The change is handled within this call, so the card has already tried the new port when the
    // next line looks at it.
    dialog.ComboPortSelect->setCurrentIndex(5);  // COM6 has no device
    EXPECT_EQ(cards[0]->Settings.PortIndex, 5);
    EXPECT_FALSE(cards[0]->CommOk);
    EXPECT_EQ(dialog.LabelCardStatus->text(), "Invalid");
    EXPECT_NE(dialog.PanelPing->styleSheet().indexOf("#FF0000"), -1) << "red";
    const size_t mark = Mark();
    // Ping tries the port again and logs the attempt. The log counts from one as well, so index 5
    // appears as serial port 6.
    dialog.SpeedButtonPing->click();
    EXPECT_FALSE(Lines(mark, "---COM INFO USED FOR CARD 1").empty());
    EXPECT_FALSE(Lines(mark, "Failed to connect serial port 6").empty());
    EXPECT_EQ(dialog.LabelCardStatus->text(), "Invalid");
}

TEST_F(ComConfigDialog, AClashingPortMovesTheOtherCardWhichRestartsThere)
{
    InitInstalled();
    TTarnHost_ConfigDlg dialog(cards, count);
    dialog.TabControl1->setCurrentIndex(1);
    dialog.ComboPortSelect->setCurrentIndex(0);  // card 2 onto card 1's COM1
    EXPECT_EQ(cards[1]->Settings.PortIndex, 0);
    // The test leaves open which port card 1 moves to; it must differ from the one it lost, and
    // the card must work there.
    EXPECT_NE(cards[0]->Settings.PortIndex, 0);
    EXPECT_TRUE(cards[1]->CommOk) << "card 1 let COM1 go";
    EXPECT_TRUE(cards[0]->CommOk) << "card 1 runs on its new port";
}

TEST_F(ComConfigDialog, CancelRestoresThePortsAndRestartsEveryInstalledCard)
{
    InitInstalled();
    // Set up before the dialog runs, as RunComConfigDialog does not return until it is closed.
    // Returning false presses Cancel.
    Script([this](QDialog& dialog) {
        auto* combo = dialog.findChild<QComboBox*>("ComboPortSelect");
        combo->setCurrentIndex(5);
        EXPECT_EQ(cards[0]->Settings.PortIndex, 5) << "changes take effect at once";
        EXPECT_FALSE(cards[0]->CommOk);
        return false;
    });
    // Taken after the cards were first started, so their own echoes are not counted. The two found
    // below come from the restart, which includes card 2 although its port was not changed.
    const size_t mark = Mark();
    EXPECT_FALSE(RunComConfigDialog(cards, count));
    EXPECT_EQ(cards[0]->Settings.PortIndex, 0);
    EXPECT_TRUE(cards[0]->CommOk);
    EXPECT_TRUE(cards[1]->CommOk);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Lines(mark, "Ping Response ->  Valid Echo").size(), 2u) << "both installed cards restarted";
}

TEST_F(ComConfigDialog, AcceptKeepsTheChange)
{
    InitInstalled();
    Script([](QDialog& dialog) {
        // Index 3 has an emulated card but no installed card using it, so the change clashes with
        // nobody.
        dialog.findChild<QComboBox*>("ComboPortSelect")->setCurrentIndex(3);
        return true;
    });
    EXPECT_TRUE(RunComConfigDialog(cards, count));
    // Accept has nothing left to apply, since the change took effect when it was made; it simply
    // is not undone.
    EXPECT_EQ(cards[0]->Settings.PortIndex, 3);
    EXPECT_TRUE(cards[0]->CommOk) << "COM4's emulated card answers";
}

}  // namespace
