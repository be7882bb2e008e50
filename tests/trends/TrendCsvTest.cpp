// The recording of a known sequence of records: the file of the UTC day per host, its header and
// lines with empty fields for what was not measured, the write-out at most every 10 s, and a
// full disk that stops the recording with one log line.
#include "Common/trends/TrendBounds.h"
#include "Common/trends/TrendCsv.h"
#include "Common/trends/TrendStore.h"
#include "tests/VexLibs/VexTestSupport.h"
#include "tests/support/LogFolderTest.h"
#include "tests/trends/TrendTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sys/stat.h>

namespace {

using trendtest::Entry;
using trendtest::EntryValues;
using trendtest::kNoonMs;

class TrendCsvTest : public LogFolderTest {
protected:
    // The folder does not exist when a test begins; the recorder makes it when it first writes.
    std::string Folder() const { return dir_ + "/Trends"; }
};

TEST_F(TrendCsvTest, AKnownSequenceOfRecordsGivesTheseLines) {
    TrendStore store(Folder(), "192.168.1.20");
    // Only the first two entries are recorded, because Take is given a count of 2.
    std::array<bitsyncentrystruct, 4> box = trendtest::Box();

    // Second 0: bitsync 1 locked, 1e-5 BER; bitsync 2 in FSP mode, frame sync searching.
    box[1] = Entry({.esno = 3.25,
                    .offset = 1500,
                    .voltage = 0.5,
                    .clocks = 0,
                    .errors = 0,
                    .fsp = true,
                    .frameLocked = false,
                    .fspCount = 90,
                    .state = kStateSearch});
    // kNoonMs is 14:32:05.000 UTC, so 123 ms more gives the 05.123 of the first lines; the last
    // argument is the steady clock. Bitsync 2 has counted no clocks, so its BER field stays empty
    // rather than showing 0.
    store.Take(box, 2, trendtest::kAllCurrent, kNoonMs + 123, 0);
    // Second 1: bitsync 1's readouts are stale; bitsync 2 frame-locked; a second look in the
    // same second takes nothing.
    box[1].status.framesynclocked = 1;
    // The 16 bits of -1 read as unsigned give the 65535 in the last expected line.
    box[1].status.fspcount = static_cast<int16_t>(-1);  // the card's count is unsigned
    // A stale bitsync still gets its line: the measured fields are empty, but the state remains,
    // here 2 and LOCK.
    store.Take(box, 2, {false, true, false, false}, kNoonMs + 1005, 1000);
    // 1500 ms lies in the same second as 1005 ms, so no third pair of lines may appear.
    store.Take(box, 2, trendtest::kAllCurrent, kNoonMs + 1500, 1500);
    // Lines wait in memory until they are written out, so the file can be compared only after a
    // flush.
    ASSERT_TRUE(store.Recorder().Flush());

    const std::string path = Folder() + "/2024-05-01_192.168.1.20.csv";
    EXPECT_EQ(store.Recorder().FilePathFor(kNoonMs), path);
    // Bitsync 1 is not in FSP mode, so both its rate fields and its frame sync are empty. For
    // bitsync 2 the state and the frame sync are separate columns: it can show SEARCH and LOCK on
    // one line.
    EXPECT_EQ(vextest::ReadFile(path),
              "utc,host,bitsync,esno_db,ber,fsp_rate,expected_fsp_rate,offset_frequency_hz,signal_voltage_v,"
              "bitsync_state,bitsync_state_text,frame_sync\r\n"
              "2024-05-01T14:32:05.123Z,192.168.1.20,1,12.5,1e-05,,,-250,1.25,2,LOCK,\r\n"
              "2024-05-01T14:32:05.123Z,192.168.1.20,2,3.25,,90,125,1500,0.5,1,SEARCH,SEARCH\r\n"
              "2024-05-01T14:32:06.005Z,192.168.1.20,1,,,,,,,2,LOCK,\r\n"
              "2024-05-01T14:32:06.005Z,192.168.1.20,2,3.25,,65535,125,1500,0.5,1,SEARCH,LOCK\r\n");
    // The export of a span is the same text, lines in time order.
    EXPECT_EQ(store.SpanCsv(kNoonMs, kNoonMs + 2000), vextest::ReadFile(path));
}

TEST_F(TrendCsvTest, NanReadoutsAndUnknownStatesLeaveTheirFieldsEmpty) {
    EntryValues values;
    values.esno = std::nan("");
    values.voltage = INFINITY;
    values.state = 42;
    // Index 3 is written as bitsync 4. An infinite voltage is left out like a NaN, and the unknown
    // state 42 empties both the number and its text, while the BER, which is valid, stays.
    const TrendSample sample = TrendSampleOf(Entry(values), 3, kNoonMs, true);
    EXPECT_EQ(TrendCsvLine(sample, "h"), "2024-05-01T14:32:05.000Z,h,4,,1e-05,,,-250,,,,\r\n");
}

TEST_F(TrendCsvTest, EachUtcDayHasItsFileAndTheHeaderComesOnce) {
    TrendStore store(Folder(), "10.1.1.1");
    const auto box = trendtest::Box();
    const int64_t midnight = 1714608000000LL;  // 2024-05-02T00:00:00Z
    store.Take(box, 1, trendtest::kAllCurrent, midnight - 1000, 0);
    store.Take(box, 1, trendtest::kAllCurrent, midnight, 1000);
    store.Take(box, 1, trendtest::kAllCurrent, midnight + 1000, 2000);
    ASSERT_TRUE(store.Recorder().Flush());
    // This sample is flushed separately, so it is appended to a file that already exists and must
    // not bring a second header.
    store.Take(box, 1, trendtest::kAllCurrent, midnight + 2000, 3000);
    ASSERT_TRUE(store.Recorder().Flush());

    const std::string before = vextest::ReadFile(Folder() + "/2024-05-01_10.1.1.1.csv");
    const std::string after = vextest::ReadFile(Folder() + "/2024-05-02_10.1.1.1.csv");
    auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    // The header and the one sample before midnight. The next day's file has the header and three
    // samples, at midnight and one and two seconds after it, which makes 4; the sample at exactly
    // midnight belongs to the new day.
    EXPECT_EQ(lines(before), 2);
    EXPECT_EQ(lines(after), 4);
    EXPECT_EQ(after.find("utc,"), 0u);
    EXPECT_EQ(after.find("utc,", 1), std::string::npos);
}

TEST_F(TrendCsvTest, LinesAreWrittenOutWithinTenSeconds) {
    TrendStore store(Folder(), "10.1.1.1");
    const auto box = trendtest::Box();
    const std::string path = store.Recorder().FilePathFor(kNoonMs);
    int64_t writtenAtSecond = -1;
    // The loop stops at the first second in which the file exists. It runs on to 12 so that a
    // write-out that comes late gives a wrong number, and one that never comes leaves -1.
    for (int second = 0; second <= 12 && writtenAtSecond < 0; ++second) {
        store.Take(box, 4, trendtest::kAllCurrent, kNoonMs + second * 1000, second * 1000);
        if (vextest::Exists(path)) writtenAtSecond = second;
    }
    EXPECT_EQ(writtenAtSecond, kTrendFlushMs / 1000);
    // Nothing is left waiting, so the line taken in the very second of the write-out went into the
    // file too.
    EXPECT_EQ(store.Recorder().WaitingBytes(), 0u);
}

TEST_F(TrendCsvTest, AFullDiskStopsTheRecordingWithOneLogLineAndWholeLines) {
    // The folder must exist beforehand, as the small file system is mounted on it.
    ASSERT_EQ(::mkdir(Folder().c_str(), 0755), 0);
    const size_t mark = Mark();
    const int result = vextest::RunInPrivateMount(Folder(), "size=16k", [&] {
        TrendStore store(Folder(), "10.1.1.1");
        const auto box = trendtest::Box();
        // Far more than 16 kB of lines, written out every 10 s as the program does.
        for (int second = 0; second < 400; ++second) {
            // 400 seconds of four bitsyncs are 1600 lines, whose times and host names alone come
            // to more than 50 kB.
            store.Take(box, 4, trendtest::kAllCurrent, kNoonMs + second * 1000, second * 1000);
        }
        const std::string text = vextest::ReadFile(store.Recorder().FilePathFor(kNoonMs));
        // A write cut short by the full disk must not leave part of a line: the file has to end
        // with a line break. The check for an empty text comes first because back() needs a
        // character.
        const bool wholeLines = !text.empty() && text.size() <= 16 * 1024 && text.back() == '\n';
        // Only the recording stops. The samples in memory go on, so the ring holds all 400.
        return store.Recorder().Stopped() && store.Ring(0).Size() == 400 && wholeLines &&
               Lines(mark, "Trend recording stopped").size() == 1 &&
               Lines(mark, "Trend recording stopped")[0].text.find("No space left") != std::string::npos;
    });
    // 77 means the mount could not be made, so it has to be sorted out before the result is
    // compared with 0.
    if (result == 77) GTEST_SKIP() << "needs root and mount namespaces for a small tmpfs";
    EXPECT_EQ(result, 0);
}

TEST_F(TrendCsvTest, AFolderThatCannotBeMadeStopsTheRecording) {
    // A plain file in place of the parent folder makes creating the folder fail even for root,
    // which missing permissions would not.
    vextest::WriteFile(dir_ + "/NotAFolder", "x");
    TrendStore store(dir_ + "/NotAFolder/Trends", "10.1.1.1");
    // The first sample only waits in memory, so the failure comes with the flush, after the mark.
    store.Take(trendtest::Box(), 1, trendtest::kAllCurrent, kNoonMs, 0);
    const size_t mark = Mark();
    EXPECT_FALSE(store.Recorder().Flush());
    EXPECT_TRUE(store.Recorder().Stopped());
    EXPECT_EQ(Lines(mark, "Trend recording stopped").size(), 1u);
    // At 20 s the write-out interval has long passed, so a recorder still running would try again.
    // A stopped one must stay quiet, and the log keeps its single line.
    store.Take(trendtest::Box(), 1, trendtest::kAllCurrent, kNoonMs + 1000, 20'000);
    EXPECT_EQ(Lines(mark, "Trend recording stopped").size(), 1u);
}

}  // namespace
