// The replay on a fake clock: recordings merged by time, each status record handed on as it was
// recorded (sender, bytes, key trailer) at its due time for 1x and 60x, commands passed over;
// pause, seek and speed on one time line; hour files read only around the time sought; the
// caption; files that cannot be played named, and a cut file played up to its cut.
#include "Common/recording/DatagramRecorder.h"
#include "Common/recording/PcapngBlocks.h"
#include "Common/recording/RecordingFiles.h"
#include "Common/recording/RecordingPlayer.h"
#include "tests/VexLibs/VexTestSupport.h"
#include "tests/recording/RecordingTestSupport.h"
#include "tests/support/LogFolderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

using namespace recordingtest;

constexpr uint16_t kStatusPort = 35328;
const UdpEndpoint kHost1 = Endpoint(10, 0, 0, 1, 35328);
const UdpEndpoint kHost2 = Endpoint(10, 0, 0, 2, 35328);
const UdpEndpoint kRemote = Endpoint(10, 0, 0, 9, 40000);
const UdpEndpoint kStatusTo = Endpoint(10, 0, 0, 255, kStatusPort);
const UdpEndpoint kCommandTo = Endpoint(10, 0, 0, 255, 35072);

struct Handed {
    int64_t steadyUs;
    RecordedDatagram record;
};

class PlayerTest : public LogFolderTest {
protected:
    // Writes the datagrams (in time order) as a program's recording in a folder of its own;
    // returns the paths of its hour files.
    std::vector<std::string> Record(const std::string& name, const std::vector<RecordedDatagram>& datagrams) {
        return RecordInFolder(dir_ + "/" + name, datagrams);
    }

    std::unique_ptr<RecordingPlayer> Player() {
        return std::make_unique<RecordingPlayer>([this] { return steadyUs_; }, kStatusPort,
                                                 [this](const RecordedDatagram& r) { handed_.push_back({steadyUs_, r}); });
    }

    // Advances the player now and after each step of the fake clock.
    void RunFor(RecordingPlayer& player, int64_t us, int64_t stepUs = 1000) {
        player.Advance();
        for (int64_t end = steadyUs_ + us; steadyUs_ < end;) {
            steadyUs_ += stepUs;
            player.Advance();
        }
    }

    int64_t steadyUs_ = 5'000'000;
    std::vector<Handed> handed_;
};

// Two hosts' status records four times a second, a second apart in phase, and the remote's
// command between them.
struct TwoHosts {
    std::vector<RecordedDatagram> host1, host2, status;
};

