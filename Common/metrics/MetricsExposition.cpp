/*
 * Turns a metrics snapshot and the process's figures into the text a scraper reads, and picks the
 * format from an Accept header. BuildExposition goes through the hosts and bitsyncs again for each
 * of their families, because both formats want the lines of one family together. ExpositionWriter
 * collects the sample lines of the current family first and puts the HELP, TYPE and UNIT lines
 * before them only when there are some. Hosts, bitsyncs and alarm kinds come out in the order the
 * snapshot holds them; nothing is sorted here.
 */
#include "Common/metrics/MetricsExposition.h"
#include "Common/metrics/MetricsText.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

// The index is the state number, so the order is part of the meaning, and the array's size is the
// upper bound BuildExposition checks a state against. The extern declaration in the header gives
// this const array external linkage.
const std::array<const char*, 7> kMetricsStateNames = {
    "NOCLK_NOSIG", "SEARCH", "LOCK", "LOCK 3", "ERROR", "DOES NOT EXIST", "LOCK WITHOUT QUALITY"};

namespace {

// StateSet and Info exist only in OpenMetrics; the text format gets both as a gauge.
enum class FamilyType { Gauge, Counter, StateSet, Info };

struct Family {
    // AddLine appends the suffix to each sample line, so a name that already carried it would come
    // out with it twice.
    const char* name;  // without _total or _info
    FamilyType type;
    // OpenMetrics wants the family name to end with its unit, so "seconds" goes with a name ending
    // in _seconds. Keep the two in step when a family is added or renamed.
    const char* unit;  // OpenMetrics UNIT; nullptr: none
    const char* help;
};

using Labels = std::vector<std::pair<const char*, std::string>>;

using metricstext::Trim;
using metricstext::SameText;

// Length of the valid UTF-8 sequence at the front of text, 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text)
{
    // The caller must pass at least one byte, since the lead byte is read before any size check.
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The allowed range of the second byte. Only the lead bytes E0, ED, F0 and F4 narrow it; bytes
    // three and four may be anything from 80 to BF. So E2 82 AC gives 3, while E0 80 80 gives 0
    // because 80 is below A0.
    unsigned int low = 0x80;
    unsigned int high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        // Continuation bytes 80 to BF, C0 and C1 (which could only start overlong forms) and F5 to
        // FF cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the text is invalid. This test must come before the reads
    // of the following bytes.
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

std::string EscapeHelp(std::string_view text, ExpositionFormat format)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            // A raw line feed would end the HELP line early, and the rest of the text would be
            // read as a line of its own.
            out += "\\n";
        } else if (c == '"' && format == ExpositionFormat::OpenMetrics) {
            // Only OpenMetrics escapes the double quote in help text; in the text format a
            // backslash before it would not be a known escape.
            out += "\\\"";
        } else {
            out += c;
        }
    }
    return out;
}

