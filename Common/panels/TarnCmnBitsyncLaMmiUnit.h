/*
 * Declares a form that works directly on records owned elsewhere. The caller pushes updates by
 * calling the Show methods after the status changes, or RefreshDisplay when the settings may have
 * changed too; the form has no timer of its own. The menu slots are public, so a setting can also
 * be changed by calling them without opening the menu.
 */
#pragma once
// The link-analysis panel: one bitsync's lamps, PRN bit-error readouts, health flags and
// software version, and the pop-up menu of its BER functions (pattern source, pattern length,
// forced error). Changes are made in the setup record and reported to the main window.
#include "Common/model/BitsyncRecords.h"

#include <QColor>
#include <QWidget>
#include <cstdint>

class QAction;
class QLabel;
class QMenu;
class QFrame;
class TarnLedShape;

class TTarnCmnBitsyncLaMmiForm : public QWidget {
    Q_OBJECT
public:
    // Keeps references to all three records, so they must outlive the form.
    TTarnCmnBitsyncLaMmiForm(QWidget* parent, bitsyncstate& state, bitsyncstatusstruct& status,
                             bitsyncsetupstruct& setup, int slot);

    // Redraws readouts, health and status as well as the settings, so the three methods below are
    // for partial updates.
    void RefreshDisplay();
    void ShowReadouts();
    void ShowHealth();
    // Draws the state it is given, which need not equal the bound record; RefreshDisplay passes
    // the bound one.
    void ShowStatus(bitsyncstate state);
    // Windows colour values 0x00BBGGRR.
    void SetColors(uint32_t background, uint32_t data, uint32_t label);

    int BitsyncIndex() const { return slot_; }
    QMenu* PopupMenu() const { return popup_; }

public slots:
    void MenuInternalClick();
    void MenuExternalClick();
    void MenuDisabledClick();
    void Menu11BitClick();
    void Menu15BitClick();
    void MenuForcedErrorClick();

private:
    void BuildControls();
    void BuildPopupMenu();
    // Each menu slot ends with this call, once the setup record holds the new value.
    void ReportChange();
    QFrame* MakePanel(const char* name, const QRect& geometry, const QString& hint);
    TarnLedShape* MakeLed(QWidget* parent, const char* name, int x, int y, const char* hint);
    QAction* MakeMenuItem(QMenu* menu, const char* name, const QString& caption,
                          void (TTarnCmnBitsyncLaMmiForm::*handler)());

    bitsyncstate& state_;
    bitsyncstatusstruct& status_;
    bitsyncsetupstruct& setup_;
    int slot_;
    // Text colour for values, reapplied on each write; SetColors replaces it.
    QColor dataColor_;

    TarnLedShape* shapeLinkAnalBitStatus_ = nullptr;
    TarnLedShape* shapeInputSignalThreshold_ = nullptr;
    TarnLedShape* shapePllLocked_ = nullptr;
    TarnLedShape* shapeInputQualityThreshold_ = nullptr;
    TarnLedShape* shapePrnPatternLocked_ = nullptr;
    TarnLedShape* shapePrnPatternSyncLost_ = nullptr;
    TarnLedShape* shapeErrorCountOverflow_ = nullptr;

    // Ties a lamp to one bit of a status byte. The pointer aims into the bound status record and
    // is valid only as long as that record is.
    struct FlagLed {
        TarnLedShape* led;
        const uint8_t* byte;
        int bit;
    };
    // The size must equal the number of rows in the lamp table in BuildControls, which a
    // static_assert checks.
    FlagLed healthLeds_[16] = {};

    // Qt's parent-child ownership deletes these widgets; the pointers only give access to them.
    QLabel* labelPatternSource_ = nullptr;
    QLabel* labelPrnPattern_ = nullptr;
    QLabel* labelPatternBit_ = nullptr;
    QLabel* labelFErrorLabel_ = nullptr;
    QLabel* labelForcedError_ = nullptr;
    QLabel* labelSwVersionStatus_ = nullptr;
    QLabel* labelErrorCountLabel_ = nullptr;
    QLabel* labelErrorCount_ = nullptr;
    QLabel* labelClockCount_ = nullptr;
    QLabel* labelOffsetFreq_ = nullptr;
    QLabel* labelSignalVoltage_ = nullptr;
    QLabel* labelEsNo_ = nullptr;
    QLabel* labelBerLabel_ = nullptr;
    QLabel* labelBer_ = nullptr;

    QMenu* popup_ = nullptr;
    QMenu* menuPatternSource_ = nullptr;
    QAction* menuInternal_ = nullptr;
    QAction* menuExternal_ = nullptr;
    QAction* menuDisabled_ = nullptr;
    QMenu* menuPattern_ = nullptr;
    QAction* menu11Bit_ = nullptr;
    QAction* menu15Bit_ = nullptr;
    QAction* menuForcedError_ = nullptr;
};
