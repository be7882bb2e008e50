#pragma once
// The remote program's main window: one remote box per host-list position (32), the panels of
// the selected host drawn from the status records that host broadcasts, every operator change
// sent to that host as a command record, setups saved and recalled per host position, the host
// list and its manager, and the shutdown of one or all hosts.
//
// One receiver serves all 32 boxes: only the link of box 0 binds the status port, and the
// window routes each record to the box of the listed host whose address sent it.
#include "Common/app/ProgramClose.h"
#include "Common/app/SingleInstanceLock.h"
#include "Common/app/TarnBoxView.h"
#include "Common/app/TerminationHandler.h"
#include "Common/app/UserOptionsFile.h"
#include "Common/box/boxclass.h"
#include "Common/model/NetRecords.h"
#include "Common/trends/ui/BoxTrends.h"
#include "RemoteApp/RemoteHostList.h"
#include "RemoteApp/RemoteStatusRouting.h"

#include <QMainWindow>

#include <memory>
#include <string>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QTimer;

class TBrioRemMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TBrioRemMainForm(QWidget* parent = nullptr);
    ~TBrioRemMainForm() override;

    // Start-up (the window's creation). False: another copy runs (the message was shown); end
    // the process.
    bool FormCreate();
    // The first show: the window is drawn and the run loop starts.
    void FormShow();
    // The close query; true when the program has closed. While a dialog or an action still runs,
    // it closes as soon as that has ended (at most 2 s on).
    bool FormCloseQuery();
    // A close asked for by the system (SIGTERM, SIGINT, SIGHUP) or by the window: the open
    // dialogs and menus end as Cancel and nothing is sent any more.
    void RequestClose();
    void ShutDownProgram();
    // Closes as far as can be done without waiting or pumping events (fatal fault).
    void AbnormalClose();

    void TimerTick();
    void RefreshWindow();
    void UpdateCaption();
    void OnSetupChanged(int slot);
    void SendSetup(int host, int slot);
    void SendAllSetups();
    // A datagram from the link: kind kNetKindStatus for a status record; sender normalised.
    void OnHostStatus(const std::string& sender, const NetStatusBuffer& record, int kind);
    void HostSelectItemClick(int index);
    void HostShutdownItemClick(int index);
    void HostShutDownAllClick();
    void ShutDownHost(int host);
    void MenuReloadClick();
    void MenuHostsClick();

    void LoadColors();
    void SaveColors();
    void ApplyColors();
    void MenuBackgroundColorClick();
    void MenuDataColorClick();
    void MenuLabelColorClick();
    void Save1Click();
    void SaveAs1Click();
    void Recall1Click();
    void About1Click();
    void CheckBoxViewExtFunctionsClick();
    void TabControlExtFuncionsChange();
    void CheckBoxViewFspHistoryClick();

    // State, for the program and its tests.
    boxclass* Box(int position) const;
    boxclass* SelectedBox() const { return Box(selectedHost_); }
    int SelectedHost() const { return selectedHost_; }
    const RemoteHostList& Hosts() const { return hosts_; }
    bool Edited() const { return edited_; }
    void SetEdited(bool edited) { edited_ = edited; }
    bool InCommand() const { return inCommand_; }
    bool Closed() const { return closeDone_; }
    const BoundedClose& Closer() const { return closer_; }
    int ScanIndex() const { return scanIndex_; }
    const std::string& CurrentSetupFile() const { return currentSetupFile_; }
    const std::string& LastSetupPath() const { return lastSetupPath_; }
    const UserColorSet& Colors() const { return colors_; }
    TarnBoxView& View() { return *view_; }
    // The hosts' link-quality trends and the window of the selected host's (View > Trends).
    BoxTrends& Trends() { return *trends_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void BuildMenus();
    void BuildHostMenus();
    void UpdateHostMenus();
    void CreateBoxes();
    void RestoreLastSetup();
    // The extended functions follow their switch and tab: the wanted flags, the panel on view
    // and the host's link-analysis view, then (withSetup) a setup command for the slot on view.
    void SwitchExtFunctions(bool withSetup);
    void OnWindowMessage(int message, int wParam, int lParam);
    std::string CloseHolder() const;
    void FinishClose(bool forced);
    // "Recall" while SetupInProgress is held.
    void RecallSetupFile(boxclass& box);
    void WriteClosingFiles();
    bool ValidHost(int host) const { return host >= 0 && host < kMaxRemoteHosts; }

public:
    // Controls of the remote's own, named as the window's controls.
    QFrame* PanelNetwork = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* LabelHostIndex = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* LabelHostIpAddress = nullptr;
    QAction* Save1 = nullptr;
    QAction* SaveAs1 = nullptr;
    QAction* Recall1 = nullptr;
    QAction* MenuHosts = nullptr;
    QAction* MenuBackgroundColor = nullptr;
    QAction* MenuDataColor = nullptr;
    QAction* MenuLabelColor = nullptr;
    QMenu* MenuHostShutDownSingle = nullptr;
    QAction* MenuHostShutDownAll = nullptr;
    QAction* MenuTrends = nullptr;
    QAction* MenuReload = nullptr;
    QMenu* MenuSelectHost = nullptr;
    QAction* About1 = nullptr;
    QTimer* TimerData = nullptr;

private:
    bool inCommand_ = true;
    bool timerRunning_ = false;
    bool refreshing_ = false;
    bool edited_ = false;
    int tickCount_ = 0;
    int scanIndex_ = 0;
    int selectedHost_ = 0;
    RemoteHostList hosts_;
    std::string lastSetupPath_;
    std::string currentSetupFile_;
    std::string lastSetupFileName_;  // the last-setup file's entry as read at start-up
    UserColorSet colors_;
    std::unique_ptr<TarnBoxView> view_;
    std::unique_ptr<BoxTrends> trends_;
    RemoteBoxes boxes_;
    SingleInstanceLock instanceLock_;
    TerminationHandler termination_;
    bool logStarted_ = false;
    bool firstShowDone_ = false;
    bool placedOnScreen_ = false;  // centred on the screen at the first show
    BoundedClose closer_;
    bool closeDone_ = false;
};
