/*
 * Reads a pcapng recording, plain or gzip, and yields the UDP datagrams in it one by one. Bytes
 * flow from a source function through Fill into a buffer, Next cuts them into blocks, and
 * TakePacket turns a packet block into a datagram with its time. The byte order and the interface
 * list belong to the current section and are replaced at each section header, which is how
 * appended recordings read as one. The first end or error is final: Fail stores it, and later
 * calls to Next return it again.
 */
#include "Common/recording/RecordingReader.h"

#include "VexLibs/VexFileAccess.h"
#include "VexLibs/VexSysUtils.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kEthernetHeader = 14;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint16_t kEtherTypeVlan = 0x8100;

uint16_t Big16(const uint8_t* data) { return static_cast<uint16_t>((data[0] << 8) | data[1]); }

// Where the IPv4 packet starts in a packet of the link type; false for anything else.
bool Ipv4Start(uint16_t linkType, const uint8_t* data, std::size_t size, std::size_t& at) {
    switch (linkType) {
    case kLinkTypeRaw:
    case kLinkTypeIpv4: at = 0; return true;
    case kLinkTypeEthernet: {
        if (size < kEthernetHeader) return false;
        // The type field follows the two 6-byte addresses. A VLAN tag puts 4 bytes in between, so
        // the real type is then at 16 and the packet starts at 18.
        uint16_t etherType = Big16(data + 12);
        at = kEthernetHeader;
        if (etherType == kEtherTypeVlan) {
            if (size < kEthernetHeader + 4) return false;
            etherType = Big16(data + 16);
            at += 4;
        }
        return etherType == kEtherTypeIpv4;
    }
    default: return false;
    }
}

}  // namespace

RecordingReader::RecordingReader(Source source) : source_(std::move(source)) {}

