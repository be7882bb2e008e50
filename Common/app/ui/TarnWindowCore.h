#pragma once
// The core both main windows are built on: what the host and the remote window do alike lives
// here once, and each window adds only what is its own (the host: its comm method, bitsync count
// and network command queue; the remote: its host list and menus, selection and host shutdown).
//  - Start: the single instance and the log, the termination handler, the PC report, the last
//    setup (the setup-file name read on its own, every position whose sections are there), the
//    colours, the first show.
//  - The 250 ms run loop: the tick with its once-a-second count, the status scan and its guards;
//    a box with cards (the host's) is polled, keeps its status records on their grid and sends
//    the last complete one while the tick is held.
//  - RefreshWindow and its guard, the caption, a panel change, SendSetup with its bounded wait for
//    a running tick, SendAllSetups, "Reload".
//  - "Save", "Save As" and "Recall" over the position on view and the program's setup-file
//    loader; the colours and their menus; the view switches; "About".
//  - The close: a request from the close box, a signal or a remote ends the open dialogs and
//    menus, the bounded close runs once nothing holds it, writes the files and ends the run.
//  - The controls and menu items both windows have, the menu items from one table.
// The flags (busy, timer running, refreshing, edited, the close) are the core's; whatever sets one
// for an operation does it through a scope guard.
#include "Common/app/ProgramIdentity.h"
#include "Common/app/SingleInstanceLock.h"
#include "Common/app/TerminationHandler.h"
#include "Common/app/UserOptionsFile.h"
#include "Common/app/ui/ProgramClose.h"
#include "Common/app/ui/TarnBoxView.h"
#include "Common/awareness/ProgramAwareness.h"
#include "Common/journal/JournalEvents.h"
#include "Common/model/TarnSetupFiles.h"
#include "Common/net/netclass.h"
#include "Common/trends/ui/BoxTrends.h"
#include "VexLibs/VexFlagGuard.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AlarmWindow;
class DatagramRecorder;
class MetricsServer;
struct MetricsSnapshot;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QTimer;

// The folder of the black-box recordings: StartDirectory + "/Recordings".
std::string RecordingFolderPath();

// Reads the sections of one position from a setup file the operator recalls into the entries;
// false: the file is refused ("INVALID SETUP FILE..ABORT LOAD") and the entries stay as they were.
using SetupFileLoader = bool (*)(const std::string& file, int position, BoxEntries& entries);

// What differs between the two windows where they run the same steps.
struct WindowCoreSetup {
    const ProgramIdentity& program;
    const char* formName = "";  // object names of the window and its client area
    const char* clientName = "";
    int width = 0;
    int height = 0;
    // The first row of the network panel: its caption, the label beside it, the captions' width.
    const char* identityCaption = "";
    const char* identityLabelName = "";
    int captionWidth = 0;
    // The tick sends the status records: a coarse timer would let them drift.
    bool preciseTimer = false;
    // The busy flag as a held close names it in the log ("busy", "in command").
    const char* busyName = "busy";
    // RefreshWindow runs while busy (the remote's first show refreshes before it clears busy).
    bool refreshesWhileBusy = false;
    // "  SIMULATION" in the caption in simulation mode.
    bool showsSimulation = false;
    // "-----START CloseProgram-----" and "-----END CloseProgram-----" in the log.
    bool logsCloseProgram = false;
    // A panel's change is sent after this pause, with SetupInProgress held (0: at once).
    int panelChangePauseMs = 0;
    // The slots with the FSP option stay read for their link analysis whatever is on view.
    bool readsFspSlots = false;
    SetupFileLoader loadSetupFile = nullptr;
    // The remote: a box per listed host, whose links go stale.
    bool remote = false;
};

class TarnWindowCore : public QMainWindow {
    Q_OBJECT
public:
    ~TarnWindowCore() override;

    // Start-up, creation. False: another copy runs (the message was shown); end the process.
    bool FormCreate();
    // The first show: the program's start on screen, then the run loop; once only.
    void FormShow();
    // The close query; true when the program has closed. While a dialog or an operation still
    // runs, it closes as soon as that has ended (at most 2 s on).
    bool FormCloseQuery();
    // A close asked for by the system (SIGTERM, SIGINT, SIGHUP), the window or a remote: the open
    // dialogs and menus end as Cancel and from now on nothing starts, draws or sends.
    void RequestClose();
    // The close itself: waits 1 s for a running tick, writes the files, lets the boxes go, ends
    // the run.
    void CloseProgram();
    // Closes as far as can be done without waiting or pumping events (fatal fault).
    void AbnormalClose();

