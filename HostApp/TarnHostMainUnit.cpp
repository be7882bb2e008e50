#include "HostApp/TarnHostMainUnit.h"

#include "Common/app/BoxViewRules.h"
#include "Common/app/PcInfoReport.h"
#include "Common/app/ProgramStart.h"
#include "Common/lpt/CmnVorBrioClassUnit.h"
#include "Common/lpt/LptHardwareDriver.h"
#include "Common/model/BitsyncTables.h"
#include "Common/model/TarnSetupFiles.h"
#include "HostApp/HostComConfig.h"
#include "HostApp/HostProgramInfo.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexFlagGuard.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexNotice.h"
#include "VexLibs/VexSysUtils.h"
#include "VexLibs/VexTimeUnit.h"
#include "VexLibs/VexWait.h"
#include "VexLibs/ui/VexPrompts.h"
#include "VexLibs/ui/VexScreenPlace.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

#include <optional>

#include <unistd.h>

namespace {
constexpr size_t kMaxPendingCommands = 64;
constexpr int kRetryMs = 50;

}  // namespace

TBrioHostMainForm::TBrioHostMainForm(QWidget* parent)
    : QMainWindow(parent),
      makeDriver_([](BoxEntryArray& entries) { return std::make_unique<qbsbriobitsyncclass>(entries); }),
      closer_(this, [this] { return CloseHolder(); }, [this](bool forced) { FinishClose(forced); }) {
    BuildControls();
}

TBrioHostMainForm::~TBrioHostMainForm() {
    if (logStarted_ && !closeDone_) {
        busy_ = true;
        CloseProgram();
    }
    SetWaitPulse(nullptr);
    cardLinks_ = nullptr;
    box_.reset();
    ReleaseMainWindow(this);
}

int TBrioHostMainForm::BoxCount() const { return box_ ? box_->BitsyncCount() : 0; }

// ---------------------------------------------------------------------------------------------
// Start-up

bool TBrioHostMainForm::FormCreate() {
    busy_ = true;

    if (!StartProgramRun(kHostProgram, instanceLock_, this)) return false;
    logStarted_ = true;
    MainWindowHandle = this;
    SetMainWindowMessageHandler(
        [this](int message, int wParam, int lParam) { OnWindowMessage(message, wParam, lParam); });
    CheckHardwareDriver();
    termination_.Install([this] { RequestClose(); }, [this] { AbnormalClose(); });
    WritePcInfoReport();
    LogInfo("-----START InitProgram-----", 255);

    SetDefaultColors();
    SetupInProgress = false;
    gComVia232 = false;
    refreshing_ = false;
    edited_ = false;
    bitsyncCount_ = 0;

    view_->Reset();
    lastSetupPath_ = ::LastSetupPath();
    currentSetupFile_.clear();
    ReadHostConfig();
    return true;
}

void TBrioHostMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!placedOnScreen_) {
        // The first show only: later the window stays where the operator put it.
        placedOnScreen_ = true;
        CentreOnScreen(*this);
    }
    if (busy_ && logStarted_ && !firstShowDone_) {
        // Run the second half of the start-up once the window is on screen.
        QTimer::singleShot(0, this, [this] { FormShow(); });
    }
}

void TBrioHostMainForm::FormShow() {
    if (!busy_ || !logStarted_ || firstShowDone_) return;
    firstShowDone_ = true;
    SetupInProgress = false;
    timerRunning_ = false;
    {
        // Busy since creation; cleared on every way out, or nothing could ever close the program.
        FlagGuard busy(busy_, true, false);
        StartBoxAndCards();
    }
    RefreshWindow();
    if (!ProgramClosing) TimerData->start();
}

void TBrioHostMainForm::StartBoxAndCards() {
    boxclass::ReadStartOptions();
    box_ = std::make_unique<boxclass>(
        makeDriver_, bitsyncCount_, 0,
        [this](const std::string& sender, NetStatusBuffer&, NetCommandBuffer& commandBuffer, int kind) {
            OnLinkCallback(sender, commandBuffer, kind);
        },
        view_->PanelFactory());
    cardLinks_ = dynamic_cast<SerialCardLinks*>(box_->Driver());
    SetWaitPulse([this] {
        if (box_) box_->PublishHeartbeat();
    });

    box_->RunCardOperation([this] {
        BoxUse use(*this);
        ReadComConfig(*box_);
        startedInLptMode_ = !gComVia232;
        {
            // Every installed slot's RS-232 card object is started, also in LPT mode; there a
            // port that cannot be opened is only logged, as no card is reached through it.
            std::optional<QuietOperatorNotices> quiet;
            if (startedInLptMode_) quiet.emplace();
            InitComLinks(BoxCount());
        }
        box_->StartBox();
        for (int slot = 0; slot < BoxCount(); ++slot) LogComInfo(*box_, slot);
        if (gComVia232) {
            KillComLinks(BoxCount());
            for (int slot = 0; slot < BoxCount() && cardLinks_; ++slot) {
                cardLinks_->InitComm(slot);
                cardLinks_->CardDoAfterConstructor(slot, box_->Entry(slot));
            }
        }

        std::string lastFileName;
        if (LoadBoxSetupFile(true, lastSetupPath_, lastFileName, 0, box_->Entries())) {
            currentSetupFile_ = StartupCurrentSetupFile(lastFileName);
        }

        SendAllSetups();
    });
    ReadUserOptions();
    ApplyUserColors();
    UpdateCaption();
    LogInfo("-----END InitProgram-----", 255);

    if (BoxCount() <= 0 && !ProgramClosing) {
        ShowMessage(this, "TarnHost", "No Bitsyncs Assigned, Select 'Config->Number of Bitsyncs' on main menu",
                    VexButtons::Ok);
    }
}

