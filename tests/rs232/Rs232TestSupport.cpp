/*
 * Plays the far end of a serial port and records what reaches it. A test and the device the port
 * owns share one recorderstate: the test scripts failures and injects bytes, the device's calls
 * consult and update the same fields under its mutex, and an eventfd tells whoever polls the
 * device that there is something to read. On the owner's side, handlerlog gathers the reported
 * codes and bytes under a lock of its own. Both sides offer bounded waits, so a test can follow
 * the I/O thread step by step.
 */
#include "tests/rs232/Rs232TestSupport.h"

#include "Common/rs232/EmulatedSerialDevice.h"
#include "VexLibs/VexNotice.h"

#include <cerrno>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

// Non-blocking matters because Signal reads the counter even when it is zero; a blocking
// descriptor would stop there with the mutex held.
recorderstate::recorderstate() : wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

recorderstate::~recorderstate()
{
    // The descriptor goes with the last holder of the state. recordingdevice::Close just counts,
    // so a test can still read the record after the port has closed its device.
    if (wake >= 0) ::close(wake);
}

// Called with the mutex held: the descriptor is readable exactly while there is something to read.
void recorderstate::Signal()
{
    // An eventfd read returns the whole counter and zeroes it, so one read clears any number of
    // earlier signals. With three bytes waiting and one taken, the descriptor is cleared here and
    // made readable again below.
    uint64_t count = 0;
    if (::read(wake, &count, sizeof count) < 0) {
        // Already clear.
    }
    if (!incoming.empty() || hungUp) {
        const uint64_t one = 1;
        if (::write(wake, &one, sizeof one) < 0) {
        }
    }
    changed.notify_all();
}

void recorderstate::Inject(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    incoming.insert(incoming.end(), bytes.begin(), bytes.end());
    Signal();
}

void recorderstate::HangUp()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Bytes already queued stay readable, as Read reports EIO only once incoming is empty. Signal
    // then keeps the descriptor readable for as long as the flag is set.
    hungUp = true;
    Signal();
}

void recorderstate::ReleaseWrites()
{
    std::lock_guard<std::mutex> lock(mutex);
    holdWrites = false;
    // The port waits for the device to take more: make it look again.
    const uint64_t one = 1;
    // This can raise the descriptor with nothing to read; the next Read then answers EAGAIN and
    // clears it through Signal.
    if (::write(wake, &one, sizeof one) < 0) {
    }
}

std::vector<uint8_t> recorderstate::Written()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<uint8_t> all;
    for (const auto& w : writes) all.insert(all.end(), w.begin(), w.end());
    return all;
}

bool recorderstate::WaitForWrites(std::size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Counts completed Write calls, not bytes; held and failed calls add no entry. Writes made
    // before the wait count too.
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return writes.size() >= n; });
}

recordingdevice::recordingdevice(std::shared_ptr<recorderstate> state, int portIndex) : state_(std::move(state))
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Noted on construction, before any Open, so an empty list shows that no device was even asked
    // for.
    state_->portIndices.push_back(portIndex);
}

bool recordingdevice::Open(int& errorCode)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->opens;
    errorCode = state_->openError;
    return errorCode == 0;
}

bool recordingdevice::ReadLine(int& errorCode)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    errorCode = state_->readLineError;
    return errorCode == 0;
}

bool recordingdevice::SetNonBlocking(int& errorCode)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    errorCode = state_->nonBlockingError;
    return errorCode == 0;
}

bool recordingdevice::ApplyLine(const serialline& line, int& errorCode)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Recorded even when the step is scripted to fail: the list holds what was asked for, not what
    // was accepted.
    state_->lines.push_back(line);
    errorCode = state_->applyLineError;
    return errorCode == 0;
}

long recordingdevice::Read(uint8_t* into, std::size_t count, int& errorCode)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The queue is looked at before hungUp, so bytes injected ahead of a hang-up are still
    // delivered.
    if (state_->incoming.empty()) {
        errorCode = state_->hungUp ? EIO : EAGAIN;
        state_->Signal();
        return -1;
    }
    std::size_t n = 0;
    while (n < count && !state_->incoming.empty()) {
        into[n++] = state_->incoming.front();
        state_->incoming.pop_front();
    }
    state_->Signal();
    return static_cast<long>(n);
}

long recordingdevice::Write(const uint8_t* from, std::size_t count, int& errorCode)
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    // A scripted error comes before the hold, so it also fails a write that is being held.
    if (state_->writeError != 0) {
        errorCode = state_->writeError;
        return -1;
    }
    if (state_->holdWrites) {
        // The port asks again at once (the descriptor stays writable): let the test in meanwhile.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
    state_->writes.emplace_back(from, from + count);
    state_->changed.notify_all();
    return static_cast<long>(count);
}

void recordingdevice::Close()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->closes;
}

scopedfactory::scopedfactory(std::shared_ptr<recorderstate> state)
{
    // The closure keeps its own share of the state, and each device it makes gets another.
    SetSerialDeviceFactory([state](int portIndex) { return std::make_unique<recordingdevice>(state, portIndex); });
}

void handlerlog::Handler(void* owner, serialcomclass* port, int code)
{
    auto* self = static_cast<handlerlog*>(owner);
    // The code and its bytes go in under one lock, so a test that has seen kBytesRead also finds
    // the bytes. They are copied before ReadDone, which lets the port read again.
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->codes_.push_back(code);
    if (code == serialcomclass::kBytesRead) {
        self->bytes_.insert(self->bytes_.end(), port->ReadBuffer(), port->ReadBuffer() + port->BytesRead());
        if (self->callReadDone) port->ReadDone();
    }
    self->changed_.notify_all();
}

std::vector<int> handlerlog::Codes()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return codes_;
}

std::vector<uint8_t> handlerlog::Bytes()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

bool handlerlog::WaitFor(int code, int count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // Counts from the start of the log, not from this call: to wait for a second report, pass
        // 2.
        int seen = 0;
        for (int c : codes_) seen += c == code ? 1 : 0;
        return seen >= count;
    });
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tried before the clock, so a timeout of 0 still checks once. No lock is
    // held here; done must take those it needs.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Rs232Test::SetUp()
{
    LogFolderTest::SetUp();
    SetSerialDeviceFactory(nullptr);
    SetOperatorNotice(nullptr);
    emulatedserialcards::Instance().Reset();
}

void Rs232Test::TearDown()
{
    SetSerialDeviceFactory(nullptr);
    SetOperatorNotice(nullptr);
    LogFolderTest::TearDown();
}
