#pragma once
// Network helpers: IPv4 texts, this PC's name and its own address.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct in_addr;

std::array<uint8_t, 4> ParseIpText(const std::string& text);
std::string NormalizeIpText(const std::string& text);  // 10.1.2.30 -> 010.001.002.030
// Parses a dotted IPv4 text of four decimal parts 0..255 (one to three digits each, leading
// zeros allowed, blanks around the text ignored); std::nullopt for anything else.
std::optional<std::array<uint8_t, 4>> ParseIpv4(const std::string& text);
// The four bytes in plain decimal joined by "." (no padding).
std::string DottedIpText(const std::array<uint8_t, 4>& bytes);
// The four bytes of a sockets API address, first octet first.
std::array<uint8_t, 4> Ipv4BytesOf(const in_addr& address);
bool GetLocalHostName(std::string& text);
// This PC's IPv4 address, chosen from its network interfaces by the rule of VexLocalAddress.h
// with the Network settings of "Config/Platform.cfg" (BroadcastAddress, HostAddress); the host
// name is only reported. text is the address in plain decimal; on failure it is the reason.
bool GetLocalHostIp(std::string& text, std::string& hostName, std::array<uint8_t, 4>& bytes);
// The first IPv4 address of a given host name.
bool GetHostIpOf(const std::string& hostName, std::string& text, std::array<uint8_t, 4>& bytes);
std::string WinsockErrorText(int code);
