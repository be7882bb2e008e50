// The remote's black-box recording and its replay: what a live remote records of its hosts, and
// a recording played through the panels of a remote that then binds no port and sends nothing.
#include "Common/panels/TarnCmnBitsyncLaMmiUnit.h"
#include "Common/panels/TarnCmnBitsyncMmiUnit.h"
#include "Common/recording/ReplaySession.h"
#include "RemoteApp/TarnRemMainUnit.h"
#include "VexLibs/VexGlobals.h"
#include "tests/RemoteApp/RemoteTestSupport.h"
#include "tests/recording/RecordingTestSupport.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TarnTestFolder.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

using namespace tarntest;
using namespace recordingtest;

namespace {

// The inodes of the UDP sockets of this network namespace, from /proc/net/udp.
std::set<unsigned long> UdpSocketInodes() {
    std::set<unsigned long> inodes;
    std::ifstream table("/proc/self/net/udp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string field;
        // sl local remote st tx:rx tr:when retrnsmt uid timeout inode
        for (int n = 0; n < 9 && fields >> field; ++n) {
        }
        unsigned long inode = 0;
        if (fields >> inode) inodes.insert(inode);
    }
    return inodes;
}

// How many of this process's open descriptors are UDP sockets.
int OwnUdpSockets() {
    const std::set<unsigned long> udp = UdpSocketInodes();
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        unsigned long inode = 0;
        if (!error && std::sscanf(target.c_str(), "socket:[%lu]", &inode) == 1 && udp.count(inode)) ++count;
    }
    return count;
}

std::vector<uint8_t> Bytes(const netstatusstruct& record) {
    NetStatusBuffer buffer;
    EncodeNetStatus(record, buffer);
    return {buffer.begin(), buffer.end()};
}

class RemoteReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::make_unique<TestFolder>();
        SetDialogSeam(&dialogs);
    }
    void TearDown() override {
        window.reset();
        SetDialogSeam(nullptr);
        folder.reset();
    }
    void ListHosts(const std::vector<std::string>& addresses) {
        WriteText(folder->Config("RemHostList.host"), HostListText(addresses));
    }
    void Start(std::vector<std::string> replay = {}) {
        window = std::make_unique<TBrioRemMainForm>();
        window->ReplayAtStart(std::move(replay));
        ASSERT_TRUE(window->FormCreate());
        window->FormShow();
        window->TimerData->stop();  // the tests drive the ticks
    }
    std::string Caption() const { return window->windowTitle().toStdString(); }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(folder->path + "/" + relative); }
    bool FolderHasFiles(const std::string& relative) const {
        std::error_code error;
        return std::filesystem::exists(folder->path + "/" + relative) &&
               !std::filesystem::is_empty(folder->path + "/" + relative, error);
    }

    // A recording of two hosts, 127.0.0.2 and 127.0.0.4, four records a second each for 2 s,
    // every record with its own sequence number and bit rate; the last bit rates are 2007 and
    // 4007.
    std::vector<std::string> TwoHostsRecording() {
        std::vector<RecordedDatagram> datagrams;
        for (uint32_t n = 0; n < 8; ++n) {
            for (const uint8_t host : {2, 4}) {
                netstatusstruct record = HostRecord(2, host * 1000u + n, host);
                record.sequenceNumber = n + 1;
                datagrams.push_back(Datagram(kAfternoonUs + n * 250'000 + host, Endpoint(127, 0, 0, host, 40000),
                                             Endpoint(127, 0, 0, 1, folder->statusPort), Bytes(record)));
            }
        }
        const std::string where = folder->path + "/Elsewhere";
        std::filesystem::create_directories(where);
        return RecordInFolder(where, datagrams);
    }

    void ExpectReplayingAndSilent() {
        EXPECT_TRUE(window->Replaying());
        for (int position = 0; position < kMaxRemoteHosts; ++position) {
            ASSERT_EQ(window->Box(position)->NetLink(), nullptr) << position;
        }
        EXPECT_EQ(OwnUdpSockets(), 0) << "a replaying remote binds no port and has no socket to send with";
        for (QAction* item : {window->Recall1, window->MenuReload, window->MenuHosts, window->MenuHostShutDownAll}) {
            EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
        }
        EXPECT_FALSE(window->MenuHostShutDownSingle->isEnabled());
        EXPECT_FALSE(window->Box(0)->SetupPanel(0)->isEnabled());
        EXPECT_FALSE(window->Box(0)->LinkAnalysisPanel(0)->isEnabled());
        EXPECT_TRUE(window->Save1->isEnabled()) << "saving the setups on view sends nothing";
        EXPECT_EQ(Caption().rfind("TARN Remote  Ver 1.37  ", 0), 0u) << Caption();
        EXPECT_NE(Caption().find("REPLAY 2026-12-15 14:32:0"), std::string::npos) << Caption();
    }

    std::unique_ptr<TestFolder> folder;
    ScriptedDialogs dialogs;
    std::unique_ptr<TBrioRemMainForm> window;
};