// Makes at least size unread bytes available from start_, or returns false with whatever is there
// left in place. It may move or enlarge the buffer, so pointers into the buffer do not survive a
// call.
bool RecordingReader::Fill(std::size_t size) {
    while (end_ - start_ < size) {
        if (sourceEnded_) return false;
        if (start_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        // Leaves room for a full chunk beyond the bytes held: with 100 bytes left over and 500
        // asked for, the buffer becomes at least 65636 bytes, and one call of the source may fill
        // the rest.
        const std::size_t wanted = std::max(size, end_ + kReadChunk);
        if (buffer_.size() < wanted) buffer_.resize(wanted);
        const long got = source_(buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0) {
            // Remembered apart from sourceEnded_, so that Next can first use the bytes that did
            // arrive and then tell a read error from a file that was cut.
            readFailed_ = true;
            sourceEnded_ = true;
            return false;
        }
        if (got == 0) {
            sourceEnded_ = true;
            return false;
        }
        end_ += static_cast<std::size_t>(got);
    }
    return true;
}

RecordingReader::Result RecordingReader::Fail(Result result, std::string why) {
    finished_ = true;
    finalResult_ = result;
    problem_ = std::move(why);
    return result;
}

bool RecordingReader::TakePacket(const PcapngPacketView& packet, RecordedDatagram& out) {
    // Passes over a packet captured shorter than it was sent, whose datagram would lack its end,
    // and one that names an interface its section has not described.
    if (packet.interfaceId >= interfaces_.size() || packet.capturedLength < packet.originalLength) return false;
    const PcapngInterface& interface = interfaces_[packet.interfaceId];
    std::size_t at = 0;
    if (!Ipv4Start(interface.linkType, packet.data, packet.capturedLength, at)) return false;
    std::string why;
    if (!ParseIpv4UdpPacket(packet.data + at, packet.capturedLength - at, out.datagram, why)) return false;
    // The unit of the timestamp belongs to the interface, so the raw value means nothing without
    // it.
    out.utcUs = interface.MicrosecondsOf(packet.timestamp);
    return true;
}

// Handles one block per pass and returns at the first datagram; other blocks are consumed on the
// way. On a result other than Datagram, out holds nothing to use.
RecordingReader::Result RecordingReader::Next(RecordedDatagram& out) {
    while (!finished_) {
        // The result is ignored on purpose: near the end fewer bytes may be left, and the checks
        // below decide whether that is an end, a cut or an error.
        Fill(kPcapngMinBlockSize);
        const std::size_t available = end_ - start_;
        if (available == 0 && sourceEnded_) {
            if (readFailed_) return Fail(Result::ReadError, sourceError ? sourceError() : "the file cannot be read");
            // An empty file is an empty recording (a program that stopped before its first write).
            return Fail(Result::End, "");
        }
        PcapngBlockHeader header;
        std::string why;
        PcapngBlockRead read = ReadPcapngBlockHeader(buffer_.data() + start_, available, bigEndian_, header, why);
        // While the size is still unknown it does not exceed what is there, so one more byte is
        // asked for; that way each round makes progress or meets the end of the source.
        if (read == PcapngBlockRead::NeedMore) {
            // Once the block's header is there its size is known: wait for all of it.
            if (Fill(header.size > available ? header.size : available + 1)) continue;
            if (readFailed_) return Fail(Result::ReadError, sourceError ? sourceError() : "the file cannot be read");
            return Fail(Result::Cut, "the recording ends inside a block, after " + std::to_string(wholeBytes_) +
                                         " bytes of whole blocks");
        }
        if (read == PcapngBlockRead::Malformed) {
            return Fail(Result::Malformed, why + " at byte " + std::to_string(wholeBytes_));
        }

        const uint8_t* block = buffer_.data() + start_;
        bool taken = false;
        bool good = true;
        // Tested before inSection_, as this is the block that opens a section. Interface numbers
        // restart at 0 in each section, hence the cleared list.
        if (header.type == kPcapngSectionHeaderBlock) {
            good = ReadPcapngSectionHeader(block, header, why);
            inSection_ = good;
            bigEndian_ = header.bigEndian;
            interfaces_.clear();
        } else if (!inSection_) {
            good = false;
            why = "no section header before the first block";
        } else if (header.type == kPcapngInterfaceBlock) {
            PcapngInterface interface;
            good = ReadPcapngInterface(block, header, interface, why);
            if (good) interfaces_.push_back(interface);
        } else if (header.type == kPcapngEnhancedPacketBlock) {
            PcapngPacketView packet;
            good = ReadPcapngEnhancedPacket(block, header, packet, why);
            if (good) {
                taken = TakePacket(packet, out);
                // A packet that is well formed but not a complete IPv4 UDP datagram is counted and
                // passed over; it does not end the reading.
                if (!taken) ++skipped_;
            }
        }
        if (!good) return Fail(Result::Malformed, why + " at byte " + std::to_string(wholeBytes_));
        // Consumed after the block has been used, since the packet's data points into the buffer.
        // A malformed block is not counted, so the message names the byte where it starts.
        start_ += header.size;
        wholeBytes_ += header.size;
        if (taken) return Result::Datagram;
    }
    return finalResult_;
}

// Does not copy the bytes: data must outlive the reader.
RecordingReader::Source RecordingBytesSource(const uint8_t* data, std::size_t size) {
    // Shared, because std::function may copy the lambda and the copies must go on from the same
    // position.
    auto at = std::make_shared<std::size_t>(0);
    return [data, size, at](uint8_t* into, std::size_t wanted) -> long {
        const std::size_t count = std::min(wanted, size - *at);
        if (count > 0) std::memcpy(into, data + *at, count);
        *at += count;
        return static_cast<long>(count);
    };
}

std::unique_ptr<RecordingReader> OpenRecordingFile(const std::string& path, std::string& error) {
    // Not through a link, and without waiting on a FIFO: only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, as examining the file may change errno.
        const int code = errno;
        const FileResult examined = ExamineFile(path);
        error = examined.problem == FileProblem::Link || examined.problem == FileProblem::NotRegular
                    ? path + " " + examined.Reason(FileUse::Read)
                    : path + ": " + SystemErrorText(code);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = path + " " + ExamineFile(path).Reason(FileUse::Read);
        return nullptr;
    }
    // O_NONBLOCK was needed for the open alone; the reads go through an ordinary blocking
    // descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // From here zlib owns the descriptor and gzclose closes it. gzread passes a file without a
    // gzip header through unchanged and runs on across several members, so both kinds of recording
    // take this path.
    gzFile file = ::gzdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        error = path + ": cannot be read";
        return nullptr;
    }
    ::gzbuffer(file, 128 * 1024);
    // Held by the read function and by sourceError alike, so the file stays open until the reader
    // has dropped both.
    std::shared_ptr<gzFile_s> owned(file, [](gzFile f) { ::gzclose(f); });
    auto reader = std::make_unique<RecordingReader>([owned](uint8_t* into, std::size_t size) -> long {
        // Limited to 1 GiB a call because gzread returns an int; Fill calls again for the rest.
        const int got = ::gzread(owned.get(), into, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
        if (got >= 0) return got;
        int code = Z_OK;
        ::gzerror(owned.get(), &code);
        // A compressed file cut short ends like a plain one: what was there has been read.
        return code == Z_BUF_ERROR ? 0 : -1;
    });
    reader->sourceError = [owned, path] {
        int code = Z_OK;
        const char* text = ::gzerror(owned.get(), &code);
        // Z_ERRNO means that the system call failed, so the reason is in errno and not in zlib's
        // text.
        return path + ": " + (code == Z_ERRNO ? SystemErrorText(errno) : std::string(text ? text : "read error"));
    };
    return reader;
}

namespace {
RecordingContents ReadAll(RecordingReader& reader) {
    RecordingContents contents;
    RecordedDatagram datagram;
    RecordingReader::Result result;
    while ((result = reader.Next(datagram)) == RecordingReader::Result::Datagram) contents.datagrams.push_back(datagram);
    // The loop ends on any result but Datagram, so a cut or malformed recording still returns the
    // datagrams before that point, with the reason beside them.
    contents.end = result;
    contents.problem = reader.Problem();
    return contents;
}
}  // namespace

RecordingContents ReadRecordingBytes(const uint8_t* data, std::size_t size) {
    RecordingReader reader(RecordingBytesSource(data, size));
    return ReadAll(reader);
}

RecordingContents ReadRecordingFile(const std::string& path) {
    std::string error;
    std::unique_ptr<RecordingReader> reader = OpenRecordingFile(path, error);
    // A file that does not open gives the same kind of answer as one that fails while being read:
    // no datagrams, ReadError and the reason.
    if (!reader) {
        RecordingContents contents;
        contents.end = RecordingReader::Result::ReadError;
        contents.problem = error;
        return contents;
    }
    return ReadAll(*reader);
}
