// The recorder on a fake clock: a file per UTC hour, compressed once the hour is closed; records
// written out within five seconds as whole blocks; a restart in the same hour adds a section
// after the whole blocks a crash left; the hours past the retention removed at start and every
// hour; a write that fails stops the recording with one log line.
#include "Common/recording/DatagramRecorder.h"
#include "Common/recording/PcapngBlocks.h"
#include "Common/recording/RecordingFiles.h"
#include "Common/recording/RecordingReader.h"
#include "tests/VexLibs/VexTestSupport.h"
#include "tests/recording/RecordingTestSupport.h"
#include "tests/support/LogFolderTest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>

namespace {

using namespace recordingtest;

// Drives a DatagramRecorder through two fake clocks, then reads its files back and compares them
// with what was sent. A test moves utcUs_, which decides the hour file, or steadyMs_, which times
// the write-out, and a call of Record, Tick or Flush then makes the recorder act on the new time.
// RecordAt does this for one datagram and keeps the expected copy in sent_. Compression runs on
// the recorder's worker, so a test waits for that to be idle before it looks at a .gz file.
// FullDisk stands between recorder and disk to make an append fail at a chosen size.
const UdpEndpoint kRecordedHost = Endpoint(192, 168, 1, 23, 35328);
const UdpEndpoint kRecordedStatusTo = Endpoint(255, 255, 255, 255, 35328);

class RecorderTest : public LogFolderTest {
protected:
    std::string Folder() const { return dir_ + "/Recordings"; }
    // Any time within an hour gives the same path: kHour15Us - 1 is still in the T14 file,
    // kHour15Us is in T15.
    std::string PathOf(int64_t utcUs, bool compressed = false) const {
        return Folder() + "/" + RecordingFileName(RecordingHourOf(utcUs)) + (compressed ? ".gz" : "");
    }

    // The clock lambdas read the fixture's fields at each call, so a test moves time by assigning
    // to them, also after the recorder is made.
    std::unique_ptr<DatagramRecorder> Recorder(int keepDays = 30, std::unique_ptr<RecordingStorage> storage = nullptr) {
        return std::make_unique<DatagramRecorder>(
            Folder(), "TarnHost test", keepDays, [this] { return utcUs_; }, [this] { return steadyMs_; },
            std::move(storage));
    }

    // Records a status datagram at the time; what was recorded is remembered in `sent`.
    void RecordAt(DatagramRecorder& recorder, int64_t utcUs, uint8_t first, std::size_t size = 560) {
        // Record takes no time of its own, so the clock has to be set before the call for the
        // record to carry utcUs.
        utcUs_ = utcUs;
        const std::vector<uint8_t> payload = Payload(size, first);
        recorder.Record(kRecordedHost, kRecordedStatusTo, payload.data(), payload.size());
        // Added even when the recorder has already stopped, so after a failed write sent_ is
        // longer than the file and only its beginning can match.
        sent_.push_back(Datagram(utcUs, kRecordedHost, kRecordedStatusTo, payload));
    }

