#pragma once
#include <array>
#include <cstdint>
#include <string>

std::array<uint8_t, 4> ParseIpText(const std::string& text);
std::string NormalizeIpText(const std::string& text);  // 10.1.2.30 -> 010.001.002.030
bool GetLocalHostName(std::string& text);
bool GetLocalHostIp(std::string& text, std::string& hostName, std::array<uint8_t, 4>& bytes);
// The first IPv4 address of a given host name (GetLocalHostIp resolves the local host's name).
bool GetHostIpOf(const std::string& hostName, std::string& text, std::array<uint8_t, 4>& bytes);
std::string WinsockErrorText(int code);
