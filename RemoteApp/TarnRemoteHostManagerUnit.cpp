/*
 * Lets the operator edit a working copy of the host list and hands the result back through the
 * host-list file. Prepare fills list_ from that file and RefreshGrid draws it; CheckGrid goes the
 * other way and rebuilds list_ from the cells. The grid and its cell delegate turn Enter and
 * Escape into signals that start those two methods. The caller's mainList_ is touched in
 * OKBtnClick alone, so leaving by "Cancel" keeps both it and the file as they were.
 */
#include "RemoteApp/TarnRemoteHostManagerUnit.h"

#include "VexLibs/VexNetUtils.h"
#include "VexLibs/ui/VexPrompts.h"
#include "VexLibs/ui/VexScreenPlace.h"

#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

constexpr int kRows = kMaxRemoteHosts + 1;  // a heading row and 32 entry rows

bool IsEnter(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

// The cell editor hands Enter (after committing the text) and Escape (after dropping it) to
// the grid instead of keeping them.
class GridCellDelegate : public QStyledItemDelegate {
public:
    // The grid is also the parent, because a Qt view does not take ownership of its delegate; the
    // two are deleted together.
    explicit GridCellDelegate(TTarnHostGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* editor = qobject_cast<QWidget*>(object);
        if (editor && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (IsEnter(key)) {
                // The order matters: the commit puts the typed text into the cell's item, and the
                // check started by enterPressed reads the items, so signalling first would check
                // the old text.
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                emit grid_->enterPressed();
                // Handled here, so neither the base delegate nor the dialog's default button acts
                // on the same key press.
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
                emit grid_->escapePressed();
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TTarnHostGrid* grid_;
};

}  // namespace

TTarnHostGrid::TTarnHostGrid(QWidget* parent) : QTableWidget(parent) { setItemDelegate(new GridCellDelegate(this)); }

// Covers the keys while no cell editor is open; the delegate covers them during an edit. An event
// that is not accepted would go on to the dialog.
void TTarnHostGrid::keyPressEvent(QKeyEvent* event) {
    if (IsEnter(event)) {
        emit enterPressed();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

// Keeps a reference to mainList, which must outlive the dialog. The grid stays without text until
// Prepare runs.
TTarnRemoteHostManagerDlg::TTarnRemoteHostManagerDlg(QWidget* parent, RemoteHostList& mainList)
    : QDialog(parent), mainList_(mainList) {
    BuildControls();
}

void TTarnRemoteHostManagerDlg::BuildControls() {
    setObjectName("TarnRemoteHostManagerDlg");
    setWindowTitle("Network Management");
    // A dialog border without the caption bar's buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(321, 348);

    auto* heading = new QLabel("Include These Host TARN", this);
    heading->setObjectName("Label1");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setGeometry(8, 8, 175, 16);

    ClientGrid = new TTarnHostGrid(this);
    ClientGrid->setObjectName("ClientGrid");
    ClientGrid->setFont(QFont("Arial", 8));
    ClientGrid->setGeometry(8, 28, 190, 268);
    ClientGrid->setColumnCount(2);
    ClientGrid->setRowCount(kRows);
    // 64 and 87 pixels, the address column wider where the font needs it for a normalised address.
    ClientGrid->setColumnWidth(0, 64);
    // The larger width wins: an address text measuring 80 pixels gives 92, one measuring 70 gives
    // 82 and so stays at 87.
    ClientGrid->setColumnWidth(1, std::max(87, ClientGrid->fontMetrics().horizontalAdvance("000.000.000.000") + 12));
    ClientGrid->horizontalHeader()->hide();
    ClientGrid->verticalHeader()->hide();
    ClientGrid->verticalHeader()->setDefaultSectionSize(20);
    // 33 rows of 20 pixels need 660 pixels and the grid is 268 high, so there is always something
    // to scroll.
    ClientGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ClientGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ClientGrid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    ClientGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int row = 0; row < kRows; ++row) {
        // Every cell gets an item up front: SetCell skips a cell without one, and the flags below
        // are set on items.
        for (int column = 0; column < 2; ++column) ClientGrid->setItem(row, column, new QTableWidgetItem);
    }
    // The heading row and the first column are fixed: shaded and not editable.
    const QBrush fixedShade(QColor(0xC0, 0xC0, 0xC0));
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < 2; ++column) {
            // Passes over the entry cells: (1, 1) stays editable, while (0, 1) in the heading row
            // and (5, 0) in the number column become fixed.
            if (row != 0 && column != 0) continue;
            QTableWidgetItem* item = ClientGrid->item(row, column);
            item->setFlags(Qt::ItemIsEnabled);
            item->setBackground(fixedShade);
        }
    }
    ClientGrid->setCurrentCell(1, 1);
    connect(ClientGrid, &TTarnHostGrid::enterPressed, this, [this] { CheckGrid(); });
    connect(ClientGrid, &TTarnHostGrid::escapePressed, this, [this] { RefreshGrid(); });

    auto* ipCaption = new QLabel("This IP Address", this);
    ipCaption->setObjectName("Label2");
    ipCaption->setGeometry(204, 40, 112, 16);
    LabelThisIpAddr = new QLabel(this);
    LabelThisIpAddr->setObjectName("LabelThisIpAddr");
    LabelThisIpAddr->setGeometry(204, 58, 112, 16);
    auto* nameCaption = new QLabel("This PC Name", this);
    nameCaption->setObjectName("Label3");
    nameCaption->setGeometry(204, 90, 112, 16);
    LabelThisPcName = new QLabel(this);
    LabelThisPcName->setObjectName("LabelThisPcName");
    LabelThisPcName->setGeometry(204, 108, 112, 16);

    auto* bar = new QFrame(this);
    bar->setObjectName("Panel1");
    bar->setGeometry(0, 304, 321, 44);
    bar->setAutoFillBackground(true);
    QPalette gray = bar->palette();
    gray.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    bar->setPalette(gray);
    OKBtn = new QPushButton("Accept", bar);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setGeometry(64, 10, 80, 25);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", bar);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(176, 10, 80, 25);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
}

// Takes the column first, the reverse of the table's own item(row, column).
void TTarnRemoteHostManagerDlg::SetCell(int column, int row, const QString& text) {
    if (QTableWidgetItem* item = ClientGrid->item(row, column)) item->setText(text);
}

// A cell without an item reads as an empty entry.
std::string TTarnRemoteHostManagerDlg::EntryText(int row) const {
    const QTableWidgetItem* item = ClientGrid->item(row, 1);
    return item ? item->text().toStdString() : std::string();
}

// Changes the cell only; list_ follows at the next CheckGrid.
void TTarnRemoteHostManagerDlg::SetEntryText(int row, const std::string& text) {
    SetCell(1, row, QString::fromStdString(text));
}

// The grid is drawn last because RefreshGrid shows the address, name and list that are fetched
// before it.
void TTarnRemoteHostManagerDlg::Prepare() {
    std::array<uint8_t, 4> unusedBytes{};
    if (!GetLocalHostIp(thisIpAddress_, thisPcName_, unusedBytes) && thisPcName_ == thisIpAddress_) {
        thisPcName_.clear();  // the name itself could not be found: its failure text shows once
    }
    ReadHostList(HostListPath(), list_);
    ClientGrid->setRowCount(kRows);
    RefreshGrid();
}

// By the time this returns true, OKBtnClick has already reloaded the caller's list.
bool TTarnRemoteHostManagerDlg::Execute() {
    Prepare();
    return RunModalForm(*this) == QDialog::Accepted;
}

void TTarnRemoteHostManagerDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOnScreen(*this);
}

// Drops whatever was typed since list_ was last set. After an Enter that is the checked list, not
// the file's, so Escape goes back to the last check rather than to the opening state.
void TTarnRemoteHostManagerDlg::RefreshGrid() {
    if (refreshingGrid_) return;
    refreshingGrid_ = true;
    LabelThisIpAddr->setText(QString::fromStdString(thisIpAddress_));
    LabelThisPcName->setText(QString::fromStdString(thisPcName_));
    SetCell(0, 0, "Host");
    SetCell(1, 0, "IP Address");
    // All entry rows are blanked first, so rows beyond a shorter list keep no old text.
    for (int row = 1; row < kRows; ++row) {
        SetCell(0, row, "");
        SetCell(1, row, "");
    }
    for (int i = 0; i < list_.count && i < kMaxRemoteHosts; ++i) {
        SetCell(0, i + 1, QString::number(i + 1));
        SetCell(1, i + 1, QString::fromStdString(list_.ipTexts[static_cast<size_t>(i)]));
    }
    refreshingGrid_ = false;
}

// Makes the cells the new list_. The flag turns away a second call while one is still running, for
// instance during the messages, so list_ is not rebuilt halfway through.
void TTarnRemoteHostManagerDlg::CheckGrid() {
    if (checkingGrid_) return;
    checkingGrid_ = true;
    std::vector<std::string> cells;
    // Row 1 becomes cells[0] and row 32 becomes cells[31].
    for (int row = 1; row < kRows; ++row) cells.push_back(EntryText(row));
    const HostEntryCheck check = CheckHostEntries(cells);
    list_ = HostListOf(check.accepted);
    // The messages come before the grid is rewritten, so the operator still sees the entries as
    // typed while a host number is named.
    for (int k : check.invalidHosts) {
        ShowMessage(this, "IP FORMAT",
                    "INVALID HOST IP ADDRESS for host " + std::to_string(k) + ".  USE DOT FORM xxx.xxx.xxx.xxx",
                    VexButtons::Ok);
    }
    // Writes the accepted entries back without gaps. If row 2 of three is rejected, list_.count is
    // 2: the third address moves up to row 2 (i = 1), and row 3 (i = 2) is blanked along with its
    // number.
    for (int row = 1; row < kRows; ++row) {
        const int i = row - 1;
        const bool entry = i < list_.count;
        SetCell(0, row, entry ? QString::number(row) : QString());
        SetCell(1, row, entry ? QString::fromStdString(list_.ipTexts[static_cast<size_t>(i)]) : QString());
    }
    checkingGrid_ = false;
}

// Checks first, so text typed without a closing Enter is included. Rejected entries are reported
// but do not keep the dialog open. The caller's list is read back from the file instead of copied
// from list_, so the running program uses what the file holds.
void TTarnRemoteHostManagerDlg::OKBtnClick() {
    CheckGrid();
    WriteHostList(HostListPath(), list_);
    ReadHostList(HostListPath(), mainList_);
    accept();
}
