#pragma once
// An emulated card on a serial line: the bytes the host writes go to the card one by one, and
// the card's replies come back as timed bytes (the card's reply delay, then one character time
// per byte at the line's baud rate). The faults a serial line shows are scriptable here. The
// link is driven by the card's clock and does no I/O itself: the in-process device and the
// pseudo-terminal server both move its bytes.
#include "Common/emu/EmulatedBitsyncCard.h"
#include "Common/emu/EmulatedClock.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct emulatedserialfaults {
    bool wrongEcho = false;         // the reply's first byte is the request code with bit 0 flipped
    bool silent = false;            // requests are taken but never answered
    int garbageBytes = 0;           // stray bytes sent after every reply
    double extraReplyDelayMs = 0;   // a slow card: every reply starts this much later
    int hangUpAfterRequests = -1;   // >= 0: the line goes dead once this many requests were taken
};

class emulatedseriallink {
public:
    emulatedseriallink(std::shared_ptr<emulatedbitsynccard> card, std::shared_ptr<const emulatedclock> clock);

    emulatedbitsynccard& Card() { return *card_; }
    emulatedserialfaults& Faults() { return faults_; }
    // The line's baud rate: 0 sends replies without character times.
    void SetBaud(uint32_t baud) { baud_ = baud; }
    uint32_t Baud() const { return baud_; }

    // Bytes the host wrote, taken at the clock's current time.
    void TakeBytes(const uint8_t* bytes, std::size_t count);
    // Reply bytes whose time has come, in order.
    std::vector<uint8_t> TakeDueBytes();
    // Clock time (seconds) at which the next reply byte is due; negative when none waits.
    double NextDueSeconds() const;
    // The hang-up fault has struck: the transport closes the line.
    bool HungUp() const { return hungUp_; }
    int RequestsTaken() const { return requests_; }
    // The line is back (an adapter plugged in again): no hang-up, nothing left in flight.
    void Reconnect();

private:
    void ScheduleReply(std::vector<uint8_t> reply);
    double CharacterSeconds() const;

    std::shared_ptr<emulatedbitsynccard> card_;
    std::shared_ptr<const emulatedclock> clock_;
    emulatedserialfaults faults_;
    uint32_t baud_ = 0;
    struct timedbyte {
        double due = 0;
        uint8_t value = 0;
    };
    std::deque<timedbyte> outgoing_;
    int requests_ = 0;
    bool hungUp_ = false;
    uint32_t garbageSeed_ = 0x1D872B41;
};
