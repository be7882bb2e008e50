#pragma once
// What a main window shows around the panels of one VOR box, shared by the host (its own box)
// and the remote (the selected host's box): the bitsync setup pages, the extended functions
// with their tabs, the status scan and lock-state lamps and the FSP/BER history pages, with the
// control names and captions of both windows. The view owns these controls and the steps both
// windows run on them; each window keeps what is its own (network panel, menus, flags) and
// connects the view's check boxes and tabs to its handlers.
#include "Common/box/boxclass.h"
#include "Common/panels/TarnBoxPanels.h"

#include <array>
#include <cstdint>

class QCheckBox;
class QFrame;
class QLabel;
class QTabBar;
class QTabWidget;
class QWidget;
class TarnLedShape;

class TarnBoxView {
public:
    // Builds the controls on the window's client area: the setup and extended-function column
    // on the left, the scan, lock-state and history column on the right from rightTop down
    // (the window puts its network panel above it).
    TarnBoxView(QWidget* client, int rightTop);

    // The panel factory the view hands a box: its panels go into the view's parents.
    BoxPanelFactory PanelFactory() const;

    // Start-up state: extended functions hidden, the first tab of every page control.
    void Reset();

    // One tick, before the poll: the status scan shows the slot polled on this tick when more
    // than one bitsync is installed; the lock-state panel and a B/S lamp per installed slot.
    void ShowScan(int bitsyncCount, int polledSlot);
    // One tick, after the poll: lamps, the polled slot's state on its setup panel, a history
    // line per installed slot once a second with "View History" checked, and the readouts of
    // the link-analysis panel on view.
    void ShowTick(boxclass& box, int polledSlot, bool onceASecond);
    // The lamps of every installed slot: B/S in the state's colour, F/S in FSP mode only.
    void UpdateLamps(boxclass& box);

    // The shown pages, tabs, panels and switches follow the box's bitsync count and records.
    // A window without a box shows none.
    void Refresh(boxclass* box);

    // "View Extended Functions" switched: shows or hides the extended functions and sets the
    // link-analysis wanted flags (UpdateLinkAnalysisWanted); the slot on view, if shown, comes
    // to the front with the colours. Returns the slot on view, or -1 when the functions are
    // hidden.
    int ApplyExtFunctionsSwitch(boxclass* box, bool fspSlotsStayWanted, const std::array<bool, 4>& remoteShows,
                                uint32_t background, uint32_t data, uint32_t label);
    // Every slot's link-analysis wanted flag from its reasons: shown in this view, its FSP option
    // when fspSlotsStayWanted (the host reads those slots anyway), a remote asking for it.
    void UpdateLinkAnalysisWanted(boxclass& box, bool fspSlotsStayWanted,
                                  const std::array<bool, 4>& remoteShows) const;
    // A tab of the extended functions chosen.
    enum class ExtTab {
        Ignored,       // the extended functions are hidden
        SlotChosen,    // the tab of an installed slot: its panel is in front
        FirstInstead,  // a tab beyond the installed slots: the first tab is selected instead
    };
    // Selecting the first tab instead does not report a tab change again: the window handles
    // the operator's one choice once.
    ExtTab ExtTabChanged(boxclass* box);
    // "View History" switched.
    void ApplyHistorySwitch();

    bool ExtFunctionsShown() const;
    int SelectedExtTab() const;
    // Whether the link-analysis panel of the slot is on view.
    bool LinkAnalysisPanelVisible(boxclass* box, int slot) const;
    // Hides the setup, link-analysis and history panels of a box that goes out of view (boxes
    // share the parents, whose layouts would otherwise stack the panels of two boxes).
    static void HideBoxPanels(boxclass& box);

    // Background and label colours of the view's own controls.
    void ApplyColors(uint32_t background, uint32_t label);

    // The slots of the box on view whose values are not current (its host stopped sending, or
    // the card stopped answering) take the stale look: violet lamps, values in a grey apart from
    // the user's colours (Windows colour values 0x00BBGGRR). The panels are coloured again only
    // when the stale slots, the box or the colours change (or when forced, after the window
    // coloured the box's panels itself).
    void ShowStale(boxclass& box, const std::array<bool, 4>& stale, uint32_t background, uint32_t data, uint32_t label,
                   bool force = false);
    bool SlotStale(int slot) const { return stale_[static_cast<size_t>(slot & 3)]; }

    // Controls, named as the windows' controls.
    QFrame* PanelBitsyncSetup = nullptr;
    QLabel* Panel6 = nullptr;
    QTabWidget* PageControlBsSetup = nullptr;
    std::array<QWidget*, 4> TabSheet{};
    std::array<QLabel*, 4> PanelSetupParent{};  // Panel1..Panel4
    QCheckBox* CheckBoxViewExtFunctions = nullptr;
    QFrame* PanelExtFunc = nullptr;
    QLabel* Label1 = nullptr;
    QTabBar* TabControlExtFuncions = nullptr;
    QLabel* PanelLinkAnal = nullptr;
    QFrame* PanelStatusScan = nullptr;
    QLabel* Label5 = nullptr;
    std::array<TarnLedShape*, 4> Shape{};
    QFrame* PanelBsLockState = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* LabelBsLockLabel = nullptr;
    QLabel* LabelFsLockLabel = nullptr;
    std::array<TarnLedShape*, 4> ShapeBsLock{};
    std::array<TarnLedShape*, 4> ShapeFsLock{};
    QCheckBox* CheckBoxViewFspHistory = nullptr;
    QFrame* PanelFspHistory = nullptr;
    QLabel* Panel5 = nullptr;
    QTabWidget* PageControlFspHistory = nullptr;
    std::array<QWidget*, 4> TabSheetFspBs{};
    std::array<QLabel*, 4> PanelFspHistoryParent{};  // PanelFspHistory1..PanelFspHistory4

private:
    std::array<bool, 4> stale_{};
    const boxclass* staleBox_ = nullptr;
    std::array<uint32_t, 3> staleColors_{};

    void BuildSetupColumn(QWidget* client);
    void BuildStatusColumn(QWidget* client, int top);
};
