// The endpoint and the site files against Prometheus itself (Debian package prometheus):
// promtool's checks of a live scrape, of the alert rules (with their rules test) and of the
// documentation's scrape configurations, and a real server on loopback scraping the endpoint
// every second. Each test skips, saying why, where the package is not installed.
#include "Common/metrics/MetricsServer.h"
#include "tests/metrics/MetricsTestSnapshot.h"
#include "tests/metrics/live/HttpTestClient.h"
#include "tests/support/FreePort.h"
#include "tests/support/LoopbackSender.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sys/prctl.h>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string kSource = TARN_SOURCE_DIR;
const std::string kRules = kSource + "/packaging/prometheus/tarn-alerts.yml";
// The path the documentation's configurations name. The loop that swaps it for kRules ends because
// kRules does not contain it.
const std::string kInstalledRules = "/usr/share/tarn/prometheus/tarn-alerts.yml";

std::string Program(const char* name)
{
    return QStandardPaths::findExecutable(name).toStdString();
}

// A macro because GTEST_SKIP returns from the function it stands in, which must be the test
// itself. It also declares path in the test's scope, so it cannot be the lone statement of an if.
#define REQUIRE_PROGRAM(path, name)                                                                  \
    const std::string path = Program(name);                                                          \
    if (path.empty()) {                                                                              \
        GTEST_SKIP() << name << " is not installed (Debian package prometheus; "                     \
                                "scripts/setup-debian.sh installs it)";                              \
    }

// An exit code of -1 covers a program that did not start, ran out of time or crashed, so a check
// for 0 catches all of these. Of the three, only the crash keeps its output.
struct ProgramRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

// Runs a program to its end with input as its stdin. The waitFor calls move the data themselves,
// so no event loop is needed. The limits are 10 s to start and 60 s to finish; after a kill it
// waits again, so that the process is gone before its QProcess is destroyed.
ProgramRun RunProgram(const std::string& program, const QStringList& arguments, const std::string& input = {},
               const std::string& folder = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.empty()) process.setWorkingDirectory(QString::fromStdString(folder));
    process.start(QString::fromStdString(program), arguments);
    ProgramRun run;
    if (!process.waitForStarted(10000)) return run;
    process.write(input.data(), static_cast<qint64>(input.size()));
    // Closes stdin once the written bytes are through; a program that reads to the end of its
    // input, as promtool's check of metrics does, would otherwise wait until the limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.output = process.readAll().toStdString();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// Serves a large generated station with one known host put in front, whose exact figures the
// queries look for. Gives null when the server did not start. One tick is enough: its users read
// /metrics alone, while /healthz would turn 503 after 2 s.
std::unique_ptr<MetricsServer> ServeStation()
{
    MetricsServerOptions options;
    options.listen = {{127, 0, 0, 1}, 0};
    auto server = MetricsServer::Start(options);
    if (!server) return server;
    MetricsSnapshot snapshot = metricstest::StationSnapshot(32, 4);
    const MetricsSnapshot known = metricstest::KnownSnapshot();
    snapshot.hosts.insert(snapshot.hosts.begin(), known.hosts.front());
    snapshot.program = known.program;
    server->Publish(snapshot);
    server->Ticked(std::chrono::steady_clock::now());
    return server;
}

// A file that cannot be opened gives an empty string; the documentation test then finds no
// configurations and fails on its count.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Promtool, FindsNothingWrongWithALiveScrape)
{
    REQUIRE_PROGRAM(promtool, "promtool");
    auto server = ServeStation();
    ASSERT_NE(server, nullptr);
    httptest::Connection client(server->Port());
    // promtool reads the text format; OpenMetrics goes through the server test below.
    const auto scrape = client.Request("GET", "/metrics", "Accept: text/plain;version=0.0.4\r\n");
    ASSERT_TRUE(scrape);
    ASSERT_EQ(scrape->status, 200);
    for (const std::string family : {"tarn_bitsync_state", "tarn_bitsync_clocks_total", "process_cpu_seconds_total",
                                     "tarn_host_stale", "tarn_build_info", "tarn_alarms_shelved"}) {
        // The space after the name makes this a match of the whole family name, not of a longer
        // one that begins with it. promtool alone would not miss a family that is absent.
        EXPECT_NE(scrape->body.find("# TYPE " + family + ' '), std::string::npos) << family;
    }
    const ProgramRun check = RunProgram(promtool, {"check", "metrics"}, scrape->body);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // Silence is asked for as well, so a remark that leaves the exit code at 0 still fails.
    EXPECT_EQ(check.output, "");
}

