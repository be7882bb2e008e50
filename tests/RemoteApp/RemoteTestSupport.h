#pragma once
// Loopback peers of a remote under test: hosts that send status records from their own loopback
// addresses (127.0.0.2, ...), and a listener that takes the command records the remote sends.
#include "Common/model/BitsyncTables.h"
#include "Common/model/NetRecords.h"
#include "tests/support/LoopbackSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarntest {

// A host sending its status records from its own loopback address.
using StatusSender = LoopbackSender;

// Takes the command records sent to 127.0.0.1 on the port; the remote sends synchronously, so a
// command is waiting here as soon as the remote's call returns.
using CommandListener = LoopbackListener<netcommandstruct>;

// The text of a host list file naming the addresses, in order.
inline std::string HostListText(const std::vector<std::string>& addresses) {
    std::string text = "[CLIENT IP ADDRESSES]\r\n";
    for (size_t n = 0; n < addresses.size(); ++n) text += "Client " + std::to_string(n) + "=" + addresses[n] + "\r\n";
    return text;
}

// A host's status record: count installed bitsyncs in state LOCK, each with the default setup
// and a bit rate of its own (bitRate + slot).
inline netstatusstruct HostRecord(int32_t count, uint32_t bitRate, uint32_t hostId = 2) {
    netstatusstruct record;
    record.hostId = hostId;
    record.bitsyncCount = count;
    record.sequenceNumber = 1;
    for (size_t slot = 0; slot < 4; ++slot) {
        SetDefaultBitsyncSetup(0, record.setup[slot]);
        record.setup[slot].BitRate = bitRate + static_cast<uint32_t>(slot);
        record.states[slot] = kStateLock;
        record.status[slot].plllocked = 1;
    }
    return record;
}

}  // namespace tarntest
