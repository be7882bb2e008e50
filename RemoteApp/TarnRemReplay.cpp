// The remote's replay of recordings: the status records of the files play through the boxes,
// panels, trends and alarms as the network's would, and nothing is sent.
#include "RemoteApp/TarnRemMainUnit.h"

#include "Common/panels/TarnCmnBitsyncLaMmiUnit.h"
#include "Common/panels/TarnCmnBitsyncMmiUnit.h"
#include "Common/recording/ReplaySession.h"
#include "Common/recording/ui/ReplayChooser.h"
#include "Common/recording/ui/ReplayControlWindow.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexNetUtils.h"
#include "VexLibs/ui/VexPrompts.h"

#include <QAction>
#include <QMenu>

#include <cstring>

namespace {
std::unique_ptr<ReplaySession> MakeSession(TBrioRemMainForm& window) {
    return std::make_unique<ReplaySession>(
        ThePlatformConfig().StatusPort,
        [&window](const std::string& sender, const std::vector<uint8_t>& datagram, int64_t) {
            window.ReplayStatusRecord(sender, datagram);
        });
}
}  // namespace

ReplayControlWindow* TBrioRemMainForm::ReplayControls() const { return replayWindow_.data(); }

bool TBrioRemMainForm::OpenAndPlay(const std::function<bool(ReplaySession&)>& open) {
    // A first session that opens nothing is dropped; when a later one opens nothing, what played
    // before goes on.
    std::unique_ptr<ReplaySession> fresh = replay_ ? nullptr : MakeSession(*this);
    if (!open(replay_ ? *replay_ : *fresh)) return false;
    if (fresh) replay_ = std::move(fresh);
    PlayReplay();
    return true;
}

bool TBrioRemMainForm::StartReplay(const std::vector<std::string>& paths, std::vector<std::string>& problems) {
    return OpenAndPlay([&](ReplaySession& session) { return session.Open(paths, problems); });
}

void TBrioRemMainForm::MenuReplayClick() {
    if (ProgramClosing) return;
    // The chooser names the files left out.
    OpenAndPlay([this](ReplaySession& session) {
        return ChooseAndOpenReplay(this, RecordingFolderPath(), session) && !ProgramClosing;
    });
}

void TBrioRemMainForm::ReplayFromStart() {
    EnterReplayMode();
    std::vector<std::string> problems;
    const bool opened = StartReplay(replayAtStart_, problems);
    for (const std::string& problem : problems) LogInfo("Replay: " + problem, 1);
    const std::string text = ReplayProblemsText(problems, !opened);
    if (!text.empty()) ShowMessage(this, kReplayCaption, text + (opened ? "" : "\nChoose others with File > Replay..."));
}

void TBrioRemMainForm::EnterReplayMode() {
    if (Replaying()) return;
    EnterReplay();
    // The links go: a replaying remote binds no port and sends nothing.
    for (auto& box : boxes_) {
        if (box) box->StopNetLink();
    }
    DisableSendingControls();
    if (!replay_) replay_ = MakeSession(*this);
    connect(replay_.get(), &ReplaySession::TimeChanged, this, [this](qint64 utcUs) { ShowReplayTime(utcUs); });
}

void TBrioRemMainForm::PlayReplay() {
    EnterReplayMode();
    LogInfo("Replay of " + std::to_string(replay_->Paths().size()) + " recording(s), the first " +
                replay_->Paths().front(),
            0);
    ShowReplayTime(replay_->NowUs());
    if (!replayWindow_) replayWindow_ = new ReplayControlWindow(*replay_, this);
    replayWindow_->show();
    replayWindow_->raise();
    replay_->Play();
}

void TBrioRemMainForm::DisableSendingControls() {
    for (QAction* item : {Recall1, MenuReload, MenuHosts, MenuHostShutDownAll}) {
        if (item) item->setEnabled(false);
    }
    if (MenuHostShutDownSingle) MenuHostShutDownSingle->setEnabled(false);
    // The panels' controls send a setup command when changed; they show and do not take input.
    for (auto& box : boxes_) {
        if (!box) continue;
        for (int slot = 0; slot < 4; ++slot) {
            if (QWidget* panel = box->SetupPanel(slot)) panel->setEnabled(false);
            if (QWidget* panel = box->LinkAnalysisPanel(slot)) panel->setEnabled(false);
        }
    }
}

void TBrioRemMainForm::ReplayStatusRecord(const std::string& senderAddress, const std::vector<uint8_t>& datagram) {
    // The record as the link hands it on: its first kNetStatusSize bytes (a key trailer after
    // them was checked when it was received).
    if (ProgramClosing || datagram.size() < kNetStatusSize) return;
    const std::string sender = NormalizeIpText(senderAddress);
    // A host the list does not name joins it for this run.
    if (HostPositionOf(hosts_, sender) < 0 && AppendHost(hosts_, sender)) {
        LogInfo("Replay: host " + senderAddress + " is position " + std::to_string(hosts_.count), 0);
        HostListChanged();
        UpdateHostMenus();
    }
    NetStatusBuffer record{};
    std::memcpy(record.data(), datagram.data(), record.size());
    OnHostStatus(sender, record, kNetKindStatus);
}