void TBrioHostMainForm::InitComLinks(int count) {
    if (!cardLinks_) return;
    for (int slot = 0; slot < count && slot < 4; ++slot) cardLinks_->InitComm(slot);
}

void TBrioHostMainForm::KillComLinks(int count) {
    if (!cardLinks_) return;
    for (int slot = 0; slot < count && slot < 4; ++slot) cardLinks_->KillComm(slot);
}

// ---------------------------------------------------------------------------------------------
// Run loop

void TBrioHostMainForm::TimerTick() {
    if (ProgramClosing || !box_) return;
    KeepTimerOnGrid();
    if (timerRunning_ || busy_ || SetupInProgress || boxInUse_ > 0 || box_->CardOperationRunning()) {
        // Something else holds the box (a setup, a command, a dialog): the remotes still get
        // the last complete record, when this tick would have sent its own.
        box_->PublishHeartbeat(true);
        return;
    }
    FlagGuard running(timerRunning_);
    BoxUse use(*this);
    box_->TickStarts();

    bool onceASecond = false;
    if (++tickCount_ >= 4) {
        tickCount_ = 0;
        onceASecond = true;
    }
    const int count = BoxCount();
    const int slot = scanIndex_;
    scanIndex_ = NextScanIndex(scanIndex_, count);

    view_->ShowScan(count, slot);
    box_->PollBitsync(slot);
    if (ProgramClosing || !box_) return;
    view_->ShowTick(*box_, slot, onceASecond);
    box_->PublishStatus();
    trends_->TakeHostBox(*box_, HostAddress());
    trends_->Refresh();
    RefreshWindow();
}

void TBrioHostMainForm::KeepTimerOnGrid() {
    // The timer fires on the grid of the box's status records. Held off for longer than its
    // period, it would go on from the late tick, off the grid: put it back.
    if (!TimerData->isActive()) return;
    const int period = boxclass::kStatusPeriodMs;
    const int due = box_->MsToNextStatusPoint();
    if (TimerData->interval() == period && std::abs(TimerData->remainingTime() - due) <= 2) return;
    TimerData->start(due >= period - 2 ? period : std::max(due, 1));
}

std::string TBrioHostMainForm::HostAddress() {
    netclass* link = box_ ? box_->NetLink() : nullptr;
    return link ? link->IpAddressText() : std::string("local");
}

void TBrioHostMainForm::RefreshWindow() {
    if (refreshing_ || ProgramClosing || busy_) return;
    {
        FlagGuard refreshing(refreshing_);
        if (box_ && box_->NetLink()) {
            LabelHostName->setText(QString::fromStdString(box_->NetLink()->PcName()));
            LabelHostIpAddress->setText(QString::fromStdString(box_->NetLink()->IpAddressText()));
        }
        MenuCommLPT->setChecked(!gComVia232);
        MenuComm232->setChecked(gComVia232);
        view_->Refresh(box_.get());
    }
    UpdateCaption();
}

void TBrioHostMainForm::UpdateCaption() {
    setWindowTitle(
        QString::fromStdString(ProgramCaptionText(kHostProgram, edited_, SimulationMode, currentSetupFile_)));
}

// ---------------------------------------------------------------------------------------------
// Setups to the cards

void TBrioHostMainForm::OnWindowMessage(int message, int wParam, int lParam) {
    (void)wParam;
    if (message == SetupChangedMessage) {
        OnSetupChanged(lParam);
    } else if (message == RemoteShutdownMessage) {
        OnRemoteShutdown();
    }
}

bool TBrioHostMainForm::DeferredBehindCardOperation(std::function<void()> action) {
    if (!box_ || !box_->CardOperationBusy()) return false;
    box_->AfterCardOperations(std::move(action));
    return true;
}

void TBrioHostMainForm::WithCards(const std::function<void()>& work) {
    if (box_) {
        box_->RunCardOperation(work);
    } else {
        work();
    }
}

