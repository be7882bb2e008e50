/*
 * Runs the command exchanges of one bitsync card over its serial control channel. The public
 * status and setup calls add the card number and go to operations_, which is given this object in
 * the constructor as its way to the card. The exchange methods take the command lock, send the
 * payload through control_, poll until the control is free again and check the reply's first byte.
 * InitComm or ReInitComm must have made a control first; without one the exchanges return false. A
 * failed start drops the control again, so control_ is null whenever InitComm has returned false.
 */
#include "Common/rs232/TarnHostCmn232_CardUnit.h"

#include "Common/protocol/BitsyncReplyDecoding.h"
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexTextUnit.h"
#include "VexLibs/VexWait.h"

namespace {

std::string Method(const char* name)
{
    return std::string("briobs232cardclass::") + name;
}

const std::string kDashes(42, '-');

}  // namespace

// TRACE and LOG_CARD read cardNumber_, so they work only inside the card's member functions.
// LOG_CODE puts the caller's own code in the place where LOG_CARD puts the card number.
#define TRACE(name, text) LogFunctionEntry(__FILE__, __LINE__, Method(name).c_str(), cardNumber_, (text))
#define LOG_CARD(name, text) LogInfoAt(__FILE__, __LINE__, Method(name).c_str(), (text), cardNumber_)
#define LOG_CODE(name, text, code) LogInfoAt(__FILE__, __LINE__, Method(name).c_str(), (text), (code))

// Releases the command lock on every way out of an exchange.
class commandlockguard {
public:
    // Takes over a lock that is already held and does not lock by itself. Create it only after
    // LockCommand has returned true, or the destructor would release a lock this exchange never
    // got.
    explicit commandlockguard(cardcommandlock& lock) : lock_(lock) {}
    ~commandlockguard() { lock_.Unlock(); }
    commandlockguard(const commandlockguard&) = delete;
    commandlockguard& operator=(const commandlockguard&) = delete;

private:
    cardcommandlock& lock_;
};

briobs232cardclass::briobs232cardclass(int cardNumber, bitsyncentrystruct* entry)
    : cardNumber_(cardNumber),
      entry_(entry),
      lock_(cardNumber),
      operations_(CardTransport::SerialLine, "briobs232cardclass::", false)
{
    TRACE("briobs232cardclass", "Constructor");
    // Of these settings MakeControl hands on only UserBaud and PortIndex. A change to either
    // reaches the line when the next control is made, not while one is running.
    Settings.PortIndex = cardNumber;
    Settings.BaudIndex = kUserDefinedBaudIndex;
    Settings.UserBaud = kDefaultBaud;
    Settings.FlowControl = 0;
    Settings.DataBits = 3;
    Settings.Parity = 0;
    Settings.StopBits = 0;
    Settings.ReadSize = 1;
    Settings.WriteCount = kDefaultWriteCount;
    operations_.CarryOn(cardNumber, *this, Facts);
    // A missing lock does not stop the construction. It is logged here, and LockCommand then
    // refuses each exchange that needs it.
    if (!lock_.Exists()) {
        LogInfo(CommandLockName(cardNumber) + " " + lock_.Fault(), lock_.OpenError());
    }
}

briobs232cardclass::~briobs232cardclass()
{
    TRACE("~briobs232cardclass", "Destructor");
    CommOk = false;
    DestroyControl();
}

void briobs232cardclass::Wait(int ms)
{
    // An installed wait function replaces the plain sleep. MakeControl passes the same wait_ to
    // the control, so both follow one notion of time.
    if (wait_) {
        wait_(ms);
    } else {
        SleepMs(ms);
    }
}

// Zero from Lock means the lock is held; any other value is logged as the code and the caller must
// send nothing. A caller that gets true puts a commandlockguard right behind it, so that early
// returns release the lock too.
bool briobs232cardclass::LockCommand()
{
    if (!lock_.Exists()) return false;
    const int result = lock_.Lock();
    if (result == 0) return true;
    LOG_CODE("LockCommand", "COULDN'T GET A COMMAND LOCK", result);
    return false;
}

