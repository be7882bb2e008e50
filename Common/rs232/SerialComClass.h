#pragma once
// One open COM port: opens the device through the serial device seam, applies the line settings
// and runs one I/O thread that does every read and write of the port and tells its owner what
// happened through an event handler (codes below), always on that thread. The thread waits in
// poll() on the device and on one wake-up descriptor that carries the port's seven signals.
#include "Common/rs232/ComPortConfig.h"
#include "Common/rs232/SerialDevice.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class serialcomclass {
public:
    // Handler codes.
    static constexpr int kThreadStarted = 0;
    static constexpr int kThreadEnded = 1;    // the device is closed
    static constexpr int kWriteDone = 2;      // the last queued write has completed
    static constexpr int kBytesRead = 3;      // bytes in ReadBuffer(), count in BytesRead()

    // OpenPort results.
    static constexpr int kOpenOk = 0;
    static constexpr int kLineUnreadable = 1;   // the device is not a serial line
    static constexpr int kNotNonBlocking = 2;
    static constexpr int kLineRefused = 4;      // ignored above kLineCheckedUpTo bit/s
    static constexpr int kOpenFailed = 8;       // missing, no permission, busy, no such port index
    static constexpr int kNoSignals = 32;
    static constexpr uint32_t kLineCheckedUpTo = 115000;

    // The seven signals of the I/O thread; the names are the texts of its log lines.
    static constexpr int kSigPowerDown = 0, kSigReader = 1, kSigReadDone = 2, kSigWriter = 3, kSigDataToTx = 4,
                         kSigModemEvents = 5, kSigModemChecked = 6;
    static constexpr std::array<const char*, 7> kSignalNames{"SIG_POWER_DOWN", "SIG_READER",       "SIG_READ_DONE",
                                                             "SIG_WRITER",     "SIG_DATA_TO_TX",   "SIG_MODEM_EVENTS",
                                                             "SIG_MODEM_CHECKED"};

    static constexpr int kBufferSize = 256;
    static constexpr int kStopWaitMs = 2000;
    // How long a stop waits for a handler call in progress before it lets the thread go.
    static constexpr int kOrphanWaitMs = 100;

    using EventHandler = void (*)(void* owner, serialcomclass* port, int code);

    serialcomclass();
    ~serialcomclass();
    serialcomclass(const serialcomclass&) = delete;
    serialcomclass& operator=(const serialcomclass&) = delete;

    int OpenPort(int portIndex, int baudIndex, int flowControl, int parity, int dataBits, int stopBits, int userBaud);
    // Installs the handler; call before OpenPort.
    void SetEventHandler(EventHandler handler, void* owner);
    // Bytes per read, 1..256.
    void SetReadSize(int count);
    // Dropped without notice unless the thread runs, no write is pending, bytes is not null and
    // count is 0..256.
    void QueueWrite(const uint8_t* bytes, int count);
    // The owner has taken the bytes of a code 3 report: the next read starts.
    void ReadDone();
    void StopPort();

    int BytesRead() const;
    // kBufferSize + 1 bytes: room for a terminating zero after a full read.
    uint8_t* ReadBuffer();

    bool ThreadActive() const;
    bool WritePending() const;
    bool ReadPending() const;
    const ComPortConfig& Settings() const { return settings_; }
    // The device of the last OpenPort and the errno of its failed open (0 when it opened).
    const std::string& DevicePath() const { return devicePath_; }
    int OpenErrorCode() const { return openError_; }

private:
    struct core;
    static void Run(std::shared_ptr<core> state);

    std::shared_ptr<core> core_;
    std::thread thread_;
    std::thread::id detachedId_;  // the thread that let go of itself from its own handler
    ComPortConfig settings_;
    std::string devicePath_;
    int openError_ = 0;
};
