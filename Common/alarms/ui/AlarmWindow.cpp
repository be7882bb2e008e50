/*
 * Shows the alarms listed by an AlarmDesk in a table and passes the operator's acknowledge,
 * shelve, unshelve and silence orders back to it. The window works on a snapshot held by
 * AlarmTableModel; Refresh fetches a new one from the desk, and runs again after an order on
 * selected alarms. Row numbers hold only until the next snapshot, so selection, current row and
 * scroll position are noted as alarm ids before the swap and found again after it. Orders likewise
 * go out as ids, collected before AlarmActionDialog asks for a comment or a shelving time.
 */
#include "Common/alarms/ui/AlarmWindow.h"

#include "VexLibs/VexTimeUnit.h"
#include "VexLibs/ui/VexPrompts.h"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QColor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

// The colours here are 0xRRGGBB; the top byte of a QRgb is its alpha, set to fully opaque.
QColor RgbColor(uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | rgb)); }

// "14:32:05" of a UTC time.
std::string UtcClockText(int64_t utcMs) { return UtcStampText(utcMs).substr(11, 8); }

// Every alarm of the set has a number of its own below kAlarmKeys, for finding its row at once.
constexpr int kAlarmKeys = kAlarmPositions * 5 * kAlarmKindCount;
// Position and slot are moved up by one so that -1 gets index 0. Position 2, slot 0 become 3 and
// 1, giving (3 * 5 + 1) * kAlarmKindCount + kind, that is block 16 of the kinds. Values outside
// the ranges are clamped, which keeps the key inside the array but lets two ids share one; RowOf
// therefore compares the id as well.
int KeyOf(const AlarmId& id) {
    const int position = std::clamp(id.position + 1, 0, kAlarmPositions - 1);
    const int slot = std::clamp(id.slot + 1, 0, 4);
    const int kind = std::clamp(AlarmKindIndex(id.kind), 0, kAlarmKindCount - 1);
    return (position * 5 + slot) * kAlarmKindCount + kind;
}

// Indexed by the kAlarmColumn constants, as are the samples below: a column added or moved has to
// change in both arrays and in AlarmTableModel::Text.
const char* const kColumnTitles[kAlarmColumnCount] = {
    "Raised", "Host", "Bitsync", "Alarm", "Severity", "State", "Value", "Limit", "Acknowledged by",
};
// Used only to measure the column widths in the AlarmWindow constructor; these texts are not
// shown.
const char* const kColumnSamples[kAlarmColumnCount] = {
    "2024-05-01 14:32:05", "Host 32  255.255.255.255", "Bitsync", "Offset frequency out of band", "medium",
    "active unacknowledged, shelved 15 min until 14:32:05 UTC", "-123456 Hz", "-123456 Hz", "operator@console: comment",
};

// The rows given (any order) as whole-row ranges, neighbours in one range: the selection model
// looks through its ranges for every question, so a range per row would make a large selection
// slow.
QItemSelection RowsSelection(const QAbstractItemModel& model, std::vector<int> rows) {
    // Sorting brings neighbours together. Rows 7, 3, 4, 4, 9 become 3, 4, 4, 7, 9 and give the
    // ranges 3 to 4, 7 and 9; the test with <= takes a repeated row into the range it is already
    // in. No rows give an empty selection.
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1] <= rows[last] + 1) ++last;
        selection.append(QItemSelectionRange(model.index(rows[first], 0), model.index(rows[last], kAlarmColumnCount - 1)));
        first = last + 1;
    }
    return selection;
}

}  // namespace

// Moves each colour channel seven tenths of the way to white, in whole numbers: 0 becomes 178, 128
// becomes 128 + 88 = 216, and 255 stays. A channel cannot pass 255, so nothing carries over into
// the next one when the three are put together.
uint32_t AlarmCalmColor(AlarmSeverity severity) {
    const uint32_t full = AlarmSeverityColor(severity);
    uint32_t calm = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t channel = (full >> shift) & 0xFF;
        calm |= (channel + (255 - channel) * 7 / 10) << shift;
    }
    return calm;
}

