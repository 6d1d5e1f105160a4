// test_tcp_socket.cpp: the TCP socket wrapper over the loopback interface.
// Peers run on test threads; every wait is bounded by a socket time-out.
#include "foundation/tcp_socket.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vsdk {
namespace {

constexpr uint32_t kTimeout = 5;

// A listener on 127.0.0.1 at a free port.
struct Listener {
    TcpSocket socket;
    uint32_t port = 0;
    Listener() {
        EXPECT_TRUE(socket.Listen("127.0.0.1", 0));
        String address;
        EXPECT_TRUE(socket.GetLocalAddress(address, port));
        EXPECT_STREQ(address.CStr(), "127.0.0.1");
    }
};

std::vector<uint8_t> Pattern(size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

TEST(TcpSocket, MovesBytesBothWaysAndNamesThePeerByAddress) {
    Listener listener;
    const std::vector<uint8_t> sent = Pattern(100000);
    std::thread client([&] {
        TcpSocket socket;
        ASSERT_TRUE(socket.Connect("127.0.0.1", listener.port, kTimeout));
        int64_t count = 0;
        EXPECT_TRUE(socket.Send(sent.data(), static_cast<int64_t>(sent.size()), &count, kTimeout));
        EXPECT_EQ(count, static_cast<int64_t>(sent.size()));
        uint8_t answer[4] = {};
        EXPECT_TRUE(socket.Receive(answer, 4, nullptr, kTimeout));
        EXPECT_EQ(answer[3], 4);
    });
    TcpSocket connection;
    String peer;
    ASSERT_TRUE(listener.socket.Accept(connection, &peer));
    EXPECT_STREQ(peer.CStr(), "127.0.0.1");
    std::vector<uint8_t> received(sent.size());
    int64_t count = 0;
    EXPECT_TRUE(connection.Receive(received.data(), static_cast<int64_t>(received.size()), &count,
                                   kTimeout));
    EXPECT_EQ(count, static_cast<int64_t>(sent.size()));
    EXPECT_EQ(received, sent);
    const uint8_t answer[4] = {1, 2, 3, 4};
    EXPECT_TRUE(connection.Send(answer, 4, nullptr, kTimeout));
    client.join();
}

TEST(TcpSocket, RefusesWhatItCannotReach) {
    Listener listener;
    TcpSocket socket;
    struct Case {
        const char* host;
        int64_t port;
    } connects[] = {{"127.0.0.1", 0},    {"127.0.0.1", 65536 + listener.port},
                    {"127.0.0.1", -1},   {"no.such.host.invalid", listener.port},
                    {"", listener.port}, {"127.0.0.2", listener.port}};
    for (const Case& c : connects) {
        SCOPED_TRACE(testing::Message() << c.host << ":" << c.port);
        EXPECT_FALSE(socket.Connect(c.host, c.port, kTimeout));
    }
    // Listening: a held port, a port out of range, and anything but a dotted address.
    EXPECT_FALSE(socket.Listen("127.0.0.1", listener.port));
    EXPECT_FALSE(socket.Listen("127.0.0.1", 70000));
    EXPECT_FALSE(socket.Listen("localhost", 0));
    EXPECT_TRUE(socket.Listen("127.0.0.1", 0));  // usable again after the failures
    EXPECT_TRUE(TcpSocket::IsDottedAddress("10.1.2.3"));
    EXPECT_FALSE(TcpSocket::IsDottedAddress("10.1.2"));
}

TEST(TcpSocket, ReceiveFailsWhenThePeerClosesEarlyOrStaysSilent) {
    Listener listener;
    std::thread client([&] {
        TcpSocket halfBody;
        ASSERT_TRUE(halfBody.Connect("127.0.0.1", listener.port, kTimeout));
        const std::vector<uint8_t> half = Pattern(50);
        EXPECT_TRUE(halfBody.Send(half.data(), 50, nullptr, kTimeout));
        halfBody.Close();
        TcpSocket silent;
        ASSERT_TRUE(silent.Connect("127.0.0.1", listener.port, kTimeout));
        uint8_t byte = 0;
        // Waits until the other side gives up and closes.
        EXPECT_FALSE(silent.Receive(&byte, 1, nullptr, kTimeout));
    });
    TcpSocket connection;
    ASSERT_TRUE(listener.socket.Accept(connection, nullptr));
    std::vector<uint8_t> buffer(100);
    int64_t count = 0;
    EXPECT_FALSE(connection.Receive(buffer.data(), 100, &count, kTimeout));
    EXPECT_EQ(count, 50);
    ASSERT_TRUE(listener.socket.Accept(connection, nullptr));
    EXPECT_FALSE(connection.Receive(buffer.data(), 1, &count, 1));
    EXPECT_EQ(count, 0);
    // Nothing to move: a send succeeds, a receive does not.
    EXPECT_TRUE(connection.Send(buffer.data(), 0, nullptr, kTimeout));
    EXPECT_FALSE(connection.Receive(buffer.data(), 0, nullptr, kTimeout));
    connection.Close();
    client.join();
}

// The calls a server that serves many connections at once is built on: none of them waits
// for a peer, and the wait set tells which socket has something.
TEST(TcpSocket, AWaitSetTellsWhichSocketIsReadyAndNothingWaitsForAPeer) {
    Listener listener;
    TcpSocket connection;
    EXPECT_FALSE(listener.socket.AcceptWaiting(connection, nullptr));  // nobody there yet
    SocketWaitSet waitSet;
    waitSet.Add(listener.socket);
    ASSERT_TRUE(waitSet.Wait(0));
    EXPECT_FALSE(waitSet.IsReady(0));

    TcpSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.port, kTimeout));
    ASSERT_TRUE(waitSet.Wait(kTimeout * 1000));
    EXPECT_TRUE(waitSet.IsReady(0));
    String peer;
    ASSERT_TRUE(listener.socket.AcceptWaiting(connection, &peer));
    EXPECT_STREQ(peer.CStr(), "127.0.0.1");
    EXPECT_FALSE(listener.socket.AcceptWaiting(connection, nullptr));  // only one came
    ASSERT_TRUE(connection.IsOpen());

