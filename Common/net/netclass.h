#pragma once
// The network link of one VOR box. It finds this PC's network identity, owns the status and
// command record buffers, broadcasts records over UDP and hands every accepted record of the
// other side to its owner's callback on the user-interface thread.
//
//   host:   sends status records to StatusPort, receives command records on CommandPort
//   remote: sends command records to CommandPort, receives status records on StatusPort
//
// Destination address and ports come from "Config/Platform.cfg" (section Network). Without a
// network identity the link has no buffers, no sockets and sends and receives nothing.
//
// Who is heard: a host carries out commands only from the senders RemoteSenderFilter.h admits
// (AllowedRemotes, else its own networks). With a site key (KeyFile, SiteKey.h) every record
// goes out with its key trailer and only records with a valid, new trailer are taken; a key
// file that cannot be used stops the link from sending or taking any record. Refused records of
// the right size are logged once a minute per sender (SenderLogLimiter.h).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/model/NetRecords.h"
#include "Common/net/RemoteSenderFilter.h"
#include "Common/net/SenderLogLimiter.h"
#include "Common/net/SiteKey.h"

class UdpReceiver;

// kind: kNetKindCommand (a command record arrived, host) or kNetKindStatus (a status record
// arrived, remote). sender: the sender's IPv4 address as ddd.ddd.ddd.ddd.
using NetCallback = std::function<void(const std::string& sender, NetStatusBuffer& statusBuffer,
                                       NetCommandBuffer& commandBuffer, int kind)>;

inline constexpr int kNetKindStatus = 0;
inline constexpr int kNetKindCommand = 1;

// Largest datagram the link looks at; anything longer is dropped unread.
inline constexpr int kMaxNetDatagram = 1540;

// One record as it went on the wire, for the program's recording: the datagram's addresses and
// ports and its bytes (the key trailer included where it had one). kind: kNetKindStatus or
// kNetKindCommand.
struct NetWireDatagram {
    std::array<uint8_t, 4> sourceAddress{};
    uint16_t sourcePort = 0;
    std::array<uint8_t, 4> destinationAddress{};
    uint16_t destinationPort = 0;
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    int kind = kNetKindStatus;
};
// Told of every record the link sent (whole), and of every record it took and handed on: a
// host's commands for it, a remote's status records.
using NetWireTap = std::function<void(const NetWireDatagram&)>;

// The identity a link takes instead of asking the system (tests, demos on loopback).
struct NetIdentity {
    bool found = true;     // false: behave as a PC without a network identity
    std::string pcName;
    std::string ipText;    // dotted IPv4
};

class netclass {
public:
    // receives false: the link only sends; it binds no receiver (a remote has one receiver for
    // all its boxes, as only one of several sockets bound to one port gets unicast records).
    // The Windows build also took the main window's handle and the form owning its receiving
    // component; this link owns its receiver and hands records to the callback, so neither is taken.
    netclass(int boxIndex, bool isHost, NetCallback callback, bool receives = true);
    ~netclass();
    netclass(const netclass&) = delete;
    netclass& operator=(const netclass&) = delete;

    // Host: broadcast the status buffer. Remote: broadcast the command buffer. Return true when
    // the whole record went out.
    bool SendStatus();
    bool SendCommand();

    // The record buffers; absent (null) when the link has no network identity.
    bool HasBuffers() const { return statusBuffer_ && commandBuffer_; }
    NetStatusBuffer* StatusBuffer() { return statusBuffer_.get(); }
    NetCommandBuffer* CommandBuffer() { return commandBuffer_.get(); }

    uint32_t HostId() const { return hostId_; }
    bool NetworkMode() const { return networkMode_; }
    bool NetworkSetUp() const { return networkSetUp_; }
    const std::string& IpAddressText() const { return ipAddressText_; }
    const std::string& PcName() const { return pcName_; }
    int BoxIndex() const { return boxIndex_; }
    bool IsHost() const { return isHost_; }

    // True once the receiver is bound to its port; SendSocketOpen once the send socket exists.
    bool ReceiverOpen() const;
    bool SendSocketOpen() const { return sendSocket_ >= 0; }

    // Whether records carry the site key's trailer; KeyRefused: KeyFile is set but the file was
    // refused, so the link sends and takes nothing.
    bool Keyed() const { return keyed_ != nullptr; }
    bool KeyRefused() const { return keyRefused_; }

    void SetWireTap(NetWireTap tap) { tap_ = std::move(tap); }

    // Tests and demos: links constructed afterwards take this identity instead of the PC's own;
    // std::nullopt restores the lookup.
    static void OverrideIdentity(std::optional<NetIdentity> identity);
    // Tests: the interfaces whose networks count as on-link, instead of the PC's own;
    // std::nullopt restores the lookup.
    static void OverrideNetworks(std::optional<std::vector<Ipv4Interface>> interfaces);

private:
    void GetNetworkInfo();
    void OpenLink();
    void OpenSockets();
    void LoadKey();
    const std::vector<Ipv4Interface>& Networks();
    void LogRefusal(const char* what, const std::array<uint8_t, 4>& sender, const std::string& reason);
    bool SendBuffer(const uint8_t* data, std::size_t size, bool logFailure, const char* what);
    void OnDatagram(const uint8_t* data, int length, const std::array<uint8_t, 4>& sender);
    void OnCommandReceived(const uint8_t* data, int length, const std::array<uint8_t, 4>& sender);
    void OnStatusReceived(const uint8_t* data, int length, const std::array<uint8_t, 4>& sender);
    void OnUdpStatus(const std::string& text, int code);
    void Tap(const NetWireDatagram& wire);

    int boxIndex_;
    bool isHost_;
    bool receives_;
    std::string ipAddressText_ = "0.0.0.0";
    std::string pcName_;
    NetCallback callback_;
    std::unique_ptr<UdpReceiver> receiver_;
    int sendSocket_ = -1;
    // The send socket's own address and port, and where it sends (for the wire tap).
    std::array<uint8_t, 4> sendFrom_{};
    uint16_t sendFromPort_ = 0;
    std::array<uint8_t, 4> sendTo_{};
    uint16_t sendToPort_ = 0;
    NetWireTap tap_;
    uint16_t senderPort_ = 0;  // of the datagram being handled
    bool networkSetUp_ = false;
    bool networkMode_ = false;
    uint32_t hostId_ = 0;
    std::unique_ptr<NetStatusBuffer> statusBuffer_;
    std::unique_ptr<NetCommandBuffer> commandBuffer_;
    RemoteSenderFilter senderFilter_;
    std::unique_ptr<KeyedRecords> keyed_;
    bool keyRefused_ = false;
    SenderLogLimiter refusalLines_;
    std::vector<Ipv4Interface> networks_;
    double networksReadAt_ = -1;
};
