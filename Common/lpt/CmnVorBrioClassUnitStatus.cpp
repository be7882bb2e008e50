// The status requests over the parallel port: the reverse handshake that reads a card's reply
// byte by byte after its request code was strobed in, and the EEPROM request.
#include "Common/lpt/CmnVorBrioClassUnit.h"
#include "Common/protocol/BitsyncReplyDecoding.h"
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexTextUnit.h"

#include <algorithm>

namespace {

// One limit serves three stages of a status request: the attempts handed to StrobeSequence, then
// the PE polls and the echo reads in ReadReply. With 15 polls, each followed by a 10 ms wait while
// PE is low, a card gets about 150 ms to become ready.
constexpr int kStatusAttempts = 15;
// The same three limits for an EEPROM request, where PE polling gives up after about 50 ms.
constexpr int kEepromAttempts = 5;

std::string TraceMethod(const char* name)
{
    return std::string("qbsbriobitsyncclass::") + name;
}

}  // namespace

// A macro, so that __FILE__ and __LINE__ name the place being traced and not a helper.
#define TRACE(bitsync, name) LogFunctionEntry(__FILE__, __LINE__, TraceMethod(name).c_str(), (bitsync), (name))

// A false result has already been logged under the operation's name, so the caller only has to
// give up before strobing anything.
bool LptCardExchange::SelectCard(int slot, const char* operation)
{
    if (SetControlAddressBitsyncNumber(slot)) return true;
    LogInfo(std::string(" At ") + operation + ", failed 'cause pe bit not set", slot);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Reverse handshake.

uint8_t LptCardExchange::ReadSpecialStatusByte()
{
    // A returned 0 can be a real byte or no byte at all. ReadReply therefore uses this form just
    // to look for the echo, and the bool form for the bytes that follow.
    uint8_t value = 0;
    ReadSpecialStatusByte(value);
    return value;
}

bool LptCardExchange::ReadSpecialStatusByte(uint8_t& value)
{
    TRACE(-1, "ReadSpecialStatusByte");
    value = 0;
    // Simulation reports success with value 0 and leaves the port alone.
    if (SimulationMode) return true;
    // Needed on every call, since the strobe writes that acknowledged the previous byte left the
    // port in standard mode.
    SetEcpModeToByteMode(true);
    if (GetPortPeBit()) {
        // The byte must be taken before the strobe pulse, which ends byte mode and tells the card
        // that it was read.
        value = ReadPortData();
        // The strobe pulse acknowledges the byte; the first write restores standard mode.
        SetPortStrobe(false);
        Wait(1);
        SetPortStrobe(true);
        Wait(1);
        SetPortStrobe(false);
        return true;
    }
    LogBitsyncDebug(CurrentBitsync, true, "didn't get pe bit on ReadSpecialStatusByte()");
    return false;
}

// Works in three stages: wait for PE, read until the card echoes the request code, then read the
// rest. The length counts the echo, so a length of 4 gives the code in reply[0] and three more
// bytes. The caller's buffer changes only when all stages succeed.
bool LptCardExchange::ReadReply(uint8_t code, int length, int pePolls, int echoReads, const char* rxLine,
                                    std::vector<uint8_t>& buffer)
{
    SetEcpModeToByteMode(true);
    Wait(10);
    bool ready = false;
    for (int poll = 0; poll < pePolls && !ready; ++poll) {
        ready = GetPortPeBit();
        if (!ready) PumpWait(10);
    }
    if (!ready) {
        LogInfo("Bitsync Not Ready To Send Data. ERROR", 1);
        return false;
    }
    bool echoed = false;
    // A presented byte that differs from the code is already acknowledged and is dropped; the
    // search goes on until echoReads is used up.
    for (int read = 0; read < echoReads && !echoed; ++read) {
        const uint8_t value = ReadSpecialStatusByte();
        echoed = value == code;
        if (!echoed) {
            Wait(1);
            LogBitsyncDebug(
                CurrentBitsync, true,
                "get status command read is " + HexText(value, 4, false) + "  expected " + HexText(code, 4, false));
        }
    }
    if (!echoed) {
        LogInfo("Status command received does not match status command sent for bitsync", 1);
        return false;
    }
    // At least one element, so that reply[0] exists even for a length of 0 or less.
    std::vector<uint8_t> reply(static_cast<size_t>(std::max(length, 1)), 0);
    reply[0] = code;
    for (size_t position = 1; position < reply.size(); ++position) {
        uint8_t value = 0;
        if (!ReadSpecialStatusByte(value)) {
            // The card stopped presenting its reply: what is on the data lines is no reply byte,
            // and a reply cut short must not pass for a whole one (a locked card would read as
            // one without clock or signal, its counts as 0).
            LogInfo("Bitsync Stopped Sending Data At Reply Byte " + std::to_string(position) + ". ERROR", 1);
            return false;
        }
        LogBitsyncDebug(CurrentBitsync, DebugOptions.LogEntryReadSpecialStatusByte, rxLine + HexText(value, 2, false));
        reply[position] = value;
    }
    buffer = std::move(reply);
    return true;
}

bool LptCardExchange::RequestSpecialStatus(uint8_t code, int length, std::vector<uint8_t>& buffer)
{
    TRACE(-1, "RequestSpecialStatus");
    if (InRs232Mode(__FILE__, __LINE__, "RequestSpecialStatus")) return false;
    // No card answers in simulation, so the request fails before a byte is strobed and buffer
    // stays as it was.
    if (SimulationMode) return false;
    if (!LptValid) {
        LogInfo("RequestSpecialStatus Special Status LPT invalid", 255);
        return false;
    }
    const bool sent = StrobeSequence({code, kRequestEnd}, kStatusAttempts, "Bitsync", false, [this](uint8_t b) {
        LogBitsyncDebug(CurrentBitsync, true, "Strobe In Status Command " + HexText(b, 5, false));
    });
    if (!sent) return false;
    return ReadReply(code, length, kStatusAttempts, kStatusAttempts, "RequestSpecialStatus rx byte is ", buffer);
}

// The slot is ignored and the card selected last gets the request, so Ready(slot) must have
// succeeded beforehand.
bool LptCardExchange::Request(int, uint8_t code, int length, std::vector<uint8_t>& reply)
{
    return RequestSpecialStatus(code, length, reply);
}

// Unlike Request, this selects the card itself. The reply must begin with an echo of kReqEeprom,
// not of the start word or count.
bool LptCardExchange::RequestEeprom(int slot, uint8_t startWord, uint8_t countByte, int length,
                                    std::vector<uint8_t>& reply)
{
    if (!LptValid) {
        LogInfo("RequestSpecialStatusEEPROM Special Status LPT invalid", 255);
        return false;
    }
    if (!SelectCard(slot, "RequestSpecialStatusEEPROM")) return false;
    if (!StrobeSequence({kReqEeprom, startWord, countByte, kRequestEnd}, kEepromAttempts,
                        "Daughtercard for card " + CardDigit(), true, nullptr)) {
        return false;
    }
    return ReadReply(kReqEeprom, length, kEepromAttempts, kEepromAttempts, "RequestSpecialStatusEEPROM rx byte is ",
                     reply);
}
