#pragma once
// The text a scraper reads from /metrics: a snapshot and the process's figures in the Prometheus
// text format 0.0.4, or in OpenMetrics 1.0.0 when the scraper's Accept header asks for it. Every
// family has its HELP and TYPE lines (and UNIT in OpenMetrics); a family without samples is left
// out whole. Families come in a fixed order, hosts in the snapshot's order, bitsyncs by number,
// so the same snapshot always gives the same text. Values not measured have no sample; no
// sample is ever NaN or infinite.
#include "Common/metrics/MetricsSnapshot.h"
#include "Common/metrics/ProcessMetrics.h"

#include <array>
#include <string>
#include <string_view>

enum class ExpositionFormat { PrometheusText, OpenMetrics };

// OpenMetrics 1.0.0 when the Accept header names it (without a version or with 1.0.0) at least
// as highly as it names the text format (text/plain, text/*, */*); the text format otherwise,
// also without an Accept header.
ExpositionFormat NegotiateExposition(std::string_view accept);
// The Content-Type of a format, version and charset included.
const char* ExpositionContentType(ExpositionFormat format);

std::string BuildExposition(const MetricsSnapshot& snapshot, const ProcessMetrics& process, ExpositionFormat format);

// The value of tarn_bitsync_state's own label for each bitsyncstate 0..6: the state's text, and
// for the two other states that also read "LOCK" a name of their own, since a state set needs
// one name per state.
extern const std::array<const char*, 7> kMetricsStateNames;

// A label value as both formats write it between double quotes: backslash, double quote and
// line feed escaped; bytes that are not UTF-8 become U+FFFD, since a scraper refuses the whole
// text for one such label.
std::string EscapeLabelValue(std::string_view value);
// A sample value: integers without a decimal point or exponent, others in the shortest form
// that reads back as the same double.
std::string FormatSampleValue(double value);
