// The exposition of a known box in both formats: exact families, escaping, absent values,
// numbers, and which format an Accept header gets.
#include "Common/metrics/MetricsExposition.h"
#include "tests/metrics/MetricsTestSnapshot.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using metricstest::KnownSnapshot;

// Renders a fixed snapshot and fixed process readings with BuildExposition and compares the text
// byte for byte, in Prometheus text and in OpenMetrics. KnownSnapshot and KnownProcess give the
// input; Lines and Family cut the output so that one family can be compared without depending on
// the rest. Label escaping, number formatting and the choice of format from an Accept header are
// then tested on their own functions. The tests share no state, so a test may change its snapshot
// before rendering. A changed HELP text, label order or number format in a listed family fails
// here.
ProcessMetrics KnownProcess()
{
    ProcessMetrics process;
    process.cpuSeconds = 1.25;
    process.residentBytes = 52428800;
    process.openFds = 17;
    process.maxFds = 1024;
    process.startTimeSeconds = 1714569990.5;
    // No virtual memory size: its family must be missing.
    return process;
}

// Splits at '\n' and drops it, so a last line reads the same with or without its line end. An
// empty text gives no lines; a '\r' would stay in the line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of one family: from its HELP line up to the next family's HELP line (or # EOF).
std::string Family(const std::string& text, const std::string& metaName)
{
    std::string block;
    // Changed by HELP and # EOF lines alone, so the TYPE, UNIT and sample lines go with the HELP
    // line before them. A family that is not in the text leaves the block empty.
    bool inside = false;
    for (const std::string& line : Lines(text)) {
        const bool help = line.rfind("# HELP ", 0) == 0;
        // The blank after the name makes it match whole: without it, asking for
        // tarn_bitsync_clocks would also take a family named tarn_bitsync_clocks_total.
        if (help) inside = line.rfind("# HELP " + metaName + ' ', 0) == 0;
        // The end mark belongs to no family; without this line the last OpenMetrics family would
        // carry it.
        if (line == "# EOF") inside = false;
        if (inside) block += line + '\n';
    }
    return block;
}