    void TimerTick();
    void RefreshWindow();
    void UpdateCaption();
    // A panel's change of a slot of the box on view (SetupChangedMessage).
    void OnSetupChanged(int slot);
    // The slot's setup to its card (host) or its host (remote), once a running tick has ended
    // (at most 5 x 100 ms).
    void SendSetup(int position, int slot);
    // Every installed slot of every listed position, 50 ms apart.
    void SendAllSetups();
    void MenuReloadClick();

    // Setup files of the position on view.
    void Save1Click();
    void SaveAs1Click();
    void Recall1Click();

    // Colours ("Config/UserOptions.opt").
    void LoadColors();
    void SaveColors();
    void ApplyColors();
    void MenuBackgroundColorClick();
    void MenuDataColorClick();
    void MenuLabelColorClick();

    void CheckBoxViewExtFunctionsClick();
    void TabControlExtFuncionsChange();
    void CheckBoxViewFspHistoryClick();
    void About1Click();
    // The alarm window (opened, or raised when open) and the limits dialog.
    void MenuAlarmsClick();
    void MenuAlarmLimitsClick();
    AlarmWindow* Alarms() const;

    // State, for the program and its tests.
    bool Busy() const { return busy_; }
    bool Edited() const { return edited_; }
    void SetEdited(bool edited) { edited_ = edited; }
    bool Closed() const { return closeDone_; }
    const BoundedClose& Closer() const { return closer_; }
    int ScanIndex() const { return scanIndex_; }
    const std::string& CurrentSetupFile() const { return currentSetupFile_; }
    const std::string& LastSetupPath() const { return lastSetupPath_; }
    const UserColorSet& Colors() const { return colors_; }
    // The controls around the box's panels.
    TarnBoxView& View() { return *view_; }
    // The link-quality trends and their window (View > Trends).
    BoxTrends& Trends() { return *trends_; }
    // Link health, alarms and the journal.
    ProgramAwareness& Awareness() { return *awareness_; }
    // The metrics endpoint ([Metrics] Listen); null while it is off.
    MetricsServer* Metrics() const { return metrics_.get(); }
    // What the endpoint serves now.
    MetricsSnapshot MetricsNow();
    // The black-box recording of the network records ([Recording] Enabled); null while it is
    // off, in a replay and from the close on.
    DatagramRecorder* Recorder() const { return recorder_.get(); }
    // Replaying recordings: nothing is sent, recorded, journaled or served from now on.
    bool Replaying() const { return replaying_; }

    // Controls both windows have, named as the windows' controls.
    QFrame* PanelNetwork = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* LabelHostIpAddress = nullptr;
    QAction* Save1 = nullptr;
    QAction* SaveAs1 = nullptr;
    QAction* Recall1 = nullptr;
    QAction* MenuBackgroundColor = nullptr;
    QAction* MenuDataColor = nullptr;
    QAction* MenuLabelColor = nullptr;
    QAction* MenuTrends = nullptr;
    QAction* MenuAlarms = nullptr;       // View > Alarms
    QAction* MenuAlarmLimits = nullptr;  // Config > Alarm Limits
    QAction* MenuReload = nullptr;
    QAction* About1 = nullptr;
    QTimer* TimerData = nullptr;

protected:
    TarnWindowCore(const WindowCoreSetup& setup, QWidget* parent);

