// The whole system on one PC: the TarnHost program on four emulated cards and the remote window,
// on loopback. The remote shows the host's setups, a bit-rate change made on a remote panel
// reaches the emulated card (its clock count then runs at the new rate), and "Host Shut Down
// Single" closes the host, which runs its (harmless) power-off command.
#include "Common/panels/TarnCmnBitsyncMmiUnit.h"
#include "RemoteApp/TarnRemMainUnit.h"
#include "VexLibs/VexGlobals.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TarnTestFolder.h"

#include <QCheckBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>

using namespace tarntest;

namespace {

using Clock = std::chrono::steady_clock;

class RemoteAndHost : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::make_unique<TestFolder>();
        SetDialogSeam(&dialogs);
        // The host's own program folder beside the remote's, on the same ports.
        hostFolder = folder->path + "/host";
        for (const char* sub : {"Config", "ErrorLogs", "Setup"})
            std::filesystem::create_directories(hostFolder + "/" + sub);
        marker = folder->path + "/powered-off";
        WriteText(hostFolder + "/Config/Platform.cfg",
                  "[Devices]\r\nLptPort=emulated\r\n[Network]\r\nBroadcastAddress=127.0.0.1\r\nStatusPort=" +
                      std::to_string(folder->statusPort) + "\r\nCommandPort=" + std::to_string(folder->commandPort) +
                      "\r\n[System]\r\nBeep=NO\r\nLockDir=" + hostFolder + "\r\nPowerOffCommand=/usr/bin/touch " +
                      marker + "\r\n");
        WriteText(hostFolder + "/Config/HostConfig.cfg", "[Common Area]\r\nNum Bitsyncs=4\r\n");
        // The host takes the address of the interface that carries 127.0.0.1: host id 1.
        WriteText(folder->Config("RemHostList.host"), "[CLIENT IP ADDRESSES]\r\nClient 0=127.0.0.1\r\n");
    }
    void TearDown() override {
        window.reset();
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished(3000);
        }
        SetDialogSeam(nullptr);
        folder.reset();
    }

    std::unique_ptr<TestFolder> folder;
    std::string hostFolder;
    std::string marker;
    ScriptedDialogs dialogs;
    QProcess host;
    std::unique_ptr<TBrioRemMainForm> window;
};

TEST_F(RemoteAndHost, TheRemoteShowsChangesAndShutsDownTheHost) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(TARN_HOST_PROGRAM, {"--dir", QString::fromStdString(hostFolder)});
    ASSERT_TRUE(host.waitForStarted(5000));

    window = std::make_unique<TBrioRemMainForm>();
    ASSERT_TRUE(window->FormCreate());
    window->FormShow();  // the remote runs its own 250 ms timer
    boxclass& box = *window->Box(0);

    // The host's four setups arrive, the demonstration box's FSP options with them.
    ASSERT_TRUE(PumpUntil([&] { return box.BitsyncCount() == 4; }, 30000)) << host.readAll().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return !box.SetupPanel(3)->isHidden(); }, 2000));
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(box.Entry(slot).setup.BitRate, 2'000'000u) << slot;
    EXPECT_TRUE(box.Entry(0).setup.FspOptionInstalled);
    EXPECT_FALSE(box.Entry(1).setup.FspOptionInstalled);

    // Extended functions on bitsync 1: the host then reads its clock count every second.
    window->View().CheckBoxViewExtFunctions->setChecked(true);
    window->CheckBoxViewExtFunctionsClick();

    // The operator sets 500 kbit/s on the remote's panel of bitsync 1.
    dialogs.inputs.push_back("500000");
    box.SetupPanel(0)->MenuBitRateClick();
    EXPECT_TRUE(window->Edited());
    ASSERT_TRUE(PumpUntil([&] { return box.Entry(0).setup.BitRate == 500'000u; }, 10000))
        << "the host's status never showed the new bit rate";

    // The card counts clock cycles at its bit rate: after it has locked again, the counts the
    // host reports rise at about 500,000 a second, not at the 2,000,000 of before.
    PumpUntil([] { return false; }, 1500);
    struct Sample {
        Clock::time_point at;
        uint32_t count;
    };
    std::vector<Sample> samples;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const uint32_t count = box.Entry(0).status.clockcount;
        if (samples.empty() || samples.back().count != count) samples.push_back({Clock::now(), count});
    });
    watch.start(5);
    PumpUntil([] { return false; }, 4500);
    watch.stop();
    ASSERT_GE(samples.size(), 3u) << "the clock count did not move";
    const double seconds = std::chrono::duration<double>(samples.back().at - samples[1].at).count();
    const double rate = (static_cast<double>(samples.back().count) - samples[1].count) / seconds;
    EXPECT_GT(rate, 350'000.0);
    EXPECT_LT(rate, 650'000.0);

    // "Host Shut Down Single": the host closes normally and runs its power-off command.
    window->HostShutdownItemClick(0);
    EXPECT_EQ(box.BitsyncCount(), 0);
    ASSERT_TRUE(host.waitForFinished(20000)) << "the host did not close";
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(marker); }, 5000));
    const std::vector<LogLine> lines = ReadLogLines(hostFolder + "/ErrorLogs/TarnHostApp.Log.Log");
    EXPECT_GE(FindLine(lines, "Remote Shutdown Commanded by 127.000.000.001"), 0);
    EXPECT_GE(FindLine(lines, "Machine IP Address -> 127.0.0.1"), 0);
    EXPECT_TRUE(window->FormCloseQuery());
}

