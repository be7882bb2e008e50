/*
 * Builds datagrams one at a time from a single random generator. Next draws the direction, the
 * source and the kind, then calls the builder for that kind; the laid-out records start as noise,
 * pass through the record's decoder and encoder, and get chosen fields set in between. Because all
 * draws share one generator, adding, dropping or reordering a draw changes the storm that a start
 * value gives.
 */
#include "tools/storm/StormTraffic.h"

#include "Common/model/NetRecords.h"
#include "Common/net/RecordTrailer.h"

#include <algorithm>

StormTraffic::StormTraffic(uint64_t randomStart, uint32_t hostId, int aimedPerMille, bool keyed)
    : random_(randomStart), hostId_(hostId), aimedPerMille_(std::clamp(aimedPerMille, 0, 1000)), keyed_(keyed)
{
}

std::vector<uint8_t> StormTraffic::RandomBytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random_());
    return bytes;
}

std::vector<uint8_t> StormTraffic::StatusLayout()
{
    NetStatusBuffer buffer;
    const std::vector<uint8_t> noise = RandomBytes(buffer.size());
    std::copy(noise.begin(), noise.end(), buffer.begin());
    netstatusstruct record = DecodeNetStatus(buffer);
    // Both ends are included: a count from 0 to kNetSlots, and states from 0 to 6 below.
    record.bitsyncCount = static_cast<int32_t>(random_() % (kNetSlots + 1));
    for (bitsyncstate& state : record.states) state = static_cast<bitsyncstate>(random_() % 7);
    EncodeNetStatus(record, buffer);
    return {buffer.begin(), buffer.end()};
}

std::vector<uint8_t> StormTraffic::CommandLayout()
{
    NetCommandBuffer buffer;
    const std::vector<uint8_t> noise = RandomBytes(buffer.size());
    std::copy(noise.begin(), noise.end(), buffer.begin());
    netcommandstruct command = DecodeNetCommand(buffer);
    command.SetShutdownGuards(false);
    // With 250, the draws 0 to 249 out of 0 to 999 aim at the host, a quarter of the commands;
    // with 0 the decoded random target stays.
    if (static_cast<int>(random_() % 1000) < aimedPerMille_) command.targetHost = hostId_;
    EncodeNetCommand(command, buffer);
    return {buffer.begin(), buffer.end()};
}

void StormTraffic::AddForgedTrailer(std::vector<uint8_t>& bytes, bool command)
{
    std::vector<uint8_t> trailer = RandomBytes(kRecordTrailerSize);
    // The header goes over the first four random bytes; the rest stays random.
    trailer[0] = kTrailerMagic0;
    trailer[1] = kTrailerMagic1;
    trailer[2] = kTrailerVersion;
    trailer[3] = static_cast<uint8_t>(command ? RecordKind::Command : RecordKind::Status);
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
}

StormDatagram StormTraffic::Next()
{
    StormDatagram d;
    d.toHost = (random_() & 1) != 0;
    d.fromListed = (random_() & 2) != 0;
    d.kind = static_cast<StormKind>(random_() % 3);
    switch (d.kind) {
    case StormKind::RandomLength:
        d.bytes = RandomBytes(random_() % (kLongestRandom + 1));
        break;
    case StormKind::RecordLength:
        d.bytes = RandomBytes(d.toHost ? kNetCommandSize : kNetStatusSize);
        break;
    case StormKind::RecordLayout:
        d.bytes = d.toHost ? CommandLayout() : StatusLayout();
        break;
    }
    if (keyed_ && d.kind != StormKind::RandomLength) AddForgedTrailer(d.bytes, d.toHost);
    return d;
}
