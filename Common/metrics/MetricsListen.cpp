/*
 * Turns the Listen setting into an address and a port. A blank setting means off and logs nothing;
 * any other goes through ParseMetricsListen, which splits it at the first colon and has both parts
 * checked. The result is a complete address or none.
 */
#include "Common/metrics/MetricsListen.h"

#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexNetUtils.h"

namespace {

std::optional<uint16_t> ParsePort(const std::string& text)
{
    // The limit of five digits keeps std::stoul from throwing, as 99999 is the most it can see.
    // Signs and blanks are refused here, while leading zeros pass: "00080" is port 80.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long value = std::stoul(text);
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<MetricsListenAddress> ParseMetricsListen(const std::string& text)
{
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return std::nullopt;
    const std::string trimmed = text.substr(start, text.find_last_not_of(" \t") - start + 1);

    MetricsListenAddress listen;
    const std::size_t colon = trimmed.find(':');
    // Without a colon the whole text is the port and the address stays 127.0.0.1. A second colon
    // ends up in the port part and fails its digits check.
    const auto port = ParsePort(colon == std::string::npos ? trimmed : trimmed.substr(colon + 1));
    if (!port) return std::nullopt;
    listen.port = *port;
    if (colon != std::string::npos) {
        // Blanks inside "address : port" are not the form the documentation gives.
        const std::string address = trimmed.substr(0, colon);
        if (address.find_first_of(" \t") != std::string::npos) return std::nullopt;
        const auto bytes = ParseIpv4(address);
        if (!bytes) return std::nullopt;
        listen.address = *bytes;
    }
    return listen;
}

std::string MetricsListenText(const MetricsListenAddress& listen)
{
    return DottedIpText(listen.address) + ':' + std::to_string(listen.port);
}

std::optional<MetricsListenAddress> MetricsListenFromSettings(const PlatformConfig& config)
{
    if (config.MetricsListen.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
    auto listen = ParseMetricsListen(config.MetricsListen);
    if (!listen) {
        LogInfo("Platform.cfg: [Metrics] Listen=" + config.MetricsListen +
                    " is not address:port or a port, the metrics endpoint stays off",
                0);
    }
    return listen;
}