// Shelving is tested first, so a shelved alarm has the shelved colour whatever its state or
// severity. Of the others, only those active and unacknowledged get the full severity colour; the
// remaining states get the calm one.
AlarmRowColors AlarmRowColorsOf(const AlarmView& view) {
    if (view.shelved) return {kShelvedAlarmColor, 0x000000};
    const AlarmSeverity severity = AlarmKindInfoOf(view.id.kind).severity;
    if (view.state == AlarmState::ActiveUnacknowledged) {
        // Black does not read well on the full red.
        return {AlarmSeverityColor(severity), severity == AlarmSeverity::High ? 0xFFFFFFu : 0x000000u};
    }
    return {AlarmCalmColor(severity), 0x000000};
}

// A negative time stands for none and gives an empty cell. Otherwise the date and the clock are
// cut from the stamp at fixed places, 0 to 9 and 11 to 18, and joined by a space, so the stamp's
// own separator and anything after the seconds are dropped.
std::string AlarmRaisedText(int64_t utcMs) {
    if (utcMs < 0) return "";
    const std::string stamp = UtcStampText(utcMs);
    return stamp.substr(0, 10) + " " + stamp.substr(11, 8);
}

// Adds the shelving to the state, as in "active unacknowledged, shelved 15 min until 14:32:05
// UTC". The end of a pass has no clock time to show, so it returns early; a timed shelving with a
// negative end time leaves out the "until" part.
std::string AlarmStateCellText(const AlarmView& view) {
    std::string text = AlarmStateText(view.state);
    if (!view.shelved) return text;
    if (view.shelveFor == ShelveFor::EndOfPass) return text + ", shelved until end of pass";
    text += ", shelved ";
    text += ShelveForText(view.shelveFor);
    if (view.shelvedUntilUtcMs >= 0) text += " until " + UtcClockText(view.shelvedUntilUtcMs) + " UTC";
    return text;
}

// Used for both the value and the limit, so the two cells of a row have the same unit and
// precision. NaN and infinity give an empty cell. The error rate keeps two significant digits:
// 0.0000123 is shown as "1.2e-05". A text too long for the buffer is cut by snprintf.
std::string AlarmReadingText(AlarmKind kind, double value) {
    if (!std::isfinite(value)) return "";
    char text[48];
    switch (kind) {
    case AlarmKind::EsNoLow: std::snprintf(text, sizeof text, "%.1f dB", value); break;
    case AlarmKind::BerHigh: std::snprintf(text, sizeof text, "%.2g", value); break;
    case AlarmKind::OffsetFrequency: std::snprintf(text, sizeof text, "%.0f Hz", value); break;
    case AlarmKind::SignalVoltageLow: std::snprintf(text, sizeof text, "%.2f V", value); break;
    default: std::snprintf(text, sizeof text, "%g", value); break;
    }
    return text;
}

// User and PC both empty mean nobody acknowledged; a comment alone is then not shown.
std::string AlarmAcknowledgedText(const AlarmOperator& by) {
    if (by.user.empty() && by.pc.empty()) return "";
    std::string text = by.user + "@" + by.pc;
    if (!by.comment.empty()) text += ": " + by.comment;
    return text;
}

// The rows of the window: what the desk listed, each with its position's name. The texts are
// made when a cell is drawn, so a tick costs only the cells on view.
class AlarmTableModel : public QAbstractTableModel {
public:
    struct Row {
        AlarmView view;
        std::string name;
    };

    // -1 means that no row has the key. The whole array has to be filled here, because later
    // resets touch only the keys of rows that come or go.
    explicit AlarmTableModel(QObject* parent) : QAbstractTableModel(parent) { rowOfKey_.fill(-1); }

