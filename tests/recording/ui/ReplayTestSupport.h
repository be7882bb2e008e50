#pragma once
// What the replay session and window tests share: the recordings of two hosts on a loopback
// network (host 127.0.0.2 with a remote's command among its records, host 127.0.0.3 sealing its
// records with a key trailer, a phase of 125 ms between them), a session on a fake steady clock
// that collects what it hands on, and the event loop's timer played on that clock.
#include "Common/recording/ReplaySession.h"
#include "tests/recording/RecordingTestSupport.h"
#include "tests/support/LogFolderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace replaytest {

using namespace recordingtest;

inline constexpr uint16_t kStatusPort = 35328;
inline const UdpEndpoint kHostA = Endpoint(127, 0, 0, 2, kStatusPort);
inline const UdpEndpoint kHostB = Endpoint(127, 0, 0, 3, kStatusPort);
inline const UdpEndpoint kRemote = Endpoint(127, 0, 0, 9, 40000);
inline const UdpEndpoint kStatusTo = Endpoint(127, 255, 255, 255, kStatusPort);
inline const UdpEndpoint kCommandTo = Endpoint(127, 0, 0, 2, 35072);

struct Handed {
    int64_t steadyUs = 0;
    std::string sender;
    std::vector<uint8_t> bytes;
    int64_t utcUs = 0;
};

class ReplayTest : public LogFolderTest {
protected:
    // Writes the recordings of both hosts, `seconds` long, and sets pathsA_, pathsB_ and status_
    // (every status record of both, in time order).
    void MakeRecordings(int seconds) {
        std::vector<RecordedDatagram> a, b;
        for (int i = 0; i < seconds * 4; ++i) {
            const int64_t at = kAfternoonUs + i * 250'000LL;
            a.push_back(Datagram(at, kHostA, kStatusTo, Payload(560, static_cast<uint8_t>(i))));
            if (i == 2) a.push_back(Datagram(at + 1000, kRemote, kCommandTo, Payload(260, 99)));
            b.push_back(Datagram(at + 125'000, kHostB, kStatusTo, Payload(604, static_cast<uint8_t>(i + 100))));
        }
        pathsA_ = RecordInFolder(dir_ + "/hostA", a);
        pathsB_ = RecordInFolder(dir_ + "/hostB", b);
        status_.clear();
        for (const auto* list : {&a, &b}) {
            for (const RecordedDatagram& d : *list) {
                if (d.datagram.destination.port == kStatusPort) status_.push_back(d);
            }
        }
        std::sort(status_.begin(), status_.end(), [](const auto& x, const auto& y) { return x.utcUs < y.utcUs; });
    }

    std::vector<std::string> BothHosts() const {
        std::vector<std::string> paths = pathsA_;
        paths.insert(paths.end(), pathsB_.begin(), pathsB_.end());
        return paths;
    }

    // A session on the fake clock whose status records land in handed_.
    std::unique_ptr<ReplaySession> Session() {
        return std::make_unique<ReplaySession>(
            kStatusPort,
            [this](const std::string& sender, const std::vector<uint8_t>& bytes, int64_t utcUs) {
                handed_.push_back({steadyUs_, sender, bytes, utcUs});
                if (onHanded_) onHanded_();
            },
            [this] { return steadyUs_; });
    }

    // The event loop on the fake clock: the clock moves to each time the session's timer is due
    // and the timer fires, until `us` have passed or the timer is no longer set.
    void RunTimer(ReplaySession& session, int64_t us) {
        const int64_t end = steadyUs_ + us;
        for (;;) {
            const int ms = session.TimerIntervalMs();
            if (ms < 0 || steadyUs_ + ms * 1000LL > end) break;
            intervalsMs_.push_back(ms);
            steadyUs_ += ms * 1000LL;
            session.Pump();
        }
        steadyUs_ = end;
    }

    std::vector<std::string> pathsA_, pathsB_;
    std::vector<RecordedDatagram> status_;
    int64_t steadyUs_ = 7'000'000;
    std::vector<Handed> handed_;
    std::function<void()> onHanded_;
    std::vector<int> intervalsMs_;
};

}  // namespace replaytest
