/*
 * Maps UTC hours to file names and back, measures how much of a pcapng file consists of whole
 * blocks, packs a finished hour with gzip and deletes hours past their keeping time. A file's age
 * comes from its name alone, so listing and expiry both go through ParseRecordingFileName and no
 * modification time is read. CompressRecording measures the plain file with WholeBlockLength,
 * builds the result in a temporary file beside it, syncs and renames that, and unlinks the plain
 * file last. Nothing is remembered between calls; small guard objects release descriptors, the
 * compressor and the temporary file on early returns.
 */
#include "Common/recording/RecordingFiles.h"

#include "Common/recording/PcapngBlocks.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexFileAccess.h"
#include "VexLibs/VexSysUtils.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kStepBytes = 1024 * 1024;
// Deflate level of the closed hours: the records repeat most of their bytes, and a higher level
// finds little more at a much higher cost.
constexpr int kCompressionLevel = 6;

// The size test must come first: for a text shorter than the ending the subtraction would wrap
// round.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads exactly size bytes at offset; false at the end or on an error.
bool ReadAt(int fd, uint64_t offset, uint8_t* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // pread leaves the descriptor's own position alone, so WholeBlockLength and the copying
        // loop of CompressRecording can read the same descriptor by offset without disturbing each
        // other. Short reads are added up until size is reached.
        const ssize_t got = ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// A readable descriptor of a regular file, not through a link; -1 with errno.
int OpenForReading(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting when the name belongs to a FIFO; the fstat below then
    // turns away what is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        // Set after the close, so that the caller's message is built from this value and not from
        // one that close left behind.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Closes its descriptor when the scope ends, with -1 standing for none. It must not be copied, as
// both copies would close the same number.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// Rounds down on both sides of 1970, where plain division would round towards zero: -1 us gives
// -(3600000000 / 3600000000) = -1, the hour before the epoch, and not hour 0.
int64_t RecordingHourOf(int64_t utcUs) {
    return utcUs >= 0 ? utcUs / kRecordingHourUs : -((-utcUs + kRecordingHourUs - 1) / kRecordingHourUs);
}

// Hour 0 gives "1970-01-01T00.pcapng". ParseRecordingFileName compares against this text, so the
// format and the pattern there must change together.
std::string RecordingFileName(int64_t hour) {
    const std::time_t seconds = static_cast<std::time_t>(hour * 3600);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour);
    return std::string(text) + kRecordingPlainSuffix;
}

// Fills a local result and copies it to out at the very end, so out keeps its old value when the
// name is refused.
bool ParseRecordingFileName(const std::string& name, RecordingName& out) {
    RecordingName parsed;
    std::string stem;
    if (EndsWith(name, kRecordingCompressedSuffix)) {
        parsed.compressed = true;
        stem = name.substr(0, name.size() - std::string(kRecordingCompressedSuffix).size());
    } else if (EndsWith(name, kRecordingPlainSuffix)) {
        stem = name.substr(0, name.size() - std::string(kRecordingPlainSuffix).size());
    } else {
        return false;
    }
    // YYYY-MM-DDTHH
    static const char kPattern[] = "dddd-dd-ddTdd";
    // The pattern has 13 characters. The fixed offsets of the substr calls below and the stoi
    // calls, which would throw on text without digits, rely on this length and on the digit check.
    if (stem.size() != sizeof kPattern - 1) return false;
    for (std::size_t i = 0; i < stem.size(); ++i) {
        const bool digit = stem[i] >= '0' && stem[i] <= '9';
        if (kPattern[i] == 'd' ? !digit : stem[i] != kPattern[i]) return false;
    }
    std::tm utc{};
    utc.tm_year = std::stoi(stem.substr(0, 4)) - 1900;
    utc.tm_mon = std::stoi(stem.substr(5, 2)) - 1;
    utc.tm_mday = std::stoi(stem.substr(8, 2));
    utc.tm_hour = std::stoi(stem.substr(11, 2));
    const std::time_t seconds = ::timegm(&utc);
    parsed.hour = static_cast<int64_t>(seconds) / 3600;
    // A date that does not exist (2026-02-30, hour 24) would be moved on by timegm: not a name of ours.
    if (RecordingFileName(parsed.hour) != stem + kRecordingPlainSuffix) return false;
    out = parsed;
    return true;
}

std::vector<std::string> RecordingFileNames(const std::string& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        RecordingName parsed;
        if (ParseRecordingFileName(entry->d_name, parsed)) names.emplace_back(entry->d_name);
    }
    // With names of fixed width, sorting by text is sorting by time; a plain file comes just
    // before the compressed file of the same hour, its name being the beginning of the other.
    std::sort(names.begin(), names.end());
    return names;
}