void briobs232cardclass::MakeControl()
{
    // The old control has to go first. Assigning alone would build the new one while the old still
    // existed, and a serial device is held exclusively, so the second open could find it busy.
    DestroyControl();
    control_ = std::make_unique<briobcontrolclass>(cardNumber_, DebugOptions.DebugFilePresent, Settings.UserBaud,
                                                   Settings.PortIndex, wait_);
}

// ---------------------------------------------------------------------------------------------
// Channel management.

bool briobs232cardclass::InitComm()
{
    TRACE("InitComm", "InitComm");
    // A valid control only shows that the channel could be set up. CommOk becomes true after the
    // card has also answered a ping.
    MakeControl();
    if (!control_->CommValid) {
        CommOk = false;
        DestroyControl();
        LOG_CARD("InitComm", "-------at InitComm()    Control couldn't be created");
        return false;
    }
    if (PingDevice()) {
        CommOk = true;
        return true;
    }
    CommOk = false;
    // PingDevice may have replaced the control, or dropped it, through ReInitComm. Whatever is
    // left is removed here, so a silent card does not keep the port occupied.
    DestroyControl();
    LOG_CARD("InitComm", "-------at InitComm()    PingDevice failed");
    return false;
}

void briobs232cardclass::KillComm()
{
    TRACE("KillComm", "KillComm");
    DestroyControl();
}

// Makes a new control without pinging the card: PingDevice calls this method, so a ping here would
// recurse. On success CommOk keeps its earlier value; on failure it is cleared.
bool briobs232cardclass::ReInitComm()
{
    TRACE("ReInitComm", "ReInitComm");
    MakeControl();
    if (control_->CommValid) return true;
    CommOk = false;
    DestroyControl();
    TRACE("ReInitComm", "ReInitComm() Call FAILED");
    return false;
}

bool briobs232cardclass::PingDevice()
{
    // A channel that is not free is rebuilt once. The result is not looked at here because the
    // identity request below decides whether the ping succeeded.
    if (!PollOkToSendCmd()) ReInitComm();
    TRACE("PingDevice", "PingDevice() Calling GetProductConfigIdStatus waiting for response");
    uint8_t option20mbit = 0, optionbert = 0;
    uint32_t high = 0, low = 0;
    const bool ok = GetProductConfigIdStatus(option20mbit, optionbert, high, low);
    LOG_CARD("PingDevice", std::string("Ping Response -> ") + (ok ? " Valid Echo" : " INVALID Echo"));
    if (!ok) {
        // Log texts count cards from one: cardNumber_ 0 is reported as card 1.
        LOG_CARD("PingDevice",
                 "PING FAILED..INVALID ECHO..CANNOT ESTABLISH COMM WITH CARD " + std::to_string(cardNumber_ + 1));
    }
    return ok;
}

// Serves both ends of an exchange: before a send it tells that the channel is free, after a send
// that the control has finished with the reply. A missing control gives false even in simulation
// mode, so callers that poll first need no null check of their own.
bool briobs232cardclass::PollOkToSendCmd()
{
    if (!control_) {
        LOG_CARD("PollOkToSendCmd", "At PollOkToSendCmd(), Control is NULL");
        return false;
    }
    if (SimulationMode) return true;
    for (int attempt = 1; attempt <= kPollTries; ++attempt) {
        const bool free = control_->OkToSendCommData;
        const bool connected = control_->Com232Connected;
        TRACE("PollOkToSendCmd", std::string("At PollOkToSendCmd(), OkToSend and Com232Connected states are ") +
                                     YesNoText(free) + "," + YesNoText(connected));
        // Both flags must hold in the same look; a free control on a line that is not connected
        // keeps polling.
        if (free && connected) {
            TRACE("PollOkToSendCmd",
                  "At PollOkToSendCmd(), Got needed data in " + std::to_string(attempt) + " tries");
            return true;
        }
        // A port whose thread has ended (the device went away) never comes back in place: the
        // remaining tries would only hold up the caller's run loop.
        if (!connected && !control_->PortRunning()) break;
        control_->WaitForFree(kPollWaitMs);
    }
    // Used-up tries and an ended port thread both lead here, so the control is forced free before
    // the caller learns of the failure.
    control_->ForceFree();
    return false;
}

// ---------------------------------------------------------------------------------------------
// Exchanges.

