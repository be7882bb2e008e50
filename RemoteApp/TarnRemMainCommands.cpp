// The remote window's menu commands and view switches: colours, setup files per host position,
// the host list, "Reload", the extended functions and "About".
#include "RemoteApp/TarnRemMainUnit.h"

#include "Common/app/ProgramStart.h"
#include "Common/model/TarnSetupFiles.h"
#include "Common/panels/TarnCmnBitsyncLaMmiUnit.h"
#include "Common/panels/TarnPanelLook.h"
#include "RemoteApp/RemoteProgramInfo.h"
#include "RemoteApp/RemoteSetupFiles.h"
#include "RemoteApp/TarnRemoteHostManagerUnit.h"
#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexFlagGuard.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"
#include "VexLibs/VexTimeUnit.h"
#include "VexLibs/VexWait.h"
#include "VexLibs/ui/VexPrompts.h"

#include <QFrame>
#include <QLabel>

namespace {
constexpr const char* kMessageCaption = "TarnRemote";
constexpr const char* kReadOnlyText = "The file is set to Read Only.  Fix it before saving the file";
}  // namespace

// ---------------------------------------------------------------------------------------------
// Colours

void TBrioRemMainForm::LoadColors() { ReadUserOptionsFile(UserOptionsPath(), colors_); }

void TBrioRemMainForm::SaveColors() { WriteUserOptionsFile(UserOptionsPath(), colors_); }

void TBrioRemMainForm::ApplyColors() {
    const QColor background = WinColorToQColor(colors_.background);
    const QColor label = WinColorToQColor(colors_.label);
    const QColor data = WinColorToQColor(colors_.data);

    SetControlColors(this, background, label);
    if (centralWidget()) SetControlColors(centralWidget(), background, label);
    view_->ApplyColors(colors_.background, colors_.label);
    SetControlColors(PanelNetwork, background, label);
    for (QLabel* caption : {Label4, Label2, Label3}) SetControlColors(caption, QColor(), label);
    SetControlColors(LabelHostIndex, background, data);
    SetControlColors(LabelHostIpAddress, background, data);
    // The other hosts' panels take the colours when they are selected.
    if (boxclass* box = SelectedBox()) box->ApplyPanelColors(colors_.background, colors_.data, colors_.label);
    trends_->SetColors(colors_.background, colors_.data, colors_.label);
    RefreshWindow();
    SaveColors();
}

void TBrioRemMainForm::MenuBackgroundColorClick() {
    if (PromptColor(this, colors_.background) && !ProgramClosing) ApplyColors();
}

void TBrioRemMainForm::MenuDataColorClick() {
    if (PromptColor(this, colors_.data) && !ProgramClosing) ApplyColors();
}

void TBrioRemMainForm::MenuLabelColorClick() {
    if (PromptColor(this, colors_.label) && !ProgramClosing) ApplyColors();
}

// ---------------------------------------------------------------------------------------------
// Hosts and reload

void TBrioRemMainForm::MenuReloadClick() {
    FlagGuard setup(SetupInProgress);
    PumpingWait(100);
    SendAllSetups();
    UpdateCaption();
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
    }
    RefreshWindow();
}

// ---------------------------------------------------------------------------------------------
// View switches

void TBrioRemMainForm::CheckBoxViewExtFunctionsClick() {
    if (refreshing_) return;
    SwitchExtFunctions(true);
    RefreshWindow();
}

void TBrioRemMainForm::SwitchExtFunctions(bool withSetup) {
    boxclass* box = SelectedBox();
    // Only the slot on view is wanted: the host then reads the link analysis of that one card.
    const int slot =
        view_->ApplyExtFunctionsSwitch(box, false, {}, colors_.background, colors_.data, colors_.label);
    if (box) {
        box->SendLinkAnalysisView(slot, hosts_.hostIds[static_cast<size_t>(selectedHost_)]);
        if (slot >= 0) {
            if (TTarnCmnBitsyncLaMmiForm* panel = box->LinkAnalysisPanel(slot)) panel->show();
            if (withSetup) SendSetup(selectedHost_, slot);
        }
    }
}

