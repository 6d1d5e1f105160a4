// tcp_socket.h: one IPv4 TCP socket descriptor with whole-operation time-outs.
// Peers are reported by numeric address: a reverse lookup could block past any time-out.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/string.h"

namespace vsdk {

/// A TCP socket, used by one thread at a time. A time-out of 0 fails at the first failed
/// call, kForever never gives up, anything else gives up when the operation has not
/// completed that many seconds after it began. Every failure answers false.
class TcpSocket {
  public:
    static constexpr uint32_t kForever = 0xFFFFFFFFu;

    /// True for a dotted-decimal IPv4 address ("127.0.0.1").
    static bool IsDottedAddress(const String& text);

    TcpSocket() = default;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;
    /// Shuts an open connection down in both directions and closes it.
    ~TcpSocket();

    bool IsOpen() const { return m_descriptor >= 0; }
    /// Shuts down and closes an open descriptor; always true.
    bool Close();
    /// Connects to host (a dotted address or a name, first IPv4 address) at port, within
    /// timeout seconds; ports outside 1 … 65535 are refused. An open descriptor is closed
    /// first.
    bool Connect(const String& host, int64_t port, uint32_t timeout);
    /// Listens on the dotted IPv4 address at port (backlog 128, address reuse); port 0 asks
    /// for a free port, ports outside 0 … 65535 are refused.
    bool Listen(const String& address, int64_t port);
    /// Waits for the next connection and hands it to client (closed first when open); peer
    /// gets the peer's dotted address when given.
    bool Accept(TcpSocket& client, String* peer);
    /// As Accept, but only takes a connection that is already waiting: false at once when
    /// none is.
    bool AcceptWaiting(TcpSocket& client, String* peer);
    /// The dotted address and port the socket is bound to.
    bool GetLocalAddress(String& address, uint32_t& port) const;

    /// Sends length bytes; the count sent goes to sent when given. A length of 0 or less
    /// sends nothing and answers true.
    bool Send(const void* data, int64_t length, int64_t* sent, uint32_t timeout);
    /// Receives exactly length bytes; the count received goes to received when given. A
    /// length of 0 or less answers false, as does a peer that closes the connection first.
    bool Receive(void* buffer, int64_t length, int64_t* received, uint32_t timeout);
    /// Receives what has already arrived, at most capacity bytes, without waiting: true with
    /// the count in received (0 when nothing is there yet); false once the peer has closed
    /// the connection or it failed.
    bool ReceiveAvailable(void* buffer, int64_t capacity, int64_t& received);

  private:
    friend class SocketWaitSet;

    bool OpenStream();

    int32_t m_descriptor = -1;
};

/// Sockets waited on together: for bytes to receive, a connection closed or failed, or on a
/// listening socket a connection to accept. The sockets stay open while the set names them.
class SocketWaitSet {
  public:
    void Clear();
    /// Adds socket at the next position (0 for the first).
    void Add(const TcpSocket& socket);
    /// Waits at most milliseconds (TcpSocket::kForever: without end) until a socket is ready.
    /// False when the wait failed; an interrupted wait answers true with none ready.
    bool Wait(uint32_t milliseconds);
    bool IsReady(uint32_t position) const;

  private:
    std::vector<int32_t> m_descriptors;
    std::vector<uint8_t> m_ready;
};

}  // namespace vsdk