    // A table has no rows below a row, so a valid parent has to give 0, here and in columnCount;
    // Qt's model rules ask for this.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : kAlarmColumnCount;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kAlarmColumnCount) {
            return QString::fromLatin1(kColumnTitles[section]);
        }
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    // Called by the view for the cells it draws, once per role. An index past the rows gives an
    // empty value, and a column without a text is caught by the default in Text.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
        const Row& row = rows_[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(Text(row, index.column()));
        case Qt::BackgroundRole: return RgbColor(AlarmRowColorsOf(row.view).background);
        case Qt::ForegroundRole: return RgbColor(AlarmRowColorsOf(row.view).text);
        case Qt::TextAlignmentRole:
            if (index.column() == kAlarmColumnBitsync) return static_cast<int>(Qt::AlignCenter);
            if (index.column() == kAlarmColumnValue || index.column() == kAlarmColumnLimit) {
                return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
            }
            return static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter);
        default: return {};
        }
    }

    // Takes the rows of now. True when the alarms listed or their order changed: the model was
    // reset and the view's selection has to be put back; else only the cells changed.
    bool Take(std::vector<Row> rows) {
        // The form of std::equal with both ends also compares the lengths, so an alarm added or
        // gone counts as a change. The same ids in another order do too.
        const bool same = std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end(),
                                     [](const Row& a, const Row& b) { return a.view.id == b.view.id; });
        if (same) {
            // Only the rows that changed are drawn again.
            int first = -1;
            int last = -1;
            // The old and new rows are compared before the move below overwrites the old ones. A
            // single span from the first to the last change is reported: with rows 2 and 5
            // changed, 2 to 5 are announced, including the unchanged rows between.
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (SameLook(rows[i], rows_[i])) continue;
                if (first < 0) first = static_cast<int>(i);
                last = static_cast<int>(i);
            }
            rows_ = std::move(rows);
            // Emitted after rows_ is replaced, so that a view asking for data in answer reads the
            // new values. rowOfKey_ needs no change here, since each id kept its row.
            if (first >= 0) emit dataChanged(index(first, 0), index(last, kAlarmColumnCount - 1));
            return false;
        }
        beginResetModel();
        // The keys of the old rows are cleared while rows_ still holds them; after the move they
        // could no longer be found, and alarms that went would keep pointing at a row. This also
        // avoids filling the whole array on each reset.
        for (const Row& row : rows_) rowOfKey_[static_cast<std::size_t>(KeyOf(row.view.id))] = -1;
        rows_ = std::move(rows);
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            rowOfKey_[static_cast<std::size_t>(KeyOf(rows_[i].view.id))] = static_cast<int>(i);
        }
        endResetModel();
        return true;
    }

    const std::vector<Row>& Rows() const { return rows_; }
    // Gives -1 for an alarm not listed. The lookup takes no search, and the id comparison rejects
    // an id that was clamped to the key of another alarm. The row holds until the next Take that
    // resets the model.
    int RowOf(const AlarmId& id) const {
        const int row = rowOfKey_[static_cast<std::size_t>(KeyOf(id))];
        return row >= 0 && rows_[static_cast<std::size_t>(row)].view.id == id ? row : -1;
    }

private:
    // NaN is not equal to itself; without the second test a row with no reading would be drawn
    // again at each refresh.
    static bool SameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
    // Everything a row shows is the same.
    static bool SameLook(const Row& a, const Row& b) {
        // The id is left out because Take has already found it equal; the alarm's text, severity
        // and bitsync follow from it. A field newly shown by Text or the row colours has to be
        // added here, or its changes would not be drawn.
        return a.view.state == b.view.state && a.view.shelved == b.view.shelved &&
               a.view.shelveFor == b.view.shelveFor && a.view.shelvedUntilUtcMs == b.view.shelvedUntilUtcMs &&
               a.view.raisedUtcMs == b.view.raisedUtcMs && SameNumber(a.view.value, b.view.value) &&
               SameNumber(a.view.limit, b.view.limit) && a.view.acknowledgedBy == b.view.acknowledgedBy &&
               a.name == b.name;
    }

    static std::string Text(const Row& row, int column) {
        const AlarmView& view = row.view;
        const AlarmKindInfo& info = AlarmKindInfoOf(view.id.kind);
        switch (column) {
        case kAlarmColumnRaised: return AlarmRaisedText(view.raisedUtcMs);
        case kAlarmColumnHost: return row.name;
        // Slots count from 0 and are shown from 1: slot 0 reads "1". A negative slot means the
        // alarm belongs to no single bitsync, and the cell stays empty.
        case kAlarmColumnBitsync: return view.id.slot >= 0 ? std::to_string(view.id.slot + 1) : "";
        case kAlarmColumnAlarm: return info.text;
        case kAlarmColumnSeverity: return AlarmSeverityText(info.severity);
        case kAlarmColumnState: return AlarmStateCellText(view);
        case kAlarmColumnValue: return AlarmReadingText(view.id.kind, view.value);
        case kAlarmColumnLimit: return AlarmReadingText(view.id.kind, view.limit);
        case kAlarmColumnAcknowledgedBy: return AlarmAcknowledgedText(view.acknowledgedBy);
        default: return "";
        }
    }

    std::vector<Row> rows_;
    std::array<int, kAlarmKeys> rowOfKey_{};
};

