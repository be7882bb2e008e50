#pragma once
// The FSP setup dialog ("FSP MODE DATA"): edits bits per frame, FSP length, tolerance and the
// two pattern words of a private copy of one setup record; the record takes the copy only when
// the operator accepts.
#include "Common/model/BitsyncRecords.h"

#include <QDialog>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QFrame;

class TTarnCmnFspInputDlg : public QDialog {
    Q_OBJECT
public:
    explicit TTarnCmnFspInputDlg(QWidget* parent = nullptr);

    // Modal edit of the record; true when accepted. The record is left exactly as it was
    // when the dialog is cancelled or closed in any other way.
    bool Execute(bitsyncsetupstruct& setup);
    void RefreshDisplay();

    const bitsyncsetupstruct& WorkingCopy() const { return working_; }
    bool Cancelled() const { return cancelled_; }
    QMenu* PopupMenu() const { return popup_; }

public slots:
    void MenuBitsPerFrameClick();
    void MenuFspLengthClick();
    void MenuFspToleranceClick();
    void MenuFspMswClick();
    void MenuFspLswClick();
    void OKBtnClick();
    void CancelBtnClick();

protected:
    void showEvent(QShowEvent* event) override;  // opens centred on the screen

private:
    QAction* MakeMenuItem(const char* name, const QString& caption, void (TTarnCmnFspInputDlg::*handler)());

    bitsyncsetupstruct working_{};
    bitsyncsetupstruct saved_{};
    bool cancelled_ = false;

    QFrame* panelInset_ = nullptr;
    QLabel* labelBitsPerFrame_ = nullptr;
    QLabel* labelFspLength_ = nullptr;
    QLabel* labelFspMsw_ = nullptr;
    QLabel* labelFspLsw_ = nullptr;
    QLabel* labelFspTolerance_ = nullptr;
    QPushButton* okBtn_ = nullptr;
    QPushButton* cancelBtn_ = nullptr;
    QMenu* popup_ = nullptr;
};
