// test_network_roles.cpp: a server node against raw-socket peers, a client node in a child
// process, the client schedule and the job roles. Loopback only, every wait bounded.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform.h"
#include "threaded/network_mode.h"
#include "threaded_fixtures.h"

extern char** environ;

namespace vsdk {
namespace {

using threaded_test::RawPeer;
using threaded_test::TestClock;
using threaded_test::ThreadedKernel;

constexpr RGB kColor{0.25f, 0.5f, 0.75f};
constexpr uint32_t kPixels = 6 * 4;
constexpr uint32_t kServerWorkers = 4;
constexpr uint32_t kPasses = 2;

// A server node (four workers over a constant colour) rendering on its own thread.
class ServerNode : public testing::Test {
  protected:
    ServerNode() : engine("6x4") {
        // Transfers outlast every wait of a test: a peer held up between its header and its
        // body on a busy machine is still taken for what it sends.
        threaded_test::UseTestTiming(threaded_test::kPatientTimeoutSeconds);
        TestClock() = 1000;
        SetNetworkModeAllowed(true);
        engine.AddWorkers(kServerWorkers, 1, kColor, kPasses);
        tracer = engine.AddThreaded(kServerWorkers);
        port = threaded_test::LockedPort();
        EXPECT_TRUE(tracer->SetParameter("Listening Port", ParameterValue::Integer(port), nullptr));
        EXPECT_TRUE(tracer->SetParameter("Network Mode", ParameterValue("Server"), nullptr));
    }
    ~ServerNode() override {
        if (render.joinable()) {
            tracer->Stop();
            tracer->Stop();
            render.join();
        }
    }

    // Starts the render and waits until the image is sized and the server listens.
    void Start() {
        ASSERT_NE(port, 0);
        render = std::thread([this] { rendered = tracer->Render(image); });
        ASSERT_TRUE(threaded_test::WaitUntil([this] {
            String phase;
            tracer->GetProgress(&phase);
            return std::string(phase.CStr()).find("[Server]") != std::string::npos;
        }));
        ASSERT_TRUE(threaded_test::WaitForListener(port));
    }
    // Waits until only the server thread runs: the workers have merged all their passes.
    void WaitForOwnPasses() {
        EXPECT_TRUE(threaded_test::WaitUntil([this] {
            String phase;
            tracer->GetProgress(&phase);
            return std::string(phase.CStr()).find("(Threads:0)") != std::string::npos;
        }));
    }
    void Finish() {
        render.join();
        EXPECT_TRUE(rendered);
    }

    // The subscribe answer's first index, or −1 without an answer.
    int64_t Subscribe(const char* from, uint32_t threads) {
        RawPeer peer(from, port);
        uint32_t type = 0;
        uint32_t first = 0;
        if (!peer.SendHeader(kSubscribeMessage, threads) || !peer.ReceiveAnswer(type, first)) {
            return -1;
        }
        EXPECT_EQ(type, static_cast<uint32_t>(kSubscribeAnswer));
        return first;
    }
    void Send(const char* from, uint32_t type) {
        RawPeer peer(from, port);
        EXPECT_TRUE(peer.SendHeader(type));
    }
    // A sign-off, waited for until the client table shows it. A sign-off has no answer, and
    // the server may take a later connection in first: a stop-when-idle sent next could
    // otherwise find the peer live and leave the server serving.
    void SignOff(const char* from) {
        Send(from, kSignOffMessage);
        EXPECT_TRUE(threaded_test::WaitUntil([&] {
            const Array<ClientRecord> table = Table();
            const ClientRecord* record = Record(table, from);
            return record != nullptr && record->state == ClientRecord::kSignedOff;
        })) << from;
    }
    // The poll answer that a peer at from gets; the peer then signs off. The server handles
    // one message at a time, so an answer also means that every message answered before it is
    // handled in full.
    uint32_t PollAnswer(const char* from = "127.0.0.1") {
        uint32_t type = 0;
        uint32_t ignored = 0;
        {
            RawPeer peer(from, port);
            if (!peer.SendHeader(kPollMessage) || !peer.ReceiveAnswer(type, ignored)) return 0xFF;
        }
        SignOff(from);
        return type;
    }
    const ClientRecord* Record(const Array<ClientRecord>& table, const char* address) {
        for (const ClientRecord& record : table) {
            if (record.address.Equals(address)) return &record;
        }
        return nullptr;
    }
    void ExpectImageOfColor() {
        ASSERT_EQ(image.Width() * image.Height(), kPixels);
        EXPECT_EQ(image.weight, 1.0);
        for (uint32_t y = 0; y < image.Height(); ++y) {
            for (uint32_t x = 0; x < image.Width(); ++x) {
                ASSERT_NEAR(image.Pixel(x, y).r, kColor.r, 1e-6);
                ASSERT_NEAR(image.Pixel(x, y).g, kColor.g, 1e-6);
                ASSERT_NEAR(image.Pixel(x, y).b, kColor.b, 1e-6);
            }
        }
    }
    Array<ClientRecord> Table() {
        return static_cast<ThreadedRayTracer&>(*tracer).GetClientTable();
    }

    ThreadedKernel engine;
    Handle<RayTracer> tracer;
    int port = 0;
    AccumulationBuffer image;
    bool rendered = false;
    std::thread render;
};

TEST_F(ServerNode, SubscribersGetTheirFirstIndicesAndTheirImagesAreAdded) {
    Start();
    // Bound to the listening address only.
    EXPECT_FALSE(RawPeer("127.0.0.1", port, "127.0.0.2").Connected());
    EXPECT_EQ(Subscribe("127.0.0.2", 2), 4);
    EXPECT_EQ(Subscribe("127.0.0.3", 3), 6);
    {
        RawPeer peer("127.0.0.2", port);
        EXPECT_TRUE(peer.SendImage(2.0, kPixels, kColor * 2.0f));
    }
    SignOff("127.0.0.2");
    SignOff("127.0.0.3");
    // No stop: every worker runs all its passes, and the server ends with no live client.
    Send("127.0.0.1", kStopWhenIdleMessage);
    Finish();
    ExpectImageOfColor();
    const Array<ClientRecord> table = Table();
    ASSERT_EQ(table.Size(), 2);
    const ClientRecord* first = Record(table, "127.0.0.2");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->threadCount, 2u);
    EXPECT_EQ(first->imageCount, 1u);
    EXPECT_EQ(first->state, ClientRecord::kSignedOff);
    EXPECT_NEAR(first->weight, 2.0 / (kServerWorkers * kPasses + 2.0), 1e-12);
    const ClientRecord* second = Record(table, "127.0.0.3");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->threadCount, 3u);
    EXPECT_EQ(second->weight, 0.0);
}

TEST_F(ServerNode, AClientHeardWithinTheLivenessTimeKeepsTheServerServing) {
    Start();
    EXPECT_EQ(Subscribe("127.0.0.2", 2), 4);
    PollAnswer("127.0.0.9");  // the subscription is recorded before the clock moves
    TestClock() = 1070;
    Send("127.0.0.1", kStopWhenIdleMessage);
    // Still serving, and the stop is seen once the server has taken it in.
    EXPECT_TRUE(threaded_test::WaitUntil(
        [this] { return PollAnswer() == static_cast<uint32_t>(kSignOffMessage); }));
    TestClock() = 1071;
    Send("127.0.0.1", kStopWhenIdleMessage);
    Finish();
}

TEST_F(ServerNode, ASignedOffClientDoesNotKeepTheServerServing) {
    Start();
    EXPECT_EQ(Subscribe("127.0.0.2", 2), 4);
    EXPECT_EQ(PollAnswer(), static_cast<uint32_t>(kPollMessage));  // go on: no stop seen yet
    SignOff("127.0.0.2");
    Send("127.0.0.1", kStopWhenIdleMessage);
    Finish();
}

