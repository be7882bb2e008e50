#pragma once
// A program's file read with something planted in its place, for each program's table of
// readers: the reader refuses it with one log line naming the file and why, waits on no FIFO, and
// takes nothing from it, as from a missing file.
#include "tests/support/LogFolderTest.h"
#include "tests/support/PlantedFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>

// Reader: the program's reader case (a name, first in the test's name).
template <class Reader>
class PlantedFileRead : public LogFolderTest,
                        public ::testing::WithParamInterface<std::tuple<Reader, tarntest::PlantedCase>> {
protected:
    void SetUp() override {
        LogFolderTest::SetUp();
        std::filesystem::create_directories(dir_ + "/Config");
        std::filesystem::create_directories(dir_ + "/Setup");
    }

    // file: under the program folder; content: what a reader would take from the oversized file
    // and from the file the link names; readsAsMissing: reads the file, true when it took nothing.
    void ExpectRefusedAsMissing(const char* file, const std::string& content,
                                const std::function<bool(const std::string& path)>& readsAsMissing) {
        const tarntest::PlantedCase& planted = std::get<1>(this->GetParam());
        const std::string path = dir_ + "/" + file;
        const std::string why = tarntest::Plant(planted.kind, path, content);
        if (!why.empty()) GTEST_SKIP() << why;
        const size_t mark = Mark();
        {
            tarntest::FifoWatchdog watchdog(path, std::chrono::seconds(3));
            EXPECT_TRUE(readsAsMissing(path));
            EXPECT_FALSE(watchdog.Fired()) << "the reader waited on the FIFO";
        }
        const auto lines = Lines(mark, path);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text.rfind(path + " " + planted.reason + ": not read; ", 0), 0u) << lines[0].text;
    }

public:
    // Every reader against every planted kind, named "<reader>_<kind>".
    template <size_t N>
    static auto Cases(const Reader (&readers)[N]) {
        return ::testing::Combine(::testing::ValuesIn(readers), ::testing::ValuesIn(tarntest::RefusedForReading()));
    }
    static std::string CaseName(const ::testing::TestParamInfo<std::tuple<Reader, tarntest::PlantedCase>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    }
};
