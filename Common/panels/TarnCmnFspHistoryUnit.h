#pragma once
// The FSP/BER history panel: one time-stamped line per second of one bitsync's framesync state
// and FSP rate (FSP mode) or BER and error count (BER testing), kept in a ring of at most
// "max lines" lines inside the memo.
#include "Common/model/BitsyncRecords.h"

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <string>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;

class TTarnCmnFspHistoryForm : public QWidget {
    Q_OBJECT
public:
    TTarnCmnFspHistoryForm(QWidget* parent, bitsyncstate& state, bitsyncstatusstruct& status,
                           bitsyncsetupstruct& setup, int slot);

    void AddHistoryLine();
    // Windows colour values 0x00BBGGRR.
    void SetColors(uint32_t background, uint32_t data, uint32_t label);

    int BitsyncIndex() const { return slot_; }
    int MaxLines() const { return maxLines_; }
    int RingIndex() const { return ringIndex_; }
    bool Paused() const;
    int LineCount() const;
    QStringList HistoryLines() const;
    QMenu* PopupMenu() const { return popup_; }

    static constexpr int kDefaultMaxLines = 120;
    static constexpr int kLargestMaxLines = 86400;

public slots:
    void MenuPauseClick();
    void MenuMaxHistoryLengthClick();
    void MenuClearHistoryClick();

private:
    std::string TimeStamp() const;
    void StoreLine(const QString& line);

    bitsyncstate& state_;
    bitsyncstatusstruct& status_;
    bitsyncsetupstruct& setup_;
    int slot_;
    int maxLines_ = kDefaultMaxLines;
    int ringIndex_ = 0;

    QFrame* panelControl_ = nullptr;
    QLabel* labelLabelTheoryFspRateLabel_ = nullptr;
    QLabel* labelTheoryFspRate_ = nullptr;
    QLabel* labelTime_ = nullptr;
    QLabel* labelState_ = nullptr;
    QLabel* labelFsp1_ = nullptr;
    QLabel* labelFsp2_ = nullptr;
    QPlainTextEdit* memoHistory_ = nullptr;
    QMenu* popup_ = nullptr;
    QAction* menuPause_ = nullptr;
    QAction* menuMaxHistoryLength_ = nullptr;
    QAction* menuClearHistory_ = nullptr;
};
