// The window core's part in operator awareness: link health and alarms on each tick, the stale
// look of the box on view, and the journal of the setups sent.
#include "Common/app/ui/TarnWindowCore.h"

#include "Common/alarms/AlarmLimitsFile.h"
#include "Common/alarms/ui/AlarmLimitsDialog.h"
#include "Common/alarms/ui/AlarmWindow.h"
#include "Common/journal/JournalWriter.h"
#include "Common/trends/TrendBounds.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexNetUtils.h"
#include "VexLibs/VexSpeaker.h"
#include "VexLibs/VexTimeUnit.h"
#include "VexLibs/ui/VexPrompts.h"

#include <QLabel>
#include <QTimer>

// Keeps the operator informed about links and alarms through one ProgramAwareness object, which
// StartAwareness builds and the other methods feed or read. On a host, AwarenessTick passes it
// each poll's result; on a remote, HostRecordTaken reports arriving records, while the tick and
// the link timer look for hosts that fell silent. AlarmInputsOf supplies the box data for these
// checks, and ShowAwareness turns the result into the stale look and the link label.
// JournalSetupSent compares a sent setup with the copies in sentSetups_ or shownSetups_. Until
// StartAwareness has run, ticks, records and sends pass without effect here.
void TarnWindowCore::StartAwareness() {
    const PlatformConfig& platform = ThePlatformConfig();
    AwarenessSetup setup;
    setup.remote = setup_.remote;
    setup.program = setup_.program.programName;
    setup.limitsPath = AlarmLimitsPath();
    setup.journalFolder = JournalFolderPath();
    setup.journalKeepDays = platform.JournalKeepDays;
    // Read once at this point, so replayPlanned_ has to be settled before the call: a planned
    // replay keeps the journal off even where the configuration enables it.
    setup.journalOn = platform.JournalEnabled && !replayPlanned_;
    setup.alarmsOn = platform.AlarmsEnabled;
    awareness_ = std::make_unique<ProgramAwareness>(std::move(setup), [] { BeepAlarm(); });
    awareness_->Start();
    // Made once and for a remote only. The handler looks up awareness_ at each timeout, so it
    // follows the object if a later call replaces it.
    if (setup_.remote && !linkCheck_) {
        linkCheck_ = new QTimer(this);
        linkCheck_->setObjectName("TimerLinkCheck");
        linkCheck_->setInterval(100);
        connect(linkCheck_, &QTimer::timeout, this, [this] {
            if (ProgramClosing || !awareness_) return;
            if (awareness_->CheckLinks([this](int position) { return AlarmInputsOf(position); })) ShowAwareness();
        });
    }
}

// Does nothing while the box at position 0 has no link, which is why JournalSetupSent calls it
// again as long as the own address is empty.
void TarnWindowCore::AwarenessKnowsOwnAddress() {
    boxclass* box = BoxAt(0);
    netclass* link = box ? box->NetLink() : nullptr;
    if (awareness_ && link) awareness_->SetOwnAddress(link->IpAddressText());
}

void TarnWindowCore::HostListChanged() {
    const std::vector<std::string> hosts = ListedHostAddresses();
    listedSenders_.clear();
    for (const std::string& host : hosts) {
        // Text that is no IPv4 address is left out here but stays in the list given to SetHosts.
        // With three hosts and the second unreadable, listedSenders_ has two entries, so its
        // indexes are not positions.
        if (const auto address = ParseIpv4(host)) listedSenders_.push_back(*address);
    }
    if (awareness_) awareness_->SetHosts(hosts);
}

// Without a box at the position the caller gets default inputs. Otherwise all four slots are
// filled in, also those beyond BitsyncCount.
AlarmInputs TarnWindowCore::AlarmInputsOf(int position) {
    AlarmInputs inputs;
    boxclass* box = BoxAt(position);
    if (!box) return inputs;
    inputs.bitsyncCount = box->BitsyncCount();
    inputs.entries = box->Entries();
    for (int slot = 0; slot < 4; ++slot) {
        const bitsyncentrystruct& entry = box->Entry(slot);
        if (box->IsHost()) {
            inputs.readoutsCurrent[static_cast<size_t>(slot)] = box->ReadoutsCurrent(slot, kTrendReadoutsFreshSeconds);
        } else {
            // The host reads a bitsync's link analysis for the slot this remote views, and in
            // FSP mode; of the others nothing tells whether it still does.
            const bool viewed = position == ViewedPosition() && view_->LinkAnalysisPanelVisible(box, slot);
            // Example: with position 1 on view and the link analysis panel of slot 2 visible, slot
            // 2 of position 1 counts as current. The same slot of position 0 does so only with FSP
            // installed and in use.
            inputs.readoutsCurrent[static_cast<size_t>(slot)] =
                viewed || (entry.setup.FspOptionInstalled && entry.setup.UsingFsp);
        }
    }
    return inputs;
}