TEST(Promtool, ChecksAndTestsTheAlertRules)
{
    REQUIRE_PROGRAM(promtool, "promtool");
    const ProgramRun check = RunProgram(promtool, {"check", "rules", QString::fromStdString(kRules)});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // A rule added or removed changes this number, and the one in the server test's wait for
    // healthy rules.
    EXPECT_NE(check.output.find("SUCCESS: 4 rules found"), std::string::npos) << check.output;
    // The rules test is named by a relative path, so promtool runs in its folder.
    const ProgramRun test = RunProgram(promtool, {"test", "rules", "tarn-alerts-test.yml"}, {}, kSource + "/tests/metrics/live");
    EXPECT_EQ(test.exitCode, 0) << test.output;
    EXPECT_NE(test.output.find("SUCCESS"), std::string::npos) << test.output;
}

TEST(Promtool, AcceptsTheScrapeConfigurationsOfTheDocumentation)
{
    REQUIRE_PROGRAM(promtool, "promtool");
    const std::string doc = ReadFile(kSource + "/docs/metrics.md");
    // The class [\s\S] also matches line breaks, which a dot does not in this grammar, and the
    // lazy *? ends at the first closing fence, so two blocks are not taken as one.
    const std::regex block("```yaml\n([\\s\\S]*?)```");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    int configurations = 0;
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), block); it != std::sregex_iterator(); ++it) {
        std::string yaml = (*it)[1].str();
        if (yaml.find("scrape_configs:") == std::string::npos) continue;
        // The installed rules' place, here the source tree's file.
        for (std::size_t at; (at = yaml.find(kInstalledRules)) != std::string::npos;) yaml.replace(at, kInstalledRules.size(), kRules);
        const std::string path = folder.path().toStdString() + "/prometheus-" + std::to_string(++configurations) + ".yml";
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before promtool opens it.
        std::ofstream(path) << yaml;
        const ProgramRun check = RunProgram(promtool, {"check", "config", QString::fromStdString(path)});
        EXPECT_EQ(check.exitCode, 0) << yaml << check.output;
    }
    // Without a minimum, a document that is gone or whose fences changed would pass with nothing
    // checked.
    EXPECT_GE(configurations, 3);  // a host, a remote, a station federating remotes
}

// A Prometheus server of the test's own: loopback only, its storage in a temporary folder.
class PrometheusServer {
public:
    // Started() tells only that the process runs; it may not answer yet, so callers poll. The
    // folder must outlive this object, since the process writes there until the destructor has
    // stopped it.
    PrometheusServer(const std::string& program, const std::string& folder, const std::string& config)
    {
        port_ = httptest::FreeTcpPort();
        std::ofstream(folder + "/prometheus.yml") << config;
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // Should this test process die, the server goes with it.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(QString::fromStdString(program),
                       {QString::fromStdString("--config.file=" + folder + "/prometheus.yml"),
                        QString::fromStdString("--storage.tsdb.path=" + folder + "/data"),
                        QString::fromStdString("--web.listen-address=127.0.0.1:" + std::to_string(port_)),
                        "--log.level=warn"});
        started_ = process_.waitForStarted(10000);
    }
    ~PrometheusServer()
    {
        // SIGTERM comes first, with 15 s for the server to close its storage, then a kill. The
        // wait after the kill lets the process end before the caller removes the folder it writes
        // to.
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(15000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    bool Started() const { return started_; }
    std::string Log() { return process_.readAll().toStdString(); }

    // The "data" of an API answer, or null when there is none (yet).
    QJsonValue Api(const std::string& pathAndQuery)
    {
        // A connection for each question, so one asked before the server listens just gives null
        // and the next try starts afresh.
        httptest::Connection client(port_);
        if (!client.Connected()) return {};
        const auto answer = client.Request("GET", pathAndQuery);
        if (!answer || answer->status != 200) return {};
        const QJsonObject reply = QJsonDocument::fromJson(QByteArray::fromStdString(answer->body)).object();
        return reply.value("status").toString() == "success" ? reply.value("data") : QJsonValue();
    }

    // The samples of an instant query.
    QJsonArray Query(const std::string& expression)
    {
        // Expressions hold braces, quotes and blanks, which cannot stand in a request line as they
        // are.
        const std::string query = QUrl::toPercentEncoding(QString::fromStdString(expression)).toStdString();
        // A null answer turns into an empty object and then an empty array, so no answer yet and
        // no samples look the same to the caller.
        return Api("/api/v1/query?query=" + query).toObject().value("result").toArray();
    }

private:
    QProcess process_;
    uint16_t port_ = 0;
    bool started_ = false;
};

QJsonObject FirstOf(const QJsonValue& array)
{
    const QJsonArray items = array.toArray();
    return items.isEmpty() ? QJsonObject() : items.first().toObject();
}

// The value of a query that gives one sample; -1 otherwise.
double ValueOf(const QJsonArray& result)
{
    // The -1 can stand for no sample because the tests compare with values of 0 and above.
    if (result.size() != 1) return -1;
    const QJsonArray value = FirstOf(result).value("value").toArray();
    // A sample is a pair of time and value, the value as text: [1714500000, "12.5"] gives 12.5.
    return value.size() == 2 ? value.last().toString().toDouble() : -1;
}

// Checks every 250 ms, and at least once. A query in the condition can itself wait up to 5 s for
// an answer, so the call may run past its limit.
bool PollUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(250ms);
    }
    return true;
}

