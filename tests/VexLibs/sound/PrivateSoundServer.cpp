#include "tests/VexLibs/sound/PrivateSoundServer.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kSink = "tarn_test";
constexpr int kSinkRate = 48000;

bool Accepts(const std::string& socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Asks a process to end, then forces it; bounded either way.
void End(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

QStringList Strings(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const std::string& text : texts) {
        list << QString::fromStdString(text);
    }
    return list;
}

}  // namespace

PrivateSoundServer::PrivateSoundServer()
{
    for (const char* tool : {"pulseaudio", "parecord", "pactl", "sox"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            reason_ = std::string(tool) +
                      " is not installed (scripts/setup-debian.sh installs pulseaudio, pulseaudio-utils and sox)";
            return;
        }
    }
    char pattern[] = "/tmp/tarnsound.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        reason_ = std::string("no temporary folder: ") + std::strerror(errno);
        return;
    }
    folder_ = pattern;
    std::filesystem::create_directories(File("runtime"));
    std::filesystem::permissions(File("runtime"), std::filesystem::perms::owner_all);
    const std::string socket = File("native");
    address_ = "unix:" + socket;

    // Everything the daemon keeps goes to the folder, never to the user's own configuration.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(folder_));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(File("runtime")));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(File("config")));
    environment.insert("XDG_STATE_HOME", QString::fromStdString(File("state")));
    environment.remove("PULSE_SERVER");
    daemon_.setProcessEnvironment(environment);
    daemon_.setStandardOutputFile(QString::fromStdString(File("daemon.out")));
    daemon_.setStandardErrorFile(QString::fromStdString(File("daemon.out")));
    // Not the system daemon, no default script: the protocol and the null sink are loaded by
    // hand, and it stays up however long it is idle (it is ended at the end of the test).
    daemon_.start("pulseaudio", Strings({"-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1",
                                         "--use-pid-file=no", "--high-priority=no", "--realtime=no",
                                         "--disable-shm=yes", "--log-target=file:" + File("daemon.log"),
                                         "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                                         "-L", std::string("module-null-sink sink_name=") + kSink +
                                                   " rate=" + std::to_string(kSinkRate)}));
    if (!daemon_.waitForStarted(5000)) {
        reason_ = "pulseaudio does not start: " + daemon_.errorString().toStdString();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(socket)) {
        if (daemon_.state() == QProcess::NotRunning || daemon_.waitForFinished(0)) {
            reason_ = "pulseaudio ended at start: " + DaemonLogTail();
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            reason_ = "pulseaudio takes no connection within 10 s: " + DaemonLogTail();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PrivateSoundServer::~PrivateSoundServer()
{
    End(recorder_);
    End(daemon_);
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string PrivateSoundServer::DaemonLogTail() const
{
    std::ifstream in(File("daemon.log"));
    std::string line;
    std::string tail;
    while (std::getline(in, line)) {
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) {
            tail += line + " | ";
        }
    }
    return tail.empty() ? "(the daemon logged nothing)" : tail;
}

int PrivateSoundServer::PlayingStreams()
{
    QProcess pactl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PULSE_SERVER", QString::fromStdString(address_));
    pactl.setProcessEnvironment(environment);
    pactl.start("pactl", Strings({"list", "short", "sink-inputs"}));
    if (!pactl.waitForFinished(10000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0) {
        End(pactl);
        return -1;
    }
    return static_cast<int>(pactl.readAllStandardOutput().count('\n'));
}

bool PrivateSoundServer::StartRecording(std::string& failure)
{
    const std::string path = File("recording.wav");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PULSE_SERVER", QString::fromStdString(address_));
    recorder_.setProcessEnvironment(environment);
    recorder_.setStandardOutputFile(QProcess::nullDevice());
    recorder_.setStandardErrorFile(QString::fromStdString(File("parecord.out")));
    // Short fragments, so what is recorded reaches the file at once rather than in seconds.
    recorder_.start("parecord", Strings({std::string("--device=") + kSink + ".monitor", "--latency-msec=20",
                                         "--rate=" + std::to_string(kSinkRate), "--channels=1",
                                         "--format=float32le", "--file-format=wav", path}));
    if (!recorder_.waitForStarted(5000)) {
        failure = "parecord does not start: " + recorder_.errorString().toStdString();
        return false;
    }
    // Recording has begun once the monitor's silence flows into the file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::error_code error;
    while (std::filesystem::file_size(path, error) < 48000 * 4 / 10 || error) {
        if (recorder_.state() == QProcess::NotRunning || std::chrono::steady_clock::now() >= deadline) {
            std::ifstream in(File("parecord.out"));
            std::ostringstream said;
            said << in.rdbuf();
            failure = "parecord records nothing: " + said.str();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<float> PrivateSoundServer::StopRecording(int rate, std::string& failure)
{
    End(recorder_);
    const std::string raw = File("recording.raw");
    QProcess sox;
    sox.setStandardOutputFile(QProcess::nullDevice());
    sox.setStandardErrorFile(QString::fromStdString(File("sox.out")));
    // One channel of 32-bit floats at the rate asked for; the length in the header is not
    // trusted, since the recorder was ended by a signal.
    sox.start("sox", Strings({"--ignore-length", File("recording.wav"), "-t", "raw", "-e", "floating-point", "-b",
                              "32", "-c", "1", "-r", std::to_string(rate), raw}));
    if (!sox.waitForFinished(30000) || sox.exitStatus() != QProcess::NormalExit || sox.exitCode() != 0) {
        End(sox);
        std::ifstream in(File("sox.out"));
        std::ostringstream said;
        said << in.rdbuf();
        failure = "sox cannot read the recording: " + said.str();
        return {};
    }
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> samples;
    float sample = 0.0f;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
        samples.push_back(sample);
    }
    if (samples.empty()) {
        failure = "the recording is empty";
    }
    return samples;
}
