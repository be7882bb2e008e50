#pragma once
// A plain HTTP/1.1 client over blocking POSIX sockets on loopback, with bounded waits: raw bytes
// in, the answers as they come back, and whether the server closed the connection. Also a free
// TCP port and the program run by the Prometheus tests.
#include "tests/support/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace httptest {

struct Response {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class Connection {
public:
    // Connects from sourceAddress (any 127.x.y.z: loopback carries the whole 127/8) to
    // 127.0.0.1:port. receiveBuffer > 0 shrinks the client's socket buffer before connecting.
    explicit Connection(uint16_t port, const char* sourceAddress = "127.0.0.1", int receiveBuffer = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, sourceAddress, &source.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    ~Connection()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Connected() const { return connected_; }

    bool Send(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The next answer (status line, headers, Content-Length bytes of body unless the request
    // was a HEAD); nullopt when none came whole within the time.
    std::optional<Response> Receive(bool head = false, int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!Fill(deadline)) return std::nullopt;
        }
        Response response;
        const std::string headText = buffer_.substr(0, end + 2);
        buffer_.erase(0, end + 4);
        std::size_t at = headText.find("\r\n");
        const std::string statusLine = headText.substr(0, at);
        if (statusLine.size() < 12 || statusLine.rfind("HTTP/1.", 0) != 0) return std::nullopt;
        response.status = std::stoi(statusLine.substr(9, 3));
        while (at + 2 < headText.size()) {
            const std::size_t next = headText.find("\r\n", at + 2);
            const std::string line = headText.substr(at + 2, next - at - 2);
            const std::size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            response.headers[name] = value;
            at = next;
        }
        if (!head && response.headers["transfer-encoding"] == "chunked") {
            // Chunks: a hexadecimal size line, the bytes, CR LF; a size of 0 ends them.
            while (true) {
                std::size_t lineEnd;
                while ((lineEnd = buffer_.find("\r\n")) == std::string::npos) {
                    if (!Fill(deadline)) return std::nullopt;
                }
                const std::size_t size = std::stoul(buffer_.substr(0, lineEnd), nullptr, 16);
                buffer_.erase(0, lineEnd + 2);
                while (buffer_.size() < size + 2) {
                    if (!Fill(deadline)) return std::nullopt;
                }
                response.body += buffer_.substr(0, size);
                buffer_.erase(0, size + 2);
                if (size == 0) return response;
            }
        }
        std::size_t length = 0;
        if (!head && response.headers.count("content-length")) length = std::stoul(response.headers["content-length"]);
        while (buffer_.size() < length) {
            if (!Fill(deadline)) return std::nullopt;
        }
        response.body = buffer_.substr(0, length);
        buffer_.erase(0, length);
        return response;
    }

    std::optional<Response> Request(const std::string& method, const std::string& path,
                                    const std::string& extraHeaders = "")
    {
        if (!Send(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n")) return std::nullopt;
        return Receive(method == "HEAD");
    }

    // Whether the server ends the connection (an end of stream or a reset) within the time;
    // bytes that come first are kept for Receive.
    bool ClosedWithin(int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            pollfd p{fd_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return true;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    const std::string& Unread() const { return buffer_; }

private:
    bool Fill(std::chrono::steady_clock::time_point deadline)
    {
        pollfd p{fd_, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

// A TCP port that was free a moment ago on loopback.
inline uint16_t FreeTcpPort()
{
    return FreeLoopbackPort(SOCK_STREAM);
}

}  // namespace httptest
