// The host window's configuration and setup-file commands.
#include "HostApp/TarnHostMainUnit.h"

#include "Common/app/ProgramStart.h"
#include "Common/model/TarnSetupFiles.h"
#include "Common/panels/TarnPanelLook.h"
#include "HostApp/HostComConfig.h"
#include "HostApp/HostConfigFile.h"
#include "HostApp/HostProgramInfo.h"
#include "VexLibs/VexBorFilesUnit.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexFlagGuard.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"
#include "VexLibs/VexTimeUnit.h"
#include "VexLibs/VexWait.h"
#include "VexLibs/ui/VexPrompts.h"

#include <QFrame>
#include <QLabel>

namespace {
constexpr const char* kMessageCaption = "TarnHost";
}

// ---------------------------------------------------------------------------------------------
// Configuration files

void TBrioHostMainForm::ReadHostConfig() {
    HostConfigValues values;
    values.comVia232 = gComVia232;
    ChangeToDirectory(StartDirectory);
    ReadHostConfigFile(HostConfigPath(), values);
    bitsyncCount_ = values.bitsyncCount;
    gComVia232 = values.comVia232;
    if (cardLinks_) cardLinks_->UseCommMethod(gComVia232);
    if (box_) box_->SetBitsyncCount(bitsyncCount_);
    if (!busy_) RefreshWindow();
}

void TBrioHostMainForm::WriteHostConfig() {
    HostConfigValues values;
    values.bitsyncCount = bitsyncCount_;
    values.comVia232 = gComVia232;
    WriteHostConfigFile(HostConfigPath(), values);
}

void TBrioHostMainForm::ReadUserOptions() { ReadUserOptionsFile(UserOptionsPath(), colors_); }

void TBrioHostMainForm::WriteUserOptions() { WriteUserOptionsFile(UserOptionsPath(), colors_); }

void TBrioHostMainForm::SetDefaultColors() { colors_ = DefaultUserColors(); }

void TBrioHostMainForm::ApplyUserColors() {
    const QColor background = WinColorToQColor(colors_.background);
    const QColor label = WinColorToQColor(colors_.label);
    const QColor data = WinColorToQColor(colors_.data);

    SetControlColors(this, background, label);
    if (centralWidget()) SetControlColors(centralWidget(), background, label);
    view_->ApplyColors(colors_.background, colors_.label);
    SetControlColors(PanelNetwork, background, label);
    SetControlColors(Label4, QColor(), label);
    SetControlColors(LabelHostName, background, data);
    SetControlColors(LabelHostIpAddress, background, data);

    if (box_) box_->ApplyPanelColors(colors_.background, colors_.data, colors_.label);
    trends_->SetColors(colors_.background, colors_.data, colors_.label);
    RefreshWindow();
    WriteUserOptions();
}

// ---------------------------------------------------------------------------------------------
// Config menu

void TBrioHostMainForm::MenuNumberofBitsyncsClick() {
    if (DeferredBehindCardOperation([this] { MenuNumberofBitsyncsClick(); })) return;
    int32_t value = bitsyncCount_;
    const bool confirmed = PromptSigned("Enter Number of bitsyncs installed", value, 4, 1, 10);
    if (ProgramClosing) return;  // the prompt was ended by a close
    if (confirmed) {
        bitsyncCount_ = value;
        if (box_) box_->SetBitsyncCount(value);
        edited_ = true;
        RefreshWindow();
        UpdateCaption();
    }
    if (gComVia232 && box_) {
        box_->RunCardOperation([this, value] {
            BoxUse use(*this);
            KillComLinks(BoxCount());
            box_->SetBitsyncCount(value);
            InitComLinks(BoxCount());
        });
    }
}

void TBrioHostMainForm::MenuBackgroundColorClick() {
    if (PromptColor(this, colors_.background) && !ProgramClosing) ApplyUserColors();
}

void TBrioHostMainForm::MenuDataColorClick() {
    if (PromptColor(this, colors_.data) && !ProgramClosing) ApplyUserColors();
}

void TBrioHostMainForm::MenuLabelColorClick() {
    if (PromptColor(this, colors_.label) && !ProgramClosing) ApplyUserColors();
}

void TBrioHostMainForm::MenuCommLPTClick() {
    if (DeferredBehindCardOperation([this] { MenuCommLPTClick(); })) return;
    BoxUse use(*this);
    FlagGuard setup(SetupInProgress);
    PumpingWait(500);
    if (ProgramClosing) return;
    if (gComVia232) WithCards([this] { KillComLinks(BoxCount()); });
    if (gComVia232 && !startedInLptMode_) {
        // The parallel port was never probed in this run, and switching does not probe it.
        LogInfo("Comm Method LPT: the bitsyncs on the LPT port answer after the next start of the program", 255);
    }
    gComVia232 = false;
    if (cardLinks_) cardLinks_->UseCommMethod(false);
    WriteHostConfig();
    RefreshWindow();
}