// Compares whole families, so the order of HELP, TYPE, UNIT and samples counts, as does a sample
// too many. The second bitsync has no readouts, so it must not appear in families such as the
// Es/No one.
TEST(MetricsExposition, WritesTheFamiliesOfAKnownBoxExactly)
{
    struct Case {
        ExpositionFormat format;
        std::string family;
        std::string lines;
    };
    // The label part exactly as written, host before bitsync. The lambda below also compares
    // against this string to know which bitsync it is writing for.
    const std::string bitsync1 = "host=\"192.168.1.20\",bitsync=\"1\"";
    const std::string bitsync2 = "host=\"192.168.1.20\",bitsync=\"2\"";
    // Builds the seven sample lines of one bitsync's state set. For bitsync 1 the line with "LOCK"
    // ends in 1 and the other six in 0; for bitsync 2 it is the line with "SEARCH".
    const auto states = [&](const std::string& labels) {
        std::string out;
        // The position is the state number, so the order matters: 1 is SEARCH and 2 is LOCK. The
        // loop bound of 7 must follow the length of this list.
        const char* names[] = {"NOCLK_NOSIG", "SEARCH", "LOCK", "LOCK 3", "ERROR", "DOES NOT EXIST", "LOCK WITHOUT QUALITY"};
        for (int state = 0; state < 7; ++state) {
            const int current = labels == bitsync1 ? 2 : 1;
            // The state's label has the same name as the family, which is what OpenMetrics asks of
            // a state set; the text format uses the same sample lines under a gauge.
            out += "tarn_bitsync_state{" + labels + ",tarn_bitsync_state=\"" + names[state] + "\"} " +
                   (state == current ? "1" : "0") + "\n";
        }
        return out;
    };
    // The family field is the name on the HELP line, which can depend on the format: the build
    // info is tarn_build_info in the text format and tarn_build in OpenMetrics, while its sample
    // is tarn_build_info in both. UNIT lines are expected in OpenMetrics only. An alarm kind with
    // none active still gets its sample, with the value 0.
    const Case cases[] = {
        {ExpositionFormat::PrometheusText, "tarn_bitsync_esno_decibels",
         "# HELP tarn_bitsync_esno_decibels Estimated Es/No in dB.\n"
         "# TYPE tarn_bitsync_esno_decibels gauge\n"
         "tarn_bitsync_esno_decibels{" + bitsync1 + "} 12.5\n"},
        {ExpositionFormat::OpenMetrics, "tarn_bitsync_esno_decibels",
         "# HELP tarn_bitsync_esno_decibels Estimated Es/No in dB.\n"
         "# TYPE tarn_bitsync_esno_decibels gauge\n"
         "# UNIT tarn_bitsync_esno_decibels decibels\n"
         "tarn_bitsync_esno_decibels{" + bitsync1 + "} 12.5\n"},
        {ExpositionFormat::PrometheusText, "tarn_bitsync_bit_error_ratio",
         "# HELP tarn_bitsync_bit_error_ratio Bit error ratio of the PRN test pattern (BER test on).\n"
         "# TYPE tarn_bitsync_bit_error_ratio gauge\n"
         "tarn_bitsync_bit_error_ratio{" + bitsync1 + "} 7.5e-07\n"},
        // Counters: the sample always ends in _total; the text format names the family so too,
        // OpenMetrics names it without.
        {ExpositionFormat::PrometheusText, "tarn_bitsync_clocks_total",
         "# HELP tarn_bitsync_clocks_total Link-analysis clock (bit) count of the card; wraps at 2^30.\n"
         "# TYPE tarn_bitsync_clocks_total counter\n"
         "tarn_bitsync_clocks_total{" + bitsync1 + "} 4000000\n"},
        {ExpositionFormat::OpenMetrics, "tarn_bitsync_clocks",
         "# HELP tarn_bitsync_clocks Link-analysis clock (bit) count of the card; wraps at 2^30.\n"
         "# TYPE tarn_bitsync_clocks counter\n"
         "tarn_bitsync_clocks_total{" + bitsync1 + "} 4000000\n"},
        {ExpositionFormat::OpenMetrics, "process_cpu_seconds",
         "# HELP process_cpu_seconds Total user and system CPU time spent in seconds.\n"
         "# TYPE process_cpu_seconds counter\n"
         "# UNIT process_cpu_seconds seconds\n"
         "process_cpu_seconds_total 1.25\n"},
        // A state set: one sample per state, 1 for the current one.
        {ExpositionFormat::PrometheusText, "tarn_bitsync_state",
         "# HELP tarn_bitsync_state Lock state of the bitsync: 1 for the current state, 0 for the others.\n"
         "# TYPE tarn_bitsync_state gauge\n" + states(bitsync1) + states(bitsync2)},
        {ExpositionFormat::OpenMetrics, "tarn_bitsync_state",
         "# HELP tarn_bitsync_state Lock state of the bitsync: 1 for the current state, 0 for the others.\n"
         "# TYPE tarn_bitsync_state stateset\n" + states(bitsync1) + states(bitsync2)},
        {ExpositionFormat::PrometheusText, "tarn_build_info",
         "# HELP tarn_build_info The program and its version.\n"
         "# TYPE tarn_build_info gauge\n"
         "tarn_build_info{program=\"TarnHost\",version=\"1.49\"} 1\n"},
        {ExpositionFormat::OpenMetrics, "tarn_build",
         "# HELP tarn_build The program and its version.\n"
         "# TYPE tarn_build info\n"
         "tarn_build_info{program=\"TarnHost\",version=\"1.49\"} 1\n"},
        // Only the FSP-mode bitsync has a frame-sync lock; the lock is a 0 where it is known.
        {ExpositionFormat::PrometheusText, "tarn_bitsync_frame_sync_lock",
         "# HELP tarn_bitsync_frame_sync_lock 1 while the frame synchronizer is locked on the FSP (FSP mode only).\n"
         "# TYPE tarn_bitsync_frame_sync_lock gauge\n"
         "tarn_bitsync_frame_sync_lock{" + bitsync1 + "} 1\n"},
        {ExpositionFormat::PrometheusText, "tarn_bitsync_lock",
         "# HELP tarn_bitsync_lock 1 while the bitsync is locked.\n"
         "# TYPE tarn_bitsync_lock gauge\n"
         "tarn_bitsync_lock{" + bitsync1 + "} 1\n"
         "tarn_bitsync_lock{" + bitsync2 + "} 0\n"},
        {ExpositionFormat::PrometheusText, "tarn_host_sequence_gaps_total",
         "# HELP tarn_host_sequence_gaps_total Status records of the host missed, by their sequence numbers.\n"
         "# TYPE tarn_host_sequence_gaps_total counter\n"
         "tarn_host_sequence_gaps_total{host=\"192.168.1.20\"} 1\n"},
        {ExpositionFormat::PrometheusText, "tarn_alarms_active",
         "# HELP tarn_alarms_active Active alarms, by kind.\n"
         "# TYPE tarn_alarms_active gauge\n"
         "tarn_alarms_active{kind=\"stale\"} 0\n"
         "tarn_alarms_active{kind=\"lock lost\"} 1\n"},
    };
    const MetricsSnapshot snapshot = KnownSnapshot();
    for (const Case& c : cases) {
        // The format is part of the trace because a family such as tarn_bitsync_state is listed
        // once for each format under the same name.
        SCOPED_TRACE(c.family + (c.format == ExpositionFormat::OpenMetrics ? " (OpenMetrics)" : " (text)"));
        EXPECT_EQ(Family(BuildExposition(snapshot, KnownProcess(), c.format), c.family), c.lines);
    }
}

