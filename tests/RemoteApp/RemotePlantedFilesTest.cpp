// The remote's own files with something planted in their place: the host list and a setup file
// of several host positions refuse a FIFO (without waiting on it), a folder, a device, a socket,
// a file over 1 MiB and a symbolic link with one log line each; the host list's writer leaves a
// link in its place, and the file the link names, alone.
#include "RemoteApp/RemoteHostList.h"
#include "RemoteApp/RemoteSetupFiles.h"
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

struct ReaderCase {
    const char* name;
    const char* file;
    const char* content;
    std::function<bool(const std::string& path)> readsAsMissing;
};

const ReaderCase kReaders[] = {
    {"host_list", "Config/RemHostList.host", "[CLIENT IP ADDRESSES]\r\nClient 0=10.0.0.5\r\n",
     [](const std::string& path) {
         RemoteHostList list = HostListOf({"10.0.0.9"});
         ReadHostList(path, list);
         return list.count == 0;
     }},
    // Position 1's sections only: a readable file would be reported as a file of other positions.
    {"host_setup", "Setup/HOSTS.TARNB",
     "[VOR Box 1Bitsync Number 1]\r\n[VOR Box 1Bitsync Number 2]\r\n"
     "[VOR Box 1Bitsync Number 3]\r\n[VOR Box 1Bitsync Number 4]\r\n",
     [](const std::string& path) {
         BoxEntries entries{};
         return LoadHostSetupFile(path, 0, entries) == HostSetupLoad::Invalid;
     }},
};

class RemoteFileRead : public PlantedFileRead<ReaderCase> {};

TEST_P(RemoteFileRead, IsRefusedWithOneLogLineAndReadsAsMissing) {
    const ReaderCase& reader = std::get<0>(GetParam());
    ExpectRefusedAsMissing(reader.file, reader.content, reader.readsAsMissing);
}

INSTANTIATE_TEST_SUITE_P(Files, RemoteFileRead, RemoteFileRead::Cases(kReaders), RemoteFileRead::CaseName);

TEST_F(LogFolderTest, TheHostListWriterLeavesLinksAndWhatTheyNameAlone) {
    std::filesystem::create_directories(dir_ + "/Config");
    const std::string path = dir_ + "/Config/RemHostList.host";
    tarntest::Victim victim(dir_);
    const RemoteHostList list = HostListOf({"010.000.000.005"});
    for (const std::string& planted : {path, path + ".BAK"}) {
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".BAK");
        if (planted != path) tarntest::WriteText(path, "[CLIENT IP ADDRESSES]\r\nClient 0=10.0.0.7\r\n");
        ASSERT_EQ(::symlink(victim.path.c_str(), planted.c_str()), 0);
        const size_t mark = Mark();
        EXPECT_EQ(WriteHostList(path, list), planted != path) << planted;
        EXPECT_TRUE(victim.Untouched()) << planted;
        EXPECT_TRUE(tarntest::IsLink(planted));
        EXPECT_EQ(Lines(mark, planted + " is a symbolic link: not written; ").size(), 1u);
    }
}

}  // namespace
