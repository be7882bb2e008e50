/*
 * Runs the host's box of bitsync cards from start-up to close and carries out commands from the
 * network. The configuration is read before the box is built, because the box takes its bitsync
 * count from it. A command runs at once when the cards are free; otherwise it waits in a queue
 * that one timer at a time retries. A shutdown command overtakes that queue, requests the close,
 * and has AfterClose power the PC off. cardLinks_ points into the driver the box owns, so it must
 * not be used once the box is gone.
 */
#include "HostApp/TarnHostMainUnit.h"

#include "Common/cards/QbsBrioBitsyncClass.h"
#include "Common/lpt/LptHardwareDriver.h"
#include "HostApp/HostComConfig.h"
#include "HostApp/HostProgramInfo.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexFlagGuard.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexNotice.h"
#include "VexLibs/VexSysUtils.h"
#include "VexLibs/VexTimeUnit.h"
#include "VexLibs/VexWait.h"
#include "VexLibs/ui/VexPrompts.h"

#include <QCheckBox>
#include <QLabel>
#include <QTimer>

#include <optional>

namespace {
constexpr size_t kMaxPendingCommands = 64;
constexpr int kRetryMs = 50;

// Fits LoadBoxSetupFile to the function pointer in kHostWindow; the last-file name it hands back
// is dropped.
bool LoadWholeBoxSetup(const std::string& file, int position, BoxEntries& entries) {
    std::string unusedLastFile;
    return LoadBoxSetupFile(false, file, unusedLastFile, position, entries);
}

const WindowCoreSetup kHostWindow{
    .program = kHostProgram, .formName = "BrioHostMainForm", .clientName = "BrioHostMainClient", .width = 521,
    .height = 626, .identityCaption = "Host Name", .identityLabelName = "LabelHostName", .captionWidth = 70,
    .preciseTimer = true, .busyName = "busy", .showsSimulation = true, .logsCloseProgram = true,
    .panelChangePauseMs = 500, .readsFspSlots = true, .loadSetupFile = &LoadWholeBoxSetup};
}  // namespace

// The driver factory is only stored here. It runs when StartOnScreen builds the box, so
// constructing the window creates no driver.
TBrioHostMainForm::TBrioHostMainForm(QWidget* parent)
    : TarnWindowCore(kHostWindow, parent),
      makeDriver_([](BoxEntryArray& entries) { return std::make_unique<qbsbriobitsyncclass>(entries); }) {
    BuildOwnControls();
}

TBrioHostMainForm::~TBrioHostMainForm() {
    // Closing has to happen here, because virtual calls made later from the base destructor would
    // no longer reach this class.
    CloseBeforeDestruction();
    ReleaseBoxes(false);
}

// Zero without a box, so loops over the slots simply do nothing then.
int TBrioHostMainForm::BoxCount() const { return box_ ? box_->BitsyncCount() : 0; }

// ---------------------------------------------------------------------------------------------
// Start-up

void TBrioHostMainForm::CheckPlatform() { CheckHardwareDriver(); }

void TBrioHostMainForm::CreateProgram() {
    LogInfo("-----START InitProgram-----", 255);
    // These defaults come first because ReadHostConfig passes the present comm method in, and it
    // stays in force when the file or its key is missing.
    gComVia232 = false;
    bitsyncCount_ = 0;
    ReadHostConfig();
}

void TBrioHostMainForm::StartOnScreen() {
    boxclass::ReadStartOptions();
    box_ = std::make_unique<boxclass>(
        [this](BoxEntryArray& entries) -> std::unique_ptr<CardDriver> {
            std::unique_ptr<HostCardDriver> driver = makeDriver_(entries);
            // The plain pointer is taken before ownership moves to the box; ReleaseBoxes clears it
            // before the box is destroyed.
            cardLinks_ = driver.get();
            return driver;
        },
        bitsyncCount_, 0,
        [this](const std::string& sender, NetStatusBuffer&, NetCommandBuffer& commandBuffer, int kind) {
            OnLinkCallback(sender, commandBuffer, kind);
        },
        view_->PanelFactory());
    SetWaitPulse([this] {
        if (box_) box_->PublishHeartbeat();
    });

    box_->RunCardOperation([this] {
        BoxUse use(*this);
        // Read first, because the file can change the box's bitsync count, which the loops below
        // use.
        ReadComConfig(*box_, cardLinks_);
        // Keeps the mode of the start for the whole run, since the menu can change gComVia232
        // later.
        startedInLptMode_ = !gComVia232;
        {
            // Every installed slot's RS-232 card object is started, also in LPT mode; there a
            // port that cannot be opened is only logged, as no card is reached through it.
            std::optional<QuietOperatorNotices> quiet;
            // The optional creates the guard only in LPT mode, yet lets it last to the end of this
            // block.
            if (startedInLptMode_) quiet.emplace();
            InitComLinks(BoxCount());
        }
        box_->SetWireTap(RecordingTap());
        box_->StartBox();
        for (int slot = 0; slot < BoxCount(); ++slot) LogComInfo(cardLinks_, slot);
        if (gComVia232) {
            KillComLinks(BoxCount());
            for (int slot = 0; slot < BoxCount() && cardLinks_; ++slot) {
                cardLinks_->InitComm(slot);
                cardLinks_->CardDoAfterConstructor(slot, box_->Entry(slot));
            }
        }
        RestoreLastSetup(1);
        // The scope lasts to the end of the operation, so the setups below are sent with start-up
        // as their source.
        SetupSourceScope startup(*this, SetupSource{SetupChangeSource::Startup, {}});
        SendAllSetups();
    });
    LoadColors();
    ApplyColors();
    UpdateCaption();
    LogInfo("-----END InitProgram-----", 255);

    if (BoxCount() <= 0 && !ProgramClosing) {
        ShowMessage(this, "TarnHost", "No Bitsyncs Assigned, Select 'Config->Number of Bitsyncs' on main menu",
                    VexButtons::Ok);
    }
}

