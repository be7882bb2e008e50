#include "RemoteApp/TarnRemMainUnit.h"

#include "Common/app/BoxViewRules.h"
#include "Common/app/PcInfoReport.h"
#include "Common/app/ProgramStart.h"
#include "Common/model/TarnSetupFiles.h"
#include "Common/panels/TarnCmnBitsyncLaMmiUnit.h"
#include "Common/panels/TarnCmnBitsyncMmiUnit.h"
#include "RemoteApp/RemoteProgramInfo.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexFlagGuard.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"
#include "VexLibs/VexTimeUnit.h"
#include "VexLibs/VexWait.h"
#include "VexLibs/ui/VexScreenPlace.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QTimer>

#include <algorithm>

TBrioRemMainForm::TBrioRemMainForm(QWidget* parent)
    : QMainWindow(parent),
      closer_(this, [this] { return CloseHolder(); }, [this](bool forced) { FinishClose(forced); }) {
    BuildControls();
}

TBrioRemMainForm::~TBrioRemMainForm() {
    if (logStarted_ && !closeDone_) ShutDownProgram();
    for (auto& box : boxes_) box.reset();
    ReleaseMainWindow(this);
}

boxclass* TBrioRemMainForm::Box(int position) const {
    return ValidHost(position) ? boxes_[static_cast<size_t>(position)].get() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Start-up

bool TBrioRemMainForm::FormCreate() {
    inCommand_ = true;
    if (!StartProgramRun(kRemoteProgram, instanceLock_, this)) return false;
    logStarted_ = true;
    MainWindowHandle = this;
    SetMainWindowMessageHandler(
        [this](int message, int wParam, int lParam) { OnWindowMessage(message, wParam, lParam); });
    termination_.Install([this] { RequestClose(); }, [this] { AbnormalClose(); });
    WritePcInfoReport();

    colors_ = DefaultUserColors();
    SetupInProgress = false;
    selectedHost_ = 0;
    scanIndex_ = 0;
    hosts_ = RemoteHostList{};
    view_->Reset();

    lastSetupPath_ = ::LastSetupPath();
    currentSetupFile_.clear();
    ReadHostList(HostListPath(), hosts_);
    BuildHostMenus();
    CreateBoxes();
    RestoreLastSetup();

    SendAllSetups();  // nothing yet: no box has heard from its host
    LoadColors();
    ApplyColors();
    UpdateCaption();
    return true;
}

void TBrioRemMainForm::CreateBoxes() {
    const NetCallback onRecord = [this](const std::string& sender, NetStatusBuffer& record, NetCommandBuffer&,
                                        int kind) { OnHostStatus(sender, record, kind); };
    boxclass::ReadStartOptions();
    for (int position = 0; position < kMaxRemoteHosts; ++position) {
        auto box = std::make_unique<boxclass>(CardDriverFactory{}, 0, position, onRecord, view_->PanelFactory());
        box->StartBox(position == 0);
        boxes_[static_cast<size_t>(position)] = std::move(box);
    }
}

void TBrioRemMainForm::RestoreLastSetup() {
    // The file names the setup file on its own: its sections are those of the host positions
    // that were on view at the saves and closes, which need not include position 0.
    lastSetupFileName_.clear();
    ReadLastSetupFileName(lastSetupPath_, lastSetupFileName_);
    currentSetupFile_ = StartupCurrentSetupFile(lastSetupFileName_);
    // Every listed position (position 0 also with an empty list) whose sections are there; a
    // position without any keeps its setups, and the next one is still restored.
    const int positions = std::max(hosts_.count, 1);
    for (int position = 0; position < positions; ++position) {
        if (!SetupFileHoldsBox(lastSetupPath_, position)) continue;
        std::string unused;
        LoadBoxSetupFile(false, lastSetupPath_, unused, position, Box(position)->Entries());
    }
}

void TBrioRemMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!placedOnScreen_) {
        // The first show only: later the window stays where the operator put it.
        placedOnScreen_ = true;
        CentreOnScreen(*this);
    }
    if (logStarted_ && !firstShowDone_) QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TBrioRemMainForm::FormShow() {
    if (!logStarted_ || firstShowDone_ || closeDone_) return;
    firstShowDone_ = true;
    RefreshWindow();
    inCommand_ = false;
    SetupInProgress = false;
    timerRunning_ = false;
    if (!ProgramClosing) TimerData->start();
}

