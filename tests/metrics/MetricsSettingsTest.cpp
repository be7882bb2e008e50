// The [Metrics] settings: where the endpoint listens, who may scrape it, and what a bad value
// does (the endpoint stays off, with one log line).
#include "Common/metrics/MetricsListen.h"
#include "Common/metrics/MetricsServer.h"
#include "Common/net/RemoteSenderFilter.h"
#include "VexLibs/PlatformConfig.h"
#include "tests/support/LogFolderTest.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using Address = std::array<uint8_t, 4>;

// Follows the [Metrics] settings from text to effect: LoadPlatformConfig takes Listen from the
// file or the environment, ParseMetricsListen reads it, and MetricsServer::StartFromSettings acts
// on it. A value that cannot be read leaves the endpoint off with a log line, an empty or blank
// one leaves it off silently. The list of scrapers ends in a RemoteSenderFilter. Tests that need
// files or the log use the LogFolderTest fixture, with dir_ for the files and Mark and Lines for
// the log.
TEST(MetricsListen, ReadsAnAddressAndPortOrABarePort)
{
    struct Case {
        const char* text;
        std::optional<MetricsListenAddress> listen;
    };
    // Blanks are dropped around the whole text but refused next to the colon. The port runs from 1
    // to 65535 and takes digits only. Leading zeros in an address are decimal, so 020 is 20, yet a
    // port padded to ten digits is refused.
    const Case cases[] = {
        {"127.0.0.1:9731", MetricsListenAddress{{127, 0, 0, 1}, 9731}},
        {"9731", MetricsListenAddress{{127, 0, 0, 1}, 9731}},  // a bare port: loopback
        {" 9731\t", MetricsListenAddress{{127, 0, 0, 1}, 9731}},
        {"0.0.0.0:9100", MetricsListenAddress{{0, 0, 0, 0}, 9100}},
        {"192.168.001.020:1", MetricsListenAddress{{192, 168, 1, 20}, 1}},
        {"10.0.0.5:65535", MetricsListenAddress{{10, 0, 0, 5}, 65535}},
        {"", std::nullopt},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"127.0.0.1:", std::nullopt},
        {":9731", std::nullopt},
        {"127.0.0.1:97x1", std::nullopt},
        {"127.0.0.1:+9731", std::nullopt},
        {"127.0.0.1 :9731", std::nullopt},
        {"127.0.0.1: 9731", std::nullopt},
        {"localhost:9731", std::nullopt},
        {"[::1]:9731", std::nullopt},
        {"256.0.0.1:9731", std::nullopt},
        {"127.0.0.1:9731:1", std::nullopt},
        {"0000009731", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseMetricsListen(c.text), c.listen);
    }
    EXPECT_EQ(MetricsListenText({{192, 168, 1, 20}, 9731}), "192.168.1.20:9731");
}

class MetricsSettings : public LogFolderTest {};

TEST_F(MetricsSettings, AreReadFromPlatformCfg)
{
    const std::string path = dir_ + "/Platform.cfg";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before it is loaded.
    std::ofstream(path) << "[Network]\r\nAllowedRemotes=10.0.0.9\r\n[Metrics]\r\nListen=192.168.1.20:9731\r\n"
                           "AllowedScrapers=10.0.0.7, 10.0.0.8\t10.0.0.9,,\r\n";
    const PlatformConfig config = LoadPlatformConfig(path);
    EXPECT_EQ(config.MetricsListen, "192.168.1.20:9731");
    // Comma, blank and tab all separate entries, and the commas at the end add no empty ones.
    EXPECT_EQ(config.MetricsAllowedScrapers, (std::vector<std::string>{"10.0.0.7", "10.0.0.8", "10.0.0.9"}));
    EXPECT_EQ(MetricsListenFromSettings(config), (MetricsListenAddress{{192, 168, 1, 20}, 9731}));

    // A file that does not exist gives the defaults. The empty Listen below holds only while
    // TARN_METRICS_LISTEN is not set.
    const PlatformConfig defaults = LoadPlatformConfig(dir_ + "/missing.cfg");
    EXPECT_EQ(defaults.MetricsListen, "");
    EXPECT_TRUE(defaults.MetricsAllowedScrapers.empty());
}

TEST_F(MetricsSettings, TheEnvironmentGivesTheDefaultAndTheFileDecides)
{
    // The host service's unit sets the variable: its endpoint is on loopback unless the site's
    // file says otherwise, an empty Listen= included.
    ::setenv("TARN_METRICS_LISTEN", "127.0.0.1:9731", 1);
    const std::string path = dir_ + "/Platform.cfg";
    EXPECT_EQ(LoadPlatformConfig(dir_ + "/missing.cfg").MetricsListen, "127.0.0.1:9731");
    std::ofstream(path) << "[Metrics]\r\nListen=9800\r\n";
    EXPECT_EQ(LoadPlatformConfig(path).MetricsListen, "9800");
    // Opening the file again empties it first. A Listen= that is present but empty beats the
    // variable, which lets a site turn the endpoint off.
    std::ofstream(path) << "[Metrics]\r\nListen=\r\n";
    EXPECT_EQ(LoadPlatformConfig(path).MetricsListen, "");
    ::unsetenv("TARN_METRICS_LISTEN");
}

TEST_F(MetricsSettings, LeaveTheEndpointOffWhenUnsetOrUnreadable)
{
    struct Case {
        const char* listen;
        bool logged;
    };
    const Case cases[] = {{"", false}, {"  ", false}, {"localhost:9731", true}, {"99999", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listen);
        // Taken before the start, so that lines logged by earlier cases are not counted.
        const size_t mark = Mark();
        PlatformConfig config;
        config.MetricsListen = c.listen;
        EXPECT_EQ(MetricsServer::StartFromSettings(config), nullptr);
        const auto lines = Lines(mark, "[Metrics] Listen");
        // An assertion that stops the test, because lines[0] is read next.
        ASSERT_EQ(lines.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(lines[0].text, std::string("Platform.cfg: [Metrics] Listen=") + c.listen +
                                         " is not address:port or a port, the metrics endpoint stays off");
        }
    }
}

TEST_F(MetricsSettings, NameAllowedScrapersWhenAnEntryIsNoAddress)
{
    const size_t mark = Mark();
    // The second argument is the setting's name as the log line gives it.
    const RemoteSenderFilter filter({"prometheus.example"}, "AllowedScrapers");
    EXPECT_FALSE(filter.Accepts(Address{127, 0, 0, 1}));  // a mistyped list opens nothing
    EXPECT_EQ(Lines(mark, "AllowedScrapers entry is not an IPv4 address, ignored: prometheus.example").size(), 1u);
}

}  // namespace
