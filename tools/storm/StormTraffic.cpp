#include "tools/storm/StormTraffic.h"

#include "Common/model/NetRecords.h"

#include <algorithm>

StormTraffic::StormTraffic(uint64_t randomStart, uint32_t hostId, int aimedPerMille)
    : random_(randomStart), hostId_(hostId), aimedPerMille_(std::clamp(aimedPerMille, 0, 1000))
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
    if (static_cast<int>(random_() % 1000) < aimedPerMille_) command.targetHost = hostId_;
    EncodeNetCommand(command, buffer);
    return {buffer.begin(), buffer.end()};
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
    return d;
}
