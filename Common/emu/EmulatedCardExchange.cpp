/*
 * Carries out card operations directly on emulated card objects: the message is fed in and the
 * finished reply fetched within the same call. Requests succeed when the reply is long enough and
 * begins with the request code. Setup and FSP commands get no reply, so their success is read from
 * the card's own state afterwards.
 */
#include "Common/emu/EmulatedCardExchange.h"

#include "Common/protocol/BitsyncCommandArray.h"
#include "Common/protocol/BitsyncReplyDecoding.h"
#include "VexLibs/TarnDebugOptions.h"

namespace {

// Hands the message to the card byte by byte; what the card replies, whole (maybe nothing).
std::vector<uint8_t> Exchange(emulatedbitsynccard& card, const std::vector<uint8_t>& message)
{
    // Suits cards without a byte busy time, because nothing waits for ready between two bytes.
    for (uint8_t byte : message) card.TakeCommandByte(byte);
    return card.TakeWholeReply();
}

}  // namespace

bool EmulatedCardExchange::Answer(int slot, const std::vector<uint8_t>& message, int length,
                                  std::vector<uint8_t>& reply)
{
    emulatedbitsynccard* card = Card(slot);
    if (card == nullptr || length < 1) return false;
    std::vector<uint8_t> whole = Exchange(*card, message);
    // A longer reply is accepted and trimmed to the length asked for; on failure the caller's
    // buffer stays as it was.
    if (whole.size() < static_cast<size_t>(length) || whole[0] != message[0]) return false;
    whole.resize(static_cast<size_t>(length));
    reply = std::move(whole);
    return true;
}

bool EmulatedCardExchange::Request(int slot, uint8_t code, int length, std::vector<uint8_t>& reply)
{
    return Answer(slot, {code, kRequestEnd}, length, reply);
}

bool EmulatedCardExchange::RequestEeprom(int slot, uint8_t startWord, uint8_t countByte, int length,
                                         std::vector<uint8_t>& reply)
{
    return Answer(slot, {kReqEeprom, startWord, countByte, kRequestEnd}, length, reply);
}

bool EmulatedCardExchange::SendSetup(int slot, const bitsyncsetupstruct& setup, bool quickReact)
{
    emulatedbitsynccard* card = Card(slot);
    if (card == nullptr) return false;
    const int taken = card->SetupsTaken();
    Exchange(*card, FillInCommandAry(setup, quickReact, DebugOptions.DebugPrnStuff));
    // A refused setup leaves this counter unchanged, which makes the result false.
    return card->SetupsTaken() == taken + 1;
}

bool EmulatedCardExchange::SendFspCommand(int slot, bool on, const std::vector<uint8_t>& bytes)
{
    emulatedbitsynccard* card = Card(slot);
    if (card == nullptr) return false;
    Exchange(*card, bytes);
    return card->FspModeOn() == on;
}