void TarnWindowCore::HostRecordTaken(int position, uint32_t sequence) {
    boxclass* box = BoxAt(position);
    if (!awareness_ || !box || position < 0 || position >= kAwarenessHosts) return;
    auto& shown = shownSetups_[static_cast<size_t>(position)];
    // Keeps what the host itself last reported, taken from the box before an operator's edit
    // changes it there. JournalSetupSent later measures a command against this copy.
    for (int slot = 0; slot < 4; ++slot) shown[static_cast<size_t>(slot)] = box->Entry(slot).setup;
    // Taken before RecordReceived, since the test at the end needs the state the host had without
    // this record.
    const LinkState before = awareness_->HostState(position);
    awareness_->RecordReceived(position, sequence);
    awareness_->LookAtHost(position, AlarmInputsOf(position));
    // The stale look ends with the first record that comes back.
    if (position == ViewedPosition() && before != LinkState::Live) ShowAwareness();
}

void TarnWindowCore::AwarenessTick(boxclass* box, bool polledSlotValid, int polledSlot) {
    if (!awareness_ || !box) return;
    if (box->IsHost()) {
        if (polledSlotValid) {
            awareness_->PollResult(polledSlot, box->LastStatusPollAnswered(polledSlot));
            // The mask keeps the index within the four flags; PollResult above gets the slot
            // number as it came.
            polledOnce_[static_cast<size_t>(polledSlot & 3)] = true;
        }
        bool allPolled = true;
        for (int slot = 0; slot < 4; ++slot) {
            // A slot without a card has its flag cleared, so a card that appears there later must
            // be polled before the box is looked at again. With BitsyncCount 2, slots 2 and 3
            // don't hold up allPolled, while 0 and 1 must both have been polled.
            if (slot >= box->BitsyncCount()) {
                awareness_->ForgetCard(slot);
                polledOnce_[static_cast<size_t>(slot)] = false;
            }
            allPolled = allPolled && (slot >= box->BitsyncCount() || polledOnce_[static_cast<size_t>(slot)]);
        }
        // A slot not polled yet holds no state of its card ("DOES NOT EXIST" from the start):
        // the box is looked at once the scan has been round every installed slot.
        if (allPolled) awareness_->LookAtOwnBox(AlarmInputsOf(ViewedPosition()));
    } else {
        awareness_->CheckHosts([this](int position) { return AlarmInputsOf(position); });
    }
    ShowAwareness();
    if (alarmWindow_ && alarmWindow_->isVisible()) alarmWindow_->Refresh();
}

AlarmWindow* TarnWindowCore::Alarms() const { return alarmWindow_.data(); }

// The window is made at the first click and shown again at later ones, for as long as it exists.
void TarnWindowCore::MenuAlarmsClick() {
    if (ProgramClosing || !awareness_) return;
    if (!alarmWindow_) alarmWindow_ = new AlarmWindow(*awareness_, this);
    alarmWindow_->Show();
}

// A remote offers one entry for each listed host, numbered by position; a host offers just its own
// box, under kOwnBox with an empty name.
void TarnWindowCore::MenuAlarmLimitsClick() {
    if (ProgramClosing || !awareness_) return;
    std::vector<AlarmLimitsPosition> positions;
    if (setup_.remote) {
        const int listed = static_cast<int>(ListedHostAddresses().size());
        for (int position = 0; position < listed; ++position) {
            positions.push_back({position, awareness_->PositionName(position)});
        }
    } else {
        positions.push_back({kOwnBox, ""});
    }
    if (positions.empty()) return;  // no host listed: nothing to set
    const std::optional<AlarmLimits> limits = AlarmLimitsDialog::Run(awareness_->Limits(), positions, this);
    // The dialog lets events run, so the program may have begun to close meanwhile. An empty
    // result leaves the limits as they were.
    if (ProgramClosing || !limits) return;
    if (!awareness_->SaveLimits(*limits)) {
        ShowMessage(this, "ALARM LIMITS", "The alarm limits could not be saved: the log says why.", VexButtons::Ok);
    }
}

