/*
 * Sets up its link once, in the constructor: identity first, then buffers, sockets and key, with
 * the receiver last. SendStatus and SendCommand both go through SendBuffer, which adds the key
 * trailer where a key is loaded and shows the sent bytes to the tap. Arriving datagrams go from
 * the receiver's handler through OnDatagram to the handler for this link's role, which runs its
 * checks before it fills a buffer and calls the tap and then the callback. The two overrides, the
 * start time and the list of logged key lines are shared by all links of the process.
 */
#include "Common/net/netclass.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

#include <QObject>

#include "Common/net/UdpReceiver.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexGlobals.h"
#include "VexLibs/VexNetUtils.h"

namespace {

std::optional<NetIdentity>& IdentityOverride() {
    static std::optional<NetIdentity> identity;
    return identity;
}

std::string DottedText(const std::array<uint8_t, 4>& bytes) {
    char text[20];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

// Looks the identity up (or takes the override). False when the PC has none.
bool FindIdentity(std::string& pcName, std::string& ipText) {
    if (const auto& forced = IdentityOverride()) {
        if (!forced->found) return false;
        pcName = forced->pcName;
        ipText = forced->ipText;
        return true;
    }
    // Works on local copies, so the caller's strings stay untouched unless both lookups succeed.
    std::string name;
    if (!GetLocalHostName(name)) return false;
    std::string ip;
    std::array<uint8_t, 4> bytes{};
    if (!GetLocalHostIp(ip, name, bytes)) return false;
    pcName = name;
    ipText = ip;
    return true;
}

// An empty list is not the same as std::nullopt: it means a PC without networks, while
// std::nullopt leads to the system's own list.
std::optional<std::vector<Ipv4Interface>>& NetworksOverride() {
    static std::optional<std::vector<Ipv4Interface>> interfaces;
    return interfaces;
}

// The steady clock does not jump when the system time is set, so list ages and log intervals stay
// right. Its zero point is arbitrary; only differences count.
double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// When this program started, on the clock of the record counters: a sender unknown to a link
// may not bring a counter from before it (ReplayWindow.h).
uint64_t ProgramStartMicros() {
    // Fixed by the first call, which comes from the first link that loads a key; later links get
    // the same value.
    static const uint64_t start = MicrosSinceEpoch();
    return start;
}

// A key file's refusal, or that a key is in use, is logged once per program run and not once per
// link (the remote has a link per host).
bool FirstKeyLine(const std::string& line) {
    // Lines are compared as whole text, so another path or another problem still gets its own
    // line.
    static std::mutex mutex;
    static std::vector<std::string> written;
    std::lock_guard<std::mutex> lock(mutex);
    if (std::find(written.begin(), written.end(), line) != written.end()) return false;
    written.push_back(line);
    return true;
}

// Interfaces are read again when the list is older than this, so an address that came or went
// counts within a few seconds without reading them for every datagram.
constexpr double kNetworksMaxAgeSeconds = 2.0;

}  // namespace

void netclass::OverrideIdentity(std::optional<NetIdentity> identity) {
    IdentityOverride() = std::move(identity);
}

// Unlike the identity, which is read once in the constructor, this is looked up at each Networks()
// call, so links that already exist follow it too.
void netclass::OverrideNetworks(std::optional<std::vector<Ipv4Interface>> interfaces) {
    NetworksOverride() = std::move(interfaces);
}

netclass::netclass(int boxIndex, bool isHost, NetCallback callback, bool receives)
    : boxIndex_(boxIndex), isHost_(isHost), receives_(receives), callback_(std::move(callback)) {
    GetNetworkInfo();
    if (networkMode_) OpenLink();
}

// The receiver goes first because its handlers hold this link's pointer and write into the buffers
// released below.
netclass::~netclass() {
    receiver_.reset();
    if (sendSocket_ >= 0) ::close(sendSocket_);
    statusBuffer_.reset();
    commandBuffer_.reset();
}

bool netclass::ReceiverOpen() const {
    return receiver_ && receiver_->IsOpen();
}

void netclass::GetNetworkInfo() {
    std::string name;
    std::string ip;
    std::optional<std::array<uint8_t, 4>> address;
    // An address text that does not parse as IPv4 counts as having no identity at all.
    if (FindIdentity(name, ip)) address = ParseIpv4(ip);
    if (!address) {
        LogInfo("This Machine Is Not Network Capable", 0);
        networkSetUp_ = false;
        networkMode_ = false;
        return;
    }
    ipAddressText_ = ip;
    pcName_ = name;
    hostId_ = (*address)[3];
    LogInfo("Machine IP Address -> " + ipAddressText_, 0);
    LogInfo("Machine PC Name -> " + pcName_, 0);
    // A loopback address still leaves networkMode_ true, so the link opens as usual; networkSetUp_
    // only keeps failed status sends out of the log.
    if (ipAddressText_.rfind("127", 0) == 0) {
        networkSetUp_ = false;
        LogInfo("This Machine Has Not had its network setup..", 255);
        LogInfo("YOU WILL GET A BUNCH OF ERROR MESSAGES IN THE LOG", 255);
    } else {
        networkSetUp_ = true;
    }
    networkMode_ = true;
}

void netclass::OpenLink() {
    try {
        statusBuffer_ = std::make_unique<NetStatusBuffer>();
    } catch (const std::bad_alloc&) {
        LogInfo("Could not allocate Status memory", 1);
        return;
    }
    try {
        commandBuffer_ = std::make_unique<NetCommandBuffer>();
    } catch (const std::bad_alloc&) {
        // Both buffers exist or neither does; the receive handlers test one and hand both to the
        // callback.
        statusBuffer_.reset();
        LogInfo("Could not allocate Command memory", 1);
        return;
    }
    OpenSockets();
    // The receiver may be bound by now, but it delivers only from the event loop, so this cannot
    // wipe a record that has arrived.
    statusBuffer_->fill(0);
    commandBuffer_->fill(0);
}

void netclass::OpenSockets() {
    const PlatformConfig& config = ThePlatformConfig();
    const uint16_t destinationPort = isHost_ ? config.StatusPort : config.CommandPort;
    const uint16_t listenPort = isHost_ ? config.CommandPort : config.StatusPort;
    const std::string kind = isHost_ ? "Status" : "Command";

    // Send socket: broadcast enabled, connected to the destination so each send is one call.
    sendSocket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    int err = sendSocket_ < 0 ? errno : 0;
    if (sendSocket_ >= 0) {
        const int one = 1;
        if (::setsockopt(sendSocket_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) err = errno;
    }
    // Also reached when only SO_BROADCAST failed; the socket is then kept and still connected
    // below.
    if (err != 0) {
        LogInfo("getting a udp " + kind + " socket failed, error result is " + std::to_string(err), err);
    }
    if (sendSocket_ >= 0) {
        const auto destination = ParseIpv4(config.BroadcastAddress);
        // No system call failed here, so EINVAL is reported in place of errno. The socket stays
        // open but unconnected, and SendSocketOpen still returns true.
        if (!destination) {
            LogInfo("BroadcastAddress is not an IPv4 address: " + config.BroadcastAddress, 1);
            LogInfo("connecting the " + kind + " udp socket failed, error result is " + std::to_string(EINVAL),
                    EINVAL);
        } else {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(destinationPort);
            const auto& b = *destination;
            to.sin_addr.s_addr = htonl((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
            if (::connect(sendSocket_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
                err = errno;
                LogInfo("connecting the " + kind + " udp socket failed, error result is " + std::to_string(err), err);
            } else {
                sendTo_ = b;
                sendToPort_ = destinationPort;
                // Asked only after connect, since that is when the system picks the local address
                // and port.
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                if (::getsockname(sendSocket_, reinterpret_cast<sockaddr*>(&from), &fromLength) == 0) {
                    sendFrom_ = Ipv4BytesOf(from.sin_addr);
                    sendFromPort_ = ntohs(from.sin_port);
                }
                // Not told (no route chosen yet): the address this link goes by.
                if (sendFrom_ == std::array<uint8_t, 4>{}) {
                    if (const auto own = ParseIpv4(ipAddressText_)) sendFrom_ = *own;
                }
            }
        }
    }

    // Only the host acts on commands, and only from the allowed senders.
    if (isHost_) {
        senderFilter_ = RemoteSenderFilter(config.AllowedRemotes);
    }
    // Comes before the receiver exists, so keyed_ and keyRefused_ no longer change once datagrams
    // can arrive.
    LoadKey();

    if (!receives_) return;
    receiver_ = std::make_unique<UdpReceiver>(
        [this](const uint8_t* data, int length, const std::array<uint8_t, 4>& sender, uint16_t senderPort) {
            senderPort_ = senderPort;
            OnDatagram(data, length, sender);
        },
        [this](const std::string& text, int code) { OnUdpStatus(text, code); });
    // A failed bind is logged through the status handler and shows in ReceiverOpen; the link can
    // still send.
    receiver_->Bind(listenPort);
}

// Ends in one of three states: a blank setting leaves records plain, a usable file sets keyed_,
// and a refused file sets keyRefused_, which SendBuffer and both receive handlers test.
void netclass::LoadKey() {
    const std::string setting = ThePlatformConfig().KeyFile;
    if (setting.find_first_not_of(" \t") == std::string::npos) return;
    const std::string path = SiteKeyPath(setting, StartDirectory);
    SiteKeyLoad load = LoadSiteKeyFile(path);
    if (!load.ok) {
        // Going on without the key would let anyone command this station again: nothing is
        // sent or taken until the file is fixed.
        keyRefused_ = true;
        const std::string line = "KeyFile " + path + " refused: " + load.problem +
                                 "; no status or command records are sent or taken";
        if (FirstKeyLine(line)) LogInfo(line, 1);
        return;
    }
    keyed_ = std::make_unique<KeyedRecords>(std::move(load.key), ProgramStartMicros());
    const std::string line = "Site key from " + path + ": records carry a key trailer";
    if (FirstKeyLine(line)) LogInfo(line, 0);
}

const std::vector<Ipv4Interface>& netclass::Networks() {
    if (const auto& forced = NetworksOverride()) {
        networks_ = *forced;
        return networks_;
    }
    const double now = SteadySeconds();
    // The negative start value forces the first read. With a list read at 10.0 s, a call at 11.5 s
    // reuses it and one at 12.3 s reads again.
    if (networksReadAt_ < 0 || now - networksReadAt_ > kNetworksMaxAgeSeconds || now < networksReadAt_) {
        networks_ = ListIpv4Interfaces();
        networksReadAt_ = now;
    }
    return networks_;
}

// The limiter is told only the sender, so different reasons for one sender share a single
// allowance, and a second reason soon after the first is not logged.
void netclass::LogRefusal(const char* what, const std::array<uint8_t, 4>& sender, const std::string& reason) {
    if (!refusalLines_.LineDue(sender, SteadySeconds())) return;
    LogInfo(std::string(what) + " from " + DottedText(sender) + " refused: " + reason, 1);
}

bool netclass::SendBuffer(const uint8_t* data, std::size_t size, bool logFailure, const char* what) {
    if (keyRefused_) return false;
    // Declared outside the block because data points into it until the send and the tap are done.
    std::vector<uint8_t> sealed;
    if (keyed_) {
        sealed = keyed_->Seal(data, size, isHost_ ? RecordKind::Status : RecordKind::Command);
        data = sealed.data();
        size = sealed.size();
    }
    // MSG_DONTWAIT makes a full send buffer fail at once instead of holding up the calling thread.
    const ssize_t sent = ::send(sendSocket_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0 && static_cast<std::size_t>(sent) == size) {
        Tap({sendFrom_, sendFromPort_, sendTo_, sendToPort_, data, size, isHost_ ? kNetKindStatus : kNetKindCommand});
        return true;
    }
    // A short send sets no errno, so EMSGSIZE stands for it.
    const int err = sent < 0 ? errno : EMSGSIZE;
    if (logFailure) {
        LogInfo(std::string("sending the ") + what + " udp buffer failed, error result is " + std::to_string(err), err);
    }
    return false;
}

bool netclass::SendStatus() {
    if (sendSocket_ < 0 || !statusBuffer_) {
        LogInfo("Status UDP Socket Not Opened", 1);
        return false;
    }
    // A PC on a loopback address fails every send; its log would fill four lines a second.
    return SendBuffer(statusBuffer_->data(), statusBuffer_->size(), networkSetUp_, "Status");
}

bool netclass::SendCommand() {
    if (sendSocket_ < 0 || !commandBuffer_) {
        LogInfo("Command UDP Socket Not Opened", 1);
        return false;
    }
    return SendBuffer(commandBuffer_->data(), commandBuffer_->size(), true, "Command");
}

void netclass::OnDatagram(const uint8_t* data, int length, const std::array<uint8_t, 4>& sender) {
    // length is the datagram's full length, of which the receiver keeps at most 2048 bytes. The
    // limit of 1540 lies below that, so whatever passes here is completely in data; a datagram of
    // 3000 bytes is dropped.
    if (length <= 0 || length > kMaxNetDatagram) return;
    if (isHost_) {
        OnCommandReceived(data, length, sender);
    } else {
        OnStatusReceived(data, length, sender);
    }
}

void netclass::OnCommandReceived(const uint8_t* data, int length, const std::array<uint8_t, 4>& sender) {
    const std::size_t size = static_cast<std::size_t>(length);
    const bool plainSize = size == kNetCommandSize;
    // With a key loaded, a record of plain size also passes the size test, so that Open judges it
    // and can give a reason for the log. Without a key, only the plain size passes.
    const bool keyedSize = size == kNetCommandSize + kRecordTrailerSize;
    if (!commandBuffer_ || keyRefused_ || !(plainSize || (keyed_ && keyedSize))) return;
    // The target host must be known before the checks are through, so the record is read from a
    // copy and commandBuffer_ keeps its last accepted command if this one is refused.
    NetCommandBuffer peek;
    std::memcpy(peek.data(), data, peek.size());
    // Refusals are logged only for commands that name this host: commands for other hosts are
    // none of its business.
    const bool forThisHost = NetCommandTargetHost(peek) == hostId_;
    // Judged before the key, so a sender that is not admitted never reaches Open.
    switch (JudgeCommandSender(sender, Networks(), senderFilter_)) {
    case CommandSenderVerdict::Accepted:
        break;
    case CommandSenderVerdict::NotListed:
        if (forThisHost) LogRefusal("Command", sender, "not in AllowedRemotes");
        return;
    case CommandSenderVerdict::OffLink:
        if (forThisHost) {
            LogRefusal("Command", sender, "not on a network of this host (AllowedRemotes can name it)");
        }
        return;
    }
    if (keyed_) {
        const KeyedRecords::Check check = keyed_->Open(data, size, kNetCommandSize, RecordKind::Command, sender);
        if (!check.accepted) {
            if (forThisHost && check.logWorthy) LogRefusal("Command", sender, check.reason);
            return;
        }
    }
    *commandBuffer_ = peek;
    // By now commandBuffer_ holds the command even if it names another host; only the tap and the
    // callback are limited to this host's own.
    if (!forThisHost) return;
    if (receiver_) {
        Tap({sender, senderPort_, receiver_->DatagramDestination(), receiver_->LocalPort(), data, size, kNetKindCommand});
    }
    if (callback_) callback_(NormalizeIpText(DottedText(sender)), *statusBuffer_, *commandBuffer_, kNetKindCommand);
}

// Has no sender or target check as commands do: a remote takes the status of each host, and the
// callback tells them apart by the sender text.
void netclass::OnStatusReceived(const uint8_t* data, int length, const std::array<uint8_t, 4>& sender) {
    const std::size_t size = static_cast<std::size_t>(length);
    const bool plainSize = size == kNetStatusSize;
    const bool keyedSize = size == kNetStatusSize + kRecordTrailerSize;
    if (!statusBuffer_ || keyRefused_ || !(plainSize || (keyed_ && keyedSize))) return;
    if (keyed_) {
        const KeyedRecords::Check check = keyed_->Open(data, size, kNetStatusSize, RecordKind::Status, sender);
        if (!check.accepted) {
            if (check.logWorthy) LogRefusal("Status record", sender, check.reason);
            return;
        }
    }
    // Copies just the record and leaves a trailer behind. The next record overwrites it, so the
    // owner has to use or copy it during the callback.
    std::memcpy(statusBuffer_->data(), data, statusBuffer_->size());
    if (receiver_) {
        Tap({sender, senderPort_, receiver_->DatagramDestination(), receiver_->LocalPort(), data, size, kNetKindStatus});
    }
    if (callback_) callback_(NormalizeIpText(DottedText(sender)), *statusBuffer_, *commandBuffer_, kNetKindStatus);
}

// wire.data points into the receive buffer or the bytes being sent, so a tap that keeps a record
// must copy it before returning.
void netclass::Tap(const NetWireDatagram& wire) {
    if (tap_) tap_(wire);
}

// The receiver reports only from Bind, so this runs while the link is being constructed, with
// errno as the code.
void netclass::OnUdpStatus(const std::string& text, int code) {
    LogInfo("UDP Receive status change to " + text, code);
}