void TBrioHostMainForm::InitComLinks(int count) {
    if (!cardLinks_) return;
    // Slots past the fourth are left out: a count of 6 still gives slots 0 to 3.
    for (int slot = 0; slot < count && slot < 4; ++slot) cardLinks_->InitComm(slot);
}

void TBrioHostMainForm::KillComLinks(int count) {
    if (!cardLinks_) return;
    for (int slot = 0; slot < count && slot < 4; ++slot) cardLinks_->KillComm(slot);
}

void TBrioHostMainForm::RefreshOwnControls() {
    if (box_ && box_->NetLink()) {
        LabelHostName->setText(QString::fromStdString(box_->NetLink()->PcName()));
        LabelHostIpAddress->setText(QString::fromStdString(box_->NetLink()->IpAddressText()));
    }
    MenuCommLPT->setChecked(!gComVia232);
    MenuComm232->setChecked(gComVia232);
}

// The shutdown message posted by OnNetCommand arrives here, so the close starts outside the
// network callback.
void TBrioHostMainForm::OnProgramMessage(int message) {
    if (message == RemoteShutdownMessage) OnRemoteShutdown();
}

// ---------------------------------------------------------------------------------------------
// Network commands

void TBrioHostMainForm::OnLinkCallback(const std::string& sender, NetCommandBuffer& commandBuffer, int kind) {
    if (kind != kNetKindCommand) return;
    OnNetCommand(sender, DecodeNetCommand(commandBuffer));
}

void TBrioHostMainForm::OnNetCommand(const std::string& sender, const netcommandstruct& command) {
    if (Closer().Done() || Closed() || !box_) return;
    if (command.IsShutdown()) {
        // Ahead of everything queued: the queued commands are dropped and no new one is taken.
        if (shutdownRequested_) return;
        // Set before the message is posted: commands that arrive in between are refused, and a
        // repeated shutdown returns above.
        shutdownRequested_ = true;
        shutdownSender_ = sender;
        DropPendingNetCommands();
        PostMainWindowMessage(RemoteShutdownMessage, 0, 0);
        return;
    }
    // A close or a shutdown was asked for: commands are refused.
    if (ProgramClosing || shutdownRequested_) return;
    // A queue that is not empty also sends a new command to its end, so it cannot overtake older
    // ones. With 64 waiting, the next one pushes out the oldest.
    if (Busy() || BoxInUse() > 0 || TimerRunning() || !pendingCommands_.empty()) {
        // Arrived while the cards are being talked to: carry it out once that has finished.
        if (pendingCommands_.size() >= kMaxPendingCommands) pendingCommands_.pop_front();
        pendingCommands_.push_back({sender, command});
        // The flag keeps it to one timer, however many commands arrive during the wait.
        if (!pendingRunScheduled_) {
            pendingRunScheduled_ = true;
            QTimer::singleShot(kRetryMs, this, [this] { RunPendingNetCommands(); });
        }
        return;
    }
    ExecuteNetCommand(sender, command);
}

void TBrioHostMainForm::RunPendingNetCommands() {
    // The timer that led here has fired, so a new one may be set.
    pendingRunScheduled_ = false;
    while (!pendingCommands_.empty()) {
        // Tested again before each command, because the one just carried out may have let a close
        // begin.
        if (ProgramClosing || shutdownRequested_ || Closed() || !box_) {
            pendingCommands_.clear();
            return;
        }
        if (Busy() || BoxInUse() > 0 || TimerRunning()) {
            pendingRunScheduled_ = true;
            QTimer::singleShot(kRetryMs, this, [this] { RunPendingNetCommands(); });
            return;
        }
        // Copied and removed before it runs, since commands arriving meanwhile can change the
        // queue and a reference to its front could go stale.
        PendingCommand next = pendingCommands_.front();
        pendingCommands_.pop_front();
        ExecuteNetCommand(next.sender, next.command);
    }
}