    // What each window has of its own.
    // The box of a position: the host's one box at 0, the remote's box of a host-list position.
    virtual boxclass* BoxAt(int position) const = 0;
    // The positions whose setups are sent and saved: the host's box, the remote's listed hosts.
    virtual int ListedPositions() const = 0;
    // The position on view (the remote's selected host).
    virtual int ViewedPosition() const { return 0; }
    // The host a setup command of the position goes to (remote); 0 for the host's own cards.
    virtual uint32_t TargetHost(int position) const {
        (void)position;
        return 0;
    }
    // Creation, after the PC report: the program's own files and state.
    virtual void CreateProgram() = 0;
    // The first show, busy: the program's start on screen (the host's box and cards).
    virtual void StartOnScreen() {}
    // Before the PC report: what the program checks of the PC first (the host's port driver).
    virtual void CheckPlatform() {}
    // Window messages other than SetupChangedMessage.
    virtual void OnProgramMessage(int message) { (void)message; }
    // RefreshWindow, with refreshing set, before the view: the window's own controls.
    virtual void RefreshOwnControls() {}
    // Why the slots' link analysis is read besides this window's view (a remote asks the host).
    virtual std::array<bool, 4> LinkAnalysisAskedElsewhere() const { return {}; }
    // "View Extended Functions" or its tab switched the slot on view (-1: none); withSetup: the
    // operator chose that slot.
    virtual void ExtFunctionsSwitched(boxclass* box, int slot, bool withSetup) {
        (void)box;
        (void)slot;
        (void)withSetup;
    }
    // The close was asked for (once).
    virtual void CloseRequested() {}
    // The close starts, before its wait.
    virtual void CloseStarts() {}
    // The program's own files, written before the colours and the setups at closing.
    virtual void WriteOwnFiles() {}
    // The boxes go at closing (stopping their links and drivers); keep: a dialog or a wait
    // beneath the close still uses them, and they go with the window.
    virtual void ReleaseBoxes(bool keep) = 0;
    // The program has closed; before the window goes and the run loop ends.
    virtual void AfterClose() {}

    boxclass* ViewedBox() const { return BoxAt(ViewedPosition()); }
    // The last setup of "Config/LastSetup.last": the setup-file name on its own (current when
    // that file is there, written back at closing while no other file has become current), and
    // the setups of every position below positions whose sections the file holds.
    void RestoreLastSetup(int positions);
    // Closes first when a window goes without one (to be called from the window's destructor).
    void CloseBeforeDestruction();
    // The menus both windows have, for the items each adds.
    QMenu* FileMenu() const { return fileMenu_; }
    QMenu* ConfigMenu() const { return config_; }
    QMenu* ColorsMenu() const { return colorsMenu_; }
    // A menu item (before: inserted before that item, else at the end).
    QAction* AddMenuItem(QMenu* menu, const char* name, const QString& caption, std::function<void()> handler,
                         QAction* before = nullptr);
    // The label beside the network panel's first caption.
    QLabel* IdentityLabel() const { return identity_; }

    // The listed hosts' addresses by position (remote); the host program lists none.
    virtual std::vector<std::string> ListedHostAddresses() const { return {}; }
    // The host list changed (remote): what was known of hosts that left goes.
    void HostListChanged();
    // What a box's link tells the recording: the records it sent, and the records it took in
    // (the remote keeps the status records of its listed hosts only).
    NetWireTap RecordingTap();
    // The program replays recordings from now on (for the rest of the run): the recording, the
    // journal and the metrics endpoint stop, and the caption says "REPLAY" with the replay's time.
    void EnterReplay();
    void ShowReplayTime(int64_t utcUs);
    // Before FormCreate: the program will replay from its start, so the recording, the journal
    // and the metrics endpoint never start.
    void PlanReplay() { replayPlanned_ = true; }
    // A status record of the host at position was taken into its box (remote): its link is
    // alive, its alarms are looked at now, and its setups are what the host shows.
    void HostRecordTaken(int position, uint32_t sequence);
    // A setup went to the cards (host) or to a host (remote): journaled as what it changed.
    void JournalSetupSent(int position, int slot, const SetupSource& source);
    // Where the setups sent within its scope come from (a recall, the start); else the panels.
    class SetupSourceScope {
    public:
        SetupSourceScope(TarnWindowCore& core, SetupSource source) : core_(core), saved_(core.setupSource_) {
            core_.setupSource_ = std::move(source);
        }
        ~SetupSourceScope() { core_.setupSource_ = saved_; }
        SetupSourceScope(const SetupSourceScope&) = delete;
        SetupSourceScope& operator=(const SetupSourceScope&) = delete;

    private:
        TarnWindowCore& core_;
        SetupSource saved_;
    };

