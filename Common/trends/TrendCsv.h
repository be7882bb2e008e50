#pragma once
// The line format of the trend recordings and exports: comma-separated, one sample a line,
// CR LF line ends, numbers with a '.' whatever the locale, an empty field for a value that was
// not measured. Columns:
//   utc                  time stamp, UTC, milliseconds: 2024-05-01T14:32:05.123Z
//   host                 the host's IPv4 address as the program shows it
//   bitsync              bitsync number 1..4
//   esno_db              Es/No in dB
//   ber                  bit error ratio (error count / clock count)
//   fsp_rate             FSP count per second (FSP mode only)
//   expected_fsp_rate    bit rate / bits per frame (FSP mode only)
//   offset_frequency_hz  offset frequency in Hz
//   signal_voltage_v     AGC threshold voltage in V
//   bitsync_state        bitsync state 0..6
//   bitsync_state_text   its text (NOCLK_NOSIG, SEARCH, LOCK, ERROR, DOES NOT EXIST)
//   frame_sync           LOCK or SEARCH in FSP mode, empty otherwise
#include "Common/trends/TrendSample.h"

#include <cstdint>
#include <string>
#include <string_view>

std::string TrendCsvHeader();  // the column names, CR LF
std::string TrendCsvLine(const TrendSample& sample, std::string_view host);

// "2024-05-01T14:32:05.123Z"
std::string TrendUtcStampText(int64_t utcMs);
// "2024-05-01": the day a sample belongs to (its recording file).
std::string TrendUtcDateText(int64_t utcMs);
// A number as the recording writes it: shortest round-trip text, empty for NaN or infinity.
std::string TrendNumberText(float value);
