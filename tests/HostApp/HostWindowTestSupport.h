#pragma once
// The host window on the offscreen platform for the host's tests: a program folder, scripted
// dialogs, a scripted card driver or the emulated cards, and command records sent on loopback.
#include "Common/model/NetRecords.h"
#include "HostApp/TarnHostMainUnit.h"
#include "tests/support/FakeCardDriver.h"
#include "tests/support/LoopbackSender.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TarnTestFolder.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarntest {

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override { Prepare(""); }
    void Prepare(const std::string& powerOffCommand) {
        window.reset();
        folder.reset();
        folder = std::make_unique<TestFolder>(powerOffCommand);
        SetDialogSeam(&dialogs);
        netclass::OverrideIdentity(NetIdentity{true, "testpc", "127.0.0.1"});
    }
    void TearDown() override {
        window.reset();
        SetDialogSeam(nullptr);
        netclass::OverrideIdentity(std::nullopt);
        folder.reset();
    }

    void Installed(int count) {
        WriteText(folder->Config("HostConfig.cfg"), "[Common Area]\r\nNum Bitsyncs=" + std::to_string(count) + "\r\n");
    }
    // Starts the window; fake = a scripted driver instead of the emulated cards.
    void Start(bool fake) {
        window = std::make_unique<TBrioHostMainForm>();
        if (fake) {
            window->SetCardDriverFactory([this](BoxEntryArray&) {
                auto driver = std::make_unique<FakeCardDriver>(&script);
                driver_ = driver.get();
                return driver;
            });
        }
        ASSERT_TRUE(window->FormCreate());
        window->FormShow();
        window->TimerData->stop();  // the tests drive the ticks
        ASSERT_NE(window->Box(), nullptr);
    }
    void Close() { ASSERT_TRUE(window->FormCloseQuery()); }
    std::string LogPath() const { return folder->path + "/ErrorLogs/TarnHostApp.Log.Log"; }
    std::vector<LogLine> Log() const { return ReadLogLines(LogPath()); }
    template <typename T>
    T* Find(const char* name) const {
        return window->findChild<T*>(name);
    }

    std::unique_ptr<TestFolder> folder;
    ScriptedDialogs dialogs;
    FakeCardScript script;
    FakeCardDriver* driver_ = nullptr;
    std::unique_ptr<TBrioHostMainForm> window;
};

// Sends one command record to the host's command port on loopback.
inline void SendCommand(uint16_t port, const netcommandstruct& command) {
    LoopbackSender().Send(command, port);
}

}  // namespace tarntest
