#pragma once
// The host manager, "Network Management": the operator edits the remote's host list in a grid
// of 32 entry rows. Enter checks the entries (an invalid address is reported and left out),
// Escape shows the dialog's list again, "Accept" checks, writes the host-list file and reloads
// the remote's list from it, "Cancel" changes nothing. The PC's own address and name are shown
// for reference.
#include "RemoteApp/RemoteHostList.h"

#include <QDialog>
#include <QTableWidget>

class QLabel;
class QPushButton;

// The grid: Enter and Escape are the grid's own keys, also while a cell is being edited, so
// they never reach the dialog's default and cancel buttons.
class TTarnHostGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit TTarnHostGrid(QWidget* parent);

signals:
    void enterPressed();
    void escapePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class TTarnRemoteHostManagerDlg : public QDialog {
    Q_OBJECT
public:
    // mainList: the remote's list, reloaded from the file on "Accept".
    TTarnRemoteHostManagerDlg(QWidget* parent, RemoteHostList& mainList);

    // Steps before the dialog shows: this PC's address and name, the file's list, the grid.
    void Prepare();
    // Prepare and run modally (through the dialog seam); true when the operator accepted.
    bool Execute();

    void RefreshGrid();
    void CheckGrid();
    void OKBtnClick();

    const RemoteHostList& DialogList() const { return list_; }
    // The text of an entry cell, rows 1..32.
    std::string EntryText(int row) const;
    void SetEntryText(int row, const std::string& text);

    TTarnHostGrid* ClientGrid = nullptr;
    QLabel* LabelThisIpAddr = nullptr;
    QLabel* LabelThisPcName = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;  // opens centred on the screen

private:
    void BuildControls();
    void SetCell(int column, int row, const QString& text);

    RemoteHostList& mainList_;
    RemoteHostList list_;
    std::string thisIpAddress_;
    std::string thisPcName_;
    bool refreshingGrid_ = false;
    bool checkingGrid_ = false;
};