    uint8_t buffer[8] = {};
    int64_t received = -1;
    EXPECT_TRUE(connection.ReceiveAvailable(buffer, sizeof(buffer), received));
    EXPECT_EQ(received, 0);  // nothing sent yet
    waitSet.Clear();
    waitSet.Add(listener.socket);
    waitSet.Add(connection);
    ASSERT_TRUE(waitSet.Wait(0));
    EXPECT_FALSE(waitSet.IsReady(0));
    EXPECT_FALSE(waitSet.IsReady(1));

    const std::vector<uint8_t> sent = Pattern(5);
    ASSERT_TRUE(client.Send(sent.data(), 5, nullptr, kTimeout));
    ASSERT_TRUE(waitSet.Wait(kTimeout * 1000));
    EXPECT_FALSE(waitSet.IsReady(0));
    EXPECT_TRUE(waitSet.IsReady(1));
    EXPECT_FALSE(waitSet.IsReady(2));  // no such position
    EXPECT_TRUE(connection.ReceiveAvailable(buffer, sizeof(buffer), received));
    ASSERT_EQ(received, 5);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), sent);

    // A closed peer makes the socket ready, and the receive tells it.
    client.Close();
    ASSERT_TRUE(waitSet.Wait(kTimeout * 1000));
    EXPECT_TRUE(waitSet.IsReady(1));
    EXPECT_FALSE(connection.ReceiveAvailable(buffer, sizeof(buffer), received));
    EXPECT_EQ(received, 0);
}

TEST(TcpSocket, SendingToAClosedPeerFailsWithoutKillingTheProcess) {
    Listener listener;
    TcpSocket socket;
    ASSERT_TRUE(socket.Connect("127.0.0.1", listener.port, kTimeout));
    {
        TcpSocket connection;
        ASSERT_TRUE(listener.socket.Accept(connection, nullptr));
    }
    const std::vector<uint8_t> bytes = Pattern(1 << 20);
    bool failed = false;
    for (int i = 0; i < 64 && !failed; ++i)
        failed = !socket.Send(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, kTimeout);
    EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace vsdk
