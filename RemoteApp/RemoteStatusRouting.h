#pragma once
// Where a status record goes in the remote: the remote has one receiver for all its boxes and
// tells the hosts apart by the sender's address, never by the host id inside the record.
#include "Common/model/NetRecords.h"
#include "RemoteApp/RemoteHostList.h"

#include <array>
#include <memory>
#include <string>

class boxclass;
using RemoteBoxes = std::array<std::unique_ptr<boxclass>, kMaxRemoteHosts>;

struct RoutedStatus {
    int position = -1;          // the listed host that sent it; -1: not listed, nothing taken
    bool countChanged = false;  // its box's bitsync count changed
    uint32_t sequence = 0;      // the record's sequence number
};

// Copies the record into the box of the listed host whose address is the sender's
// (ddd.ddd.ddd.ddd): the bitsync count (at most 4) and every slot's state, status and setup.
RoutedStatus RouteHostStatus(const RemoteHostList& list, RemoteBoxes& boxes, const std::string& normalisedSender,
                             const NetStatusBuffer& record);
