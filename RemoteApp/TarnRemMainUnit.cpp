#include "RemoteApp/TarnRemMainUnit.h"

#include "Common/panels/TarnCmnBitsyncLaMmiUnit.h"
#include "Common/panels/TarnCmnBitsyncMmiUnit.h"
#include "RemoteApp/RemoteProgramInfo.h"
#include "RemoteApp/RemoteSetupFiles.h"
#include "RemoteApp/TarnRemoteHostManagerUnit.h"
#include "Common/recording/ReplaySession.h"
#include "Common/recording/ui/ReplayControlWindow.h"
#include "VexLibs/VexFlagGuard.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexWait.h"

#include <QFrame>
#include <QLabel>

#include <algorithm>

namespace {
// A file saved for other positions is taken too: the selected host's setups stay as they are,
// and the file still becomes the current one.
bool LoadListedHostSetup(const std::string& file, int position, BoxEntries& entries) {
    return LoadHostSetupFile(file, position, entries) != HostSetupLoad::Invalid;
}

const WindowCoreSetup kRemoteWindow{
    .program = kRemoteProgram, .formName = "BrioRemMainForm", .clientName = "BrioRemMainClient", .width = 529,
    .height = 618, .identityCaption = "Viewing Tarn Number", .identityLabelName = "LabelHostIndex",
    .captionWidth = 120, .busyName = "in command", .refreshesWhileBusy = true, .loadSetupFile = &LoadListedHostSetup,
    .remote = true};
}  // namespace

TBrioRemMainForm::TBrioRemMainForm(QWidget* parent) : TarnWindowCore(kRemoteWindow, parent) { BuildOwnControls(); }

TBrioRemMainForm::~TBrioRemMainForm() {
    CloseBeforeDestruction();
    delete replayWindow_;  // it shows the session, which goes with this window's members
    ReleaseBoxes(false);
}

boxclass* TBrioRemMainForm::Box(int position) const {
    return ValidHost(position) ? boxes_[static_cast<size_t>(position)].get() : nullptr;
}

std::vector<std::string> TBrioRemMainForm::ListedHostAddresses() const {
    return std::vector<std::string>(hosts_.ipTexts.begin(), hosts_.ipTexts.begin() + hosts_.count);
}

uint32_t TBrioRemMainForm::TargetHost(int position) const {
    return ValidHost(position) ? hosts_.hostIds[static_cast<size_t>(position)] : 0;
}

// ---------------------------------------------------------------------------------------------
// Start-up

void TBrioRemMainForm::CreateProgram() {
    selectedHost_ = 0;
    hosts_ = RemoteHostList{};
    ReadHostList(HostListPath(), hosts_);
    BuildHostMenus();
    CreateBoxes();
    // Every listed position (position 0 also with an empty list).
    RestoreLastSetup(std::max(hosts_.count, 1));
    SendAllSetups();  // nothing yet: no box has heard from its host
    LoadColors();
    ApplyColors();
    if (!replayAtStart_.empty()) ReplayFromStart();
    UpdateCaption();
}

void TBrioRemMainForm::CreateBoxes() {
    const NetCallback onRecord = [this](const std::string& sender, NetStatusBuffer& record, NetCommandBuffer&,
                                        int kind) { OnHostStatus(sender, record, kind); };
    boxclass::ReadStartOptions();
    for (int position = 0; position < kMaxRemoteHosts; ++position) {
        auto box = std::make_unique<boxclass>(CardDriverFactory{}, 0, position, onRecord, view_->PanelFactory());
        box->SetWireTap(RecordingTap());
        // A replay from the start never opens a link.
        if (replayAtStart_.empty()) box->StartBox(position == 0);
        boxes_[static_cast<size_t>(position)] = std::move(box);
    }
}

void TBrioRemMainForm::RefreshOwnControls() {
    LabelHostIndex->setText(QString::number(selectedHost_ + 1));
    LabelHostIpAddress->setText(QString::fromStdString(hosts_.ipTexts[static_cast<size_t>(selectedHost_)]));
    UpdateHostMenus();
    trends_->ShowBox(hosts_.ipTexts[static_cast<size_t>(selectedHost_)]);
}

// ---------------------------------------------------------------------------------------------
// Status records in

void TBrioRemMainForm::OnHostStatus(const std::string& sender, const NetStatusBuffer& record, int kind) {
    if (SetupInProgress || ProgramClosing || kind != kNetKindStatus) return;
    const RoutedStatus routed = RouteHostStatus(hosts_, boxes_, sender, record);
    if (routed.position < 0) return;
    HostRecordTaken(routed.position, routed.sequence);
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

void TBrioRemMainForm::ExtFunctionsSwitched(boxclass* box, int slot, bool withSetup) {
    // Only the slot on view is wanted: the host then reads the link analysis of that one card.
    if (!box) return;
    box->SendLinkAnalysisView(slot, TargetHost(selectedHost_));
    if (slot < 0) return;
    if (TTarnCmnBitsyncLaMmiForm* panel = box->LinkAnalysisPanel(slot)) panel->show();
    if (withSetup) SendSetup(selectedHost_, slot);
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
        FlagGuard command = HoldBusy();
        box->SendHostShutdown(hosts_.hostIds[static_cast<size_t>(host)]);
        Awareness().Journal(ShutdownSentEvent(JournalAddress(hosts_.ipTexts[static_cast<size_t>(host)])));
    }
    box->SetBitsyncCount(0);
    RefreshWindow();
}

void TBrioRemMainForm::MenuHostsClick() {
    {
        FlagGuard setup(SetupInProgress);
        PumpingWait(10);
        if (ProgramClosing) return;
        WriteHostList(HostListPath(), hosts_);  // the dialog starts from the list in use
        {
            TTarnRemoteHostManagerDlg dialog(this, hosts_);
            dialog.Execute();
        }
        if (ProgramClosing) return;  // the dialog was ended by a close
        trends_->KeepOnly(std::vector<std::string>(hosts_.ipTexts.begin(), hosts_.ipTexts.begin() + hosts_.count));
        HostListChanged();
    }
    RefreshWindow();
}

// ---------------------------------------------------------------------------------------------
// Closing

void TBrioRemMainForm::WriteOwnFiles() {
    // A replay's list holds the hosts of its recordings: the file keeps the operator's.
    if (!Replaying()) WriteHostList(HostListPath(), hosts_);
}

void TBrioRemMainForm::ReleaseBoxes(bool keep) {
    if (keep) return;
    for (auto& box : boxes_) box.reset();  // stops their network links
}
