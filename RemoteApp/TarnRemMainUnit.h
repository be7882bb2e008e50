#pragma once
// The remote program's main window: one remote box per host-list position (32), the panels of
// the selected host drawn from the status records that host broadcasts, every operator change
// sent to that host as a command record, the host list and its manager, and the shutdown of one
// or all hosts. What it does as the host's window does (start, run loop, setup files per host
// position, colours, close) is the window core's.
//
// One receiver serves all 32 boxes: only the link of box 0 binds the status port, and the
// window routes each record to the box of the listed host whose address sent it.
#include "Common/app/ui/TarnWindowCore.h"
#include "Common/box/boxclass.h"
#include "Common/model/NetRecords.h"
#include "RemoteApp/RemoteHostList.h"
#include "RemoteApp/RemoteStatusRouting.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class ReplaySession;
class ReplayControlWindow;
class QLabel;
class QMenu;

class TBrioRemMainForm : public TarnWindowCore {
    Q_OBJECT
public:
    explicit TBrioRemMainForm(QWidget* parent = nullptr);
    ~TBrioRemMainForm() override;

    // A datagram from the link: kind kNetKindStatus for a status record; sender normalised.
    void OnHostStatus(const std::string& sender, const NetStatusBuffer& record, int kind);
    void HostSelectItemClick(int index);
    void HostShutdownItemClick(int index);
    void HostShutDownAllClick();
    void ShutDownHost(int host);
    void MenuHostsClick();

    // Replay ("File > Replay...", TarnRemote --replay FILE...): the status records of recordings
    // play through the panels, trends and alarms as if their hosts were live. From the first
    // replay on the remote sends nothing and its network links are gone (no port is bound); a
    // host heard in a recording that is not listed joins the list for the run (the host list file
    // stays as it was). The recordings to replay from the start, before FormCreate (the program
    // then never opens a network link).
    void ReplayAtStart(std::vector<std::string> paths) {
        replayAtStart_ = std::move(paths);
        if (!replayAtStart_.empty()) PlanReplay();
    }
    // Opens the recordings and plays them; false (the problems named) when none can be replayed.
    bool StartReplay(const std::vector<std::string>& paths, std::vector<std::string>& problems);
    void MenuReplayClick();
    ReplaySession* Replay() const { return replay_.get(); }
    ReplayControlWindow* ReplayControls() const;
    // One status record of a recording, as its host sent it (senderAddress in plain decimal).
    void ReplayStatusRecord(const std::string& senderAddress, const std::vector<uint8_t>& datagram);

    // State, for the program and its tests.
    boxclass* Box(int position) const;
    boxclass* SelectedBox() const { return Box(selectedHost_); }
    int SelectedHost() const { return selectedHost_; }
    const RemoteHostList& Hosts() const { return hosts_; }
    // Set from creation until the first show, while a command is sent and from the close on.
    bool InCommand() const { return Busy(); }

    // Controls of the remote's own, named as the window's controls.
    QLabel* LabelHostIndex = nullptr;
    QAction* MenuHosts = nullptr;
    QMenu* MenuHostShutDownSingle = nullptr;
    QAction* MenuHostShutDownAll = nullptr;
    QMenu* MenuSelectHost = nullptr;
    QAction* MenuReplay = nullptr;  // File > Replay...

protected:
    boxclass* BoxAt(int position) const override { return Box(position); }
    int ListedPositions() const override { return hosts_.count; }
    int ViewedPosition() const override { return selectedHost_; }
    uint32_t TargetHost(int position) const override;
    std::vector<std::string> ListedHostAddresses() const override;
    void CreateProgram() override;
    void RefreshOwnControls() override;
    void ExtFunctionsSwitched(boxclass* box, int slot, bool withSetup) override;
    void WriteOwnFiles() override;
    void ReleaseBoxes(bool keep) override;

private:
    void BuildOwnControls();
    void BuildHostMenus();
    // The host menus' items; opening: the "Select Host" menu opens and its items say each host's state.
    void UpdateHostMenus(bool opening = false);
    void CreateBoxes();
    // The first replay: the links go, the controls that would send are disabled, the replay
    // window shows.
    void EnterReplayMode();
    void DisableSendingControls();
    // The replay of the recordings given at the start (creation): replay mode in any case.
    void ReplayFromStart();
    // Opens recordings into the session (a new one for the first replay) and plays them.
    bool OpenAndPlay(const std::function<bool(ReplaySession&)>& open);
    // The session opened: replay mode, the replay window, play.
    void PlayReplay();
    bool ValidHost(int host) const { return host >= 0 && host < kMaxRemoteHosts; }

    int selectedHost_ = 0;
    RemoteHostList hosts_;
    RemoteBoxes boxes_;
    std::vector<std::string> replayAtStart_;
    std::unique_ptr<ReplaySession> replay_;
    QPointer<ReplayControlWindow> replayWindow_;
};