// A crafted message per row, each from its own subscribed peer so that its images are refused
// for their own faults: each is refused with its one line, changes nothing, and the next peer
// is served.
TEST_F(ServerNode, BadMessagesChangeNothingAndTheNextPeerIsServed) {
    Start();
    const RGB wrong = kColor * 5.0f;
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        void (*send)(RawPeer& peer, const RGB& wrong);
        const char* subject;  // the line is "Warning: <subject> from <peer><rest>"
        const char* rest;
    } cases[] = {
        {"wrong magic",
         [](RawPeer& p, const RGB& w) { p.SendImage(1.0, kPixels, w, 0, 2, 0x1234); },
         "Network message", " ignored: it is not a message of this protocol.\n"},
        {"type 10", [](RawPeer& p, const RGB& w) { p.SendImage(1.0, kPixels, w, 0, 10); },
         "Network message", " ignored: it is not a message of this protocol.\n"},
        {"7 bytes",
         [](RawPeer& p, const RGB&) {
             const std::vector<uint8_t> bytes = RawPeer::Header(kNetworkMagic, 3, 1, 0);
             p.SendBytes(bytes.data(), 7);
         },
         "Network message", " ignored: it ended within its header.\n"},
        {"a body one byte short", [](RawPeer& p, const RGB& w) { p.SendImage(1.0, kPixels, w, 1); },
         "Network image", " ignored: its body is shorter than the image.\n"},
        {"a body one pixel longer",
         [](RawPeer& p, const RGB& w) { p.SendImage(1.0, kPixels + 1, w); }, "Network image",
         " ignored: its body is longer than the image.\n"},
        {"a body of twice the image",
         [](RawPeer& p, const RGB& w) { p.SendImage(1.0, 2 * kPixels, w); }, "Network image",
         " ignored: its body is longer than the image.\n"},
        {"a weight that is no number",
         [](RawPeer& p, const RGB& w) { p.SendImage(std::nan(""), kPixels, w); }, "Network image",
         " ignored: its values or weight are out of range.\n"},
        {"a negative weight", [](RawPeer& p, const RGB& w) { p.SendImage(-1.0, kPixels, w); },
         "Network image", " ignored: its values or weight are out of range.\n"},
        {"an infinite pixel",
         [](RawPeer& p, const RGB&) { p.SendImage(1.0, kPixels, RGB(kInfinity, 0.0f, 0.0f)); },
         "Network image", " ignored: its values or weight are out of range.\n"},
        {"a subscription of 0 threads", [](RawPeer& p, const RGB&) { p.SendHeader(3, 0); },
         "Network subscription", " for 0 threads refused.\n"},
        {"a subscription of 4097 threads",
         [](RawPeer& p, const RGB&) { p.SendHeader(3, ThreadedRayTracer::kMaxThreads + 1); },
         "Network subscription", " for 4097 threads refused.\n"},
        {"a subscription of 2^31 - 1 threads",
         [](RawPeer& p, const RGB&) { p.SendHeader(3, 0x7FFFFFFFu); }, "Network subscription",
         " for 2147483647 threads refused.\n"},
        {"a subscription of 2^32 - 1 threads",
         [](RawPeer& p, const RGB&) { p.SendHeader(3, 0xFFFFFFFFu); }, "Network subscription",
         " for 4294967295 threads refused.\n"},
        {"a file upload of 4 GiB",
         [](RawPeer& p, const RGB&) { p.SendHeader(kFileUploadMessage, 0, 0xFFFFFFFFu); },
         "Network message", " of type 8 ignored: this server does not take its type.\n"},
        {"a next-job request", [](RawPeer& p, const RGB&) { p.SendHeader(kNextJobRequest); },
         "Network message", " of type 6 ignored: this server does not take its type.\n"},
        {"a subscribe answer of index 2^32 - 1",
         [](RawPeer& p, const RGB&) { p.SendHeader(kSubscribeAnswer, 0xFFFFFFFFu); },
         "Network message", " of type 5 ignored: this server does not take its type.\n"},
        {"stop-when-idle from elsewhere",
         [](RawPeer& p, const RGB&) { p.SendHeader(kStopWhenIdleMessage); },
         "Network control message", " ignored: it does not come from this node.\n"},
        {"shut-down from elsewhere", [](RawPeer& p, const RGB&) { p.SendHeader(kShutDownMessage); },
         "Network control message", " ignored: it does not come from this node.\n"},
    };
    int64_t expected = kServerWorkers;
    std::vector<std::string> peers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peers.push_back("127.0.0." + std::to_string(20 + peers.size()));
        const char* peer = peers.back().c_str();
        EXPECT_EQ(Subscribe(peer, 1), expected++);
        {
            RawPeer sender(peer, port);
            c.send(sender, wrong);
        }
        EXPECT_EQ(Subscribe("127.0.0.1", 1), expected++);
        const std::string line = std::string("Warning: ") + c.subject + " from " + peer + c.rest;
        EXPECT_TRUE(engine.WaitForLogLine(line)) << line;
    }
    {
        SCOPED_TRACE("a silent peer");
        RawPeer silent("127.0.0.5", port);
        ASSERT_TRUE(silent.Connected());
        EXPECT_EQ(Subscribe("127.0.0.1", 1), expected++);  // while the silent one waits
    }
    WaitForOwnPasses();  // a stop would cut them short
    EXPECT_TRUE(tracer->Stop());
    EXPECT_FALSE(tracer->Stop());  // the second stop shuts the server down at once
    Finish();
    ExpectImageOfColor();
    const Array<ClientRecord> table = Table();
    EXPECT_EQ(table.Size(), static_cast<int32_t>(peers.size() + 1));
    for (const ClientRecord& record : table)
        EXPECT_EQ(record.imageCount, 0u) << record.address.CStr();
    // One line each, and no summary: no peer was refused twice for one reason.
    EXPECT_EQ(engine.LogText().find(" more "), std::string::npos);
}

