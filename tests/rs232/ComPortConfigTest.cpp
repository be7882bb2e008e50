// The COM settings record (69 bytes, field by field) and its value tables.
#include "Common/rs232/ComPortConfig.h"
#include "Common/rs232/SerialDevice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds the value byte by byte, so neither the host's byte order nor an unaligned offset matters.
// The top byte is made unsigned before the shift, because a byte of 0x80 or more, such as the 0xFF
// that ends -7, would not fit a signed int when moved up by 24 bits.
int32_t I32At(const uint8_t* bytes, std::size_t at)
{
    return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                static_cast<uint32_t>(bytes[at + 3]) << 24);
}

TEST(ComPortRecord, FieldsSitAtTheirOffsetsLittleEndian)
{
    ComPortConfig c;
    // Four different bytes make a wrong byte order visible: 04 must come first and 01 last.
    c.PortIndex = 0x01020304;
    c.SetDeviceName("COM12");
    c.BaudIndex = 19;
    c.UserBaud = 57600;
    c.FlowControl = 4;
    c.DataBits = 2;
    c.Parity = 3;
    c.StopBits = 1;
    c.ModemEvents = true;
    c.ReadSize = 255;
    c.WriteCount = -7;
    // The extra byte is a guard that shows whether the encoder writes past the record.
    uint8_t bytes[kComPortConfigSize + 1];
    std::memset(bytes, 0xCC, sizeof bytes);
    EncodeComPortConfig(c, bytes);
    EXPECT_EQ(bytes[kComPortConfigSize], 0xCC) << "nothing written past 69 bytes";

    using namespace comportoffsets;
    EXPECT_EQ(bytes[kPortIndex], 0x04);
    EXPECT_EQ(bytes[kPortIndex + 3], 0x01);
    // The string is read up to its terminator, so the encoder must have written a zero after the
    // name in place of the 0xCC fill.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + kDeviceName)), "COM12");
    const struct {
        std::size_t at;
        int32_t value;
    } fields[] = {{kBaudIndex, 19}, {kUserBaud, 57600}, {kFlowControl, 4}, {kDataBits, 2}, {kParity, 3},
                  {kStopBits, 1},   {kReadSize, 255},   {kWriteCount, -7}};
    for (const auto& f : fields) EXPECT_EQ(I32At(bytes, f.at), f.value) << "offset " << f.at;
    EXPECT_EQ(bytes[kModemEvents], 1);
    EXPECT_EQ(DecodeComPortConfig(bytes), c);
}

TEST(ComPortRecord, DecodingKeepsTheNameTerminatedAndAnyNonZeroFlagTrue)
{
    uint8_t bytes[kComPortConfigSize];
    // The fill leaves no zero byte in the name field, so the decoder has to supply the terminator
    // itself. It keeps 31 characters, which also shows that the ten-character cut of SetDeviceName
    // is not applied when decoding.
    std::memset(bytes, 'A', sizeof bytes);
    bytes[comportoffsets::kModemEvents] = 0x80;
    const ComPortConfig c = DecodeComPortConfig(bytes);
    EXPECT_EQ(c.DeviceNameText(), std::string(31, 'A'));
    EXPECT_TRUE(c.ModemEvents);
}

TEST(ComPortRecord, NamesAreCutToTenCharacters)
{
    ComPortConfig c;
    c.SetDeviceName("/dev/serial/by-id/usb-FTDI");
    EXPECT_EQ(c.DeviceNameText(), "/dev/seria");
}

TEST(ComPortRecord, NewPortDefaults)
{
    const ComPortConfig c = DefaultPortSettings();
    EXPECT_EQ(c.PortIndex, 0);
    EXPECT_EQ(c.DeviceNameText(), "COM1");
    EXPECT_EQ(c.BaudIndex, 6);
    EXPECT_EQ(c.UserBaud, 9600);
    EXPECT_EQ(c.DataBits, 3);
    EXPECT_EQ(c.ReadSize, 1);
    EXPECT_FALSE(c.ModemEvents);
}

TEST(ComValueTables, TextsOfEveryTable)
{
    EXPECT_EQ(kPortNames.size(), 32u);
    EXPECT_EQ(PortNameText(0), "COM1");
    EXPECT_EQ(PortNameText(31), "COM32");
    // 32 is the first index past the table and must give an empty text, as a negative index does.
    EXPECT_EQ(PortNameText(32), "");
    EXPECT_EQ(BaudText(9), "28750");
    EXPECT_EQ(BaudText(14), "58500");
    EXPECT_EQ(BaudText(19), "USERDEF");
    EXPECT_EQ(ParityText(4), "SPACE");
    EXPECT_EQ(DataBitsText(3), "EIGHT");
    EXPECT_EQ(StopBitsText(1), "ONE POINT FIVE");
    EXPECT_EQ(FlowControlText(4), "XON");
    EXPECT_EQ(FlowControlText(-1), "");
}

// The user rate counts for index 19 only. A negative one gives 0 instead of wrapping to a huge
// unsigned rate, and an index outside the table gives 0 whatever the user rate is.
TEST(ComValueTables, BaudRateOfEachIndex)
{
    const struct {
        int index;
        int32_t user;
        uint32_t rate;
    } cases[] = {{0, 0, 110},         {6, 0, 9600},         {9, 0, 28750},    {10, 0, 28800},
                 {14, 0, 58500},      {15, 0, 115200},      {18, 0, 256000},  {19, 57600, 57600},
                 {19, 31250, 31250},  {19, -5, 0},          {20, 57600, 0},   {-1, 57600, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(BaudRateOf(c.index, c.user), c.rate) << "index " << c.index;
        // Every table rate is the number in its text.
        if (c.index >= 0 && c.index <= 18) {
            EXPECT_EQ(std::to_string(c.rate), BaudText(c.index));
        }
    }
}

TEST(ComValueTables, DataBitsAndTheLineOfSettings)
{
    EXPECT_EQ(DataBitsOf(0), 5);
    EXPECT_EQ(DataBitsOf(2), 7);
    EXPECT_EQ(DataBitsOf(3), 8);
    // An index outside the table, on either side, falls back to eight data bits.
    EXPECT_EQ(DataBitsOf(9), 8);
    EXPECT_EQ(DataBitsOf(-1), 8);

    ComPortConfig c;
    c.BaudIndex = 19;
    c.UserBaud = 57600;
    c.DataBits = 1;
    c.Parity = 2;
    c.StopBits = 2;
    c.FlowControl = 4;
    // The data bits index 1 is turned into the count 6, while parity, stop bits and flow control
    // stay indices.
    EXPECT_EQ(LineOf(c), (serialline{57600, 2, 6, 2, 4}));
    c.Parity = 9;
    c.StopBits = -1;
    c.FlowControl = 6;
    EXPECT_EQ(LineOf(c), (serialline{57600, 0, 6, 0, 0})) << "out-of-table indices mean none";
}

}  // namespace
