/*
 * Converts IPv4 addresses between text and bytes and finds the address of this PC or of a named
 * host. There are two parsers: ParseIpText yields four bytes whatever it is given, while ParseIpv4
 * refuses anything but a complete address. The lookups return false on failure and leave the
 * reason in the text parameter, with system errors first mapped to Winsock numbers and then to
 * wording. The address of this PC comes from its interfaces, yet its host name must be readable
 * first.
 */
#include "VexLibs/VexNetUtils.h"

#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexLocalAddress.h"
#include "VexLibs/VexNumberUnit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <unistd.h>

namespace {

// The socket error numbers under which the host name and address failures are reported.
int HostNameErrorCode(int error)
{
    // Any other errno becomes 0, for which HostNameErrorText gives an empty text.
    return error == ENAMETOOLONG ? 10014 : 0;
}

// Translates getaddrinfo results into the numbers WinsockErrorText knows; 0 ends there as "Unk
// Error".
int ResolverErrorCode(int error)
{
    switch (error) {
    case EAI_NONAME:
        return 11001;
    case EAI_AGAIN:
        return 11002;
    case EAI_FAIL:
        return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return 11004;
#endif
    default:
        return 0;
    }
}

std::string HostNameErrorText(int code)
{
    switch (code) {
    case 10014:
        return "The namelen parameter is too small.";
    case 10036:
        return "A blocking Windows Sockets operation is in progress.";
    case 10050:
        return "The Windows Sockets implementation has detected that the network subsystem has failed.";
    case 10093:
        return "A successful WSAStartup must occur before using this function.";
    default:
        return std::string();
    }
}

// A remark about the address choice is logged once per run, however many links ask.
void LogOnce(const std::string& text)
{
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        // The lock covers only the set and is released before LogInfo runs. The whole text is the
        // key, so a remark with a changed address is logged again.
        std::lock_guard<std::mutex> guard(mutex);
        if (!logged.insert(text).second) {
            return;
        }
    }
    LogInfo(text, 0);
}

}  // namespace

std::array<uint8_t, 4> ParseIpText(const std::string& text)
{
    std::array<uint8_t, 4> bytes{0, 0, 0, 0};
    // The added dot closes the last part, so each part is found the same way. "10.1" becomes
    // "10.1.", gives 10 and 1, then leaves nothing to find, and the result is 10.1.0.0. Text after
    // a fourth part is ignored.
    std::string rest = text + ".";
    for (size_t i = 0; i < bytes.size(); ++i) {
        const std::string::size_type dot = rest.find('.');
        if (dot == std::string::npos) {
            break;
        }
        bool ok = false;
        // Only the low eight bits are kept: a value of 300 is stored as 44.
        bytes[i] = static_cast<uint8_t>(TextToUnsigned(rest.substr(0, dot), 10, ok) & 0xFFu);
        rest.erase(0, dot + 1);
    }
    return bytes;
}

std::string NormalizeIpText(const std::string& text)
{
    const std::array<uint8_t, 4> b = ParseIpText(text);
    // Four numbers of three digits and three dots take 15 characters plus the terminator.
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%03u.%03u.%03u.%03u", b[0], b[1], b[2], b[3]);
    return buffer;
}

std::optional<std::array<uint8_t, 4>> ParseIpv4(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    const std::string t = text.substr(first, last - first + 1);

    std::array<uint8_t, 4> bytes{};
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= t.size() || t[pos] != '.') return std::nullopt;
            ++pos;
        }
        int value = 0;
        int digits = 0;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
            // Stopping at the fourth digit keeps value at 999 or less, so the multiplication
            // cannot overflow on a long run of digits.
            if (++digits > 3) return std::nullopt;
            value = value * 10 + (t[pos] - '0');
            ++pos;
        }
        // An empty part is refused here, as in "1..2.3"; 256 to 999 pass the digit count and fail
        // on the range.
        if (digits == 0 || value > 255) return std::nullopt;
        bytes[part] = static_cast<uint8_t>(value);
    }
    if (pos != t.size()) return std::nullopt;
    return bytes;
}

std::string DottedIpText(const std::array<uint8_t, 4>& bytes)
{
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

std::array<uint8_t, 4> Ipv4BytesOf(const in_addr& address)
{
    std::array<uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &address.s_addr, 4);  // network order: first octet first
    return bytes;
}

bool GetLocalHostName(std::string& text)
{
    char buffer[512];
    if (::gethostname(buffer, sizeof buffer) != 0) {
        text = HostNameErrorText(HostNameErrorCode(errno));
        return false;
    }
    // A name cut to the buffer's length may come back without a terminator.
    buffer[sizeof buffer - 1] = '\0';
    text = buffer;
    return true;
}

bool GetHostIpOf(const std::string& hostName, std::string& text, std::array<uint8_t, 4>& bytes)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type is named so that the resolver does not repeat each address for every type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(hostName.c_str(), nullptr, &hints, &found);
    // On failure bytes keeps its old value. A success code without an entry maps to 0 and so reads
    // "Unk Error".
    if (rc != 0 || found == nullptr) {
        text = WinsockErrorText(ResolverErrorCode(rc));
        if (found != nullptr) {
            ::freeaddrinfo(found);
        }
        return false;
    }
    // The cast holds because the hints restrict the answer to AF_INET.
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    bytes = Ipv4BytesOf(address->sin_addr);
    ::freeaddrinfo(found);
    text = DottedIpText(bytes);
    return true;
}

bool GetLocalHostIp(std::string& text, std::string& hostName, std::array<uint8_t, 4>& bytes)
{
    if (!GetLocalHostName(hostName)) {
        // After a failure hostName holds the reason and not a name, so it is copied to text.
        text = hostName;
        return false;
    }
    const PlatformConfig& config = ThePlatformConfig();
    const LocalAddressChoice choice =
        ChooseLocalAddress(ListIpv4Interfaces(), config.BroadcastAddress, config.HostAddress);
    if (!choice.remark.empty()) {
        LogOnce(choice.remark);
    }
    if (!choice.found) {
        text = WinsockErrorText(11004);
        return false;
    }
    bytes = choice.address;
    text = DottedIpText(bytes);
    return true;
}

std::string WinsockErrorText(int code)
{
    switch (code) {
    case 10004:
        return "The (blocking) call was canceled using WSACancelBlockingCall.";
    case 10036:
        return "A blocking Windows Sockets operation is in progress.";
    case 10050:
        return "The Windows Sockets implementation has detected that the network subsystem has failed.";
    case 10093:
        return "A successful WSAStartup must occur before using this function.";
    case 11001:
        return "Authoritative Answer Host not found.";
    case 11002:
        return "Non-Authoritative Host not found, or SERVERFAIL.";
    case 11003:
        return "Nonrecoverable errors: FORMERR, REFUSED, NOTIMP.";
    case 11004:
        return "Valid name, no data record of requested type.";
    default:
        return "Unk Error";
    }
}