// A hostile peer against the server: images that would overflow the sums, an image from a
// peer that never subscribed, 50 silent connections, a stalled header and a stalled body,
// and subscriptions that would use up the thread indices. The image stays the render's own,
// valid clients are answered at once, and later subscribers get their indices.
TEST_F(ServerNode, AHostilePeerNeitherPoisonsNorStallsNorLocksOutTheServer) {
    Start();
    constexpr uint32_t kHostileThreads = 2;
    EXPECT_EQ(Subscribe("127.0.0.5", kHostileThreads), kServerWorkers);
    EXPECT_EQ(Subscribe("127.0.0.2", 1), kServerWorkers + kHostileThreads);
    int64_t next = kServerWorkers + kHostileThreads + 1;
    for (int i = 0; i < 2; ++i) {
        RawPeer peer("127.0.0.5", port);
        EXPECT_TRUE(peer.SendImage(1e308, kPixels, RGB(3e38f, 3e38f, 3e38f)));
    }
    {
        RawPeer stranger("127.0.0.6", port);  // never subscribed
        EXPECT_TRUE(stranger.SendImage(1.0, kPixels, kColor * 7.0f));
    }
    {
        std::vector<std::unique_ptr<RawPeer>> silent;
        for (int i = 0; i < 50; ++i) {
            silent.push_back(std::make_unique<RawPeer>("127.0.0.5", port));
            ASSERT_TRUE(silent.back()->Connected());
        }
        RawPeer stalledHeader("127.0.0.5", port);
        const std::vector<uint8_t> header = RawPeer::Header(kNetworkMagic, kPollMessage, 0, 0);
        EXPECT_TRUE(stalledHeader.SendBytes(header.data(), 7));
        RawPeer stalledBody("127.0.0.5", port);
        EXPECT_TRUE(stalledBody.SendImage(1.0, kPixels, kColor, kPixels * 6));

        // A transfer times out after twice the wait for an answer: a server that waited out
        // any of the stalled peers first could not answer in time.
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(Subscribe("127.0.0.3", 3), next);
        const auto answered = std::chrono::steady_clock::now() - begin;
        RecordProperty(
            "AnswerMilliseconds",
            static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(answered).count()));
        next += 3;
        // The server did not get its answer out by dropping the others.
        for (const auto& peer : silent)
            EXPECT_FALSE(peer->ClosedByServer());
        EXPECT_FALSE(stalledHeader.ClosedByServer());
        EXPECT_FALSE(stalledBody.ClosedByServer());
    }
    {
        RawPeer peer("127.0.0.2", port);
        EXPECT_TRUE(peer.SendImage(2.0, kPixels, kColor * 2.0f));
    }
    EXPECT_EQ(Subscribe("127.0.0.5", 0x7FFFFFF0u), -1);
    // Subscriptions of the largest node size are granted up to a bound, far short of 2^31.
    int granted = 0;
    while (granted < 1000 && Subscribe("127.0.0.5", ThreadedRayTracer::kMaxThreads) == next) {
        next += ThreadedRayTracer::kMaxThreads;
        ++granted;
    }
    EXPECT_LT(granted, 1000);
    EXPECT_EQ(Subscribe("127.0.0.5", ThreadedRayTracer::kMaxThreads + 1), -1);
    EXPECT_EQ(Subscribe("127.0.0.4", 2), next);  // a later subscriber is served
    for (const char* peer : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        SignOff(peer);
    Send("127.0.0.1", kStopWhenIdleMessage);
    Finish();
    ExpectImageOfColor();
    const Array<ClientRecord> table = Table();
    EXPECT_EQ(Record(table, "127.0.0.6"), nullptr);
    ASSERT_NE(Record(table, "127.0.0.5"), nullptr);
    EXPECT_EQ(Record(table, "127.0.0.5")->imageCount, 0u);
    ASSERT_NE(Record(table, "127.0.0.2"), nullptr);
    EXPECT_EQ(Record(table, "127.0.0.2")->imageCount, 1u);
    const std::string log = engine.LogText();
    for (const char* line :
         {"Warning: Network image from 127.0.0.5 ignored: its values or weight are out of range.\n",
          "Warning: Network image from 127.0.0.6 ignored: the peer has not subscribed.\n",
          "Warning: Network subscription from 127.0.0.5 for 2147483632 threads refused.\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

// A flood of bad messages from one peer: per reason the first one is logged in full and the
// rest only counted, in a summary line once the summary interval has passed and one at the end.
TEST_F(ServerNode, AFloodOfBadMessagesLogsTheFirstOfEachReasonAndTheirCount) {
    Start();
    constexpr int kFlood = 1000;
    const char* const flooder = "127.0.0.7";
    bool summedUpMeanwhile = false;
    for (int i = 0; i < kFlood / 2; ++i) {
        const bool halfway = i == kFlood / 4;
        if (halfway) TestClock() += GetNetworkTiming().summarySeconds;
        RawPeer(flooder, port).SendHeader(kPollMessage, 0, 0, 0x1234);
        RawPeer(flooder, port).SendImage(1.0, kPixels, kColor);  // never subscribed
        if (halfway) {
            summedUpMeanwhile =
                engine.WaitForLogLine(" more network messages from 127.0.0.7 ignored");
        }
    }
    EXPECT_TRUE(summedUpMeanwhile);
    WaitForOwnPasses();
    EXPECT_TRUE(tracer->Stop());
    EXPECT_FALSE(tracer->Stop());
    Finish();
    ExpectImageOfColor();
    EXPECT_EQ(Record(Table(), flooder), nullptr);

    struct Reason {
        const char* first;
        const char* summary;
        int lines = 0;
        int count = 0;
    } reasons[] = {
        {"Warning: Network message from 127.0.0.7 ignored: it is not a message of this "
         "protocol.",
         "more network messages from 127.0.0.7 ignored: they are not messages of this protocol."},
        {"Warning: Network image from 127.0.0.7 ignored: the peer has not subscribed.",
         "more network images from 127.0.0.7 ignored: the peer has not subscribed."},
    };
    int flooderLines = 0;
    std::istringstream log(engine.LogText());
    for (std::string line; std::getline(log, line);) {
        if (line.find("from 127.0.0.7") == std::string::npos) continue;
        ++flooderLines;
        for (Reason& reason : reasons) {
            int count = 0;
            char rest[200] = {};
            if (line == reason.first) {
                ++reason.lines;
                ++reason.count;
            } else if (std::sscanf(line.c_str(), "Warning: %d %199[^\n]", &count, rest) == 2 &&
                       reason.summary == std::string(rest)) {
                ++reason.lines;
                reason.count += count;
            }
        }
    }
    // The first line, the one summary the moved clock let out, and the last one.
    EXPECT_LE(flooderLines, 6);
    for (const Reason& reason : reasons) {
        SCOPED_TRACE(reason.first);
        EXPECT_GE(reason.lines, 2);
        EXPECT_EQ(reason.count, kFlood / 2);
    }
}

// Images under way when a stop-when-idle ends the server (their clients signed off after
// sending, as a client node does): part of each came before the stop, the rest after. The
// server takes no more connections, drops the one that has sent nothing, and still adds every
// image begun.
TEST_F(ServerNode, ImagesUnderWayWhenTheServerEndsAreStillAdded) {
    Start();
    struct Upload {
        const char* peer;
        double weight;
        size_t before;  // of the message's bytes, sent before the stop
    } uploads[] = {
        {"127.0.0.20", 1.0, 7},                   // within the header
        {"127.0.0.21", 2.0, kMessageHeaderSize},  // the header only
        {"127.0.0.22", 4.0, kMessageHeaderSize + 100},
    };
    const auto message = [](double weight) {
        uint64_t bits = 0;
        std::memcpy(&bits, &weight, sizeof(bits));
        std::vector<uint8_t> bytes =
            RawPeer::Header(kNetworkMagic, kImageMessage, static_cast<uint32_t>(bits),
                            static_cast<uint32_t>(bits >> 32));
        const RGB color = kColor * static_cast<float>(weight);
        const auto* channels = reinterpret_cast<const uint8_t*>(&color);
        for (uint32_t i = 0; i < kPixels; ++i)
            bytes.insert(bytes.end(), channels, channels + kPixelBytes);  // little-endian host
        return bytes;
    };
    std::unique_ptr<RawPeer> senders[std::size(uploads)];
    for (size_t n = 0; n < std::size(uploads); ++n) {
        EXPECT_EQ(Subscribe(uploads[n].peer, 1), static_cast<int64_t>(kServerWorkers + n));
        senders[n] = std::make_unique<RawPeer>(uploads[n].peer, port);
        ASSERT_TRUE(senders[n]->SendBytes(message(uploads[n].weight).data(), uploads[n].before));
    }
    RawPeer silent("127.0.0.23", port);
    ASSERT_TRUE(silent.Connected());
    // Answered once the server has taken in the connections opened before.
    EXPECT_EQ(PollAnswer("127.0.0.9"), static_cast<uint32_t>(kPollMessage));
    for (const Upload& upload : uploads)
        SignOff(upload.peer);
    Send("127.0.0.1", kStopWhenIdleMessage);
    EXPECT_TRUE(threaded_test::WaitUntil([&] { return silent.ClosedByServer(); }));
    EXPECT_TRUE(threaded_test::WaitUntil([&] { return !RawPeer("127.0.0.24", port).Connected(); }));
    for (size_t n = 0; n < std::size(uploads); ++n) {
        const std::vector<uint8_t> bytes = message(uploads[n].weight);
        EXPECT_TRUE(senders[n]->SendBytes(bytes.data() + uploads[n].before,
                                          bytes.size() - uploads[n].before));
        senders[n].reset();
    }
    Finish();
    ExpectImageOfColor();
    const Array<ClientRecord> table = Table();
    const double total = kServerWorkers * kPasses + 1.0 + 2.0 + 4.0;
    for (const Upload& upload : uploads) {
        SCOPED_TRACE(upload.peer);
        const ClientRecord* record = Record(table, upload.peer);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->imageCount, 1u);
        EXPECT_NEAR(record->weight, upload.weight / total, 1e-12);
    }
    EXPECT_EQ(engine.LogText().find("Warning: Network"), std::string::npos) << engine.LogText();
}

// Image bodies under way at once stay within their memory budget: on a node whose image body
// is 48 MiB, the 22nd at once is refused while 21 trickle, and the server still answers.
TEST(LargeServerNode, ImageBodiesUnderWayAtOnceStayWithinTheirBudget) {
    constexpr uint32_t kSide = 2048;
    constexpr uint64_t kBodyBytes = uint64_t{kSide} * kSide * kPixelBytes;
    constexpr uint64_t kAtOnce = kImageBodyBudget / kBodyBytes;
    ThreadedKernel engine("2048x2048");
    threaded_test::UseTestTiming(10);
    TestClock() = 1000;
    SetNetworkModeAllowed(true);
    engine.AddWorkers(1, 1, kColor);
    const Handle<RayTracer> tracer = engine.AddThreaded(1);
    const int port = threaded_test::LockedPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(tracer->SetParameter("Listening Port", ParameterValue::Integer(port), nullptr));
    ASSERT_TRUE(tracer->SetParameter("Network Mode", ParameterValue("Server"), nullptr));
    AccumulationBuffer image;
    std::thread render([&] { tracer->Render(image); });
    struct Ending {
        const Handle<RayTracer>& tracer;
        std::thread& render;
        ~Ending() {
            tracer->Stop();
            tracer->Stop();
            render.join();
        }
    } ending{tracer, render};
    ASSERT_TRUE(threaded_test::WaitUntil([&] {
        String phase;
        tracer->GetProgress(&phase);
        return std::string(phase.CStr()).find("[Server]") != std::string::npos;
    }));
    ASSERT_TRUE(threaded_test::WaitForListener(port));
    const auto answered = [port](const char* from, uint32_t type, uint32_t argument) {
        RawPeer peer(from, port);
        uint32_t answerType = 0;
        uint32_t first = 0;
        return peer.SendHeader(type, argument) && peer.ReceiveAnswer(answerType, first);
    };
    ASSERT_TRUE(answered("127.0.0.2", kSubscribeMessage, 1));
    std::vector<std::unique_ptr<RawPeer>> trickling;
    const RGB pixel = kColor;
    for (uint64_t i = 0; i <= kAtOnce; ++i) {
        trickling.push_back(std::make_unique<RawPeer>("127.0.0.2", port));
        ASSERT_TRUE(trickling.back()->SendHeader(kImageMessage));
        ASSERT_TRUE(trickling.back()->SendBytes(&pixel, kPixelBytes));
        EXPECT_TRUE(answered("127.0.0.1", kPollMessage, 0));  // the server still answers
    }
    EXPECT_TRUE(engine.WaitForLogLine(
        "Warning: Network image from 127.0.0.2 ignored: too many images are arriving at once.\n"));
    for (uint64_t i = 0; i < kAtOnce; ++i)
        EXPECT_FALSE(trickling[i]->ClosedByServer()) << i;
    EXPECT_TRUE(threaded_test::WaitUntil([&] { return trickling.back()->ClosedByServer(); }));
}

TEST_F(ServerNode, AChildClientNodeUploadsItsShare) {
    GetNetworkTiming().clock = nullptr;  // the child keeps real time too
    Start();
    const std::string portText = std::to_string(port);
    const std::string passesText = std::to_string(kPasses);
    char* arguments[] = {const_cast<char*>(VSDK_THREADED_CLIENT_NODE),
                         const_cast<char*>(portText.c_str()), const_cast<char*>(passesText.c_str()),
                         nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, VSDK_THREADED_CLIENT_NODE, nullptr, nullptr, arguments, environ),
              0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The client has signed off: the server ends once told to stop when idle.
    EXPECT_TRUE(threaded_test::WaitUntil([this] {
        const Array<ClientRecord> table = Table();
        return table.Size() == 1 && table[0].state == ClientRecord::kSignedOff;
    }));
    Send("127.0.0.1", kStopWhenIdleMessage);
    Finish();
    ExpectImageOfColor();
    const Array<ClientRecord> table = Table();
    ASSERT_EQ(table.Size(), 1);
    EXPECT_EQ(table[0].state, ClientRecord::kSignedOff);
    EXPECT_EQ(table[0].threadCount, 2u);
    EXPECT_NEAR(table[0].weight, 1.0 / 3.0, 1e-12);
}

// Makes tracer a client node of the server at port on this machine.
void ConnectAsClient(RayTracer& tracer, int port) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(tracer.SetParameter("Host", ParameterValue(host.c_str()), nullptr));
    ASSERT_TRUE(tracer.SetParameter("Network Mode", ParameterValue("Client"), nullptr));
}

TEST(ClientNode, AStopWhileSubscribingEndsTheRenderUnprepared) {
    ThreadedKernel engine("6x4");
    threaded_test::UseTestTiming(1);
    SetNetworkModeAllowed(true);
    engine.AddWorkers(2, 1, kColor);
    const Handle<RayTracer> tracer = engine.AddThreaded(2);
    // Nobody listens there.
    ASSERT_NO_FATAL_FAILURE(ConnectAsClient(*tracer, threaded_test::LockedPort()));
    AccumulationBuffer image;
    bool rendered = true;
    std::thread render([&] { rendered = tracer->Render(image); });
    EXPECT_TRUE(threaded_test::WaitUntil([&] {
        String phase;
        tracer->GetProgress(&phase);
        return phase.Equals("Subscribing Client");
    }));
    EXPECT_TRUE(tracer->Stop());
    render.join();
    EXPECT_FALSE(rendered);
    EXPECT_TRUE(threaded_test::GetRecording().regions.empty());
    EXPECT_TRUE(threaded_test::GetRecording().initialised.empty());
}

// An upstream server of the test's own making for a client node: it answers subscriptions
// from a script (its last answer repeats), echoes polls, and reads the images sent to it,
// summing their weights and the red of their first and last pixels; while holding, it keeps
// an image's connection open without reading its body.
class FakeUpstream {
  public:
    FakeUpstream(std::vector<NetworkMessageHeader> answers, uint32_t imageBytes, bool holding)
        : m_answers(std::move(answers)), m_imageBytes(imageBytes), m_holding(holding) {
        port = threaded_test::LockedPort();
        if (port != 0 && m_listener.Listen("127.0.0.1", port)) {
            m_thread = std::thread([this] { Serve(); });
        }
    }
    ~FakeUpstream() {
        if (m_thread.joinable()) {
            RawPeer("127.0.0.1", port).SendHeader(kShutDownMessage);
            m_thread.join();
        }
    }
    bool Listening() const { return m_thread.joinable(); }
    /// Closes the held connections unread; later images are read.
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holding = false;
        m_held.clear();
    }
    double Weight() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_weight;
    }
    float FirstRed() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_firstRed;
    }
    float LastRed() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastRed;
    }

    int port = 0;
    std::atomic<int> subscriptions{0};
    std::atomic<int> held{0};
    /// Sign-offs come after their node's last upload: the fake has read it by then.
    std::atomic<int> signOffs{0};

  private:
    void Serve() {
        for (;;) {
            auto connection = std::make_unique<TcpSocket>();
            if (!m_listener.Accept(*connection, nullptr)) return;
            NetworkMessageHeader header;
            if (!ReceiveHeader(*connection, header)) continue;
            if (header.type == kShutDownMessage) return;
            if (header.type == kSubscribeMessage) {
                const size_t n = std::min<size_t>(subscriptions++, m_answers.size() - 1);
                SendHeader(*connection, m_answers[n]);
            } else if (header.type == kPollMessage) {
                SendHeader(*connection, header);
            } else if (header.type == kSignOffMessage) {
                ++signOffs;
            } else if (header.type == kImageMessage) {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_holding) {
                    m_held.push_back(std::move(connection));
                    ++held;
                    continue;
                }
                std::vector<uint8_t> body(m_imageBytes);
                if (connection->Receive(body.data(), m_imageBytes, nullptr, 10)) {
                    float first = 0.0f;
                    float last = 0.0f;
                    std::memcpy(&first, body.data(), sizeof(first));
                    std::memcpy(&last, body.data() + m_imageBytes - kPixelBytes, sizeof(last));
                    m_weight += header.GetWeight();
                    m_firstRed += first;
                    m_lastRed += last;
                }
            }
        }
    }

    std::vector<NetworkMessageHeader> m_answers;
    uint32_t m_imageBytes;
    TcpSocket m_listener;
    std::mutex m_mutex;
    bool m_holding;
    std::vector<std::unique_ptr<TcpSocket>> m_held;
    double m_weight = 0.0;
    float m_firstRed = 0.0f;
    float m_lastRed = 0.0f;
    std::thread m_thread;
};

