// The journal: JSON text of every kind of string and number, the difference of two setups by
// field, the lines of a known sequence of events, the day files and their retention, and the
// failures that stop the journal with one log line while the program goes on.
#include "Common/journal/JournalEvents.h"
#include "Common/journal/JournalJson.h"
#include "Common/journal/JournalWriter.h"
#include "Common/model/BitsyncTables.h"
#include "tests/VexLibs/VexTestSupport.h"
#include "tests/support/LogFolderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 2024-05-01T14:32:05.123Z
constexpr int64_t kNoonMs = 1714573925123LL;
// A UTC day in milliseconds, 86,400,000. Unix time counts no leap seconds, so a remainder by this
// number is the time since midnight.
constexpr int64_t kDayMs = 24LL * 60 * 60 * 1000;

TEST(JournalJson, StringsComeOutAsAsciiJson) {
    const struct {
        // A std::string and not a char pointer, because one case holds a NUL: with the length 9
        // given, the NUL is simply the fourth byte, while without a length the text would end
        // after its first three letters.
        std::string text;
        std::string json;
    } cases[] = {
        {"", R"("")"},
        {"RANGE1.TARNB", R"("RANGE1.TARNB")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\Setup\\A", R"("C:\\Setup\\A")"},
        {"line\nnext\r\tend", R"("line\nnext\r\tend")"},
        {std::string("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")"},
        {"\b\f\x1f\x7f", R"("\b\f\u001f\u007f")"},
        {"caf\xC3\xA9", R"("caf\u00e9")"},  // UTF-8 é
        {"\xE2\x82\xAC"
         "5",
         R"("\u20ac5")"},                                       // the euro sign
        {"\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},              // beyond U+FFFF: a surrogate pair
        {"caf\xE9", R"("caf\u00e9")"},                          // a Latin-1 byte alone
        {"\xE2\x82", R"("\u00e2\u0082")"},                      // a sequence cut short
        {"\xC0\xAF", R"("\u00c0\u00af")"},                      // an overlong '/'
        {"\xED\xA0\x80", R"("\u00ed\u00a0\u0080")"},            // a surrogate written as UTF-8
        {"\xF4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},  // past U+10FFFF
    };
    for (const auto& c : cases) {
        // The JSON names the failing case because it is printable ASCII, while the text may hold
        // control bytes or broken UTF-8.
        EXPECT_EQ(JsonString(c.text), c.json) << c.json;
    }
}

TEST(JournalJson, NumbersReadBackAndNothingIsNotANumber) {
    EXPECT_EQ(JsonNumber(4.5), "4.5");
    EXPECT_EQ(JsonNumber(-1000), "-1000");
    // JSON allows a leading zero in an exponent, so the two-digit form is a legal number.
    EXPECT_EQ(JsonNumber(1e-5), "1e-05");
    // The sum is 0.30000000000000004, a double that needs 17 significant digits. With 16 it would
    // be written as 0.3, which reads back as a different double, so exact equality after stod
    // shows that no digit was lost.
    EXPECT_EQ(std::stod(JsonNumber(0.1 + 0.2)), 0.1 + 0.2);
    // JSON has no notation for NaN or infinity; a bare nan would make the whole line unreadable to
    // a parser, whereas null keeps the field in place.
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(JsonNumber(-std::numeric_limits<double>::infinity()), "null");
    // The lowest signed and the highest unsigned 32-bit value: no 32-bit type holds both, so the
    // number has to travel in 64 bits.
    EXPECT_EQ(JsonInteger(-2147483648LL), "-2147483648");
    EXPECT_EQ(JsonInteger(4294967295LL), "4294967295");
}

// ---------------------------------------------------------------------------------------------
// The difference of two setups

TEST(SetupDifference, EachFieldIsFoundByItsOwnName) {
    using Change = std::function<void(bitsyncsetupstruct&)>;
    const struct {
        const char* field;
        // Must move its field off the default value; a change to the same value would give an
        // empty list and fail the size check in the loop.
        Change change;
        // 64 bits wide because the cases run from -7 to 4294967295. Flags are compared as 0 and 1.
        int64_t after;
    } cases[] = {
        {"Model", [](auto& s) { s.Model = 3; }, 3},
        {"InputSource", [](auto& s) { s.InputSource = 8; }, 8},
        {"InputCode", [](auto& s) { s.InputCode = 3; }, 3},
        {"OutputCode", [](auto& s) { s.OutputCode = 18; }, 18},
        {"LoopBandwidth", [](auto& s) { s.LoopBandwidth = 7; }, 7},
        {"BitRate", [](auto& s) { s.BitRate = 4294967295u; }, 4294967295LL},
        {"BitDecisionDetector", [](auto& s) { s.BitDecisionDetector = false; }, 0},
        {"Do90DegClkOut", [](auto& s) { s.Do90DegClkOut = true; }, 1},
        {"StartupAutoTestEnabled", [](auto& s) { s.StartupAutoTestEnabled = false; }, 0},
        {"Pattern15Bit", [](auto& s) { s.Pattern15Bit = false; }, 0},
        {"NrzlDcOutputDisabledAtSymbolUnlock", [](auto& s) { s.NrzlDcOutputDisabledAtSymbolUnlock = true; }, 1},
        {"NrzlDcOutputDisabledAtEsNo5Db", [](auto& s) { s.NrzlDcOutputDisabledAtEsNo5Db = true; }, 1},
        {"PcmEncoderOutputDisabledAtSymbolUnlock", [](auto& s) { s.PcmEncoderOutputDisabledAtSymbolUnlock = true; }, 1},
        {"PcmEncoderOutputDisabledAtEsNo5Db", [](auto& s) { s.PcmEncoderOutputDisabledAtEsNo5Db = true; }, 1},
        {"BerTestingEnabled", [](auto& s) { s.BerTestingEnabled = true; }, 1},
        {"ExtBerMode", [](auto& s) { s.ExtBerMode = true; }, 1},
        {"KnownErrorMode", [](auto& s) { s.KnownErrorMode = true; }, 1},
        {"FspOptionInstalled", [](auto& s) { s.FspOptionInstalled = true; }, 1},
        {"UsingFsp", [](auto& s) { s.UsingFsp = true; }, 1},
        {"BitsPerFrame", [](auto& s) { s.BitsPerFrame = -7; }, -7},
        {"FspLen", [](auto& s) { s.FspLen = 16; }, 16},
        {"FspTolerance", [](auto& s) { s.FspTolerance = 14; }, 14},
        {"FspMsw", [](auto& s) { s.FspMsw = 0xEB900000u; }, 0xEB900000LL},
        {"FspLsw", [](auto& s) { s.FspLsw = 1; }, 1},
    };
    bitsyncsetupstruct before;
    SetDefaultBitsyncSetup(0, before);
    // Ties the table to the list of compared fields: a name added to that list fails here until it
    // has a case. Without this check the loop would pass and the new field would go untested.
    ASSERT_EQ(SetupFieldNames().size(), std::size(cases)) << "a field of the setup record has no case here";
    for (const auto& c : cases) {
        // A fresh copy for each case, so that changes do not pile up and exactly one difference is
        // expected.
        bitsyncsetupstruct after = before;
        c.change(after);
        const std::vector<SetupFieldChange> changes = SetupChanges(before, after);
        ASSERT_EQ(changes.size(), 1u) << c.field;
        // One change under the expected name also catches crossed fields: a comparison that read
        // FspLen under the name of FspMsw would report the wrong name here. The old value is not
        // in the table; the backwards comparison below takes it from the result and checks that
        // both directions agree.
        EXPECT_EQ(changes[0].field, c.field);
        EXPECT_EQ(changes[0].after, c.after) << c.field;
        // Backwards, the same field with the values swapped.
        EXPECT_EQ(SetupChanges(after, before), (std::vector<SetupFieldChange>{{c.field, c.after, changes[0].before}}));
    }
    EXPECT_TRUE(SetupChanges(before, before).empty());
}

// The fields are set here in the opposite order to the expected one, InputCode, BitRate, FspLen.
// The old values 0, 2000000 and 32 are the defaults, so a change of a default breaks this test
// too.
TEST(SetupDifference, SeveralChangesComeInTheRecordsOrder) {
    bitsyncsetupstruct before;
    SetDefaultBitsyncSetup(0, before);
    bitsyncsetupstruct after = before;
    after.FspLen = 24;
    after.BitRate = 1000000;
    after.InputCode = 1;
    EXPECT_EQ(SetupChanges(before, after),
              (std::vector<SetupFieldChange>{{"InputCode", 0, 1}, {"BitRate", 2000000, 1000000}, {"FspLen", 32, 24}}));
}

// ---------------------------------------------------------------------------------------------
// Lines of a known sequence, the day files, and failures

class JournalFileTest : public LogFolderTest {
protected:
    // Does not exist when a test starts. Tests that need something in it beforehand create it
    // themselves; the others rely on the first Write to make it.
    std::string Folder() const { return dir_ + "/Journal"; }
};

// The file is compared byte for byte, so the order of the keys is part of what is checked: time,
// program, host, bitsync where the event has one, event name, then the event's own fields. The
// times are 1 ms apart, which makes each line recognisable by its stamp.
TEST_F(JournalFileTest, ACommandFromASenderChangingTwoFieldsAndTheOtherEventsGiveTheseLines) {
    JournalWriter journal(Folder(), "TarnHost", "192.168.1.20");
    bitsyncsetupstruct before;
    SetDefaultBitsyncSetup(0, before);
    bitsyncsetupstruct after = before;
    after.BitRate = 1000000;
    after.UsingFsp = true;

    // The source decides which key tells where the change came from: a command gives the sender, a
    // recall gives the file, and a startup gives neither, so its empty detail leaves no key
    // behind.
    ASSERT_TRUE(journal.Write(
        SetupChangeEvent(2, SetupChanges(before, after), {SetupChangeSource::Command, "192.168.1.7"}), kNoonMs));
    ASSERT_TRUE(journal.Write(
        SetupChangeEvent(1, {{"InputCode", 0, 3}}, {SetupChangeSource::Recall, "/p/RANGE1.TARNB"}), kNoonMs + 1));
    // A setup event without changes is still written, with an empty list, so the start of the
    // program leaves its mark in the journal.
    ASSERT_TRUE(journal.Write(SetupChangeEvent(4, {}, {SetupChangeSource::Startup, ""}), kNoonMs + 2));
    ASSERT_TRUE(journal.Write(ShutdownReceivedEvent("192.168.1.7"), kNoonMs + 3));

    const std::string path = Folder() + "/2024-05-01.jsonl";
    EXPECT_EQ(journal.FilePathFor(kNoonMs), path);
    EXPECT_EQ(vextest::ReadFile(path),
              R"({"utc":"2024-05-01T14:32:05.123Z","program":"TarnHost","host":"192.168.1.20","bitsync":2,)"
              R"("event":"setup.change","source":"command","sender":"192.168.1.7","changes":[)"
              R"({"field":"BitRate","old":2000000,"new":1000000},{"field":"UsingFsp","old":0,"new":1}]})"
              "\n"
              R"({"utc":"2024-05-01T14:32:05.124Z","program":"TarnHost","host":"192.168.1.20","bitsync":1,)"
              R"("event":"setup.change","source":"recall","file":"/p/RANGE1.TARNB","changes":[)"
              R"({"field":"InputCode","old":0,"new":3}]})"
              "\n"
              R"({"utc":"2024-05-01T14:32:05.125Z","program":"TarnHost","host":"192.168.1.20","bitsync":4,)"
              R"("event":"setup.change","source":"startup","changes":[]})"
              "\n"
              R"({"utc":"2024-05-01T14:32:05.126Z","program":"TarnHost","host":"192.168.1.20",)"
              R"("event":"shutdown.received","sender":"192.168.1.7"})"
              "\n");
}

TEST_F(JournalFileTest, TheRemotesCommandsNameTheirTargetHost) {
    // The address given here is the writer's own. Events that carry a host address replace it in
    // the line, so both lines below name the target and not the remote itself.
    JournalWriter journal(Folder(), "TarnRemote", "10.0.0.5");
    ASSERT_TRUE(journal.Write(CommandSentEvent("10.0.0.9", 3, {{"LoopBandwidth", 3, 4}}, true), kNoonMs));
    ASSERT_TRUE(journal.Write(ShutdownSentEvent("10.0.0.9"), kNoonMs));
    EXPECT_EQ(vextest::ReadFile(journal.FilePathFor(kNoonMs)),
              R"({"utc":"2024-05-01T14:32:05.123Z","program":"TarnRemote","host":"10.0.0.9","bitsync":3,)"
              R"("event":"command.sent","changes":[{"field":"LoopBandwidth","old":3,"new":4}],"link_analysis":true})"
              "\n"
              R"({"utc":"2024-05-01T14:32:05.123Z","program":"TarnRemote","host":"10.0.0.9",)"
              R"("event":"shutdown.sent"})"
              "\n");
}

TEST_F(JournalFileTest, EachUtcDayHasAFileOfItsOwn) {
    JournalWriter journal(Folder(), "TarnHost", "10.0.0.5");
    // Takes off the time since midnight and adds a day: 1714573925123 - 52325123 + 86400000 =
    // 1714608000000, the first millisecond of the next day.
    const int64_t midnight = kNoonMs - (kNoonMs % kDayMs) + kDayMs;  // 2024-05-02T00:00:00.000Z
    ASSERT_TRUE(journal.Write(JournalEvent("a"), midnight - 1));
    ASSERT_TRUE(journal.Write(JournalEvent("b"), midnight));
    // The file is chosen by the time of the event and not by the last file used, so this line goes
    // back to the first day's file. It is appended there after the earlier line, although its
    // stamp is 1 ms older: lines stand in the order of writing.
    ASSERT_TRUE(journal.Write(JournalEvent("c"), midnight - 2));  // a clock step back over midnight
    EXPECT_EQ(vextest::ReadFile(Folder() + "/2024-05-01.jsonl"),
              R"({"utc":"2024-05-01T23:59:59.999Z","program":"TarnHost","host":"10.0.0.5","event":"a"})"
              "\n"
              R"({"utc":"2024-05-01T23:59:59.998Z","program":"TarnHost","host":"10.0.0.5","event":"c"})"
              "\n");
    EXPECT_EQ(vextest::ReadFile(Folder() + "/2024-05-02.jsonl"),
              R"({"utc":"2024-05-02T00:00:00.000Z","program":"TarnHost","host":"10.0.0.5","event":"b"})"
              "\n");
}

TEST_F(JournalFileTest, EachLineIsOnDiskWhenWriteReturns) {
    JournalWriter journal(Folder(), "TarnHost", "10.0.0.5");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(journal.Write(JournalEvent("e").Integer("n", i), kNoonMs));
        // Another reader sees the line at once: nothing waits in the program.
        const std::string text = vextest::ReadFile(journal.FilePathFor(kNoonMs));
        // The journal object is still alive here, so no destructor could have flushed the line.
        // The count of i + 1 also shows that the new line was added to the earlier ones and did
        // not replace them.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), i + 1);
    }
}

TEST_F(JournalFileTest, OldDayFilesAreDeletedAndNothingElse) {
    namespace fs = std::filesystem;
    fs::create_directories(Folder());
    // The limit itself is kept: February of this leap year, March and April make 29 + 31 + 30 = 90
    // days, so the second name is exactly 90 days old, and the day before it is the first to go.
    // The malformed names would count as old if they were compared as plain text, so the name must
    // be a real date in the full form.
    const std::vector<std::string> kept = {
        "2024-05-01.jsonl",  // today
        "2024-02-01.jsonl",  // 90 days before
        "2024-01-31.json",   // not a day file
        "notes.txt",
        "2023-13-01.jsonl",  // no such day
        "2024-1-01.jsonl",
    };
    const std::vector<std::string> deleted = {"2024-01-31.jsonl", "2021-06-30.jsonl"};
    for (const std::string& name : kept) vextest::WriteFile(Folder() + "/" + name, "x\n");
    for (const std::string& name : deleted) vextest::WriteFile(Folder() + "/" + name, "x\n");
    // An old name that is a link or a folder is not the journal's: it stays, and so does the
    // file the link names.
    vextest::WriteFile(dir_ + "/elsewhere", "keep\n");
    ASSERT_EQ(::symlink((dir_ + "/elsewhere").c_str(), (Folder() + "/2020-01-01.jsonl").c_str()), 0);
    fs::create_directories(Folder() + "/2020-01-02.jsonl");

    JournalWriter journal(Folder(), "TarnHost", "10.0.0.5");
    // Marks the place in the log, so that the search below sees the lines of this deletion alone.
    const size_t mark = Mark();
    // Counts the files really deleted: the link and the folder bear old names but do not add to
    // the 2.
    EXPECT_EQ(journal.DeleteOldFiles(90, kNoonMs), 2);
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(Folder() + "/" + name)) << name;
    for (const std::string& name : deleted) EXPECT_FALSE(fs::exists(Folder() + "/" + name)) << name;
    // Asks about the link itself; fs::exists would follow it and answer for the file it names.
    EXPECT_TRUE(fs::is_symlink(Folder() + "/2020-01-01.jsonl"));
    EXPECT_EQ(vextest::ReadFile(dir_ + "/elsewhere"), "keep\n");
    EXPECT_TRUE(fs::is_directory(Folder() + "/2020-01-02.jsonl"));
    EXPECT_EQ(Lines(mark, "Journal: deleted 2 day files older than 90 days").size(), 1u);

    // A missing folder is nothing to delete.
    JournalWriter none(dir_ + "/NoJournal", "TarnHost", "10.0.0.5");
    EXPECT_EQ(none.DeleteOldFiles(90, kNoonMs), 0);
}

TEST_F(JournalFileTest, ALinkInTheDayFilesPlaceStopsTheJournalAndIsNotFollowed) {
    std::filesystem::create_directories(Folder());
    vextest::WriteFile(dir_ + "/target", "");
    ASSERT_EQ(::symlink((dir_ + "/target").c_str(), (Folder() + "/2024-05-01.jsonl").c_str()), 0);
    JournalWriter journal(Folder(), "TarnHost", "10.0.0.5");
    const size_t mark = Mark();
    // The link's target exists and is an empty ordinary file, so a writer that followed the link
    // would succeed. The refusal, with the target still empty, shows that it was not followed.
    EXPECT_FALSE(journal.Write(JournalEvent("e"), kNoonMs));
    EXPECT_TRUE(journal.Stopped());
    EXPECT_EQ(vextest::ReadFile(dir_ + "/target"), "");
    // The next day has another file name with no link in its place, yet the write fails: once
    // stopped, this writer does not try again with a new day, and the second failure adds no log
    // line.
    EXPECT_FALSE(journal.Write(JournalEvent("e"), kNoonMs + kDayMs));
    EXPECT_EQ(Lines(mark, "Journal stopped").size(), 1u);
}

TEST_F(JournalFileTest, AFolderThatCannotBeMadeStopsTheJournalWithOneLogLine) {
    // An ordinary file where a parent folder is needed makes the creation fail even for root,
    // which a folder without write permission would not.
    vextest::WriteFile(dir_ + "/NotAFolder", "x");
    JournalWriter journal(dir_ + "/NotAFolder/Journal", "TarnHost", "10.0.0.5");
    const size_t mark = Mark();
    EXPECT_FALSE(journal.Write(JournalEvent("e"), kNoonMs));
    EXPECT_FALSE(journal.Write(JournalEvent("e"), kNoonMs));
    EXPECT_TRUE(journal.Stopped());
    EXPECT_EQ(Lines(mark, "Journal stopped").size(), 1u);
}

TEST_F(JournalFileTest, AFullDiskStopsTheJournalWithOneLogLineAndWholeLines) {
    // The folder has to exist first, since it is the place where the small file system gets
    // mounted.
    ASSERT_EQ(::mkdir(Folder().c_str(), 0755), 0);
    const size_t mark = Mark();
    // The outcome comes back as a number, so the lambda joins its conditions into one bool instead
    // of using the test macros: 0 is the pass and 77 means that the mount was not possible here.
    const int result = vextest::RunInPrivateMount(Folder(), "size=16k", [&] {
        JournalWriter journal(Folder(), "TarnHost", "10.0.0.5");
        const std::string comment(300, 'c');
        int written = 0;
        // 200 lines with 300 characters of comment need more than 60,000 bytes, while 16 KiB
        // cannot hold even 55 of them, so the disk is sure to fill within the loop. Adding the
        // bool counts the writes that succeeded.
        for (int i = 0; i < 200; ++i)
            written += journal.Write(JournalEvent("alarm.ack").Text("comment", comment), kNoonMs);
        const std::string text = vextest::ReadFile(journal.FilePathFor(kNoonMs));
        // As many line ends as successful writes, with one at the very end: the write that ran out
        // of space left no torn line behind, and no line was reported as written without being
        // there.
        const bool wholeLines =
            !text.empty() && text.back() == '\n' && std::count(text.begin(), text.end(), '\n') == written;
        // Some lines must fit and some must fail, or the test would prove nothing about the moment
        // the disk fills.
        return journal.Stopped() && written > 0 && written < 200 && wholeLines &&
               Lines(mark, "Journal stopped").size() == 1 &&
               Lines(mark, "Journal stopped")[0].text.find("No space left") != std::string::npos;
    });
    if (result == 77) GTEST_SKIP() << "needs root and mount namespaces for a small tmpfs";
    EXPECT_EQ(result, 0);
}

}  // namespace