void TBrioRemMainForm::TabControlExtFuncionsChange() {
    if (refreshing_) return;
    switch (view_->ExtTabChanged(SelectedBox())) {
        case TarnBoxView::ExtTab::SlotChosen:
            CheckBoxViewExtFunctionsClick();
            break;
        case TarnBoxView::ExtTab::FirstInstead:
            // The first tab comes on view instead of the one chosen: the host is told which slot
            // to read, and no setup goes to a bitsync the operator did not choose.
            SwitchExtFunctions(false);
            break;
        case TarnBoxView::ExtTab::Ignored:
            break;
    }
    RefreshWindow();
}

void TBrioRemMainForm::CheckBoxViewFspHistoryClick() {
    if (refreshing_) return;
    view_->ApplyHistorySwitch();
    RefreshWindow();
}

void TBrioRemMainForm::About1Click() {
    ShowProgramAbout(kRemoteProgram, this);
}

// ---------------------------------------------------------------------------------------------
// Setup files: the selected host's setups under its own position

void TBrioRemMainForm::Save1Click() {
    boxclass* box = SelectedBox();
    if (!box) return;
    if (currentSetupFile_.empty()) {
        SaveAs1Click();
        return;
    }
    ChangeToDirectory(StartDirectory);
    SetupSaveResult result = SetupSaveResult::WriteProtected;
    std::string failure;
    if (!IsFileWriteProtected(currentSetupFile_)) {
        result = SaveSetupAndLast(currentSetupFile_, selectedHost_, box->Entries(), &failure);
    }
    if (result == SetupSaveResult::WriteProtected) {
        BeepError();
        ShowMessage(this, kMessageCaption, kReadOnlyText, VexButtons::Ok);
        return;
    }
    if (result == SetupSaveResult::WriteFailed) {
        // The file is as it was and the setup stays marked as edited, so closing tries again.
        BeepError();
        ShowMessage(this, kMessageCaption, failure, VexButtons::Ok);
    } else {
        edited_ = false;
    }
    UpdateCaption();
}

void TBrioRemMainForm::SaveAs1Click() {
    ChangeToDirectory(StartDirectory);
    std::string chosen;
    if (RunSaveFileDialog(this, SetupFolderPath(), kSetupExtension, currentSetupFile_, chosen) && !chosen.empty()) {
        currentSetupFile_ = chosen;  // kept as chosen: file names are case-sensitive here
        Save1Click();
    }
    ChangeToDirectory(StartDirectory);
}

void TBrioRemMainForm::Recall1Click() {
    boxclass* box = SelectedBox();
    if (!box) return;
    {
        // Held until the last recalled setup is sent, whatever runs while the sends pump events.
        FlagGuard setup(SetupInProgress);
        RecallSetupFile(*box);
    }
    UpdateCaption();
    RefreshWindow();
}

void TBrioRemMainForm::RecallSetupFile(boxclass& box) {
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
    if (picked && !chosen.empty()) {
        // A file saved for other positions is taken too: the selected host's setups stay as
        // they are, and the file still becomes the current one.
        if (LoadHostSetupFile(chosen, selectedHost_, box.Entries()) != HostSetupLoad::Invalid) {
            edited_ = false;
            currentSetupFile_ = chosen;  // kept as chosen, as in "Save As"
            ChangeToDirectory(StartDirectory);
            SaveBoxSetupFile(true, lastSetupPath_, currentSetupFile_, selectedHost_, box.Entries());
            SendAllSetups();
            UpdateCaption();
            RefreshWindow();
        } else {
            ShowMessage(this, "INVALID FILE", "INVALID SETUP FILE..ABORT LOAD", VexButtons::Ok);
        }
    }
}
