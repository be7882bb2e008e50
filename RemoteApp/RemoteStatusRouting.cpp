/*
 * Finds the box by the sender's address, decodes the record and hands it to that box, reporting
 * position, sequence number and count change to the caller.
 */
#include "RemoteApp/RemoteStatusRouting.h"

#include "Common/box/boxclass.h"

RoutedStatus RouteHostStatus(const RemoteHostList& list, RemoteBoxes& boxes, const std::string& normalisedSender,
                             const NetStatusBuffer& record) {
    RoutedStatus routed;
    const int position = HostPositionOf(list, normalisedSender);
    if (position < 0) return routed;
    boxclass* box = boxes[static_cast<size_t>(position)].get();
    // The position stays -1, as for an unlisted sender.
    if (!box) return routed;
    routed.position = position;
    const netstatusstruct status = DecodeNetStatus(record);
    routed.sequence = status.sequenceNumber;
    routed.countChanged = box->TakeStatusRecord(status);
    return routed;
}
