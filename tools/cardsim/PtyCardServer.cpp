/*
 * Runs emulated serial cards behind pseudo-terminals with one polling thread. Serve waits on an
 * eventfd and on the masters that are open, hands the bytes it reads to the card's link and writes
 * back what the link says is due. The cards, their descriptors and the flags are shared with the
 * calling threads under mutex_. A caller that changes what has to be polled or timed also writes
 * to the eventfd, so that Serve leaves its wait and builds its poll set anew.
 */
#include "tools/cardsim/PtyCardServer.h"

#include "Common/rs232/TtySerialDevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ptycardserver::ptycardserver(std::shared_ptr<const emulatedclock> clock)
    : clock_(std::move(clock)), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

ptycardserver::~ptycardserver()
{
    // The thread has to be gone first, since it uses the descriptors that are closed below.
    Stop();
    for (auto& p : cards_) {
        ClosePty(*p);
        if (!p->linkPath.empty()) ::unlink(p->linkPath.c_str());
    }
    if (wake_ >= 0) ::close(wake_);
}

bool ptycardserver::OpenPty(place& p, std::string& error)
{
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        error = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    // Raw from the start, so nothing is echoed back before the host sets its line.
    termios raw {};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // lstat looks at the link itself, so a leftover link is replaced even when its target is gone,
    // while a file or device under that path is reported and left alone.
    struct stat link {};
    if (::lstat(p.linkPath.c_str(), &link) == 0) {
        if (!S_ISLNK(link.st_mode)) {
            error = p.linkPath + " exists and is not a link";
            ::close(master);
            ::close(slave);
            return false;
        }
        ::unlink(p.linkPath.c_str());
    }
    if (::symlink(name, p.linkPath.c_str()) != 0) {
        error = "symlink " + p.linkPath + ": " + std::strerror(errno);
        ::close(master);
        ::close(slave);
        return false;
    }
    // Stored only once everything has worked: after a failure the place keeps its -1 and Serve
    // passes it over.
    p.master = master;
    p.slave = slave;
    p.slavePath = name;
    return true;
}

// The -1 is what IsUp and Serve read as a line that is down, and it makes a second call harmless.
void ptycardserver::ClosePty(place& p)
{
    if (p.master >= 0) ::close(p.master);
    if (p.slave >= 0) ::close(p.slave);
    p.master = p.slave = -1;
}

int ptycardserver::AddCard(const std::string& linkPath, const emulatedcardprofile& profile, std::string& error)
{
    auto p = std::make_unique<place>();
    p->linkPath = linkPath;
    p->link = std::make_unique<emulatedseriallink>(std::make_shared<emulatedbitsynccard>(profile, clock_), clock_);
    // No lock is needed yet, because the place is not in cards_ and no other thread can reach it.
    if (!OpenPty(*p, error)) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    cards_.push_back(std::move(p));
    Wake();
    return static_cast<int>(cards_.size()) - 1;
}

void ptycardserver::Start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return;
    running_ = true;
    thread_ = std::thread([this] { Serve(); });
}

void ptycardserver::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return;
        // The flag changes under the lock, but the join below waits outside it: Serve needs the
        // same lock to see the flag, so joining while holding it would deadlock.
        running_ = false;
    }
    Wake();
    if (thread_.joinable()) thread_.join();
}

void ptycardserver::SetWireTime(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    wireTime_ = on;
}

void ptycardserver::Wake()
{
    // The eventfd keeps its count until it is read, so a wake sent before Serve reaches ppoll
    // still ends that wait at once.
    const uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
        // The counter is far from full; the loop looks at its state either way.
    }
}

void ptycardserver::With(int card, const std::function<void(emulatedseriallink&)>& fn)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // fn runs with mutex_ held, so it must not call back into the server: the mutex is not
    // recursive. The wake follows because fn may have changed when the next byte is due.
    if (card >= 0 && card < static_cast<int>(cards_.size())) fn(*cards_[static_cast<std::size_t>(card)]->link);
    Wake();
}

void ptycardserver::HangUp(int card)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (card < 0 || card >= static_cast<int>(cards_.size())) return;
    ClosePty(*cards_[static_cast<std::size_t>(card)]);
    Wake();
}

bool ptycardserver::Restore(int card, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (card < 0 || card >= static_cast<int>(cards_.size())) return false;
    place& p = *cards_[static_cast<std::size_t>(card)];
    ClosePty(p);
    p.link->Reconnect();
    // When this fails the card stays in the list with its line down, and Restore can be called
    // again.
    const bool ok = OpenPty(p, error);
    Wake();
    return ok;
}

