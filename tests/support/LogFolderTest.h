#pragma once
// A test with its own program folder holding a started error log: the program-wide state is
// reset before and after, the platform settings select emulated cards and a silent speaker, and
// the log can be read back line by line.
#include "tests/support/TarnTestFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tarntest::LogLine;

class LogFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::vector<LogLine> Log() const;
    size_t Mark() const { return Log().size(); }
    std::vector<LogLine> LogSince(size_t mark) const;
    // Lines since mark whose text contains `part`.
    std::vector<LogLine> Lines(size_t mark, const std::string& part) const;
    bool HasLine(size_t mark, const std::string& text, int code) const;

    std::string dir_;

private:
    std::string previousCwd_;
    std::string previousStart_;
};
