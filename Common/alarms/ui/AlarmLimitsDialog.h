#pragma once
// The alarm limits dialog ("Alarm Limits"): the limits of the positions the program gives, one
// bitsync at a time (a tab per bitsync; on the remote a host chooser, and each host's "host
// stale" alarm). Per kind: on or off, the limit (the offset frequency's band: its low and high
// edge), the dead band and the persistence in seconds; the end of a pass once for all. "Copy to
// all bitsyncs" gives the bitsync on view's limits to the other bitsyncs of its host, "Copy to
// all hosts" (remote) to every bitsync of every host, with its host's "host stale" limits.
//
// "OK" checks every field, on every tab, against the ranges the limits file accepts; the first
// one refused is named in a message, brought on view and focused, and the dialog stays open.
// "Cancel" changes nothing. The caller saves what comes back (WriteAlarmLimitsFile).
#include "Common/alarms/AlarmLimits.h"

#include <QDialog>

#include <array>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;

// A position whose limits the dialog edits: the host program's own box (kOwnBox, no name), or
// a host of the remote's list (its position and how the remote names it, "Host 3  127.0.0.4").
struct AlarmLimitsPosition {
    int position = kOwnBox;
    std::string name;
};

class AlarmLimitsDialog : public QDialog {
    Q_OBJECT
public:
    AlarmLimitsDialog(const AlarmLimits& limits, std::vector<AlarmLimitsPosition> positions, QWidget* parent = nullptr);

    // Runs the dialog through the dialog seam: the edited limits on "OK", nothing on "Cancel".
    // Positions not given keep their limits.
    static std::optional<AlarmLimits> Run(const AlarmLimits& limits, const std::vector<AlarmLimitsPosition>& positions,
                                          QWidget* parent = nullptr);

    // Brings a bitsync's limits on view: index into the positions given, slot 0..3.
    void ShowBitsync(int positionIndex, int slot);
    int ShownPosition() const { return shownPosition_; }
    int ShownSlot() const { return shownSlot_; }
    // The limits accepted by "OK".
    const AlarmLimits& Result() const { return result_; }

    // The editors of the bitsync on view, one row per kind (HostStale: the host's alarm, on
    // the remote only). An editor a kind does not have is null.
    struct KindEditors {
        QCheckBox* enabled = nullptr;
        QLineEdit* limit = nullptr;
        QLineEdit* upper = nullptr;
        QLineEdit* deadBand = nullptr;
        QLineEdit* persistence = nullptr;
    };
    std::array<KindEditors, kAlarmKindCount> Editors{};
    QLabel* LabelHost = nullptr;
    QComboBox* ComboHost = nullptr;
    QTabBar* TabsBitsync = nullptr;
    QLineEdit* EditPassEnd = nullptr;
    QPushButton* ButtonCopyBitsyncs = nullptr;
    QPushButton* ButtonCopyHosts = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

private:
    // A kind's limits as the operator typed them; read as numbers only by "OK".
    struct KindTexts {
        bool enabled = true;
        std::string limit, upper, deadBand, persistence;
    };
    struct BoxTexts {
        std::array<std::array<KindTexts, kBitsyncAlarmKindCount>, 4> bitsync;
        KindTexts stale;
    };

    static KindTexts TextsOf(AlarmKind kind, const AlarmLimit& limit);
    KindTexts& TextsAt(int positionIndex, int slot, int kind);
    void StoreShown();
    void LoadShown();
    void CopyToAllBitsyncs();
    void CopyToAllHosts();
    void OkClick();
    // Reads the texts into out; false (with the message shown and the field focused) at the
    // first one refused.
    bool Read(AlarmLimits& out);
    void Refuse(int positionIndex, int slot, int kind, QLineEdit* field, const std::string& text);

    AlarmLimits limits_;
    AlarmLimits result_;
    std::vector<AlarmLimitsPosition> positions_;
    std::vector<BoxTexts> texts_;
    int shownPosition_ = -1;
    int shownSlot_ = 0;
};
