// The host's files with something planted in their place. Every file the host reads refuses a
// FIFO (without waiting on it), a folder, a device, a socket, a file over 1 MiB and a symbolic
// link, with one log line, and reads as a missing file. Every file the host writes leaves a link
// planted in its place, and the file that link names, as they were.
#include "Common/app/UserOptionsFile.h"
#include "Common/model/TarnSetupFiles.h"
#include "Common/rs232/ComPortConfigFile.h"
#include "Common/trends/TrendRecorder.h"
#include "HostApp/HostConfigFile.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/TarnDebugOptions.h"
#include "tests/support/LogFolderTest.h"
#include "tests/support/PlantedFileRead.h"
#include "tests/support/PlantedFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <tuple>

namespace {

using tarntest::PlantedCase;

// A box whose four slots all run at the given bit rate.
BoxEntries BoxAt(uint32_t bitRate) {
    BoxEntries box{};
    for (bitsyncentrystruct& e : box) e.setup.BitRate = bitRate;
    return box;
}

// The text of a setup file that a reader would take when it read the planted file.
std::string SetupFileText(const std::string& folder) {
    const std::string file = folder + "/content.TARNB";
    SaveBoxSetupFile(true, file, "Other.TARNB", 0, BoxAt(12345));
    return tarntest::PlantedText(file);
}

struct ReaderCase {
    const char* name;
    const char* file;  // under the program folder
    // The text the file would give a reader (the oversized file's start, the link's target).
    std::function<std::string(const std::string& folder)> content;
    // Reads the file; true when the reader took nothing from it, as from a missing file.
    std::function<bool(const std::string& path)> readsAsMissing;
};

const ReaderCase kReaders[] = {
    {"platform", "Config/Platform.cfg", [](const std::string&) { return "[Devices]\r\nLptPort=emulated\r\n"; },
     [](const std::string& path) { return LoadPlatformConfig(path).LptPort == "/dev/port"; }},
    {"debug_options", "Config/Tarn.Debug",
     [](const std::string&) { return "[KIND OF LOGGING]\r\nDebugPrnStuff=YES\r\n"; },
     [](const std::string& path) {
         LoadDebugOptions(path);
         return !DebugOptions.DebugFilePresent && !DebugOptions.DebugPrnStuff;
     }},
    {"last_setup", "Config/LastSetup.last", SetupFileText,
     [](const std::string& path) {
         BoxEntries box = BoxAt(777);
         std::string current = "unchanged";
         return !LoadBoxSetupFile(true, path, current, 0, box) && box[0].setup.BitRate == 777 && current == "unchanged";
     }},
    {"setup_file", "Setup/RUN.TARNB", SetupFileText,
     [](const std::string& path) {
         BoxEntries box = BoxAt(777);
         std::string unused;
         return !LoadBoxSetupFile(false, path, unused, 0, box) && box[3].setup.BitRate == 777;
     }},
    {"com_config", "Config/Tarn232ComPortCfg.Cfg",
     [](const std::string&) { return "[Number of Cards]\r\nNumCards=3\r\n[PortConfig_Card_1]\r\nPortNum=9\r\n"; },
     [](const std::string& path) {
         CardPortSettings cards{};
         int count = 1;
         return !ReadComConfigFile(path, cards, count) && count == 1 && cards[0].PortIndex != 9;
     }},
    {"host_config", "Config/HostConfig.cfg", [](const std::string&) { return "[Common Area]\r\ngComVia232=YES\r\n"; },
     [](const std::string& path) {
         HostConfigValues values;
         return !ReadHostConfigFile(path, values) && !values.comVia232;
     }},
    {"user_options", "Config/UserOptions.opt", [](const std::string&) { return "[Colors]\r\nDataColor=7\r\n"; },
     [](const std::string& path) {
         UserColorSet colors;
         ReadUserOptionsFile(path, colors);
         return colors.data == UserColorSet{}.data;
     }},
};

class HostFileRead : public PlantedFileRead<ReaderCase> {};

TEST_P(HostFileRead, IsRefusedWithOneLogLineAndReadsAsMissing) {
    const ReaderCase& reader = std::get<0>(GetParam());
    ExpectRefusedAsMissing(reader.file, reader.content(dir_), reader.readsAsMissing);
}

INSTANTIATE_TEST_SUITE_P(Files, HostFileRead, HostFileRead::Cases(kReaders), HostFileRead::CaseName);

struct WriterCase {
    const char* name;
    // The file the link is planted as, under the program folder (made by the case when empty).
    std::function<std::string(const std::string& folder)> plantedAt;
    std::function<bool(const std::string& folder)> write;
    bool writeSucceeds;  // the ".BAK" copies: the file itself is still written
};

const WriterCase kWriters[] = {
    {"host_config", [](const std::string& d) { return d + "/Config/HostConfig.cfg"; },
     [](const std::string& d) {
         return WriteHostConfigFile(d + "/Config/HostConfig.cfg", {4, true});
     },
     false},
    {"host_config_backup", [](const std::string& d) { return d + "/Config/HostConfig.cfg.BAK"; },
     [](const std::string& d) {
         tarntest::WriteText(d + "/Config/HostConfig.cfg", "[Common Area]\r\nNum Bitsyncs=1\r\n");
         return WriteHostConfigFile(d + "/Config/HostConfig.cfg", {4, true});
     },
     true},
    {"com_config", [](const std::string& d) { return d + "/Config/Tarn232ComPortCfg.Cfg"; },
     [](const std::string& d) {
         return WriteComConfigFile(d + "/Config/Tarn232ComPortCfg.Cfg", CardPortSettings{}, 2);
     },
     false},
    {"user_options", [](const std::string& d) { return d + "/Config/UserOptions.opt"; },
     [](const std::string& d) { return WriteUserOptionsFile(d + "/Config/UserOptions.opt", UserColorSet{}); }, false},
    {"setup_file", [](const std::string& d) { return d + "/Setup/RUN.TARNB"; },
     [](const std::string& d) { return SaveBoxSetupFile(false, d + "/Setup/RUN.TARNB", "", 0, BoxAt(5)); }, false},
    {"last_setup", [](const std::string& d) { return d + "/Config/LastSetup.last"; },
     [](const std::string& d) { return SaveBoxSetupFile(true, d + "/Config/LastSetup.last", "X", 0, BoxAt(5)); },
     false},
    {"trend_recording",
     [](const std::string& d) { return TrendRecorder(d + "/Trends", "10.0.0.2").FilePathFor(1714564325123); },
     [](const std::string& d) {
         std::filesystem::create_directories(d + "/Trends");
         TrendRecorder recorder(d + "/Trends", "10.0.0.2");
         TrendSample sample;
         sample.utcMs = 1714564325123;
         recorder.Append(sample);
         return recorder.Flush();
     },
     false},
};

class HostFileWrite : public LogFolderTest, public ::testing::WithParamInterface<WriterCase> {
protected:
    void SetUp() override {
        LogFolderTest::SetUp();
        std::filesystem::create_directories(dir_ + "/Config");
        std::filesystem::create_directories(dir_ + "/Setup");
        std::filesystem::create_directories(dir_ + "/Trends");
    }
};

// A link to a file of someone else's, then a link to a file not yet there.
TEST_P(HostFileWrite, LeavesALinkInItsPlaceAndWhatTheLinkNamesAlone) {
    const WriterCase& c = GetParam();
    const std::string path = c.plantedAt(dir_);
    tarntest::Victim victim(dir_);
    ASSERT_EQ(::symlink(victim.path.c_str(), path.c_str()), 0);
    size_t mark = Mark();
    EXPECT_EQ(c.write(dir_), c.writeSucceeds);
    EXPECT_TRUE(victim.Untouched());
    EXPECT_TRUE(tarntest::IsLink(path));
    EXPECT_EQ(Lines(mark, path + " is a symbolic link: not written; ").size(), 1u);

    const std::string notThere = dir_ + "/not-there.txt";
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::symlink(notThere.c_str(), path.c_str()), 0);
    mark = Mark();
    EXPECT_EQ(c.write(dir_), c.writeSucceeds);
    EXPECT_FALSE(tarntest::Exists(notThere));
    EXPECT_TRUE(tarntest::IsLink(path));
    EXPECT_EQ(Lines(mark, path + " is a symbolic link: not written; ").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Files, HostFileWrite, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
