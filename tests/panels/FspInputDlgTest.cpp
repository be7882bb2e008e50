// The FSP setup dialog: its prompts, the default pattern of a new length, and accept/cancel of
// the private copy.
#include "Common/model/BitsyncTables.h"
#include "Common/panels/TarnCmnFspInputUnit.h"
#include "tests/panels/PanelTestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

// Drives the real dialog through its own modal loop and then checks what it left in the caller's
// record. Run queues a script on the event loop, Execute starts that loop, and the script triggers
// menu items whose prompts take answers queued beforehand in prompts. A button click or Escape
// then ends the loop, and Execute's result says whether the edit was accepted. The fixture's setup
// is both input and output, so a test fills it before Run and compares it afterwards.
std::string HexText8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

class FspInputDlgTest : public ::testing::Test {
protected:
    // The tests lean on these defaults: 2048 bits per frame, length 32, tolerance 1, upper word
    // 0xFE6B2840 and lower word 0.
    void SetUp() override { SetDefaultBitsyncSetup(0, setup); }

    // Opens the dialog on the record, runs the script inside its modal loop, then closes it
    // with the given button (or Escape).
    bool Run(const std::function<void()>& script, const char* closeWith) {
        // Execute blocks until the dialog closes, so the script has to be queued before it. A zero
        // timer fires only once the modal loop is running, when the dialog is already open.
        QTimer::singleShot(0, &dialog, [this, script, closeWith] {
            script();
            if (std::string(closeWith) == "Escape") {
                // Escape is sent to the dialog as a key press, so the test takes the keyboard path
                // and not the Cancel button's handler.
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(&dialog, &escape);
            } else {
                // Here closeWith is the object name of a button that must exist, since the result
                // of the lookup is used at once.
                dialog.findChild<QPushButton*>(QString::fromLatin1(closeWith))->click();
            }
        });
        QTimer guard;  // never hang on a dialog the script failed to close
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &dialog, [this] { dialog.done(QDialog::Rejected); });
        // The guard lives on the stack of Run, so a run that ends in time destroys it and it
        // cannot close a later run.
        guard.start(5000);
        return dialog.Execute(setup);
    }
    // Triggers the action directly, without opening the popup. The prompt runs inside trigger(),
    // so its answer must be queued before this call.
    void Menu(const char* name) { dialog.findChild<QAction*>(QString::fromLatin1(name))->trigger(); }
    std::string Label(const char* name) { return Text(dialog.findChild<QLabel*>(QString::fromLatin1(name))); }

    bitsyncsetupstruct setup{};
    // Declared before the dialog, so it is in place when the dialog is built and is still there
    // when the dialog is destroyed.
    ScriptedPrompts prompts;
    TTarnCmnFspInputDlg dialog;
};

// The dialog belongs to a setup panel, but opens in the middle of the screen, not over the panel.
TEST(FspInputDlgPlace, OpensCentredOnTheScreenWhereverItsPanelIs) {
    QWidget panel;
    // A small panel in the top left corner: a dialog centred on it would sit near (106, 93), far
    // from the middle of any usual screen.
    panel.setGeometry(0, 0, 212, 186);
    panel.show();
    TTarnCmnFspInputDlg dialog(&panel);
    bitsyncsetupstruct setup{};
    SetDefaultBitsyncSetup(0, setup);
    // The start value has a Manhattan length of 2000, so the check below fails if the script never
    // runs.
    QPoint offCentre(1000, 1000);  // stays when the dialog never opens
    QTimer::singleShot(0, &dialog, [&] {
        // Measured inside the modal loop, while the dialog is open and has its final frame.
        offCentre = dialog.frameGeometry().center() - dialog.screen()->availableGeometry().center();
        dialog.reject();
    });
    dialog.Execute(setup);
    // Centres are whole pixels and odd sizes get rounded, so a difference of a pixel on each axis
    // is allowed.
    EXPECT_LE(offCentre.manhattanLength(), 2) << offCentre.x() << "," << offCentre.y();
}

TEST_F(FspInputDlgTest, LayoutCaptionsAndMenu) {
    EXPECT_EQ(dialog.windowTitle().toStdString(), "FSP MODE DATA");
    EXPECT_EQ(dialog.toolTip().toStdString(), "Right Click To Edit");
    const std::pair<const char*, const char*> captions[] = {
        {"StaticTextBitsPerFrame", "Bits Per Frame"}, {"StaticTextFspLength", "FSP Length"},
        {"StaticTextFspMsw", "FSP  Msw"},             {"StaticTextFspLsw", "FSP  Lsw"},
        {"StaticTextFspTolerance", "FSP Tolerance"},
    };
    for (const auto& [name, caption] : captions) EXPECT_EQ(Label(name), caption);
    EXPECT_EQ(dialog.findChild<QPushButton*>("OKBtn")->text().toStdString(), "Accept");
    EXPECT_EQ(dialog.findChild<QPushButton*>("CancelBtn")->text().toStdString(), "Cancel");
    EXPECT_EQ(MenuItemTexts(dialog.PopupMenu()),
              (std::vector<std::string>{"Bits Per Frame", "FSP Length", "FSP Tolerance", "-", "FSP Lsw", "FSP Msw"}));
}

