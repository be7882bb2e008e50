/*
 * Runs an HTTP endpoint on its own thread that answers requests from the latest published
 * snapshot. Start builds the shared state, launches the thread and waits for it to report a port
 * or an error. On that thread the listener checks each new descriptor, wraps an admitted one in a
 * socket and attaches a connection object that scans incoming bytes before the HTTP library reads
 * them; requests that pass end in Answer. The publishing side touches only the mutex-guarded
 * snapshot pointer and atomics. Each party holds the state by shared_ptr, so a thread that stops
 * late can outlive the server object.
 */
#include "Common/metrics/MetricsServer.h"

#include "Common/metrics/MetricsAnswer.h"
#include "Common/net/RemoteSenderFilter.h"
#include "Common/net/SenderLogLimiter.h"
#include "VexLibs/PlatformConfig.h"
#include "VexLibs/VexErrorLog.h"
#include "VexLibs/VexNetUtils.h"

#include <QDeadlineTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Answers waiting unsent beyond this mean the client does not read them.
constexpr qint64 kMaxUnsentBytes = 4 << 20;
// The name by which an answer finds its connection among the socket's children.
const char* const kConnectionName = "metrics connection";
// The lowest int64 marks "no tick yet", because zero could be a genuine reading of the steady
// clock.
constexpr int64_t kNoTick = std::numeric_limits<int64_t>::min();

// The steady clock's epoch is arbitrary, so the result is good for differences between two
// readings and not as a time of day.
double SteadySeconds(std::chrono::steady_clock::time_point at)
{
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

}  // namespace

// State common to the publishing side and the server thread. The server object, the thread, the
// listener, the connections and the request handler each keep a shared_ptr to it, so it goes with
// the last of them.
struct MetricsServer::Shared {
    explicit Shared(MetricsServerOptions given)
        : options(WithDefaults(std::move(given))), scrapers(options.allowedScrapers, "AllowedScrapers")
    {
    }

    // Fills in the callbacks left empty, since calling an empty std::function throws and
    // SecondsSinceTick calls now without a check.
    static MetricsServerOptions WithDefaults(MetricsServerOptions options)
    {
        if (!options.now) options.now = [] { return std::chrono::steady_clock::now(); };
        if (!options.process) options.process = [] { return ReadProcessMetrics(); };
        return options;
    }

    // Copies the pointer under the lock and lets go at once. The caller's copy keeps that snapshot
    // alive while an answer is made, even if Publish replaces it meanwhile.
    std::shared_ptr<const MetricsSnapshot> Latest()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return snapshot;
    }

    // The age is taken with options.now, so it makes sense only if Ticked was given times of the
    // same clock. A tick at 100.0 s read at 102.5 s gives 2.5; before the first tick there is no
    // value.
    std::optional<double> SecondsSinceTick() const
    {
        const int64_t tick = lastTickNs.load(std::memory_order_acquire);
        if (tick == kNoTick) return std::nullopt;
        const auto at = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(tick));
        return SteadySeconds(options.now()) - SteadySeconds(at);
    }

    // One line a minute per client address (server thread only).
    void LogAbout(const std::array<uint8_t, 4>& peer, const std::string& text)
    {
        // The pace of the log follows the real steady clock, so a replaced options.now does not
        // change it.
        if (logLimiter.LineDue(peer, SteadySeconds(std::chrono::steady_clock::now()))) {
            LogInfo("Metrics endpoint: " + text, 0);
        }
    }

    // Must stay declared before scrapers, whose initialiser reads options.allowedScrapers: members
    // are built in order of declaration. Being const, it is read from both threads without a lock.
    const MetricsServerOptions options;
    const RemoteSenderFilter scrapers;
    // Guards the snapshot pointer alone; the snapshot it points to is const and needs no lock to
    // read.
    std::mutex mutex;
    std::shared_ptr<const MetricsSnapshot> snapshot;
    std::atomic<int64_t> lastTickNs{kNoTick};
    SenderLogLimiter logLimiter;

    // The counters are atomic because the server thread raises them while Counts may read them
    // from another thread.
    std::atomic<uint64_t> accepted{0};
    std::atomic<uint64_t> refusedNotAllowed{0};
    std::atomic<uint64_t> refusedBusy{0};
    std::atomic<uint64_t> requestsRefused{0};
    std::atomic<uint64_t> droppedIdle{0};
    std::atomic<uint64_t> droppedUnread{0};
    std::atomic<uint64_t> answered{0};
    // Goes up in MetricsConnection's constructor and down in its destructor, so an aborted socket
    // still waiting for deleteLater keeps its place.
    std::atomic<int> open{0};
};