TEST(PrometheusServer, ScrapesTheEndpointEverySecond)
{
    REQUIRE_PROGRAM(prometheus, "prometheus");
    auto server = ServeStation();
    ASSERT_NE(server, nullptr);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    PrometheusServer prometheusServer(prometheus, folder.path().toStdString(),
                                      "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                      "rule_files:\n  - " + kRules + "\n"
                                      "scrape_configs:\n  - job_name: tarn\n    static_configs:\n"
                                      "      - targets: ['127.0.0.1:" + std::to_string(server->Port()) + "']\n");
    ASSERT_TRUE(prometheusServer.Started());

    const std::string esno = "tarn_bitsync_esno_decibels{host=\"192.168.1.20\",bitsync=\"1\"}";
    // Waits for a figure only a finished scrape can bring; the cases after it are each asked once,
    // without a wait.
    const bool scraped = PollUntil([&] { return ValueOf(prometheusServer.Query(esno)) == 12.5; }, 60s);
    ASSERT_TRUE(scraped) << prometheusServer.Log();

    struct Case {
        std::string expression;
        double value;
    };
    // A state set has a series for each state, 1 for the current one and 0 for the others, so
    // bitsync 2 is in SEARCH. The count is 32 times 4 generated bitsyncs plus the known host's 2,
    // which makes 130. A missing series would give -1 and so not pass for the 0.
    const Case cases[] = {
        {"up{job=\"tarn\"}", 1},
        {"tarn_bitsync_state{host=\"192.168.1.20\",bitsync=\"2\",tarn_bitsync_state=\"SEARCH\"}", 1},
        {"tarn_bitsync_state{host=\"192.168.1.20\",bitsync=\"2\",tarn_bitsync_state=\"LOCK\"}", 0},
        {"tarn_bitsync_clocks_total{host=\"192.168.1.20\",bitsync=\"1\"}", 4000000},
        {"tarn_bitsync_bit_error_ratio{host=\"192.168.1.20\",bitsync=\"1\"}", 7.5e-7},
        {"tarn_host_status_records_received_total{host=\"192.168.1.20\"}", 4800},
        {"tarn_build_info{program=\"TarnHost\",version=\"1.49\"}", 1},
        {"count(tarn_bitsync_lock)", 32 * 4 + 2},
        {"count(process_resident_memory_bytes > 0)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_DOUBLE_EQ(ValueOf(prometheusServer.Query(c.expression)), c.value);
    }
    // Not measured: no series at all.
    EXPECT_TRUE(prometheusServer.Query("tarn_bitsync_esno_decibels{host=\"192.168.1.20\",bitsync=\"2\"}").isEmpty());
    // Prometheus read the OpenMetrics text: the types only it carries arrived.
    const QJsonObject metadata = prometheusServer.Api("/api/v1/metadata").toObject();
    SCOPED_TRACE(QJsonDocument(metadata).toJson().toStdString());
    EXPECT_EQ(FirstOf(metadata.value("tarn_bitsync_state")).value("type").toString(), "stateset");
    // An info family is listed without the _info that its series carries.
    EXPECT_EQ(FirstOf(metadata.value("tarn_build")).value("type").toString(), "info");
    EXPECT_EQ(FirstOf(metadata.value("tarn_bitsync_esno_decibels")).value("unit").toString(), "decibels");
    // The alert rules load and evaluate.
    const bool evaluated = PollUntil(
        [&] {
            // Looks at the first group alone, so the four rules must stay together in one.
            const QJsonArray groups = prometheusServer.Api("/api/v1/rules").toObject().value("groups").toArray();
            if (groups.isEmpty()) return false;
            const QJsonArray rules = FirstOf(groups).value("rules").toArray();
            for (const QJsonValue& rule : rules) {
                if (rule.toObject().value("health").toString() != "ok") return false;
            }
            // The loop passes an empty list too; the count makes sure that all four were seen.
            return rules.size() == 4;
        },
        30s);
    EXPECT_TRUE(evaluated) << prometheusServer.Log();
}

}  // namespace

