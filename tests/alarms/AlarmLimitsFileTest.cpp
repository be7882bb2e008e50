// "Config/AlarmLimits.cfg": what each value may be and what the reader keeps when it is
// missing, malformed or out of range (the default, with one log line naming section, key and
// value), the sections of each program, and a written file that reads back the same.
#include "Common/alarms/AlarmLimitsFile.h"
#include "tests/VexLibs/VexTestSupport.h"
#include "tests/support/LogFolderTest.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Writes small configuration files into the test's folder, reads them with ReadAlarmLimitsFile and
// compares the limits and the log lines that result. The reader's second argument picks the
// program: false for the host program, true for the remote. Log checks take a mark first and look
// only at what was logged after it. The last test turns the path around: limits go through
// WriteAlarmLimitsFile, come back through the reader, and the text between is checked too.
class AlarmLimitsFileTest : public LogFolderTest {
protected:
    std::string Path() const { return dir_ + "/AlarmLimits.cfg"; }
    void Write(const std::string& text) const { vextest::WriteFile(Path(), text); }
};

TEST_F(AlarmLimitsFileTest, AMissingFileOrSectionKeepsEveryDefaultQuietly) {
    const size_t mark = Mark();
    // Nothing has written the file yet in this test, so these two reads meet a missing file.
    EXPECT_EQ(ReadAlarmLimitsFile(Path(), false), AlarmLimits());
    EXPECT_EQ(ReadAlarmLimitsFile(Path(), true), AlarmLimits());
    // A valid key under a section the reader does not know must change nothing, and must not be
    // logged either.
    Write("[Something Else]\r\nEsNoLowDb=3\r\n");
    EXPECT_EQ(ReadAlarmLimitsFile(Path(), false), AlarmLimits());
    EXPECT_TRUE(LogSince(mark).empty());

    const AlarmLimits defaults;
    // The fields stand in the order enabled, limit, upper limit, dead band, persistence. The upper
    // limit matters for the offset frequency, whose band runs from -1000 to 1000; the other kinds
    // here leave it 0.
    EXPECT_EQ(defaults.Get(kOwnBox, 3, AlarmKind::EsNoLow), (AlarmLimit{true, 5, 0, 1, 2}));
    EXPECT_EQ(defaults.Get(kOwnBox, 0, AlarmKind::BerHigh), (AlarmLimit{true, 1e-5, 0, 0.5, 2}));
    EXPECT_EQ(defaults.Get(kOwnBox, 0, AlarmKind::OffsetFrequency), (AlarmLimit{true, -1000, 1000, 50, 2}));
    EXPECT_EQ(defaults.Get(kOwnBox, 0, AlarmKind::SignalVoltageLow), (AlarmLimit{true, 0.2, 0, 0.05, 2}));
    EXPECT_EQ(defaults.Get(31, 0, AlarmKind::HostStale).persistenceS, 2);
    EXPECT_EQ(defaults.passEndSeconds, 120);
}