std::string CountText(uint64_t value)
{
    // The largest uint64_t has 20 digits, so the conversion always fits. to_chars writes no
    // terminating zero, hence the end taken from result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The text of one exposition: families are written whole, each only when it has a sample.
class ExpositionWriter {
public:
    explicit ExpositionWriter(ExpositionFormat format) : format_(format) {}

    // fill() adds the family's samples through Sample/Count.
    void Write(const Family& family, const std::function<void()>& fill)
    {
        // AddLine reads the name and type through this pointer, so it must be set before fill()
        // runs. Sample, Flag and Count may be called only from inside fill(), and a Write nested
        // in a fill() would switch the family and drop the lines gathered so far.
        family_ = &family;
        samples_.clear();
        fill();
        if (samples_.empty()) return;
        const bool open = format_ == ExpositionFormat::OpenMetrics;
        std::string metaName = family.name;
        const char* typeName = "gauge";
        switch (family.type) {
        case FamilyType::Gauge: break;
        case FamilyType::Counter:
            typeName = "counter";
            // The text format names the family in HELP and TYPE exactly as its samples are named,
            // while OpenMetrics uses the name without the suffix. For process_cpu_seconds the TYPE
            // line thus says process_cpu_seconds_total in the text format and process_cpu_seconds
            // in OpenMetrics; the sample line reads process_cpu_seconds_total in both.
            if (!open) metaName += "_total";
            break;
        case FamilyType::StateSet:
            if (open) typeName = "stateset";
            break;
        case FamilyType::Info:
            if (open) {
                typeName = "info";
            } else {
                metaName += "_info";
            }
            break;
        }
        text_ += "# HELP " + metaName + ' ' + EscapeHelp(family.help, format_) + '\n';
        text_ += "# TYPE " + metaName + ' ' + typeName + '\n';
        if (open && family.unit) text_ += "# UNIT " + metaName + ' ' + family.unit + '\n';
        text_ += samples_;
    }

    // The other Sample overload ends here too, so an optional that holds NaN or infinity is left
    // out just like an empty one.
    void Sample(const Labels& labels, double value)
    {
        if (!std::isfinite(value)) return;  // not measured: no sample
        AddLine(labels, FormatSampleValue(value));
    }
    void Sample(const Labels& labels, const std::optional<double>& value)
    {
        if (value) Sample(labels, *value);
    }
    void Flag(const Labels& labels, const std::optional<bool>& value)
    {
        if (value) AddLine(labels, *value ? "1" : "0");
    }
    // Counts bypass double, which cannot hold every integer above 2^53, and are written with all
    // their digits however large they are.
    void Count(const Labels& labels, const std::optional<uint64_t>& value)
    {
        if (value) AddLine(labels, CountText(*value));
    }

    std::string Finish()
    {
        // OpenMetrics requires this line as the very last one; a scraper takes a text without it
        // as cut short.
        if (format_ == ExpositionFormat::OpenMetrics) text_ += "# EOF\n";
        // Moves the text out of the writer, so this is the last call on it.
        return std::move(text_);
    }

private:
    // Adds one line such as tarn_bitsync_lock{host="a",bitsync="1"} 1 to the pending samples. The
    // suffix depends on the type alone, so series have the same names in both formats.
    void AddLine(const Labels& labels, const std::string& value)
    {
        samples_ += family_->name;
        if (family_->type == FamilyType::Counter) samples_ += "_total";
        if (family_->type == FamilyType::Info) samples_ += "_info";
        if (!labels.empty()) {
            samples_ += '{';
            bool first = true;
            for (const auto& [name, text] : labels) {
                if (!first) samples_ += ',';
                first = false;
                samples_ += name;
                samples_ += "=\"";
                // Only label values are escaped; label names go out as they are, so they must be
                // valid names already.
                samples_ += EscapeLabelValue(text);
                samples_ += '"';
            }
            samples_ += '}';
        }
        samples_ += ' ';
        samples_ += value;
        samples_ += '\n';
    }

    ExpositionFormat format_;
    const Family* family_ = nullptr;
    // Lines of the current family, held back until Write knows whether there are any.
    std::string samples_;
    std::string text_;
};

// The families, in the order they are written.
const Family kBuild{"tarn_build", FamilyType::Info, nullptr, "The program and its version."};
const Family kStartTime{"tarn_start_time_seconds", FamilyType::Gauge, "seconds",
                        "When the program started, seconds since 1970-01-01 UTC."};
const Family kTicksLate{"tarn_ticks_late", FamilyType::Counter, nullptr,
                        "Run-loop ticks or status records more than 300 ms late."};
const Family kHostBitsyncs{"tarn_host_bitsyncs", FamilyType::Gauge, nullptr, "Installed bitsyncs of the host."};
const Family kRecordAge{"tarn_host_status_record_age_seconds", FamilyType::Gauge, "seconds",
                        "Age of the host's last status record."};
const Family kRecordsReceived{"tarn_host_status_records_received", FamilyType::Counter, nullptr,
                              "Status records received from the host."};
const Family kSequenceGaps{"tarn_host_sequence_gaps", FamilyType::Counter, nullptr,
                           "Status records of the host missed, by their sequence numbers."};
const Family kStale{"tarn_host_stale", FamilyType::Gauge, nullptr,
                    "1 while the host's status records have stopped arriving."};
const Family kState{"tarn_bitsync_state", FamilyType::StateSet, nullptr,
                    "Lock state of the bitsync: 1 for the current state, 0 for the others."};
const Family kLock{"tarn_bitsync_lock", FamilyType::Gauge, nullptr, "1 while the bitsync is locked."};
const Family kFrameSyncLock{"tarn_bitsync_frame_sync_lock", FamilyType::Gauge, nullptr,
                            "1 while the frame synchronizer is locked on the FSP (FSP mode only)."};
const Family kEsNo{"tarn_bitsync_esno_decibels", FamilyType::Gauge, "decibels", "Estimated Es/No in dB."};
const Family kBer{"tarn_bitsync_bit_error_ratio", FamilyType::Gauge, "ratio",
                  "Bit error ratio of the PRN test pattern (BER test on)."};
const Family kOffset{"tarn_bitsync_offset_frequency_hertz", FamilyType::Gauge, "hertz", "Offset frequency in Hz."};
const Family kVoltage{"tarn_bitsync_signal_volts", FamilyType::Gauge, "volts", "Signal (AGC threshold) voltage in V."};
const Family kFspRate{"tarn_bitsync_fsp_rate_per_second", FamilyType::Gauge, nullptr,
                      "Frame sync patterns found per second, as the card counts them (FSP mode only)."};
const Family kExpectedFspRate{"tarn_bitsync_fsp_expected_rate_per_second", FamilyType::Gauge, nullptr,
                              "Frame sync patterns expected per second: bit rate / bits per frame (FSP mode only)."};
const Family kBitRate{"tarn_bitsync_bit_rate_hertz", FamilyType::Gauge, "hertz",
                      "Bit rate of the bitsync's setup, bits per second."};
const Family kClocks{"tarn_bitsync_clocks", FamilyType::Counter, nullptr,
                     "Link-analysis clock (bit) count of the card; wraps at 2^30."};
const Family kBitErrors{"tarn_bitsync_bit_errors", FamilyType::Counter, nullptr,
                        "Link-analysis bit error count of the card (BER test on); wraps at 2^20."};
const Family kAlarmsActive{"tarn_alarms_active", FamilyType::Gauge, nullptr, "Active alarms, by kind."};
const Family kAlarmsUnacknowledged{"tarn_alarms_unacknowledged", FamilyType::Gauge, nullptr,
                                   "Alarms not acknowledged yet, by kind."};
const Family kAlarmsShelved{"tarn_alarms_shelved", FamilyType::Gauge, nullptr, "Shelved alarms, by kind."};
const Family kCpu{"process_cpu_seconds", FamilyType::Counter, "seconds", "Total user and system CPU time spent in seconds."};
const Family kOpenFds{"process_open_fds", FamilyType::Gauge, nullptr, "Number of open file descriptors."};
const Family kMaxFds{"process_max_fds", FamilyType::Gauge, nullptr, "Maximum number of open file descriptors."};
const Family kVirtual{"process_virtual_memory_bytes", FamilyType::Gauge, "bytes", "Virtual memory size in bytes."};
const Family kResident{"process_resident_memory_bytes", FamilyType::Gauge, "bytes", "Resident memory size in bytes."};
const Family kProcessStart{"process_start_time_seconds", FamilyType::Gauge, "seconds",
                           "Start time of the process since unix epoch in seconds."};

Labels HostLabels(const MetricsHost& host)
{
    return {{"host", host.host}};
}

Labels BitsyncLabels(const MetricsHost& host, const MetricsBitsync& bitsync)
{
    return {{"host", host.host}, {"bitsync", std::to_string(bitsync.bitsync)}};
}

}  // namespace