TEST_F(RemoteReplayTest, ALiveRemoteRecordsItsListedHostsRecordsAndTheCommandsItSends) {
    ListHosts({"127.0.0.2"});
    CommandListener commands(folder->commandPort);
    ASSERT_TRUE(commands.Open());
    Start();
    // An unlisted host first, then the listed one: only the listed host's record is kept.
    StatusSender unlisted("127.0.0.3"), listed("127.0.0.2");
    ASSERT_TRUE(unlisted.Open() && listed.Open());
    netstatusstruct record = HostRecord(2, 777);
    ASSERT_TRUE(unlisted.Send(HostRecord(2, 333, 3), folder->statusPort));
    ASSERT_TRUE(listed.Send(record, folder->statusPort));
    ASSERT_TRUE(PumpUntil([&] { return window->Box(0)->BitsyncCount() == 2; }));
    window->SendSetup(0, 1);
    std::vector<netcommandstruct> taken;
    ASSERT_TRUE(PumpUntil([&] {
        for (netcommandstruct& c : commands.Take()) taken.push_back(c);
        return !taken.empty();
    }));
    ASSERT_EQ(taken.size(), 1u);
    const netcommandstruct command = taken[0];
    window.reset();  // the close writes out the last records

    const auto files = RecordingFileNames(folder->path + "/Recordings");
    ASSERT_EQ(files.size(), 1u);
    const RecordingContents contents = ReadRecordingFile(folder->path + "/Recordings/" + files[0]);
    EXPECT_EQ(contents.end, RecordingReader::Result::End) << contents.problem;
    ASSERT_EQ(contents.datagrams.size(), 2u);
    const UdpDatagram& status = contents.datagrams[0].datagram;
    EXPECT_EQ(status.source.address, (Ipv4Address{127, 0, 0, 2}));
    EXPECT_EQ(status.destination.port, folder->statusPort);
    EXPECT_EQ(status.payload, Bytes(record));
    const UdpDatagram& sent = contents.datagrams[1].datagram;
    EXPECT_EQ(sent.destination, (UdpEndpoint{{127, 0, 0, 1}, folder->commandPort}));
    ASSERT_EQ(sent.payload.size(), kNetCommandSize);
    NetCommandBuffer buffer;
    std::copy(sent.payload.begin(), sent.payload.end(), buffer.begin());
    EXPECT_EQ(DecodeNetCommand(buffer), command);
    EXPECT_LE(contents.datagrams[0].utcUs, contents.datagrams[1].utcUs);
}