bool briobs232cardclass::SendPayload(const std::vector<uint8_t>& payload, int replyLength)
{
    // Callers must have made sure that control_ exists. A replyLength of 0 is used for the
    // commands that expect no answer, the setup and the FSP commands.
    ControlMessage message;
    message.SetPayload(payload);
    return control_->SendMessageData(message, replyLength);
}

// Accepts a reply only if its first byte repeats the request code. That byte stays in the buffer,
// so the data starts at index 1, which is also where the debug log starts. On a mismatch or an
// empty reply the caller's buffer is left as it was.
bool briobs232cardclass::ReadReply(const char* method, uint8_t code, int length, const char* rxText,
                                   std::vector<uint8_t>& buffer)
{
    std::vector<uint8_t> reply = control_->Reply(length);
    if (reply.empty() || reply[0] != code) {
        LOG_CODE(method, "Status command received does not match status command sent for bitsync", 1);
        return false;
    }
    for (std::size_t i = 1; i < reply.size(); ++i) {
        LogBitsyncDebug(cardNumber_, DebugOptions.LogEntryReadSpecialStatusByte,
                        std::string(rxText) + HexText(reply[i], 2, false));
    }
    buffer = std::move(reply);
    return true;
}

// Sends the two bytes code and kRequestEnd and collects the reply. In simulation mode it returns
// true without touching the buffer, so a caller must not take true as proof that the buffer holds
// length bytes.
bool briobs232cardclass::RequestSpecialStatus(uint8_t code, int length, std::vector<uint8_t>& buffer)
{
    TRACE("RequestSpecialStatus", "RequestSpecialStatus");
    if (!control_) {
        LOG_CARD("RequestSpecialStatus", "RequestSpecialStatus Special Status card invalid");
        return false;
    }
    if (!LockCommand()) return false;
    // The lock is kept until the reply has been read. Released after the send, it would let
    // another holder's command come between this request and its answer.
    commandlockguard unlock(lock_);
    SendPayload({code, kRequestEnd}, length);
    if (SimulationMode) return true;
    if (!PollOkToSendCmd()) {
        LOG_CARD("RequestSpecialStatus", "Couldn't get rsponse for command 0x" + HexText(code, 2, false));
        return false;
    }
    return ReadReply("RequestSpecialStatus", code, length, "RequestSpecialStatus rx byte is ", buffer);
}

// Ends a command that has no reply. Nothing reports its completion, so a fixed wait stands in for
// it before the exchange is closed and the command bytes are cleared.
void briobs232cardclass::FinishCommand()
{
    Wait(kFinishWaitMs);
    // Tested after the wait, so a control dropped in the meantime is not used.
    if (control_) control_->FinishExchange();
    CommandArray.fill(0);
    CommandCount = 0;
}

// ---------------------------------------------------------------------------------------------
// The card exchange over the control channel.

bool briobs232cardclass::RequestEeprom(int, uint8_t startWord, uint8_t countByte, int length,
                                       std::vector<uint8_t>& reply)
{
    // This first poll stands before the lock, so waiting for a busy channel does not keep other
    // lock holders out. The second poll runs under the lock and waits for the reply. The unnamed
    // card number is ignored, since this object serves one card.
    if (!PollOkToSendCmd()) {
        LOG_CARD("RequestSpecialStatusEEPROM", "rx buff not empty failed ");
        return false;
    }
    if (!LockCommand()) return false;
    commandlockguard unlock(lock_);
    SendPayload({kReqEeprom, startWord, countByte, kRequestEnd}, length);
    if (!PollOkToSendCmd()) {
        LOG_CARD("RequestSpecialStatusEEPROM", "Couldn't get response for command ");
        return false;
    }
    return ReadReply("RequestSpecialStatusEEPROM", kReqEeprom, length, "RequestSpecialStatusEEPROM rx byte is ",
                     reply);
}

