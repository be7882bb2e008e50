#pragma once
// Reads the datagrams of a recording: pcapng, plain or gzip-compressed, from any byte source,
// block by block (a day of a remote's records never has to fit in memory). A file cut short (a
// crash, a copy taken while it was written) gives every datagram up to its last whole block and
// then says Cut; bytes that are no pcapng stop the reading with Malformed and the reason, after
// the datagrams before them. Packets that are not whole IPv4 UDP datagrams (another protocol,
// captured short) are passed over and counted.
//
// Besides the recordings' own raw IPv4 packets it takes captures of Ethernet frames (tshark on
// an interface), so a capture can be read the same way.
#include "Common/recording/PcapngBlocks.h"
#include "Common/recording/UdpPacket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct RecordedDatagram {
    int64_t utcUs = 0;  // receive or send time, microseconds since 1970-01-01 UTC
    UdpDatagram datagram;

    bool operator==(const RecordedDatagram&) const = default;
};

class RecordingReader {
public:
    // Reads up to `size` bytes into `into`: the count, 0 at the end, -1 on a read error.
    using Source = std::function<long(uint8_t* into, std::size_t size)>;
    explicit RecordingReader(Source source);

    enum class Result {
        Datagram,   // out holds the next datagram
        End,        // the recording ended after a whole block
        Cut,        // the recording ends inside a block: everything before it was read
        Malformed,  // bytes that are no pcapng; Problem() says what
        ReadError,  // the source failed; Problem() says what
    };
    Result Next(RecordedDatagram& out);

    const std::string& Problem() const { return problem_; }
    // Packets passed over as no whole IPv4 UDP datagram.
    std::size_t SkippedPackets() const { return skipped_; }
    // Bytes of the whole blocks read so far.
    uint64_t WholeBytes() const { return wholeBytes_; }

    // The source's read error text, for a source that can tell more than "failed".
    std::function<std::string()> sourceError;

private:
    // Makes at least `size` bytes available at the front; false at the end of the source.
    bool Fill(std::size_t size);
    Result Fail(Result result, std::string why);
    bool TakePacket(const PcapngPacketView& packet, RecordedDatagram& out);

    Source source_;
    std::vector<uint8_t> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool sourceEnded_ = false;
    bool readFailed_ = false;
    bool inSection_ = false;
    bool bigEndian_ = false;
    bool finished_ = false;
    Result finalResult_ = Result::End;
    std::vector<PcapngInterface> interfaces_;
    std::string problem_;
    std::size_t skipped_ = 0;
    uint64_t wholeBytes_ = 0;
};

// A source over bytes that live at least as long as the reader.
RecordingReader::Source RecordingBytesSource(const uint8_t* data, std::size_t size);

// Opens a recording file, plain or gzip (told by its contents, not its name), without following
// a symbolic link; only a regular file is taken. Null with the reason in error.
std::unique_ptr<RecordingReader> OpenRecordingFile(const std::string& path, std::string& error);

// The whole of a recording in bytes, for tests and small files.
struct RecordingContents {
    std::vector<RecordedDatagram> datagrams;
    RecordingReader::Result end = RecordingReader::Result::End;
    std::string problem;
};
RecordingContents ReadRecordingBytes(const uint8_t* data, std::size_t size);
RecordingContents ReadRecordingFile(const std::string& path);