TEST_F(RemoteReplayTest, ReplayFromTheStartPlaysTheRecordingThroughThePanelsAndSendsNothing) {
    ListHosts({"127.0.0.2", "127.0.0.9"});
    const std::string hostList = ReadText(folder->Config("RemHostList.host"));
    const std::vector<std::string> recording = TwoHostsRecording();
    Start(recording);
    ASSERT_NE(window->Replay(), nullptr);
    ASSERT_TRUE(window->Replay()->Playing());
    window->Replay()->SetSpeed(60);
    ASSERT_TRUE(PumpUntil([&] { return window->Replay()->Finished(); }, 10'000));

    // The listed host keeps its position; the host the list does not name joins it.
    ASSERT_EQ(window->Hosts().count, 3);
    EXPECT_EQ(window->Hosts().ipTexts[2], "127.000.000.004");
    EXPECT_EQ(window->Hosts().hostIds[2], 4u);
    for (const auto& [position, bitRate] : {std::pair{0, 2007u}, std::pair{2, 4007u}}) {
        boxclass& box = *window->Box(position);
        EXPECT_EQ(box.BitsyncCount(), 2) << position;
        EXPECT_EQ(box.Entry(0).setup.BitRate, bitRate) << position;
    }
    EXPECT_EQ(window->Box(1)->BitsyncCount(), 0) << "127.0.0.9 is not in the recording";
    ExpectReplayingAndSilent();
    EXPECT_FALSE(window->Box(0)->SetupPanel(1)->isHidden()) << "the host on view shows its panels";

    window.reset();
    EXPECT_EQ(ReadText(folder->Config("RemHostList.host")), hostList) << "the operator's host list stays";
    EXPECT_FALSE(Exists("Recordings")) << "a replay records nothing";
    EXPECT_FALSE(FolderHasFiles("Journal")) << "nor journals";
    EXPECT_FALSE(FolderHasFiles("Trends")) << "nor writes trend recordings";
}

TEST_F(RemoteReplayTest, RecordingsThatCannotBePlayedAtTheStartAreNamedAndTheRemoteStaysSilent) {
    ListHosts({"127.0.0.2"});
    WriteText(folder->path + "/NotARecording.pcapng", "no pcapng here");
    Start({folder->path + "/NotARecording.pcapng", folder->path + "/Missing.pcapng"});
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].text.find("None of these recordings can be replayed:"), std::string::npos);
    EXPECT_NE(dialogs.messages[0].text.find("NotARecording.pcapng"), std::string::npos);
    EXPECT_NE(dialogs.messages[0].text.find("Missing.pcapng"), std::string::npos);
    EXPECT_NE(dialogs.messages[0].text.find("File > Replay..."), std::string::npos);
    EXPECT_TRUE(window->Replaying());
    EXPECT_EQ(Caption(), "TARN Remote  Ver 1.37    REPLAY");
    EXPECT_EQ(OwnUdpSockets(), 0);
    EXPECT_TRUE(window->MenuReplay->isEnabled()) << "other recordings can still be chosen";
}

TEST_F(RemoteReplayTest, FileReplayTurnsALiveRemoteIntoAReplayingOne) {
    ListHosts({"127.0.0.2"});
    Start();
    ASSERT_NE(window->Box(0)->NetLink(), nullptr);
    ASSERT_GT(OwnUdpSockets(), 0);

    dialogs.fileSetChoices.push_back(TwoHostsRecording());
    window->MenuReplay->trigger();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].initialFolder, folder->path + "/Recordings");
    ASSERT_NE(window->Replay(), nullptr);
    window->Replay()->SetSpeed(60);
    ASSERT_TRUE(PumpUntil([&] { return window->Replay()->Finished(); }, 10'000));
    EXPECT_EQ(window->Box(0)->Entry(0).setup.BitRate, 2007u);
    ExpectReplayingAndSilent();

    // A cancelled choice leaves the replay as it was.
    window->MenuReplay->trigger();
    EXPECT_TRUE(window->Replaying());
    EXPECT_EQ(window->Replay()->Paths().size(), 1u);
}

}  // namespace
