#pragma once
// The datagrams of a storm against a host and a remote: a third of random length and bytes, a
// third of exactly the record length the receiver takes (560 bytes to a remote's status port,
// 260 to a host's command port) with random bytes, and a third laid out as the receiver's record
// with random fields (counts, states and flags inside their ranges, reserved bytes zero, the
// shutdown guard words never set). The same start value gives the same storm. Against programs
// with a site key the record-sized datagrams carry a key trailer with the right header and a
// random counter and MAC, as a forger without the key would send them.
#include <cstdint>
#include <random>
#include <vector>

enum class StormKind { RandomLength, RecordLength, RecordLayout };

struct StormDatagram {
    bool toHost = false;      // the host's command port; else the remote's status port
    bool fromListed = false;  // from the address the remote lists as its host; else unlisted
    StormKind kind = StormKind::RandomLength;
    std::vector<uint8_t> bytes;
};

class StormTraffic {
public:
    static constexpr size_t kLongestRandom = 2048;

    // hostId: the host's id; aimedPerMille of the laid-out commands carry it as their target
    // (the host then carries them out), the others a random target.
    StormTraffic(uint64_t randomStart, uint32_t hostId, int aimedPerMille, bool keyed = false);
    StormDatagram Next();

private:
    std::vector<uint8_t> RandomBytes(size_t count);
    std::vector<uint8_t> StatusLayout();
    std::vector<uint8_t> CommandLayout();
    void AddForgedTrailer(std::vector<uint8_t>& bytes, bool command);

    std::mt19937_64 random_;
    uint32_t hostId_;
    int aimedPerMille_;
    bool keyed_;
};