// Builds the setup command and sends it without asking for a reply. True therefore means that the
// command was issued, not that the card confirmed the setup. Its log lines carry the name
// SendCompleteBitsyncSetup.
bool briobs232cardclass::SendSetup(int, const bitsyncsetupstruct& setup, bool quickReact)
{
    if (!PollOkToSendCmd()) {
        LOG_CARD("SendCompleteBitsyncSetup", "Buffer Not Empty for sending failed ");
        return false;
    }
    const bool debug = DebugOptions.DebugFilePresent;
    if (debug) {
        LOG_CARD("SendCompleteBitsyncSetup", kDashes);
        LOG_CARD("SendCompleteBitsyncSetup", " BRIO SendCompleteBitsyncSetup Routine START");
    }
    if (!LockCommand()) return false;
    commandlockguard unlock(lock_);
    // Filled only once the lock is held, because the array and its count are members shared by
    // successive commands.
    FillInCommandAry(setup, quickReact, DebugOptions.DebugPrnStuff, CommandArray.data(), CommandCount);
    // Only the filled part goes out: with a CommandCount of 3 these are elements 0 to 2.
    const std::vector<uint8_t> bytes(CommandArray.begin(), CommandArray.begin() + CommandCount);
    SendPayload(bytes, 0);
    if (debug) {
        std::string sent = std::to_string(CommandCount) + " commands sent = ";
        for (uint8_t b : bytes) sent += HexText(b, 2, false) + " ";
        LOG_CARD("SendCompleteBitsyncSetup", sent);
    }
    FinishCommand();
    if (debug) {
        LOG_CARD("SendCompleteBitsyncSetup", kDashes);
        LOG_CARD("SendCompleteBitsyncSetup", " BRIO SendCompleteBitsyncSetup Routine END");
    }
    return true;
}