// Walks from block to block and returns the offset after the last one that checks out. With blocks
// of 28 and 100 bytes in a file of 150, a third header that claims 60 bytes exceeds the 22 left,
// so the result is 128.
uint64_t WholeBlockLength(int fd, uint64_t fileSize) {
    uint64_t at = 0;
    bool bigEndian = false;
    while (at < fileSize) {
        uint8_t head[12];
        const std::size_t headSize = static_cast<std::size_t>(std::min<uint64_t>(sizeof head, fileSize - at));
        if (!ReadAt(fd, at, head, headSize)) break;
        PcapngBlockHeader header;
        std::string why;
        const PcapngBlockRead read = ReadPcapngBlockHeader(head, headSize, bigEndian, header, why);
        // The size is compared with what is left of the file and not added to the offset, so a
        // huge size cannot overflow. Passing this test also keeps the trailer's offset inside the
        // file.
        if (read == PcapngBlockRead::Malformed || header.size == 0 || header.size > fileSize - at) break;
        uint8_t trailer[4];
        if (!ReadAt(fd, at + header.size - 4, trailer, sizeof trailer)) break;
        // A pcapng block repeats its length in its last four bytes, in the byte order of its
        // section. A difference means the block was not written whole or the walk has lost its
        // place.
        const uint32_t trailing = header.bigEndian ? (uint32_t{trailer[0]} << 24) | (uint32_t{trailer[1]} << 16) |
                                                         (uint32_t{trailer[2]} << 8) | trailer[3]
                                                   : uint32_t{trailer[0]} | (uint32_t{trailer[1]} << 8) |
                                                         (uint32_t{trailer[2]} << 16) | (uint32_t{trailer[3]} << 24);
        if (trailing != header.size) break;
        // The blocks that follow are read in the byte order of their section header, until another
        // section changes it.
        if (header.type == kPcapngSectionHeaderBlock) bigEndian = header.bigEndian;
        at += header.size;
    }
    return at;
}

std::vector<std::string> RemoveExpiredRecordings(const std::string& folder, int64_t nowUs, int keepDays) {
    std::vector<std::string> removed;
    if (keepDays <= 0) return removed;
    const int64_t keptFromUs = nowUs - static_cast<int64_t>(keepDays) * 24 * kRecordingHourUs;
    for (const std::string& name : RecordingFileNames(folder)) {
        RecordingName parsed;
        ParseRecordingFileName(name, parsed);
        // Compares the end of the hour, not its start. With keepDays 1 and now at the start of
        // hour 100, the limit is the start of hour 76: hour 75 ends just there and is removed,
        // hour 76 stays.
        if ((parsed.hour + 1) * kRecordingHourUs > keptFromUs) continue;
        const std::string path = folder + "/" + name;
        // A file that has vanished since the listing (ENOENT) is neither logged nor reported as
        // removed.
        if (::unlink(path.c_str()) == 0) {
            removed.push_back(name);
        } else if (errno != ENOENT) {
            LogInfo("Recording: " + path + " could not be removed: " + SystemErrorText(errno), 1);
        }
    }
    return removed;
}

// "Recordings/2026-12-15T14.pcapng" gives "Recordings/.2026-12-15T14.pcapng.gz.tmp". Being in the
// same folder lets rename replace the target in one step, and the ending keeps RecordingFileNames
// from listing it.
std::string CompressionTempPath(const std::string& plainPath) {
    return FolderOf(plainPath) + "/." + BaseName(plainPath) + ".gz.tmp";
}