namespace {

// A program folder of its own: emulated cards, the network on loopback, its endpoint on a port.
std::string ProgramFolder(const QTemporaryDir& root, const std::string& name, uint16_t statusPort,
                          uint16_t commandPort, uint16_t metricsPort, const std::string& extra = {})
{
    const std::string path = root.path().toStdString() + "/" + name;
    for (const char* sub : {"Config", "ErrorLogs", "Setup"}) QDir().mkpath(QString::fromStdString(path + "/" + sub));
    // LockDir is the program's own folder, so a host and a remote started side by side share no
    // lock folder.
    std::ofstream(path + "/Config/Platform.cfg")
        << "[Devices]\r\nLptPort=emulated\r\n[Network]\r\nBroadcastAddress=127.0.0.1\r\n"
           "StatusPort=" << statusPort << "\r\nCommandPort=" << commandPort << "\r\n[System]\r\nBeep=NO\r\n"
           "PowerOffCommand=\r\nLockDir=" << path << "\r\n[Metrics]\r\nListen=127.0.0.1:" << metricsPort << "\r\n";
    // The text in extra is a file name, a line break and the file's contents: one that begins with
    // HostConfig.cfg writes Config/HostConfig.cfg from the second line on.
    if (!extra.empty()) std::ofstream(path + "/Config/" + extra.substr(0, extra.find('\n'))) << extra.substr(extra.find('\n') + 1);
    return path;
}

// A program of the system, started on the offscreen platform in its folder.
class ProgramProcess {
public:
    ProgramProcess(const char* program, const std::string& folder)
    {
        // The given environment replaces the inherited one whole, so it starts as a copy with the
        // platform added.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // Runs in the child between fork and exec; the setting survives the exec. Linux ties it to
        // the thread that started the child, which must therefore live on.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(program, {"--dir", QString::fromStdString(folder)});
        started_ = process_.waitForStarted(10000);
    }
    ~ProgramProcess() { Stop(); }
    bool Started() const { return started_; }
    // Can be called in the middle of a test; the destructor's second call then finds nothing
    // running and returns.
    void Stop()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(15000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    std::string Output() { return process_.readAll().toStdString(); }

private:
    QProcess process_;
    bool started_ = false;
};

// The body of a GET of the endpoint's path, empty when it does not answer 200.
std::string Scrape(uint16_t port, const std::string& path = "/metrics")
{
    // No connection, no whole answer in time and a status other than 200 all give an empty string,
    // so a caller can poll while the program starts up.
    httptest::Connection client(port);
    if (!client.Connected()) return {};
    const auto answer = client.Request("GET", path);
    return answer && answer->status == 200 ? answer->body : std::string();
}

TEST(PrometheusServer, ScrapesTarnHostOnEmulatedCardsAndTheRemoteWatchingIt)
{
    REQUIRE_PROGRAM(prometheus, "prometheus");
    REQUIRE_PROGRAM(promtool, "promtool");
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Both programs get the same two UDP ports, over which they find each other, but a TCP port
    // each for their endpoints.
    const uint16_t statusPort = FreeLoopbackPort(SOCK_DGRAM);
    const uint16_t commandPort = FreeLoopbackPort(SOCK_DGRAM);
    const uint16_t hostMetrics = httptest::FreeTcpPort();
    const uint16_t remoteMetrics = httptest::FreeTcpPort();
    const std::string hostFolder = ProgramFolder(root, "host", statusPort, commandPort, hostMetrics,
                                                 "HostConfig.cfg\n[Common Area]\r\nNum Bitsyncs=4\r\n");
    const std::string remoteFolder =
        ProgramFolder(root, "remote", statusPort, commandPort, remoteMetrics,
                      "RemHostList.host\n[CLIENT IP ADDRESSES]\r\nClient 0=127.0.0.1\r\n");
    auto host = std::make_unique<ProgramProcess>(TARN_HOST_PROGRAM, hostFolder);
    ProgramProcess remote(TARN_REMOTE_PROGRAM, remoteFolder);
    ASSERT_TRUE(host->Started() && remote.Started());

    // Both endpoints serve a scrape that promtool finds nothing wrong with, once the remote has
    // heard the host.
    ASSERT_TRUE(PollUntil([&] { return Scrape(remoteMetrics).find("tarn_host_bitsyncs{host=\"127.0.0.1\"} 4") !=
                                     std::string::npos; },
                        30s))
        << Scrape(remoteMetrics) << host->Output() << remote.Output();
    for (const uint16_t port : {hostMetrics, remoteMetrics}) {
        const ProgramRun check = RunProgram(promtool, {"check", "metrics"}, Scrape(port));
        EXPECT_EQ(check.exitCode, 0) << port << ": " << check.output;
    }
    // Scrape gives an empty string for a 503, so text here means that the last tick is recent
    // enough for the health check.
    EXPECT_FALSE(Scrape(hostMetrics, "/healthz").empty()) << "the host's run loop ticks";

    QTemporaryDir storage;
    ASSERT_TRUE(storage.isValid());
    PrometheusServer server(prometheus, storage.path().toStdString(),
                            "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                            "scrape_configs:\n  - job_name: host\n    static_configs:\n"
                            "      - targets: ['127.0.0.1:" + std::to_string(hostMetrics) + "']\n"
                            "  - job_name: remote\n    static_configs:\n"
                            "      - targets: ['127.0.0.1:" + std::to_string(remoteMetrics) + "']\n");
    ASSERT_TRUE(server.Started());
    const auto value = [&](const std::string& expression) { return ValueOf(server.Query(expression)); };
    ASSERT_TRUE(PollUntil([&] { return value("tarn_host_bitsyncs{job=\"remote\",host=\"127.0.0.1\"}") == 4; }, 60s))
        << server.Log();

    // What the status records carry, as the remote and the host itself serve it: four
    // bitsyncs, one state each, their bit rates; the host reads the link analysis of its cards
    // with the FSP option (bitsyncs 1 and 3) all along, so their Es/No is there.
    EXPECT_TRUE(PollUntil([&] { return value("tarn_host_bitsyncs{job=\"host\"}") == 4; }, 20s)) << Scrape(hostMetrics);
    // A remote viewing the link analysis of every bitsync: the host reads their readouts, and its
    // Es/No of each arrives.
    netcommandstruct view;
    view.targetHost = 1;  // the host at 127.0.0.1
    view.linkAnalysis = {true, true, true, true};
    tarntest::LoopbackSender("127.0.0.9").Send(view, commandPort);
    // Two of the four had an Es/No without the view, so a count of 4 shows that the command took
    // effect.
    EXPECT_TRUE(PollUntil([&] { return value("count(tarn_bitsync_esno_decibels{job=\"host\"})") == 4; }, 20s))
        << Scrape(hostMetrics);
    for (const char* job : {"host", "remote"}) {
        SCOPED_TRACE(job);
        EXPECT_EQ(value("count(tarn_bitsync_state{job=\"" + std::string(job) + "\"} == 1)"), 4);
        EXPECT_EQ(value("count(tarn_bitsync_bit_rate_hertz{job=\"" + std::string(job) + "\"})"), 4);
    }
    // Must be 0 while the host runs, or the turn to 1 below would prove nothing.
    EXPECT_EQ(value("tarn_host_stale{job=\"remote\",host=\"127.0.0.1\"}"), 0);
    EXPECT_EQ(value("count(tarn_alarms_active{job=\"remote\"})"), 8) << "every alarm kind is counted";

    // The host stops: the remote's stale metric turns 1 within two scrapes (and a second's
    // grace for the host's last record and the scrape's own timing).
    host->Stop();
    // Taken after Stop has returned, when the process has ended, so the host's own shutdown time
    // does not count against the 4 s.
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(PollUntil([&] { return value("tarn_host_stale{job=\"remote\",host=\"127.0.0.1\"}") == 1; }, 10s))
        << server.Log();
    EXPECT_LE(std::chrono::steady_clock::now() - stopped, 4s);
    // Its "host stale" alarm raises after its persistence (2 s) and stands unacknowledged.
    EXPECT_TRUE(PollUntil([&] { return value("tarn_alarms_unacknowledged{job=\"remote\",kind=\"HostStale\"}") == 1; },
                        10s));
    // Prometheus itself writes up: 1 after a scrape that worked, 0 after one that failed.
    EXPECT_TRUE(PollUntil([&] { return value("up{job=\"host\"}") == 0; }, 10s)) << "the host's endpoint went with it";
}

}  // namespace