void TBrioHostMainForm::ExecuteNetCommand(const std::string& sender, const netcommandstruct& command) {
    if (command.IsShutdown()) return;  // never queued: OnNetCommand takes it at once
    // Both guards end with the function, also on the early return after a send.
    BoxUse use(*this);
    FlagGuard setup(SetupInProgress);
    // A remote asking for a slot's link analysis is one reason more to read it: the host's own
    // (the slot its extended functions show, the slots with the FSP option) stay whatever a
    // remote sends, and a remote's clear takes away only the remote's.
    bool remoteAsks = false;
    for (int slot = 0; slot < BoxCount() && slot < 4; ++slot) {
        const size_t index = static_cast<size_t>(slot);
        // Each command replaces the requests of all slots, so one without the flag withdraws an
        // earlier request.
        remoteLinkAnalysis_[index] = command.linkAnalysis[index];
        remoteAsks = remoteAsks || command.linkAnalysis[index];
    }
    if (remoteAsks && !view_->CheckBoxViewExtFunctions->isChecked()) {
        // setChecked does not emit clicked, so the click handler is called directly. The box is
        // not unchecked when the requests end.
        view_->CheckBoxViewExtFunctions->setChecked(true);
        CheckBoxViewExtFunctionsClick();
    }
    view_->UpdateLinkAnalysisWanted(*box_, true, remoteLinkAnalysis_);
    for (int slot = 0; slot < BoxCount() && slot < 4; ++slot) {
        bitsyncentrystruct& entry = box_->Entry(slot);
        const size_t index = static_cast<size_t>(slot);
        // Slots without this flag keep the setup they have and are not sent again.
        if (command.apply[index]) {
            // Whether the card has the FSP option is the card's own property, found by the probe;
            // a command cannot change it.
            const bool fspOption = entry.setup.FspOptionInstalled;
            entry.setup = command.setup[index];
            entry.setup.FspOptionInstalled = fspOption;
            box_->SendBitsyncSetup(slot, view_->LinkAnalysisPanelVisible(box_.get(), slot), 0);
            // The box may be closing or gone after the send, so neither it nor entry is touched
            // again and the setup is not journaled.
            if (ProgramClosing || !box_) return;
            JournalSetupSent(0, slot, SetupSource{SetupChangeSource::Command, JournalAddress(sender)});
        }
    }
    RefreshWindow();
}

void TBrioHostMainForm::DropPendingNetCommands() {
    // Returning here keeps a line about zero dropped commands out of the log.
    if (pendingCommands_.empty()) return;
    LogInfo(std::to_string(pendingCommands_.size()) + " queued network commands dropped: the program is closing", 0);
    pendingCommands_.clear();
}

void TBrioHostMainForm::OnRemoteShutdown() {
    if (Closer().Done() || Closed() || !LogStarted()) return;
    // The chime, log lines and journal entry come once, while a repeated message still requests
    // the close. An unknown sender is written as "?".
    if (!shutdownAnnounced_) {
        shutdownAnnounced_ = true;
        shutdownRequested_ = true;
        BeepChime();
        LogInfo("Remote Shutdown Commanded", 0);
        LogInfo("Remote Shutdown Commanded by " + (shutdownSender_.empty() ? std::string("?") : shutdownSender_), 0);
        Awareness().Journal(ShutdownReceivedEvent(shutdownSender_.empty() ? std::string("?") : JournalAddress(shutdownSender_)));
    }
    RequestClose();
}

// ---------------------------------------------------------------------------------------------
// Closing

void TBrioHostMainForm::WriteOwnFiles() {
    // The settings are read from the card objects, so this must run before ReleaseBoxes clears
    // cardLinks_; after that nothing would be written.
    if (box_) WriteComConfig(*box_, cardLinks_);
    WriteHostConfig();
}

// The links pointer and the pulse, which both reach into the box, are dropped before the box is
// destroyed. With keep set, only they go and the box stays alive.
void TBrioHostMainForm::ReleaseBoxes(bool keep) {
    cardLinks_ = nullptr;
    SetWaitPulse(nullptr);
    if (keep) return;
    box_.reset();
}

void TBrioHostMainForm::AfterClose() {
    // Only a shutdown asked for over the network powers the PC off; an ordinary close ends just
    // the program.
    if (!shutdownRequested_) return;
    // An exception from the power-off stops here and does not disturb the end of the close.
    try {
        PowerOffWindows();
    } catch (...) {}
}