// Takes values away in three ways, a NaN, an optional without a value and an empty list, and adds
// the process reading that was not set. Each must remove the sample, and with the last sample the
// family.
TEST(MetricsExposition, LeavesOutWhatWasNotMeasured)
{
    MetricsSnapshot snapshot = KnownSnapshot();
    // The first bitsync is the only one with a signal voltage, so this NaN leaves the family
    // without a sample.
    snapshot.hosts[0].bitsyncs[0].signalVolts = std::numeric_limits<double>::quiet_NaN();  // a "Nan" readout
    snapshot.hosts[0].link.stale.reset();
    // Clearing the list differs from setting its counts to 0: a kind with a count of 0 would still
    // be written.
    snapshot.alarms.clear();
    for (const ExpositionFormat format : {ExpositionFormat::PrometheusText, ExpositionFormat::OpenMetrics}) {
        const std::string text = BuildExposition(snapshot, KnownProcess(), format);
        SCOPED_TRACE(text);
        // The searching bitsync has no readouts at all, only its state, lock and bit rate.
        for (const std::string& line : Lines(text)) {
            // HELP and TYPE lines carry no bitsync label, so they are passed over here along with
            // the other bitsync's samples.
            if (line.find("bitsync=\"2\"") == std::string::npos) continue;
            // The brace ends the metric name, so a longer name with the same beginning does not
            // slip through.
            EXPECT_TRUE(line.rfind("tarn_bitsync_state{", 0) == 0 || line.rfind("tarn_bitsync_lock{", 0) == 0 ||
                        line.rfind("tarn_bitsync_bit_rate_hertz{", 0) == 0)
                << line;
        }
        // A family without a sample is not written at all, not even its HELP and TYPE.
        for (const char* missing : {"tarn_bitsync_signal_volts", "tarn_host_stale", "tarn_alarms_active",
                                    "process_virtual_memory_bytes"}) {
            // Searches the whole text, so a HELP or TYPE line left behind without samples fails as
            // well.
            EXPECT_EQ(text.find(missing), std::string::npos) << missing;
        }
        EXPECT_EQ(text.find("NaN"), std::string::npos);
        // The record age comes from the same link data as the stale flag; losing the flag must not
        // take it along.
        EXPECT_NE(text.find("tarn_host_status_record_age_seconds{host=\"192.168.1.20\"} 0.25\n"), std::string::npos);
    }
}

TEST(MetricsExposition, AnEmptySnapshotStillEndsAsItsFormatEnds)
{
    // Default-built input yields no sample, so not even the build info is written and the end mark
    // stands alone.
    const std::string open = BuildExposition({}, {}, ExpositionFormat::OpenMetrics);
    EXPECT_EQ(open, "# EOF\n");
    // The text format has no end mark, so with nothing to report the result is an empty string.
    EXPECT_EQ(BuildExposition({}, {}, ExpositionFormat::PrometheusText), "");
    const std::string known = BuildExposition(KnownSnapshot(), KnownProcess(), ExpositionFormat::OpenMetrics);
    // "# EOF\n" is six bytes long. As find gives the first match, this shows both that the mark
    // ends the text and that it does not occur earlier.
    EXPECT_EQ(known.find("# EOF"), known.size() - 6);
    EXPECT_EQ(BuildExposition(KnownSnapshot(), KnownProcess(), ExpositionFormat::PrometheusText).find("# EOF"),
              std::string::npos);
}

