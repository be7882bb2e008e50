// The close both windows share: how long it may be put off, the step that ends every open
// dialog and menu, and what beneath a close still runs.
#include "Common/app/ui/ProgramClose.h"
#include "VexLibs/VexWait.h"
#include "VexLibs/ui/VexPrompts.h"
#include "tests/support/LogFolderTest.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct DeferralCase {
    const char* name;
    int heldAttempts;  // attempts that find the close held; -1: held for good
    int deferrals;
    bool forced;
};

class CloseDeferral : public LogFolderTest, public ::testing::WithParamInterface<DeferralCase> {};

// Every attempt comes one retry interval after the last, on a clock the test turns.
TEST_P(CloseDeferral, ClosesOnceFreeOrAfterTwoSecondsWithOneLine) {
    const DeferralCase& c = GetParam();
    const size_t mark = Mark();
    Clock::time_point now{};
    int attempts = 0;
    int closes = 0;
    bool forced = false;
    QObject context;
    BoundedClose close(
        &context,
        [&]() -> std::string {
            const bool held = c.heldAttempts < 0 || attempts < c.heldAttempts;
            ++attempts;
            return held ? "timer running" : "";
        },
        [&](bool wasForced) {
            ++closes;
            forced = wasForced;
        });
    close.SetClock([&] { return now; });

    close.Request();
    for (int retry = 0; retry < 100 && !close.Done(); ++retry) {
        now += milliseconds(BoundedClose::kRetryMs);
        close.Attempt();
    }
    EXPECT_TRUE(close.Done());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(forced, c.forced);
    EXPECT_EQ(close.Deferrals(), c.deferrals);
    EXPECT_EQ(Lines(mark, "Close held for 2 s by timer running, closing anyway").size(), c.forced ? 1u : 0u);

    close.Request();  // a request after the close changes nothing
    close.Attempt();
    EXPECT_EQ(closes, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseDeferral,
                         ::testing::Values(DeferralCase{"nothing_holds", 0, 0, false},
                                           DeferralCase{"held_three_times", 3, 3, false},
                                           DeferralCase{"held_for_good", -1, 20, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Real Qt windows on the offscreen platform: each is opened, and from inside its own event loop
// (where a termination request arrives) every open dialog and menu is ended. Each returns as
// Cancel, and while it was open a close would have had to wait for it.
struct OpenCase {
    const char* name;
    std::function<bool()> open;  // true when the window came back cancelled
};

class EndOpenDialogs : public LogFolderTest, public ::testing::WithParamInterface<OpenCase> {
protected:
    void SetUp() override {
        LogFolderTest::SetUp();
        SetDialogSeam(nullptr);
    }
};

TEST_P(EndOpenDialogs, EveryDialogReturnsAsCancel) {
    QWidget owner;
    QMenu menu(&owner);
    menu.addAction("Item");
    std::string beneath;
    bool ended = false;
    // A dialog that stayed open would hold the test: a second timer ends it the hard way.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->hide();
    });
    QTimer::singleShot(50, [&] {
        menu.popup(QPoint(0, 0));
        beneath = RunningBeneath();
        EndOpenDialogsAndMenus();
        ended = true;
        guard.start(5000);
    });
    const bool cancelled = GetParam().open();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(beneath, "an open dialog");
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(RunningBeneath(), "");
    EXPECT_EQ(OpenDialogCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndOpenDialogs,
    ::testing::Values(
        OpenCase{"message_box",
                 [] {
                     return ShowMessage(nullptr, "SAVE", "Setup Edited Without Saving.  Save First?",
                                        VexButtons::YesNoCancel) == VexAnswer::Cancel;
                 }},
        OpenCase{"prompt",
                 [] {
                     uint32_t value = 2000000;
                     PromptUnsigned("Enter the Bit Rate", value, 20000000, 10, 10);
                     return value == 2000000;
                 }},
        OpenCase{"file_dialog",
                 [] {
                     std::string chosen;
                     return !RunOpenFileDialog(nullptr, "/tmp", "TARNB", "", chosen) && chosen.empty();
                 }},
        OpenCase{"colour_dialog",
                 [] {
                     uint32_t colour = 0xC0C0C0;
                     return !PromptColor(nullptr, colour) && colour == 0xC0C0C0;
                 }},
        OpenCase{"form_with_a_prompt_inside",
                 [] {
                     QDialog form;
                     form.setModal(true);
                     int32_t count = 2;
                     bool promptCancelled = false;
                     QTimer::singleShot(0, &form, [&] {
                         PromptSigned("Enter Number of bitsyncs installed", count, 4, 1, 10);
                         promptCancelled = count == 2;
                     });
                     return RunModalForm(form) == QDialog::Rejected && promptCancelled;
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WhatRunsBeneath, NamesAPumpingWait) {
    std::string inside;
    QTimer::singleShot(0, [&] { inside = RunningBeneath(); });
    PumpingWait(50);
    EXPECT_EQ(inside, "a pumping wait");
    EXPECT_EQ(RunningBeneath(), "");
}

}  // namespace
