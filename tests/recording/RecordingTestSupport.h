#pragma once
// What the recording tests share: datagrams with known addresses and bytes, status records of a
// host as the fleet makes them, times on a fixed UTC hour, and recordings written by the recorder.
#include "Common/recording/DatagramRecorder.h"
#include "Common/recording/RecordingFiles.h"
#include "Common/recording/RecordingReader.h"
#include "Common/recording/UdpPacket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace recordingtest {

// 2026-12-15T14:32:05.123456Z
inline constexpr int64_t kAfternoonUs = 1797345125123456LL;
// 2026-12-15T14:00:00Z and 15:00:00Z
inline constexpr int64_t kHour14Us = 1797343200000000LL;
inline constexpr int64_t kHour15Us = kHour14Us + 3600'000'000LL;

inline UdpEndpoint Endpoint(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) { return {{a, b, c, d}, port}; }

// A payload of `size` bytes: a counter pattern that starts at `first`, so two payloads differ.
inline std::vector<uint8_t> Payload(std::size_t size, uint8_t first) {
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i * 7);
    return bytes;
}

inline RecordedDatagram Datagram(int64_t utcUs, const UdpEndpoint& from, const UdpEndpoint& to,
                                 const std::vector<uint8_t>& payload) {
    RecordedDatagram datagram;
    datagram.utcUs = utcUs;
    datagram.datagram.source = from;
    datagram.datagram.destination = to;
    datagram.datagram.payload = payload;
    return datagram;
}

// Writes the datagrams (in time order, at least one) as a program's recording in the folder, at
// their times on a fake clock; returns the paths of its hour files.
inline std::vector<std::string> RecordInFolder(const std::string& folder,
                                               const std::vector<RecordedDatagram>& datagrams) {
    int64_t utcUs = datagrams.front().utcUs;
    {
        DatagramRecorder recorder(folder, "TarnRemote test", 0, [&] { return utcUs; }, [] { return int64_t{0}; });
        for (const RecordedDatagram& d : datagrams) {
            utcUs = d.utcUs;
            recorder.Record(d.datagram.source, d.datagram.destination, d.datagram.payload.data(),
                            d.datagram.payload.size());
        }
        recorder.Flush();
        recorder.Worker().WaitIdle(10'000);
    }
    std::vector<std::string> paths;
    for (const std::string& file : RecordingFileNames(folder)) paths.push_back(folder + "/" + file);
    return paths;
}

}  // namespace recordingtest
