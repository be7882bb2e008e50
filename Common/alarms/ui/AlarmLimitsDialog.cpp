/*
 * Lets an operator edit alarm limits as text and hands back a checked set only on OK. One row of
 * editors per alarm kind is shared by the boxes and bitsyncs, while texts_ holds what was typed
 * for each of them. Switching the host or the tab first stores the editors into texts_ and then
 * loads the newly chosen bitsync. OK reads the texts into a copy of the limits and stops at the
 * first bad entry, which it brings back on screen. The end of a pass lies outside this exchange,
 * since it is one value for the whole set.
 */
#include "Common/alarms/ui/AlarmLimitsDialog.h"

#include "Common/alarms/AlarmLimitsFile.h"
#include "VexLibs/ui/VexPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr const char* kCaption = "Alarm Limits";
// Kinds serve as array indexes here: the other kinds index a box's bitsync texts directly, so host
// stale has to come after them.
constexpr int kStaleRow = static_cast<int>(AlarmKind::HostStale);

// Kinds without a case get an empty unit, which leaves their cell in the grid blank.
const char* UnitText(AlarmKind kind) {
    switch (kind) {
    case AlarmKind::EsNoLow: return "dB";
    case AlarmKind::BerHigh: return "ratio, dead band in decades";
    case AlarmKind::OffsetFrequency: return "Hz";
    case AlarmKind::SignalVoltageLow: return "V";
    default: return "";
    }
}

// The object name is what lets an editor be found from outside by findChild; the parent widget
// owns the editor and deletes it.
QLineEdit* NumberEditor(QWidget* parent, const std::string& name) {
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QString::fromStdString(name));
    // Wide enough for the longest number the file takes ("-1.2345e-15").
    editor->setFixedWidth(editor->fontMetrics().horizontalAdvance("-0.000000000001") + 12);
    return editor;
}

// Spaces around a typed number are dropped here, so they reach neither the stored texts nor the
// range check.
std::string EditorText(const QLineEdit* editor) { return editor->text().trimmed().toStdString(); }

// Both ends of the range are allowed, and NaN fails the comparisons. A number out of range has
// already been written to value when this returns false, so callers must drop the target on
// failure.
bool InRange(const std::string& text, double low, double high, double& value) {
    return ReadAlarmNumber(text, value) && value >= low && value <= high;
}

std::string RangeText(double low, double high) {
    return "a number from " + AlarmNumberText(low) + " to " + AlarmNumberText(high);
}

}  // namespace

