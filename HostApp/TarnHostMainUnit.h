#pragma once
// The host program's main window: owns the VOR box and its cards, carries out the commands that
// remotes send (one at a time, queued while the cards are busy, a shutdown ahead of all) and
// offers the host's configuration: the number of bitsyncs and the comm method. What it does as
// the remote's window does (start, run loop, setup files, colours, close) is the window core's.
#include "Common/app/ui/TarnWindowCore.h"
#include "Common/box/boxclass.h"
#include "Common/cards/HostCardDriver.h"
#include "Common/model/NetRecords.h"

#include <array>
#include <deque>
#include <string>

class QAction;
class QLabel;

class TBrioHostMainForm : public TarnWindowCore {
    Q_OBJECT
public:
    explicit TBrioHostMainForm(QWidget* parent = nullptr);
    ~TBrioHostMainForm() override;

    // The card driver of the box; default: the LPT/RS-232 driver. Tests and benchmarks give
    // their own; must be set before the first show.
    void SetCardDriverFactory(HostCardDriverFactory factory) { makeDriver_ = std::move(factory); }

    using TarnWindowCore::SendSetup;
    void SendSetup(int slot) { TarnWindowCore::SendSetup(0, slot); }
    void OnNetCommand(const std::string& sender, const netcommandstruct& command);
    void OnRemoteShutdown();

    // Configuration.
    void ReadHostConfig();
    void WriteHostConfig();
    void MenuNumberofBitsyncsClick();
    void MenuCommLPTClick();
    void MenuComm232Click();

    // State, for the program and its tests.
    boxclass* Box() const { return box_.get(); }
    int ConfiguredBitsyncCount() const { return bitsyncCount_; }
    int PendingNetCommands() const { return static_cast<int>(pendingCommands_.size()); }
    // The link-analysis flags of the last remote command, per slot.
    const std::array<bool, 4>& RemoteLinkAnalysis() const { return remoteLinkAnalysis_; }

    // Controls of the host's own, named as the window's controls.
    QLabel* LabelHostName = nullptr;
    QAction* MenuNumberofBitsyncs = nullptr;
    QAction* MenuCommLPT = nullptr;
    QAction* MenuComm232 = nullptr;

protected:
    boxclass* BoxAt(int position) const override { return position == 0 ? box_.get() : nullptr; }
    int ListedPositions() const override { return box_ ? 1 : 0; }
    void CheckPlatform() override;
    void CreateProgram() override;
    void StartOnScreen() override;
    void OnProgramMessage(int message) override;
    void RefreshOwnControls() override;
    std::array<bool, 4> LinkAnalysisAskedElsewhere() const override { return remoteLinkAnalysis_; }
    void CloseRequested() override { DropPendingNetCommands(); }
    void CloseStarts() override { pendingCommands_.clear(); }
    void WriteOwnFiles() override;
    void ReleaseBoxes(bool keep) override;
    void AfterClose() override;

private:
    struct PendingCommand {
        std::string sender;
        netcommandstruct command;
    };

    void BuildOwnControls();
    void OnLinkCallback(const std::string& sender, NetCommandBuffer& commandBuffer, int kind);
    void RunPendingNetCommands();
    void ExecuteNetCommand(const std::string& sender, const netcommandstruct& command);
    void DropPendingNetCommands();
    void KillComLinks(int count);
    void InitComLinks(int count);
    int BoxCount() const;

    int bitsyncCount_ = 0;
    std::unique_ptr<boxclass> box_;
    HostCardDriverFactory makeDriver_;
    // The card driver the box owns, as the window uses it itself: the serial links of its card
    // objects and its comm method. Null before the box is built and after it has gone.
    HostCardDriver* cardLinks_ = nullptr;
    std::deque<PendingCommand> pendingCommands_;
    std::array<bool, 4> remoteLinkAnalysis_{};  // a remote asks for the slot's link analysis
    bool pendingRunScheduled_ = false;
    std::string shutdownSender_;
    bool shutdownRequested_ = false;  // a remote's shutdown command came: power off after closing
    bool shutdownAnnounced_ = false;
    bool startedInLptMode_ = true;  // the box probed the cards over the parallel port at start-up
};