TEST_F(FspInputDlgTest, ShowsTheRecord) {
    // A small value shows the padding to eight hex digits, and 65535 is the largest frame the
    // prompt accepts. The other three labels must show the defaults.
    setup.FspLsw = 0x1A;
    setup.BitsPerFrame = 65535;
    EXPECT_TRUE(Run([] {}, "OKBtn"));
    EXPECT_EQ(Label("LabelBitsPerFrame"), "65535");
    EXPECT_EQ(Label("LabelFspLength"), "32");
    EXPECT_EQ(Label("LabelFspTolerance"), "1");
    EXPECT_EQ(Label("LabelFspMsw"), "0xFE6B2840");
    EXPECT_EQ(Label("LabelFspLsw"), "0x0000001A");
}

TEST_F(FspInputDlgTest, PromptsShowTheirTextAndRange) {
    // The default text is the current value in the form the prompt expects: decimal for the
    // numbers, hex without prefix or padding for the words, so a lower word of 0 reads "0".
    struct Case {
        const char* item;
        const char* prompt;
        const char* caption;
        const char* defaultText;
    };
    const Case cases[] = {
        {"MenuBitsPerFrame", "Enter the Bits Per Minor Frame", "Input Range 32 - 65535", "2048"},
        {"MenuFspLength", "Enter the FSP Length", "Input Range 1 - 64", "32"},
        {"MenuFspTolerance", "Enter the FSP Tolerance", "Input Range 0 - 14", "1"},
        {"MenuFspMsw", "Enter the Framesync Pattern (Upper 32 bits)(in hex)", "Input Range 0x00000000 - 0xFFFFFFFF",
         "FE6B2840"},
        {"MenuFspLsw", "Enter the Framesync Pattern (Lower 32 bits)(in hex)", "Input Range 0x00000000 - 0xFFFFFFFF",
         "0"},
    };
    EXPECT_TRUE(Run(
        [&] {
            for (const Case& c : cases) {
                // Each prompt is cancelled, so the record keeps its defaults and the later cases
                // still see the texts listed for them.
                prompts.Answer(kCancel);
                Menu(c.item);
                const auto& call = prompts.Calls().back();
                EXPECT_EQ(call.prompt, c.prompt);
                EXPECT_EQ(call.caption, c.caption);
                EXPECT_EQ(call.defaultText, c.defaultText);
            }
        },
        "OKBtn"));
    // Together with back() in the loop, this shows that each menu item opened exactly one prompt.
    EXPECT_EQ(prompts.Calls().size(), std::size(cases));
}

