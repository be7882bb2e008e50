// Byte layout and value tables of the COM port settings.
#include "Common/rs232/ComPortConfig.h"

#include <cstring>

namespace {

// Writes the least significant byte first, whatever the machine's own order: 9600 (0x2580) becomes
// 80 25 00 00. The shifts work on the unsigned value, so negative numbers keep their bit pattern.
void PutI32(uint8_t* out, std::size_t at, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The reverse of PutI32; each byte is widened to 32 bits before the shift, so the top byte does
// not run into a sign bit.
int32_t GetI32(const uint8_t* in, std::size_t at)
{
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
    return static_cast<int32_t>(v);
}

// The negative check comes first because the cast to an unsigned size would turn -1 into a huge
// index.
template <std::size_t N>
std::string TableText(const std::array<const char*, N>& table, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < N ? table[static_cast<std::size_t>(index)] : "";
}

}  // namespace

// The position in each of these tables is the index held in the settings, so reordering or
// inserting entries changes the meaning of stored records and files.
const std::array<const char*, 32> kPortNames{
    "COM1",  "COM2",  "COM3",  "COM4",  "COM5",  "COM6",  "COM7",  "COM8",  "COM9",  "COM10", "COM11",
    "COM12", "COM13", "COM14", "COM15", "COM16", "COM17", "COM18", "COM19", "COM20", "COM21", "COM22",
    "COM23", "COM24", "COM25", "COM26", "COM27", "COM28", "COM29", "COM30", "COM31", "COM32"};
// Entries 0 to 18 must stay in step with kRates in BaudRateOf: index 6 is 9600 in both. The last
// entry, 19, has no rate of its own and selects the user baud.
const std::array<const char*, 20> kBaudTexts{"110",   "300",   "600",    "1200",   "2400",   "4800",   "9600",
                                             "14400", "19200", "28750",  "28800",  "38400",  "56000",  "57600",
                                             "58500", "115200", "128000", "230400", "256000", "USERDEF"};
const std::array<const char*, 5> kParityTexts{"NONE", "ODD", "EVEN", "MARK", "SPACE"};
const std::array<const char*, 4> kDataBitsTexts{"FIVE", "SIX", "SEVEN", "EIGHT"};
const std::array<const char*, 3> kStopBitsTexts{"ONE", "ONE POINT FIVE", "TWO"};
const std::array<const char*, 6> kFlowControlTexts{"NONE", "CTS", "DSR", "DTR", "XON", "RTS"};

// The length is bounded by the array, so a name that fills all 32 bytes without a NUL is still
// read within bounds.
std::string ComPortConfig::DeviceNameText() const
{
    return std::string(DeviceName.data(), ::strnlen(DeviceName.data(), DeviceName.size()));
}

void ComPortConfig::SetDeviceName(const std::string& text)
{
    // Clearing the whole array first removes the rest of a longer old name and supplies the NUL,
    // since at most 10 of the 32 bytes are copied. It also keeps equal names equal under the
    // bytewise comparison of operator==.
    DeviceName.fill('\0');
    std::memcpy(DeviceName.data(), text.data(), std::min(text.size(), kDeviceNameCopied));
}

// Goes field by field because the struct in memory may hold padding that the record lacks. The
// one-byte flag at 60 puts ReadSize at the odd offset 61 and WriteCount at 65, which ends the
// record at 69.
void EncodeComPortConfig(const ComPortConfig& c, uint8_t* out)
{
    using namespace comportoffsets;
    PutI32(out, kPortIndex, c.PortIndex);
    for (std::size_t i = 0; i < kDeviceNameSize; ++i) out[kDeviceName + i] = static_cast<uint8_t>(c.DeviceName[i]);
    PutI32(out, kBaudIndex, c.BaudIndex);
    PutI32(out, kUserBaud, c.UserBaud);
    PutI32(out, kFlowControl, c.FlowControl);
    PutI32(out, kDataBits, c.DataBits);
    PutI32(out, kParity, c.Parity);
    PutI32(out, kStopBits, c.StopBits);
    out[kModemEvents] = c.ModemEvents ? 1 : 0;
    PutI32(out, kReadSize, c.ReadSize);
    PutI32(out, kWriteCount, c.WriteCount);
}

// Numbers are taken as they stand, with no range check; the text functions and BaudRateOf cope
// with indices outside their tables.
ComPortConfig DecodeComPortConfig(const uint8_t* in)
{
    using namespace comportoffsets;
    ComPortConfig c;
    c.PortIndex = GetI32(in, kPortIndex);
    for (std::size_t i = 0; i < kDeviceNameSize; ++i) c.DeviceName[i] = static_cast<char>(in[kDeviceName + i]);
    // Overwrites the last byte even if the record used it, so a full-length name loses its 32nd
    // character.
    c.DeviceName[kDeviceNameSize - 1] = '\0';
    c.BaudIndex = GetI32(in, kBaudIndex);
    c.UserBaud = GetI32(in, kUserBaud);
    c.FlowControl = GetI32(in, kFlowControl);
    c.DataBits = GetI32(in, kDataBits);
    c.Parity = GetI32(in, kParity);
    c.StopBits = GetI32(in, kStopBits);
    // Any nonzero byte counts as true, and encoding it again writes 1.
    c.ModemEvents = in[kModemEvents] != 0;
    c.ReadSize = GetI32(in, kReadSize);
    c.WriteCount = GetI32(in, kWriteCount);
    return c;
}

ComPortConfig DefaultPortSettings()
{
    ComPortConfig c;
    c.SetDeviceName(kPortNames[0]);
    return c;
}

std::string PortNameText(int index) { return TableText(kPortNames, index); }
std::string BaudText(int index) { return TableText(kBaudTexts, index); }
std::string ParityText(int index) { return TableText(kParityTexts, index); }
std::string DataBitsText(int index) { return TableText(kDataBitsTexts, index); }
std::string StopBitsText(int index) { return TableText(kStopBitsTexts, index); }
std::string FlowControlText(int index) { return TableText(kFlowControlTexts, index); }

uint32_t BaudRateOf(int baudIndex, int32_t userBaud)
{
    static constexpr std::array<uint32_t, 19> kRates{110,   300,   600,   1200,  2400,   4800,   9600,
                                                     14400, 19200, 28750, 28800, 38400,  56000,  57600,
                                                     58500, 115200, 128000, 230400, 256000};
    // Has to come before the range check, since 19 is just past the end of kRates and would give
    // 0. A zero or negative user baud also gives 0.
    if (baudIndex == kUserDefinedBaudIndex) return userBaud > 0 ? static_cast<uint32_t>(userBaud) : 0;
    if (baudIndex < 0 || baudIndex >= static_cast<int>(kRates.size())) return 0;
    return kRates[static_cast<std::size_t>(baudIndex)];
}

int DataBitsOf(int dataBitsIndex)
{
    // Index 1 gives 5 + 1 = 6; index 3 and anything out of range give 8.
    return dataBitsIndex >= 0 && dataBitsIndex <= 2 ? 5 + dataBitsIndex : 8;
}

bool ValidPortIndex(int portIndex)
{
    return portIndex >= 0 && portIndex < kComPortCount;
}