TEST(MetricsExposition, EscapesLabelValues)
{
    struct Case {
        std::string value;
        std::string written;
    };
    // Backslash, quote and line feed each become two characters, so the three bytes of the fifth
    // case turn into six. Where the bytes are not valid UTF-8, each bad byte is replaced by
    // U+FFFD, the bytes EF BF BD: the cut sequence E2 82 gives two replacements, not one.
    const Case cases[] = {
        {"192.168.001.020", "192.168.001.020"},
        {"a\"b", "a\\\"b"},
        {"back\\slash", "back\\\\slash"},
        {"two\nlines", "two\\nlines"},
        {"\\\"\n", "\\\\\\\"\\n"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},                  // UTF-8 stays
        {"bad\xFF", "bad\xEF\xBF\xBD"},                  // a byte that is no UTF-8
        {"cut\xE2\x82", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},  // a sequence cut short
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},        // an overlong form
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(EscapeLabelValue(c.value), c.written);
    }
    // As written in a sample.
    MetricsSnapshot snapshot;
    // The bitsync list is empty and the count is 1; the sample must show the count that was given,
    // not the length of the list.
    snapshot.hosts.push_back({"odd \"host\"\\", 1, {}, {}});
    EXPECT_NE(BuildExposition(snapshot, {}, ExpositionFormat::PrometheusText)
                  .find("tarn_host_bitsyncs{host=\"odd \\\"host\\\"\\\\\"} 1\n"),
              std::string::npos);
}

// The text must be short and still lose nothing. Six significant digits would turn 4294967295 into
// 4.29497e+09, which reads back as another number. Negative zero is written without its sign.
TEST(MetricsExposition, FormatsNumbersToReadBackTheSame)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},           {-0.0, "0"},         {2000000, "2000000"}, {-1250.5, "-1250.5"}, {7.5e-7, "7.5e-07"},
        {0.1, "0.1"},       {976.5625, "976.5625"}, {1714570000.0, "1714570000"}, {1e20, "1e+20"},
        {4294967295.0, "4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatSampleValue(c.value), c.text);
    }
}

// The result is one of the two formats for every header here, malformed ones included; the text
// format is the fallback.
TEST(MetricsExposition, NegotiatesTheFormatFromAccept)
{
    struct Case {
        const char* accept;
        ExpositionFormat format;
    };
    const Case cases[] = {
        // What Prometheus 2 sends.
        {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
         "text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
         ExpositionFormat::OpenMetrics},
        {"application/openmetrics-text", ExpositionFormat::OpenMetrics},
        {"Application/OpenMetrics-Text; Version=1.0.0", ExpositionFormat::OpenMetrics},
        {"text/plain;q=0.5, application/openmetrics-text;q=0.5", ExpositionFormat::OpenMetrics},
        {"", ExpositionFormat::PrometheusText},
        {"*/*", ExpositionFormat::PrometheusText},
        {"text/plain;version=0.0.4", ExpositionFormat::PrometheusText},
        {"application/openmetrics-text;version=0.0.1", ExpositionFormat::PrometheusText},  // not served
        {"application/openmetrics-text;version=2.0.0", ExpositionFormat::PrometheusText},
        {"application/openmetrics-text;q=0", ExpositionFormat::PrometheusText},
        {"application/openmetrics-text;q=0.4, text/plain", ExpositionFormat::PrometheusText},
        {"application/openmetrics-text;q=0.4, */*;q=0.5", ExpositionFormat::PrometheusText},
        {"application/openmetrics-text;q=banana", ExpositionFormat::PrometheusText},
        {"application/json", ExpositionFormat::PrometheusText},
        {",,;;=,", ExpositionFormat::PrometheusText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accept);
        EXPECT_EQ(NegotiateExposition(c.accept), c.format);
    }
}

}  // namespace
