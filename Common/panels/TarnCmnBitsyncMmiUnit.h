#pragma once
// The bitsync setup panel: shows the setup and lock state of one bitsync and edits its setup
// record in place through the pop-up menu, two label double-clicks and one check box. Every
// change is reported to the main window (SetupChangedMessage, slot in both parameters).
#include "Common/model/BitsyncRecords.h"

#include <QColor>
#include <QWidget>
#include <cstdint>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class TarnLedShape;

class TTarnCmnBitsyncMmiForm : public QWidget {
    Q_OBJECT
public:
    TTarnCmnBitsyncMmiForm(QWidget* parent, bitsyncstatusstruct& status, bool& quickReactMode,
                           bitsyncsetupstruct& setup, int slot);

    void RefreshDisplay();
    void ShowStatus(bitsyncstate state);
    // Windows colour values 0x00BBGGRR.
    void SetColors(uint32_t background, uint32_t data, uint32_t label);
    uint32_t MaxBitRate() const;

    // Fills the input code, loop bandwidth and output code submenus from their tables (again:
    // replaces their items); done when the pop-up menu first opens.
    void BuildSubMenus();
    void ShowFramesyncRow();
    void CheckLoopBandwidth();
    void NotifySetupChanged();

    int BitsyncIndex() const { return slot_; }
    bool Refreshing() const { return refreshing_; }
    QMenu* PopupMenu() const { return popup_; }

public slots:
    void MenuBitRateClick();
    void MenuSourceSingleEndedClick();
    void MenuSourceDifferentialClick();
    void InputCodeItemClick();
    void LoopBandwidthItemClick();
    void MenuUseFilterClick();
    void OutputCodeItemClick();
    void CheckBox90DegClkOutClick();
    void MenuQuickReactModeClick();
    void MenuFSPModeClick();
    void MenuFSPModeSetupClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildPopupMenu();
    QAction* MakeMenuItem(QMenu* menu, const char* name, const QString& caption, bool checkable,
                          void (TTarnCmnBitsyncMmiForm::*handler)());
    QMenu* MakeSubMenu(QMenu* menu, const char* name, const QString& caption);

    bitsyncstatusstruct& status_;
    bool* quickReact_;  // the box always gives one; kept optional as the panel allows none
    bitsyncsetupstruct& setup_;
    int slot_;
    bool refreshing_ = false;
    QColor dataColor_;

    QLabel* staticTextBitsync_ = nullptr;
    QLabel* labelBitsyncStatus_ = nullptr;
    TarnLedShape* shapeBitsyncStatus_ = nullptr;
    QLabel* staticTextFramesync_ = nullptr;
    QLabel* labelFramesyncStatus_ = nullptr;
    TarnLedShape* shapeFramesyncStatus_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* labelBitrate_ = nullptr;
    QLabel* labelInputSource_ = nullptr;
    QLabel* labelInputCode_ = nullptr;
    QLabel* labelBw_ = nullptr;
    QLabel* label2_ = nullptr;
    QLabel* labelFilterMethod_ = nullptr;
    QLabel* staticTextOutputCode_ = nullptr;
    QLabel* labelOutputCode_ = nullptr;
    QCheckBox* checkBox90DegClkOut_ = nullptr;
    QLabel* staticTextQuickReact_ = nullptr;
    QLabel* labelQuickReact_ = nullptr;
    QLabel* staticTextFspMode_ = nullptr;
    QLabel* labelFspMode_ = nullptr;
    QLabel* staticTextFspRate_ = nullptr;
    QLabel* labelFspRate_ = nullptr;

    QMenu* popup_ = nullptr;
    QAction* menuBitRate_ = nullptr;
    QMenu* menuInputSource_ = nullptr;
    QAction* menuSourceSingleEnded_ = nullptr;
    QAction* menuSourceDifferential_ = nullptr;
    QMenu* menuInputCode_ = nullptr;
    QMenu* menuLoopBandwidth_ = nullptr;
    QAction* menuUseFilter_ = nullptr;
    QMenu* menuOutputCode_ = nullptr;
    QAction* menuQuickReactMode_ = nullptr;
    QAction* menuFSPMode_ = nullptr;
    QAction* menuFSPModeSetup_ = nullptr;
};
