/*
 * Builds and drives the controls that show one box's bitsyncs, in a setup column and a status
 * column with four fixed slots. The constructor makes the controls, PanelFactory() offers some of
 * them as parents for a box's own panels, and Refresh() fits tabs and visibility to the box it is
 * given. Ticks arrive through ShowScan(), ShowTick() and ShowStale(); the last two share
 * UpdateLamps(). The hidden state of PanelExtFunc and the current tab of its bar decide which link
 * analysis panel is shown and feed the wanted flag in each box entry.
 */
#include "Common/app/ui/TarnBoxView.h"

#include "Common/app/BoxViewRules.h"
#include "Common/app/ui/FormControls.h"
#include "Common/panels/TarnCmnBitsyncLaMmiUnit.h"
#include "Common/panels/TarnCmnBitsyncMmiUnit.h"
#include "Common/panels/TarnCmnFspHistoryUnit.h"
#include "Common/panels/TarnLedShape.h"
#include "Common/panels/TarnPanelLook.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// Converts a slot for array access without a range check, so callers must keep it within 0 to 3.
inline size_t Index(int slot) { return static_cast<size_t>(slot); }
}  // namespace

TarnBoxView::TarnBoxView(QWidget* client, int rightTop) {
    BuildSetupColumn(client);
    BuildStatusColumn(client, rightTop);
}

void TarnBoxView::BuildSetupColumn(QWidget* client) {
    PanelBitsyncSetup = MakeFormFrame(client, "PanelBitsyncSetup", QRect(4, 4, 236, 244));
    Panel6 = MakeFormHeading(PanelBitsyncSetup, "Panel6", "Bitsync Setup", 236);
    PageControlBsSetup = new QTabWidget(PanelBitsyncSetup);
    PageControlBsSetup->setObjectName("PageControlBsSetup");
    PageControlBsSetup->setGeometry(4, 20, 228, 220);
    for (int i = 0; i < 4; ++i) {
        // Created without a parent; addTab() below hands the page over to the tab widget. Slots
        // count from 0 but names and captions from 1, so slot 0 is TabSheet1 with Panel1.
        auto* page = new QWidget;
        page->setObjectName(QString("TabSheet%1").arg(i + 1));
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(2, 2, 2, 2);
        PanelSetupParent[Index(i)] =
            MakeCaptionPanel(page, QString("Panel%1").arg(i + 1), QString("Bitsync %1 Not Installed").arg(i + 1));
        layout->addWidget(PanelSetupParent[Index(i)]);
        PageControlBsSetup->addTab(page, QString("B/S %1").arg(i + 1));
        TabSheet[Index(i)] = page;
    }

    CheckBoxViewExtFunctions =
        MakeFormCheckBox(client, "CheckBoxViewExtFunctions", "View Extended Functions", QRect(4, 252, 180, 18));

    PanelExtFunc = MakeFormFrame(client, "PanelExtFunc", QRect(4, 274, 236, 304));
    Label1 = MakeFormHeading(PanelExtFunc, "Label1", "Extended Functions", 236);
    TabControlExtFuncions = new QTabBar(PanelExtFunc);
    TabControlExtFuncions->setObjectName("TabControlExtFuncions");
    TabControlExtFuncions->setGeometry(4, 20, 228, 24);
    // Four "Bitsync n" tabs share the panel's width: narrow padding, no scroll arrows.
    TabControlExtFuncions->setExpanding(true);
    TabControlExtFuncions->setUsesScrollButtons(false);
    TabControlExtFuncions->setStyleSheet("QTabBar::tab { padding: 2px 3px; }");
    for (int i = 0; i < 4; ++i) TabControlExtFuncions->addTab(QString("Bitsync %1").arg(i + 1));
    // One parent serves the link analysis panels of all four slots, which therefore lie on top of
    // each other; Refresh() shows only the selected one.
    PanelLinkAnal = MakeCaptionPanel(PanelExtFunc, "PanelLinkAnal", "PanelLinkAnal");
    PanelLinkAnal->setGeometry(12, 48, 212, 232);
    // ExtFunctionsShown() reads this hidden state, so the extended functions start switched off,
    // matching the unchecked box.
    PanelExtFunc->hide();
}