// However a test with a holding upstream ends, its render can end: the held upload is let go,
// then the render is stopped (once per role of the node) and joined.
struct UpstreamRenderEnding {
    FakeUpstream& upstream;
    const Handle<RayTracer>& tracer;
    std::thread& render;
    int stops;
    ~UpstreamRenderEnding() {
        upstream.Release();
        if (render.joinable()) {
            for (int i = 0; i < stops; ++i)
                tracer->Stop();
            render.join();
        }
    }
};

NetworkMessageHeader Answer(uint32_t type, uint32_t first, uint32_t magic = kNetworkMagic) {
    NetworkMessageHeader header;
    header.magic = magic;
    header.type = type;
    header.argument0 = first;
    return header;
}

// Answers that are no subscribe answers, or whose first index leaves no room below 2^31 for
// the node's two workers, are refused (each reason once in full, the rest counted) and the
// subscription is tried again until an answer fits; the render then goes on from there.
TEST(ClientNode, SubscribeAnswersThatDoNotFitAreRefusedUntilOneDoes) {
    ThreadedKernel engine("6x4");
    threaded_test::UseTestTiming(threaded_test::kPatientTimeoutSeconds);
    SetNetworkModeAllowed(true);
    threaded_test::GetRecording().Clear();
    constexpr uint32_t kHighestFirst = 0x7FFFFFFFu - 2;
    FakeUpstream upstream(
        {Answer(kSubscribeAnswer, 0, 0x1234), Answer(kPollMessage, 0),
         Answer(kSubscribeAnswer, 0xFFFFFFFFu), Answer(kSubscribeAnswer, kHighestFirst + 1),
         Answer(kSubscribeAnswer, 0x80000000u), Answer(kSubscribeAnswer, kHighestFirst)},
        kPixels * kPixelBytes, false);
    ASSERT_TRUE(upstream.Listening());
    engine.AddWorkers(2, 1, kColor);
    const Handle<RayTracer> tracer = engine.AddThreaded(2);
    ASSERT_NO_FATAL_FAILURE(ConnectAsClient(*tracer, upstream.port));
    AccumulationBuffer image;
    EXPECT_TRUE(tracer->Render(image));
    EXPECT_EQ(upstream.subscriptions.load(), 6);
    {
        std::lock_guard<std::mutex> lock(threaded_test::GetRecording().mutex);
        using Initialised = std::vector<std::pair<uint32_t, int32_t>>;
        EXPECT_EQ(threaded_test::GetRecording().initialised,
                  (Initialised{{0, static_cast<int32_t>(kHighestFirst)},
                               {1, static_cast<int32_t>(kHighestFirst)}}));
    }
    EXPECT_TRUE(threaded_test::WaitUntil([&] { return upstream.signOffs.load() == 1; }));
    EXPECT_EQ(upstream.Weight(), 2.0);  // what both workers rendered reached the server
    const std::string log = engine.LogText();
    for (const char* line :
         {"Warning: Network subscription answer from 127.0.0.1 ignored: it is not a subscribe "
          "answer.\n",
          "Warning: 1 more network subscription answers from 127.0.0.1 ignored: they are not "
          "subscribe answers.\n",
          "Warning: Network subscription answer from 127.0.0.1 with 4294967295 ignored: its first "
          "thread index is out of range.\n",
          "Warning: 2 more network subscription answers from 127.0.0.1 ignored: their first "
          "thread indices are out of range.\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

// A client node stopped while an upstream server holds its final upload unread: the upload
// that then fails is not tried again, and the node says so; its passes stay in its own image.
TEST(ClientNode, AStopWhileTheFinalUploadIsHeldLeavesItInTheNodesImageAndSaysSo) {
    // A body of 12 MB, far beyond what loopback sockets buffer for a reader that never reads.
    constexpr uint32_t kSide = 1024;
    ThreadedKernel engine("1024x1024");
    threaded_test::UseTestTiming(threaded_test::kPatientTimeoutSeconds);
    // Ticks so long that no upload is due before the final one however slow the pass.
    GetNetworkTiming().tickMilliseconds = 1000;
    SetNetworkModeAllowed(true);
    FakeUpstream upstream({Answer(kSubscribeAnswer, 0)}, kSide * kSide * kPixelBytes, true);
    ASSERT_TRUE(upstream.Listening());
    engine.AddWorkers(1, 1, kColor);
    const Handle<RayTracer> tracer = engine.AddThreaded(1);
    ASSERT_NO_FATAL_FAILURE(ConnectAsClient(*tracer, upstream.port));
    AccumulationBuffer image;
    bool rendered = false;
    std::thread render([&] { rendered = tracer->Render(image); });
    const UpstreamRenderEnding ending{upstream, tracer, render, 1};

    // The node's one pass is done and its final upload under way, its body not read.
    ASSERT_TRUE(threaded_test::WaitUntil([&] { return upstream.held.load() == 1; }));
    tracer->Stop();
    upstream.Release();  // the held upload fails
    render.join();
    EXPECT_TRUE(rendered);
    EXPECT_TRUE(threaded_test::WaitUntil([&] { return upstream.signOffs.load() == 1; }));
    EXPECT_EQ(upstream.Weight(), 0.0);
    EXPECT_NEAR(image.Pixel(0, 0).r, kColor.r, 1e-6);
    EXPECT_NEAR(image.Pixel(kSide - 1, kSide - 1).b, kColor.b, 1e-6);
    const std::string line =
        "Warning: Network image to 127.0.0.1 not delivered: the render was "
        "stopped; its passes stay in the rendered image.\n";
    EXPECT_NE(engine.LogText().find(line), std::string::npos) << engine.LogText();
}

// A Client+Server node uploads from a copy of its image: an upstream server that takes the
// upload's connection and never reads its body holds neither the node's own server thread nor
// its image, and the upload that then fails goes out with the next one, nothing lost.
TEST(ClientServerNode, AnUpstreamThatNeverReadsDoesNotStallTheNodesOwnServer) {
    // A body of 12 MB, far beyond what loopback sockets buffer for a reader that never reads.
    constexpr uint32_t kSide = 1024;
    constexpr uint32_t kSidePixels = kSide * kSide;
    ThreadedKernel engine("1024x1024");
    // Longer than every wait below: a stalled upload would outlast them all.
    threaded_test::UseTestTiming(threaded_test::kPatientTimeoutSeconds);
    TestClock() = 1000;
    SetNetworkModeAllowed(true);
    FakeUpstream upstream({Answer(kSubscribeAnswer, 100)}, kSidePixels * kPixelBytes, true);
    ASSERT_TRUE(upstream.Listening());
    engine.AddWorkers(1, 1, kColor);
    const Handle<RayTracer> tracer = engine.AddThreaded(1);
    const int port = threaded_test::LockedPort();
    ASSERT_NE(port, 0);
    const std::string host = "127.0.0.1:" + std::to_string(upstream.port);
    ASSERT_TRUE(tracer->SetParameter("Host", ParameterValue(host.c_str()), nullptr));
    ASSERT_TRUE(tracer->SetParameter("Listening Port", ParameterValue::Integer(port), nullptr));
    ASSERT_TRUE(tracer->SetParameter("Network Mode", ParameterValue("Client+Server"), nullptr));
    AccumulationBuffer image;
    bool rendered = false;
    std::thread render([&] { rendered = tracer->Render(image); });
    const UpstreamRenderEnding ending{upstream, tracer, render, 2};

    ASSERT_TRUE(threaded_test::WaitForListener(port));
    {
        RawPeer subscriber("127.0.0.2", port);
        uint32_t type = 0;
        uint32_t first = 0;
        ASSERT_TRUE(subscriber.SendHeader(kSubscribeMessage, 1));
        ASSERT_TRUE(subscriber.ReceiveAnswer(type, first));
        EXPECT_EQ(first, 1u);
    }
    // The node's first upload is under way, its header read and its body not.
    ASSERT_TRUE(threaded_test::WaitUntil([&] { return upstream.held.load() == 1; }));
    {
        RawPeer subscriber("127.0.0.2", port);
        EXPECT_TRUE(subscriber.SendImage(2.0, kSidePixels, kColor * 2.0f));
    }
    const auto imagesTaken = [&] {
        for (const ClientRecord& record :
             static_cast<ThreadedRayTracer&>(*tracer).GetClientTable()) {
            if (record.address.Equals("127.0.0.2")) return record.imageCount;
        }
        return 0u;
    };
    EXPECT_TRUE(threaded_test::WaitUntil([&] { return imagesTaken() == 1; }));

    upstream.Release();  // the held upload fails
    RawPeer("127.0.0.2", port).SendHeader(kSignOffMessage);
    EXPECT_TRUE(tracer->Stop());
    render.join();
    EXPECT_TRUE(rendered);
    EXPECT_TRUE(threaded_test::WaitUntil([&] { return upstream.signOffs.load() == 1; }));
    // The node's own pass (weight 1) and its subscriber's image (weight 2) arrived once each.
    EXPECT_EQ(upstream.Weight(), 3.0);
    EXPECT_NEAR(upstream.FirstRed(), 3.0f * kColor.r, 1e-6);
    EXPECT_NEAR(upstream.LastRed(), 3.0f * kColor.r, 1e-6);
}

TEST(ClientSchedule, UploadIntervalsFollowTheImageSize) {
    struct Case {
        uint32_t width, height, interval;
    } cases[] = {{800, 600, 300}, {1000, 1000, 312}, {4000, 4000, 1200}, {1, 1, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(ComputeUploadInterval(static_cast<int64_t>(c.width) * c.height * 12), c.interval);
    }
    using Action = ThreadedRayTracer::ClientAction;
    struct Tick {
        uint32_t interval, lastUpload, lastContact, tick;
        Action action;
    } ticks[] = {
        {300, 0, 140, 150, Action::kNothing},  {300, 0, 140, 151, Action::kUpload},
        {312, 0, 150, 156, Action::kNothing},  {312, 0, 150, 157, Action::kUpload},
        {1200, 0, 590, 600, Action::kNothing}, {1200, 0, 590, 601, Action::kUpload},
        {300, 10, 10, 25, Action::kNothing},   {300, 10, 10, 26, Action::kPoll},
        {300, 10, 40, 55, Action::kNothing},
    };
    for (const Tick& t : ticks) {
        SCOPED_TRACE(testing::Message() << t.interval << " " << t.tick);
        ThreadedRayTracer::ClientSchedule schedule;
        schedule.interval = t.interval;
        schedule.lastUpload = t.lastUpload;
        schedule.lastContact = t.lastContact;
        EXPECT_EQ(ThreadedRayTracer::NextClientAction(schedule, t.tick), t.action);
    }
}

// The job roles: a job server and a job client, each a worker with a job list.
TEST(JobRoles, FilesTravelForOwnJobsOnly) {
    ThreadedKernel engine("6x4");
    threaded_test::UseTestTiming(threaded_test::kPatientTimeoutSeconds);
    SetNetworkModeAllowed(true);
    const int port = threaded_test::LockedPort();
    ThreadedRayTracer owner;
    engine.kernel.Adopt(owner);
    ASSERT_TRUE(owner.SetParameter("Listening Port", ParameterValue::Integer(port), nullptr));
    ASSERT_TRUE(owner.SetParameter("Host", ParameterValue("127.0.0.1"), nullptr));
    const std::string folder = testing::TempDir();
    JobList serverJobs;
    serverJobs.jobCount = 2;
    serverJobs.done.assign(2, 0);
    serverJobs.baseName = (folder + "server_job_" + std::to_string(getpid())).c_str();
    serverJobs.extension = ".bin";
    for (uint32_t job : {0u, 1u, 5u})
        RemoveFile(serverJobs.FileName(job).CStr());
    ThreadedRayTracer::Worker server(owner, Handle<RayTracer>(), nullptr, &serverJobs, 0, true);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(threaded_test::WaitForListener(port));

    for (uint32_t expected : {0u, 1u, 0xFFFFFFFFu}) {
        RawPeer peer("127.0.0.2", port);
        uint32_t type = 0;
        uint32_t job = 0;
        ASSERT_TRUE(peer.SendHeader(kNextJobRequest));
        ASSERT_TRUE(peer.ReceiveAnswer(type, job));
        EXPECT_EQ(type, static_cast<uint32_t>(kNextJobAnswer));
        EXPECT_EQ(job, expected);
    }
    const std::vector<uint8_t> body(100, 7);
    {
        RawPeer peer("127.0.0.2", port);  // not a job of this server: no file is opened
        peer.SendHeader(kFileUploadMessage, 5, 100);
        peer.SendBytes(body.data(), body.size());
    }
    {
        RawPeer peer("127.0.0.2", port);  // cut short: the partial file is deleted
        peer.SendHeader(kFileUploadMessage, 1, 100);
        peer.SendBytes(body.data(), 50);
    }

    // A job client sends job 0's file of 4000 bytes, deletes it once delivered, and ends.
    JobList clientJobs;
    clientJobs.jobCount = 2;
    clientJobs.baseName = (folder + "client_job_" + std::to_string(getpid())).c_str();
    clientJobs.extension = ".bin";
    clientJobs.queue = {0};
    {
        std::ofstream file(clientJobs.FileName(0).CStr(), std::ios::binary);
        for (int i = 0; i < 4000; ++i)
            file.put(static_cast<char>(i % 251));
    }
    ThreadedRayTracer::Worker client(owner, Handle<RayTracer>(), nullptr, &clientJobs, 0, false);
    client.stop = true;
    ASSERT_TRUE(client.Start());
    client.Join();
    EXPECT_FALSE(FileExists(clientJobs.FileName(0).CStr()));

    RawPeer("127.0.0.1", port).SendHeader(kShutDownMessage);
    server.Join();
    EXPECT_EQ(server.GetResult(), 0);
    EXPECT_EQ(serverJobs.done, (std::vector<uint8_t>{1, 0}));
    EXPECT_FALSE(FileExists(serverJobs.FileName(5).CStr()));
    EXPECT_FALSE(FileExists(serverJobs.FileName(1).CStr()));
    std::ifstream received(serverJobs.FileName(0).CStr(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(received)),
                                  std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 4000u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[3999]), 3999 % 251);
    RemoveFile(serverJobs.FileName(0).CStr());
}

// Uploads that the job server cannot take, a crafted header per row, each from its own peer:
// each is refused with its one line, no file stays behind and no job counts as done.
TEST(JobRoles, UploadsThatDoNotFitAreRefusedWithOneLineEach) {
    ThreadedKernel engine("6x4");
    // Longer than every wait below: a row's peer that waits its turn on a busy machine is
    // still refused for what it sends, and the upload held open stays under way.
    threaded_test::UseTestTiming(threaded_test::kPatientTimeoutSeconds);
    SetNetworkModeAllowed(true);
    const int port = threaded_test::LockedPort();
    ASSERT_NE(port, 0);
    ThreadedRayTracer owner;
    engine.kernel.Adopt(owner);
    ASSERT_TRUE(owner.SetParameter("Listening Port", ParameterValue::Integer(port), nullptr));
    JobList jobs;
    jobs.jobCount = 2;
    jobs.done.assign(2, 0);
    jobs.baseName = (testing::TempDir() + "refused_job_" + std::to_string(getpid())).c_str();
    jobs.extension = ".bin";
    for (uint32_t job : {0u, 1u, 5u})
        RemoveFile(jobs.FileName(job).CStr());
    ThreadedRayTracer::Worker server(owner, Handle<RayTracer>(), nullptr, &jobs, 0, true);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(threaded_test::WaitForListener(port));

    struct Case {
        const char* what;
        uint32_t type, job, size, sent;
        const char* rest;  // the line is "Warning: Network ... from <peer><rest>"
    } cases[] = {
        {"a job beyond the list", kFileUploadMessage, 5, 100, 100,
         " for job 5 ignored: the job is not one of this server's.\n"},
        {"the no-job index", kFileUploadMessage, kNoJob, 100, 100,
         " for job 4294967295 ignored: the job is not one of this server's.\n"},
        {"a body short of its size", kFileUploadMessage, 1, 100, 50,
         " for job 1 ignored: its body is shorter than its size.\n"},
        {"a body beyond its size", kFileUploadMessage, 1, 100, 150,
         " for job 1 ignored: its body is longer than its size.\n"},
        {"a size of 4 GiB and a few bytes sent", kFileUploadMessage, 0, 0xFFFFFFFFu, 2000,
         " for job 0 ignored: its body is shorter than its size.\n"},
        {"a size of 0 and a few bytes sent", kFileUploadMessage, 0, 0, 10,
         " for job 0 ignored: its body is longer than its size.\n"},
        {"a subscribe answer", kSubscribeAnswer, 0xFFFFFFFFu, 0, 0,
         " of type 5 ignored: this server does not take its type.\n"},
        {"a next-job answer", kNextJobAnswer, 0xFFFFFFFFu, 0, 0,
         " of type 7 ignored: this server does not take its type.\n"},
    };
    const std::vector<uint8_t> body(2000, 7);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string peer = "127.0.0." + std::to_string(20 + i);
        {
            RawPeer sender(peer.c_str(), port);
            EXPECT_TRUE(sender.SendHeader(c.type, c.job, c.size));
            if (c.sent > 0) {
                EXPECT_TRUE(sender.SendBytes(body.data(), c.sent));
            }
        }
        const std::string subject =
            c.type == kFileUploadMessage ? "Network file" : "Network message";
        const std::string line = "Warning: " + subject + " from " + peer + c.rest;
        EXPECT_TRUE(engine.WaitForLogLine(line)) << line;
    }
    {
        SCOPED_TRACE("a second upload of a job under way");
        RawPeer first("127.0.0.40", port);
        EXPECT_TRUE(first.SendHeader(kFileUploadMessage, 1, 100));
        EXPECT_TRUE(first.SendBytes(body.data(), 10));
        // The server opens the job's file once it has taken the header. The rows of job 1
        // above deleted theirs before the later rows' lines came.
        EXPECT_TRUE(threaded_test::WaitUntil([&] { return FileExists(jobs.FileName(1).CStr()); }));
        {
            RawPeer second("127.0.0.41", port);
            EXPECT_TRUE(second.SendHeader(kFileUploadMessage, 1, 100));
            EXPECT_TRUE(second.SendBytes(body.data(), 100));
        }
        EXPECT_TRUE(
            engine.WaitForLogLine("Warning: Network file from 127.0.0.41 for job 1 ignored: "
                                  "another upload of the job is under way.\n"));
    }

    RawPeer("127.0.0.1", port).SendHeader(kShutDownMessage);
    server.Join();
    EXPECT_EQ(server.GetResult(), 0);
    EXPECT_EQ(jobs.done, (std::vector<uint8_t>{0, 0}));
    for (uint32_t job : {0u, 1u, 5u})
        EXPECT_FALSE(FileExists(jobs.FileName(job).CStr())) << job;
}

// An upload trickling in small chunks is dropped once its time is up, its partial file
// deleted, and the server answers others meanwhile.
TEST(JobRoles, ATricklingUploadHoldsNeitherTheServerNorItsJob) {
    ThreadedKernel engine("6x4");
    threaded_test::UseTestTiming(1);
    SetNetworkModeAllowed(true);
    const int port = threaded_test::LockedPort();
    ASSERT_NE(port, 0);
    ThreadedRayTracer owner;
    engine.kernel.Adopt(owner);
    ASSERT_TRUE(owner.SetParameter("Listening Port", ParameterValue::Integer(port), nullptr));
    JobList jobs;
    jobs.jobCount = 2;
    jobs.done.assign(2, 0);
    jobs.baseName = (testing::TempDir() + "trickled_job_" + std::to_string(getpid())).c_str();
    jobs.extension = ".bin";
    RemoveFile(jobs.FileName(1).CStr());
    ThreadedRayTracer::Worker server(owner, Handle<RayTracer>(), nullptr, &jobs, 0, true);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(threaded_test::WaitForListener(port));

    RawPeer trickler("127.0.0.2", port);
    ASSERT_TRUE(trickler.SendHeader(kFileUploadMessage, 1, 0xFFFFFFFFu));
    const std::vector<uint8_t> chunk(2000, 9);
    ASSERT_TRUE(trickler.SendBytes(chunk.data(), chunk.size()));
    {
        RawPeer peer("127.0.0.3", port);
        uint32_t type = 0;
        uint32_t job = 0;
        ASSERT_TRUE(peer.SendHeader(kNextJobRequest));
        ASSERT_TRUE(peer.ReceiveAnswer(type, job));
        EXPECT_EQ(job, 0u);
    }
    // A chunk every 5 ms never lets a 1 s wait for the next one run out.
    EXPECT_TRUE(threaded_test::WaitUntil([&] {
        return !trickler.SendBytes(chunk.data(), chunk.size()) || trickler.ClosedByServer();
    }));

    RawPeer("127.0.0.1", port).SendHeader(kShutDownMessage);
    server.Join();
    EXPECT_EQ(server.GetResult(), 0);
    EXPECT_EQ(jobs.done, (std::vector<uint8_t>{0, 0}));
    EXPECT_FALSE(FileExists(jobs.FileName(1).CStr()));
}

// A job server worker of kernel on its own thread and port, with jobCount jobs whose files lie
// in the test folder. However the test ends, the server is told to shut down.
struct JobServer {
    JobServer(Kernel& kernel, const char* name, uint32_t jobCount)
        : port(threaded_test::LockedPort()) {
        kernel.Adopt(owner);
        owner.SetParameter("Listening Port", ParameterValue::Integer(port), nullptr);
        jobs.jobCount = jobCount;
        jobs.done.assign(jobCount, 0);
        jobs.baseName = (testing::TempDir() + name + std::to_string(getpid())).c_str();
        jobs.extension = ".bin";
        for (uint32_t job = 0; job < jobCount; ++job)
            RemoveFile(jobs.FileName(job).CStr());
    }
    ~JobServer() {
        if (server.IsRunning()) server.RequestShutDown();
    }
    bool Start() { return port != 0 && server.Start() && threaded_test::WaitForListener(port); }

    int port;
    ThreadedRayTracer owner;
    JobList jobs;
    ThreadedRayTracer::Worker server{owner, Handle<RayTracer>(), nullptr, &jobs, 0, true};
};

// Files under way when a shut-down ends the job server: part of each came before it, the
// rest after. The server takes no more connections, drops the one that has sent nothing, and
// still takes every file begun.
TEST(JobRoles, FilesUnderWayWhenTheServerEndsAreStillTaken) {
    ThreadedKernel engine("6x4");
    threaded_test::UseTestTiming(threaded_test::kPatientTimeoutSeconds);
    SetNetworkModeAllowed(true);
    constexpr uint32_t kFileBytes = 4000;
    JobServer job(engine.kernel, "ending_job_", 3);
    ASSERT_TRUE(job.Start());
    struct Upload {
        const char* peer;
        size_t before;  // of the message's bytes, sent before the shut-down
    } uploads[] = {
        {"127.0.0.20", 7},  // within the header
        {"127.0.0.21", kMessageHeaderSize},
        {"127.0.0.22", kMessageHeaderSize + 1000},
    };
    // The upload of job number, whose bytes tell the jobs apart.
    const auto message = [](uint32_t number) {
        std::vector<uint8_t> bytes =
            RawPeer::Header(kNetworkMagic, kFileUploadMessage, number, kFileBytes);
        for (uint32_t i = 0; i < kFileBytes; ++i)
            bytes.push_back(static_cast<uint8_t>((i + number) % 251));
        return bytes;
    };
    std::unique_ptr<RawPeer> senders[std::size(uploads)];
    for (uint32_t n = 0; n < std::size(uploads); ++n) {
        senders[n] = std::make_unique<RawPeer>(uploads[n].peer, job.port);
        ASSERT_TRUE(senders[n]->SendBytes(message(n).data(), uploads[n].before));
    }
    RawPeer silent("127.0.0.23", job.port);
    ASSERT_TRUE(silent.Connected());
    {
        // Answered once the server has taken in the connections opened before.
        RawPeer asker("127.0.0.9", job.port);
        uint32_t type = 0;
        uint32_t number = 0;
        ASSERT_TRUE(asker.SendHeader(kNextJobRequest));
        ASSERT_TRUE(asker.ReceiveAnswer(type, number));
    }
    RawPeer("127.0.0.1", job.port).SendHeader(kShutDownMessage);
    EXPECT_TRUE(threaded_test::WaitUntil([&] { return silent.ClosedByServer(); }));
    EXPECT_TRUE(
        threaded_test::WaitUntil([&] { return !RawPeer("127.0.0.24", job.port).Connected(); }));
    for (uint32_t n = 0; n < std::size(uploads); ++n) {
        const std::vector<uint8_t> bytes = message(n);
        EXPECT_TRUE(senders[n]->SendBytes(bytes.data() + uploads[n].before,
                                          bytes.size() - uploads[n].before));
        senders[n].reset();
    }
    job.server.Join();
    EXPECT_EQ(job.server.GetResult(), 0);
    EXPECT_EQ(job.jobs.done, (std::vector<uint8_t>{1, 1, 1}));
    for (uint32_t n = 0; n < std::size(uploads); ++n) {
        SCOPED_TRACE(uploads[n].peer);
        std::ifstream file(job.jobs.FileName(n).CStr(), std::ios::binary);
        const std::vector<uint8_t> received((std::istreambuf_iterator<char>(file)),
                                            std::istreambuf_iterator<char>());
        const std::vector<uint8_t> sent = message(n);
        EXPECT_EQ(received, std::vector<uint8_t>(sent.begin() + kMessageHeaderSize, sent.end()));
        RemoveFile(job.jobs.FileName(n).CStr());
    }
    EXPECT_EQ(engine.LogText().find("Warning: Network"), std::string::npos) << engine.LogText();
}

// A file whose connection still waits to be accepted when a shut-down ends the job server: a
// server full of uploads under way takes no connection, so the shut-down and then the file
// wait in line; one upload ends, the server takes the shut-down and still the file behind it.
TEST(JobRoles, AFileWaitingToBeAcceptedWhenTheServerEndsIsStillTaken) {
    ThreadedKernel engine("6x4");
    threaded_test::UseTestTiming(threaded_test::kPatientTimeoutSeconds);
    SetNetworkModeAllowed(true);
    constexpr auto kFilling = static_cast<uint32_t>(kMaxConnections);
    JobServer job(engine.kernel, "waiting_job_", kFilling + 1);
    ASSERT_TRUE(job.Start());
    // Empty files, each under way until its peer closes the connection.
    std::vector<std::unique_ptr<RawPeer>> filling;
    for (uint32_t n = 0; n < kFilling; ++n) {
        filling.push_back(std::make_unique<RawPeer>("127.0.0.30", job.port));
        ASSERT_TRUE(filling.back()->SendHeader(kFileUploadMessage, n, 0));
    }
    // The server opens a job's file once it has taken the header.
    ASSERT_TRUE(threaded_test::WaitUntil([&] {
        for (uint32_t n = 0; n < kFilling; ++n) {
            if (!FileExists(job.jobs.FileName(n).CStr())) return false;
        }
        return true;
    }));
    RawPeer stop("127.0.0.1", job.port);
    ASSERT_TRUE(stop.SendHeader(kShutDownMessage));
    const std::vector<uint8_t> file(1000, 5);
    {
        RawPeer waiting("127.0.0.20", job.port);
        ASSERT_TRUE(waiting.SendHeader(kFileUploadMessage, kFilling, 1000));
        ASSERT_TRUE(waiting.SendBytes(file.data(), file.size()));
    }
    filling.front().reset();
    EXPECT_TRUE(threaded_test::WaitUntil([&] { return stop.ClosedByServer(); }));
    filling.clear();
    job.server.Join();
    EXPECT_EQ(job.server.GetResult(), 0);
    EXPECT_EQ(job.jobs.done, std::vector<uint8_t>(kFilling + 1, 1));
    std::ifstream received(job.jobs.FileName(kFilling).CStr(), std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(received)),
                                   std::istreambuf_iterator<char>()),
              file);
    for (uint32_t n = 0; n <= kFilling; ++n)
        RemoveFile(job.jobs.FileName(n).CStr());
    EXPECT_EQ(engine.LogText().find("Warning: Network"), std::string::npos) << engine.LogText();
}

