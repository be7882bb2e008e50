/*
 * Simulates a bitsync card from the byte level up: command bytes gather until a message is
 * complete, which then changes the setup, switches the FSP mode or prepares a reply for the
 * transport to fetch. Lock, Es/No and the counts are worked out from the shared clock when they
 * are asked for, so nothing has to run in the background. Messages that are refused leave error
 * flags, which gather until a health reply reports and clears them.
 */
#include "Common/emu/EmulatedBitsyncCard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr uint8_t kReplyByte1 = 0x5A;  // reply byte 1: not interpreted by the host
constexpr uint8_t kSerialSyntaxError = 0x04;
constexpr uint8_t kSerialSemanticError = 0x08;
constexpr double kQualityThresholdDb = 5.0;
constexpr double kForcedErrorRatio = 1e-4;
// Bounds a message that is still waiting for its end, so a stream without 0x0A cannot grow the
// buffer without limit.
constexpr size_t kLongestMessage = 64;

double Wave(double t, double periodSeconds)
{
    return std::sin(2.0 * std::numbers::pi * t / periodSeconds);
}

// Bit error ratio of a coherent binary link at the given Es/No.
double BerAtEsNo(double esNoDb)
{
    // At 0 dB the power ratio is 1, which gives 0.5 * erfc(1), about 0.079.
    return 0.5 * std::erfc(std::sqrt(std::pow(10.0, esNoDb / 10.0)));
}

void AppendText(std::vector<uint8_t>& out, const std::string& text)
{
    for (char c : text) out.push_back(static_cast<uint8_t>(c));
}

}  // namespace

// Tries three decimals first and drops one at a time until the text fits seven characters: -310
// gives "-3.100e2", one too long, and then "-3.10e2".
std::string CardReadoutText(double value)
{
    // Text such as "inf" has no exponent, and std::stoi would throw on it, so such values are sent
    // as zero.
    if (!std::isfinite(value)) value = 0;
    std::string best;
    for (int decimals = 3; decimals >= 0; --decimals) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*e", decimals, value);
        const std::string full = text;
        const size_t e = full.find('e');
        // Going through an integer strips the plus sign and leading zeros of the exponent: "+03"
        // becomes "3".
        const std::string candidate = full.substr(0, e + 1) + std::to_string(std::stoi(full.substr(e + 1)));
        if (candidate.size() <= 7) {
            best = candidate;
            break;
        }
    }
    // Losing the last decimal also loses the point, so a text can jump from eight characters to
    // six, as "-1e-10" does; zero bytes fill it up to the fixed length.
    best.resize(7, '\0');
    return best;
}

// The clock must not be null: it is read here already and by nearly every later call.
emulatedbitsynccard::emulatedbitsynccard(const emulatedcardprofile& profile,
                                         std::shared_ptr<const emulatedclock> clock)
    : profile_(profile), clock_(std::move(clock))
{
    // The filler shows a word's own address, so word 5 reads 0x1005 and a shifted read is easy to
    // spot.
    for (size_t i = 0; i < eeprom_.size(); ++i) eeprom_[i] = static_cast<uint16_t>(0x1000 + i);
    // The host reads 64 words from word 1; its word 5 (EEPROM word 6) tells the FSP option.
    eeprom_[6] = profile_.fspOption ? 1 : 0;
    countedUntil_ = Now();
}

// ---------------------------------------------------------------------------------------------
// Transport side.

bool emulatedbitsynccard::IsReady() const
{
    if (faults_.neverReady) return false;
    // Only polls that found the card ready count towards the stall. With a limit of 3 the third
    // such poll is the last, and a byte strobed after it is dropped.
    if (faults_.readyPollsBeforeStall >= 0 && readyPolls_ >= faults_.readyPollsBeforeStall) return false;
    return Now() >= busyUntil_;
}

bool emulatedbitsynccard::PollReady()
{
    const bool ready = IsReady();
    if (ready) ++readyPolls_;
    return ready;
}

// The lengths include the closing 0x0A. These messages need a fixed length because their data may
// itself contain 0x0A, for instance as an EEPROM address; zero means that the first 0x0A ends the
// message.
size_t emulatedbitsynccard::ExpectedLength(uint8_t first) const
{
    if (first == 0x05) return 14;  // FSP enable
    if (first == 0x06) return 2;   // FSP disable
    if (first == 0xEF) return 4;   // EEPROM request
    if (first >= 0xE0 && first <= 0xED) return 2;
    return 0;                      // setup and anything else: up to the 0x0A
}