void TBrioHostMainForm::OnSetupChanged(int slot) {
    if (ProgramClosing || !box_) return;
    // A change made while a card operation waits for its card is sent once that has ended.
    if (DeferredBehindCardOperation([this, slot] { OnSetupChanged(slot); })) return;
    if (busy_ || SetupInProgress) return;
    if (slot < 0 || slot >= BoxCount()) slot = 0;
    if (timerRunning_ || boxInUse_ > 0) {
        // A panel change made while a poll is talking to a card: the new setup is already in the
        // slot's record, so send it as soon as the poll has finished instead of dropping it.
        QTimer::singleShot(kRetryMs, this, [this, slot] { OnSetupChanged(slot); });
        return;
    }
    {
        FlagGuard setup(SetupInProgress);
        PumpingWait(500);
        SendSetup(slot);
    }
    edited_ = true;
    UpdateCaption();
    BeepClick();
}

void TBrioHostMainForm::SendSetup(int slot) {
    if (ProgramClosing || !box_ || slot < 0 || slot >= BoxCount()) return;
    box_->RunCardOperation([this, slot] {
        if (ProgramClosing || !box_ || slot >= BoxCount()) return;
        {
            BoxUse use(*this);
            FlagGuard busy(busy_);
            for (int attempt = 0; attempt < 5 && timerRunning_; ++attempt) PumpingWait(100);
            if (ProgramClosing || !box_) return;
            box_->SendBitsyncSetup(slot, view_->LinkAnalysisPanelVisible(box_.get(), slot), 0);
        }
        RefreshWindow();
        BeepClick();
    });
}