// Places everything relative to top: scan panel 0 to 44, lock panel 48 to 114, check box 120 to
// 138, history 142 to 506. Changing one height means moving what lies below it.
void TarnBoxView::BuildStatusColumn(QWidget* client, int top) {
    PanelStatusScan = MakeFormFrame(client, "PanelStatusScan", QRect(244, top, 273, 44));
    Label5 = MakeFormHeading(PanelStatusScan, "Label5", "Bitsync Status Scan", 273);
    for (int i = 0; i < 4; ++i) {
        // Lamps stand 60 pixels apart from x = 40, so slot 2 is at 160. The lock lamps below use
        // the same x, which keeps each slot in one column.
        Shape[Index(i)] = MakeFormLamp(PanelStatusScan, QString("Shape%1").arg(i + 1), 40 + 60 * i, 22);
    }

    PanelBsLockState = MakeFormFrame(client, "PanelBsLockState", QRect(244, top + 48, 273, 66));
    Label6 = MakeFormHeading(PanelBsLockState, "Label6", "Lock State", 273);
    LabelBsLockLabel = MakeFormLabel(PanelBsLockState, "LabelBsLockLabel", "B/S", QRect(6, 22, 30, 16));
    LabelFsLockLabel = MakeFormLabel(PanelBsLockState, "LabelFsLockLabel", "F/S", QRect(6, 44, 30, 16));
    for (int i = 0; i < 4; ++i) {
        ShapeBsLock[Index(i)] = MakeFormLamp(PanelBsLockState, QString("ShapeBsLock%1").arg(i + 1), 40 + 60 * i, 22);
        ShapeFsLock[Index(i)] = MakeFormLamp(PanelBsLockState, QString("ShapeFsLock%1").arg(i + 1), 40 + 60 * i, 44);
    }

    CheckBoxViewFspHistory =
        MakeFormCheckBox(client, "CheckBoxViewFspHistory", "View History", QRect(244, top + 120, 150, 18));

    PanelFspHistory = MakeFormFrame(client, "PanelFspHistory", QRect(244, top + 142, 273, 364));
    Panel5 = MakeFormHeading(PanelFspHistory, "Panel5", "Bitsync FSP / BER History", 273);
    PageControlFspHistory = new QTabWidget(PanelFspHistory);
    PageControlFspHistory->setObjectName("PageControlFspHistory");
    PageControlFspHistory->setGeometry(4, 20, 265, 340);
    for (int i = 0; i < 4; ++i) {
        auto* page = new QWidget;
        page->setObjectName(QString("TabSheetFspBs%1").arg(i + 1));
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(2, 2, 2, 2);
        PanelFspHistoryParent[Index(i)] =
            MakeCaptionPanel(page, QString("PanelFspHistory%1").arg(i + 1), QString("PanelFspHistory%1").arg(i + 1));
        layout->addWidget(PanelFspHistoryParent[Index(i)]);
        PageControlFspHistory->addTab(page, QString("B/S %1").arg(i + 1));
        TabSheetFspBs[Index(i)] = page;
    }
}

// Hands raw pointers to this view's widgets to the factory, so panels can be made with it only
// while those widgets exist.
BoxPanelFactory TarnBoxView::PanelFactory() const {
    BoxPanelParents parents;
    for (size_t slot = 0; slot < 4; ++slot) {
        parents.setup[slot] = PanelSetupParent[slot];
        parents.history[slot] = PanelFspHistoryParent[slot];
    }
    parents.linkAnalysis = PanelLinkAnal;
    return MakeBoxPanelFactory(parents);
}

void TarnBoxView::Reset() {
    // Hidden before the tab is changed, so that ExtTabChanged() answers Ignored if the change
    // below reaches it. The check box is not touched here; Refresh() brings it in line with the
    // hidden panel.
    PanelExtFunc->hide();
    TabControlExtFuncions->setCurrentIndex(0);
    PageControlBsSetup->setCurrentWidget(TabSheet[0]);
    PageControlFspHistory->setCurrentWidget(TabSheetFspBs[0]);
    // Clears the captions given at construction, which would otherwise show wherever no panel
    // covers them.
    for (QLabel* panel : PanelFspHistoryParent) panel->setText("");
    PanelLinkAnal->setText("");
}

// ---------------------------------------------------------------------------------------------
// The tick

void TarnBoxView::ShowScan(int bitsyncCount, int polledSlot) {
    // Scanning is shown only when there is more than one bitsync to step through. With a count of
    // 2 and polled slot 1, the scan panel shows with only its second lamp, and the first two B/S
    // lamps are visible.
    PanelStatusScan->setVisible(bitsyncCount > 1);
    // A polled slot outside 0 to 3 matches no lamp and hides all four.
    for (int i = 0; i < 4; ++i) Shape[Index(i)]->setVisible(i == polledSlot);
    PanelBsLockState->setVisible(bitsyncCount > 0);
    for (int i = 0; i < 4; ++i) ShapeBsLock[Index(i)]->setVisible(bitsyncCount >= i + 1);
}

