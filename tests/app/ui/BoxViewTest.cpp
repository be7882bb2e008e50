// The view around a box's panels on a remote box (no driver), as both windows use it.
#include "Common/app/ui/TarnBoxView.h"
#include "Common/panels/TarnCmnBitsyncLaMmiUnit.h"
#include "Common/panels/TarnCmnBitsyncMmiUnit.h"
#include "Common/panels/TarnLedShape.h"
#include "tests/support/TarnTestFolder.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace tarntest;

namespace {

// Drives one box view and one box without a driver through the states a window puts them in, and
// checks which widgets show. The box gets its panels from the view's factory, so the two are tied
// together from construction on. The tests change the box's count, setup or status, call the view,
// and then read widget visibility and the flags the view wrote back into the box.
class BoxView : public ::testing::Test {
protected:
    // The identity is overridden before the box is built and stays so until the box is gone, so
    // the box never lives under the machine's real one.
    void SetUp() override {
        netclass::OverrideIdentity(NetIdentity{false, "", ""});
        client.resize(529, 618);
        box = std::make_unique<boxclass>(CardDriverFactory{}, 0, 0, nullptr, view.PanelFactory());
        view.Reset();
        client.show();
    }
    void TearDown() override {
        box.reset();
        netclass::OverrideIdentity(std::nullopt);
    }

    TestFolder folder;
    QWidget client;
    // Takes the client's address, so it is declared after the client and destroyed before it.
    TarnBoxView view{&client, 72};
    std::unique_ptr<boxclass> box;
};

TEST_F(BoxView, PagesTabsAndSwitchesFollowTheBitsyncCount) {
    for (int count : {0, 1, 3, 4}) {
        box->SetBitsyncCount(count);
        view.Refresh(box.get());
        for (int slot = 0; slot < 4; ++slot) {
            const bool installed = slot < count;
            EXPECT_EQ(view.PageControlBsSetup->isTabVisible(slot), installed) << count << " " << slot;
            EXPECT_EQ(view.PageControlFspHistory->isTabVisible(slot), installed) << count << " " << slot;
            // isHidden reports the panel's own state, so a panel on a page that is not in front
            // still counts as shown.
            EXPECT_EQ(!box->SetupPanel(slot)->isHidden(), installed) << count << " " << slot;
            // An uninstalled slot keeps its tab here and only loses the text, so its index can
            // still be selected.
            EXPECT_EQ(view.TabControlExtFuncions->tabText(slot).isEmpty(), !installed) << count << " " << slot;
        }
        EXPECT_EQ(!view.CheckBoxViewExtFunctions->isHidden(), count > 0) << count;
    }
    view.Refresh(nullptr);  // a window without a box shows no page
    EXPECT_FALSE(view.PageControlBsSetup->isTabVisible(0));
}

TEST_F(BoxView, HistorySwitchShowsOnlyWithAnFspSlot) {
    box->SetBitsyncCount(2);
    view.Refresh(box.get());
    EXPECT_TRUE(view.CheckBoxViewFspHistory->isHidden());
    box->Entry(1).setup.FspOptionInstalled = true;
    view.Refresh(box.get());
    EXPECT_FALSE(view.CheckBoxViewFspHistory->isHidden());
    view.CheckBoxViewFspHistory->setChecked(true);
    // Ticking the box is not enough in the test: this call is what applies the switch to the
    // panel.
    view.ApplyHistorySwitch();
    EXPECT_FALSE(view.PanelFspHistory->isHidden());
    box->Entry(1).setup.FspOptionInstalled = false;
    // This time Refresh alone must clear the tick and hide the panel, with no call to
    // ApplyHistorySwitch.
    view.Refresh(box.get());
    EXPECT_FALSE(view.CheckBoxViewFspHistory->isChecked()) << "no FSP slot left: the switch is cleared";
    EXPECT_TRUE(view.PanelFspHistory->isHidden());
}

struct SwitchCase {
    const char* name;
    bool fspSlotsStayWanted;
    // This array and the two below are indexed by slot, 0 to 3; an empty initializer means that no
    // remote shows a slot.
    std::array<bool, 4> remoteShows;
    std::array<bool, 4> wantedWhenShown;
    std::array<bool, 4> wantedWhenHidden;
};
class BoxViewExtSwitch : public BoxView, public ::testing::WithParamInterface<SwitchCase> {};

// Slot 1 on view, slot 3 has the FSP option: the host keeps reading slot 3, the remote does not;
// a slot a remote asks for stays wanted on the host when its own view is switched off.
TEST_P(BoxViewExtSwitch, WantedFlagsFollowTheSlotOnViewAndTheRule) {
    const SwitchCase& c = GetParam();
    box->SetBitsyncCount(4);
    box->Entry(3).setup.FspOptionInstalled = true;
    // Every flag starts true, so a false found later proves that the call cleared it.
    for (bitsyncentrystruct& entry : box->Entries()) entry.linkAnalysisWanted = true;
    view.Refresh(box.get());
    view.TabControlExtFuncions->setCurrentIndex(1);

    view.CheckBoxViewExtFunctions->setChecked(true);
    // Returns the slot on view, here 1, or -1 once the switch is off.
    EXPECT_EQ(view.ApplyExtFunctionsSwitch(box.get(), c.fspSlotsStayWanted, c.remoteShows, 0xC0C0C0, 0xFF0000, 0), 1);
    view.Refresh(box.get());
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(box->Entry(slot).linkAnalysisWanted, c.wantedWhenShown[static_cast<size_t>(slot)]) << slot;
        // Being wanted does not make a panel visible: slot 3 may be read for its FSP option while
        // only slot 1 shows.
        EXPECT_EQ(view.LinkAnalysisPanelVisible(box.get(), slot), slot == 1) << slot;
    }