void TarnWindowCore::ShowAwareness() {
    boxclass* box = ViewedBox();
    if (!awareness_ || !box || !linkState_) return;
    std::array<bool, 4> stale{};
    QString text;
    QString tip;
    if (box->IsHost()) {
        stale = awareness_->Cards().SilentSlots();
        const std::string silent = awareness_->SilentCardsText();
        if (!silent.empty()) {
            QString which;
            // -1 stands for no time found yet; after that the earliest start of silence wins, so
            // one time covers all the silent cards.
            int64_t since = -1;
            for (int slot = 0; slot < 4; ++slot) {
                if (!stale[static_cast<size_t>(slot)]) continue;
                which += (which.isEmpty() ? "" : ",") + QString::number(slot + 1);
                const int64_t at = awareness_->Cards().SilentSinceUtcMs(slot);
                if (since < 0 || at < since) since = at;
            }
            // Slots 0 and 2 silent give "BS 1,3 SILENT" and a time. The cut skips 11 characters
            // and keeps 8, so it relies on the stamp having its time of day there; substr throws
            // on a text shorter than 11.
            text = "BS " + which + " SILENT " + QString::fromStdString(UtcStampText(since).substr(11, 8));
            tip = QString::fromStdString(silent);
        }
    } else {
        const int position = ViewedPosition();
        if (position < ListedPositions() && awareness_->HostState(position) != LinkState::Live) {
            // One lost link makes all four slots stale at once, unlike on a host, where each card
            // falls silent by itself.
            stale.fill(true);
            text = QString::fromStdString(awareness_->NoDataText(position));
            tip = QString::fromStdString(awareness_->HostSummary(position));
        }
    }
    // Called with all flags false too, which is how the stale look is taken off again.
    view_->ShowStale(*box, stale, colors_.background, colors_.data, colors_.label);
    if (linkState_->text() != text) linkState_->setText(text);
    if (linkState_->toolTip() != tip) linkState_->setToolTip(tip);
}

// SendSetup calls this right after the send, when the box's entry still holds the setup that went
// out.
void TarnWindowCore::JournalSetupSent(int position, int slot, const SetupSource& source) {
    boxclass* box = BoxAt(position);
    if (!awareness_ || !box || slot < 0 || slot > 3) return;
    // The host's first setups go out while its start is still under way, its link just made.
    if (awareness_->OwnAddress().empty()) AwarenessKnowsOwnAddress();
    const bitsyncsetupstruct& now = box->Entry(slot).setup;
    if (box->IsHost()) {
        auto& sent = sentSetups_[static_cast<size_t>(slot)];
        // The first send of a slot is compared with a default setup, so its event lists what
        // differs from the defaults. Sending the same setup again yields no changes and no event.
        const std::vector<SetupFieldChange> changes = SetupChanges(sent.value_or(bitsyncsetupstruct{}), now);
        sent = now;
        if (!changes.empty()) awareness_->Journal(SetupChangeEvent(slot + 1, changes, source));
        return;
    }
    if (position < 0 || position >= kAwarenessHosts) return;
    const auto addresses = ListedHostAddresses();
    if (position >= static_cast<int>(addresses.size())) return;
    const bitsyncsetupstruct& shown = shownSetups_[static_cast<size_t>(position)][static_cast<size_t>(slot)];
    // Journaled even if nothing differs, since the command went out all the same. The copy in
    // shownSetups_ stays as it is: two commands sent before the host's next record are both
    // compared with the same earlier setup.
    awareness_->Journal(CommandSentEvent(JournalAddress(addresses[static_cast<size_t>(position)]), slot + 1,
                                         SetupChanges(shown, now),
                                         box->Entry(slot).linkAnalysisWanted));
}
