#pragma once
// Shared pieces of the RS-232 tests: a serial device that records what the port writes and
// plays what a test injects (with scriptable failures of each step), a scoped installation of
// the port's device factory, and a fixture with its own log folder.
#include "Common/rs232/SerialComClass.h"
#include "Common/rs232/SerialDevice.h"
#include "tests/support/LogFolderTest.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// What a recording device saw and will do; shared between the test and the device the port owns.
struct recorderstate {
    std::mutex mutex;
    std::condition_variable changed;

    // Failures to script: errno of each step, 0 = the step works.
    int openError = 0;
    int readLineError = 0;
    int nonBlockingError = 0;
    int applyLineError = 0;
    bool holdWrites = false;  // writes take nothing until released (a write stays pending)
    int writeError = 0;

    // What happened.
    int opens = 0;
    int closes = 0;
    std::vector<serialline> lines;
    std::vector<std::vector<uint8_t>> writes;  // one entry per completed write call
    std::vector<int> portIndices;

    // What the port will read.
    std::deque<uint8_t> incoming;
    bool hungUp = false;
    int wake = -1;  // readable while bytes wait or the line has gone

    recorderstate();
    ~recorderstate();

    void Inject(const std::vector<uint8_t>& bytes);
    void HangUp();
    void ReleaseWrites();
    std::vector<uint8_t> Written();
    // Waits (bounded) until at least n writes were made.
    bool WaitForWrites(std::size_t n, int timeoutMs = 2000);
    void Signal();
};

class recordingdevice : public serialdevice {
public:
    recordingdevice(std::shared_ptr<recorderstate> state, int portIndex);
    std::string Path() const override { return "/dev/recorder"; }
    bool Open(int& errorCode) override;
    bool ReadLine(int& errorCode) override;
    bool SetNonBlocking(int& errorCode) override;
    bool ApplyLine(const serialline& line, int& errorCode) override;
    int WaitDescriptor() const override { return state_->wake; }
    long Read(uint8_t* into, std::size_t count, int& errorCode) override;
    long Write(const uint8_t* from, std::size_t count, int& errorCode) override;
    void Close() override;

private:
    std::shared_ptr<recorderstate> state_;
};

// Installs a factory for the test's length; every port made meanwhile gets a recording device on
// the same state (or whatever make returns), and the factory is removed at the end.
class scopedfactory {
public:
    explicit scopedfactory(serialdevicefactory make) { SetSerialDeviceFactory(std::move(make)); }
    explicit scopedfactory(std::shared_ptr<recorderstate> state);
    ~scopedfactory() { SetSerialDeviceFactory(nullptr); }
    scopedfactory(const scopedfactory&) = delete;
    scopedfactory& operator=(const scopedfactory&) = delete;
};

// Collects the handler codes a port reports (from its I/O thread).
class handlerlog {
public:
    static void Handler(void* owner, serialcomclass* port, int code);
    std::vector<int> Codes();
    std::vector<uint8_t> Bytes();
    bool WaitFor(int code, int count = 1, int timeoutMs = 2000);

    bool callReadDone = true;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> codes_;
    std::vector<uint8_t> bytes_;
};

// Polls done() every millisecond until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 2000);

class Rs232Test : public LogFolderTest {
protected:
    void SetUp() override;
    void TearDown() override;
};
