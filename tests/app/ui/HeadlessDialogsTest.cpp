// The answers of a program without a display.
#include "Common/app/ProgramCommandLine.h"
#include "Common/app/ui/HeadlessDialogs.h"
#include "tests/app/AppTestProgram.h"

#include <gtest/gtest.h>

using namespace tarntest;

namespace {

// Without a display nobody answers: every question takes the answer that changes nothing.
TEST(HeadlessDialogsAnswers, EachQuestionTakesItsSafeDefault) {
    EXPECT_EQ(HeadlessDialogs::SafeAnswer(VexButtons::Ok), VexAnswer::Ok);
    EXPECT_EQ(HeadlessDialogs::SafeAnswer(VexButtons::YesNo), VexAnswer::No);
    // Cancel rather than No, because No can still let the action go on, as when the question is
    // whether to save first.
    EXPECT_EQ(HeadlessDialogs::SafeAnswer(VexButtons::YesNoCancel), VexAnswer::Cancel);
    EXPECT_EQ(HeadlessDialogs::SafeAnswer(VexButtons::OkCancel), VexAnswer::Cancel);
    HeadlessDialogs dialogs;
    // The offered default comes back, so the caller sees its value unchanged.
    EXPECT_EQ(dialogs.InputBox("Prompt", "Enter Number of bitsyncs installed", "3"), "3");
    // A distinctive starting value, here and for the file name below, would reveal a refused
    // dialog that still wrote to its output.
    uint32_t colour = 0x123456;
    EXPECT_FALSE(dialogs.ColorDialog(nullptr, colour));
    EXPECT_EQ(colour, 0x123456u);
    std::string chosen = "unchanged";
    EXPECT_FALSE(dialogs.FileDialog(nullptr, FileDialogRequest{}, chosen));
    EXPECT_EQ(chosen, "unchanged");
    // The parser accepts the switch without knowing the program; only the help text depends on
    // which program it is.
    EXPECT_TRUE(ParseProgramCommandLine({"TarnHost", "--headless"}).headless);
    EXPECT_EQ(ProgramHelpText(kTestProgram).find("--headless"), std::string::npos) << "not offered by this program";
}

}  // namespace
