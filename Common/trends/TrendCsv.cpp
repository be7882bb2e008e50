#include "Common/trends/TrendCsv.h"

#include "Common/model/BitsyncTables.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {
struct UtcParts {
    int year, month, day, hour, minute, second, millisecond;
};

UtcParts SplitUtc(int64_t utcMs) {
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds{utcMs}};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> clock{time - day};
    return {static_cast<int>(date.year()),
            static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day())),
            static_cast<int>(clock.hours().count()),
            static_cast<int>(clock.minutes().count()),
            static_cast<int>(clock.seconds().count()),
            static_cast<int>(clock.subseconds().count())};
}
}  // namespace

std::string TrendUtcStampText(int64_t utcMs) {
    const UtcParts t = SplitUtc(utcMs);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return text;
}

std::string TrendUtcDateText(int64_t utcMs) {
    const UtcParts t = SplitUtc(utcMs);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
    return text;
}

std::string TrendNumberText(float value) {
    if (!std::isfinite(value)) return {};
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string TrendCsvHeader() {
    return "utc,host,bitsync,esno_db,ber,fsp_rate,expected_fsp_rate,offset_frequency_hz,signal_voltage_v,"
           "bitsync_state,bitsync_state_text,frame_sync\r\n";
}

std::string TrendCsvLine(const TrendSample& sample, std::string_view host) {
    std::string line = TrendUtcStampText(sample.utcMs);
    line += ',';
    line += host;
    line += ',';
    line += std::to_string(sample.slot + 1);
    for (TrendQuantity quantity :
         {TrendQuantity::EsNo, TrendQuantity::Ber, TrendQuantity::FspRate, TrendQuantity::ExpectedFspRate,
          TrendQuantity::OffsetFrequency, TrendQuantity::SignalVoltage}) {
        line += ',';
        line += TrendNumberText(sample.Value(quantity));
    }
    line += ',';
    if (sample.bitsyncState >= 0) {
        line += std::to_string(sample.bitsyncState);
        line += ',';
        line += StateDisplay(sample.bitsyncState).text;
    } else {
        line += ',';
    }
    line += ',';
    if (sample.frameSync >= 0) line += sample.frameSync ? "LOCK" : "SEARCH";
    line += "\r\n";
    return line;
}