// FSP mode on goes out without the command lock; off takes it.
bool briobs232cardclass::SendFspCommand(int, bool on, const std::vector<uint8_t>& bytes)
{
    // There is no poll before an FSP command; the existence of the control is the one condition
    // checked for both directions.
    if (!control_) return false;
    if (on) {
        SendPayload(bytes, 0);
        FinishCommand();
        return true;
    }
    if (!LockCommand()) return false;
    commandlockguard unlock(lock_);
    SendPayload(bytes, 0);
    FinishCommand();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The card operations of this card.

bool briobs232cardclass::GetProductConfigIdStatus(uint8_t& option20mbit, uint8_t& optionbert, uint32_t& high,
                                                  uint32_t& low)
{
    return operations_.GetProductConfigIdStatus(cardNumber_, option20mbit, optionbert, high, low);
}

bool briobs232cardclass::GetBitSyncOperationalStatus(uint8_t& inputsignalabovethreshold, uint8_t& plllocked,
                                                     uint8_t& inputqualityabovethreshold, uint8_t& opstatusbit3,
                                                     bool& usingFsp, uint8_t& framesynclocked,
                                                     uint8_t& opstatusbit6, uint8_t& opstatusbit7)
{
    // Seven of the eight outputs are uint8_t references, so a swapped pair would still compile.
    // Only usingFsp, a bool, is held in its place by its type.
    return operations_.GetBitSyncOperationalStatus(cardNumber_, inputsignalabovethreshold, plllocked,
                                                   inputqualityabovethreshold, opstatusbit3, usingFsp, framesynclocked,
                                                   opstatusbit6, opstatusbit7);
}

bool briobs232cardclass::GetLinkAnalysisOperationalStatus(uint8_t& prnlocked, uint8_t& prnhistory,
                                                          uint8_t& errorcountoverflow)
{
    return operations_.GetLinkAnalysisOperationalStatus(cardNumber_, prnlocked, prnhistory, errorcountoverflow);
}

bool briobs232cardclass::GetLinkAnalysisBitCountStatus(uint32_t& clockcount)
{
    return operations_.GetLinkAnalysisBitCountStatus(cardNumber_, clockcount);
}

bool briobs232cardclass::GetLinkAnalysisErrorCountStatus(uint32_t& errorcount)
{
    return operations_.GetLinkAnalysisErrorCountStatus(cardNumber_, errorcount);
}

bool briobs232cardclass::GetBITStatus(uint8_t& overallbitstatus, uint8_t& serialinterfacestatus,
                                      uint8_t& internalswversionstatus, uint8_t& syncpcmgenstatus,
                                      uint8_t& powermonitorstatus)
{
    return operations_.GetBITStatus(cardNumber_, overallbitstatus, serialinterfacestatus, internalswversionstatus,
                                    syncpcmgenstatus, powermonitorstatus);
}

bool briobs232cardclass::GetOffsetFrequencyStatus(std::string& text)
{
    return operations_.GetOffsetFrequencyStatus(cardNumber_, text);
}

bool briobs232cardclass::GetSignalVoltageStatus(std::string& text)
{
    return operations_.GetSignalVoltageStatus(cardNumber_, text);
}

bool briobs232cardclass::GetEstimatedEsNoStatus(std::string& text, bool usingFsp, int16_t& fspcount)
{
    // Here usingFsp is an input, while GetBitSyncOperationalStatus hands it out through a
    // reference.
    return operations_.GetEstimatedEsNoStatus(cardNumber_, text, usingFsp, fspcount);
}

bool briobs232cardclass::GetBitsyncLockStatus(bitsyncstate& state, bitsyncstatusstruct& status,
                                              bitsyncsetupstruct& setup)
{
    return operations_.GetBitsyncLockStatus(cardNumber_, state, status, setup);
}

bool briobs232cardclass::GetBitsyncStatus(bitsyncstate& state, bitsyncstatusstruct& status,
                                          bitsyncsetupstruct& setup)
{
    return operations_.GetBitsyncStatus(cardNumber_, state, status, setup);
}

bool briobs232cardclass::SendCompleteBitsyncSetup(bitsyncsetupstruct& setup, bool quickReactMode)
{
    return operations_.SendCompleteBitsyncSetup(cardNumber_, setup, quickReactMode);
}

bool briobs232cardclass::RequestSpecialStatusEEPROM(uint8_t startWord, int count, int length,
                                                    std::vector<uint8_t>& buffer)
{
    // The operation takes length before count, the reverse of this method. Both are int, so the
    // compiler would not notice a mix-up.
    return operations_.RequestSpecialStatusEEPROM(cardNumber_, startWord, buffer, length, count);
}

bool briobs232cardclass::GetBitsyncEepromValues(uint8_t startWord, std::array<int16_t, 64>& words)
{
    return operations_.GetBitsyncEepromValues(cardNumber_, startWord, words);
}

bool briobs232cardclass::GetBsEnableFspOption(uint8_t& flag)
{
    return operations_.GetBsEnableFspOption(cardNumber_, flag);
}

bool briobs232cardclass::EnableBsFspSigQualMode(int32_t bitsPerFrame, int32_t fspLen, int32_t fspTolerance,
                                                uint32_t fspMsw, uint32_t fspLsw)
{
    return operations_.EnableBsFspSigQualMode(cardNumber_, bitsPerFrame, fspLen, fspTolerance, fspMsw, fspLsw);
}

bool briobs232cardclass::DisableBsFspSigQualMode()
{
    return operations_.DisableBsFspSigQualMode(cardNumber_);
}

bool briobs232cardclass::GetBsFspCount(bitsyncstatusstruct& status, bitsyncsetupstruct& setup, int32_t& count)
{
    // The count comes before the setup here, unlike in this method's own parameter list.
    return operations_.GetBsFspCount(cardNumber_, status, count, setup);
}

void briobs232cardclass::LogAllStatusOnSetup()
{
    operations_.LogAllStatusOnSetup(cardNumber_);
}

// ---------------------------------------------------------------------------------------------
// Start-up.

bool briobs232cardclass::DoAfterConstructor(bitsyncentrystruct& entry)
{
    TRACE("DoAfterConstructor", "DoAfterConstructor");
    // The pointer is kept, so the entry must live as long as this object uses it. It and the
    // fields below are reset even when the probe then cannot run.
    entry_ = &entry;
    BModeInUse = false;
    NewFirmwareFormat = false;
    FirmwareDateCode = 0;
    CommandArray.fill(0);
    CommandCount = 0;
    // Words that the probe does not fill read -1 instead of a value left from an earlier probe.
    EepromValues.fill(-1);
    // The probe needs a channel, so InitComm or ReInitComm has to succeed before this call.
    if (!control_) {
        LOG_CARD("DoAfterConstructor", "No 232 Control for bitsync #" + std::to_string(cardNumber_ + 1));
        return false;
    }
    return operations_.ProbeCard(cardNumber_, entry, EepromValues);
}