// ---------------------------------------------------------------------------------------------
// Run loop

void TBrioRemMainForm::TimerTick() {
    if (timerRunning_ || inCommand_ || SetupInProgress || ProgramClosing) return;
    boxclass* box = SelectedBox();
    if (!box) return;
    FlagGuard running(timerRunning_);
    bool onceASecond = false;
    if (++tickCount_ >= 4) {
        tickCount_ = 0;
        onceASecond = true;
    }
    const int slot = scanIndex_;
    scanIndex_ = NextScanIndex(scanIndex_, box->BitsyncCount());
    view_->ShowScan(box->BitsyncCount(), slot);
    view_->ShowTick(*box, slot, onceASecond);
    RefreshWindow();
    trends_->Refresh();
}

void TBrioRemMainForm::RefreshWindow() {
    if (refreshing_ || ProgramClosing) return;
    {
        FlagGuard refreshing(refreshing_);
        LabelHostIndex->setText(QString::number(selectedHost_ + 1));
        LabelHostIpAddress->setText(QString::fromStdString(hosts_.ipTexts[static_cast<size_t>(selectedHost_)]));
        UpdateHostMenus();
        view_->Refresh(SelectedBox());
        trends_->ShowBox(hosts_.ipTexts[static_cast<size_t>(selectedHost_)]);
    }
    UpdateCaption();
}

void TBrioRemMainForm::UpdateCaption() {
    setWindowTitle(QString::fromStdString(ProgramCaptionText(kRemoteProgram, edited_, false, currentSetupFile_)));
}

// ---------------------------------------------------------------------------------------------
// Status records in, setup commands out

void TBrioRemMainForm::OnHostStatus(const std::string& sender, const NetStatusBuffer& record, int kind) {
    if (SetupInProgress || ProgramClosing || kind != kNetKindStatus) return;
    const RoutedStatus routed = RouteHostStatus(hosts_, boxes_, sender, record);
    if (routed.position < 0) return;
    // Every listed host's trends are kept (and recorded), not only the selected host's.
    if (boxclass* sent = Box(routed.position)) {
        trends_->TakeRecord(hosts_.ipTexts[static_cast<size_t>(routed.position)], sent->Entries(),
                            sent->BitsyncCount());
    }
    if (routed.position != selectedHost_) return;
    boxclass& box = *SelectedBox();
    for (int slot = 0; slot < box.BitsyncCount(); ++slot) {
        TTarnCmnBitsyncMmiForm* panel = box.SetupPanel(slot);
        if (panel && panel->isHidden()) panel->show();
    }
    if (routed.countChanged) RefreshWindow();
}

void TBrioRemMainForm::OnWindowMessage(int message, int wParam, int lParam) {
    (void)wParam;
    if (message == SetupChangedMessage) OnSetupChanged(lParam);
}

void TBrioRemMainForm::OnSetupChanged(int slot) {
    // Ignored while a command or a setup is in progress: the edit stays in the box's record and
    // goes with the next command to that host, as every command carries all four setups.
    if (inCommand_ || SetupInProgress || ProgramClosing) return;
    boxclass* box = SelectedBox();
    if (!box) return;
    if (slot < 0 || slot >= box->BitsyncCount()) slot = 0;
    SendSetup(selectedHost_, slot);
    edited_ = true;
    UpdateCaption();
    BeepClick();
}

void TBrioRemMainForm::SendSetup(int host, int slot) {
    boxclass* box = Box(host);
    if (ProgramClosing || !box || slot < 0 || slot >= box->BitsyncCount()) return;
    {
        FlagGuard command(inCommand_);
        for (int attempt = 0; attempt < 5 && timerRunning_; ++attempt) PumpingWait(100);
        if (ProgramClosing) return;
        // The box clears SetupInProgress when it has sent; an action that holds it (a recall, a
        // reload) keeps holding it, or a status record arriving between two of its sends would
        // put the host's old setups back into the box before they are sent.
        FlagGuard setupHeld(SetupInProgress, SetupInProgress);
        box->SendBitsyncSetup(slot, view_->LinkAnalysisPanelVisible(box, slot),
                              hosts_.hostIds[static_cast<size_t>(host)]);
    }
    RefreshWindow();
    BeepClick();
}

