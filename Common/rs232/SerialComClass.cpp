#include "Common/rs232/SerialComClass.h"

#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexSysUtils.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

// What the I/O thread shares with the port object. The thread holds it too, so that a thread
// that outlives the bounded stop never touches a destroyed port: it is told (orphaned) to call
// no handler any more and ends on its own.
struct serialcomclass::core {
    std::unique_ptr<serialdevice> device;
    int wake = -1;
    std::atomic<uint32_t> signals{0};
    std::atomic<bool> active{false};
    std::atomic<bool> writePending{false};
    std::atomic<bool> readPending{false};
    std::atomic<int> readSize{1};
    std::atomic<int> bytesRead{0};
    bool modemEvents = false;
    uint8_t readBuffer[kBufferSize + 1] = {};
    uint8_t writeBuffer[kBufferSize] = {};
    int writeCount = 0;

    std::timed_mutex handlerMutex;
    EventHandler handler = nullptr;
    void* owner = nullptr;
    serialcomclass* port = nullptr;
    // Set without the lock when the thread is stuck in the handler: Report looks at it under the
    // lock, so no call starts once it is set, whoever holds the lock at that moment.
    std::atomic<bool> orphaned{false};

    std::mutex endMutex;
    std::condition_variable endChanged;
    bool ended = false;

    void Signal(int index)
    {
        signals.fetch_or(1u << index, std::memory_order_acq_rel);
        const uint64_t one = 1;
        if (::write(wake, &one, sizeof one) < 0) {
            // The counter cannot overflow in practice; the flag above is what counts.
        }
    }

    // The last holder (the port object, or a thread that outlived it) closes the wake-up.
    ~core()
    {
        if (wake >= 0) ::close(wake);
    }

    void Report(int code)
    {
        std::lock_guard<std::timed_mutex> lock(handlerMutex);
        if (!orphaned && handler != nullptr) handler(owner, port, code);
    }

    // The thread reports to nobody any more. With waitMs the owner's pointers are also dropped
    // once a handler call in progress has returned (not from the thread itself: it may be inside
    // the handler).
    void Orphan(int waitMs)
    {
        orphaned = true;
        if (waitMs > 0 && handlerMutex.try_lock_for(std::chrono::milliseconds(waitMs))) {
            handler = nullptr;
            owner = nullptr;
            port = nullptr;
            handlerMutex.unlock();
        }
    }
};

serialcomclass::serialcomclass() : core_(std::make_shared<core>())
{
    settings_ = DefaultPortSettings();
    core_->port = this;
    core_->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

serialcomclass::~serialcomclass()
{
    // A port destroyed without StopPort still gets its thread stopped (bounded) before it goes.
    if (thread_.joinable()) StopPort();
    // A thread that let go of itself (StopPort from its own handler) may still be on its way
    // out: it must not report to this object any more. It closes its device itself.
    if (core_.use_count() > 1) core_->Orphan(std::this_thread::get_id() == detachedId_ ? 0 : kOrphanWaitMs);
}

void serialcomclass::SetEventHandler(EventHandler handler, void* owner)
{
    std::lock_guard<std::timed_mutex> lock(core_->handlerMutex);
    core_->handler = handler;
    core_->owner = owner;
}

void serialcomclass::SetReadSize(int count)
{
    core_->readSize = std::clamp(count, 1, kBufferSize);
    settings_.ReadSize = core_->readSize;
}

int serialcomclass::OpenPort(int portIndex, int baudIndex, int flowControl, int parity, int dataBits, int stopBits,
                             int userBaud)
{
    if (thread_.joinable()) StopPort();
    if (core_->device) core_->device->Close();
    core_->device.reset();
    settings_.PortIndex = portIndex;
    settings_.SetDeviceName(PortNameText(portIndex));
    settings_.BaudIndex = baudIndex;
    settings_.UserBaud = userBaud;
    settings_.FlowControl = flowControl;
    settings_.Parity = parity;
    settings_.DataBits = dataBits;
    settings_.StopBits = stopBits;
    settings_.ModemEvents = false;
    core_->modemEvents = false;
    openError_ = 0;
    devicePath_.clear();

    // A port index outside the table has no device.
    std::unique_ptr<serialdevice> device = ValidPortIndex(portIndex) ? MakePortDevice(portIndex) : nullptr;
    if (!device) {
        openError_ = ENOENT;
        return kOpenFailed;
    }
    devicePath_ = device->Path();
    int result = kOpenOk;
    int error = 0;
    if (!device->Open(error)) {
        openError_ = error;
        result = kOpenFailed;
    } else {
        if (!device->ReadLine(error)) result = kLineUnreadable;
        if (!device->SetNonBlocking(error)) result = kNotNonBlocking;
        const serialline line = LineOf(settings_);
        if (!device->ApplyLine(line, error) && line.baud <= kLineCheckedUpTo) result = kLineRefused;
    }
    if (core_->wake < 0) result = kNoSignals;
    if (result != kOpenOk) {
        device->Close();
        return result;
    }
    core_->device = std::move(device);
    {
        std::lock_guard<std::mutex> lock(core_->endMutex);
        core_->ended = false;
    }
    core_->signals = 0;
    core_->active = true;
    thread_ = std::thread(&serialcomclass::Run, core_);
    return kOpenOk;
}

void serialcomclass::QueueWrite(const uint8_t* bytes, int count)
{
    if (!core_->active || bytes == nullptr || count < 0 || count > kBufferSize) return;
    bool idle = false;
    if (!core_->writePending.compare_exchange_strong(idle, true)) return;
    if (!core_->active) {
        // The thread is ending: it clears the flag on its way out, perhaps before this marked it.
        core_->writePending = false;
        return;
    }
    std::memcpy(core_->writeBuffer, bytes, static_cast<std::size_t>(count));
    core_->writeCount = count;
    settings_.WriteCount = count;
    core_->Signal(kSigDataToTx);
}

void serialcomclass::ReadDone()
{
    core_->Signal(kSigReadDone);
}

void serialcomclass::StopPort()
{
    core_->active = false;
    core_->Signal(kSigPowerDown);
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        detachedId_ = thread_.get_id();
        thread_.detach();  // called from the port's own handler: the thread ends after it returns
        return;
    }
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(core_->endMutex);
        ended = core_->endChanged.wait_for(lock, std::chrono::milliseconds(kStopWaitMs),
                                           [this] { return core_->ended; });
    }
    if (ended) {
        thread_.join();
        return;
    }
    // The thread is stuck in the owner's handler: no further reports, and it is let go. It keeps
    // its own share of the state (device, wake-up) and gives it back when it ends.
    core_->Orphan(kOrphanWaitMs);
    LogInfo("SIG_POWER_DOWN  the port thread did not end within 2000 ms", 2);
    thread_.detach();
    auto fresh = std::make_shared<core>();
    fresh->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    fresh->port = this;
    core_ = std::move(fresh);
}

