#pragma once
// The alarm window: every alarm of the program that is active, unacknowledged or shelved, newest
// raise first, in the colours of their severity, with the operator's actions on the selected
// rows ("Acknowledge...", "Shelve...", "Unshelve") and "Silence" for the horn. It only shows
// what an AlarmDesk lists and forwards the actions to it; the program owns the alarms.
//
// The program calls Refresh once per tick while the window is visible. Refresh keeps the rows
// the operator selected, the current row and the alarm at the top of the view, each known by
// its AlarmId, while alarms come and go around them (a view scrolled to the very top stays
// there, so a new alarm shows at once).
#include "Common/alarms/AlarmDesk.h"

#include <QDialog>
#include <QTableView>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class AlarmTableModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

enum AlarmColumn : int {
    kAlarmColumnRaised,
    kAlarmColumnHost,
    kAlarmColumnBitsync,
    kAlarmColumnAlarm,
    kAlarmColumnSeverity,
    kAlarmColumnState,
    kAlarmColumnValue,
    kAlarmColumnLimit,
    kAlarmColumnAcknowledgedBy,
    kAlarmColumnCount,
};

// How a row is drawn, 0xRRGGBB: active unacknowledged in the full severity colour; acknowledged
// or cleared in the calm form of it (the severity colour mixed with 70 % white); shelved grey.
struct AlarmRowColors {
    uint32_t background = 0;
    uint32_t text = 0;
};
AlarmRowColors AlarmRowColorsOf(const AlarmView& view);
uint32_t AlarmCalmColor(AlarmSeverity severity);

// The texts of a row's cells: "2024-05-01 14:32:05" (UTC), the state with its shelving
// ("active unacknowledged, shelved 15 min until 14:47:05 UTC"), a reading with its unit
// ("4.2 dB"; empty when not measured), who acknowledged ("ops@console-2: fade").
std::string AlarmRaisedText(int64_t utcMs);
std::string AlarmStateCellText(const AlarmView& view);
std::string AlarmReadingText(AlarmKind kind, double value);
std::string AlarmAcknowledgedText(const AlarmOperator& by);

// The list of the alarm window: a table of whole rows, several may be selected.
class AlarmTableView : public QTableView {
public:
    explicit AlarmTableView(QWidget* parent);
    // Scrolls so that row is the top row of the view (as far as the rows below allow), at once,
    // even right after the rows changed.
    void PutRowAtTop(int row);
    // The row at the top of the view, -1 when there are no rows.
    int TopRow() const;
};

class AlarmWindow : public QWidget {
    Q_OBJECT
public:
    // parent: the main window (the alarm window is a window of its own above it). The desk
    // outlives the window.
    AlarmWindow(AlarmDesk& desk, QWidget* parent);
    ~AlarmWindow() override;

    // Shows the window (or raises it when it is open) with the alarms of now.
    void Show();
    // Lists the desk's alarms of now; cheap enough for every tick.
    void Refresh();

    // The alarms of the selected rows, in the order of the list.
    std::vector<AlarmId> SelectedIds() const;
    // Selects the rows of these alarms (those listed), the first one current.
    void Select(const std::vector<AlarmId>& ids);
    // The alarm of a row (row < RowCount()).
    AlarmId IdAt(int row) const;
    int RowCount() const;
    // The row of an alarm, -1 when it is not listed.
    int RowOf(const AlarmId& id) const;
    // The row at the top of the view, -1 when the list is empty.
    int TopRow() const;
    void ScrollToRow(int row);

    AlarmTableView* TableAlarms = nullptr;
    QLabel* LabelCounts = nullptr;
    QPushButton* ButtonAcknowledge = nullptr;
    QPushButton* ButtonShelve = nullptr;
    QPushButton* ButtonUnshelve = nullptr;
    QPushButton* ButtonSilence = nullptr;

private:
    void AcknowledgeClick();
    void ShelveClick();
    void UnshelveClick();
    void SilenceClick();
    void UpdateButtons();
    std::vector<int> SelectedRows() const;

    AlarmDesk& desk_;
    AlarmTableModel* model_ = nullptr;
};

// The question before an acknowledgement or a shelving: an optional comment and, for a
// shelving, how long (15 min, 1 h, until the end of the pass). Run through the dialog seam.
class AlarmActionDialog : public QDialog {
    Q_OBJECT
public:
    AlarmActionDialog(bool shelve, int alarmCount, QWidget* parent);

    std::string Comment() const;
    ShelveFor Choice() const;

    QLabel* LabelWhat = nullptr;
    QRadioButton* RadioMinutes15 = nullptr;
    QRadioButton* RadioHour1 = nullptr;
    QRadioButton* RadioEndOfPass = nullptr;
    QLineEdit* EditComment = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};
