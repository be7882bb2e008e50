// Card replies as the drivers receive them: any bytes of any length. Every decoder refuses a
// reply too short for its fields and reads only inside the reply (the reply is copied into a
// buffer of exactly its length, so a read past it is caught); what it decodes stays inside the
// field widths, and the text readouts convert as the box converts them.
#include "Common/protocol/BitsyncReplyDecoding.h"
#include "VexLibs/VexTextUnit.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

#include <memory>

namespace {

bool LongEnough(ReplyBytes reply, int length)
{
    return reply.size() >= static_cast<size_t>(length);
}

void DecodeEvery(ReplyBytes reply)
{
    ProductConfig config;
    FUZZ_CHECK(DecodeProductConfig(reply, config) == LongEnough(reply, kLenProductConfig));
    bool newFormat = false;
    uint32_t dateCode = 0;
    FUZZ_CHECK(DecodeFirmwareDate(reply, newFormat, dateCode) == LongEnough(reply, kLenProductConfig));
    FUZZ_CHECK(dateCode <= 0xFFFFFF);
    FUZZ_CHECK(config.option20mbit <= 1 && config.versionLow <= 0xFF && config.versionHigh <= 0xFFFF);

    OperationalBits bits;
    FUZZ_CHECK(DecodeOperationalStatus(reply, bits) == LongEnough(reply, kLenOperationalStatus));
    FUZZ_CHECK(bits.inputsignalabovethreshold <= 1 && bits.plllocked <= 1 && bits.inputqualityabovethreshold <= 1 &&
               bits.opstatusbit3 <= 1 && bits.framesynclocked <= 1 && bits.opstatusbit6 <= 1 &&
               bits.opstatusbit7 <= 1);

    uint8_t prnlocked = 0, prnhistory = 0, overflow = 0;
    FUZZ_CHECK(DecodeLinkAnalysisOperational(reply, prnlocked, prnhistory, overflow) ==
               LongEnough(reply, kLenLinkAnalysisOperational));
    FUZZ_CHECK(prnlocked <= 1 && prnhistory <= 1 && overflow <= 1);

    uint32_t clockcount = 0;
    FUZZ_CHECK(DecodeBitCount(reply, clockcount) == LongEnough(reply, kLenBitCount));
    FUZZ_CHECK(clockcount < (1u << 30));
    uint32_t errorcount = 0;
    FUZZ_CHECK(DecodeErrorCount(reply, errorcount) == LongEnough(reply, kLenErrorCount));
    FUZZ_CHECK(errorcount < (1u << 20));

    std::array<uint8_t, 5> bitBytes{};
    FUZZ_CHECK(DecodeBitStatus(reply, bitBytes) == LongEnough(reply, kLenBitStatus));

    std::string text = "unchanged";
    const bool textOk = DecodeTextReadout(reply, text);
    FUZZ_CHECK(textOk == LongEnough(reply, kLenTextReadout));
    if (textOk) {
        FUZZ_CHECK(text.size() <= 7 && text.find('\0') == std::string::npos);
        // The box reads the readouts as numbers; any text converts or is refused.
        bool converted = false;
        TextToDouble(text, converted);
    } else {
        FUZZ_CHECK(text == "unchanged");
    }

    int16_t fspcount = 0;
    FUZZ_CHECK(DecodeFspCount(reply, fspcount) == LongEnough(reply, kLenEsNoLong));
    std::array<int16_t, 64> words{};
    FUZZ_CHECK(DecodeEepromWords(reply, words) == LongEnough(reply, kLenEepromFull));
}

}  // namespace

int FuzzCardReplies(const uint8_t* data, size_t size)
{
    // A buffer of exactly the reply's length: the address sanitizer sees any read past its end.
    std::unique_ptr<uint8_t[]> reply(new uint8_t[size > 0 ? size : 1]);
    std::copy(data, data + size, reply.get());
    DecodeEvery(ReplyBytes(reply.get(), size));
    return 0;
}
