// The window core's commands: setups to the cards or hosts, "Reload", the setup files, the
// colours, the view switches and "About".
#include "Common/app/ui/TarnWindowCore.h"

#include "Common/app/ui/ProgramStart.h"
#include "Common/panels/TarnPanelLook.h"
#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexFlagGuard.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"
#include "VexLibs/VexTimeUnit.h"
#include "VexLibs/VexWait.h"
#include "VexLibs/ui/VexPrompts.h"

#include <QFrame>
#include <QLabel>
#include <QTimer>

namespace {
constexpr int kRetryMs = 50;
constexpr const char* kReadOnlyText = "The file is set to Read Only.  Fix it before saving the file";
}  // namespace

// ---------------------------------------------------------------------------------------------
// Setups to the cards or hosts

bool TarnWindowCore::DeferredBehindCardOperation(std::function<void()> action) {
    boxclass* box = ViewedBox();
    if (!box || !box->CardOperationBusy()) return false;
    box->AfterCardOperations(std::move(action));
    return true;
}

void TarnWindowCore::WithCards(const std::function<void()>& work) {
    boxclass* box = ViewedBox();
    if (box && box->IsHost()) {
        box->RunCardOperation(work);
    } else {
        work();
    }
}

void TarnWindowCore::OnSetupChanged(int slot) {
    // Ignored while a command or a setup is in progress: the edit stays in the box's record and
    // goes with the next setup of the slot.
    if (ProgramClosing) return;
    boxclass* box = ViewedBox();
    if (!box) return;
    // A change made while a card operation waits for its card is sent once that has ended.
    if (DeferredBehindCardOperation([this, slot] { OnSetupChanged(slot); })) return;
    if (busy_ || SetupInProgress) return;
    if (slot < 0 || slot >= box->BitsyncCount()) slot = 0;
    if (timerRunning_ || boxInUse_ > 0) {
        // A panel change made while a poll is talking to a card: the new setup is already in the
        // slot's record, so send it as soon as the poll has finished instead of dropping it.
        QTimer::singleShot(kRetryMs, this, [this, slot] { OnSetupChanged(slot); });
        return;
    }
    {
        FlagGuard setup(SetupInProgress);
        if (setup_.panelChangePauseMs > 0) PumpingWait(setup_.panelChangePauseMs);
        SendSetup(ViewedPosition(), slot);
    }
    edited_ = true;
    UpdateCaption();
    BeepClick();
}

void TarnWindowCore::SendSetup(int position, int slot) {
    boxclass* box = BoxAt(position);
    if (ProgramClosing || !box || slot < 0 || slot >= box->BitsyncCount()) return;
    WithCards([this, box, position, slot] {
        if (ProgramClosing || BoxAt(position) != box || slot >= box->BitsyncCount()) return;
        {
            BoxUse use(*this);
            FlagGuard busy(busy_);
            for (int attempt = 0; attempt < 5 && timerRunning_; ++attempt) PumpingWait(100);
            if (ProgramClosing || BoxAt(position) != box) return;
            // The box clears SetupInProgress when it has sent; an action that holds it (a recall,
            // a reload) keeps holding it, or a status record arriving between two of its sends
            // would put the host's old setups back into the box before they are sent.
            FlagGuard setupHeld(SetupInProgress, SetupInProgress);
            box->SendBitsyncSetup(slot, view_->LinkAnalysisPanelVisible(box, slot), TargetHost(position));
            JournalSetupSent(position, slot, setupSource_);
        }
        RefreshWindow();
        BeepClick();
    });
}

void TarnWindowCore::SendAllSetups() {
    // One card operation with its pauses: what an event asks of the cards meanwhile waits for
    // the whole series.
    WithCards([this] {
        BoxUse use(*this);
        for (int position = 0; position < ListedPositions(); ++position) {
            boxclass* box = BoxAt(position);
            for (int slot = 0; box && slot < box->BitsyncCount(); ++slot) {
                SendSetup(position, slot);
                PumpingWait(50);
                if (ProgramClosing) return;
            }
        }
    });
}

void TarnWindowCore::MenuReloadClick() {
    if (DeferredBehindCardOperation([this] { MenuReloadClick(); })) return;
    BoxUse use(*this);
    FlagGuard setup(SetupInProgress);
    PumpingWait(100);
    SendAllSetups();
    UpdateCaption();
    RefreshWindow();
}

// ---------------------------------------------------------------------------------------------
// Setup files of the position on view

void TarnWindowCore::Save1Click() {
    boxclass* box = ViewedBox();
    if (!box) return;
    if (currentSetupFile_.empty()) {
        SaveAs1Click();
        return;
    }
    ChangeToDirectory(StartDirectory);
    SetupSaveResult result = SetupSaveResult::WriteProtected;
    std::string failure;
    if (!IsFileWriteProtected(currentSetupFile_)) {
        result = SaveSetupAndLast(currentSetupFile_, ViewedPosition(), box->Entries(), &failure);
    }
    if (result == SetupSaveResult::WriteProtected) {
        BeepError();
        ShowMessage(this, setup_.program.programName, kReadOnlyText, VexButtons::Ok);
        return;
    }
    if (result == SetupSaveResult::WriteFailed) {
        // The file is as it was and the setup stays marked as edited, so closing tries again.
        BeepError();
        ShowMessage(this, setup_.program.programName, failure, VexButtons::Ok);
    } else {
        edited_ = false;
    }
    UpdateCaption();
}