TEST_F(FspInputDlgTest, EditsAreStoredOnAccept) {
    // start changes the default record before the dialog opens. expect changes a copy of that
    // started record, so whatever it leaves alone must come back untouched.
    struct Case {
        const char* what;
        std::function<void(bitsyncsetupstruct&)> start;
        std::vector<std::pair<const char*, std::string>> steps;  // menu item, answer
        std::function<void(bitsyncsetupstruct&)> expect;
    };
    // Lengths 16 and 7 bring their own pattern and clear the lower word, while 40 and 6 leave both
    // words. The frame is raised to the length only by its own prompt: 20 becomes 32 even on
    // cancel, but choosing length 64 leaves a frame of 40. Numbers out of range go to the nearest
    // limit, as 70000 to 65535 and 0x1F, which is 31, to 14.
    const Case cases[] = {
        {"length 16 sets its pattern", [](bitsyncsetupstruct& s) { s.FspLsw = 7; }, {{"MenuFspLength", "16"}},
         [](bitsyncsetupstruct& s) { s.FspLen = 16; s.FspMsw = 0x0000EB90; s.FspLsw = 0; }},
        {"length 7 sets its pattern", [](bitsyncsetupstruct&) {}, {{"MenuFspLength", "7"}},
         [](bitsyncsetupstruct& s) { s.FspLen = 7; s.FspMsw = 0x58; s.FspLsw = 0; }},
        {"length 40 keeps the words", [](bitsyncsetupstruct& s) { s.FspLsw = 0x12345678; },
         {{"MenuFspLength", "40"}}, [](bitsyncsetupstruct& s) { s.FspLen = 40; }},
        {"length 6 keeps the words", [](bitsyncsetupstruct&) {}, {{"MenuFspLength", "6"}},
         [](bitsyncsetupstruct& s) { s.FspLen = 6; }},
        {"length 0 is clamped to 1", [](bitsyncsetupstruct&) {}, {{"MenuFspLength", "0"}},
         [](bitsyncsetupstruct& s) { s.FspLen = 1; }},
        {"a new length does not re-check the frame", [](bitsyncsetupstruct& s) { s.BitsPerFrame = 40; },
         {{"MenuFspLength", "64"}}, [](bitsyncsetupstruct& s) { s.FspLen = 64; }},
        {"cancelled frame prompt raises the frame to the length", [](bitsyncsetupstruct& s) { s.BitsPerFrame = 20; },
         {{"MenuBitsPerFrame", kCancel}}, [](bitsyncsetupstruct& s) { s.BitsPerFrame = 32; }},
        {"frame above 65535", [](bitsyncsetupstruct&) {}, {{"MenuBitsPerFrame", "70000"}},
         [](bitsyncsetupstruct& s) { s.BitsPerFrame = 65535; }},
        {"tolerance 0x1F is clamped to 14", [](bitsyncsetupstruct&) {}, {{"MenuFspTolerance", "0x1F"}},
         [](bitsyncsetupstruct& s) { s.FspTolerance = 14; }},
        {"tolerance that is no number", [](bitsyncsetupstruct&) {}, {{"MenuFspTolerance", "x"}},
         [](bitsyncsetupstruct&) {}},
        {"pattern words in hex", [](bitsyncsetupstruct&) {}, {{"MenuFspMsw", "1E2D"}, {"MenuFspLsw", "0xabcdef01"}},
         [](bitsyncsetupstruct& s) { s.FspMsw = 0x1E2D; s.FspLsw = 0xABCDEF01; }},
        {"pattern word unchanged", [](bitsyncsetupstruct&) {}, {{"MenuFspMsw", "FE6B2840"}},
         [](bitsyncsetupstruct&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The dialog and the record are reused across cases, so each one starts again from the
        // defaults.
        SetDefaultBitsyncSetup(0, setup);
        c.start(setup);
        // Must be copied after start and before Run: earlier it would miss the prepared values,
        // later it would contain the dialog's own result.
        bitsyncsetupstruct want = setup;
        c.expect(want);
        EXPECT_TRUE(Run(
            [&] {
                for (const auto& [item, answer] : c.steps) {
                    prompts.Answer(answer);
                    Menu(item);
                }
            },
            "OKBtn"));
        // Compares the whole record, so a side effect on a field the case does not mention fails
        // too.
        EXPECT_EQ(setup, want);
        EXPECT_EQ(Label("LabelFspMsw"), HexText8(want.FspMsw));
        // A menu item that opened no prompt would leave its answer in the queue and be caught
        // here.
        EXPECT_TRUE(prompts.AllAnswersUsed());
    }
}

TEST_F(FspInputDlgTest, CancelAndEscapeRestoreTheRecordExactly) {
    for (const char* close : {"CancelBtn", "Escape"}) {
        SCOPED_TRACE(close);
        SetDefaultBitsyncSetup(0, setup);
        // A field that no menu item in this test edits, so the comparison also covers the rest of
        // the record.
        setup.FspOptionInstalled = true;
        const bitsyncsetupstruct before = setup;
        EXPECT_FALSE(Run(
            [&] {
                for (const auto& [item, answer] : std::vector<std::pair<const char*, std::string>>{
                         {"MenuFspLength", "16"}, {"MenuBitsPerFrame", "100"}, {"MenuFspTolerance", "3"},
                         {"MenuFspLsw", "FF"}}) {
                    prompts.Answer(answer);
                    Menu(item);
                }
                // Shows that the edits reached the private copy: length 16 has set its pattern.
                // Without this check, a dialog that ignored the edits would also pass the
                // comparison below.
                EXPECT_EQ(dialog.WorkingCopy().FspMsw, 0x0000EB90u);
            },
            close));
        EXPECT_EQ(setup, before);
        EXPECT_TRUE(dialog.Cancelled());
    }
}

TEST_F(FspInputDlgTest, RecordChangedWhileOpenIsOverwrittenOnAccept) {
    const bitsyncsetupstruct before = setup;
    // The dialog edits the copy taken when it opened and writes all of it back on accept. The rate
    // of 42 set in between is therefore lost, and the record equals its state before the run.
    EXPECT_TRUE(Run([&] { setup.BitRate = 42; }, "OKBtn"));  // a status receipt during the edit
    EXPECT_EQ(setup, before);
}

}  // namespace
