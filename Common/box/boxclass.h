#pragma once
// One VOR box: four bitsync slots with their records, the card driver (host only), the operator
// panels of the four slots and the network link that carries the box's status and commands.
// The owner hands the box a driver factory: the host's builds the LPT/RS-232 card driver; a box
// without one is a remote box, filled from its host's status records. The box view hands it a
// panel factory (Common/box/BoxPanels.h); without one the box is headless: it has no panels.
#include "Common/box/BoxPanels.h"
#include "Common/box/CardOperationGate.h"
#include "Common/model/BitsyncRecords.h"
#include "Common/model/NetRecords.h"
#include "Common/net/netclass.h"
#include "Common/protocol/CardDriver.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QObject;

// Builds the card driver of a host box over the box's entry array.
using CardDriverFactory = std::function<std::unique_ptr<CardDriver>(BoxEntryArray&)>;
// The box's clocks, in seconds. The steady clock paces the polls and the status records and
// ages the readouts: a step of the wall clock (summer time ending, the turn of the year, a time
// server's correction) must neither stop nor hurry them. The wall clock, in seconds into the
// year, is the time the records carry. Empty: the platform's (tests set their own).
struct BoxClocks {
    std::function<double()> steady;
    std::function<double()> wall;
};

class boxclass {
public:
    // makeDriver empty: a remote box. makePanels empty: a headless box. The Windows build also
    // took the main window's handle and the form owning the link's receiving component; here
    // the link owns its receiver and reaches its owner through the callback, so neither is taken.
    boxclass(const CardDriverFactory& makeDriver, int bitsyncCount, int boxIndex, NetCallback commandCallback,
             const BoxPanelFactory& makePanels, BoxClocks clocks = {});
    ~boxclass();
    boxclass(const boxclass&) = delete;
    boxclass& operator=(const boxclass&) = delete;

    // Attaches the driver to the cards (host) and creates the network link. receivesRecords
    // false: the link only sends (the remote's boxes share the receiver of its first box).
    void StartBox(bool receivesRecords = true);
    // Told of every record the box's link sends or takes in (the program's recording); kept for
    // a link that StartBox makes later.
    void SetWireTap(NetWireTap tap);
    // Closes the network link (a replay): the box then sends and takes in nothing.
    void StopNetLink() { net_.reset(); }
    // One status poll of one slot (host); nothing in a remote box.
    void PollBitsync(int slot);
    // Host: sends the slot's setup to its card. Remote: sends a setup command to targetHost.
    void SendBitsyncSetup(int slot, bool linkAnalysisWanted, uint32_t targetHost);

    // Host: the card operations run one at a time. The probe, the polls and the setups (with
    // their FSP mode switch) take their turn themselves; what else needs the cards (the host
    // window's series of setups, the re-setup of the RS-232 links) runs through
    // RunCardOperation. A card operation asked for while one runs (from an event its waits let
    // through) runs after it has ended, in the order asked; a running operation's own nested
    // requests run at once. True when the operation ran now.
    bool RunCardOperation(std::function<void()> operation);
    // A window's or panel's action that needs the cards, but shows a dialog or waits before it
    // takes its turn: now when no card operation runs, else after the running one has ended.
    bool AfterCardOperations(std::function<void()> action);
    bool CardOperationRunning() const { return cardGate_.Running(); }
    // A card operation runs and the code asking is not its own: what needs the cards now waits.
    bool CardOperationBusy() const { return cardGate_.Busy(); }
    int QueuedCardOperations() const { return cardGate_.Queued(); }

    // Host: the status records go out on a grid of kStatusPeriodMs on the steady clock, whose
    // points the run loop's timer keeps: one record per point, each as long after its point as
    // a tick that fires on time takes to poll. It is the tick's own record when the tick polled
    // in time, else the last complete one again (the heartbeat). The timer's tick calls
    // TickStarts before it polls and PublishStatus after; a tick that cannot run calls
    // PublishHeartbeat(true).
    static constexpr int kStatusPeriodMs = 250;
    // How long a running tick that fired about on time has, past the time its record is due, to
    // send it before the heartbeat sends the last complete one for its point.
    static constexpr int kTickGraceMs = 10;
    void TickStarts();
    // Fills the status record and keeps it as the last complete one; broadcasts it unless the
    // heartbeat has already sent a record for the tick's grid point (the tick ran late), in which
    // case it goes out at the next point. Called without TickStarts, it always broadcasts.
    void PublishStatus();
    // When a grid point is due and no record went out for it, broadcasts the states and readouts
    // of the last complete record again, with the setups as they are, the next sequence number
    // and the current time. Whatever holds the user-interface thread (a card operation, its
    // waits, a dialog) calls it, so the remotes keep seeing the box four times a second on the
    // same grid. tickDue: the timer's tick for the point is due now but cannot run. Does nothing
    // while closing or before the first record.
    void PublishHeartbeat(bool tickDue = false);
    // Milliseconds from now to the next grid point, at which the timer should fire.
    int MsToNextStatusPoint();
    // Remote: fills the command record and broadcasts it.
    void SendNetCommand();
    void SendHostShutdown(uint32_t targetHost);
    // The command goes to the target host of the previous command to this box; the overload
    // names the target (a remote whose host list changed must not reach the former host).
    void SendLinkAnalysisView(int slot);
    void SendLinkAnalysisView(int slot, uint32_t targetHost);
    // Windows colour values 0x00BBGGRR.
    void ApplyPanelColors(uint32_t background, uint32_t data, uint32_t label);
    // Remote: takes a host's status record into the four entries (state, status and setup of
    // every slot) and the bitsync count, at most 4. Returns whether the bitsync count changed.
    bool TakeStatusRecord(const netstatusstruct& record);