namespace {

using Shared = MetricsServer::Shared;

// One accepted connection: its request gate and idle timer, and its place in the count of open
// connections (for as long as the socket exists). A child of the socket.
class MetricsConnection : public QObject {
public:
    MetricsConnection(QTcpSocket* socket, std::shared_ptr<Shared> shared, const std::array<uint8_t, 4>& peer)
        : QObject(socket), socket_(socket), shared_(std::move(shared)), peer_(peer), gate_(shared_->options.limits)
    {
        // Answer looks the connection up by this name, so without it the check for unread answers
        // would be skipped.
        setObjectName(kConnectionName);
        ++shared_->open;
        idle_.setSingleShot(true);
        idle_.setInterval(shared_->options.idleTimeout);
        connect(&idle_, &QTimer::timeout, this, [this] { DropIdle(); });
        // Started at once, so a client that never sends a byte is dropped as well.
        idle_.start();
        // Connected before the library takes the socket, so the gate sees every byte first.
        connect(socket_, &QTcpSocket::readyRead, this, [this] { Scan(); });
        // After the library's reading: what it left unread has been scanned already.
        connect(socket_, &QTcpSocket::readyRead, this, [this] { scanned_ = socket_->bytesAvailable(); },
                Qt::QueuedConnection);
        // Deleting the socket deletes this child too, which gives the place in the open count
        // back.
        connect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
    }
    ~MetricsConnection() override { --shared_->open; }

    // Before an answer is written: false when the client has let too much pile up unread.
    bool MayAnswer()
    {
        // Tested before the write, so a backlog of exactly 4,194,304 bytes still gets one more
        // answer on top of it.
        if (socket_->bytesToWrite() <= kMaxUnsentBytes) return true;
        ++shared_->droppedUnread;
        shared_->LogAbout(peer_, "connection from " + DottedIpText(peer_) + " dropped, it does not read its answers");
        // abort throws the unsent answers away; disconnectFromHost would wait for the client to
        // take them, which it is not doing.
        socket_->abort();
        // Deletion is deferred because this runs inside the handling of a request from this very
        // socket.
        socket_->deleteLater();
        return false;
    }

private:
    // Feeds the gate just the bytes it has not seen. With 300 bytes scanned and 420 available, the
    // last 120 are fed and scanned_ becomes 420.
    void Scan()
    {
        const qint64 available = socket_->bytesAvailable();
        // After a refusal further input is thrown away, so it reaches neither the gate nor the
        // library.
        if (refused_) {
            socket_->skip(available);
            return;
        }
        // Nothing new: the buffer is no longer than what was scanned, as when the library has
        // taken bytes from its front. The mark follows it down.
        if (available <= scanned_) {
            scanned_ = available;
            return;
        }
        // peek leaves the bytes in the buffer, where the library must still find them after the
        // gate has passed them.
        const QByteArray fresh = socket_->peek(available).mid(static_cast<int>(scanned_));
        scanned_ = available;
        const uint64_t before = gate_.HeadsCompleted();
        const MetricsGateVerdict verdict = gate_.Feed(std::string_view(fresh.constData(), static_cast<std::size_t>(fresh.size())));
        if (verdict != MetricsGateVerdict::Pass) {
            Refuse(verdict);
        } else if (gate_.HeadsCompleted() != before) {
            // Only a completed head restarts the timer. A client sending one byte at a time gains
            // no time by it.
            idle_.start();
        }
    }

