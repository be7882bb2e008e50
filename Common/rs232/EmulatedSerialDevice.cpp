/*
 * Stands in for serial ports with emulated cards, one link per port, shared by the whole process.
 * A device reaches its link through With, which holds that port's mutex while the work runs. Reads
 * and writes finish by setting a timer descriptor to the moment the next byte is due, so a caller
 * can wait on it as on a real port. Bytes that are due but did not fit a read stay in ready_ for
 * the next one.
 */
#include "Common/rs232/EmulatedSerialDevice.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/timerfd.h>
#include <unistd.h>

emulatedserialcards& emulatedserialcards::Instance()
{
    static emulatedserialcards cards;
    return cards;
}

emulatedserialcards::emulatedserialcards() : clock_(std::make_shared<steadyemulatedclock>()) {}

// The remainder picks one of four card profiles, so COM1 and COM5 get the same one. The card takes
// a copy of the clock first, because the link then moves it away.
std::unique_ptr<emulatedseriallink> emulatedserialcards::NewLink(int portIndex,
                                                                 std::shared_ptr<const emulatedclock> clock)
{
    auto card = std::make_shared<emulatedbitsynccard>(DemoCardProfile(portIndex % 4), clock);
    return std::make_unique<emulatedseriallink>(std::move(card), std::move(clock));
}

// Indices out of range use the nearest port: 40 gives the place of index 31.
emulatedserialcards::place& emulatedserialcards::Place(int portIndex)
{
    return places_[static_cast<std::size_t>(std::clamp(portIndex, 0, kComPortCount - 1))];
}

// Makes the link on first use. The mutex is not recursive, so fn must not call With or lock the
// place for the same port again.
void emulatedserialcards::With(int portIndex, const std::function<void(emulatedseriallink&)>& fn)
{
    place& p = Place(portIndex);
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.link) p.link = NewLink(portIndex, clock_);
    fn(*p.link);
}

// Gives each port a new link but leaves its open mark alone, so devices that are open stay open
// and talk to the new card.
void emulatedserialcards::Reset()
{
    for (int i = 0; i < kComPortCount; ++i) {
        place& p = Place(i);
        std::lock_guard<std::mutex> lock(p.mutex);
        p.link = NewLink(i, clock_);
    }
}

emulatedserialdevice::emulatedserialdevice(int portIndex) : portIndex_(portIndex) {}

emulatedserialdevice::~emulatedserialdevice()
{
    Close();
}

bool emulatedserialdevice::Open(int& errorCode)
{
    // Gives up this device's own hold first; otherwise opening it again would fail with EBUSY.
    Close();
    if (!ValidPortIndex(portIndex_)) {
        errorCode = ENOENT;
        return false;
    }
    bool ok = true;
    auto& p = emulatedserialcards::Instance().Place(portIndex_);
    emulatedserialcards::Instance().With(portIndex_, [&](emulatedseriallink& link) {
        if (link.HungUp()) {
            errorCode = ENOENT;  // the card's line is gone until a test restores it
            ok = false;
        } else if (p.open) {
            errorCode = EBUSY;
            ok = false;
        }
    });
    if (!ok) return false;
    // Non-blocking, so that Read can look at the timer before it has expired without getting
    // stuck.
    timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer_ < 0) {
        errorCode = errno;
        return false;
    }
    std::lock_guard<std::mutex> lock(p.mutex);
    p.open = true;
    open_ = true;
    ready_.clear();
    return true;
}

// There is no terminal line behind the device, so this step and the next succeed without doing
// anything.
bool emulatedserialdevice::ReadLine(int&)
{
    return true;
}

bool emulatedserialdevice::SetNonBlocking(int&)
{
    return true;
}

// Of the line settings, only the baud rate reaches the card.
bool emulatedserialdevice::ApplyLine(const serialline& line, int&)
{
    emulatedserialcards::Instance().With(portIndex_, [&](emulatedseriallink& link) { link.SetBaud(line.baud); });
    return true;
}

// Called with the port's lock held: the timer fires at once when bytes wait or the line has
// gone, at the next reply byte's time otherwise, never when nothing is coming.
void emulatedserialdevice::ArmLocked(emulatedseriallink& link)
{
    // Left at zero, the time disarms the timer, which is the case when nothing is coming.
    itimerspec when{};
    double delay = -1;
    if (!ready_.empty() || link.HungUp()) {
        delay = 0;
    } else if (link.NextDueSeconds() >= 0) {
        delay = std::max(0.0, link.NextDueSeconds() - emulatedserialcards::Instance().clock_->Seconds());
    }
    if (delay >= 0) {
        // Rounding up avoids waking before the byte is due, and the extra nanosecond keeps a delay
        // of 0 from disarming the timer. A delay of 0.5 s becomes 500,000,001 ns.
        const auto ns = static_cast<long long>(std::ceil(delay * 1e9)) + 1;
        when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    ::timerfd_settime(timer_, 0, &when, nullptr);
}

long emulatedserialdevice::Read(uint8_t* into, std::size_t count, int& errorCode)
{
    uint64_t expirations = 0;
    // Reading clears the expiry, so the descriptor stops being readable until ArmLocked sets it
    // again.
    if (::read(timer_, &expirations, sizeof expirations) < 0) {
        // Not expired yet: nothing to do but report that nothing waits.
    }
    long taken = -1;
    emulatedserialcards::Instance().With(portIndex_, [&](emulatedseriallink& link) {
        const std::vector<uint8_t> due = link.TakeDueBytes();
        ready_.insert(ready_.end(), due.begin(), due.end());
        // Waiting bytes are handed out before a hang-up is reported. With 5 bytes ready and room
        // for 2, this returns 2, keeps 3, and the timer is set to fire at once for the rest.
        if (!ready_.empty()) {
            const std::size_t n = std::min(count, ready_.size());
            std::copy_n(ready_.begin(), n, into);
            ready_.erase(ready_.begin(), ready_.begin() + static_cast<long>(n));
            taken = static_cast<long>(n);
        } else {
            // EAGAIN means nothing has arrived yet; EIO means the line is gone. Both go with a
            // result of -1.
            errorCode = link.HungUp() ? EIO : EAGAIN;
        }
        ArmLocked(link);
    });
    return taken;
}

long emulatedserialdevice::Write(const uint8_t* from, std::size_t count, int& errorCode)
{
    long result = static_cast<long>(count);
    emulatedserialcards::Instance().With(portIndex_, [&](emulatedseriallink& link) {
        if (link.HungUp()) {
            errorCode = EIO;
            result = -1;
            return;
        }
        link.TakeBytes(from, count);
        // The bytes may have started a reply, so the timer is set again for its first byte.
        ArmLocked(link);
    });
    return result;
}

void emulatedserialdevice::Close()
{
    if (timer_ >= 0) {
        ::close(timer_);
        timer_ = -1;
    }
    // The port's open mark is cleared only by the device that set it. One refused with EBUSY has
    // open_ false and so can't release the port under its holder.
    if (!open_) return;
    open_ = false;
    auto& p = emulatedserialcards::Instance().Place(portIndex_);
    std::lock_guard<std::mutex> lock(p.mutex);
    p.open = false;
}
