#pragma once
// The hosts a remote may show, by IPv4 address, and their file "Config/RemHostList.host"
// (section "CLIENT IP ADDRESSES", keys "Client 0" .. "Client 31"). An entry's position is its
// host number everywhere in the remote: box, menu item, "Viewing Tarn Number" (position + 1).
// Its host id, the last byte of its address, is the target host of every command to it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kMaxRemoteHosts = 32;

struct RemoteHostList {
    int count = 0;
    std::array<std::string, kMaxRemoteHosts> ipTexts;  // entries 0 .. count - 1; the others empty
    std::array<uint32_t, kMaxRemoteHosts> hostIds{};   // the last address byte of each entry
};

std::string HostListPath();  // StartDirectory + "/Config/RemHostList.host"

// Empties the list (ids are only overwritten for the entries read), then reads "Client 0" on,
// stopping at the first key that is missing, empty or longer than 255 characters. A value that
// fails the host manager's address rule (logged) or whose normalised form (ddd.ddd.ddd.ddd) is
// already listed is skipped; any other is appended normalised. A missing file is an empty list.
void ReadHostList(const std::string& path, RemoteHostList& list);

// Keeps the previous file as ".BAK", then replaces it with "Client n" for every entry; an empty
// list leaves no file. False (logged, the file as it was) when it could not be written.
bool WriteHostList(const std::string& path, const RemoteHostList& list);

// Appends an entry: the text as it is, its host id the text's last address byte; false when the
// list is full.
bool AppendHost(RemoteHostList& list, const std::string& text);

// The position of the entry whose text equals the sender's normalised address; -1 for a sender
// that is not listed.
int HostPositionOf(const RemoteHostList& list, const std::string& normalisedSender);

// The host manager's address rule: four groups of one to three decimal digits separated by dots,
// each 0 to 255 (leading zeros allowed), and not 255.255.255.255.
bool IsHostAddressText(const std::string& text);

// The host manager's check of its entry cells, top to bottom: empty cells are skipped; the k-th
// non-empty cell (k from 1) is accepted as typed when it passes the rule, else k is reported.
struct HostEntryCheck {
    std::vector<std::string> accepted;
    std::vector<int> invalidHosts;
};
HostEntryCheck CheckHostEntries(const std::vector<std::string>& cells);

// A list of the texts as given (at most kMaxRemoteHosts), each with its host id.
RemoteHostList HostListOf(const std::vector<std::string>& texts);