// The texts are made from the limits before any widget exists, and the first ShowBitsync at the
// end fills the editors from them. That first call needs shownPosition_ to be negative still;
// otherwise StoreShown would overwrite the first bitsync's texts with the empty editors.
AlarmLimitsDialog::AlarmLimitsDialog(const AlarmLimits& limits, std::vector<AlarmLimitsPosition> positions,
                                     QWidget* parent)
    : QDialog(parent), limits_(limits), result_(limits), positions_(std::move(positions)) {
    setObjectName("AlarmLimitsDialog");
    setWindowTitle(kCaption);
    setFont(QFont("Arial", 8));
    // True as soon as one position is not the program's own box. It decides whether the host list,
    // the host stale row and the copy to all hosts are shown.
    bool hosts = false;
    for (const AlarmLimitsPosition& position : positions_) {
        BoxTexts box;
        for (int slot = 0; slot < 4; ++slot) {
            for (int kind = 0; kind < kBitsyncAlarmKindCount; ++kind) {
                box.bitsync[static_cast<std::size_t>(slot)][static_cast<std::size_t>(kind)] =
                    TextsOf(AlarmKindAt(kind), limits_.Get(position.position, slot, AlarmKindAt(kind)));
            }
        }
        // Host stale belongs to the box and not to a bitsync; slot 0 stands in here, as it does
        // when Read writes the limit back.
        box.stale = TextsOf(AlarmKind::HostStale, limits_.Get(position.position, 0, AlarmKind::HostStale));
        texts_.push_back(box);
        hosts = hosts || position.position != kOwnBox;
    }

    auto* layout = new QVBoxLayout(this);
    auto* hostLine = new QHBoxLayout;
    LabelHost = new QLabel("Host", this);
    ComboHost = new QComboBox(this);
    ComboHost->setObjectName("ComboHost");
    for (const AlarmLimitsPosition& position : positions_) ComboHost->addItem(QString::fromStdString(position.name));
    hostLine->addWidget(LabelHost);
    hostLine->addWidget(ComboHost, 1);
    layout->addLayout(hostLine);
    LabelHost->setVisible(hosts);
    ComboHost->setVisible(hosts);

    TabsBitsync = new QTabBar(this);
    TabsBitsync->setObjectName("TabsBitsync");
    for (int slot = 0; slot < 4; ++slot) TabsBitsync->addTab(QString("Bitsync %1").arg(slot + 1));
    layout->addWidget(TabsBitsync);

    auto* grid = new QGridLayout;
    const char* const titles[] = {"Alarm", "Limit", "Upper", "Dead band", "Unit", "Persistence (s)"};
    for (int column = 0; column < 6; ++column) grid->addWidget(new QLabel(titles[column], this), 0, column);
    for (int kind = 0; kind < kAlarmKindCount; ++kind) {
        const AlarmKind alarmKind = AlarmKindAt(kind);
        const AlarmKindInfo& info = AlarmKindInfoOf(alarmKind);
        const AlarmLimitRules& rules = AlarmLimitRulesOf(alarmKind);
        // An editor pointer stays null where the kind's rules have no key for that value.
        // StoreShown and LoadShown test for this before using limit, upper and deadBand; enabled
        // and persistence exist for every kind.
        KindEditors& editors = Editors[static_cast<std::size_t>(kind)];
        // Row 0 holds the column titles, so kind 0 goes to row 1.
        const int row = kind + 1;
        editors.enabled = new QCheckBox(info.text, this);
        editors.enabled->setObjectName(QString::fromStdString(std::string("Check") + info.key));
        grid->addWidget(editors.enabled, row, 0);
        if (!rules.limitKey.empty()) {
            editors.limit = NumberEditor(this, std::string("EditLimit") + info.key);
            grid->addWidget(editors.limit, row, 1);
        }
        if (!rules.upperKey.empty()) {
            editors.upper = NumberEditor(this, std::string("EditUpper") + info.key);
            grid->addWidget(editors.upper, row, 2);
        }
        if (!rules.deadBandKey.empty()) {
            editors.deadBand = NumberEditor(this, std::string("EditDeadBand") + info.key);
            grid->addWidget(editors.deadBand, row, 3);
        }
        grid->addWidget(new QLabel(UnitText(alarmKind), this), row, 4);
        editors.persistence = NumberEditor(this, std::string("EditPersistence") + info.key);
        grid->addWidget(editors.persistence, row, 5);
    }
    Editors[kStaleRow].enabled->setText("Host stale (the whole host)");
    Editors[kStaleRow].enabled->setVisible(hosts);
    Editors[kStaleRow].persistence->setVisible(hosts);
    layout->addLayout(grid);

    auto* passLine = new QHBoxLayout;
    passLine->addWidget(new QLabel("A pass ends after", this));
    EditPassEnd = NumberEditor(this, "EditPassEnd");
    // Set once and not reloaded by ShowBitsync, so what is typed here stays when the host or tab
    // changes.
    EditPassEnd->setText(QString::fromStdString(AlarmNumberText(limits_.passEndSeconds)));
    passLine->addWidget(EditPassEnd);
    passLine->addWidget(new QLabel("s without lock", this));
    passLine->addStretch(1);
    layout->addLayout(passLine);

    auto* buttons = new QHBoxLayout;
    ButtonCopyBitsyncs = new QPushButton("Copy to all bitsyncs", this);
    ButtonCopyBitsyncs->setObjectName("ButtonCopyBitsyncs");
    ButtonCopyHosts = new QPushButton("Copy to all hosts", this);
    ButtonCopyHosts->setObjectName("ButtonCopyHosts");
    ButtonCopyHosts->setVisible(hosts);
    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    buttons->addWidget(ButtonCopyBitsyncs);
    buttons->addWidget(ButtonCopyHosts);
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);

    // Without a position (a remote with an empty host list) only the end of a pass is left.
    const bool any = !positions_.empty();
    for (const KindEditors& editors : Editors) {
        for (QWidget* widget : {static_cast<QWidget*>(editors.enabled), static_cast<QWidget*>(editors.limit),
                                static_cast<QWidget*>(editors.upper), static_cast<QWidget*>(editors.deadBand),
                                static_cast<QWidget*>(editors.persistence)}) {
            if (widget != nullptr) widget->setEnabled(any);
        }
    }
    TabsBitsync->setEnabled(any);
    ComboHost->setEnabled(any);
    ButtonCopyBitsyncs->setEnabled(any);
    ButtonCopyHosts->setEnabled(any);

    // Connected only after the list and tabs are filled, because adding the first entry already
    // changes the current index and would call ShowBitsync on a half-built dialog.
    connect(ComboHost, &QComboBox::currentIndexChanged, this, [this](int index) { ShowBitsync(index, shownSlot_); });
    connect(TabsBitsync, &QTabBar::currentChanged, this, [this](int slot) { ShowBitsync(shownPosition_, slot); });
    connect(ButtonCopyBitsyncs, &QPushButton::clicked, this, &AlarmLimitsDialog::CopyToAllBitsyncs);
    connect(ButtonCopyHosts, &QPushButton::clicked, this, &AlarmLimitsDialog::CopyToAllHosts);
    connect(OKBtn, &QPushButton::clicked, this, &AlarmLimitsDialog::OkClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    if (any) ShowBitsync(0, 0);
}