// Keeps the best quality found for each of the two formats over all the comma-separated ranges,
// then compares them. For "application/openmetrics-text;version=1.0.0;q=0.5,text/plain;q=0.3" the
// values are 0.5 and 0.3, so OpenMetrics is taken.
ExpositionFormat NegotiateExposition(std::string_view accept)
{
    double openMetrics = 0;
    double text = 0;
    std::size_t at = 0;
    // With <= an empty header makes one pass over an empty range that matches nothing. After the
    // last range, at is size + 1 and the loop ends.
    while (at <= accept.size()) {
        std::size_t end = accept.find(',', at);
        if (end == std::string_view::npos) end = accept.size();
        const std::string_view range = accept.substr(at, end - at);
        at = end + 1;

        std::size_t paramAt = range.find(';');
        const std::string_view type = Trim(range.substr(0, paramAt));
        // A range without a q parameter has the full weight of 1.
        double quality = 1;
        std::string_view version;
        while (paramAt != std::string_view::npos) {
            const std::size_t next = range.find(';', paramAt + 1);
            const std::string_view parameter =
                range.substr(paramAt + 1, next == std::string_view::npos ? std::string_view::npos : next - paramAt - 1);
            paramAt = next;
            const std::size_t equals = parameter.find('=');
            if (equals == std::string_view::npos) continue;
            const std::string_view name = Trim(parameter.substr(0, equals));
            const std::string_view value = Trim(parameter.substr(equals + 1));
            if (SameText(name, "q")) {
                double q = 0;
                const auto result = std::from_chars(value.data(), value.data() + value.size(), q);
                // The whole value must be a number from 0 to 1. Anything else, such as "0.5x" or
                // "2", counts as 0, which leaves both maxima as they were.
                quality = result.ec == std::errc() && result.ptr == value.data() + value.size() && q >= 0 && q <= 1 ? q : 0;
            } else if (SameText(name, "version")) {
                version = value;
            }
        }
        if (SameText(type, "application/openmetrics-text")) {
            // A range that asks for another version is passed over, as that version is not what
            // would be sent.
            if (version.empty() || version == "1.0.0") openMetrics = std::max(openMetrics, quality);
        } else if (SameText(type, "text/plain")) {
            if (version.empty() || version == "0.0.4") text = std::max(text, quality);
        } else if (SameText(type, "text/*") || SameText(type, "*/*")) {
            text = std::max(text, quality);
        }
    }
    // A tie goes to OpenMetrics. The test for more than 0 keeps a header that names neither
    // format, or names OpenMetrics with q=0, on the text format.
    return openMetrics > 0 && openMetrics >= text ? ExpositionFormat::OpenMetrics : ExpositionFormat::PrometheusText;
}

