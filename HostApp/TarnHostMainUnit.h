#pragma once
// The host program's main window: owns the VOR box, runs the 250 ms status loop, lays out the
// panels of the four bitsync slots, shows the lock state of every slot, carries out the commands
// that remotes send and offers the setup-file and configuration menus.
#include "Common/app/ProgramClose.h"
#include "Common/app/SingleInstanceLock.h"
#include "Common/app/TarnBoxView.h"
#include "Common/app/TerminationHandler.h"
#include "Common/app/UserOptionsFile.h"
#include "Common/box/boxclass.h"
#include "Common/cards/HostCardDriver.h"
#include "Common/model/NetRecords.h"
#include "Common/trends/ui/BoxTrends.h"

#include <QMainWindow>

#include <array>
#include <deque>
#include <functional>
#include <string>

class QAction;
class QFrame;
class QLabel;
class QTimer;

class TBrioHostMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TBrioHostMainForm(QWidget* parent = nullptr);
    ~TBrioHostMainForm() override;

    // The card driver of the box; default: the LPT/RS-232 driver. Tests and benchmarks give
    // their own; must be set before the first show.
    void SetCardDriverFactory(HostCardDriverFactory factory) { makeDriver_ = std::move(factory); }

    // Start-up, first half. False: another copy runs (the message was shown); end the process.
    bool FormCreate();
    // Start-up, second half; acts only on the first show.
    void FormShow();
    // Closing as the window's close query runs it; true when the program has closed. While a
    // dialog or an operation still runs, it closes as soon as that has ended (at most 2 s on).
    bool FormCloseQuery();
    // A close asked for by the system (SIGTERM, SIGINT, SIGHUP) or by the window: the open
    // dialogs and menus end as Cancel, queued network commands are dropped and new ones refused.
    void RequestClose();

    void TimerTick();
    void RefreshWindow();
    void UpdateCaption();
    void OnSetupChanged(int slot);
    void SendSetup(int slot);
    void SendAllSetups();
    void CloseProgram();
    void OnNetCommand(const std::string& sender, const netcommandstruct& command);
    void OnRemoteShutdown();
    // Closes as far as can be done without waiting or pumping events (fatal fault).
    void AbnormalClose();

    // Setup files.
    void Save1Click();
    void SaveAs1Click();
    void Recall1Click();

    // Configuration.
    void ReadHostConfig();
    void WriteHostConfig();
    void ReadUserOptions();
    void WriteUserOptions();
    void SetDefaultColors();
    void ApplyUserColors();
    void MenuNumberofBitsyncsClick();
    void MenuBackgroundColorClick();
    void MenuDataColorClick();
    void MenuLabelColorClick();
    void MenuCommLPTClick();
    void MenuComm232Click();
    void MenuReloadClick();
    void CheckBoxViewExtFunctionsClick();
    void TabControlExtFuncionsChange();
    void CheckBoxViewFspHistoryClick();
    void About1Click();

    // State, for the program and its tests.
    boxclass* Box() const { return box_.get(); }
    bool Busy() const { return busy_; }
    bool Edited() const { return edited_; }
    void SetEdited(bool edited) { edited_ = edited; }
    bool Closed() const { return closeDone_; }
    int ConfiguredBitsyncCount() const { return bitsyncCount_; }
    int ScanIndex() const { return scanIndex_; }
    const std::string& CurrentSetupFile() const { return currentSetupFile_; }
    const std::string& LastSetupPath() const { return lastSetupPath_; }
    const UserColorSet& Colors() const { return colors_; }
    int PendingNetCommands() const { return static_cast<int>(pendingCommands_.size()); }
    // The link-analysis flags of the last remote command, per slot.
    const std::array<bool, 4>& RemoteLinkAnalysis() const { return remoteLinkAnalysis_; }
    const BoundedClose& Closer() const { return closer_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct PendingCommand {
        std::string sender;
        netcommandstruct command;
    };
    // Counts the operations that are using the box; closing and network commands wait for 0.
    class BoxUse {
    public:
        explicit BoxUse(TBrioHostMainForm& form) : form_(form) { ++form_.boxInUse_; }
        ~BoxUse() { --form_.boxInUse_; }

    private:
        TBrioHostMainForm& form_;
    };

    void BuildControls();
    void BuildMenus();
    // The first show's work: the box, the cards' links, the last setup, the colours.
    void StartBoxAndCards();
    // "Recall" while SetupInProgress is held.
    void RecallSetupFile();
    void OnWindowMessage(int message, int wParam, int lParam);
    void OnLinkCallback(const std::string& sender, NetCommandBuffer& commandBuffer, int kind);
    void RunPendingNetCommands();
    void KeepTimerOnGrid();
    // A menu or panel action that needs the cards, asked for while a card operation waits (from
    // an event its waits let through): carried out once that has ended. True when deferred.
    bool DeferredBehindCardOperation(std::function<void()> action);
    // Runs what the window does with the cards itself as a card operation of the box (directly
    // when there is no box yet).
    void WithCards(const std::function<void()>& work);
    void ExecuteNetCommand(const std::string& sender, const netcommandstruct& command);
    std::string CloseHolder() const;
    void FinishClose(bool forced);
    void DropPendingNetCommands();
    void KillComLinks(int count);
    void InitComLinks(int count);
    int BoxCount() const;
    void WriteClosingFiles();
    std::string HostAddress();

public:
    // The controls around the box's panels.
    TarnBoxView& View() { return *view_; }
    // The box's link-quality trends and their window (View > Trends).
    BoxTrends& Trends() { return *trends_; }

    // Controls of the host's own, named as the window's controls.
    QFrame* PanelNetwork = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* LabelHostName = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* LabelHostIpAddress = nullptr;
    QAction* Save1 = nullptr;
    QAction* SaveAs1 = nullptr;
    QAction* Recall1 = nullptr;
    QAction* MenuNumberofBitsyncs = nullptr;
    QAction* MenuBackgroundColor = nullptr;
    QAction* MenuDataColor = nullptr;
    QAction* MenuLabelColor = nullptr;
    QAction* MenuCommLPT = nullptr;
    QAction* MenuComm232 = nullptr;
    QAction* MenuTrends = nullptr;
    QAction* MenuReload = nullptr;
    QAction* About1 = nullptr;
    QTimer* TimerData = nullptr;

private:
    bool busy_ = true;
    bool timerRunning_ = false;
    bool refreshing_ = false;
    bool edited_ = false;
    int tickCount_ = 0;
    int bitsyncCount_ = 0;
    int scanIndex_ = 0;
    std::string lastSetupPath_;
    std::string currentSetupFile_;
    UserColorSet colors_;
    std::unique_ptr<TarnBoxView> view_;
    std::unique_ptr<BoxTrends> trends_;
    std::unique_ptr<boxclass> box_;
    HostCardDriverFactory makeDriver_;
    // The card driver the box owns, as the window uses it itself: the serial links of its card
    // objects and its comm method. Null before the box is built and after it has gone.
    HostCardDriver* cardLinks_ = nullptr;
    SingleInstanceLock instanceLock_;
    TerminationHandler termination_;
    int boxInUse_ = 0;
    std::deque<PendingCommand> pendingCommands_;
    std::array<bool, 4> remoteLinkAnalysis_{};  // a remote asks for the slot's link analysis
    bool pendingRunScheduled_ = false;
    std::string shutdownSender_;
    bool shutdownRequested_ = false;  // a remote's shutdown command came: power off after closing
    bool shutdownAnnounced_ = false;
    BoundedClose closer_;
    bool closeDone_ = false;
    bool logStarted_ = false;
    bool firstShowDone_ = false;
    bool placedOnScreen_ = false;  // centred on the screen at the first show
    bool startedInLptMode_ = true;  // the box probed the cards over the parallel port at start-up
};
