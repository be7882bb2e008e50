// A network link run on its own, for the tests that place a host and a remote in two network
// namespaces joined by a veth pair. It uses the real broadcast address and ports, so it refuses
// to run in the network namespace the test itself runs in (given as <outer> = the inode of that
// namespace, from /proc/self/ns/net).
//
//   net_peer send <ip> <seconds> <outer>     host link with identity <ip>: broadcasts a status
//                                            record every 100 ms until the time is up
//   net_peer receive <ip> <seconds> <outer>  remote link with identity <ip>: waits for one
//                                            status record, prints "RECEIVED <sender> <host id>
//                                            <sequence>", exits 0; exits 2 when nothing came
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QTimer>

#include "Common/net/netclass.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexTimeUnit.h"

namespace {

bool InOtherNetworkNamespace(const char* outer) {
    struct stat self {};
    if (::stat("/proc/self/ns/net", &self) != 0) return false;
    char* end = nullptr;
    const unsigned long long outerInode = std::strtoull(outer, &end, 10);
    if (end == outer || *end != '\0' || outerInode == 0) return false;
    return self.st_ino != outerInode;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || (std::strcmp(argv[1], "send") != 0 && std::strcmp(argv[1], "receive") != 0)) {
        std::fprintf(stderr, "usage: net_peer send|receive <ip> <seconds> <outer>\n");
        return 64;
    }
    if (!InOtherNetworkNamespace(argv[4])) {
        std::fprintf(stderr, "net_peer: not inside a separate network namespace, refusing to broadcast\n");
        return 3;
    }
    QCoreApplication app(argc, argv);
    const bool sending = std::strcmp(argv[1], "send") == 0;
    const int seconds = std::atoi(argv[3]);

    PlatformConfig config;  // the real broadcast address and ports, inside the namespace only
    SetPlatformConfig(config);
    netclass::OverrideIdentity(NetIdentity{true, "tarnpeer", argv[2]});

    int result = 2;
    netclass link(0, sending, [&](const std::string& sender, NetStatusBuffer& status, NetCommandBuffer&, int kind) {
        if (kind != kNetKindStatus) return;
        const netstatusstruct record = DecodeNetStatus(status);
        std::printf("RECEIVED %s %u %u\n", sender.c_str(), record.hostId, record.sequenceNumber);
        std::fflush(stdout);
        result = 0;
        app.quit();
    });
    if (!link.NetworkMode()) return 4;

    QTimer::singleShot(seconds * 1000, &app, [&] {
        if (sending) result = 0;
        app.quit();
    });
    QTimer tick;
    netstatusstruct record;
    record.hostId = link.HostId();
    record.bitsyncCount = 1;
    if (sending) {
        QObject::connect(&tick, &QTimer::timeout, [&] {
            ++record.sequenceNumber;
            record.time = SecondsIntoYear();
            EncodeNetStatus(record, *link.StatusBuffer());
            link.SendStatus();
        });
        tick.start(100);
    }
    app.exec();
    return result;
}