    void Refuse(MetricsGateVerdict verdict)
    {
        // Set before anything is written, so that a later readyRead finds the connection already
        // refused.
        refused_ = true;
        ++shared_->requestsRefused;
        // Nothing of it reaches the library: the unread bytes go, the answer is ours.
        socket_->skip(socket_->bytesAvailable());
        const std::string answer = MetricsRefusalResponse(verdict);
        socket_->write(answer.data(), static_cast<qint64>(answer.size()));
        // Cuts the status out of the answer's first line: in "HTTP/1.1 400 Bad Request" the
        // version and its blank take nine characters, which leaves "400 Bad Request" for the log.
        shared_->LogAbout(peer_, "request from " + DottedIpText(peer_) + " refused with " +
                                     answer.substr(9, answer.find('\r') - 9));
        // Closes after the pending answer has been sent. The idle timer keeps running, so a peer
        // that does not take the answer is aborted when it expires.
        socket_->disconnectFromHost();
    }

    void DropIdle()
    {
        ++shared_->droppedIdle;
        socket_->abort();
        socket_->deleteLater();
    }

    QTcpSocket* socket_;
    std::shared_ptr<Shared> shared_;
    std::array<uint8_t, 4> peer_;
    MetricsRequestGate gate_;
    QTimer idle_;
    qint64 scanned_ = 0;  // bytes at the front of the socket's buffer the gate has seen
    bool refused_ = false;
};

// Takes connections for the HTTP server: the allow-list and the connection limit decide on the
// bare descriptor, before anything else is done for the peer.
class MetricsListener : public QTcpServer {
public:
    MetricsListener(std::shared_ptr<Shared> shared, QObject* parent) : QTcpServer(parent), shared_(std::move(shared)) {}

protected:
    // Until a socket takes the descriptor over, nothing else owns it, so each refusal has to close
    // it here.
    void incomingConnection(qintptr descriptor) override
    {
        const int fd = static_cast<int>(descriptor);
        sockaddr_in peerAddress{};
        socklen_t length = sizeof peerAddress;
        std::array<uint8_t, 4> peer{};
        // A peer that is not IPv4, or whose address cannot be read, is refused even when the
        // allow-list is empty. Its address stays all zeros, so such peers share one address in the
        // log limiter.
        const bool ipv4 = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peerAddress), &length) == 0 &&
                          peerAddress.sin_family == AF_INET;
        if (ipv4) peer = Ipv4BytesOf(peerAddress.sin_addr);
        if (!ipv4 || !shared_->scrapers.Accepts(peer)) {
            ++shared_->refusedNotAllowed;
            ::close(fd);
            shared_->LogAbout(peer, "connection from " + DottedIpText(peer) + " refused, not in AllowedScrapers");
            return;
        }
        // With a limit of 8, a peer arriving while 7 are open is let in and one arriving while 8
        // are open is closed. The test and the later increment both run on the server thread, so
        // no other accept can slip in between.
        if (shared_->open.load() >= shared_->options.maxConnections) {
            ++shared_->refusedBusy;
            ::close(fd);
            shared_->LogAbout(peer, "connection from " + DottedIpText(peer) + " refused, " +
                                        std::to_string(shared_->options.maxConnections) + " connections are open");
            return;
        }
        // The listener as parent lets run find the sockets that are left when it shuts down.
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            ::close(fd);
            return;
        }
        // The library reads one request at a time; what waits behind it stays in the kernel.
        socket->setReadBufferSize(static_cast<qint64>(shared_->options.limits.maxHeadBytes) * 4);
        // The socket owns this object, so no pointer is kept. It must exist before
        // addPendingConnection offers the socket to the HTTP server, or the library's reading
        // would come ahead of the gate's.
        new MetricsConnection(socket, shared_, peer);
        ++shared_->accepted;
        addPendingConnection(socket);
    }

private:
    std::shared_ptr<Shared> shared_;
};

// A method outside this list gives an empty string, which AnswerMetricsRequest receives as the
// method.
std::string MethodText(QHttpServerRequest::Method method)
{
    using Method = QHttpServerRequest::Method;
    switch (method) {
    case Method::Get: return "GET";
    case Method::Head: return "HEAD";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Delete: return "DELETE";
    case Method::Options: return "OPTIONS";
    case Method::Patch: return "PATCH";
    case Method::Connect: return "CONNECT";
    case Method::Trace: return "TRACE";
    default: return {};
    }
}

