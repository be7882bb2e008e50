#pragma once
// The replay's control window: a tool window ("Replay") beside the main window with the play /
// pause button, the speed (1x to 60x), a time line over the replay's span that seeks when it is
// moved (a drag where it is let go), the replay's UTC time, and the names of the files that play. It only shows the session
// and forwards the operator's choices to it; the session outlives the window.
#include <QWidget>

#include <cstdint>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class ReplaySession;

// The speeds offered, in the order shown.
inline constexpr int kReplaySpeeds[] = {1, 2, 5, 10, 30, 60};

class ReplayControlWindow : public QWidget {
    Q_OBJECT
public:
    // parent: the main window (the replay window stays above it and is not modal).
    ReplayControlWindow(ReplaySession& session, QWidget* parent);

    // The time line's position for a replay time, and the time a position stands for.
    int PositionOf(int64_t utcUs) const;
    int64_t TimeAt(int position) const;

    QPushButton* ButtonPlay = nullptr;
    QComboBox* ComboSpeed = nullptr;
    QSlider* SliderTime = nullptr;
    QLabel* LabelTime = nullptr;
    QLabel* LabelFiles = nullptr;

private:
    void ShowState();
    void ShowTime(int64_t utcUs);
    void ShowTimeText(int64_t utcUs);
    void PlayClick();
    void SpeedChosen(int index);
    void TimeLineMoved(int position);

    ReplaySession& session_;
    int64_t stepUs_ = 1000;  // replay time of one step of the time line
};
