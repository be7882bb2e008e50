/*
 * Turns a trend sample into one line of twelve comma-separated fields; the header and TrendCsvLine
 * must keep the same column order, since nothing but position ties a value to its name.
 */
#include "Common/trends/TrendCsv.h"

#include "Common/model/BitsyncTables.h"
#include "VexLibs/VexTimeUnit.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

std::string TrendUtcStampText(int64_t utcMs) { return UtcStampText(utcMs); }

std::string TrendUtcDateText(int64_t utcMs) { return UtcDateText(utcMs); }

std::string TrendNumberText(float value) {
    if (!std::isfinite(value)) return {};
    char text[32];
    // to_chars ignores the locale and writes no terminating zero, so the string's end comes from
    // result.ptr.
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
        // An unknown state still needs the comma between its number and text, or frame_sync would
        // slip one column to the left.
        line += ',';
    }
    line += ',';
    // A negative frameSync leaves the last field empty; 0 gives SEARCH.
    if (sample.frameSync >= 0) line += sample.frameSync ? "LOCK" : "SEARCH";
    line += "\r\n";
    return line;
}