void TBrioHostMainForm::SendAllSetups() {
    if (!box_) return;
    // One card operation with its pauses: what an event asks of the cards meanwhile waits for
    // the whole series.
    box_->RunCardOperation([this] {
        BoxUse use(*this);
        for (int slot = 0; slot < BoxCount(); ++slot) {
            SendSetup(slot);
            PumpingWait(50);
            if (ProgramClosing) return;
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Network commands

void TBrioHostMainForm::OnLinkCallback(const std::string& sender, NetCommandBuffer& commandBuffer, int kind) {
    if (kind != kNetKindCommand) return;
    OnNetCommand(sender, DecodeNetCommand(commandBuffer));
}

void TBrioHostMainForm::OnNetCommand(const std::string& sender, const netcommandstruct& command) {
    if (closer_.Done() || closeDone_ || !box_) return;
    if (command.IsShutdown()) {
        // Ahead of everything queued: the queued commands are dropped and no new one is taken.
        if (shutdownRequested_) return;
        shutdownRequested_ = true;
        shutdownSender_ = sender;
        DropPendingNetCommands();
        PostMainWindowMessage(RemoteShutdownMessage, 0, 0);
        return;
    }
    // A close or a shutdown was asked for: commands are refused.
    if (ProgramClosing || shutdownRequested_) return;
    if (busy_ || boxInUse_ > 0 || timerRunning_ || !pendingCommands_.empty()) {
        // Arrived while the cards are being talked to: carry it out once that has finished.
        if (pendingCommands_.size() >= kMaxPendingCommands) pendingCommands_.pop_front();
        pendingCommands_.push_back({sender, command});
        if (!pendingRunScheduled_) {
            pendingRunScheduled_ = true;
            QTimer::singleShot(kRetryMs, this, [this] { RunPendingNetCommands(); });
        }
        return;
    }
    ExecuteNetCommand(sender, command);
}

void TBrioHostMainForm::RunPendingNetCommands() {
    pendingRunScheduled_ = false;
    while (!pendingCommands_.empty()) {
        if (ProgramClosing || shutdownRequested_ || closeDone_ || !box_) {
            pendingCommands_.clear();
            return;
        }
        if (busy_ || boxInUse_ > 0 || timerRunning_) {
            pendingRunScheduled_ = true;
            QTimer::singleShot(kRetryMs, this, [this] { RunPendingNetCommands(); });
            return;
        }
        PendingCommand next = pendingCommands_.front();
        pendingCommands_.pop_front();
        ExecuteNetCommand(next.sender, next.command);
    }
}

void TBrioHostMainForm::ExecuteNetCommand(const std::string& sender, const netcommandstruct& command) {
    (void)sender;
    if (command.IsShutdown()) return;  // never queued: OnNetCommand takes it at once
    BoxUse use(*this);
    FlagGuard setup(SetupInProgress);
    // A remote asking for a slot's link analysis is one reason more to read it: the host's own
    // (the slot its extended functions show, the slots with the FSP option) stay whatever a
    // remote sends, and a remote's clear takes away only the remote's.
    bool remoteAsks = false;
    for (int slot = 0; slot < BoxCount() && slot < 4; ++slot) {
        const size_t index = static_cast<size_t>(slot);
        remoteLinkAnalysis_[index] = command.linkAnalysis[index];
        remoteAsks = remoteAsks || command.linkAnalysis[index];
    }
    if (remoteAsks && !view_->CheckBoxViewExtFunctions->isChecked()) {
        view_->CheckBoxViewExtFunctions->setChecked(true);
        CheckBoxViewExtFunctionsClick();
    }
    view_->UpdateLinkAnalysisWanted(*box_, true, remoteLinkAnalysis_);
    for (int slot = 0; slot < BoxCount() && slot < 4; ++slot) {
        bitsyncentrystruct& entry = box_->Entry(slot);
        const size_t index = static_cast<size_t>(slot);
        if (command.apply[index]) {
            // Whether the card has the FSP option is the card's own property, found by the probe;
            // a command cannot change it.
            const bool fspOption = entry.setup.FspOptionInstalled;
            entry.setup = command.setup[index];
            entry.setup.FspOptionInstalled = fspOption;
            box_->SendBitsyncSetup(slot, view_->LinkAnalysisPanelVisible(box_.get(), slot), 0);
            if (ProgramClosing || !box_) return;
        }
    }
    RefreshWindow();
}

void TBrioHostMainForm::DropPendingNetCommands() {
    if (pendingCommands_.empty()) return;
    LogInfo(std::to_string(pendingCommands_.size()) + " queued network commands dropped: the program is closing", 0);
    pendingCommands_.clear();
}

void TBrioHostMainForm::OnRemoteShutdown() {
    if (closer_.Done() || closeDone_ || !logStarted_) return;
    if (!shutdownAnnounced_) {
        shutdownAnnounced_ = true;
        shutdownRequested_ = true;
        BeepChime();
        LogInfo("Remote Shutdown Commanded", 0);
        LogInfo("Remote Shutdown Commanded by " + (shutdownSender_.empty() ? std::string("?") : shutdownSender_), 0);
    }
    RequestClose();
}

// ---------------------------------------------------------------------------------------------
// Closing

void TBrioHostMainForm::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery()) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool TBrioHostMainForm::FormCloseQuery() {
    if (closeDone_ || !logStarted_) return true;
    RequestClose();
    return closeDone_;
}

void TBrioHostMainForm::RequestClose() {
    if (closeDone_ || !logStarted_) return;
    if (!ProgramClosing) {
        // From here on nothing starts, draws or sends, so what still runs ends soon.
        ProgramClosing = true;
        TimerData->stop();
        DropPendingNetCommands();
    }
    closer_.Request();
}

std::string TBrioHostMainForm::CloseHolder() const {
    if (busy_) return "busy";
    if (timerRunning_) return "timer running";
    if (SetupInProgress) return "SetupInProgress";
    if (boxInUse_ > 0) return "the box in use";
    return RunningBeneath();
}

void TBrioHostMainForm::FinishClose(bool forced) {
    (void)forced;  // the close leaves alone whatever still runs beneath it
    busy_ = true;
    CloseProgram();
    if (shutdownRequested_) {
        try {
            PowerOffWindows();
        } catch (...) {}
    }
    close();
    QCoreApplication::quit();
}

void TBrioHostMainForm::WriteClosingFiles() {
    if (box_) WriteComConfig(*box_);
    WriteHostConfig();
    WriteUserOptions();
    if (box_) {
        if (edited_) {
            if (currentSetupFile_.empty()) currentSetupFile_ = StartDirectory + "/" + kDefaultSetupFileName;
            SaveBoxSetupFile(false, currentSetupFile_, "", 0, box_->Entries());
        }
        SaveBoxSetupFile(true, lastSetupPath_, currentSetupFile_, 0, box_->Entries());
    }
}

void TBrioHostMainForm::CloseProgram() {
    if (closeDone_) return;
    // A close that could not wait any longer leaves the box to the window's end when a dialog
    // or a wait beneath still uses it.
    const bool keepBox = !RunningBeneath().empty();
    LogInfo("-----START CloseProgram-----", 255);
    ProgramClosing = true;
    busy_ = true;
    TimerData->stop();
    pendingCommands_.clear();
    PumpingWait(1000);
    WriteClosingFiles();
    cardLinks_ = nullptr;
    SetWaitPulse(nullptr);
    if (!keepBox) box_.reset();
    LogInfo("-----END CloseProgram-----", 255);
    closeDone_ = true;
    EndProgramRun(termination_, instanceLock_, this);
}

void TBrioHostMainForm::AbnormalClose() {
    if (closeDone_ || !logStarted_) return;
    closeDone_ = true;
    ProgramClosing = true;
    busy_ = true;
    WriteClosingFiles();
    LogInfo("-----END CloseProgram-----", 255);
    EndErrorLog();
}
