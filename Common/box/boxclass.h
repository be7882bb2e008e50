#pragma once
// One VOR box: four bitsync slots with their records, the card driver (host only), the operator
// panels of the four slots and the network link that carries the box's status and commands.
// The owner hands the box a driver factory: the host's builds the LPT/RS-232 card driver; a box
// without one is a remote box, filled from its host's status records. Without parent widgets
// the box is headless: it builds no panels.
#include "Common/model/BitsyncRecords.h"
#include "Common/model/NetRecords.h"
#include "Common/net/netclass.h"
#include "Common/protocol/CardDriver.h"

#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QWidget;
class TTarnCmnBitsyncMmiForm;
class TTarnCmnBitsyncLaMmiForm;
class TTarnCmnFspHistoryForm;

using BoxEntryArray = std::array<bitsyncentrystruct, 4>;

// Builds the card driver of a host box over the box's entry array.
using CardDriverFactory = std::function<std::unique_ptr<CardDriver>(BoxEntryArray&)>;
// The poll clock in seconds into the year, which also paces the heartbeat; empty: SecondsIntoYear
// for the polls and a steady clock for the heartbeat (tests set their own).
using BoxClock = std::function<double()>;

struct BoxPanelParents {
    std::array<QWidget*, 4> setup{};
    QWidget* linkAnalysis = nullptr;
    std::array<QWidget*, 4> history{};
};

class boxclass {
public:
    // makeDriver empty: a remote box.
    boxclass(const CardDriverFactory& makeDriver, int bitsyncCount, int boxIndex, void* mainWindowHandle,
             QObject* ownerForm, NetCallback commandCallback, const BoxPanelParents& parents, BoxClock clock = {});
    ~boxclass();
    boxclass(const boxclass&) = delete;
    boxclass& operator=(const boxclass&) = delete;

    // Attaches the driver to the cards (host) and creates the network link. receivesRecords
    // false: the link only sends (the remote's boxes share the receiver of its first box).
    void StartBox(bool receivesRecords = true);
    // One status poll of one slot (host); nothing in a remote box.
    void PollBitsync(int slot);
    // Host: sends the slot's setup to its card. Remote: sends a setup command to targetHost.
    void SendBitsyncSetup(int slot, bool linkAnalysisWanted, uint32_t targetHost);
    // Host: fills the status record and broadcasts it (once per timer tick); the record is kept
    // for the heartbeat.
    void PublishStatus();
    // Host: when no record went out for kHeartbeatMs, broadcasts the states and readouts of the
    // last complete record again, with the setups as they are, the next sequence number and the
    // current time. Whatever holds the user-interface
    // thread (a card operation, its waits, a dialog) calls it, so the remotes keep seeing the
    // box four times a second. Does nothing while closing or before the first record.
    void PublishHeartbeat();
    static constexpr int kHeartbeatMs = 260;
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

    bool IsHost() const { return isHost_; }
    int BoxIndex() const { return boxIndex_; }
    int BitsyncCount() const { return bitsyncCount_; }
    void SetBitsyncCount(int count) { bitsyncCount_ = count; }

    BoxEntryArray& Entries() { return entries_; }
    bitsyncentrystruct& Entry(int slot) { return entries_[static_cast<size_t>(slot)]; }
    CardDriver* Driver() { return driver_.get(); }
    netclass* NetLink() { return net_.get(); }

    TTarnCmnBitsyncMmiForm* SetupPanel(int slot) const;
    TTarnCmnBitsyncLaMmiForm* LinkAnalysisPanel(int slot) const;
    TTarnCmnFspHistoryForm* HistoryPanel(int slot) const;

    double LastBitCountPoll(int slot) const { return lastBitCountPoll_[static_cast<size_t>(slot)]; }
    double LastLinkAnalysisPoll(int slot) const { return lastLinkAnalysisPoll_[static_cast<size_t>(slot)]; }
    // Host: whether the slot's link-analysis readouts (offset frequency, signal voltage, Es/No,
    // error count) were all read from the card within the last maxAgeSeconds on the poll clock.
    // A slot whose link analysis is not polled, or whose card failed a readout, has none.
    bool ReadoutsCurrent(int slot, double maxAgeSeconds) const;
    uint32_t StatusSequence() const { return statusSequence_; }

private:
    double Now() const;
    void CreatePanels(const BoxPanelParents& parents);
    // True when every readout was read.
    bool ReadLinkAnalysis(int slot);
    bool ReadTextReadout(bool ok, const std::string& text, double& field);
    void LogFailure(const char* text, int slot);
    void SendRecord(netstatusstruct& record);
    // Seconds on the clock that paces the status records.
    double SendClock() const;

    bool isHost_;
    std::array<double, 4> lastBitCountPoll_{};
    std::array<double, 4> lastLinkAnalysisPoll_{};
    std::array<double, 4> lastReadoutsRead_{};  // NaN: never
    std::unique_ptr<CardDriver> driver_;
    void* mainWindowHandle_;
    QPointer<QObject> ownerForm_;
    NetCallback commandCallback_;
    int boxIndex_;
    int bitsyncCount_ = 0;
    BoxEntryArray entries_{};
    std::array<QPointer<TTarnCmnBitsyncMmiForm>, 4> setupPanels_{};
    std::array<QPointer<TTarnCmnBitsyncLaMmiForm>, 4> linkAnalysisPanels_{};
    std::array<QPointer<TTarnCmnFspHistoryForm>, 4> historyPanels_{};
    std::unique_ptr<netclass> net_;
    BoxClock clock_;
    uint32_t statusSequence_ = 0;
    // The last record PublishStatus filled, and when the last record of either kind went out.
    std::optional<netstatusstruct> lastRecord_;
    double lastSend_ = 0;
};

// The one box of the host program; every box of the remote is reached through its window.
extern boxclass* TheBox;
