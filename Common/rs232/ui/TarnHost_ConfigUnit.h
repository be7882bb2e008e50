#pragma once
// The COM configuration dialog: one tab per installed card, the card's port (changed live), its
// line settings, whether it answers ("Valid" on lime, "Invalid" on red), "Ping" and "Reset";
// "Accept" keeps the changes, "Cancel" (or Escape) puts every card back. What it does to the
// cards is comconfigsession's; this class only shows and forwards.
#include "Common/rs232/ComConfigSession.h"

#include <QDialog>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTabBar;
class QToolButton;

class TTarnHost_ConfigDlg : public QDialog {
    Q_OBJECT
public:
    TTarnHost_ConfigDlg(std::array<briobs232cardclass*, 4> cards, int& bitsyncCount, QWidget* parent = nullptr);

    // The card shown (the selected tab).
    int SelectedCard() const;
    void RefreshDialog();
    bool Cancelled() const { return cancelled_; }
    comconfigsession& Session() { return session_; }

    QTabBar* TabControl1 = nullptr;
    QFrame* Panel3 = nullptr;
    QFrame* PanelComInfo = nullptr;
    QComboBox* ComboPortSelect = nullptr;
    QLabel* LabelBaud = nullptr;
    QLabel* LabelParity = nullptr;
    QLabel* LabelDataBits = nullptr;
    QLabel* LabelStopBits = nullptr;
    QLabel* LabelCardStatus = nullptr;
    QFrame* PanelPing = nullptr;
    QToolButton* SpeedButtonPing = nullptr;
    QPushButton* ButtonReset = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

private:
    void OnPortSelected(int index);
    void OnPing();
    void OnReset();

    comconfigsession session_;
    bool cancelled_ = true;
    bool updating_ = false;
};

// Runs the dialog through the dialog seam; true when accepted. On "Cancel" the cards are back as
// they were.
bool RunComConfigDialog(std::array<briobs232cardclass*, 4> cards, int& bitsyncCount, QWidget* parent = nullptr);