TwoHosts MakeTwoHosts(int seconds) {
    TwoHosts t;
    for (int i = 0; i < seconds * 4; ++i) {
        const int64_t at = kAfternoonUs + i * 250'000LL;
        t.host1.push_back(Datagram(at, kHost1, kStatusTo, Payload(560, static_cast<uint8_t>(i))));
        if (i == 3) t.host1.push_back(Datagram(at + 1000, kRemote, kCommandTo, Payload(260, 99)));
        // Host 2 seals its records with a key: the trailer is part of what was recorded.
        t.host2.push_back(Datagram(at + 125'000, kHost2, kStatusTo, Payload(604, static_cast<uint8_t>(i + 50))));
    }
    for (const auto* list : {&t.host1, &t.host2}) {
        for (const RecordedDatagram& d : *list) {
            if (d.datagram.destination.port == kStatusPort) t.status.push_back(d);
        }
    }
    std::sort(t.status.begin(), t.status.end(), [](const auto& a, const auto& b) { return a.utcUs < b.utcUs; });
    return t;
}

TEST_F(PlayerTest, HandsOnTheStatusRecordsOfEveryRecordingInTimeOrderAtTheirDueTimes) {
    const TwoHosts hosts = MakeTwoHosts(3);
    std::vector<std::string> paths = Record("remote", hosts.host1);
    const std::vector<std::string> second = Record("host", hosts.host2);
    paths.insert(paths.end(), second.begin(), second.end());

    for (const int speed : {1, 60}) {
        handed_.clear();
        auto player = Player();
        std::vector<std::string> problems;
        ASSERT_TRUE(player->Open(paths, problems));
        EXPECT_TRUE(problems.empty());
        EXPECT_EQ(player->StartUs(), kAfternoonUs);
        player->SetSpeed(speed);
        const int64_t startSteady = steadyUs_;
        player->Play();
        RunFor(*player, 4'000'000 / speed + 1000, 100);
        EXPECT_TRUE(player->Finished());
        EXPECT_FALSE(player->Playing());

        ASSERT_EQ(handed_.size(), hosts.status.size()) << speed << "x";
        for (std::size_t i = 0; i < handed_.size(); ++i) {
            EXPECT_EQ(handed_[i].record, hosts.status[i]) << speed << "x, record " << i;
            // Handed on at the first step at or after its due time.
            const int64_t due = startSteady + (hosts.status[i].utcUs - kAfternoonUs) / speed;
            EXPECT_GE(handed_[i].steadyUs, due) << speed << "x, record " << i;
            EXPECT_LT(handed_[i].steadyUs, due + 100) << speed << "x, record " << i;
        }
    }
}

TEST_F(PlayerTest, PauseSeekAndSpeedMoveOneTimeLine) {
    const TwoHosts hosts = MakeTwoHosts(10);
    auto player = Player();
    std::vector<std::string> problems;
    ASSERT_TRUE(player->Open(Record("host", hosts.host1), problems));
    const auto& status = hosts.host1;
    auto lastHanded = [&] { return handed_.back().record.utcUs; };

    player->Play();
    RunFor(*player, 1'000'000);
    ASSERT_EQ(lastHanded(), kAfternoonUs + 1'000'000);

    player->Pause();
    const int64_t paused = player->NowUs();
    const std::size_t count = handed_.size();
    RunFor(*player, 3'000'000);
    EXPECT_EQ(handed_.size(), count) << "nothing while paused";
    EXPECT_EQ(player->NowUs(), paused);
    EXPECT_EQ(player->WaitUs(), -1);

    // Back to a time between two records: the next one after it comes first, at its due time.
    player->Seek(kAfternoonUs + 300'000);
    EXPECT_EQ(player->NowUs(), kAfternoonUs + 300'000);
    player->Play();
    EXPECT_EQ(player->WaitUs(), 200'000);
    RunFor(*player, 199'000);
    EXPECT_EQ(handed_.size(), count);
    RunFor(*player, 1000);
    ASSERT_EQ(handed_.size(), count + 1);
    EXPECT_EQ(lastHanded(), kAfternoonUs + 500'000);

    // Forward while playing; the command record in the file is passed over.
    player->Seek(kAfternoonUs + 5'000'000);
    RunFor(*player, 1000);
    EXPECT_EQ(lastHanded(), kAfternoonUs + 5'000'000);

    // Speed: the time line goes on from where it is, 60 times as fast, and clamps to 1..60.
    const int64_t before = player->NowUs();
    player->SetSpeed(600);
    EXPECT_EQ(player->Speed(), kReplayMaxSpeed);
    EXPECT_EQ(player->NowUs(), before);
    RunFor(*player, 50'000);
    EXPECT_EQ(player->NowUs(), before + 3'000'000);
    EXPECT_EQ(lastHanded(), kAfternoonUs + 8'000'000);
    player->SetSpeed(0);
    EXPECT_EQ(player->Speed(), kReplayMinSpeed);

    // Every record handed on is one of the file's, and after the seeks in time order.
    for (const Handed& h : handed_) {
        EXPECT_NE(std::find(status.begin(), status.end(), h.record), status.end());
    }
}

TEST_F(PlayerTest, ASeekReadsTheHourFilesAroundTheTimeSought) {
    // Two hours and a bit of one host, a record a minute: three hour files, the first two
    // compressed.
    std::vector<RecordedDatagram> records;
    for (int minute = 0; minute < 130; ++minute) {
        records.push_back(
            Datagram(kHour14Us + minute * 60'000'000LL + 7, kHost1, kStatusTo, Payload(560, static_cast<uint8_t>(minute))));
    }
    const std::vector<std::string> paths = Record("host", records);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_NE(paths[0].find(".pcapng.gz"), std::string::npos);

    auto player = Player();
    std::vector<std::string> problems;
    ASSERT_TRUE(player->Open(paths, problems));
    EXPECT_EQ(player->StartUs(), records.front().utcUs);
    player->Seek(kHour15Us + 30 * 60'000'000LL);
    player->SetSpeed(60);
    player->Play();
    RunFor(*player, 1'000'000);
    ASSERT_EQ(handed_.size(), 1u);
    EXPECT_EQ(handed_[0].record, records[90]);

    // Back into the first hour, then on to the end.
    player->Seek(kHour14Us + 59 * 60'000'000LL);
    RunFor(*player, 75'000'000, 100'000);  // 75 minutes of replay
    EXPECT_TRUE(player->Finished());
    EXPECT_EQ(player->EndUs(), records.back().utcUs);
    ASSERT_EQ(handed_.size(), 1u + 130 - 59);
    for (std::size_t i = 1; i < handed_.size(); ++i) EXPECT_EQ(handed_[i].record, records[59 + i - 1]);
}

TEST_F(PlayerTest, TheCaptionShowsTheReplaysUtcTimeToTheSecond) {
    EXPECT_EQ(ReplayCaptionText(kAfternoonUs), "REPLAY 2026-12-15 14:32:05");
    EXPECT_EQ(ReplayCaptionText(kHour15Us - 1), "REPLAY 2026-12-15 14:59:59");
    EXPECT_EQ(ReplayCaptionText(kHour15Us), "REPLAY 2026-12-15 15:00:00");
}

TEST_F(PlayerTest, FilesThatCannotBePlayedAreNamedAndTheOthersPlay) {
    const TwoHosts hosts = MakeTwoHosts(1);
    std::vector<std::string> paths = Record("host", hosts.host1);
    vextest::WriteFile(dir_ + "/notes.pcapng", "this is no recording");
    std::vector<RecordedDatagram> commandsOnly = {Datagram(kAfternoonUs, kRemote, kCommandTo, Payload(260, 1))};
    const std::vector<std::string> commands = Record("commands", commandsOnly);
    paths.insert(paths.end(), {dir_ + "/missing.pcapng", dir_ + "/notes.pcapng", commands.front()});

    auto player = Player();
    std::vector<std::string> problems;
    ASSERT_TRUE(player->Open(paths, problems));
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_NE(problems[0].find("missing.pcapng: No such file"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("notes.pcapng: "), std::string::npos) << problems[1];
    EXPECT_NE(problems[2].find("no status record"), std::string::npos) << problems[2];

    std::vector<std::string> none;
    EXPECT_FALSE(Player()->Open({dir_ + "/notes.pcapng"}, none));
    EXPECT_EQ(none.size(), 1u);
}

TEST_F(PlayerTest, ARecordingCutByACrashPlaysUpToItsCut) {
    const TwoHosts hosts = MakeTwoHosts(1);
    const std::vector<std::string> paths = Record("host", hosts.host1);
    const std::string bytes = vextest::ReadFile(paths.front());
    // Into the block of the fourth status record (the command's block follows it).
    vextest::WriteFile(paths.front(), bytes.substr(0, bytes.size() - PcapngPacketBlockSize(Ipv4UdpPacketSize(260)) - 100));

    const size_t mark = Mark();
    auto player = Player();
    std::vector<std::string> problems;
    ASSERT_TRUE(player->Open(paths, problems));
    player->Play();
    RunFor(*player, 2'000'000, 10'000);
    EXPECT_TRUE(player->Finished());
    EXPECT_EQ(handed_.size(), 3u);
    EXPECT_EQ(Lines(mark, "ends inside a block").size(), 1u);
}

}  // namespace
