/*
 * Shows a replay session and turns the operator's clicks and slider moves into calls on it.
 * Choices go straight to the session, and the widgets follow its StateChanged and TimeChanged
 * signals. The slider counts steps of stepUs_ microseconds from the session's start; ShowState
 * sets that step and the range together, so it has to run before a time is shown. Slider updates
 * made by the code are done with its signals blocked, because a value change otherwise counts as
 * an operator's move and seeks.
 */
#include "Common/recording/ui/ReplayControlWindow.h"

#include "Common/recording/ReplaySession.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// The time line's steps: milliseconds, or coarser when a span of weeks would not fit an int.
constexpr int64_t kMaxTimeLineSteps = 1'000'000'000;

// The part after the last slash: "/rec/a.pcapng" gives "a.pcapng", and a path without a slash
// comes back whole.
std::string FileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ReplayControlWindow::ReplayControlWindow(ReplaySession& session, QWidget* parent)
    : QWidget(parent, Qt::Tool), session_(session) {
    setObjectName("ReplayControlWindow");
    setWindowTitle("Replay");
    setFont(QFont("Arial", 8));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto* controls = new QHBoxLayout;
    ButtonPlay = new QPushButton("Play", this);
    ButtonPlay->setObjectName("ButtonPlay");
    controls->addWidget(ButtonPlay);
    auto* speedLabel = new QLabel("Speed", this);
    controls->addWidget(speedLabel);
    ComboSpeed = new QComboBox(this);
    ComboSpeed->setObjectName("ComboSpeed");
    // The speed travels as the item's data, so SpeedChosen and ShowState work with the number and
    // never parse the "10x" text.
    for (const int speed : kReplaySpeeds) ComboSpeed->addItem(QString::number(speed) + "x", speed);
    speedLabel->setBuddy(ComboSpeed);
    controls->addWidget(ComboSpeed);
    LabelTime = new QLabel(this);
    LabelTime->setObjectName("LabelTime");
    controls->addWidget(LabelTime, 1, Qt::AlignRight);
    layout->addLayout(controls);

    SliderTime = new QSlider(Qt::Horizontal, this);
    SliderTime->setObjectName("SliderTime");
    layout->addWidget(SliderTime);

    LabelFiles = new QLabel(this);
    LabelFiles->setObjectName("LabelFiles");
    LabelFiles->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(LabelFiles);

    connect(ButtonPlay, &QPushButton::clicked, this, &ReplayControlWindow::PlayClick);
    // activated fires for the operator's choice and not for setCurrentIndex, so ShowState can
    // select a speed without setting it on the session again.
    connect(ComboSpeed, &QComboBox::activated, this, &ReplayControlWindow::SpeedChosen);
    connect(SliderTime, &QSlider::valueChanged, this, &ReplayControlWindow::TimeLineMoved);
    // A drag ends in this one seek; the value changes during it only update the time text.
    connect(SliderTime, &QSlider::sliderReleased, this, [this] { session_.Seek(TimeAt(SliderTime->value())); });
    connect(&session_, &ReplaySession::StateChanged, this, &ReplayControlWindow::ShowState);
    connect(&session_, &ReplaySession::TimeChanged, this, [this](qint64 utcUs) { ShowTime(utcUs); });
    ShowState();
    ShowTime(session_.NowUs());
}

// Times outside the span go to its nearest end, and the division rounds down, so a time inside a
// step maps to the step's start. With 1000 us steps, 2,999 us after the start is position 2, which
// TimeAt turns back into 2,000 us.
int ReplayControlWindow::PositionOf(int64_t utcUs) const {
    const int64_t steps = (std::clamp(utcUs, session_.StartUs(), session_.EndUs()) - session_.StartUs()) / stepUs_;
    return static_cast<int>(std::clamp<int64_t>(steps, 0, kMaxTimeLineSteps));
}

int64_t ReplayControlWindow::TimeAt(int position) const { return session_.StartUs() + position * stepUs_; }

void ReplayControlWindow::ShowState() {
    const bool open = session_.IsOpen();
    ButtonPlay->setEnabled(open);
    ComboSpeed->setEnabled(open);
    SliderTime->setEnabled(open);
    ButtonPlay->setText(session_.Playing() ? "Pause" : "Play");
    const int speedIndex = ComboSpeed->findData(session_.Speed());
    // A speed that is not in the list leaves the selection as it was.
    if (speedIndex >= 0) ComboSpeed->setCurrentIndex(speedIndex);

    // The span grows or shrinks when the files are opened, and when the end of the last one is
    // known at last.
    const int64_t span = open ? std::max<int64_t>(session_.EndUs() - session_.StartUs(), 0) : 0;
    // Rounds up so that the range stays within kMaxTimeLineSteps, with 1 ms as the finest step.
    // One hour (3,600,000,000 us) keeps 1000 us and gives 3,600,000 positions; 14 days
    // (1,209,600,000,000 us) needs 1210 us and gives 999,669,421.
    stepUs_ = std::max<int64_t>(1000, (span + kMaxTimeLineSteps - 1) / kMaxTimeLineSteps);
    {
        // A new range can push the slider's value to another position, which would seek if the
        // signal got out.
        const QSignalBlocker quiet(SliderTime);
        SliderTime->setRange(0, static_cast<int>(span / stepUs_));
        // An arrow key moves about one second and a page step about one minute: 1,000 and 60,000
        // positions at the 1 ms step. The lower bound of 1 keeps the keys working when a step is
        // longer than that.
        SliderTime->setSingleStep(
            static_cast<int>(std::clamp<int64_t>(1'000'000 / stepUs_, 1, std::numeric_limits<int>::max())));
        SliderTime->setPageStep(
            static_cast<int>(std::clamp<int64_t>(60'000'000 / stepUs_, 1, std::numeric_limits<int>::max())));
    }

    QStringList names;
    QStringList paths;
    for (const std::string& path : session_.Paths()) {
        names << QString::fromStdString(FileName(path));
        paths << QString::fromStdString(path);
    }
    LabelFiles->setText(names.join('\n'));
    LabelFiles->setToolTip(paths.join('\n'));
}

void ReplayControlWindow::ShowTime(int64_t utcUs) {
    // While the operator drags the time line, it and the time text show where the pointer is.
    if (SliderTime->isSliderDown()) return;
    ShowTimeText(utcUs);
    // Without the blocker, each time report from the session would come back to it as a seek.
    const QSignalBlocker quiet(SliderTime);
    SliderTime->setValue(PositionOf(utcUs));
}

void ReplayControlWindow::PlayClick() {
    if (session_.Playing()) {
        session_.Pause();
    } else {
        session_.Play();
    }
}

void ReplayControlWindow::SpeedChosen(int index) { session_.SetSpeed(ComboSpeed->itemData(index).toInt()); }

void ReplayControlWindow::ShowTimeText(int64_t utcUs) {
    LabelTime->setText(session_.IsOpen() ? QString::fromStdString(ReplayTimeText(utcUs)) + " UTC" : QString());
}

// Also reached by keys, the wheel and clicks beside the handle; the slider is not held down then,
// so those seek at once.
void ReplayControlWindow::TimeLineMoved(int position) {
    // A drag seeks once, where it is let go: each seek may read an hour's file up to the time.
    if (SliderTime->isSliderDown()) {
        ShowTimeText(TimeAt(position));
        return;
    }
    session_.Seek(TimeAt(position));
}