void emulatedbitsynccard::TakeCommandByte(uint8_t value)
{
    if (!IsReady()) return;  // a strobe while busy is lost
    // The first byte of a new message discards what is left of the old reply, so it cannot be
    // mistaken for the new answer.
    if (incoming_.empty()) DropReply();
    busyUntil_ = Now() + profile_.byteBusyMs / 1000.0;
    incoming_.push_back(value);
    const size_t expected = ExpectedLength(incoming_.front());
    if ((expected > 0 && incoming_.size() == expected) || (expected == 0 && value == 0x0A)) {
        CompleteMessage();
    } else if (incoming_.size() > kLongestMessage) {
        incoming_.clear();
        serialFlags_ |= kSerialSyntaxError;
    }
}

bool emulatedbitsynccard::ReplyPending() const
{
    return !faults_.noPeBit && replyPos_ < replyEnd_ && Now() >= replyAt_;
}

uint8_t emulatedbitsynccard::ReplyByte() const
{
    // Looks at neither the reply delay nor the cut, so ask ReplyPending first; 0xFF stands for no
    // byte.
    return replyPos_ < reply_.size() ? reply_[replyPos_] : 0xFF;
}

void emulatedbitsynccard::AcknowledgeReplyByte()
{
    if (replyPos_ < reply_.size()) ++replyPos_;
}

void emulatedbitsynccard::DropReply()
{
    reply_.clear();
    replyPos_ = 0;
    replyEnd_ = 0;
}

// Hands over the rest without regard to the reply delay, and drops the reply even when a fault
// makes the result empty.
std::vector<uint8_t> emulatedbitsynccard::TakeWholeReply()
{
    std::vector<uint8_t> rest;
    if (!faults_.noPeBit && replyPos_ < replyEnd_) {
        rest.assign(reply_.begin() + static_cast<long>(replyPos_), reply_.begin() + static_cast<long>(replyEnd_));
    }
    DropReply();
    return rest;
}

void emulatedbitsynccard::CompleteMessage()
{
    std::vector<uint8_t> message;
    // Empties the buffer before the message is handled, so the next byte starts a new one.
    message.swap(incoming_);
    // Recorded before any check, so refused messages are in the list too.
    messages_.push_back(message);
    const uint8_t first = message.front();
    if (first == 0x00) {
        ApplySetup(message);
    } else if (first == 0x05) {
        ApplyFspEnable(message);
    } else if (first == 0x06) {
        // Reading the second byte is within bounds because ExpectedLength completes this message
        // at exactly two bytes.
        if (message[1] != 0x0A || !profile_.fspOption) {
            serialFlags_ |= message[1] != 0x0A ? kSerialSyntaxError : kSerialSemanticError;
        } else {
            fspMode_ = false;
        }
    } else if (first >= 0xE0 && first <= 0xEF && message.back() == 0x0A) {
        StartReply(message);
    } else {
        serialFlags_ |= kSerialSyntaxError;
    }
}

void emulatedbitsynccard::ApplySetup(const std::vector<uint8_t>& bytes)
{
    // Parsing starts from a copy of the current setup: optional parts that are not sent keep their
    // earlier values, and a refused command leaves the running setup and its counts alone.
    emulatedcardsetup parsed = setup_;
    if (ParseSetupCommand(bytes, parsed) != setupparseresult::ok) {
        serialFlags_ |= kSerialSyntaxError;
        ++setupsRefused_;
        return;
    }
    const uint32_t maxRate = profile_.Has20MbitOption() ? 20'000'000 : 10'000'000;
    if (parsed.setup.BitRate < 10 || parsed.setup.BitRate > maxRate) {
        serialFlags_ |= kSerialSemanticError;
        ++setupsRefused_;
        return;
    }
    setup_ = parsed;
    setupValid_ = true;
    setupTime_ = Now();
    // Counting restarts from zero at this moment, and the new setup time makes the card search
    // again before it locks.
    countedUntil_ = setupTime_;
    clocks_ = errors_ = 0;
    ++setupsTaken_;
}

void emulatedbitsynccard::ApplyFspEnable(const std::vector<uint8_t>& b)
{
    // Joins four bytes, highest first: 12 34 56 78 (hex) becomes 0x12345678. The casts keep the
    // top byte from being shifted into a sign bit.
    const auto word = [&b](size_t at) {
        return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
               static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
    };
    if (b[13] != 0x0A) {
        serialFlags_ |= kSerialSyntaxError;
        return;
    }
    // The frame length comes high byte first, so 0x02 0x00 means 512 bits. Nothing is stored until
    // all the checks pass, and a frame at least as long as the pattern also keeps the divisor in
    // FspRate above zero.
    const int32_t length = b[9], tolerance = b[10], frame = b[11] << 8 | b[12];
    if (!profile_.fspOption || length < 1 || length > 64 || tolerance > 14 || frame < length) {
        serialFlags_ |= kSerialSemanticError;
        return;
    }
    fspMsw_ = word(1);
    fspLsw_ = word(5);
    fspLength_ = length;
    fspTolerance_ = tolerance;
    fspBitsPerFrame_ = frame;
    fspMode_ = true;
}