    // An action that needs the cards, asked for while a card operation waits for its card (from
    // an event its waits let through): carried out once that has ended. True when deferred.
    bool DeferredBehindCardOperation(std::function<void()> action);
    // Runs what the window does with the cards as a card operation of the box on view (at once
    // when that box has no cards).
    void WithCards(const std::function<void()>& work);

    // Counts the operations using the box; the tick, a close and queued network commands wait
    // for none.
    class BoxUse {
    public:
        explicit BoxUse(TarnWindowCore& core) : core_(core) { ++core_.boxInUse_; }
        ~BoxUse() { --core_.boxInUse_; }
        BoxUse(const BoxUse&) = delete;
        BoxUse& operator=(const BoxUse&) = delete;

    private:
        TarnWindowCore& core_;
    };
    // Busy for the scope of an operation of the window's own.
    FlagGuard HoldBusy() { return FlagGuard(busy_); }
    int BoxInUse() const { return boxInUse_; }
    bool TimerRunning() const { return timerRunning_; }
    bool Refreshing() const { return refreshing_; }
    bool LogStarted() const { return logStarted_; }

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    std::unique_ptr<TarnBoxView> view_;
    std::unique_ptr<BoxTrends> trends_;
    std::unique_ptr<ProgramAwareness> awareness_;

private:
    void BuildControls();
    void BuildMenus();
    void OnWindowMessage(int message, int wParam, int lParam);
    void KeepTimerOnGrid(boxclass& box);
    void SwitchExtFunctions(bool withSetup);
    // "Recall" while SetupInProgress is held.
    void RecallSetupFile();
    std::string CloseHolder() const;
    void FinishClose(bool forced);
    void WriteClosingFiles();
    // Link health, alarms and the journal, from creation on; the own address once the link has it.
    void StartAwareness();
    void AwarenessKnowsOwnAddress();
    // The metrics endpoint from the settings; every tick counts its lateness and publishes.
    void StartMetrics();
    void MetricsTick();
    // The recording from the settings, at creation.
    void StartRecording();
    // Awareness on each tick: the remote's hosts' links and alarms, the host's own cards.
    void AwarenessTick(boxclass* box, bool polledSlotValid, int polledSlot);
    AlarmInputs AlarmInputsOf(int position);
    // The stale look of the box on view and the text of the network panel's heading line.
    void ShowAwareness();

    const WindowCoreSetup setup_;
    bool busy_ = true;
    bool timerRunning_ = false;
    bool refreshing_ = false;
    bool edited_ = false;
    int boxInUse_ = 0;
    int tickCount_ = 0;
    int scanIndex_ = 0;
    std::string lastSetupPath_;
    std::string currentSetupFile_;
    std::string lastSetupFileName_;  // the last-setup file's entry as read at start-up
    UserColorSet colors_;
    QLabel* identity_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* config_ = nullptr;
    QMenu* colorsMenu_ = nullptr;
    SingleInstanceLock instanceLock_;
    TerminationHandler termination_;
    bool logStarted_ = false;
    bool firstShowDone_ = false;
    bool placedOnScreen_ = false;  // centred on the screen at the first show
    BoundedClose closer_;
    bool closeDone_ = false;
    QLabel* linkState_ = nullptr;
    // The remote's links are checked ten times a second: a silent host is marked stale within a
    // tenth of a second of its last second, not at the next tick.
    QTimer* linkCheck_ = nullptr;
    std::unique_ptr<MetricsServer> metrics_;
    std::unique_ptr<DatagramRecorder> recorder_;
    std::vector<std::array<uint8_t, 4>> listedSenders_;  // the listed hosts' addresses
    bool replaying_ = false;
    bool replayPlanned_ = false;
    std::string replayCaption_;
    QPointer<AlarmWindow> alarmWindow_;
    double startUtcSeconds_ = 0;
    uint64_t ticksLate_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastTickAt_;
    SetupSource setupSource_;
    // Host: the setups last sent to the cards (the journal's "before"); remote: the setups each
    // host showed in its last status record.
    std::array<std::optional<bitsyncsetupstruct>, 4> sentSetups_{};
    // Host: the slots polled since the start (or since they were installed).
    std::array<bool, 4> polledOnce_{};
    std::array<std::array<bitsyncsetupstruct, 4>, kAwarenessHosts> shownSetups_{};
};
