#pragma once
// One emulated bitsync card: what the card is (firmware, options, EEPROM), what it was told
// (setup, FSP mode), how its signal behaves over time (search, lock, counts, Es/No, offset
// frequency) and how it answers requests. The transport (parallel port handshake, serial line)
// lives elsewhere and talks to the card through TakeCommandByte and the reply calls.
#include "Common/emu/EmulatedCardSetup.h"
#include "Common/emu/EmulatedClock.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// What the card is.
struct emulatedcardprofile {
    uint8_t modelDigit = 'B';  // "1"/"2": old reply layout; bit 0 clear: 20 MBit option
    std::array<uint8_t, 3> firmwareBytes{0x07, 0x07, 0x0E};  // b3, b4, b5 of the configuration reply
    uint8_t internalSwVersion = 70;                          // 70 or more: 10-byte voltage reply
    bool fspOption = false;                                  // EEPROM word 6 non-zero
    double nominalEsNoDb = 12.0;
    double esNoDriftDb = 1.5;
    double nominalOffsetHz = 125.0;
    double offsetDriftHz = 40.0;
    double signalVolts = 1.25;
    double lockDelaySeconds = 0.8;  // SEARCH after a valid setup, then LOCK
    double replyDelayMs = 2.0;      // time from a request to the first reply byte
    double byteBusyMs = 0.0;        // not ready for this long after taking a command byte

    bool NewLayout() const { return modelDigit != '1' && modelDigit != '2'; }
    bool Has20MbitOption() const { return (modelDigit & 1) == 0; }
};

// Faults a test can script.
struct emulatedcardfaults {
    bool neverReady = false;
    int readyPollsBeforeStall = -1;  // >= 0: ready for this many polls, then never again
    bool noPeBit = false;            // takes requests but never presents a reply
    int wrongEchoCount = 0;          // every reply starts with this many wrong echo bytes
    // >= 0: every reply is cut short at this byte (0 = the echo): over the parallel port the PE
    // line drops when the card would present it, over a serial line the reply ends before it.
    int replyCutAtByte = -1;

    // Signal and health faults: the card answers as ever, its readings show them.
    bool bitLockLost = false;    // the loop lost lock: input signal only (SEARCH), no bits counted
    bool frameLockLost = false;  // FSP mode: the bits flow but no frame is found (no frame lock, FSP rate 0)
    // A number: Es/No reads this (a fade); the quality bit and the error count follow it.
    double esNoDb = std::numeric_limits<double>::quiet_NaN();
    // The operational status shows loop lock without input signal, a combination the host reads
    // as ERROR (a card whose own monitoring has failed).
    bool statusError = false;
};

class emulatedbitsynccard {
public:
    emulatedbitsynccard(const emulatedcardprofile& profile, std::shared_ptr<const emulatedclock> clock);

    const emulatedcardprofile& Profile() const { return profile_; }
    emulatedcardfaults& Faults() { return faults_; }

    // --- transport side ---
    // The card's ready line as the host polls it (counts as a poll for the stall fault).
    bool PollReady();
    // Ready without counting a poll.
    bool IsReady() const;
    // One byte of a command message; a request completes with its last byte.
    void TakeCommandByte(uint8_t value);
    // The reply being presented: PE is raised while ReplyPending is true.
    bool ReplyPending() const;
    uint8_t ReplyByte() const;
    void AcknowledgeReplyByte();
    void DropReply();
    // The reply as a whole (serial transport): what is left of it, taken at once.
    std::vector<uint8_t> TakeWholeReply();

    // --- what the card was told ---
    const emulatedcardsetup& ParsedSetup() const { return setup_; }
    int SetupsTaken() const { return setupsTaken_; }
    int SetupsRefused() const { return setupsRefused_; }
    bool FspModeOn() const { return fspMode_; }
    int32_t FspBitsPerFrame() const { return fspBitsPerFrame_; }
    int32_t FspLength() const { return fspLength_; }
    int32_t FspTolerance() const { return fspTolerance_; }
    uint32_t FspMsw() const { return fspMsw_; }
    uint32_t FspLsw() const { return fspLsw_; }
    // Every complete message taken, in order (setups, FSP sequences and requests).
    const std::vector<std::vector<uint8_t>>& Messages() const { return messages_; }
    uint16_t EepromWord(size_t address) const { return eeprom_[address % eeprom_.size()]; }

    // --- what the card measures, at the clock's current time ---
    bool Locked() const;
    uint8_t OperationalStatusByte() const;
    double EsNoDb() const;
    double OffsetFrequencyHz() const;
    double SignalVolts() const;
    uint64_t ClockCount();
    uint64_t ErrorCount();
    int16_t FspRate() const;

    // The reply the card gives to a request (without scripted wrong echoes).
    std::vector<uint8_t> BuildReply(const std::vector<uint8_t>& request);

private:
    void CompleteMessage();
    void ApplySetup(const std::vector<uint8_t>& bytes);
    void ApplyFspEnable(const std::vector<uint8_t>& bytes);
    void StartReply(const std::vector<uint8_t>& request);
    void UpdateCounts();
    size_t ExpectedLength(uint8_t first) const;
    double Now() const { return clock_->Seconds(); }

    emulatedcardprofile profile_;
    std::shared_ptr<const emulatedclock> clock_;
    emulatedcardfaults faults_;
    int readyPolls_ = 0;
    double busyUntil_ = -1;

    std::vector<uint8_t> incoming_;
    std::vector<std::vector<uint8_t>> messages_;
    std::vector<uint8_t> reply_;
    size_t replyPos_ = 0;
    size_t replyEnd_ = 0;  // the bytes from here on are never presented (the cut-short fault)
    double replyAt_ = 0;

    emulatedcardsetup setup_;
    bool setupValid_ = false;
    double setupTime_ = 0;
    int setupsTaken_ = 0;
    int setupsRefused_ = 0;
    uint8_t serialFlags_ = 0;

    bool fspMode_ = false;
    int32_t fspBitsPerFrame_ = 0, fspLength_ = 0, fspTolerance_ = 0;
    uint32_t fspMsw_ = 0, fspLsw_ = 0;

    double countedUntil_ = 0;
    double clocks_ = 0;
    double errors_ = 0;

    std::array<uint16_t, 256> eeprom_{};
};

// The cards of the demonstration box, by slot 0..3: slots 0 and 2 have the FSP option, slot 1
// runs old firmware, slot 3 has a weak signal. Both transports' demonstrations use them.
emulatedcardprofile DemoCardProfile(int slot);

// Seven characters in exponent form ("1.250e3", "-1.25e3", "1.00e-5"), as the card sends its
// text readouts.
std::string CardReadoutText(double value);