int serialcomclass::BytesRead() const
{
    return core_->bytesRead;
}

uint8_t* serialcomclass::ReadBuffer()
{
    return core_->readBuffer;
}

bool serialcomclass::ThreadActive() const
{
    return core_->active;
}

bool serialcomclass::WritePending() const
{
    return core_->writePending;
}

bool serialcomclass::ReadPending() const
{
    return core_->readPending;
}

void serialcomclass::Run(std::shared_ptr<core> c)
{
    c->active = true;
    c->writePending = false;
    c->readPending = false;
    c->Report(kThreadStarted);
    c->Signal(kSigReadDone);
    if (c->modemEvents) c->Signal(kSigModemChecked);
    // A little above the other threads of the program, as far as this user may raise it.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -2);

    serialdevice& device = *c->device;
    bool writing = false;
    int written = 0;
    int readSoFar = 0;
    int failedSignal = -1;
    int failedError = 0;

    const auto finishWrite = [&](int signal) {
        const long n = device.Write(c->writeBuffer + written, static_cast<std::size_t>(c->writeCount - written),
                                    failedError);
        if (n < 0) {
            failedSignal = signal;
            return;
        }
        written += static_cast<int>(n);
        if (written >= c->writeCount) {
            writing = false;
            c->writePending = false;
            c->Report(kWriteDone);
        }
    };

    bool running = true;
    while (running) {
        pollfd fds[2] = {{c->wake, POLLIN, 0}, {device.WaitDescriptor(), 0, 0}};
        if (c->readPending) fds[1].events |= POLLIN;
        if (writing) fds[1].events |= POLLOUT;
        if (fds[1].events == 0) fds[1].fd = -1;
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            uint64_t count = 0;
            if (::read(c->wake, &count, sizeof count) < 0) {
                // Nothing to take: the flags are read below either way.
            }
        }
        uint32_t set = c->signals.exchange(0, std::memory_order_acq_rel);
        const short device_events = fds[1].fd >= 0 ? fds[1].revents : 0;
        if (c->readPending && (device_events & (POLLIN | POLLHUP | POLLERR)) != 0) set |= 1u << kSigReader;
        if (writing && (device_events & (POLLOUT | POLLHUP | POLLERR)) != 0) set |= 1u << kSigWriter;

        for (int index = 0; index < 7 && running && failedSignal < 0; ++index) {
            if ((set & (1u << index)) == 0) continue;
            switch (index) {
            case kSigPowerDown:
                running = false;
                break;
            case kSigReader: {
                int error = 0;
                const int size = c->readSize;
                const long n = device.Read(c->readBuffer + readSoFar, static_cast<std::size_t>(size - readSoFar), error);
                if (n < 0) {
                    if (error != EAGAIN) {
                        failedSignal = kSigReader;
                        failedError = error;
                    }
                    break;
                }
                readSoFar += static_cast<int>(n);
                if (readSoFar >= size) {
                    c->bytesRead = readSoFar;
                    readSoFar = 0;
                    c->readPending = false;
                    if (c->bytesRead > 0) c->Report(kBytesRead);
                }
                break;
            }
            case kSigReadDone:
                if (!c->readPending) {
                    readSoFar = 0;
                    c->readPending = true;
                }
                break;
            case kSigWriter:
                if (writing) finishWrite(kSigWriter);
                break;
            case kSigDataToTx:
                writing = true;
                written = 0;
                finishWrite(kSigDataToTx);
                break;
            default:
                break;  // modem events are never watched on these lines
            }
        }
        if (failedSignal >= 0) {
            LogInfo(std::string(kSignalNames[static_cast<std::size_t>(failedSignal)]) + "  " +
                        SystemErrorText(failedError),
                    failedError);
            running = false;
        }
    }
    // Nothing is pending on a thread that has ended: an owner that waits for a write to finish
    // must not wait for one that never will.
    c->active = false;
    c->writePending = false;
    c->readPending = false;
    device.Close();
    c->Report(kThreadEnded);
    std::lock_guard<std::mutex> lock(c->endMutex);
    c->ended = true;
    c->endChanged.notify_all();
}