void TarnWindowCore::SaveAs1Click() {
    if (!ViewedBox()) return;
    ChangeToDirectory(StartDirectory);
    std::string chosen;
    if (RunSaveFileDialog(this, SetupFolderPath(), kSetupExtension, currentSetupFile_, chosen) && !chosen.empty()) {
        currentSetupFile_ = chosen;  // kept as chosen: file names are case-sensitive here
        Save1Click();
    }
    ChangeToDirectory(StartDirectory);
}

void TarnWindowCore::Recall1Click() {
    if (!ViewedBox()) return;
    if (DeferredBehindCardOperation([this] { Recall1Click(); })) return;
    BoxUse use(*this);
    {
        // Held until the last recalled setup is sent, whatever runs while the sends pump events.
        FlagGuard setup(SetupInProgress);
        RecallSetupFile();
    }
    UpdateCaption();
    RefreshWindow();
}

void TarnWindowCore::RecallSetupFile() {
    if (edited_) {
        const VexAnswer answer =
            ShowMessage(this, "SAVE", "Setup Edited Without Saving.  Save First?", VexButtons::YesNoCancel);
        if (ProgramClosing) return;
        if (answer == VexAnswer::Yes) {
            Save1Click();
        } else if (answer != VexAnswer::No) {
            return;
        }
    }
    ChangeToDirectory(StartDirectory);
    std::string chosen;
    const bool picked = RunOpenFileDialog(this, SetupFolderPath(), kSetupExtension, currentSetupFile_, chosen);
    if (ProgramClosing) return;
    boxclass* box = ViewedBox();
    if (!picked || chosen.empty() || !box) return;
    if (!setup_.loadSetupFile(chosen, ViewedPosition(), box->Entries())) {
        ShowMessage(this, "INVALID FILE", "INVALID SETUP FILE..ABORT LOAD", VexButtons::Ok);
        return;
    }
    edited_ = false;
    currentSetupFile_ = chosen;  // kept as chosen, as in "Save As"
    ChangeToDirectory(StartDirectory);
    SaveBoxSetupFile(true, lastSetupPath_, currentSetupFile_, ViewedPosition(), box->Entries());
    SetupSourceScope recalled(*this, SetupSource{SetupChangeSource::Recall, chosen});
    SendAllSetups();
    UpdateCaption();
    RefreshWindow();
}

// ---------------------------------------------------------------------------------------------
// Colours

void TarnWindowCore::LoadColors() { ReadUserOptionsFile(UserOptionsPath(), colors_); }

void TarnWindowCore::SaveColors() { WriteUserOptionsFile(UserOptionsPath(), colors_); }

void TarnWindowCore::ApplyColors() {
    const QColor background = WinColorToQColor(colors_.background);
    const QColor label = WinColorToQColor(colors_.label);
    const QColor data = WinColorToQColor(colors_.data);

    SetControlColors(this, background, label);
    if (centralWidget()) SetControlColors(centralWidget(), background, label);
    view_->ApplyColors(colors_.background, colors_.label);
    SetControlColors(PanelNetwork, background, label);
    for (QLabel* caption : {Label4, Label2, Label3}) SetControlColors(caption, QColor(), label);
    SetControlColors(identity_, background, data);
    SetControlColors(LabelHostIpAddress, background, data);
    // The remote's other hosts' panels take the colours when they are selected.
    if (boxclass* box = ViewedBox()) {
        box->ApplyPanelColors(colors_.background, colors_.data, colors_.label);
        view_->ShowStale(*box, {}, colors_.background, colors_.data, colors_.label, true);
        ShowAwareness();
    }
    trends_->SetColors(colors_.background, colors_.data, colors_.label);
    RefreshWindow();
    SaveColors();
}

void TarnWindowCore::MenuBackgroundColorClick() {
    if (PromptColor(this, colors_.background) && !ProgramClosing) ApplyColors();
}

void TarnWindowCore::MenuDataColorClick() {
    if (PromptColor(this, colors_.data) && !ProgramClosing) ApplyColors();
}

void TarnWindowCore::MenuLabelColorClick() {
    if (PromptColor(this, colors_.label) && !ProgramClosing) ApplyColors();
}

// ---------------------------------------------------------------------------------------------
// View switches

void TarnWindowCore::CheckBoxViewExtFunctionsClick() {
    if (refreshing_) return;
    SwitchExtFunctions(true);
    RefreshWindow();
}

void TarnWindowCore::SwitchExtFunctions(bool withSetup) {
    boxclass* box = ViewedBox();
    const int slot = view_->ApplyExtFunctionsSwitch(box, setup_.readsFspSlots, LinkAnalysisAskedElsewhere(),
                                                    colors_.background, colors_.data, colors_.label);
    ExtFunctionsSwitched(box, slot, withSetup);
}

void TarnWindowCore::TabControlExtFuncionsChange() {
    if (refreshing_) return;
    switch (view_->ExtTabChanged(ViewedBox())) {
        case TarnBoxView::ExtTab::SlotChosen:
            CheckBoxViewExtFunctionsClick();
            break;
        case TarnBoxView::ExtTab::FirstInstead:
            // The first tab comes on view instead of the one chosen: the slot on view changes,
            // and no setup goes to a bitsync the operator did not choose.
            SwitchExtFunctions(false);
            break;
        case TarnBoxView::ExtTab::Ignored:
            break;
    }
    RefreshWindow();
}

void TarnWindowCore::CheckBoxViewFspHistoryClick() {
    if (refreshing_) return;
    view_->ApplyHistorySwitch();
    RefreshWindow();
}

void TarnWindowCore::About1Click() { ShowProgramAbout(setup_.program, this); }