const char* ExpositionContentType(ExpositionFormat format)
{
    return format == ExpositionFormat::OpenMetrics ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
                                                   : "text/plain; version=0.0.4; charset=utf-8";
}

std::string EscapeLabelValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    std::size_t at = 0;
    while (at < value.size()) {
        const char c = value[at];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            const std::size_t length = Utf8SequenceLength(value.substr(at));
            // Only the one bad byte is replaced and the scan resumes at the next, so good text
            // after it is kept. The bytes E2 82 41 give U+FFFD twice and then "A".
            if (length == 0) {
                out += "\xEF\xBF\xBD";
            } else {
                out.append(value.substr(at, length));
                // The whole sequence has been copied, so the single step at the end of the loop
                // must be skipped.
                at += length;
                continue;
            }
        }
        ++at;
    }
    return out;
}

std::string FormatSampleValue(double value)
{
    char buffer[32];
    // Below 1e15 a double holds every integer exactly and the cast to int64_t is in range; casting
    // a larger double could be undefined. So 3.0 gives "3", while 0.5 goes to the conversion below
    // and gives "0.5".
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(value));
        return std::string(buffer, result.ptr);
    }
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string BuildExposition(const MetricsSnapshot& snapshot, const ProcessMetrics& process, ExpositionFormat format)
{
    ExpositionWriter out(format);
    const MetricsProgram& program = snapshot.program;
    out.Write(kBuild, [&] {
        // The value is a constant 1, as the information is in the labels. Without a program name
        // there is no sample, and Write then leaves the family out.
        if (!program.name.empty()) out.Sample({{"program", program.name}, {"version", program.version}}, 1.0);
    });
    out.Write(kStartTime, [&] { out.Sample({}, program.startTimeSeconds); });
    out.Write(kTicksLate, [&] { out.Count({}, program.ticksLate); });

    // Wraps Write so that sample() runs for each host within one family. The lambdas passed in
    // capture by reference, which holds because Write calls fill() before it returns.
    const auto eachHost = [&](const Family& family, const std::function<void(const MetricsHost&)>& sample) {
        out.Write(family, [&] {
            for (const MetricsHost& host : snapshot.hosts) sample(host);
        });
    };
    eachHost(kHostBitsyncs, [&](const MetricsHost& host) {
        if (host.bitsyncCount) out.Sample(HostLabels(host), static_cast<double>(*host.bitsyncCount));
    });
    eachHost(kRecordAge, [&](const MetricsHost& host) { out.Sample(HostLabels(host), host.link.recordAgeSeconds); });
    eachHost(kRecordsReceived, [&](const MetricsHost& host) { out.Count(HostLabels(host), host.link.recordsReceived); });
    eachHost(kSequenceGaps, [&](const MetricsHost& host) { out.Count(HostLabels(host), host.link.sequenceGaps); });
    eachHost(kStale, [&](const MetricsHost& host) { out.Flag(HostLabels(host), host.link.stale); });

    const auto eachBitsync = [&](const Family& family,
                                 const std::function<void(const MetricsHost&, const MetricsBitsync&)>& sample) {
        out.Write(family, [&] {
            for (const MetricsHost& host : snapshot.hosts) {
                for (const MetricsBitsync& bitsync : host.bitsyncs) sample(host, bitsync);
            }
        });
    };
    eachBitsync(kState, [&](const MetricsHost& host, const MetricsBitsync& bitsync) {
        // An unknown or out-of-range state gives this bitsync no lines at all, rather than seven
        // zeros.
        if (!bitsync.state || *bitsync.state < 0 || *bitsync.state >= static_cast<int>(kMetricsStateNames.size())) return;
        // One line for each name, of which exactly one is 1: state 2 gives 1 for "LOCK" and 0 for
        // the six others.
        for (std::size_t state = 0; state < kMetricsStateNames.size(); ++state) {
            Labels labels = BitsyncLabels(host, bitsync);
            // OpenMetrics wants the label that names the state to be called like the family, so
            // the name is taken from kState.
            labels.emplace_back(kState.name, kMetricsStateNames[state]);
            out.Flag(labels, static_cast<int>(state) == *bitsync.state);
        }
    });
    eachBitsync(kLock, [&](const MetricsHost& host, const MetricsBitsync& bitsync) {
        out.Flag(BitsyncLabels(host, bitsync), bitsync.bitsyncLock);
    });
    eachBitsync(kFrameSyncLock, [&](const MetricsHost& host, const MetricsBitsync& bitsync) {
        out.Flag(BitsyncLabels(host, bitsync), bitsync.frameSyncLock);
    });
    // Readouts that differ only in family and member. The table's order is the order in the
    // output, and an empty optional leaves out that bitsync's line.
    const std::pair<const Family*, std::optional<double> MetricsBitsync::*> readouts[] = {
        {&kEsNo, &MetricsBitsync::esnoDb},
        {&kBer, &MetricsBitsync::bitErrorRatio},
        {&kOffset, &MetricsBitsync::offsetFrequencyHz},
        {&kVoltage, &MetricsBitsync::signalVolts},
        {&kFspRate, &MetricsBitsync::fspRate},
        {&kExpectedFspRate, &MetricsBitsync::expectedFspRate},
        {&kBitRate, &MetricsBitsync::bitRate},
    };
    for (const auto& [family, field] : readouts) {
        eachBitsync(*family, [&, field = field](const MetricsHost& host, const MetricsBitsync& bitsync) {
            out.Sample(BitsyncLabels(host, bitsync), bitsync.*field);
        });
    }
    eachBitsync(kClocks, [&](const MetricsHost& host, const MetricsBitsync& bitsync) {
        out.Count(BitsyncLabels(host, bitsync), bitsync.clockCount);
    });
    eachBitsync(kBitErrors, [&](const MetricsHost& host, const MetricsBitsync& bitsync) {
        out.Count(BitsyncLabels(host, bitsync), bitsync.errorCount);
    });

    const std::pair<const Family*, uint64_t MetricsAlarmKind::*> alarms[] = {
        {&kAlarmsActive, &MetricsAlarmKind::active},
        {&kAlarmsUnacknowledged, &MetricsAlarmKind::unacknowledged},
        {&kAlarmsShelved, &MetricsAlarmKind::shelved},
    };
    for (const auto& [family, field] : alarms) {
        out.Write(*family, [&, field = field] {
            for (const MetricsAlarmKind& kind : snapshot.alarms) {
                // A count of 0 is written too, so a kind listed in the snapshot keeps its series
                // while it has no alarms.
                out.Count({{"kind", kind.kind}}, kind.*field);
            }
        });
    }

    out.Write(kCpu, [&] { out.Sample({}, process.cpuSeconds); });
    out.Write(kOpenFds, [&] { out.Sample({}, process.openFds); });
    out.Write(kMaxFds, [&] { out.Sample({}, process.maxFds); });
    out.Write(kVirtual, [&] { out.Sample({}, process.virtualBytes); });
    out.Write(kResident, [&] { out.Sample({}, process.residentBytes); });
    out.Write(kProcessStart, [&] { out.Sample({}, process.startTimeSeconds); });
    return out.Finish();
}