    view.CheckBoxViewExtFunctions->setChecked(false);
    EXPECT_EQ(view.ApplyExtFunctionsSwitch(box.get(), c.fspSlotsStayWanted, c.remoteShows, 0xC0C0C0, 0xFF0000, 0), -1);
    EXPECT_TRUE(view.PanelExtFunc->isHidden());
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(box->Entry(slot).linkAnalysisWanted, c.wantedWhenHidden[static_cast<size_t>(slot)]) << slot;
    }
}

// In the second case slot 0 is wanted for the remote, slot 1 for the view, and slot 3 for both the
// remote and its FSP option. Switching the view off drops only slot 1. In the last case the FSP
// rule is off, so slot 3 is not wanted even while slot 1 shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxViewExtSwitch,
    ::testing::Values(
        SwitchCase{"host", true, {}, {false, true, false, true}, {false, false, false, true}},
        SwitchCase{"host_with_a_remote_on_bitsync_1_and_3",
                   true,
                   {true, false, false, true},
                   {true, true, false, true},
                   {true, false, false, true}},
        SwitchCase{"remote", false, {}, {false, true, false, false}, {false, false, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoxView, ATabBeyondTheInstalledSlotsSelectsTheFirst) {
    box->SetBitsyncCount(2);
    view.Refresh(box.get());
    view.CheckBoxViewExtFunctions->setChecked(true);
    view.ApplyExtFunctionsSwitch(box.get(), false, {}, 0, 0, 0);
    // A window handles each tab change it is told of; selecting the first tab instead is not one.
    int changes = 0;
    QObject::connect(view.TabControlExtFuncions, &QTabBar::currentChanged, [&] { ++changes; });
    view.TabControlExtFuncions->setCurrentIndex(1);
    EXPECT_EQ(view.ExtTabChanged(box.get()), TarnBoxView::ExtTab::SlotChosen);
    view.TabControlExtFuncions->setCurrentIndex(3);
    // With two slots installed, index 3 is out of range, so the view goes back to tab 0.
    EXPECT_EQ(view.ExtTabChanged(box.get()), TarnBoxView::ExtTab::FirstInstead);
    EXPECT_EQ(view.SelectedExtTab(), 0);
    // Counts the moves to 1 and to 3; the view's own return to 0 must not emit a signal, or a
    // window would handle it as a further change.
    EXPECT_EQ(changes, 2);
    view.CheckBoxViewExtFunctions->setChecked(false);
    view.ApplyExtFunctionsSwitch(box.get(), false, {}, 0, 0, 0);
    view.TabControlExtFuncions->setCurrentIndex(3);
    // With the switch off the tab is not judged at all, even though index 3 is still beyond the
    // installed slots.
    EXPECT_EQ(view.ExtTabChanged(box.get()), TarnBoxView::ExtTab::Ignored);
}

TEST_F(BoxView, ScanAndLampsShowTheInstalledSlots) {
    box->SetBitsyncCount(3);
    // Three slots with slot 2 being scanned: only scan shape 2 shows, while the lock lamps show
    // for slots 0 to 2.
    view.ShowScan(3, 2);
    EXPECT_FALSE(view.PanelStatusScan->isHidden());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(!view.Shape[static_cast<size_t>(i)]->isHidden(), i == 2) << i;
        EXPECT_EQ(!view.ShapeBsLock[static_cast<size_t>(i)]->isHidden(), i < 3) << i;
    }
    // With a single bitsync there is nothing to scan between, so the whole panel goes.
    view.ShowScan(1, 0);
    EXPECT_TRUE(view.PanelStatusScan->isHidden());

    // Slot 0 both uses the FSP and has frame sync lock; slot 1 is left with neither, so its lamp
    // stays hidden.
    box->Entry(0).setup.UsingFsp = true;
    box->Entry(0).status.framesynclocked = 1;
    view.UpdateLamps(*box);
    EXPECT_FALSE(view.ShapeFsLock[0]->isHidden());
    EXPECT_TRUE(view.ShapeFsLock[1]->isHidden());
    EXPECT_FALSE(view.LabelFsLockLabel->isHidden());
}

}  // namespace