std::string AcceptOf(const QHttpServerRequest& request)
{
    std::string accept;
    for (const auto& [name, value] : request.headers()) {
        if (name.compare("accept", Qt::CaseInsensitive) != 0) continue;
        if (!accept.empty()) accept += ", ";
        accept += value.toStdString();
    }
    return accept;
}

// Handles one request on the server thread: checks the backlog, turns Qt's request into plain
// strings, lets AnswerMetricsRequest decide the answer and writes it in the order HTTP needs,
// status, headers, body.
void Answer(Shared& shared, const QHttpServerRequest& request, QHttpServerResponder&& responder)
{
    QTcpSocket* socket = responder.socket();
    // The child is found as a QObject by name and then cast, because MetricsConnection has no
    // Q_OBJECT macro to search by type. No other child of the socket may carry this name.
    auto* connection = socket ? static_cast<MetricsConnection*>(
                                    socket->findChild<QObject*>(kConnectionName, Qt::FindDirectChildrenOnly))
                              : nullptr;
    if (connection && !connection->MayAnswer()) return;

    MetricsRequest asked;
    asked.method = MethodText(request.method());
    asked.path = request.url().path().toStdString();
    asked.accept = AcceptOf(request);
    // Must live until AnswerMetricsRequest returns, since inputs holds a bare pointer into it. It
    // is null until the first Publish.
    const std::shared_ptr<const MetricsSnapshot> snapshot = shared.Latest();
    MetricsAnswerInputs inputs;
    inputs.snapshot = snapshot.get();
    inputs.process = shared.options.process;
    inputs.secondsSinceTick = shared.SecondsSinceTick();
    const MetricsAnswer answer = AnswerMetricsRequest(asked, inputs);

    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.status));
    for (const auto& [name, value] : answer.headers) {
        responder.writeHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    // Gives the full body's size even when sendBody is false, as HTTP permits in the answer to a
    // HEAD request.
    responder.writeHeader("Content-Length", QByteArray::number(static_cast<qint64>(answer.body.size())));
    if (answer.sendBody) {
        responder.writeBody(answer.body.data(), static_cast<qint64>(answer.body.size()));
    } else {
        // The empty write still ends the header block, without which the client would go on
        // waiting for headers.
        responder.writeBody("", 0);
    }
    ++shared.answered;
}

}  // namespace

// Owns the HTTP server for as long as run lasts and reports the outcome of listening once, through
// a promise.
class MetricsServer::Thread : public QThread {
public:
    explicit Thread(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    // The port listened on, or the reason it could not listen.
    std::future<std::pair<uint16_t, std::string>> Started() { return started_.get_future(); }

protected:
    void run() override
    {
        // Built inside run so that the server, listener and sockets belong to this thread and its
        // event loop.
        QHttpServer http;
        auto* listener = new MetricsListener(shared_, &http);
        const MetricsListenAddress& where = shared_->options.listen;
        quint32 address = 0;
        // The address bytes are in network order, while QHostAddress takes a number in host order:
        // 127, 0, 0, 1 becomes 0x7F000001.
        std::memcpy(&address, where.address.data(), 4);
        if (!listener->listen(QHostAddress(ntohl(address)), where.port)) {
            // Port 0 is the sign of failure that Start tests for.
            started_.set_value({0, listener->errorString().toStdString()});
            return;
        }
        http.bind(listener);
        std::shared_ptr<Shared> shared = shared_;
        // No routes are registered, so each request ends up in this handler and
        // AnswerMetricsRequest sorts out the paths.
        http.setMissingHandler([shared](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            Answer(*shared, request, std::move(responder));
        });
        // Reported once the handler is in place, so requests can be answered by the time Start
        // returns. serverPort gives the real port when port 0 was asked for.
        started_.set_value({listener->serverPort(), {}});
        exec();
        // The connections go while the library that serves them is still there.
        listener->close();
        // Each socket takes its MetricsConnection with it, which brings the open count down again.
        qDeleteAll(listener->findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly));
    }

private:
    std::shared_ptr<Shared> shared_;
    std::promise<std::pair<uint16_t, std::string>> started_;
};