AlarmTableView::AlarmTableView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The scroll bar counts rows, so the top row is its value.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(true);
}

// The scroll bar limits the value to its range, so a row near the end may land lower than the top,
// with the end of the list on view. A negative row goes to the first one.
void AlarmTableView::PutRowAtTop(int row) {
    // The scroll range follows the rows only at the next layout; bring it up to date first.
    updateGeometries();
    verticalScrollBar()->setValue(std::max(row, 0));
}

// -1 when there is nothing to show. The scroll bar may still hold the value of a longer list that
// has since shrunk, so its value is limited to the last row.
int AlarmTableView::TopRow() const {
    if (model() == nullptr || model()->rowCount() == 0) return -1;
    return std::min(verticalScrollBar()->value(), model()->rowCount() - 1);
}

AlarmWindow::AlarmWindow(AlarmDesk& desk, QWidget* parent) : QWidget(parent, Qt::Window), desk_(desk) {
    setObjectName("AlarmWindow");
    setWindowTitle("Alarms");
    setFont(QFont("Arial", 8));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    TableAlarms = new AlarmTableView(this);
    TableAlarms->setObjectName("TableAlarms");
    model_ = new AlarmTableModel(this);
    TableAlarms->setModel(model_);
    // The columns are sized once, for their longest usual text: sizing to the contents would
    // measure every row on every change.
    const QFontMetrics metrics = TableAlarms->fontMetrics();
    // The last column is stretched to fill the window, so its width here does not decide what is
    // shown.
    for (int column = 0; column < kAlarmColumnCount; ++column) {
        TableAlarms->setColumnWidth(column, metrics.horizontalAdvance(QString::fromLatin1(kColumnSamples[column])) + 16);
    }
    TableAlarms->verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
    layout->addWidget(TableAlarms, 1);

    LabelCounts = new QLabel(this);
    LabelCounts->setObjectName("LabelCounts");
    layout->addWidget(LabelCounts);

    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const char* name, const char* caption, void (AlarmWindow::*click)()) {
        auto* made = new QPushButton(QString::fromLatin1(caption), this);
        made->setObjectName(QString::fromLatin1(name));
        connect(made, &QPushButton::clicked, this, click);
        buttons->addWidget(made);
        return made;
    };
    ButtonAcknowledge = button("ButtonAcknowledge", "Acknowledge...", &AlarmWindow::AcknowledgeClick);
    ButtonShelve = button("ButtonShelve", "Shelve...", &AlarmWindow::ShelveClick);
    ButtonUnshelve = button("ButtonUnshelve", "Unshelve", &AlarmWindow::UnshelveClick);
    buttons->addStretch(1);
    ButtonSilence = button("ButtonSilence", "Silence", &AlarmWindow::SilenceClick);
    layout->addLayout(buttons);

    // Connected after setModel, because setModel gives the view a new selection model; a
    // connection made earlier would listen to the old one.
    connect(TableAlarms->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
    resize(1150, 360);
    // Comes last: it uses the model, the count label and the buttons made above.
    Refresh();
}

AlarmWindow::~AlarmWindow() = default;