TEST_F(AlarmLimitsFileTest, EachValueIsTakenOrRefusedWithOneLogLine) {
    using Field = std::function<double(const AlarmLimit&)>;
    const Field limit = [](const AlarmLimit& l) { return l.limit; };
    const Field deadBand = [](const AlarmLimit& l) { return l.deadBand; };
    const Field persistence = [](const AlarmLimit& l) { return l.persistenceS; };
    // The flag becomes 1 or 0 so that one column of doubles serves all four fields.
    const Field enabled = [](const AlarmLimit& l) { return l.enabled ? 1.0 : 0.0; };
    // A refused row expects the default in `value`. Two-key rows test values against each other:
    // 500 is not below 100, so both ends go back to -1000 and 1000. With a band of -100 to 100, a
    // dead band of 100 is not under half the band and becomes the default 50; with -10 to 10 the
    // half is 10, the default 50 does not fit either, and 0 is used.
    const struct {
        const char* line;  // in [Bitsync 2]
        AlarmKind kind;
        Field field;
        double value;
        const char* log;  // "" when taken
    } cases[] = {
        {"EsNoLowDb=4.5", AlarmKind::EsNoLow, limit, 4.5, ""},
        {"EsNoLowDb = 7 ", AlarmKind::EsNoLow, limit, 7, ""},
        {"EsNoLowDb=\"3\"", AlarmKind::EsNoLow, limit, 3, ""},
        {"EsNoLowDb=+3", AlarmKind::EsNoLow, limit, 3, ""},
        {"EsNoLowDb=1e1", AlarmKind::EsNoLow, limit, 10, ""},
        {"EsNoLowDb=-20", AlarmKind::EsNoLow, limit, -20, ""},
        {"esnolowdb=6", AlarmKind::EsNoLow, limit, 6, ""},
        {"EsNoLowDb=abc", AlarmKind::EsNoLow, limit, 5,
         "AlarmLimits.cfg [Bitsync 2] EsNoLowDb=abc is not a number from -20 to 60, using 5"},
        {"EsNoLowDb=61", AlarmKind::EsNoLow, limit, 5,
         "AlarmLimits.cfg [Bitsync 2] EsNoLowDb=61 is not a number from -20 to 60, using 5"},
        {"EsNoLowDb=", AlarmKind::EsNoLow, limit, 5,
         "AlarmLimits.cfg [Bitsync 2] EsNoLowDb= is not a number from -20 to 60, using 5"},
        {"EsNoLowDb=nan", AlarmKind::EsNoLow, limit, 5,
         "AlarmLimits.cfg [Bitsync 2] EsNoLowDb=nan is not a number from -20 to 60, using 5"},
        {"EsNoLowDb=inf", AlarmKind::EsNoLow, limit, 5,
         "AlarmLimits.cfg [Bitsync 2] EsNoLowDb=inf is not a number from -20 to 60, using 5"},
        {"EsNoLowDb=4,5", AlarmKind::EsNoLow, limit, 5,
         "AlarmLimits.cfg [Bitsync 2] EsNoLowDb=4,5 is not a number from -20 to 60, using 5"},
        {"EsNoLowDb=+-4", AlarmKind::EsNoLow, limit, 5,
         "AlarmLimits.cfg [Bitsync 2] EsNoLowDb=+-4 is not a number from -20 to 60, using 5"},
        {"EsNoLowDb=0x10", AlarmKind::EsNoLow, limit, 5,
         "AlarmLimits.cfg [Bitsync 2] EsNoLowDb=0x10 is not a number from -20 to 60, using 5"},
        {"EsNoLowDeadBandDb=-1", AlarmKind::EsNoLow, deadBand, 1,
         "AlarmLimits.cfg [Bitsync 2] EsNoLowDeadBandDb=-1 is not a number from 0 to 20, using 1"},
        {"EsNoLow=NO", AlarmKind::EsNoLow, enabled, 0, ""},
        {"EsNoLow=no", AlarmKind::EsNoLow, enabled, 0, ""},
        {"EsNoLow=off", AlarmKind::EsNoLow, enabled, 1,
         "AlarmLimits.cfg [Bitsync 2] EsNoLow=off is neither YES nor NO, using YES"},
        {"BerHighRatio=1e-7", AlarmKind::BerHigh, limit, 1e-7, ""},
        {"BerHighRatio=0", AlarmKind::BerHigh, limit, 1e-5,
         "AlarmLimits.cfg [Bitsync 2] BerHighRatio=0 is not a number from 1e-15 to 0.5, using 1e-05"},
        {"BerHighDeadBandDecades=1", AlarmKind::BerHigh, deadBand, 1, ""},
        {"SignalVoltageLowV=0.5", AlarmKind::SignalVoltageLow, limit, 0.5, ""},
        {"CardErrorPersistenceS=3600", AlarmKind::CardError, persistence, 3600, ""},
        {"CardErrorPersistenceS=0", AlarmKind::CardError, persistence, 0, ""},
        {"CardErrorPersistenceS=3600.5", AlarmKind::CardError, persistence, 2,
         "AlarmLimits.cfg [Bitsync 2] CardErrorPersistenceS=3600.5 is not a number from 0 to 3600, using 2"},
        {"BitsyncLockLostPersistenceS=-1", AlarmKind::BitsyncLockLost, persistence, 2,
         "AlarmLimits.cfg [Bitsync 2] BitsyncLockLostPersistenceS=-1 is not a number from 0 to 3600, using 2"},
        {"OffsetFrequencyLowHz=500\r\nOffsetFrequencyHighHz=100", AlarmKind::OffsetFrequency, limit, -1000,
         "AlarmLimits.cfg [Bitsync 2] OffsetFrequencyLowHz=500 is not below OffsetFrequencyHighHz=100, using -1000 "
         "and 1000"},
        {"OffsetFrequencyLowHz=-100\r\nOffsetFrequencyHighHz=100\r\nOffsetFrequencyDeadBandHz=100",
         AlarmKind::OffsetFrequency, deadBand, 50,
         "AlarmLimits.cfg [Bitsync 2] OffsetFrequencyDeadBandHz=100 is not less than half the band (100), using 50"},
        {"OffsetFrequencyLowHz=-10\r\nOffsetFrequencyHighHz=10", AlarmKind::OffsetFrequency, deadBand, 0,
         "AlarmLimits.cfg [Bitsync 2] OffsetFrequencyDeadBandHz=50 is not less than half the band (10), using 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The file holds this one section, so whatever is logged comes from the row. Rows with
        // several keys bring their own line breaks.
        Write(std::string("[Bitsync 2]\r\n") + c.line + "\r\n");
        const size_t mark = Mark();
        const AlarmLimits limits = ReadAlarmLimitsFile(Path(), false);
        // Slots count from 0 and section names from 1, so slot 1 is [Bitsync 2]. The comparison is
        // exact: the text must parse to the same double as the literal in the table.
        EXPECT_EQ(c.field(limits.Get(kOwnBox, 1, c.kind)), c.value);
        const std::vector<LogLine> lines = LogSince(mark);
        if (c.log[0] == '\0') {
            // The message is built only when the check fails, so front() is not called on an empty
            // list.
            EXPECT_TRUE(lines.empty()) << lines.front().text;
        } else {
            // Fatal, so that lines[0] exists below. It also holds the reader to one line per
            // refused row, even where two keys are at fault together.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].text, c.log);
        }
        // The other bitsyncs keep their defaults.
        for (int slot : {0, 2, 3}) EXPECT_EQ(limits.Get(kOwnBox, slot, c.kind), DefaultAlarmLimit(c.kind));
    }
}

TEST_F(AlarmLimitsFileTest, EachProgramReadsItsOwnSections) {
    // Both programs' sections share one file. The bare line feeds here, against the carriage
    // returns elsewhere, show that the reader takes either ending. [Host 33 Bitsync 1] would be
    // position 32, one past the last.
    Write(
        "[Alarms]\nPassEndSeconds=300\n"
        "[Bitsync 1]\nEsNoLowDb=7\n"
        "[Host 3 Bitsync 4]\nEsNoLowDb=8\n"
        "[Host 3]\nHostStalePersistenceS=5\nHostStale=NO\n"
        "[Host 33 Bitsync 1]\nEsNoLowDb=9\n");
    const AlarmLimits host = ReadAlarmLimitsFile(Path(), false);
    EXPECT_EQ(host.passEndSeconds, 300);
    EXPECT_EQ(host.Get(kOwnBox, 0, AlarmKind::EsNoLow).limit, 7);
    // Position 2, slot 3 is [Host 3 Bitsync 4], which sets 8; the default 5 shows that the section
    // was passed over.
    EXPECT_EQ(host.Get(2, 3, AlarmKind::EsNoLow).limit, 5) << "the host program reads no host sections";

    const AlarmLimits remote = ReadAlarmLimitsFile(Path(), true);
    EXPECT_EQ(remote.Get(kOwnBox, 0, AlarmKind::EsNoLow).limit, 5) << "the remote reads no own-box sections";
    EXPECT_EQ(remote.Get(2, 3, AlarmKind::EsNoLow).limit, 8);
    // Switched off by NO while its persistence of 5 is still taken. The stale alarm belongs to the
    // host, so it is set in [Host 3] and not in a bitsync's section.
    EXPECT_EQ(remote.Get(2, 0, AlarmKind::HostStale), (AlarmLimit{false, 0, 0, 0, 5}));
    // Shows that the 9 from [Host 33 Bitsync 1] landed on no other position, for example by
    // wrapping round to 0.
    for (int position = 0; position < 32; ++position) {
        if (position != 2) {
            EXPECT_EQ(remote.Get(position, 0, AlarmKind::EsNoLow).limit, 5) << position;
        }
    }
    // This replaces the earlier file, so the 300 is gone, and 5 lies under the minimum of 10.
    Write("[Alarms]\nPassEndSeconds=5\n");
    const size_t mark = Mark();
    EXPECT_EQ(ReadAlarmLimitsFile(Path(), false).passEndSeconds, 120);
    EXPECT_EQ(
        Lines(mark, "AlarmLimits.cfg [Alarms] PassEndSeconds=5 is not a number from 10 to 86400, using 120").size(),
        1u);
}

TEST_F(AlarmLimitsFileTest, AWrittenFileReadsBackTheSame) {
    AlarmLimits limits;
    limits.passEndSeconds = 95.5;
    // Values such as 4.1 and 3.3e-7 have no exact binary form, so the writer must give enough
    // digits for the reader to arrive at the same double. They also stay within the accepted
    // ranges, since the reader would put a default in place of others.
    limits.At(0, 1, AlarmKind::EsNoLow) = {true, 4.1, 0, 0.3, 0.25};
    limits.At(0, 1, AlarmKind::BerHigh) = {false, 3.3e-7, 0, 1.5, 10};
    limits.At(5, 3, AlarmKind::OffsetFrequency) = {true, -123.456, 789.0125, 12.5, 1};
    limits.At(5, 0, AlarmKind::HostStale) = {true, 0, 0, 0, 0.1};
    limits.At(5, 2, AlarmKind::CardError).enabled = false;
    // The list must name each position changed above: one left out would not be written and would
    // read back as defaults, failing the comparison.
    ASSERT_TRUE(WriteAlarmLimitsFile(Path(), limits, {0, 5}));
    const size_t mark = Mark();
    EXPECT_EQ(ReadAlarmLimitsFile(Path(), true), limits);
    // A logged line would mean that the writer had produced a value its own reader refuses.
    EXPECT_TRUE(LogSince(mark).empty());

    const std::string text = vextest::ReadFile(Path());
    // Position 5, slot 3. Its Es/No limit was not touched above, so this shows that defaults are
    // written out as well, and that YES, numbers and line endings have this exact form.
    EXPECT_NE(text.find("[Host 6 Bitsync 4]\r\nEsNoLow=YES\r\nEsNoLowDb=5\r\nEsNoLowDeadBandDb=1\r\n"
                        "EsNoLowPersistenceS=2\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("OffsetFrequencyLowHz=-123.456\r\nOffsetFrequencyHighHz=789.0125\r\n"), std::string::npos);
    EXPECT_NE(text.find("[Host 6]\r\nHostStale=YES\r\nHostStalePersistenceS=0.1\r\n"), std::string::npos);
    // The prefix would also match hosts 20 to 29.
    EXPECT_EQ(text.find("[Host 2"), std::string::npos) << "only the positions asked for";

    // The host program's file: its four bitsyncs.
    AlarmLimits own;
    // A negative voltage limit is within range, or the read below would return the default
    // instead.
    own.At(kOwnBox, 3, AlarmKind::SignalVoltageLow).limit = -0.75;
    ASSERT_TRUE(WriteAlarmLimitsFile(Path(), own, {kOwnBox}));
    EXPECT_EQ(ReadAlarmLimitsFile(Path(), false), own);
    const std::string ownText = vextest::ReadFile(Path());
    // rfind with start 0 can match only at the very beginning, so this checks how the file starts.
    EXPECT_EQ(ownText.rfind("[Alarms]\r\nPassEndSeconds=120\r\n[Bitsync 1]\r\n", 0), 0u) << ownText;
    EXPECT_EQ(ownText.find("[Host"), std::string::npos);
    // The second write met the file left by the first, and the former file must remain beside it
    // under this name.
    EXPECT_TRUE(vextest::Exists(Path() + ".BAK"));
}

}  // namespace