// Hands the listening to the new thread and blocks the caller for at most 5 s until the promise is
// set. thread_ is assigned only on success.
std::unique_ptr<MetricsServer> MetricsServer::Start(MetricsServerOptions options)
{
    // Made before options is moved from, since the log lines below still need it.
    const std::string where = MetricsListenText(options.listen);
    std::unique_ptr<MetricsServer> server(new MetricsServer);
    server->shared_ = std::make_shared<Shared>(std::move(options));
    auto* thread = new Thread(server->shared_);
    thread->setObjectName("Metrics endpoint");
    // Taken before the thread starts, and once only: a promise gives out its future a single time.
    auto started = thread->Started();
    thread->start();
    if (started.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // The thread goes on its own once it gets to run; it holds its own share of the state.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->quit();
        LogInfo("Metrics endpoint: could not start on " + where + " within 5 s, the endpoint stays off", 0);
        return nullptr;
    }
    const auto [port, error] = started.get();
    if (port == 0) {
        // run returns right after reporting the failure, so this wait is short. A QThread has to
        // be finished before it is deleted.
        thread->wait(QDeadlineTimer(5000));
        delete thread;
        LogInfo("Metrics endpoint: cannot listen on " + where + ": " + error + ", the endpoint stays off", 0);
        return nullptr;
    }
    server->thread_ = thread;
    server->port_ = port;
    // Logs the port really bound, which differs from the setting when that was 0.
    MetricsListenAddress bound = server->shared_->options.listen;
    bound.port = port;
    LogInfo("Metrics endpoint on http://" + MetricsListenText(bound) + "/metrics and /healthz", 0);
    return server;
}

// Takes just the address and the allow-list from the settings; the limits, the timeout and the
// connection count keep the defaults of MetricsServerOptions.
std::unique_ptr<MetricsServer> MetricsServer::StartFromSettings(const PlatformConfig& config)
{
    const auto listen = MetricsListenFromSettings(config);
    if (!listen) return nullptr;
    MetricsServerOptions options;
    options.listen = *listen;
    options.allowedScrapers = config.MetricsAllowedScrapers;
    return Start(std::move(options));
}

MetricsServer::~MetricsServer()
{
    // Null when Start gave up, which has then dealt with the thread itself.
    if (!thread_) return;
    thread_->quit();
    // Deleted only once it has ended, because Qt aborts the program when a running QThread is
    // destroyed.
    if (thread_->wait(QDeadlineTimer(5000))) {
        delete thread_;
    } else {
        // Left to end by itself; it holds its own share of the state.
        QObject::connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
        LogInfo("Metrics endpoint: the server thread did not stop within 5 s", 0);
    }
}

MetricsListenAddress MetricsServer::Address() const
{
    MetricsListenAddress bound = shared_->options.listen;
    bound.port = port_;
    return bound;
}

// Swaps the pointers, so the lock is not held while an old snapshot with all its vectors is freed.
void MetricsServer::Publish(std::shared_ptr<const MetricsSnapshot> snapshot)
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->snapshot.swap(snapshot);
    }
    // The snapshot replaced is released here, outside the lock.
}

void MetricsServer::Publish(MetricsSnapshot snapshot)
{
    Publish(std::make_shared<const MetricsSnapshot>(std::move(snapshot)));
}

// at must come from the clock behind options.now, or the age SecondsSinceTick works out is
// meaningless. The release store pairs with the acquire load there.
void MetricsServer::Ticked(std::chrono::steady_clock::time_point at)
{
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    shared_->lastTickNs.store(ns, std::memory_order_release);
}

// The counters are read one after another while the server thread may be raising them, so the set
// need not fit a single moment.
MetricsServerCounts MetricsServer::Counts() const
{
    MetricsServerCounts counts;
    counts.accepted = shared_->accepted.load();
    counts.refusedNotAllowed = shared_->refusedNotAllowed.load();
    counts.refusedBusy = shared_->refusedBusy.load();
    counts.requestsRefused = shared_->requestsRefused.load();
    counts.droppedIdle = shared_->droppedIdle.load();
    counts.droppedUnread = shared_->droppedUnread.load();
    counts.answered = shared_->answered.load();
    counts.open = shared_->open.load();
    return counts;
}