void TBrioHostMainForm::MenuComm232Click() {
    if (DeferredBehindCardOperation([this] { MenuComm232Click(); })) return;
    BoxUse use(*this);
    FlagGuard setup(SetupInProgress);
    PumpingWait(500);
    if (ProgramClosing) return;
    gComVia232 = true;
    if (cardLinks_) cardLinks_->UseCommMethod(true);
    // The links are card operations; the dialog between them is not, so that nothing the
    // operator does meanwhile waits behind it.
    WithCards([this] {
        KillComLinks(BoxCount());
        InitComLinks(BoxCount());
    });
    WriteHostConfig();
    if (box_ && ShowConfigDialog(*box_, cardLinks_)) WriteComConfig(*box_, cardLinks_);
    if (ProgramClosing) return;  // the dialog was ended by a close: the close writes the settings
    WithCards([this] {
        KillComLinks(BoxCount());
        InitComLinks(BoxCount());
        if (!box_ || !cardLinks_) return;
        for (int slot = 0; slot < BoxCount() && slot < 4; ++slot) {
            bitsyncentrystruct& entry = box_->Entry(slot);
            cardLinks_->CardDoAfterConstructor(slot, entry);
            LogComInfo(cardLinks_, slot);
            if (cardLinks_->CardCommOk(slot)) {
                cardLinks_->CardSendCompleteBitsyncSetup(slot, entry.setup, entry.QuickReactMode);
            } else {
                LogInfoAt("HostApp/TarnHostMainUnit.cpp", __LINE__, "TBrioHostMainForm::MenuComm232Click",
                          "Bitsync comm invalid", slot);
            }
        }
    });
    RefreshWindow();
}

void TBrioHostMainForm::MenuReloadClick() {
    if (DeferredBehindCardOperation([this] { MenuReloadClick(); })) return;
    BoxUse use(*this);
    FlagGuard setup(SetupInProgress);
    PumpingWait(100);
    SendAllSetups();
    UpdateCaption();
    RefreshWindow();
}

// ---------------------------------------------------------------------------------------------
// View switches

void TBrioHostMainForm::CheckBoxViewExtFunctionsClick() {
    if (refreshing_) return;
    // The host keeps reading the link analysis of every slot with the FSP option, and of the
    // slots the remotes ask for.
    view_->ApplyExtFunctionsSwitch(box_.get(), true, remoteLinkAnalysis_, colors_.background, colors_.data,
                                   colors_.label);
    RefreshWindow();
}

void TBrioHostMainForm::TabControlExtFuncionsChange() {
    if (refreshing_) return;
    // The first tab selected instead of a tab beyond the installed slots changes the slot on
    // view as well.
    if (view_->ExtTabChanged(box_.get()) != TarnBoxView::ExtTab::Ignored) CheckBoxViewExtFunctionsClick();
    RefreshWindow();
}

void TBrioHostMainForm::CheckBoxViewFspHistoryClick() {
    if (refreshing_) return;
    view_->ApplyHistorySwitch();
    RefreshWindow();
}

void TBrioHostMainForm::About1Click() {
    ShowProgramAbout(kHostProgram, this);
}

// ---------------------------------------------------------------------------------------------
// Setup files

void TBrioHostMainForm::Save1Click() {
    if (!box_) return;
    if (currentSetupFile_.empty()) {
        SaveAs1Click();
        return;
    }
    ChangeToDirectory(StartDirectory);
    if (IsFileWriteProtected(currentSetupFile_)) {
        BeepError();
        ShowMessage(this, kMessageCaption, "The file is set to Read Only.  Fix it before saving the file",
                    VexButtons::Ok);
        return;
    }
    std::string failure;
    SetupSaveResult result = SaveSetupAndLast(currentSetupFile_, 0, box_->Entries(), &failure);
    if (result == SetupSaveResult::WriteProtected) {
        BeepError();
        ShowMessage(this, kMessageCaption, "The file is set to Read Only.  Fix it before saving the file",
                    VexButtons::Ok);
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

void TBrioHostMainForm::SaveAs1Click() {
    if (!box_) return;
    ChangeToDirectory(StartDirectory);
    std::string chosen;
    if (RunSaveFileDialog(this, SetupFolderPath(), kSetupExtension, currentSetupFile_, chosen) && !chosen.empty()) {
        currentSetupFile_ = chosen;  // kept as chosen: file names are case-sensitive here
        Save1Click();
    }
    ChangeToDirectory(StartDirectory);
}

void TBrioHostMainForm::Recall1Click() {
    if (!box_) return;
    if (DeferredBehindCardOperation([this] { Recall1Click(); })) return;
    BoxUse use(*this);
    {
        FlagGuard setup(SetupInProgress);
        RecallSetupFile();
    }
    UpdateCaption();
    RefreshWindow();
}

void TBrioHostMainForm::RecallSetupFile() {
    if (edited_) {
        VexAnswer answer =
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
        std::string unusedLastFile;
        if (LoadBoxSetupFile(false, chosen, unusedLastFile, 0, box_->Entries())) {
            edited_ = false;
            currentSetupFile_ = chosen;
            ChangeToDirectory(StartDirectory);
            SaveBoxSetupFile(true, lastSetupPath_, currentSetupFile_, 0, box_->Entries());
            SendAllSetups();
            UpdateCaption();
            RefreshWindow();
        } else {
            ShowMessage(this, "INVALID FILE", "INVALID SETUP FILE..ABORT LOAD", VexButtons::Ok);
        }
    }
}