    // The debug options ("Config/Tarn.Debug") and the simulation marker ("Config/Tarn.Sim"),
    // read once as a program starts, before it builds its boxes: a remote with 32 boxes logs
    // the debug banner once, as the host does.
    static void ReadStartOptions();

    bool IsHost() const { return isHost_; }
    int BoxIndex() const { return boxIndex_; }
    int BitsyncCount() const { return bitsyncCount_; }
    void SetBitsyncCount(int count) { bitsyncCount_ = count; }

    BoxEntryArray& Entries() { return entries_; }
    bitsyncentrystruct& Entry(int slot) { return entries_[static_cast<size_t>(slot)]; }
    CardDriver* Driver() { return driver_.get(); }
    netclass* NetLink() { return net_.get(); }

    // The panels the box view's factory made; null in a headless box.
    TTarnCmnBitsyncMmiForm* SetupPanel(int slot) const;
    TTarnCmnBitsyncLaMmiForm* LinkAnalysisPanel(int slot) const;
    TTarnCmnFspHistoryForm* HistoryPanel(int slot) const;

    double LastBitCountPoll(int slot) const { return lastBitCountPoll_[static_cast<size_t>(slot)]; }
    double LastLinkAnalysisPoll(int slot) const { return lastLinkAnalysisPoll_[static_cast<size_t>(slot)]; }
    // Host: whether the slot's link-analysis readouts (offset frequency, signal voltage, Es/No,
    // error count) were all read from the card within the last maxAgeSeconds on the steady clock.
    // A slot whose link analysis is not polled, or whose card failed a readout, has none.
    bool ReadoutsCurrent(int slot, double maxAgeSeconds) const;
    // The sequence number of the latest record: the one last sent, or the one a tick filled that
    // waits for the next grid point.
    uint32_t StatusSequence() const { return statusSequence_ + (freshRecordWaiting_ ? 1 : 0); }
    // Host: whether the slot's card answered its last status poll (true before the first).
    bool LastStatusPollAnswered(int slot) const { return lastPollAnswered_[static_cast<size_t>(slot & 3)]; }

private:
    double Steady() const;
    double Wall() const;
    void PollBitsyncNow(int slot);
    void SendBitsyncSetupNow(int slot);
    // True when every readout was read.
    bool ReadLinkAnalysis(int slot);
    bool ReadTextReadout(bool ok, const std::string& text, double& field);
    void LogFailure(const char* text, int slot);
    void SendRecord(netstatusstruct& record);
    // The status grid: the grid point at or before t + early (a tick that fires a little early
    // belongs to the point it was due at); the first call anchors the grid at t.
    double GridPointAt(double t, double early);

    bool isHost_;
    std::array<double, 4> lastBitCountPoll_{};
    std::array<double, 4> lastLinkAnalysisPoll_{};
    std::array<double, 4> lastReadoutsRead_{};  // NaN: never
    std::array<bool, 4> lastPollAnswered_{true, true, true, true};
    std::unique_ptr<CardDriver> driver_;
    NetCallback commandCallback_;
    int boxIndex_;
    int bitsyncCount_ = 0;
    BoxEntryArray entries_{};
    std::unique_ptr<BoxPanels> panels_;
    std::unique_ptr<netclass> net_;
    NetWireTap wireTap_;
    BoxClocks clocks_;
    CardOperationGate cardGate_;
    uint32_t statusSequence_ = 0;
    // The last record PublishStatus filled.
    std::optional<netstatusstruct> lastRecord_;
    // The status grid: a point of it, the next point no record has gone out for, the point of
    // the tick under way, and how long after its point a tick sends its record (learnt from the
    // ticks that did in time; the heartbeat sends at the same offset).
    std::optional<double> gridOrigin_;
    double nextGridPoint_ = 0;
    double tickPoint_ = 0;
    double tickStartedAt_ = 0;
    bool tickUnderWay_ = false;
    double sendOffset_ = 0;
    bool freshRecordWaiting_ = false;
    double armedPoint_ = -1;
    // Context of the heartbeat timed for a tick that could not run (no wait may run the pulse
    // then, a dialog for instance); it goes with the box.
    std::unique_ptr<QObject> heartbeatContext_;
};

// No program-wide pointer to the host's box is kept (the Windows build had one, TheBox): nothing
// reads it; the host window owns its box and hands it to what needs it.
