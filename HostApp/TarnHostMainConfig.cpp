// The host window's configuration: "Config/HostConfig.cfg", "Number of Bitsyncs" and the comm
// method ("LPT", "RS-232").
#include "HostApp/TarnHostMainUnit.h"

#include "HostApp/HostComConfig.h"
#include "HostApp/HostConfigFile.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexFlagGuard.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexSysUtils.h"
#include "VexLibs/VexWait.h"
#include "VexLibs/ui/VexPrompts.h"

namespace {
constexpr int kComm232InvalidLine = 152;
}  // namespace

// ---------------------------------------------------------------------------------------------
// Configuration file

void TBrioHostMainForm::ReadHostConfig() {
    HostConfigValues values;
    values.comVia232 = gComVia232;
    ChangeToDirectory(StartDirectory);
    ReadHostConfigFile(HostConfigPath(), values);
    bitsyncCount_ = values.bitsyncCount;
    gComVia232 = values.comVia232;
    if (cardLinks_) cardLinks_->UseCommMethod(gComVia232);
    if (box_) box_->SetBitsyncCount(bitsyncCount_);
    if (!Busy()) RefreshWindow();
}

void TBrioHostMainForm::WriteHostConfig() {
    HostConfigValues values;
    values.bitsyncCount = bitsyncCount_;
    values.comVia232 = gComVia232;
    WriteHostConfigFile(HostConfigPath(), values);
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
        SetEdited(true);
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
                // Names the place as the host's logs always have, whatever lines move here.
                LogInfoAt("HostApp/TarnHostMainUnit.cpp", kComm232InvalidLine, "TBrioHostMainForm::MenuComm232Click",
                          "Bitsync comm invalid", slot);
            }
        }
    });
    RefreshWindow();
}