// Stalled messages do not hold a server that a shut-down ends: each still runs out of time
// with its line, and a partial file is deleted.
TEST(JobRoles, StalledMessagesStillRunOutOfTimeWhenTheServerEnds) {
    ThreadedKernel engine("6x4");
    threaded_test::UseTestTiming(1);
    SetNetworkModeAllowed(true);
    JobServer job(engine.kernel, "stalled_job_", 2);
    ASSERT_TRUE(job.Start());
    RawPeer header("127.0.0.20", job.port);
    const std::vector<uint8_t> bytes = RawPeer::Header(kNetworkMagic, kFileUploadMessage, 1, 100);
    ASSERT_TRUE(header.SendBytes(bytes.data(), 7));
    RawPeer body("127.0.0.21", job.port);
    ASSERT_TRUE(body.SendHeader(kFileUploadMessage, 1, 100));
    const std::vector<uint8_t> part(50, 7);
    ASSERT_TRUE(body.SendBytes(part.data(), part.size()));
    RawPeer("127.0.0.1", job.port).SendHeader(kShutDownMessage);
    job.server.Join();
    EXPECT_EQ(job.server.GetResult(), 0);
    EXPECT_EQ(job.jobs.done, (std::vector<uint8_t>{0, 0}));
    EXPECT_FALSE(FileExists(job.jobs.FileName(1).CStr()));
    const std::string log = engine.LogText();
    for (const char* line :
         {"Warning: Network message from 127.0.0.20 ignored: it ended within its header.\n",
          "Warning: Network file from 127.0.0.21 for job 1 ignored: its body is shorter than its "
          "size.\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

// A job whose file cannot be sent is retried at every tick, but after a stop only a few
// more times: the client ends, the job stays queued and the result reports the failure.
TEST(JobRoles, AStopEndsAClientWhoseFileCannotBeSent) {
    ThreadedKernel engine("6x4");
    threaded_test::UseTestTiming(1);
    SetNetworkModeAllowed(true);
    ThreadedRayTracer owner;
    engine.kernel.Adopt(owner);
    ASSERT_TRUE(owner.SetParameter("Listening Port",
                                   ParameterValue::Integer(threaded_test::LockedPort()), nullptr));
    ASSERT_TRUE(owner.SetParameter("Host", ParameterValue("127.0.0.1"), nullptr));
    JobList jobs;
    jobs.jobCount = 1;
    jobs.baseName = (testing::TempDir() + "missing_job_" + std::to_string(getpid())).c_str();
    jobs.extension = ".bin";
    RemoveFile(jobs.FileName(0).CStr());
    jobs.queue = {0};
    ThreadedRayTracer::Worker client(owner, Handle<RayTracer>(), nullptr, &jobs, 0, false);
    ASSERT_TRUE(client.Start());
    client.stop = true;
    client.Join();
    EXPECT_EQ(client.GetResult(), 1);
    EXPECT_EQ(jobs.queue, (std::vector<int32_t>{0}));
}

}  // namespace
}  // namespace vsdk