void TarnBoxView::UpdateLamps(boxclass& box) {
    bool anyFs = false;
    for (int slot = 0; slot < box.BitsyncCount() && slot < 4; ++slot) {
        const bitsyncentrystruct& entry = box.Entry(slot);
        const FsLamp fs = FsLampFor(entry.setup, entry.status);
        // The flags belong to the box that ShowStale() last saw. For a different box they are
        // ignored, so it is not drawn with its predecessor's stale state.
        const bool stale = stale_[Index(slot)] && staleBox_ == &box;
        TarnLedShape* fsLamp = ShapeFsLock[Index(slot)];
        fsLamp->setVisible(fs.visible);
        if (fs.visible) {
            // Staleness replaces only the colour; whether the lamp shows still comes from
            // FsLampFor().
            fsLamp->SetBrushColor(RgbToQColor(stale ? kStaleLampRgb : fs.rgb));
            anyFs = true;
        }
        ShapeBsLock[Index(slot)]->SetBrushColor(RgbToQColor(stale ? kStaleLampRgb : BsLampRgb(entry.state)));
    }
    // The F/S row caption goes when no slot has a visible F/S lamp.
    LabelFsLockLabel->setVisible(anyFs);
}

void TarnBoxView::ShowStale(boxclass& box, const std::array<bool, 4>& stale, uint32_t background, uint32_t data,
                            uint32_t label, bool force) {
    const std::array<uint32_t, 3> colors{background, data, label};
    // Called again with the same box, flags and colours, this returns before any panel is
    // recoloured. force gets past it, for instance after the panels have been recoloured by other
    // means.
    if (!force && staleBox_ == &box && stale_ == stale && staleColors_ == colors) return;
    // Must be worked out before the three members below are overwritten, since it describes the
    // previous call.
    const bool wasStale = staleBox_ == &box && stale_ != std::array<bool, 4>{};
    staleBox_ = &box;
    stale_ = stale;
    staleColors_ = colors;
    const uint32_t staleData = StaleDataColor(background, data);
    // When slot 1 turns stale on a box that had no stale slot, only slot 1 is recoloured. When its
    // flag clears again, wasStale is true, so all four slots get the normal data colour back.
    for (int slot = 0; slot < 4; ++slot) {
        // A box that never was stale keeps the colours the window gave it.
        if (!stale[Index(slot)] && !wasStale && !force) continue;
        const uint32_t shown = stale[Index(slot)] ? staleData : data;
        if (TTarnCmnBitsyncMmiForm* panel = box.SetupPanel(slot)) panel->SetColors(background, shown, label);
        if (TTarnCmnBitsyncLaMmiForm* panel = box.LinkAnalysisPanel(slot)) panel->SetColors(background, shown, label);
    }
    UpdateLamps(box);
}

