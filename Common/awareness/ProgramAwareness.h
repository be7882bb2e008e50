#pragma once
// What a program knows beyond what the cards say, kept once for both programs: the health of
// every listed host's link (the remote), which of its own cards stopped answering (the host),
// the alarms with their horn, and the journal of every change and alarm.
//
// The window drives it on the user-interface thread: the remote hands over each status record's
// sequence number and a look at that host's box as the record comes, and on every tick a look at
// every listed host (a host that sends nothing goes stale and raises "host stale"); the host hands
// over each status poll's outcome and a look at its own box per tick. Every alarm event goes to
// the journal and to the horn; the alarm window works on it as its AlarmDesk. Nothing here throws
// or waits; a journal that cannot be written stops with one log line and the rest goes on.
#include "Common/alarms/AlarmDesk.h"
#include "Common/alarms/AlarmHorn.h"
#include "Common/alarms/AlarmSet.h"
#include "Common/health/CardAnswers.h"
#include "Common/health/LinkHealth.h"
#include "Common/journal/JournalEvent.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class JournalWriter;

// The clocks of awareness, in milliseconds: a steady clock for ages, persistence and shelving,
// the wall clock (UTC) for what is shown and journaled. Empty: the platform's.
struct AwarenessClocks {
    std::function<int64_t()> steadyMs;
    std::function<int64_t()> utcMs;
};

struct AwarenessSetup {
    bool remote = false;
    std::string program;     // "TarnHost", "TarnRemote"
    std::string ownAddress;  // this PC's address, the host of the journal's own events
    std::string limitsPath;  // the alarm limits file
    std::string journalFolder;
    int journalKeepDays = 90;
    bool journalOn = true;
    bool alarmsOn = true;
};

inline constexpr int kAwarenessHosts = 32;

// An address as the journal and the alarm list name it: plain decimal ("10.1.2.30", where the
// windows show "010.001.002.030"); a text that is no IPv4 address stays as it is.
std::string JournalAddress(const std::string& text);

class ProgramAwareness : public AlarmDesk {
public:
    // soundAlarm plays the alarm pattern (the speaker's own switch decides whether it sounds).
    ProgramAwareness(AwarenessSetup setup, std::function<void()> soundAlarm, AwarenessClocks clocks = {});
    ~ProgramAwareness() override;
    ProgramAwareness(const ProgramAwareness&) = delete;
    ProgramAwareness& operator=(const ProgramAwareness&) = delete;

    // Reads the limits and opens the journal (deleting its day files past the days kept).
    void Start();
    // From now on nothing is journaled (a replay: what it shows happened before).
    void StopJournal();
    // This PC's address, once the network link knows it.
    void SetOwnAddress(const std::string& address);
    const std::string& OwnAddress() const { return setup_.ownAddress; }

    // Remote: the listed hosts' addresses by position. A position whose host changed or that
    // left the list starts its link afresh and drops its alarms.
    void SetHosts(const std::vector<std::string>& hosts);
    // Remote: a status record of the host at position with its sequence number.
    void RecordReceived(int position, uint32_t sequence);
    // Remote: a look at the host at position (its link state is set here).
    void LookAtHost(int position, AlarmInputs inputs);
    // Remote, every tick: each listed host's link is checked (a silent one goes stale) and
    // looked at with look(position); timed shelvings end.
    void CheckHosts(const std::function<AlarmInputs(int position)>& look);
    // Remote, more often than the tick: only the links are checked, and a host whose link
    // changed is looked at at once, so a silent host is marked stale soon after its last second.
    // True when a link changed.
    bool CheckLinks(const std::function<AlarmInputs(int position)>& look);

    // Host: the outcome of one status poll of a slot's card.
    void PollResult(int slot, bool answered);
    // Host: the slot's card is no longer polled.
    void ForgetCard(int slot);
    // Host, every tick: a look at the own box (the silent cards are set here); timed shelvings end.
    void LookAtOwnBox(AlarmInputs inputs);

    // An event of the journal (a setup change, a command, a shutdown).
    void Journal(const JournalEvent& event);

    // The links and cards, for the windows.
    LinkState HostState(int position) const;
    const LinkHealth& Health(int position) const;
    // "NO DATA 12 s" while the host at position is not live, else "".
    std::string NoDataText(int position) const;
    // "live  4.0 rec/s  0.4 % lost", for the host menus and the overview.
    std::string HostSummary(int position) const;
    const CardAnswers& Cards() const { return cards_; }
    // Host: "Bitsync 2 NOT ANSWERING since 14:32:05 UTC" for every silent card, joined; "" else.
    std::string SilentCardsText() const;

    // The limits, and saving new ones (the file first; false when it could not be written).
    const AlarmLimits& Limits() const { return alarms_.Limits(); }
    bool SaveLimits(const AlarmLimits& limits);
    // The positions whose limits the program keeps: the own box, or the 32 host positions.
    std::vector<int> LimitPositions() const;
    const AlarmSet& Alarms() const { return alarms_; }
    bool AlarmsOn() const { return setup_.alarmsOn; }
    // Active alarms that are not shelved.
    int ActiveCount() const;

    // The alarm window's desk.
    std::vector<AlarmView> Listed() const override;
    std::string PositionName(int position) const override;
    void Acknowledge(const std::vector<AlarmId>& ids, const std::string& comment) override;
    void Shelve(const std::vector<AlarmId>& ids, ShelveFor how, const std::string& comment) override;
    void Unshelve(const std::vector<AlarmId>& ids) override;
    void Silence() override;
    bool Silenced() const override { return horn_.Silenced(); }

private:
    AlarmTimes Now() const;
    int64_t SteadyMs() const;
    int64_t UtcMs() const;
    bool ValidHost(int position) const { return position >= 0 && position < kAwarenessHosts; }
    void Dispatch(const std::vector<AlarmEvent>& events);
    void JournalLinkChange(int position, const LinkChange& change);
    AlarmOperator Operator(const std::string& comment) const;

    AwarenessSetup setup_;
    std::function<void()> soundAlarm_;
    AwarenessClocks clocks_;
    AlarmSet alarms_;
    AlarmHorn horn_;
    std::unique_ptr<JournalWriter> journal_;
    std::array<LinkHealth, kAwarenessHosts> links_{};
    std::array<std::string, kAwarenessHosts> hosts_{};
    int hostCount_ = 0;
    CardAnswers cards_;
    std::string login_;
    std::string pc_;
};
