// Recordings as the replay reads them: any bytes as a pcapng file (a copy from another station, a
// file damaged on its way). The reader ends on a whole block, a cut or a refusal, never reads past
// its input, and gives datagrams that build back into packets it reads the same; bytes handed over
// in any chunks read as they do at once, and a file cut anywhere reads as the first part of the
// whole.
#include "Common/recording/RecordingReader.h"
#include "Common/recording/UdpPacket.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

bool IsPrefix(const RecordingContents& part, const RecordingContents& whole)
{
    return part.datagrams.size() <= whole.datagrams.size() &&
           std::equal(part.datagrams.begin(), part.datagrams.end(), whole.datagrams.begin());
}

}  // namespace

int FuzzRecordingReader(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    // The first byte sets the chunk size of the second reading and where the file is cut.
    const size_t chunk = data[0] % 17 + 1;
    data += 1;
    size -= 1;

    const RecordingContents whole = ReadRecordingBytes(data, size);
    FUZZ_CHECK(whole.end == RecordingReader::Result::End || whole.end == RecordingReader::Result::Cut ||
               whole.end == RecordingReader::Result::Malformed);
    FUZZ_CHECK((whole.end == RecordingReader::Result::End) == whole.problem.empty());
    for (const RecordedDatagram& datagram : whole.datagrams) {
        const UdpDatagram& d = datagram.datagram;
        FUZZ_CHECK(d.payload.size() <= size && d.payload.size() <= kMaxUdpPayload);
        std::vector<uint8_t> packet;
        FUZZ_CHECK(AppendIpv4UdpPacket(packet, d.source, d.destination, d.payload.data(), d.payload.size()));
        FUZZ_CHECK(Ipv4UdpChecksumsValid(packet.data(), packet.size()));
        UdpDatagram back;
        std::string why;
        FUZZ_CHECK(ParseIpv4UdpPacket(packet.data(), packet.size(), back, why) && back == d);
    }

    // The same bytes a few at a time, as a slow file hands them over.
    auto at = std::make_shared<size_t>(0);
    RecordingReader slow([data, size, chunk, at](uint8_t* into, size_t wanted) -> long {
        const size_t count = std::min({wanted, chunk, size - *at});
        if (count > 0) std::memcpy(into, data + *at, count);
        *at += count;
        return static_cast<long>(count);
    });
    RecordingContents chunked;
    RecordedDatagram datagram;
    RecordingReader::Result result;
    while ((result = slow.Next(datagram)) == RecordingReader::Result::Datagram) chunked.datagrams.push_back(datagram);
    FUZZ_CHECK(result == whole.end && chunked.datagrams == whole.datagrams);

    const size_t cut = size * chunk / 18;
    const RecordingContents part = ReadRecordingBytes(data, cut);
    FUZZ_CHECK(IsPrefix(part, whole));
    return 0;
}
