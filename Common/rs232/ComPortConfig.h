#pragma once
// The settings of one COM port (the record the port, the control channel, the card object and the
// COM configuration file share) and the value tables behind its indices. The record is 69 bytes,
// packed, little-endian; it is encoded and decoded field by field.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kComPortConfigSize = 69;
inline constexpr std::size_t kDeviceNameSize = 32;
inline constexpr std::size_t kDeviceNameCopied = 10;  // characters kept of a port name
inline constexpr int kComPortCount = 32;
inline constexpr int kUserDefinedBaudIndex = 19;

struct ComPortConfig {
    int32_t PortIndex = 0;                         // 0 = COM1 .. 31 = COM32
    std::array<char, kDeviceNameSize> DeviceName{};  // NUL-terminated
    int32_t BaudIndex = 6;                         // 9600; 19 = the user baud applies
    int32_t UserBaud = 9600;
    int32_t FlowControl = 0;
    int32_t DataBits = 3;                          // index: EIGHT
    int32_t Parity = 0;
    int32_t StopBits = 0;
    bool ModemEvents = false;
    int32_t ReadSize = 1;
    int32_t WriteCount = 0;

    std::string DeviceNameText() const;
    // Copies at most kDeviceNameCopied characters of text into DeviceName.
    void SetDeviceName(const std::string& text);

    bool operator==(const ComPortConfig&) const = default;
};

// Byte offsets of the fields in the 69-byte record.
namespace comportoffsets {
inline constexpr std::size_t kPortIndex = 0;
inline constexpr std::size_t kDeviceName = 4;
inline constexpr std::size_t kBaudIndex = 36;
inline constexpr std::size_t kUserBaud = 40;
inline constexpr std::size_t kFlowControl = 44;
inline constexpr std::size_t kDataBits = 48;
inline constexpr std::size_t kParity = 52;
inline constexpr std::size_t kStopBits = 56;
inline constexpr std::size_t kModemEvents = 60;
inline constexpr std::size_t kReadSize = 61;
inline constexpr std::size_t kWriteCount = 65;
}  // namespace comportoffsets

// Writes exactly kComPortConfigSize bytes at out / reads exactly that many from in. The decoded
// device name is always NUL-terminated.
void EncodeComPortConfig(const ComPortConfig& config, uint8_t* out);
ComPortConfig DecodeComPortConfig(const uint8_t* in);

// The settings of a new port object: COM1 at 9600 bit/s, 8 data bits, no parity, one stop bit.
ComPortConfig DefaultPortSettings();

// Value tables: index -> text. Out-of-range indices give "".
extern const std::array<const char*, 32> kPortNames;
extern const std::array<const char*, 20> kBaudTexts;
extern const std::array<const char*, 5> kParityTexts;
extern const std::array<const char*, 4> kDataBitsTexts;
extern const std::array<const char*, 3> kStopBitsTexts;
extern const std::array<const char*, 6> kFlowControlTexts;

std::string PortNameText(int index);
std::string BaudText(int index);
std::string ParityText(int index);
std::string DataBitsText(int index);
std::string StopBitsText(int index);
std::string FlowControlText(int index);

// Bits per second of a baud index: the table's number for 0..18, the user baud for 19, else 0.
uint32_t BaudRateOf(int baudIndex, int32_t userBaud);
// Data bits of a data-bits index: 5, 6, 7 for 0..2, 8 for any other index.
int DataBitsOf(int dataBitsIndex);
bool ValidPortIndex(int portIndex);