// The list is brought up to date before the window appears. A minimized window needs showNormal,
// since show alone would leave it minimized.
void AlarmWindow::Show() {
    Refresh();
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void AlarmWindow::Refresh() {
    std::vector<AlarmView> listed = desk_.Listed();
    // One name per position, asked once per refresh.
    std::array<std::optional<std::string>, kAlarmPositions> names;
    bool anyName = false;
    std::vector<AlarmTableModel::Row> rows;
    rows.reserve(listed.size());
    for (AlarmView& view : listed) {
        // The same shift and clamp as in KeyOf, so position -1 uses the first entry. An empty
        // optional means not asked yet, which differs from a position whose name is empty.
        auto& name = names[static_cast<std::size_t>(std::clamp(view.id.position + 1, 0, kAlarmPositions - 1))];
        if (!name) name = desk_.PositionName(view.id.position);
        anyName = anyName || !name->empty();
        rows.push_back({std::move(view), *name});
    }

    // From here to Take everything is read from the old snapshot. It has to be done first: after
    // the reset the view has lost its selection, and old row numbers would point at other alarms.
    const std::vector<AlarmId> selected = SelectedIds();
    const QModelIndex currentIndex = TableAlarms->selectionModel()->currentIndex();
    const bool hasCurrent = currentIndex.isValid() && currentIndex.row() < RowCount();
    const AlarmId current = hasCurrent ? IdAt(currentIndex.row()) : AlarmId{};
    const int top = TableAlarms->TopRow();
    // Only a list scrolled down is held in place. At row 0 no id is noted and the list stays at
    // its start, so alarms that arrive above the old first row come into view.
    const AlarmId topId = top > 0 ? IdAt(top) : AlarmId{};
    const int horizontal = TableAlarms->horizontalScrollBar()->value();

    if (model_->Take(std::move(rows))) {
        std::vector<int> selectedRows;
        // Alarms no longer listed drop out of the selection.
        for (const AlarmId& id : selected) {
            const int row = model_->RowOf(id);
            if (row >= 0) selectedRows.push_back(row);
        }
        QItemSelectionModel* selectionModel = TableAlarms->selectionModel();
        const int currentRow = hasCurrent ? model_->RowOf(current) : -1;
        // NoUpdate moves the current row, where keyboard steps start from, without touching the
        // selection.
        if (currentRow >= 0) selectionModel->setCurrentIndex(model_->index(currentRow, 0), QItemSelectionModel::NoUpdate);
        selectionModel->select(RowsSelection(*model_, std::move(selectedRows)), QItemSelectionModel::ClearAndSelect);
        // The alarm at the top stays there; one that went leaves its place to the one after it.
        int newTop = 0;
        if (top > 0) {
            const int row = model_->RowOf(topId);
            // If the alarm from row 4 went, row 4 is used again; if only 3 rows are left, min(4,
            // 2) gives row 2. An empty list gives -1, which PutRowAtTop turns into 0.
            newTop = row >= 0 ? row : std::min(top, model_->rowCount() - 1);
        }
        // Done after the current row is set, because the view may scroll by itself to a new
        // current row.
        TableAlarms->PutRowAtTop(newTop);
        TableAlarms->horizontalScrollBar()->setValue(horizontal);
    }
    // The host column is shown only when at least one listed alarm has a named position. Hidden
    // equal to anyName means the column is in the wrong state: hidden with names to show, or shown
    // with none. Otherwise it is left alone.
    if (TableAlarms->isColumnHidden(kAlarmColumnHost) == anyName) TableAlarms->setColumnHidden(kAlarmColumnHost, !anyName);

    int active = 0;
    int unacknowledged = 0;
    int shelved = 0;
    // A shelved alarm counts as shelved only, even when it is also active and unacknowledged. The
    // other two counts can overlap, so the three need not add up to the number of rows.
    for (const AlarmTableModel::Row& row : model_->Rows()) {
        if (row.view.shelved) {
            ++shelved;
            continue;
        }
        if (AlarmActive(row.view.state)) ++active;
        if (AlarmUnacknowledged(row.view.state)) ++unacknowledged;
    }
    LabelCounts->setText(QString("%1 active, %2 unacknowledged, %3 shelved").arg(active).arg(unacknowledged).arg(shelved));
    // Needed even when the selection did not change: the state of a selected alarm or the desk's
    // silence may have, and a model reset clears the selection without a selectionChanged signal.
    UpdateButtons();
}

// Marks the rows of each range and then collects the marks, which gives them in rising order and
// once each, even if ranges overlap. Ranges are cut to the rows the model has, so the results can
// be passed to IdAt.
std::vector<int> AlarmWindow::SelectedRows() const {
    const int count = RowCount();
    std::vector<char> picked(static_cast<std::size_t>(count), 0);
    for (const QItemSelectionRange& range : TableAlarms->selectionModel()->selection()) {
        for (int row = std::max(range.top(), 0); row <= std::min(range.bottom(), count - 1); ++row) {
            picked[static_cast<std::size_t>(row)] = 1;
        }
    }
    std::vector<int> rows;
    for (int row = 0; row < count; ++row) {
        if (picked[static_cast<std::size_t>(row)] != 0) rows.push_back(row);
    }
    return rows;
}

std::vector<AlarmId> AlarmWindow::SelectedIds() const {
    std::vector<AlarmId> ids;
    for (int row : SelectedRows()) ids.push_back(IdAt(row));
    return ids;
}

// Replaces the selection; ids not listed are skipped, and if none is found the selection is
// cleared. The current row becomes that of the first id found, in the order given and not the
// topmost, so it is read before rows is moved and sorted.
void AlarmWindow::Select(const std::vector<AlarmId>& ids) {
    std::vector<int> rows;
    for (const AlarmId& id : ids) {
        const int row = model_->RowOf(id);
        if (row >= 0) rows.push_back(row);
    }
    if (!rows.empty()) {
        TableAlarms->selectionModel()->setCurrentIndex(model_->index(rows.front(), 0), QItemSelectionModel::NoUpdate);
    }
    TableAlarms->selectionModel()->select(RowsSelection(*model_, std::move(rows)), QItemSelectionModel::ClearAndSelect);
}

// The row must be within 0 to RowCount() - 1; it is not checked here.
AlarmId AlarmWindow::IdAt(int row) const { return model_->Rows()[static_cast<std::size_t>(row)].view.id; }
int AlarmWindow::RowCount() const { return model_->rowCount(); }
int AlarmWindow::RowOf(const AlarmId& id) const { return model_->RowOf(id); }
int AlarmWindow::TopRow() const { return TableAlarms->TopRow(); }
void AlarmWindow::ScrollToRow(int row) { TableAlarms->PutRowAtTop(row); }

namespace {

// The selected alarms a button acts on.
template <class Applies>
std::vector<AlarmId> SelectedWhere(const std::vector<int>& rows, const AlarmTableModel& model, Applies applies) {
    // Ids are collected rather than rows, so the result still names the same alarms after a
    // refresh moves them.
    std::vector<AlarmId> ids;
    for (int row : rows) {
        const AlarmView& view = model.Rows()[static_cast<std::size_t>(row)].view;
        if (applies(view)) ids.push_back(view.id);
    }
    return ids;
}

// These tests serve both the clicks and UpdateButtons; keeping them in one place makes an enabled
// button and what it acts on agree. Shelving does not stop an alarm from being acknowledged, and
// one already shelved can be shelved again.
bool CanAcknowledge(const AlarmView& view) { return AlarmUnacknowledged(view.state); }
bool CanShelve(const AlarmView&) { return true; }
bool CanUnshelve(const AlarmView& view) { return view.shelved; }

}  // namespace

void AlarmWindow::AcknowledgeClick() {
    // The alarms are those selected when the operator asked: the list may change while the
    // question is open.
    const std::vector<AlarmId> ids = SelectedWhere(SelectedRows(), *model_, CanAcknowledge);
    // Also covers a selection with nothing to acknowledge. With five alarms selected and two of
    // them unacknowledged, the dialog speaks of 2 alarms and only those two go to the desk.
    if (ids.empty()) return;
    AlarmActionDialog dialog(false, static_cast<int>(ids.size()), this);
    if (RunModalForm(dialog) != QDialog::Accepted) return;
    desk_.Acknowledge(ids, dialog.Comment());
    Refresh();
}

// Works like AcknowledgeClick, but takes the whole selection and also asks how long to shelve.
void AlarmWindow::ShelveClick() {
    const std::vector<AlarmId> ids = SelectedWhere(SelectedRows(), *model_, CanShelve);
    if (ids.empty()) return;
    AlarmActionDialog dialog(true, static_cast<int>(ids.size()), this);
    if (RunModalForm(dialog) != QDialog::Accepted) return;
    desk_.Shelve(ids, dialog.Choice(), dialog.Comment());
    Refresh();
}

// Acts at once, without a dialog, on the shelved alarms of the selection; the others are left out.
void AlarmWindow::UnshelveClick() {
    const std::vector<AlarmId> ids = SelectedWhere(SelectedRows(), *model_, CanUnshelve);
    if (ids.empty()) return;
    desk_.Unshelve(ids);
    Refresh();
}

// Silence concerns the desk as a whole, not the selection, so only the buttons are updated and the
// list is not fetched again.
void AlarmWindow::SilenceClick() {
    desk_.Silence();
    UpdateButtons();
}

// One selected alarm that fits is enough to enable a button, and the click then skips those that
// do not. With nothing selected the first three are disabled; Silence depends only on the desk.
void AlarmWindow::UpdateButtons() {
    bool acknowledge = false;
    bool shelve = false;
    bool unshelve = false;
    for (int row : SelectedRows()) {
        const AlarmView& view = model_->Rows()[static_cast<std::size_t>(row)].view;
        acknowledge = acknowledge || CanAcknowledge(view);
        shelve = shelve || CanShelve(view);
        unshelve = unshelve || CanUnshelve(view);
    }
    ButtonAcknowledge->setEnabled(acknowledge);
    ButtonShelve->setEnabled(shelve);
    ButtonUnshelve->setEnabled(unshelve);
    ButtonSilence->setEnabled(!desk_.Silenced());
}

// One dialog for both questions. The radio buttons for the time are made only for shelving, which
// is why Choice tests them for null.
AlarmActionDialog::AlarmActionDialog(bool shelve, int alarmCount, QWidget* parent) : QDialog(parent) {
    setObjectName("AlarmActionDialog");
    setWindowTitle(shelve ? "Shelve Alarms" : "Acknowledge Alarms");
    setFont(QFont("Arial", 8));
    auto* layout = new QVBoxLayout(this);

    const QString alarms = alarmCount == 1 ? QString("1 alarm") : QString("%1 alarms").arg(alarmCount);
    LabelWhat = new QLabel((shelve ? "Shelve " : "Acknowledge ") + alarms + (shelve ? " for" : ""), this);
    LabelWhat->setObjectName("LabelWhat");
    layout->addWidget(LabelWhat);
    if (shelve) {
        auto* group = new QButtonGroup(this);
        auto radio = [this, layout, group](const char* name, const char* caption) {
            auto* made = new QRadioButton(QString::fromLatin1(caption), this);
            made->setObjectName(QString::fromLatin1(name));
            group->addButton(made);
            layout->addWidget(made);
            return made;
        };
        RadioMinutes15 = radio("RadioMinutes15", "15 min");
        RadioHour1 = radio("RadioHour1", "1 h");
        RadioEndOfPass = radio("RadioEndOfPass", "Until the end of the pass");
        // One choice is set from the start, and the exclusive group keeps exactly one set, so OK
        // needs no check.
        RadioMinutes15->setChecked(true);
    }
    layout->addWidget(new QLabel("Comment (optional):", this));
    EditComment = new QLineEdit(this);
    EditComment->setObjectName("EditComment");
    EditComment->setMaxLength(static_cast<int>(kAlarmCommentMaxBytes));
    layout->addWidget(EditComment);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    // Enter in the comment field then presses OK, so the operator can type a comment and confirm
    // without the mouse.
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    EditComment->setFocus();
}

// Spaces at both ends are removed, so a comment of spaces alone comes back empty. The text is
// UTF-8.
std::string AlarmActionDialog::Comment() const { return EditComment->text().trimmed().toStdString(); }

// Meant for the shelving form; the other form has no radio buttons and gives 15 minutes, which
// AcknowledgeClick does not read.
ShelveFor AlarmActionDialog::Choice() const {
    if (RadioHour1 != nullptr && RadioHour1->isChecked()) return ShelveFor::Hour1;
    if (RadioEndOfPass != nullptr && RadioEndOfPass->isChecked()) return ShelveFor::EndOfPass;
    return ShelveFor::Minutes15;
}