bool ptycardserver::IsUp(int card)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return card >= 0 && card < static_cast<int>(cards_.size()) && cards_[static_cast<std::size_t>(card)]->master >= 0;
}

std::string ptycardserver::SlavePath(int card)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return card >= 0 && card < static_cast<int>(cards_.size()) ? cards_[static_cast<std::size_t>(card)]->slavePath
                                                               : std::string();
}

std::vector<ptycardserver::arrival> ptycardserver::Received(int card)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return card >= 0 && card < static_cast<int>(cards_.size()) ? cards_[static_cast<std::size_t>(card)]->received
                                                               : std::vector<arrival>();
}

void ptycardserver::ClearReceived(int card)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (card >= 0 && card < static_cast<int>(cards_.size())) cards_[static_cast<std::size_t>(card)]->received.clear();
}

void ptycardserver::Serve()
{
    std::vector<pollfd> fds;
    std::vector<place*> owners;
    for (;;) {
        double timeoutSeconds = -1;
        fds.assign(1, pollfd{wake_, POLLIN, 0});
        // Entry 0 is the eventfd and has no owner, which keeps fds[i] and owners[i] in step from
        // index 1 on.
        owners.assign(1, nullptr);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!running_) return;
            const double now = clock_->Seconds();
            for (auto& p : cards_) {
                if (p->master < 0) continue;
                fds.push_back(pollfd{p->master, POLLIN, 0});
                // The pointer outlives the lock: places are held by unique_ptr and are not erased
                // while the thread runs, so a growing cards_ does not move them.
                owners.push_back(p.get());
                const double due = p->link->NextDueSeconds();
                if (due >= 0) {
                    const double wait = std::max(0.0, due - now);
                    // The earliest due time wins, and -1 means that nothing is due and the wait
                    // has no limit. Bytes due in 5 ms and 2 ms give a wait of 2 ms; one already
                    // overdue gives 0.
                    timeoutSeconds = timeoutSeconds < 0 ? wait : std::min(timeoutSeconds, wait);
                }
            }
        }
        // The reply bytes are due a character time apart (0.17 ms at 57,600 bit/s): wait to the
        // nanosecond, not the millisecond.
        timespec timeout {};
        if (timeoutSeconds >= 0) {
            const auto ns = static_cast<long long>(timeoutSeconds * 1e9);
            timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        }
        if (::ppoll(fds.data(), fds.size(), timeoutSeconds >= 0 ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) {
            return;
        }
        // Reading sets the count back to zero; left unread, it would make every later ppoll return
        // at once.
        if ((fds[0].revents & POLLIN) != 0) {
            uint64_t count = 0;
            if (::read(wake_, &count, sizeof count) < 0) {
                // Nothing pending.
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = 1; i < fds.size(); ++i) {
            place& p = *owners[i];
            if (p.master != fds[i].fd) continue;  // hung up or restored meanwhile
            if ((fds[i].revents & POLLIN) != 0) {
                uint8_t bytes[512];
                const ssize_t n = ::read(p.master, bytes, sizeof bytes);
                if (n > 0) {
                    // The bytes of one read share one arrival time.
                    const double at = SteadySeconds();
                    for (ssize_t k = 0; k < n; ++k) p.received.push_back({at, bytes[k]});
                    serialline line;
                    int error = 0;
                    // The line is read again with each batch, since the host may change its baud
                    // rate at any time. If that fails, the link keeps the rate it had.
                    if (ReadTerminalLine(p.slave, line, error)) p.link->SetBaud(wireTime_ ? line.baud : 0);
                    p.link->TakeBytes(bytes, static_cast<std::size_t>(n));
                }
            }
        }
        // Done on every pass, whatever ended the wait: a timeout marks no descriptor, and the
        // bytes just taken may already have a reply due.
        for (auto& p : cards_) {
            if (p->master < 0) continue;
            const std::vector<uint8_t> due = p->link->TakeDueBytes();
            if (!due.empty() && ::write(p->master, due.data(), due.size()) < 0) {
                // The host is not reading: the bytes are lost, as on a line nobody listens to.
            }
            // Tested after the write, so bytes due in this pass go out before the line closes.
            if (p->link->HungUp()) ClosePty(*p);
        }
    }
}