void TarnBoxView::ShowTick(boxclass& box, int polledSlot, bool onceASecond) {
    UpdateLamps(box);
    // Only the polled slot's setup panel is updated on this tick; the others keep their last
    // status until their turn.
    if (TTarnCmnBitsyncMmiForm* panel = box.SetupPanel(polledSlot)) panel->ShowStatus(box.Entry(polledSlot).state);

    // While the check box is off this adds no lines, so the history has a gap for that time.
    if (onceASecond && CheckBoxViewFspHistory->isChecked()) {
        for (int slot = 0; slot < box.BitsyncCount() && slot < 4; ++slot) {
            if (TTarnCmnFspHistoryForm* history = box.HistoryPanel(slot)) history->AddHistoryLine();
        }
    }

    // The link analysis panel follows the selected tab and not the polled slot, so it is updated
    // on every tick while shown.
    if (ExtFunctionsShown()) {
        const int selected = SelectedExtTab();
        if (TTarnCmnBitsyncLaMmiForm* panel = box.LinkAnalysisPanel(selected)) {
            panel->ShowReadouts();
            panel->ShowHealth();
            panel->ShowStatus(box.Entry(selected).state);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Refresh

void TarnBoxView::Refresh(boxclass* box) {
    // A null box counts as zero bitsyncs. The later loops are bounded by count, which is what
    // keeps them from using the null pointer.
    const int count = box ? box->BitsyncCount() : 0;

    bool anySetupPanel = false;
    for (int slot = 0; slot < 4; ++slot) {
        if (TTarnCmnBitsyncMmiForm* panel = box ? box->SetupPanel(slot) : nullptr) {
            panel->setVisible(slot < count);
            anySetupPanel = anySetupPanel || slot < count;
        }
    }
    CheckBoxViewExtFunctions->setVisible(anySetupPanel);
    // Here the check box follows the panel, the reverse of ApplyExtFunctionsSwitch(). setChecked()
    // emits toggled() if the state changes, so connected handlers can run in the middle of this
    // refresh.
    CheckBoxViewExtFunctions->setChecked(ExtFunctionsShown());

    for (int slot = 0; slot < 4; ++slot) {
        PageControlBsSetup->setTabVisible(slot, slot < count);
        PageControlFspHistory->setTabVisible(slot, slot < count);
    }

    bool anyHistory = false;
    for (int slot = 0; slot < count && slot < 4; ++slot) {
        if (!box->Entry(slot).setup.FspOptionInstalled) continue;
        if (TTarnCmnFspHistoryForm* history = box->HistoryPanel(slot)) {
            history->show();
            anyHistory = true;
        }
    }
    // History is offered only if some slot has the option installed and a panel exists for it.
    // Otherwise the box is unchecked as well as hidden, so the next line hides the frame too.
    CheckBoxViewFspHistory->setVisible(anyHistory);
    if (!anyHistory) CheckBoxViewFspHistory->setChecked(false);
    PanelFspHistory->setVisible(CheckBoxViewFspHistory->isChecked());

    // Tabs beyond the count stay in the bar but lose their text: a count of 2 blanks tabs 2 and 3.
    // std::max keeps a negative count from becoming a negative tab index.
    for (int tab = std::max(count, 0); tab < 4; ++tab) TabControlExtFuncions->setTabText(tab, "");
    const int selected = SelectedExtTab();
    for (int slot = 0; slot < count && slot < 4; ++slot) {
        if (TTarnCmnBitsyncLaMmiForm* panel = box->LinkAnalysisPanel(slot)) {
            panel->setVisible(ExtFunctionsShown() && slot == selected);
            // Gives a tab its name back after an earlier refresh with fewer bitsyncs blanked it; a
            // text that is already there is kept.
            if (TabControlExtFuncions->tabText(slot).isEmpty()) {
                TabControlExtFuncions->setTabText(slot, QString("Bitsync %1").arg(slot + 1));
            }
        }
    }

    for (int slot = 0; slot < count && slot < 4; ++slot) {
        if (TTarnCmnBitsyncLaMmiForm* panel = box->LinkAnalysisPanel(slot)) panel->RefreshDisplay();
        if (TTarnCmnBitsyncMmiForm* panel = box->SetupPanel(slot)) panel->RefreshDisplay();
    }
}

// ---------------------------------------------------------------------------------------------
// Switches and tabs

int TarnBoxView::ApplyExtFunctionsSwitch(boxclass* box, bool fspSlotsStayWanted,
                                         const std::array<bool, 4>& remoteShows, uint32_t background, uint32_t data,
                                         uint32_t label) {
    // Comes first because ExtFunctionsShown(), used by the wanted flags and the test below, reads
    // this panel's hidden state.
    PanelExtFunc->setVisible(CheckBoxViewExtFunctions->isChecked());
    if (!box) return -1;
    UpdateLinkAnalysisWanted(*box, fspSlotsStayWanted, remoteShows);
    const int selected = SelectedExtTab();
    TTarnCmnBitsyncLaMmiForm* panel = box->LinkAnalysisPanel(selected);
    // Returns -1 when no link analysis panel is on show, otherwise the slot whose panel was
    // brought up to date.
    if (!ExtFunctionsShown() || !panel) return -1;
    // Only changes the stacking order; whether the panel itself is visible is set in Refresh().
    panel->raise();
    panel->SetColors(background, data, label);
    panel->RefreshDisplay();
    return selected;
}

// Writes linkAnalysisWanted into all four entries, whatever the bitsync count. The const covers
// only this view; the box is changed.
void TarnBoxView::UpdateLinkAnalysisWanted(boxclass& box, bool fspSlotsStayWanted,
                                           const std::array<bool, 4>& remoteShows) const {
    const int selected = SelectedExtTab();
    for (int slot = 0; slot < 4; ++slot) {
        bitsyncentrystruct& entry = box.Entry(slot);
        LinkAnalysisReasons reasons;
        // True for at most one slot. With the panel open on tab 1, slots 0, 2 and 3 can be wanted
        // only for the other reasons.
        reasons.shownHere = ExtFunctionsShown() && slot == selected && box.LinkAnalysisPanel(slot) != nullptr;
        reasons.keepsFspSlots = fspSlotsStayWanted;
        reasons.fspOptionInstalled = entry.setup.FspOptionInstalled;
        reasons.remoteShows = remoteShows[Index(slot)];
        entry.linkAnalysisWanted = LinkAnalysisWanted(reasons);
    }
}

TarnBoxView::ExtTab TarnBoxView::ExtTabChanged(boxclass* box) {
    if (!ExtFunctionsShown()) return ExtTab::Ignored;
    const int selected = SelectedExtTab();
    // The tab index is also the slot. With two bitsyncs, choosing tab 3 fails this test and the
    // bar goes back to tab 0; an index of -1, meaning no current tab, fails too.
    if (box && selected >= 0 && selected < box->BitsyncCount()) {
        if (TTarnCmnBitsyncLaMmiForm* panel = box->LinkAnalysisPanel(selected)) panel->raise();
        return ExtTab::SlotChosen;
    }
    {
        // Keeps the bar from emitting currentChanged() for this correction, so the handler is not
        // entered again. The inner block ends the silence before the return, and FirstInstead
        // tells the caller what happened.
        const QSignalBlocker quiet(TabControlExtFuncions);
        TabControlExtFuncions->setCurrentIndex(0);
    }
    return ExtTab::FirstInstead;
}

void TarnBoxView::ApplyHistorySwitch() { PanelFspHistory->setVisible(CheckBoxViewFspHistory->isChecked()); }

// Uses isHidden() because isVisible() is also false while a parent window is not shown yet, which
// would make the switch look off.
bool TarnBoxView::ExtFunctionsShown() const { return !PanelExtFunc->isHidden(); }

int TarnBoxView::SelectedExtTab() const { return TabControlExtFuncions->currentIndex(); }

bool TarnBoxView::LinkAnalysisPanelVisible(boxclass* box, int slot) const {
    TTarnCmnBitsyncLaMmiForm* panel = box ? box->LinkAnalysisPanel(slot) : nullptr;
    return panel && !panel->isHidden();
}

// The panels are hidden and not deleted, so Refresh() can show them again for the same box. Panels
// a box lacks are skipped.
void TarnBoxView::HideBoxPanels(boxclass& box) {
    for (int slot = 0; slot < 4; ++slot) {
        if (TTarnCmnBitsyncMmiForm* panel = box.SetupPanel(slot)) panel->hide();
        if (TTarnCmnBitsyncLaMmiForm* panel = box.LinkAnalysisPanel(slot)) panel->hide();
        if (TTarnCmnFspHistoryForm* panel = box.HistoryPanel(slot)) panel->hide();
    }
}

// ---------------------------------------------------------------------------------------------
// Colours

void TarnBoxView::ApplyColors(uint32_t background, uint32_t label) {
    const QColor back = WinColorToQColor(background);
    const QColor text = WinColorToQColor(label);
    // Colouring takes two passes, with an invalid QColor() in place of the colour that a pass does
    // not set. The lists differ: the two extended function panels get only a background, while the
    // check box and the lock captions get only a text colour. A new control takes part only in the
    // lists that name it.
    QWidget* backgrounds[] = {PanelSetupParent[0], PanelSetupParent[1], PanelSetupParent[2], PanelSetupParent[3],
                              PanelLinkAnal,       PanelExtFunc,        PanelBitsyncSetup,   Panel6,
                              PanelStatusScan,     PanelBsLockState,    PanelFspHistory,     Panel5};
    for (QWidget* control : backgrounds) SetControlColors(control, back, QColor());
    QWidget* labels[] = {PanelSetupParent[0],
                         PanelSetupParent[1],
                         PanelSetupParent[2],
                         PanelSetupParent[3],
                         CheckBoxViewExtFunctions,
                         PanelBitsyncSetup,
                         Panel6,
                         PanelStatusScan,
                         Label5,
                         PanelBsLockState,
                         Label6,
                         LabelBsLockLabel,
                         LabelFsLockLabel,
                         PanelFspHistory,
                         Panel5};
    for (QWidget* control : labels) SetControlColors(control, QColor(), text);
}