// Gives nullopt unless the dialog was accepted, so a caller can tell Cancel from an OK that
// changed nothing.
std::optional<AlarmLimits> AlarmLimitsDialog::Run(const AlarmLimits& limits,
                                                  const std::vector<AlarmLimitsPosition>& positions, QWidget* parent) {
    AlarmLimitsDialog dialog(limits, positions, parent);
    if (RunModalForm(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.Result();
}

// Values the kind does not use stay empty texts. Read skips them by the same keys, so the empty
// text is not refused as a bad number.
AlarmLimitsDialog::KindTexts AlarmLimitsDialog::TextsOf(AlarmKind kind, const AlarmLimit& limit) {
    const AlarmLimitRules& rules = AlarmLimitRulesOf(kind);
    KindTexts texts;
    texts.enabled = limit.enabled;
    if (!rules.limitKey.empty()) texts.limit = AlarmNumberText(limit.limit);
    if (!rules.upperKey.empty()) texts.upper = AlarmNumberText(limit.upper);
    if (!rules.deadBandKey.empty()) texts.deadBand = AlarmNumberText(limit.deadBand);
    texts.persistence = AlarmNumberText(limit.persistenceS);
    return texts;
}

// The slot is ignored for host stale, so the four tabs of a host show and edit one shared text.
// positionIndex counts within positions_ and is not the position number of an AlarmId; it is not
// checked here, so callers must pass a valid one.
AlarmLimitsDialog::KindTexts& AlarmLimitsDialog::TextsAt(int positionIndex, int slot, int kind) {
    BoxTexts& box = texts_[static_cast<std::size_t>(positionIndex)];
    if (kind == kStaleRow) return box.stale;
    return box.bitsync[static_cast<std::size_t>(slot)][static_cast<std::size_t>(kind)];
}

// The order matters: store under the old indexes, change them, then load. Going from the first tab
// to the third, the editors are saved to slot 0 before slot 2 is loaded; with the indexes changed
// first, the first bitsync's texts would land in the third. An index out of range, such as the -1
// of an empty host list, changes nothing.
void AlarmLimitsDialog::ShowBitsync(int positionIndex, int slot) {
    if (positionIndex < 0 || positionIndex >= static_cast<int>(positions_.size()) || slot < 0 || slot > 3) return;
    StoreShown();
    shownPosition_ = positionIndex;
    shownSlot_ = slot;
    {
        // Refuse also comes through here, so the list and tabs may have to move. Unblocked, their
        // signals would enter ShowBitsync again while the indexes are new but the editors still
        // old, and its StoreShown would write the old texts over the new bitsync's.
        const QSignalBlocker blockHosts(ComboHost);
        const QSignalBlocker blockTabs(TabsBitsync);
        ComboHost->setCurrentIndex(positionIndex);
        TabsBitsync->setCurrentIndex(slot);
    }
    LoadShown();
}

// Keeps the texts as typed, without checking them, so a half-finished number survives a change of
// tab and is judged only on OK.
void AlarmLimitsDialog::StoreShown() {
    if (shownPosition_ < 0) return;
    for (int kind = 0; kind < kAlarmKindCount; ++kind) {
        const KindEditors& editors = Editors[static_cast<std::size_t>(kind)];
        KindTexts& texts = TextsAt(shownPosition_, shownSlot_, kind);
        texts.enabled = editors.enabled->isChecked();
        if (editors.limit != nullptr) texts.limit = EditorText(editors.limit);
        if (editors.upper != nullptr) texts.upper = EditorText(editors.upper);
        if (editors.deadBand != nullptr) texts.deadBand = EditorText(editors.deadBand);
        texts.persistence = EditorText(editors.persistence);
    }
}

void AlarmLimitsDialog::LoadShown() {
    if (shownPosition_ < 0) return;
    for (int kind = 0; kind < kAlarmKindCount; ++kind) {
        const KindEditors& editors = Editors[static_cast<std::size_t>(kind)];
        const KindTexts& texts = TextsAt(shownPosition_, shownSlot_, kind);
        editors.enabled->setChecked(texts.enabled);
        if (editors.limit != nullptr) editors.limit->setText(QString::fromStdString(texts.limit));
        if (editors.upper != nullptr) editors.upper->setText(QString::fromStdString(texts.upper));
        if (editors.deadBand != nullptr) editors.deadBand->setText(QString::fromStdString(texts.deadBand));
        editors.persistence->setText(QString::fromStdString(texts.persistence));
    }
}

// Storing first makes values just typed part of the copy. The editors need no reload, since the
// shown bitsync receives its own texts; host stale is left alone. Nothing reaches the limits
// before OK.
void AlarmLimitsDialog::CopyToAllBitsyncs() {
    if (shownPosition_ < 0) return;
    StoreShown();
    BoxTexts& box = texts_[static_cast<std::size_t>(shownPosition_)];
    const auto shown = box.bitsync[static_cast<std::size_t>(shownSlot_)];
    box.bitsync.fill(shown);
}

void AlarmLimitsDialog::CopyToAllHosts() {
    if (shownPosition_ < 0) return;
    StoreShown();
    // A reference into texts_, which the loop below overwrites, so the values to spread are copied
    // out first.
    const BoxTexts& from = texts_[static_cast<std::size_t>(shownPosition_)];
    const auto shown = from.bitsync[static_cast<std::size_t>(shownSlot_)];
    const KindTexts stale = from.stale;
    // The shown host is included: its other three bitsyncs take the shown one's texts too.
    for (BoxTexts& box : texts_) {
        box.bitsync.fill(shown);
        box.stale = stale;
    }
}

void AlarmLimitsDialog::OkClick() {
    // Starting from the given limits keeps the values of positions that the dialog does not list.
    // If Read fails, this partly filled copy is dropped, result_ stays as it was and the dialog
    // remains open.
    AlarmLimits out = limits_;
    if (!Read(out)) return;
    result_ = out;
    accept();
}

// Names the place of a bad entry, shows it and puts the cursor on it. A positionIndex of -1 means
// the entry belongs to no box, so no place is named and the shown bitsync stays.
void AlarmLimitsDialog::Refuse(int positionIndex, int slot, int kind, QLineEdit* field, const std::string& text) {
    std::string where;
    if (positionIndex >= 0) {
        const AlarmLimitsPosition& position = positions_[static_cast<std::size_t>(positionIndex)];
        // The own box goes unnamed, so its message starts with a capital, as in "Bitsync 3, " for
        // slot 2; after a host's name it reads "bitsync 3, ". Host stale names no bitsync.
        if (position.position != kOwnBox) where = position.name + ", ";
        where += kind == kStaleRow ? "" : (where.empty() ? "Bitsync " : "bitsync ") + std::to_string(slot + 1) + ", ";
        where += AlarmKindInfoOf(AlarmKindAt(kind)).text;
        where += ": ";
        // The editors are shared, so the refused bitsync must be loaded before the field is
        // selected; otherwise the operator would see another bitsync's number there.
        ShowBitsync(positionIndex, slot);
    }
    ShowMessage(this, kCaption, where + text);
    if (field != nullptr) {
        field->setFocus();
        field->selectAll();
    }
}

// Checks the stored texts and not the editors, hence the StoreShown first; bitsyncs that were not
// on screen are checked as well. The numbers of a switched-off alarm must be valid too. On false,
// out may hold some of the new values.
bool AlarmLimitsDialog::Read(AlarmLimits& out) {
    StoreShown();
    double passEnd = 0;
    if (!InRange(EditorText(EditPassEnd), kPassEndMinSeconds, kPassEndMaxSeconds, passEnd)) {
        Refuse(-1, 0, 0, EditPassEnd,
               "The end of a pass must be " + RangeText(kPassEndMinSeconds, kPassEndMaxSeconds) + " seconds.");
        return false;
    }
    out.passEndSeconds = passEnd;

    for (int index = 0; index < static_cast<int>(positions_.size()); ++index) {
        const int position = positions_[static_cast<std::size_t>(index)].position;
        for (int slot = 0; slot < 4; ++slot) {
            for (int kind = 0; kind < kAlarmKindCount; ++kind) {
                // The host's own alarm is read once, with the first bitsync, and only on the remote.
                if (kind == kStaleRow && (slot != 0 || position == kOwnBox)) continue;
                const AlarmKind alarmKind = AlarmKindAt(kind);
                const AlarmLimitRules& rules = AlarmLimitRulesOf(alarmKind);
                const KindTexts& texts = TextsAt(index, slot, kind);
                const KindEditors& editors = Editors[static_cast<std::size_t>(kind)];
                AlarmLimit& limit = out.At(position, slot, alarmKind);
                limit.enabled = texts.enabled;
                // The number goes straight into out, and the checks of the upper edge and the dead
                // band below rely on it being there.
                if (!rules.limitKey.empty() && !InRange(texts.limit, rules.limitMin, rules.limitMax, limit.limit)) {
                    Refuse(index, slot, kind, editors.limit,
                           std::string(rules.upperKey.empty() ? "the limit" : "the low edge") + " must be " +
                               RangeText(rules.limitMin, rules.limitMax) + ".");
                    return false;
                }
                if (!rules.upperKey.empty()) {
                    if (!InRange(texts.upper, rules.limitMin, rules.limitMax, limit.upper)) {
                        Refuse(index, slot, kind, editors.upper,
                               "the high edge must be " + RangeText(rules.limitMin, rules.limitMax) + ".");
                        return false;
                    }
                    // Equal edges are refused too: a low edge of 5 needs a high edge above 5.
                    if (!(limit.upper > limit.limit)) {
                        Refuse(index, slot, kind, editors.upper,
                               "the high edge must be above the low edge (" + AlarmNumberText(limit.limit) + ").");
                        return false;
                    }
                }
                if (!rules.deadBandKey.empty()) {
                    if (!InRange(texts.deadBand, 0, rules.deadBandMax, limit.deadBand)) {
                        Refuse(index, slot, kind, editors.deadBand,
                               "the dead band must be " + RangeText(0, rules.deadBandMax) + ".");
                        return false;
                    }
                    // With edges of -100 and 100 this is 100, so a dead band of 99 passes and 100
                    // is refused. For kinds without an upper edge the figure means nothing, and
                    // the test of upperKey keeps it from being used.
                    const double halfBand = (limit.upper - limit.limit) / 2;
                    if (!rules.upperKey.empty() && !(limit.deadBand < halfBand)) {
                        Refuse(index, slot, kind, editors.deadBand,
                               "the dead band must be less than half the band (" + AlarmNumberText(halfBand) + ").");
                        return false;
                    }
                }
                // Zero is accepted as a persistence.
                if (!InRange(texts.persistence, 0, kPersistenceMaxSeconds, limit.persistenceS)) {
                    Refuse(index, slot, kind, editors.persistence,
                           "the persistence must be " + RangeText(0, kPersistenceMaxSeconds) + " seconds.");
                    return false;
                }
            }
        }
    }
    return true;
}
