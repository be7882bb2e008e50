/*
 * Turns the bytes of a setup command back into setup fields, with a cursor that moves through them
 * in one fixed order. Optional parts are recognised by peeking, which works because their first
 * bytes differ from whatever may follow when they are absent. Only the form is checked here; the
 * caller judges whether the bit rate is one the card can take.
 */
#include "Common/emu/EmulatedCardSetup.h"

#include <array>

namespace {

class bytereader {
public:
    // Keeps a reference, so the byte vector has to outlive the reader.
    explicit bytereader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool AtEnd() const { return pos_ >= bytes_.size(); }
    // Past the end this gives -1, which equals no byte value, so TakeIf simply fails there.
    int Peek(size_t ahead = 0) const { return pos_ + ahead < bytes_.size() ? bytes_[pos_ + ahead] : -1; }
    // Has no bounds check of its own; call it only after Peek has shown a byte.
    uint8_t Take() { return bytes_[pos_++]; }
    bool TakeIf(uint8_t value)
    {
        if (Peek() != value) return false;
        ++pos_;
        return true;
    }
    // Takes one of two bytes; flag = (byte == whenSet).
    bool TakeFlag(uint8_t whenSet, uint8_t whenClear, bool& flag)
    {
        if (TakeIf(whenSet)) {
            flag = true;
            return true;
        }
        if (TakeIf(whenClear)) {
            flag = false;
            return true;
        }
        return false;
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t pos_ = 0;
};

// The high half of a byte marks the digit's position and the low half is the digit, most
// significant first: 90 11 20 30 40 50 60 70 (hex) reads as 01000000, a rate of 1,000,000.
bool ParseRate(bytereader& in, uint32_t& rate)
{
    static constexpr std::array<uint8_t, 8> kHigh{0x90, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
    rate = 0;
    for (uint8_t high : kHigh) {
        const int b = in.Peek();
        if (b < 0 || (b & 0xF0) != high || (b & 0x0F) > 9) return false;
        rate = rate * 10 + static_cast<uint32_t>(in.Take() & 0x0F);
    }
    return true;
}

// The index is the byte's place in the table, so 0x82 gives 3.
bool ParseLoopBandwidth(bytereader& in, uint32_t& index)
{
    static constexpr std::array<uint8_t, 8> kBytes{0x8B, 0x88, 0x85, 0x82, 0x81, 0x8F, 0x8E, 0x8D};
    for (uint32_t i = 0; i < kBytes.size(); ++i) {
        if (in.TakeIf(kBytes[i])) {
            index = i;
            return true;
        }
    }
    return false;
}

// Two byte ranges form one run of codes: 0xA0 to 0xAF give 0 to 15, and 0xD0 to 0xDD give 16 to
// 29. Without such a byte the earlier code stays.
void ParseInputCode(bytereader& in, emulatedcardsetup& out)
{
    const int b = in.Peek();
    if (b >= 0xA0 && b <= 0xAF) {
        out.setup.InputCode = static_cast<uint32_t>(in.Take() - 0xA0);
        out.inputCodeSent = true;
    } else if (b >= 0xD0 && b <= 0xDD) {
        out.setup.InputCode = static_cast<uint32_t>(16 + in.Take() - 0xD0);
        out.inputCodeSent = true;
    }
}

bool ParseOutputCode(bytereader& in, emulatedcardsetup& out)
{
    const int b = in.Peek();
    if (b >= 0xB0 && b <= 0xBF) {
        out.setup.OutputCode = static_cast<uint32_t>(in.Take() - 0xB0);
    } else if (b == 0xDE || b == 0xDF) {
        out.setup.OutputCode = static_cast<uint32_t>(in.Take() == 0xDE ? 16 : 17);
    } else if (b == 0x07) {
        // Code 18 is a sequence of four bytes; once 0x07 is seen, the other three must follow or
        // the command is refused.
        in.Take();
        if (!(in.TakeIf(0xD1) && in.TakeIf(0xDD) && in.TakeIf(0xDF))) return false;
        out.setup.OutputCode = 18;
    } else {
        return true;  // no output code byte
    }
    out.outputCodeSent = true;
    return true;
}

bool ParseOptionGroup(bytereader& in, emulatedcardsetup& out)
{
    bitsyncsetupstruct& s = out.setup;
    bool autoTest = false, pattern15 = false;
    if (!in.TakeFlag(0xC1, 0xC0, autoTest) || !in.TakeFlag(0xC3, 0xC2, pattern15) || !in.TakeIf(0xC8)) {
        return false;
    }
    s.StartupAutoTestEnabled = autoTest;
    s.Pattern15Bit = pattern15;
    // These four bytes may each be missing, which switches the option off, but those present must
    // come in this order.
    s.NrzlDcOutputDisabledAtSymbolUnlock = in.TakeIf(0xC4);
    s.NrzlDcOutputDisabledAtEsNo5Db = in.TakeIf(0xC5);
    s.PcmEncoderOutputDisabledAtSymbolUnlock = in.TakeIf(0xC6);
    s.PcmEncoderOutputDisabledAtEsNo5Db = in.TakeIf(0xC7);
    bool knownError = false;
    if (!in.TakeFlag(0xCC, 0xCB, knownError)) return false;
    s.KnownErrorMode = knownError;
    // BER testing, input source and pattern source in one or two bytes.
    if (in.TakeIf(0xCE)) {
        s.BerTestingEnabled = true;
        s.InputSource = 0;
        s.ExtBerMode = false;
        return true;
    }
    bool berOn = false;
    if (!in.TakeFlag(0xCA, 0xC9, berOn)) return false;
    bool singleEnded = false;
    if (!in.TakeFlag(0xCD, 0xCF, singleEnded)) return false;
    s.BerTestingEnabled = berOn;
    s.InputSource = singleEnded ? 0 : 8;
    s.ExtBerMode = berOn && singleEnded;
    return true;
}

}  // namespace

setupparseresult ParseSetupCommand(const std::vector<uint8_t>& bytes, emulatedcardsetup& into)
{
    emulatedcardsetup out = into;
    // These flags describe this command alone, so they must not carry over from the previous
    // setup.
    out.inputCodeSent = out.outputCodeSent = out.optionGroup = false;
    bytereader in(bytes);
    if (!in.TakeIf(0x00) || !in.TakeIf(0x02)) return setupparseresult::syntaxError;
    if (!ParseRate(in, out.setup.BitRate)) return setupparseresult::syntaxError;
    if (!ParseLoopBandwidth(in, out.setup.LoopBandwidth)) return setupparseresult::syntaxError;
    ParseInputCode(in, out);
    if (!ParseOutputCode(in, out)) return setupparseresult::syntaxError;
    bool flag = false;
    if (!in.TakeFlag(0x09, 0x08, flag)) return setupparseresult::syntaxError;
    out.setup.BitDecisionDetector = flag;
    if (!in.TakeFlag(0x01, 0x00, flag)) return setupparseresult::syntaxError;
    out.setup.Do90DegClkOut = flag;
    if (in.Peek() == 0xC0 || in.Peek() == 0xC1) {
        if (!ParseOptionGroup(in, out)) return setupparseresult::syntaxError;
        out.optionGroup = true;
    }
    if (!in.TakeFlag(0x0E, 0x04, out.quickReact)) return setupparseresult::syntaxError;
    // Bytes after the closing 0x0A make the whole command invalid.
    if (!in.TakeIf(0x0A) || !in.AtEnd()) return setupparseresult::syntaxError;
    into = out;
    return setupparseresult::ok;
}