TEST_F(RemoteAndHost, WithTheSiteKeyTheRemoteCommandsTheHostAndWithoutItNothing) {
    const std::string key = folder->path + "/site.key";
    WriteText(key, "0123456789abcdef0123456789abcdef-tarn-test-key");
    ::chmod(key.c_str(), 0600);
    std::string hostConfig = ReadText(hostFolder + "/Config/Platform.cfg");
    hostConfig.replace(hostConfig.find("[Network]\r\n"), 11, "[Network]\r\nKeyFile=" + key + "\r\n");
    WriteText(hostFolder + "/Config/Platform.cfg", hostConfig);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(TARN_HOST_PROGRAM, {"--dir", QString::fromStdString(hostFolder)});
    ASSERT_TRUE(host.waitForStarted(5000));
    const std::string hostLog = hostFolder + "/ErrorLogs/TarnHostApp.Log.Log";
    ASSERT_TRUE(PumpUntil([&] { return FindLine(ReadLogLines(hostLog), "Site key from " + key + ": records carry a key trailer") >= 0; },
                          30000))
        << host.readAll().toStdString();

    {
        // The remote without the key: the host's keyed records are not for it, and its plain
        // commands, a setup and a shutdown, are refused.
        window = std::make_unique<TBrioRemMainForm>();
        ASSERT_TRUE(window->FormCreate());
        window->FormShow();
        boxclass& box = *window->Box(0);
        PumpUntil([] { return false; }, 1500);
        EXPECT_EQ(box.BitsyncCount(), 0);
        box.Entry(0).setup.BitRate = 700'000;
        box.SendBitsyncSetup(0, false, 1);
        window->HostShutdownItemClick(0);
        ASSERT_TRUE(PumpUntil([&] {
            return FindLine(ReadLogLines(hostLog),
                            "Command from 127.0.0.1 refused: no key trailer (sent without the site key)") >= 0;
        }, 10000));
        PumpUntil([] { return false; }, 1000);
        EXPECT_EQ(host.state(), QProcess::Running);
        EXPECT_FALSE(std::filesystem::exists(marker));
        EXPECT_TRUE(window->FormCloseQuery());
        window.reset();
        ResetProgramWideState();
    }

    // The same remote with the key: the host's setups arrive, a change reaches the host, and the
    // shutdown closes it.
    std::string remoteConfig = ReadText(folder->Config("Platform.cfg"));
    remoteConfig.replace(remoteConfig.find("[Network]\r\n"), 11, "[Network]\r\nKeyFile=" + key + "\r\n");
    WriteText(folder->Config("Platform.cfg"), remoteConfig);
    ReloadPlatformConfig();
    window = std::make_unique<TBrioRemMainForm>();
    ASSERT_TRUE(window->FormCreate());
    window->FormShow();
    boxclass& box = *window->Box(0);
    ASSERT_TRUE(PumpUntil([&] { return box.BitsyncCount() == 4; }, 30000)) << host.readAll().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return !box.SetupPanel(0)->isHidden(); }, 2000));
    EXPECT_EQ(box.Entry(0).setup.BitRate, 2'000'000u) << "the refused setup was carried out";
    dialogs.inputs.push_back("500000");
    box.SetupPanel(0)->MenuBitRateClick();
    ASSERT_TRUE(PumpUntil([&] { return box.Entry(0).setup.BitRate == 500'000u; }, 10000))
        << "the host's status never showed the new bit rate";

    window->HostShutdownItemClick(0);
    ASSERT_TRUE(host.waitForFinished(20000)) << "the host did not close";
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(marker); }, 5000));
    const std::vector<LogLine> lines = ReadLogLines(hostLog);
    EXPECT_GE(FindLine(lines, "Remote Shutdown Commanded by 127.000.000.001"), 0);
    EXPECT_TRUE(window->FormCloseQuery());
}

}  // namespace
