// tcp_socket.cpp: the BSD socket calls behind TcpSocket.
// Deadlines are kept with poll; sends never raise SIGPIPE (MSG_NOSIGNAL).
#include "foundation/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace vsdk {

namespace {

// Room for a burst of connections while the server is busy: a connection the queue has no
// room for is retried by its peer's kernel a second or more later.
constexpr int kBacklog = 128;
constexpr auto kRetryPause = std::chrono::milliseconds(5);
constexpr int64_t kHighestPort = 65535;

using Clock = std::chrono::steady_clock;

// The end of an operation that began now and may last timeout seconds.
class Deadline {
  public:
    explicit Deadline(uint32_t timeout)
        : m_timeout(timeout), m_end(Clock::now() + std::chrono::seconds(timeout)) {}

    /// The milliseconds poll may wait: −1 without end, 0 once passed.
    int Remaining() const {
        if (m_timeout == TcpSocket::kForever) return -1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_end - Clock::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    }
    bool Passed() const { return m_timeout != TcpSocket::kForever && Clock::now() >= m_end; }
    bool FailsAtOnce() const { return m_timeout == 0; }

  private:
    uint32_t m_timeout;
    Clock::time_point m_end;
};

// Waits until the descriptor is ready for events or the deadline passes.
bool WaitReady(int descriptor, short events, const Deadline& deadline) {
    for (;;) {
        pollfd entry{descriptor, events, 0};
        const int ready = poll(&entry, 1, deadline.FailsAtOnce() ? 0 : deadline.Remaining());
        if (ready > 0) return true;
        if (ready == 0) return deadline.FailsAtOnce();
        if (errno != EINTR) return false;
    }
}

// Failures worth another try: the call was interrupted or the kernel was short of room.
bool IsPassing(int error) {
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS ||
           error == ENOMEM;
}

// Moves length bytes by move (one non-blocking send or recv of the bytes from the count given
// on), waiting until the socket is ready for events before each call; done counts the bytes
// moved. The descriptor is read again before every wait, as it may be closed meanwhile. False
// once the socket is closed, the deadline passes or a call fails for good (a call moving
// nothing means the peer closed the connection).
template <class Move>
bool MoveAll(const int& descriptor, short events, int64_t length, uint32_t timeout, int64_t& done,
             Move move) {
    const Deadline deadline(timeout);
    while (done < length) {
        if (descriptor < 0 || !WaitReady(descriptor, events, deadline)) return false;
        const ssize_t moved = move(done);
        if (moved > 0) {
            done += moved;
            continue;
        }
        if (moved < 0 && IsPassing(errno) && !deadline.FailsAtOnce() && !deadline.Passed()) {
            std::this_thread::sleep_for(kRetryPause);
            continue;
        }
        return false;
    }
    return true;
}

bool ParseAddress(const String& text, in_addr& address) {
    return inet_pton(AF_INET, text.CStr(), &address) == 1;
}

bool ResolveHost(const String& host, in_addr& address) {
    if (ParseAddress(host, address)) return true;
    if (host.IsEmpty()) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.CStr(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

bool SetBlocking(int descriptor, bool blocking) {
    const int flags = fcntl(descriptor, F_GETFL, 0);
    if (flags < 0) return false;
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(descriptor, F_SETFL, wanted) == 0;
}

String DottedAddress(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof(text)) == nullptr) return String();
    return String(text);
}

}  // namespace

bool TcpSocket::IsDottedAddress(const String& text) {
    in_addr address{};
    return ParseAddress(text, address);
}

TcpSocket::~TcpSocket() {
    Close();
}

bool TcpSocket::Close() {
    if (m_descriptor >= 0) {
        shutdown(m_descriptor, SHUT_RDWR);
        close(m_descriptor);
        m_descriptor = -1;
    }
    return true;
}

bool TcpSocket::OpenStream() {
    Close();
    m_descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return m_descriptor >= 0;
}