bool CompressRecording(const std::string& plainPath, const std::function<bool()>& keepGoing, std::string& error) {
    const std::string gzPath = plainPath + ".gz";
    const std::string tempPath = CompressionTempPath(plainPath);
    Descriptor plain{OpenForReading(plainPath)};
    if (plain.fd < 0) {
        error = plainPath + ": " + SystemErrorText(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(plain.fd, &info) != 0) {
        error = plainPath + ": " + SystemErrorText(errno);
        return false;
    }
    // Bytes after the last whole block are left out. A later run may append another section to the
    // same compressed file, and a partial block in the middle would stop a reader there.
    const uint64_t whole = WholeBlockLength(plain.fd, static_cast<uint64_t>(info.st_size));

    FileResult opened;
    Descriptor temp{OpenForAppend(tempPath, true, opened)};
    if (temp.fd < 0) {
        error = opened.problem == FileProblem::System ? tempPath + ": " + SystemErrorText(opened.error)
                                                      : FileLogText(tempPath, opened, FileUse::Write);
        return false;
    }
    // Set once the rename has succeeded; until then each return lets the guard below unlink the
    // temporary file.
    bool done = false;
    auto removeTemp = [&] {
        if (!done) ::unlink(tempPath.c_str());
    };
    struct TempGuard {
        std::function<void()> run;
        ~TempGuard() { run(); }
    } tempGuard{removeTemp};

    std::vector<uint8_t> in(kStepBytes);
    std::vector<uint8_t> out(kStepBytes);
    // The members the hour's file already holds (an earlier run in the same hour) come first.
    const FileResult existing = ExamineFile(gzPath);
    // The old content is copied as it is, without unpacking: gzip members placed one after another
    // read as one stream, so the new member can simply follow.
    if (existing.Ok()) {
        Descriptor old{OpenForReading(gzPath)};
        if (old.fd < 0) {
            error = gzPath + ": " + SystemErrorText(errno);
            return false;
        }
        for (;;) {
            const ssize_t got = ::read(old.fd, in.data(), in.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                error = gzPath + ": " + SystemErrorText(errno);
                return false;
            }
            if (got == 0) break;
            if (const int failure = WriteWhole(temp.fd, in.data(), static_cast<std::size_t>(got))) {
                error = tempPath + ": " + SystemErrorText(failure);
                return false;
            }
        }
    } else if (!existing.Missing()) {
        // A target that exists but cannot be used ends the work here, before the rename could
        // replace it.
        error = FileLogText(gzPath, existing, FileUse::Write);
        return false;
    }

    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    if (deflateInit2(&stream, kCompressionLevel, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        error = plainPath + ": the compressor could not start";
        return false;
    }
    struct StreamGuard {
        z_stream* stream;
        ~StreamGuard() { deflateEnd(stream); }
    } streamGuard{&stream};

    uint64_t at = 0;
    int flush = Z_NO_FLUSH;
    // Runs at least once, so a file with no whole block still yields a complete, empty gzip
    // member. With 2.5 MiB of blocks the passes read 1, 1 and 0.5 MiB, and the third one finishes
    // the stream.
    do {
        if (keepGoing && !keepGoing()) {
            error = plainPath + ": compression stopped";
            return false;
        }
        const std::size_t size = static_cast<std::size_t>(std::min<uint64_t>(in.size(), whole - at));
        if (size > 0 && !ReadAt(plain.fd, at, in.data(), size)) {
            error = plainPath + ": " + SystemErrorText(errno ? errno : EIO);
            return false;
        }
        at += size;
        flush = at == whole ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = in.data();
        stream.avail_in = static_cast<uInt>(size);
        // A completely filled output buffer may mean that more is waiting, so deflate is called
        // again until it leaves room.
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            const std::size_t produced = out.size() - stream.avail_out;
            if (const int failure = WriteWhole(temp.fd, out.data(), produced)) {
                error = tempPath + ": " + SystemErrorText(failure);
                return false;
            }
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);

    // The data must reach the disk before the rename; otherwise a power loss could leave the final
    // name on incomplete content after the plain file is gone.
    if (::fsync(temp.fd) != 0) {
        error = tempPath + ": " + SystemErrorText(errno);
        return false;
    }
    if (::rename(tempPath.c_str(), gzPath.c_str()) != 0) {
        error = gzPath + ": " + SystemErrorText(errno);
        return false;
    }
    done = true;
    // The compressed hour is in place before the plain one goes: a crash in between leaves both,
    // and the next start compresses the plain hour again (its records are then in the file twice,
    // never lost).
    Descriptor folder{::open(FolderOf(plainPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // Syncing the folder makes the rename itself lasting before the unlink. A folder that cannot
    // be opened or synced does not fail the compression.
    if (folder.fd >= 0) ::fsync(folder.fd);
    // A plain file that is already gone counts as success. On another error the result is false
    // although the compressed hour is in place.
    if (::unlink(plainPath.c_str()) != 0 && errno != ENOENT) {
        error = plainPath + " was compressed but could not be removed: " + SystemErrorText(errno);
        return false;
    }
    return true;
}