void emulatedbitsynccard::StartReply(const std::vector<uint8_t>& request)
{
    std::vector<uint8_t> reply = BuildReply(request);
    if (reply.empty()) return;
    const size_t wrongEchoes = static_cast<size_t>(std::max(faults_.wrongEchoCount, 0));
    // Flipping the lowest bit makes an echo that cannot match: 0xE4 is preceded by 0xE5.
    reply_.assign(wrongEchoes, static_cast<uint8_t>(request[0] ^ 0x01));
    reply_.insert(reply_.end(), reply.begin(), reply.end());
    replyPos_ = 0;
    replyEnd_ = reply_.size();
    if (faults_.replyCutAtByte >= 0) {
        // The cut counts from the true echo. With two wrong echoes and a cut at 1, three bytes are
        // presented: both wrong ones and the true echo.
        replyEnd_ = std::min(replyEnd_, wrongEchoes + static_cast<size_t>(faults_.replyCutAtByte));
    }
    replyAt_ = Now() + profile_.replyDelayMs / 1000.0;
}

// Has side effects: a health request clears the error flags, and the count and BER status requests
// bring the counters up to the current time.
std::vector<uint8_t> emulatedbitsynccard::BuildReply(const std::vector<uint8_t>& request)
{
    const uint8_t code = request.empty() ? 0 : request[0];
    std::vector<uint8_t> out{code, kReplyByte1};
    switch (code) {
    case 0xED:
        out.push_back(profile_.modelDigit);
        out.insert(out.end(), profile_.firmwareBytes.begin(), profile_.firmwareBytes.end());
        break;
    case 0xE0:
        out.push_back(OperationalStatusByte());
        break;
    case 0xE4: {
        const uint64_t errors = ErrorCount();
        out.push_back(Locked() && setup_.setup.BerTestingEnabled ? 0 : 1);  // 0 = PRN locked
        out.push_back(0);
        out.push_back(errors > 0xFFFFF ? 1 : 0);
        break;
    }
    case 0xE2: {
        // Only the low 32 bits are sent, lowest byte first, so the count wraps; 1000 goes out as
        // E8 03 00 00 (hex). The error count below stops at its 24-bit maximum instead.
        const uint32_t clocks = static_cast<uint32_t>(ClockCount());
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(clocks >> shift));
        break;
    }
    case 0xE3: {
        const uint32_t errors = static_cast<uint32_t>(std::min<uint64_t>(ErrorCount(), 0xFFFFFF));
        for (int shift = 0; shift < 24; shift += 8) out.push_back(static_cast<uint8_t>(errors >> shift));
        break;
    }
    case 0xE8:
        out.push_back(0x01);  // overall health good
        out.push_back(serialFlags_);
        out.push_back(profile_.internalSwVersion);
        out.push_back(0x00);
        out.push_back(0x3F);  // every supply in range
        serialFlags_ = 0;
        break;
    case 0xE7:
        AppendText(out, CardReadoutText(OffsetFrequencyHz()));
        break;
    case 0xE6:
        AppendText(out, CardReadoutText(SignalVolts()));
        if (profile_.internalSwVersion >= 70) out.push_back(0x00);
        break;
    case 0xE5:
        AppendText(out, CardReadoutText(EsNoDb()));
        // The extra rate makes this reply 11 bytes long instead of 9, and it goes out high byte
        // first, unlike the counts.
        if (profile_.NewLayout()) {
            const uint16_t rate = static_cast<uint16_t>(FspRate());
            out.push_back(static_cast<uint8_t>(rate >> 8));
            out.push_back(static_cast<uint8_t>(rate));
        }
        break;
    case 0xEF: {
        const size_t address = request.size() > 1 ? request[1] : 0;
        // A count that is missing or 0xFF means 64 words, a reply of 130 bytes. Addresses wrap
        // after word 255.
        const size_t words = request.size() > 2 && request[2] != 0xFF ? request[2] : 64;
        for (size_t i = 0; i < words; ++i) {
            const uint16_t w = EepromWord(address + i);
            out.push_back(static_cast<uint8_t>(w >> 8));
            out.push_back(static_cast<uint8_t>(w));
        }
        break;
    }
    default:
        return {};  // not a request this card knows: no reply
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Signal behaviour.

bool emulatedbitsynccard::Locked() const
{
    return setupValid_ && !faults_.bitLockLost && Now() - setupTime_ >= profile_.lockDelaySeconds;
}

uint8_t emulatedbitsynccard::OperationalStatusByte() const
{
    if (faults_.statusError) return static_cast<uint8_t>(0x02 | (fspMode_ ? 0x10 : 0x00));
    const bool locked = Locked();
    uint8_t b = 0x01;  // input signal above threshold
    if (locked) b |= 0x02;
    if (locked && EsNoDb() >= kQualityThresholdDb) b |= 0x04;
    if (fspMode_) b |= 0x10;
    if (fspMode_ && locked && !faults_.frameLockLost) b |= 0x20;
    // A card locked at 12 dB with FSP mode and frame lock reports 0x37.
    return b;
}

double emulatedbitsynccard::EsNoDb() const
{
    if (std::isfinite(faults_.esNoDb)) return faults_.esNoDb;
    const double t = Now();
    // The two waves together stay within 1.2 times the drift: 12 dB with a drift of 1.5 moves
    // between 10.2 and 13.8.
    return profile_.nominalEsNoDb + profile_.esNoDriftDb * Wave(t, 37.0) + 0.2 * profile_.esNoDriftDb * Wave(t, 5.3);
}

double emulatedbitsynccard::OffsetFrequencyHz() const
{
    const double t = Now();
    return profile_.nominalOffsetHz + profile_.offsetDriftHz * Wave(t, 23.0);
}

double emulatedbitsynccard::SignalVolts() const
{
    return profile_.signalVolts + 0.02 * Wave(Now(), 11.0);
}

// Adds the bits since the last call, using the Es/No of this moment for the whole stretch. With a
// setup at 10.0 s, a lock delay of 0.8 s and 1 Mbit/s, a first call at 11.8 s adds 1,000,000 bits.
// The totals are doubles, so fractions of an error are not lost between calls.
void emulatedbitsynccard::UpdateCounts()
{
    const double now = Now();
    if (setupValid_) {
        const double start = std::max(countedUntil_, setupTime_ + profile_.lockDelaySeconds);
        // Without loop lock no bit clock is recovered, so nothing is counted.
        if (now > start && !faults_.bitLockLost) {
            const double bits = static_cast<double>(setup_.setup.BitRate) * (now - start);
            double ratio = BerAtEsNo(EsNoDb());
            if (setup_.setup.KnownErrorMode) ratio += kForcedErrorRatio;
            clocks_ += bits;
            errors_ += bits * ratio;
        }
    }
    // Moves on even when nothing was counted, so a stretch without lock is not made up for later.
    countedUntil_ = std::max(countedUntil_, now);
}

uint64_t emulatedbitsynccard::ClockCount()
{
    UpdateCounts();
    return static_cast<uint64_t>(clocks_);
}

uint64_t emulatedbitsynccard::ErrorCount()
{
    UpdateCounts();
    return static_cast<uint64_t>(errors_);
}

int16_t emulatedbitsynccard::FspRate() const
{
    if (!fspMode_ || !Locked() || faults_.frameLockLost || fspBitsPerFrame_ <= 0) return 0;
    // 1,000,000 bit/s with 512-bit frames gives 1953; the cap keeps short frames at high rates
    // within 16 bits.
    return static_cast<int16_t>(std::min<uint32_t>(setup_.setup.BitRate / static_cast<uint32_t>(fspBitsPerFrame_), 32767));
}

emulatedcardprofile DemoCardProfile(int slot)
{
    emulatedcardprofile fsp;
    fsp.fspOption = true;
    // The mask makes slots repeat in fours, so slot 4 gets the card of slot 0.
    switch (slot & 3) {
    case 0:
        return fsp;
    case 1: {
        emulatedcardprofile old;
        old.modelDigit = '2';
        old.firmwareBytes = {0x4D, 0x87, 0x00};
        old.internalSwVersion = 60;
        old.nominalEsNoDb = 10.0;
        old.nominalOffsetHz = -310.0;
        return old;
    }
    case 2: {
        emulatedcardprofile second = fsp;
        second.nominalEsNoDb = 14.0;
        second.nominalOffsetHz = 20.0;
        second.lockDelaySeconds = 1.5;
        return second;
    }
    default: {
        emulatedcardprofile weak;
        weak.nominalEsNoDb = 6.0;
        // Swings of up to 2.4 dB around 6 dB carry this card across the 5 dB quality threshold, so
        // its quality bit comes and goes.
        weak.esNoDriftDb = 2.0;
        weak.signalVolts = 0.35;
        weak.lockDelaySeconds = 2.5;
        return weak;
    }
    }
}