bool TcpSocket::Connect(const String& host, int64_t port, uint32_t timeout) {
    Close();
    if (port < 1 || port > kHighestPort) return false;
    in_addr address{};
    if (!ResolveHost(host, address)) return false;
    if (!OpenStream()) return false;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr = address;
    // Non-blocking while connecting, so that the deadline holds.
    if (!SetBlocking(m_descriptor, false)) return false;
    const Deadline deadline(timeout);
    if (connect(m_descriptor, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return false;
        pollfd entry{m_descriptor, POLLOUT, 0};
        int ready;
        do {
            ready = poll(&entry, 1, deadline.Remaining());
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) return false;
        int error = 0;
        socklen_t length = sizeof(error);
        if (getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            return false;
        }
    }
    return SetBlocking(m_descriptor, true);
}

bool TcpSocket::Listen(const String& address, int64_t port) {
    Close();
    if (port < 0 || port > kHighestPort) return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (!ParseAddress(address, local.sin_addr)) return false;
    if (!OpenStream()) return false;
    const int reuse = 1;
    if (setsockopt(m_descriptor, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) != 0 ||
        bind(m_descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        listen(m_descriptor, kBacklog) != 0) {
        Close();
        return false;
    }
    return true;
}

bool TcpSocket::Accept(TcpSocket& client, String* peer) {
    if (m_descriptor < 0) return false;
    sockaddr_in remote{};
    socklen_t length = sizeof(remote);
    const int accepted =
        accept4(m_descriptor, reinterpret_cast<sockaddr*>(&remote), &length, SOCK_CLOEXEC);
    if (accepted < 0) return false;
    client.Close();
    client.m_descriptor = accepted;
    if (peer != nullptr) *peer = DottedAddress(remote.sin_addr);
    return true;
}

bool TcpSocket::AcceptWaiting(TcpSocket& client, String* peer) {
    if (m_descriptor < 0) return false;
    // Non-blocking for this one call: a connection reset after the wait reported it would
    // otherwise leave accept waiting for the next one.
    if (!SetBlocking(m_descriptor, false)) return false;
    const bool accepted = Accept(client, peer);
    return SetBlocking(m_descriptor, true) && accepted;
}

bool TcpSocket::GetLocalAddress(String& address, uint32_t& port) const {
    if (m_descriptor < 0) return false;
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    if (getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
    address = DottedAddress(local.sin_addr);
    port = ntohs(local.sin_port);
    return true;
}

bool TcpSocket::Send(const void* data, int64_t length, int64_t* sent, uint32_t timeout) {
    int64_t done = 0;
    const auto* bytes = static_cast<const char*>(data);
    const bool result =
        length <= 0 || MoveAll(m_descriptor, POLLOUT, length, timeout, done, [&](int64_t from) {
            return send(m_descriptor, bytes + from, static_cast<size_t>(length - from),
                        MSG_NOSIGNAL | MSG_DONTWAIT);
        });
    if (sent != nullptr) *sent = done;
    return result;
}

bool TcpSocket::Receive(void* buffer, int64_t length, int64_t* received, uint32_t timeout) {
    int64_t done = 0;
    auto* bytes = static_cast<char*>(buffer);
    const bool result =
        length > 0 && MoveAll(m_descriptor, POLLIN, length, timeout, done, [&](int64_t from) {
            return recv(m_descriptor, bytes + from, static_cast<size_t>(length - from),
                        MSG_DONTWAIT);
        });
    if (received != nullptr) *received = done;
    return result;
}

bool TcpSocket::ReceiveAvailable(void* buffer, int64_t capacity, int64_t& received) {
    received = 0;
    if (m_descriptor < 0) return false;
    if (capacity <= 0) return true;
    for (;;) {
        const ssize_t moved =
            recv(m_descriptor, buffer, static_cast<size_t>(capacity), MSG_DONTWAIT);
        if (moved > 0) {
            received = moved;
            return true;
        }
        // 0: the peer closed the connection.
        if (moved == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

void SocketWaitSet::Clear() {
    m_descriptors.clear();
    m_ready.clear();
}

void SocketWaitSet::Add(const TcpSocket& socket) {
    m_descriptors.push_back(socket.m_descriptor);
    m_ready.push_back(0);
}

bool SocketWaitSet::Wait(uint32_t milliseconds) {
    std::vector<pollfd> entries(m_descriptors.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i] = pollfd{m_descriptors[i], POLLIN, 0};
        m_ready[i] = 0;
    }
    constexpr uint32_t kLongestWait = 0x7FFFFFFFu;
    const int wait =
        milliseconds == TcpSocket::kForever
            ? -1
            : static_cast<int>(milliseconds < kLongestWait ? milliseconds : kLongestWait);
    const int ready = poll(entries.data(), entries.size(), wait);
    if (ready < 0) return errno == EINTR;
    for (size_t i = 0; i < entries.size(); ++i)
        m_ready[i] = entries[i].revents != 0 ? 1 : 0;
    return true;
}

bool SocketWaitSet::IsReady(uint32_t position) const {
    return position < m_ready.size() && m_ready[position] != 0;
}

}  // namespace vsdk