    int64_t utcUs_ = kAfternoonUs;
    // Apart from UTC, so that a test can change the hour without letting the write-out time pass,
    // and the other way round.
    int64_t steadyMs_ = 0;
    std::vector<RecordedDatagram> sent_;
};

TEST_F(RecorderTest, EachUtcHourHasItsFileCompressedOnceTheHourIsClosed) {
    auto recorder = Recorder();
    RecordAt(*recorder, kHour15Us - 600'000, 1);
    RecordAt(*recorder, kHour15Us - 1, 2);
    RecordAt(*recorder, kHour15Us, 3);  // the first microsecond of the next hour
    // The third record is still waiting in memory; without the flush the file of hour 15 could not
    // be read below.
    ASSERT_TRUE(recorder->Flush());
    ASSERT_TRUE(recorder->Worker().WaitIdle(10'000));

    EXPECT_FALSE(vextest::Exists(PathOf(kHour14Us))) << "the closed hour is kept compressed only";
    const std::string gz = vextest::ReadFile(PathOf(kHour14Us, true));
    ASSERT_GE(gz.size(), 2u);
    // 1F 8B are the two bytes every gzip file starts with.
    EXPECT_EQ(static_cast<uint8_t>(gz[0]), 0x1F);
    EXPECT_EQ(static_cast<uint8_t>(gz[1]), 0x8B);
    const RecordingContents closed = ReadRecordingFile(PathOf(kHour14Us, true));
    EXPECT_EQ(closed.end, RecordingReader::Result::End) << closed.problem;
    EXPECT_EQ(closed.datagrams, (std::vector<RecordedDatagram>{sent_[0], sent_[1]}));

    const RecordingContents open = ReadRecordingFile(PathOf(kHour15Us));
    EXPECT_EQ(open.datagrams, (std::vector<RecordedDatagram>{sent_[2]}));
    EXPECT_EQ(PathOf(kHour15Us), Folder() + "/2026-12-15T15.pcapng");
}

TEST_F(RecorderTest, TheClockLeavingAnHourClosesItWithoutARecord) {
    auto recorder = Recorder();
    RecordAt(*recorder, kHour15Us - 5'000'000, 1);
    utcUs_ = kHour15Us + 2'000'000;
    // Only one second has passed, less than the write-out time, so it is the change of hour that
    // gets the waiting record into the file.
    steadyMs_ = 1000;
    recorder->Tick();
    ASSERT_TRUE(recorder->Worker().WaitIdle(10'000));
    EXPECT_EQ(ReadRecordingFile(PathOf(kHour14Us, true)).datagrams, sent_);
}

TEST_F(RecorderTest, RecordsAreWrittenOutWithinFiveSecondsAsWholeBlocks) {
    auto recorder = Recorder();
    for (int second = 0; second < 5; ++second) {
        steadyMs_ = second * 1000;
        RecordAt(*recorder, kAfternoonUs + second * 1'000'000LL, static_cast<uint8_t>(second));
        recorder->Tick();
        // The file is not even created before the first write-out.
        EXPECT_FALSE(vextest::Exists(PathOf(kAfternoonUs))) << "written out at " << second << " s";
    }
    // Counted from the first record, which came at steady time 0; the later ones go out with it.
    steadyMs_ = kRecordingWriteOutMs;
    recorder->Tick();
    EXPECT_EQ(recorder->WaitingBytes(), 0u);
    const RecordingContents contents = ReadRecordingFile(PathOf(kAfternoonUs));
    EXPECT_EQ(contents.end, RecordingReader::Result::End);
    EXPECT_EQ(contents.datagrams, sent_);

    // Much at once is written out without waiting for the time.
    const std::size_t before = sent_.size();
    while (recorder->WaitingBytes() + 700 < kRecordingWriteOutBytes) RecordAt(*recorder, kAfternoonUs + 6'000'000, 9);
    // Neither Tick nor the steady clock moves here, so the write-out has to come from Record
    // itself, on the amount waiting.
    RecordAt(*recorder, kAfternoonUs + 6'000'000, 9);
    EXPECT_EQ(recorder->WaitingBytes(), 0u);
    EXPECT_GT(ReadRecordingFile(PathOf(kAfternoonUs)).datagrams.size(), before + 300);
}

TEST_F(RecorderTest, ARunAfterACrashInTheSameHourAddsASectionAfterTheWholeBlocks) {
    {
        // No Flush is called: the destructor at the end of this scope has to write out both
        // records.
        auto first = Recorder();
        RecordAt(*first, kAfternoonUs, 1);
        RecordAt(*first, kAfternoonUs + 250'000, 2);
    }
    // The crash: half of a block written.
    const std::string path = PathOf(kAfternoonUs);
    std::string bytes = vextest::ReadFile(path);
    const std::size_t whole = bytes.size();
    // A 560 byte payload makes a block of 620: 20 bytes of IPv4 header, 8 of UDP and 32 of pcapng
    // framing. The copy is the first 300 bytes of the last block, so its header promises 620 bytes
    // that are not there.
    bytes += bytes.substr(whole - 620, 300);
    vextest::WriteFile(path, bytes);

    auto second = Recorder();
    RecordAt(*second, kAfternoonUs + 60'000'000, 3);
    ASSERT_TRUE(second->Flush());
    const RecordingContents contents = ReadRecordingFile(path);
    EXPECT_EQ(contents.end, RecordingReader::Result::End) << contents.problem;
    EXPECT_EQ(contents.datagrams, sent_);
}

TEST_F(RecorderTest, HoursAnEarlierRunLeftPlainAreCompressedAtStartIntoTheHoursFile) {
    // Two runs in hour 14, each ended before the hour did: the first run after it compresses
    // what they left, and the hour's file holds both.
    const int64_t early = kHour14Us + 600'000'000;
    // The recorder is constructed before RecordAt sets the clock, so the start hour has to be set
    // here. The temporary recorder lives to the end of the statement, and its destructor writes
    // the record out.
    utcUs_ = early;
    { RecordAt(*Recorder(), early, 1); }
    utcUs_ = kHour15Us + 60'000'000;
    { Recorder()->Worker().WaitIdle(10'000); }
    EXPECT_FALSE(vextest::Exists(PathOf(kHour14Us)));

    // Hour 14 now has its .gz already, and this run leaves a new plain file beside it. The next
    // start must add that to the .gz without losing the first record.
    utcUs_ = early + 60'000'000;  // a clock set back into that hour
    { RecordAt(*Recorder(), early + 60'000'000, 2); }
    utcUs_ = kHour15Us + 120'000'000;
    {
        auto third = Recorder();
        ASSERT_TRUE(third->Worker().WaitIdle(10'000));
    }
    EXPECT_FALSE(vextest::Exists(PathOf(kHour14Us)));
    const RecordingContents contents = ReadRecordingFile(PathOf(kHour14Us, true));
    EXPECT_EQ(contents.end, RecordingReader::Result::End) << contents.problem;
    EXPECT_EQ(contents.datagrams, sent_);
}

TEST_F(RecorderTest, TheHoursPastTheRetentionAreRemovedAtStartAndEveryHour) {
    std::filesystem::create_directories(Folder());
    const int64_t day = 24 * kRecordingHourUs;
    const int64_t nowHour = RecordingHourOf(kAfternoonUs);
    struct File {
        std::string name;
        bool removedAtStart;
        bool removedAnHourLater;
    };
    // An hour file's age counts from the end of its hour. At 14:32:05 the file 721 hours back
    // ended 30 days and 32 minutes ago and goes; the one 720 back ends at 15:00, so it goes only
    // at the 15:32:05 tick; the one 719 back ends at 16:00 and stays. The last three names are not
    // hour files, one for its month 13, and must be left alone however old they look.
    const File files[] = {
        {RecordingFileName(nowHour - 24 * 40) + ".gz", true, true},
        {RecordingFileName(nowHour - 24 * 30 - 1) + ".gz", true, true},  // ended 30 days and a bit ago
        {RecordingFileName(nowHour - 24 * 30), false, true},          // ends within the hour to come
        {RecordingFileName(nowHour - 24 * 30 + 1) + ".gz", false, false},
        {RecordingFileName(nowHour - 1) + ".gz", false, false},
        {"notes.txt", false, false},
        {"2020-01-01T00.pcap", false, false},
        {"2020-13-01T00.pcapng.gz", false, false},
    };
    // The content is no recording, so removal can go by the name alone.
    for (const File& file : files) vextest::WriteFile(Folder() + "/" + file.name, "x");
    const size_t mark = Mark();
    auto recorder = Recorder(30);
    for (const File& file : files) {
        EXPECT_EQ(vextest::Exists(Folder() + "/" + file.name), !file.removedAtStart) << file.name;
    }
    EXPECT_EQ(Lines(mark, "Recording: removed 2 hour file(s) older than 30 days").size(), 1u);

    utcUs_ = kAfternoonUs + kRecordingHourUs;
    recorder->Tick();
    for (const File& file : files) {
        EXPECT_EQ(vextest::Exists(Folder() + "/" + file.name), !file.removedAnHourLater) << file.name;
    }
    utcUs_ += 10 * 60 * 1'000'000LL;  // ten minutes on, in the same hour: nothing more is due
    recorder->Tick();
    // The mark dates from before the start, so the two lines are the one at start and the one an
    // hour later.
    EXPECT_EQ(Lines(mark, "Recording: removed").size(), 2u);

    auto keepAll = Recorder(0);
    // The file checked is now some 430 days old. Only keepAll is ticked, as the first recorder
    // would remove it.
    utcUs_ += 400 * day;
    keepAll->Tick();
    EXPECT_TRUE(vextest::Exists(Folder() + "/" + files[3].name)) << "KeepDays 0 removes nothing";
}

// Fails the append that would take the file past `room` bytes, as a full disk does.
class FullDisk : public RecordingStorage {
public:
    explicit FullDisk(uint64_t room) : room_(room) {}
    std::unique_ptr<RecordingFileSink> Open(const std::string& path, uint64_t& size, std::string& error) override {
        // Open sets size to what the file already holds, so the room counts earlier content too.
        auto sink = disk_->Open(path, size, error);
        if (!sink) return nullptr;
        return std::make_unique<Sink>(std::move(sink), size, room_);
    }

private:
    struct Sink : RecordingFileSink {
        Sink(std::unique_ptr<RecordingFileSink> inner, uint64_t size, uint64_t room)
            : inner(std::move(inner)), size(size), room(room) {}
        int Append(const uint8_t* data, std::size_t count) override {
            // Refuses the whole append before a byte is written, so the file keeps only complete
            // appends. The result is an errno value, 0 for success.
            if (size + count > room) return ENOSPC;
            size += count;
            return inner->Append(data, count);
        }
        std::function<void()> SyncJob() override { return inner->SyncJob(); }
        std::unique_ptr<RecordingFileSink> inner;
        uint64_t size;
        uint64_t room;
    };
    std::unique_ptr<RecordingStorage> disk_ = MakeDiskRecordingStorage();
    uint64_t room_;
};

TEST_F(RecorderTest, AWriteThatFailsStopsTheRecordingWithOneLogLine) {
    const size_t mark = Mark();
    // At 620 bytes a record, 20,000 bytes hold at most 32 of the 100 records. The rest arrive
    // after the stop and must not log again.
    auto recorder = Recorder(30, std::make_unique<FullDisk>(20'000));
    for (int i = 0; i < 100; ++i) {
        steadyMs_ = i * 1000;
        RecordAt(*recorder, kAfternoonUs + i * 1'000'000LL, static_cast<uint8_t>(i));
        recorder->Tick();
    }
    EXPECT_TRUE(recorder->Stopped());
    EXPECT_FALSE(recorder->Flush());
    const auto lines = Lines(mark, "Recording stopped: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find(PathOf(kAfternoonUs) + ": No space left on device"), std::string::npos)
        << lines[0].text;
    const RecordingContents contents = ReadRecordingFile(PathOf(kAfternoonUs));
    EXPECT_EQ(contents.end, RecordingReader::Result::End);
    EXPECT_FALSE(contents.datagrams.empty());
    // What was written must be an unbroken run from the first record on; the records lost at the
    // stop are the last ones.
    EXPECT_TRUE(std::equal(contents.datagrams.begin(), contents.datagrams.end(), sent_.begin()));
}

TEST_F(RecorderTest, AFullDiskStopsTheRecordingAndLeavesWholeBlocks) {
    // The folder has to exist beforehand, as the small file system is mounted on it.
    ASSERT_EQ(::mkdir(Folder().c_str(), 0755), 0);
    const size_t mark = Mark();
    const int result = vextest::RunInPrivateMount(Folder(), "size=64k", [&] {
        auto recorder = Recorder();
        // 64 KiB hold at most 105 blocks of 620 bytes, so 400 rounds are ample, and the loop ends
        // at the stop.
        for (int i = 0; i < 400 && !recorder->Stopped(); ++i) {
            steadyMs_ = i * 1000;
            RecordAt(*recorder, kAfternoonUs + i * 1'000'000LL, static_cast<uint8_t>(i));
            recorder->Tick();
        }
        const RecordingContents contents = ReadRecordingFile(PathOf(kAfternoonUs));
        // The checks are joined into one value because the outer test sees only the result, where
        // 0 means all of them held.
        return recorder->Stopped() && contents.end == RecordingReader::Result::End && !contents.datagrams.empty() &&
               std::equal(contents.datagrams.begin(), contents.datagrams.end(), sent_.begin()) &&
               Lines(mark, "Recording stopped: ").size() == 1 &&
               Lines(mark, "No space left on device").size() == 1;
    });
    if (result == 77) GTEST_SKIP() << "needs root and mount namespaces for a small tmpfs";
    EXPECT_EQ(result, 0);
}

TEST_F(RecorderTest, AFolderThatCannotBeMadeStopsTheRecording) {
    // A plain file where a parent folder is needed makes creating the folder fail, even for root.
    vextest::WriteFile(dir_ + "/NotAFolder", "x");
    DatagramRecorder recorder(dir_ + "/NotAFolder/Recordings", "TarnHost test", 30, [this] { return utcUs_; },
                              [this] { return steadyMs_; });
    // Taken after the constructor, so the one line counted has to come from the calls below. The
    // second Record and the Tick after the stop must stay silent.
    const size_t mark = Mark();
    const std::vector<uint8_t> payload = Payload(560, 1);
    recorder.Record(kRecordedHost, kRecordedStatusTo, payload.data(), payload.size());
    EXPECT_FALSE(recorder.Flush());
    recorder.Record(kRecordedHost, kRecordedStatusTo, payload.data(), payload.size());
    recorder.Tick();
    EXPECT_EQ(Lines(mark, "Recording stopped: ").size(), 1u);
}

}  // namespace
