// Records the dissector tests' records (DissectorRecords.h) the way a host does, on a fake clock:
// its own status broadcasts (10.1.2.30:40001 to 10.1.2.255:35328) and a remote's commands
// (10.1.2.40:40002 to 10.1.2.255:35072), at 2026-12-15T14:32:05.999871, 05.999998, 06.000003,
// 06.000417 and 06.250129 UTC. The host restarts after the third record, so the hour file holds
// two sections, as after a restart within an hour. The open hour file is copied to <copy>; the
// clock then passes the hour, and the recorder compresses it to
// <folder>/2026-12-15T14.pcapng.gz.
//   recording_writer <recording folder> <copy>
#include "Common/recording/DatagramRecorder.h"
#include "tests/tools/dissector/DissectorRecords.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int64_t kTimesUs[] = {1797345125999871LL, 1797345125999998LL, 1797345126000003LL,
                                1797345126000417LL, 1797345126250129LL};
constexpr std::size_t kRecordsBeforeRestart = 3;
// 2026-12-15T15:00:00.000007 UTC: the next hour.
constexpr int64_t kNextHourUs = 1797346800000007LL;
constexpr int64_t kWaitMs = 10'000;

const UdpEndpoint kHost{{10, 1, 2, 30}, 40001};
const UdpEndpoint kStatusTo{{10, 1, 2, 255}, 35328};
const UdpEndpoint kRemote{{10, 1, 2, 40}, 40002};
const UdpEndpoint kCommandTo{{10, 1, 2, 255}, 35072};

bool Fail(const std::string& why) {
    std::fprintf(stderr, "recording_writer: %s\n", why.c_str());
    return false;
}

bool Write(const std::string& folder, const std::string& copy) {
    const std::vector<DissectorRecord> records = DissectorRecords();
    int64_t utcUs = kTimesUs[0];
    int64_t steadyMs = 0;
    const auto makeRecorder = [&] {
        return std::make_unique<DatagramRecorder>(folder, "TarnHost recording test", 0, [&] { return utcUs; },
                                                  [&] { return steadyMs; });
    };
    auto recorder = makeRecorder();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i == kRecordsBeforeRestart) {
            recorder.reset();  // the host ends and starts again within the hour
            recorder = makeRecorder();
        }
        utcUs = kTimesUs[i];
        const DissectorRecord& record = records[i];
        recorder->Record(record.command ? kRemote : kHost, record.command ? kCommandTo : kStatusTo,
                         record.bytes.data(), record.bytes.size());
    }
    if (!recorder->Flush()) return Fail("the recording stopped: " + recorder->StopReason());
    if (!recorder->Worker().WaitIdle(kWaitMs)) return Fail("the writes through did not end");
    const std::string plain = recorder->FilePathFor(utcUs);
    std::error_code error;
    std::filesystem::copy_file(plain, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return Fail(plain + ": " + error.message());

    utcUs = kNextHourUs;
    steadyMs += kRecordingWriteOutMs;
    recorder->Tick();
    if (!recorder->Worker().WaitIdle(kWaitMs)) return Fail("the compression did not end");
    if (std::filesystem::exists(plain)) return Fail(plain + " was not compressed");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: recording_writer <recording folder> <copy>\n");
        return 64;
    }
    return Write(argv[1], argv[2]) ? 0 : 1;
}