void TBrioRemMainForm::SendAllSetups() {
    for (int host = 0; host < hosts_.count; ++host) {
        for (int slot = 0; slot < Box(host)->BitsyncCount(); ++slot) {
            SendSetup(host, slot);
            PumpingWait(50);
            if (ProgramClosing) return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Hosts: selection and shutdown

void TBrioRemMainForm::HostSelectItemClick(int index) {
    if (index < 0 || index >= hosts_.count) return;
    // Held, not cleared at the end: a recall or reload sending setups may be pumping events
    // under this click, and its hold must last until its last send.
    FlagGuard setup(SetupInProgress);
    // Every box, not only the listed ones: the host on view may lie beyond a shortened list.
    for (auto& box : boxes_) {
        if (box) TarnBoxView::HideBoxPanels(*box);
    }
    view_->PanelExtFunc->hide();
    selectedHost_ = index;
    RefreshWindow();
    ApplyColors();
}

void TBrioRemMainForm::HostShutdownItemClick(int index) {
    if (index < 0 || index >= hosts_.count) return;
    ShutDownHost(index);
}

void TBrioRemMainForm::HostShutDownAllClick() {
    for (int host = 0; host < hosts_.count; ++host) ShutDownHost(host);
}

void TBrioRemMainForm::ShutDownHost(int host) {
    boxclass* box = Box(host);
    if (!box || ProgramClosing) return;
    {
        FlagGuard command(inCommand_);
        box->SendHostShutdown(hosts_.hostIds[static_cast<size_t>(host)]);
    }
    box->SetBitsyncCount(0);
    RefreshWindow();
}

// ---------------------------------------------------------------------------------------------
// Closing

void TBrioRemMainForm::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery()) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool TBrioRemMainForm::FormCloseQuery() {
    if (closeDone_ || !logStarted_) return true;
    RequestClose();
    return closeDone_;
}

void TBrioRemMainForm::RequestClose() {
    if (closeDone_ || !logStarted_) return;
    if (!ProgramClosing) {
        // From here on nothing draws or sends, so what still runs ends soon.
        ProgramClosing = true;
        TimerData->stop();
    }
    closer_.Request();
}

std::string TBrioRemMainForm::CloseHolder() const {
    if (inCommand_) return "in command";
    if (timerRunning_) return "timer running";
    if (SetupInProgress) return "SetupInProgress";
    return RunningBeneath();
}

void TBrioRemMainForm::FinishClose(bool forced) {
    (void)forced;  // the close leaves alone whatever still runs beneath it
    ShutDownProgram();
    close();
    QCoreApplication::quit();
}

void TBrioRemMainForm::WriteClosingFiles() {
    WriteHostList(HostListPath(), hosts_);
    SaveColors();
    if (edited_) {
        if (currentSetupFile_.empty()) currentSetupFile_ = StartDirectory + "/" + kDefaultSetupFileName;
        for (int host = 0; host < hosts_.count; ++host) {
            SaveBoxSetupFile(false, currentSetupFile_, "", host, Box(host)->Entries());
        }
    }
    if (boxclass* box = SelectedBox()) {
        // The name read at start-up stays while no setup file has become current (it may name
        // a file that was not there at start-up), so a run without a save or a recall keeps it.
        const std::string& named = currentSetupFile_.empty() ? lastSetupFileName_ : currentSetupFile_;
        SaveBoxSetupFile(true, lastSetupPath_, named, selectedHost_, box->Entries());
    }
}

void TBrioRemMainForm::ShutDownProgram() {
    if (closeDone_) return;
    // A close that could not wait any longer leaves the boxes to the window's end when a dialog
    // or a wait beneath still uses them.
    const bool keepBoxes = !RunningBeneath().empty();
    inCommand_ = true;
    ProgramClosing = true;
    TimerData->stop();
    PumpingWait(1000);
    WriteClosingFiles();
    if (!keepBoxes) {
        for (auto& box : boxes_) box.reset();  // stops their network links
    }
    closeDone_ = true;
    EndProgramRun(termination_, instanceLock_, this);
}

void TBrioRemMainForm::AbnormalClose() {
    if (closeDone_ || !logStarted_) return;
    closeDone_ = true;
    ProgramClosing = true;
    inCommand_ = true;
    WriteClosingFiles();
    EndErrorLog();
}
