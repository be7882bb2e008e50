#pragma once
// Where the metrics endpoint listens: [Metrics] Listen of "Config/Platform.cfg", an IPv4
// address and a port ("192.168.1.20:9731") or a bare port ("9731"), which means loopback. Unset,
// the endpoint is off; a value that is neither is off as well, with one log line saying so.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct PlatformConfig;

struct MetricsListenAddress {
    std::array<uint8_t, 4> address{127, 0, 0, 1};
    uint16_t port = 0;

    bool operator==(const MetricsListenAddress&) const = default;
};

// The address a Listen text names; std::nullopt for a text that is neither form (an empty one
// included). Ports are 1..65535 in decimal.
std::optional<MetricsListenAddress> ParseMetricsListen(const std::string& text);
// "a.b.c.d:port", as the log and the documentation write it.
std::string MetricsListenText(const MetricsListenAddress& listen);

// The endpoint the settings ask for: none when Listen is unset, or not readable (then with the
// log line "Platform.cfg: [Metrics] Listen=... is not address:port or a port, the metrics
// endpoint stays off").
std::optional<MetricsListenAddress> MetricsListenFromSettings(const PlatformConfig& config);
