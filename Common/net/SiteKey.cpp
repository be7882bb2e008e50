/*
 * Loads the site key from a file, hands out rising record counters, and joins both with the
 * trailer and replay checks. Seal draws a fresh counter for each record it signs. Open verifies
 * the trailer first and consults the replay window only for a valid one, then reports acceptance,
 * or a reason and whether it deserves a log line.
 */
#include "Common/net/SiteKey.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// On success ok and key are set together; on failure problem holds the text and key stays unset.
SiteKeyLoad LoadSiteKeyFile(const std::string& path) {
    SiteKeyLoad load;
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps the open from hanging
    // on a FIFO before the file type is checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        load.problem = err == ELOOP ? "it is a symbolic link" : std::string("cannot open it: ") + std::strerror(err);
        return load;
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the checks apply to the very file read below even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        load.problem = std::string("cannot read its attributes: ") + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        load.problem = "it is not a regular file";
    } else if (info.st_uid != ::geteuid()) {
        load.problem = "it belongs to another user";
    } else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        load.problem = "group or others have access to it (chmod 600)";
    } else {
        // One byte more than allowed, so an overlong file shows itself without being read to its
        // end.
        std::vector<uint8_t> bytes(kSiteKeyMaxBytes + 1);
        std::size_t total = 0;
        while (total < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A read error after some bytes sets problem too, so a partial key is not taken.
                if (n < 0) load.problem = std::string("cannot read it: ") + std::strerror(errno);
                break;
            }
            total += static_cast<std::size_t>(n);
        }
        if (load.problem.empty()) {
            if (total < kSiteKeyMinBytes) {
                load.problem = "it holds " + std::to_string(total) + " bytes, a key needs at least " +
                               std::to_string(kSiteKeyMinBytes);
            } else if (total > kSiteKeyMaxBytes) {
                load.problem = "it is longer than " + std::to_string(kSiteKeyMaxBytes) + " bytes";
            } else {
                bytes.resize(total);
                load.key = std::move(bytes);
                load.ok = true;
            }
        }
    }
    ::close(fd);
    return load;
}

std::string SiteKeyPath(const std::string& setting, const std::string& programFolder) {
    // An empty setting stays empty instead of turning into the program folder's path.
    if (setting.empty() || setting[0] == '/') return setting;
    return programFolder + "/" + setting;
}

uint64_t MicrosSinceEpoch() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    // A clock set before 1970 gives 0, not a huge unsigned number.
    return micros > 0 ? static_cast<uint64_t>(micros) : 0;
}

uint64_t RecordCounter::Next() {
    const uint64_t now = clock_();
    // Rises even when the clock stalls or steps back: with last_ at 100, readings of 100, 90 and
    // 250 give 101, 102 and 250.
    last_ = now > last_ ? now : last_ + 1;
    return last_;
}

uint64_t NextProcessRecordCounter() {
    // One counter and one lock for the whole process, so threads sealing at the same time get
    // different values.
    static std::mutex mutex;
    static RecordCounter counter;
    std::lock_guard<std::mutex> lock(mutex);
    return counter.Next();
}

KeyedRecords::KeyedRecords(SiteKeyBytes key, uint64_t startMicros, Counter counter)
    : key_(std::move(key)), counter_(std::move(counter)),
      replay_(startMicros > kStartToleranceMicros ? startMicros - kStartToleranceMicros : 0) {}

std::vector<uint8_t> KeyedRecords::Seal(const uint8_t* record, std::size_t size, RecordKind kind) {
    return SealRecord(record, size, kind, counter_(), key_);
}

KeyedRecords::Check KeyedRecords::Open(const uint8_t* datagram, std::size_t size, std::size_t recordSize,
                                       RecordKind kind, const std::array<uint8_t, 4>& sender) {
    Check check;
    const OpenedRecord opened = OpenRecord(datagram, size, recordSize, kind, key_);
    check.logWorthy = opened.verdict != TrailerVerdict::WrongLength;
    switch (opened.verdict) {
    case TrailerVerdict::Valid:
        break;
    case TrailerVerdict::Missing:
        check.reason = "no key trailer (sent without the site key)";
        return check;
    case TrailerVerdict::WrongLength:
        check.reason = "wrong length";
        return check;
    case TrailerVerdict::NotATrailer:
        check.reason = "no valid key trailer";
        return check;
    case TrailerVerdict::BadMac:
        check.reason = "wrong key or altered record";
        return check;
    }
    // Take also records the counter, so opening the same datagram a second time is refused as a
    // replay. Running it after the MAC check keeps forged records from using up counters or sender
    // slots.
    switch (replay_.Take(sender, opened.counter)) {
    case ReplayVerdict::New:
        check.accepted = true;
        check.logWorthy = false;
        break;
    case ReplayVerdict::Replayed:
        check.reason = "replayed counter " + std::to_string(opened.counter);
        break;
    case ReplayVerdict::BeforeFloor:
        check.reason = "counter from before this program started (a replay, or the sender's clock is behind)";
        break;
    }
    return check;
}
