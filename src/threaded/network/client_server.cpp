// client_server.cpp: the network roles of the threaded tracer: server thread, client schedule.
// Nothing a peer sends reaches a command, a parameter or a file name of its choosing.
#include "threaded/network/client_server.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include "foundation/log_stream.h"
#include "foundation/platform.h"
#include "scene/render_context.h"
#include "threaded/threaded_ray_tracer.h"

namespace vsdk {

namespace {

constexpr int64_t kSmallImageBytes = 10000000;
constexpr int64_t kLargeImageBytes = 150000000;
constexpr float kSmallImageInterval = 300.0f;
constexpr float kLargeImageInterval = 1200.0f;
constexpr uint32_t kTickSeconds = 2;
constexpr uint32_t kPollAfterTicks = 15;
constexpr uint32_t kFileChunk = 2000;
constexpr uint32_t kAcceptRetryMicroseconds = 5000;
constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kEveryAddress = "0.0.0.0";
constexpr int32_t kStatusSending = 5;
/// The body bytes one connection may deliver per turn of the server thread.
constexpr uint64_t kReadShare = 65536;
/// The threads all subscriptions of one peer may claim: sixteen nodes of the largest size.
constexpr uint32_t kMaxThreadsPerPeer = 16 * ThreadedRayTracer::kMaxThreads;
/// The largest pixel sum and weight sum an image may reach by a peer's image: far beyond any
/// render, far below the float limit, so that later sums stay finite.
constexpr float kMaxPixelSum = 1e30f;
constexpr double kMaxWeightSum = 1e30;
/// The longest wait of a server thread with refusals waiting for their summary line.
constexpr uint32_t kSummaryWaitMilliseconds = 1000;

using Clock = std::chrono::steady_clock;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<FILE, FileCloser>;

NetworkMessageHeader MessageOfType(uint32_t type) {
    NetworkMessageHeader header;
    header.type = type;
    return header;
}

uint32_t Timeout() {
    return GetNetworkTiming().timeoutSeconds;
}

// Whether adding the body and its weight keeps every sum of the image within bounds that
// leave room for the node's own merges and for its uploads: one peer's NaN, or two huge
// values that overflow together, would spoil every later sum.
bool SumsStayBounded(const uint8_t* bytes, const AccumulationBuffer& image, double weight) {
    if (!(weight >= 0.0 && weight <= kMaxWeightSum && image.weight + weight <= kMaxWeightSum)) {
        return false;
    }
    const auto within = [](float value) { return std::fabs(value) <= kMaxPixelSum; };
    const auto channel = [](const uint8_t* at) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b)
            word |= static_cast<uint32_t>(at[b]) << (8 * b);
        return std::bit_cast<float>(word);
    };
    for (uint32_t y = 0; y < image.Height(); ++y) {
        for (uint32_t x = 0; x < image.Width(); ++x, bytes += kPixelBytes) {
            const RGB& pixel = image.Pixel(x, y);
            const float r = channel(bytes);
            const float g = channel(bytes + 4);
            const float b = channel(bytes + 8);
            if (!within(r) || !within(g) || !within(b) || !within(pixel.r + r) ||
                !within(pixel.g + g) || !within(pixel.b + b)) {
                return false;
            }
        }
    }
    return true;
}

void LogWarning(LogStream& log, const String& line) {
    // One item, so that lines of other threads cannot come between its parts.
    log << line;
}

String JobDetail(uint32_t job) {
    return " for job " + FormatUnsigned(job);
}

// The milliseconds until the first deadline of the connections; kForever without any.
template <typename List>
uint32_t MillisecondsToDeadline(const List& connections) {
    if (connections.empty()) return TcpSocket::kForever;
    const Clock::time_point now = Clock::now();
    Clock::time_point first = connections.front()->deadline;
    for (const auto& connection : connections)
        first = std::min(first, connection->deadline);
    if (first <= now) return 0;
    // Rounded up, so that the wait does not end just short of the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - now).count();
    return static_cast<uint32_t>(std::min<int64_t>(left, TcpSocket::kForever - 1));
}

// Forgets the connections that were closed.
template <typename List>
void RemoveClosed(List& connections) {
    std::erase_if(connections, [](const auto& connection) { return !connection->socket.IsOpen(); });
}

// The words of a refusal's lines: the first in full, then the summaries of the others.
struct RefusalText {
    const char* what;
    const char* whatMany;
    const char* why;
    const char* whyMany;
};

constexpr RefusalText kRefusalTexts[] = {
    {"Network image", "network images", "ignored: the peer has not subscribed.",
     "ignored: the peer has not subscribed."},
    {"Network image", "network images", "ignored: its values or weight are out of range.",
     "ignored: their values or weights are out of range."},
    {"Network image", "network images", "ignored: its body is shorter than the image.",
     "ignored: their bodies are shorter than the image."},
    {"Network image", "network images", "ignored: its body is longer than the image.",
     "ignored: their bodies are longer than the image."},
    {"Network image", "network images", "ignored: too many images are arriving at once.",
     "ignored: too many images are arriving at once."},
    {"Network subscription", "network subscriptions", "refused.", "refused."},
    {"Network message", "network messages", "ignored: it is not a message of this protocol.",
     "ignored: they are not messages of this protocol."},
    {"Network message", "network messages", "ignored: this server does not take its type.",
     "ignored: this server does not take their types."},
    {"Network message", "network messages", "ignored: it ended within its header.",
     "ignored: they ended within their headers."},
    {"Network control message", "network control messages",
     "ignored: it does not come from this node.", "ignored: they do not come from this node."},
    {"Network file", "network files", "ignored: the job is not one of this server's.",
     "ignored: their jobs are not this server's."},
    {"Network file", "network files", "ignored: another upload of the job is under way.",
     "ignored: other uploads of their jobs were under way."},
    {"Network file", "network files", "ignored: its body is shorter than its size.",
     "ignored: their bodies are shorter than their sizes."},
    {"Network file", "network files", "ignored: its body is longer than its size.",
     "ignored: their bodies are longer than their sizes."},
    {"Network subscription answer", "network subscription answers",
     "ignored: it is not a subscribe answer.", "ignored: they are not subscribe answers."},
    {"Network subscription answer", "network subscription answers",
     "ignored: its first thread index is out of range.",
     "ignored: their first thread indices are out of range."},
};
static_assert(std::size(kRefusalTexts) == static_cast<size_t>(Refusal::kAnswerIndex) + 1);

}  // namespace

void RefusalLog::Refuse(LogStream& log, Refusal reason, const String& peer, const String& detail) {
    for (Entry& entry : m_entries) {
        if (entry.reason == reason && entry.peer == peer) {
            ++entry.counted;
            // A peer that never stops sending still gets its summaries on time.
            Summarize(log, false);
            return;
        }
    }
    m_entries.push_back(Entry{peer, reason, 0});
    const RefusalText& text = kRefusalTexts[static_cast<size_t>(reason)];
    LogWarning(log,
               String("Warning: ") + text.what + " from " + peer + detail + " " + text.why + "\n");
}

bool RefusalLog::HasCounted() const {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [](const Entry& entry) { return entry.counted != 0; });
}

void RefusalLog::Summarize(LogStream& log, bool final) {
    const NetworkTiming& timing = GetNetworkTiming();
    const uint32_t now = timing.Now();
    if (!HasCounted()) {
        m_quietSince = now;
    } else if (final || now < m_quietSince || now - m_quietSince >= timing.summarySeconds) {
        for (Entry& entry : m_entries) {
            if (entry.counted == 0) continue;
            const RefusalText& text = kRefusalTexts[static_cast<size_t>(entry.reason)];
            LogWarning(log, String("Warning: ") + std::to_string(entry.counted).c_str() + " more " +
                                text.whatMany + " from " + entry.peer + " " + text.whyMany + "\n");
            entry.counted = 0;
        }
        m_quietSince = now;
    }
    if (final) m_entries.clear();
}

String JobList::FileName(uint32_t job) const {
    char number[16];
    std::snprintf(number, sizeof(number), "_%04u", job);
    return baseName + number + extension;
}

uint32_t ComputeUploadInterval(int64_t bytes) {
    if (bytes <= kSmallImageBytes) return static_cast<uint32_t>(kSmallImageInterval);
    if (bytes < kLargeImageBytes) {
        const float f = static_cast<float>(bytes - kSmallImageBytes) /
                        static_cast<float>(kLargeImageBytes - kSmallImageBytes);
        return static_cast<uint32_t>((1.0f - f) * kSmallImageInterval + f * kLargeImageInterval);
    }
    return static_cast<uint32_t>(kLargeImageInterval);
}

// ---- Client side ----

int64_t ThreadedRayTracer::ServerPort() const {
    return m_serverPort != 0 ? static_cast<int64_t>(m_serverPort) : m_listeningPort;
}

String ThreadedRayTracer::ControlAddress() const {
    return m_listeningAddress.Equals(kEveryAddress) ? String(kLoopback) : m_listeningAddress;
}

bool ThreadedRayTracer::IsControlPeer(const String& peer) const {
    return peer.Equals(kLoopback) || peer == m_listeningAddress;
}

bool ThreadedRayTracer::SubscribeToServer(int32_t& first) {
    NetworkMessageHeader header = MessageOfType(kSubscribeMessage);
    {
        std::lock_guard<std::mutex> lock(m_run.workersMutex);
        header.argument0 = static_cast<uint32_t>(m_run.workers.Size());
    }
    NetworkMessageHeader answer;
    if (!SendNetworkMessage(ServerHost(), ServerPort(), header, nullptr, 0, &answer)) return false;
    if (answer.magic != kNetworkMagic || answer.type != kSubscribeAnswer) {
        m_run.answerRefusals.Refuse(Log(), Refusal::kAnswerUnknown, ServerHost());
        return false;
    }
    // The workers' indices run from the first on and must all stay 32-bit indices.
    constexpr auto kHighestIndex = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    if (answer.argument0 > kHighestIndex - header.argument0) {
        m_run.answerRefusals.Refuse(Log(), Refusal::kAnswerIndex, ServerHost(),
                                    " with " + FormatUnsigned(answer.argument0));
        return false;
    }
    first = static_cast<int32_t>(answer.argument0);
    return true;
}

bool ThreadedRayTracer::SendImageToServer() {
    ThreadedRenderState& state = GetThreadedRenderState();
    AccumulationBuffer* image = state.image.load();
    std::mutex* mutex = state.imageMutex.load();
    if (image == nullptr || mutex == nullptr) return false;
    // The transfer goes out from a copy: a server that reads slowly, or not at all, would
    // otherwise hold the node's merges and its own server thread until the time-out. What
    // arrives meanwhile goes into the emptied image, as it would after a delivered upload.
    std::vector<uint8_t> body;
    NetworkMessageHeader header = MessageOfType(kImageMessage);
    {
        std::lock_guard<std::mutex> lock(*mutex);
        body.resize(static_cast<size_t>(ImageBodyLength(*image)));
        EncodeImageBody(*image, body.data());
        header.SetWeight(image->weight);
        for (uint32_t y = 0; y < image->Height(); ++y) {
            for (uint32_t x = 0; x < image->Width(); ++x)
                image->Pixel(x, y) = RGB();
        }
        image->weight = 0.0;
    }
    if (SendNetworkMessage(ServerHost(), ServerPort(), header, body.data(),
                           static_cast<int64_t>(body.size()), nullptr)) {
        return true;
    }
    // Not delivered: the copy goes back, so that the next upload carries it too.
    std::lock_guard<std::mutex> lock(*mutex);
    if (static_cast<uint64_t>(ImageBodyLength(*image)) == body.size()) {
        AddImageBody(body.data(), *image);
        image->weight += header.GetWeight();
    }
    return false;
}

bool ThreadedRayTracer::PollServer() {
    NetworkMessageHeader answer;
    if (!SendNetworkMessage(ServerHost(), ServerPort(), MessageOfType(kPollMessage), nullptr, 0,
                            &answer)) {
        return false;
    }
    if (answer.type == kSignOffMessage) Stop();
    return true;
}

bool ThreadedRayTracer::SignOffFromServer() {
    return SendNetworkMessage(ServerHost(), ServerPort(), MessageOfType(kSignOffMessage), nullptr,
                              0, nullptr);
}

bool ThreadedRayTracer::NotifyLocalServer() {
    return SendNetworkMessage(ControlAddress(), m_listeningPort,
                              MessageOfType(kStopWhenIdleMessage), nullptr, 0, nullptr);
}

bool ThreadedRayTracer::ShutDownLocalServer() {
    return SendNetworkMessage(ControlAddress(), m_listeningPort, MessageOfType(kShutDownMessage),
                              nullptr, 0, nullptr);
}

bool ThreadedRayTracer::SendFile(const String& name, uint32_t job) {
    // Only a regular file goes: a FIFO in its place would hold the sending worker.
    FilePointer file(OpenRegularFile(name.CStr(), "rb"));
    if (!file) return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long size = std::ftell(file.get());
    if (size < 0 || static_cast<uint64_t>(size) > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    std::rewind(file.get());
    NetworkMessageHeader header = MessageOfType(kFileUploadMessage);
    header.argument0 = job;
    header.argument1 = static_cast<uint32_t>(size);
    TcpSocket socket;
    if (!OpenMessage(socket, ServerHost(), ServerPort(), header)) return false;
    uint8_t chunk[kFileChunk];
    uint64_t sent = 0;
    for (;;) {
        const size_t read = std::fread(chunk, 1, kFileChunk, file.get());
        if (read > 0 && !socket.Send(chunk, static_cast<int64_t>(read), nullptr, Timeout())) {
            return false;
        }
        sent += read;
        if (read < kFileChunk) break;
    }
    return sent == static_cast<uint64_t>(size);
}

ThreadedRayTracer::ClientAction ThreadedRayTracer::NextClientAction(const ClientSchedule& schedule,
                                                                    uint32_t tick) {
    if (tick - schedule.lastUpload > schedule.interval / kTickSeconds) return ClientAction::kUpload;
    if (tick - schedule.lastContact > kPollAfterTicks) return ClientAction::kPoll;
    return ClientAction::kNothing;
}

void ThreadedRayTracer::RunClientTick(ClientSchedule& schedule, uint32_t tick) {
    switch (NextClientAction(schedule, tick)) {
        case ClientAction::kUpload:
            if (SendImageToServer()) {
                schedule.lastUpload = schedule.lastContact = tick;
                ++schedule.uploads;
            }
            break;
        case ClientAction::kPoll:
            if (PollServer()) schedule.lastContact = tick;
            break;
        default:
            break;
    }
}

void ThreadedRayTracer::FinalUpload(ClientSchedule& schedule) {
    // A render that ends before its first tick has still rendered something to send.
    if (schedule.tick > schedule.lastUpload || schedule.uploads == 0) {
        m_run.status.store(kStatusSending, std::memory_order_relaxed);
        const bool wasRunning = m_run.running.exchange(true, std::memory_order_relaxed);
        bool delivered = SendImageToServer();
        while (!delivered && m_run.running.load(std::memory_order_relaxed)) {
            SleepMicroseconds(GetNetworkTiming().tickMilliseconds * 1000);
            delivered = SendImageToServer();
        }
        // A stop gives up on the upload: what it held went back into the image.
        if (!delivered) {
            LogWarning(
                Log(),
                "Warning: Network image to " + ServerHost() +
                    " not delivered: the render was stopped; its passes stay in the rendered "
                    "image.\n");
        }
        if (m_run.running.load(std::memory_order_relaxed)) {
            m_run.running.store(wasRunning, std::memory_order_relaxed);
        }
    }
    SignOffFromServer();
}

void ThreadedRayTracer::ShareClientWeights(double finalWeight) {
    std::lock_guard<std::mutex> lock(GetThreadedRenderState().clientTableMutex);
    const double factor = finalWeight == 0.0 ? 1.0 : 1.0 / finalWeight;
    for (ClientRecord& record : m_run.clients)
        record.weight *= factor;
}

// ---- Server side ----

ClientRecord& ThreadedRayTracer::Worker::FindClient(const String& peer, bool& isNew) {
    Array<ClientRecord>& clients = m_owner.m_run.clients;
    const uint32_t now = GetNetworkTiming().Now();
    for (ClientRecord& record : clients) {
        if (record.address == peer) {
            isNew = false;
            record.lastContact = now;
            return record;
        }
    }
    ClientRecord record;
    record.address = peer;
    clients.Append(record);
    isNew = true;
    ClientRecord& added = clients[static_cast<uint32_t>(clients.Size() - 1)];
    added.lastContact = now;
    return added;
}

bool ThreadedRayTracer::Worker::HasLiveClient() const {
    std::lock_guard<std::mutex> lock(GetThreadedRenderState().clientTableMutex);
    const NetworkTiming& timing = GetNetworkTiming();
    const uint32_t now = timing.Now();
    for (const ClientRecord& record : m_owner.m_run.clients) {
        if (record.state == ClientRecord::kActive && now >= record.lastContact &&
            now - record.lastContact <= timing.livenessSeconds) {
            return true;
        }
    }
    return false;
}

// A message of the peer: first contact for a new peer; an image or file also counts.
void ThreadedRayTracer::Worker::Touch(const String& peer, bool recordImage, double weight) {
    std::lock_guard<std::mutex> lock(GetThreadedRenderState().clientTableMutex);
    bool isNew = false;
    ClientRecord& record = FindClient(peer, isNew);
    if (isNew) record.firstContact = record.lastContact;
    if (recordImage) {
        record.lastImage = record.lastContact;
        ++record.imageCount;
        record.weight += weight;
    }
}

bool ThreadedRayTracer::Worker::IsSubscribed(const String& peer) const {
    std::lock_guard<std::mutex> lock(GetThreadedRenderState().clientTableMutex);
    for (const ClientRecord& record : m_owner.m_run.clients) {
        if (record.address == peer) return record.subscribedThreads != 0;
    }
    return false;
}

void ThreadedRayTracer::Worker::HandleSubscribe(TcpSocket& connection, NetworkMessageHeader header,
                                                const String& peer, int32_t& total) {
    const uint32_t count = header.argument0;
    uint32_t before = 0;
    {
        std::lock_guard<std::mutex> lock(GetThreadedRenderState().clientTableMutex);
        for (const ClientRecord& record : m_owner.m_run.clients) {
            if (record.address == peer) before = record.subscribedThreads;
        }
    }
    // No node runs more than kMaxThreads workers, and one peer gets a bounded share of the
    // indices; a count that would carry the total past 2^31 − 1 would hand out negative ones.
    if (count == 0 || count > kMaxThreads || count > kMaxThreadsPerPeer - before ||
        count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max() - total)) {
        m_refusals.Refuse(m_owner.Log(), Refusal::kSubscription, peer,
                          " for " + FormatUnsigned(count) + " threads");
        return;
    }
    header.type = kSubscribeAnswer;
    header.argument0 = static_cast<uint32_t>(total);
    if (!SendHeader(connection, header)) return;
    {
        std::lock_guard<std::mutex> lock(GetThreadedRenderState().clientTableMutex);
        bool isNew = false;
        ClientRecord& record = FindClient(peer, isNew);
        record.firstContact = record.lastContact;
        record.threadCount = count;
        record.subscribedThreads += count;
    }
    total += static_cast<int32_t>(count);
}

// One connection being served. Its deadline covers the header from the accept on, then the
// body from the header on.
struct ThreadedRayTracer::Worker::Connection {
    TcpSocket socket;
    String peer;
    Clock::time_point deadline;
    uint8_t headerBytes[kMessageHeaderSize] = {};
    uint32_t headerReceived = 0;
    NetworkMessageHeader header;
    bool inBody = false;
    uint64_t bodyLength = 0;
    uint64_t bodyReceived = 0;
    /// An image message's body, grown as its bytes arrive.
    std::vector<uint8_t> pixels;
    /// A file upload's file, written as its bytes arrive.
    FilePointer file;
};

int32_t ThreadedRayTracer::Worker::RunServer() {
    TcpSocket listener;
    if (!listener.Listen(m_owner.m_listeningAddress, m_owner.m_listeningPort)) return 1;
    ConnectionList connections;
    SocketWaitSet waitSet;
    // Set once a message has ended the server: no connection is taken after that, and the
    // loop goes on until the messages under way have finished or run out of time.
    bool ending = false;
    while (!ending || !connections.empty()) {
        const bool accepting =
            !ending && (connections.size() < kMaxConnections ||
                        std::any_of(connections.begin(), connections.end(),
                                    [](const auto& connection) { return !connection->inBody; }));
        waitSet.Clear();
        for (const auto& connection : connections)
            waitSet.Add(connection->socket);
        const auto listenerPosition = static_cast<uint32_t>(connections.size());
        if (accepting) waitSet.Add(listener);
        uint32_t wait = MillisecondsToDeadline(connections);
        // Counted refusals get their summary line even when no one sends anything more.
        if (m_refusals.HasCounted()) wait = std::min(wait, kSummaryWaitMilliseconds);
        if (!waitSet.Wait(wait)) {
            SleepMicroseconds(kAcceptRetryMicroseconds);
            continue;
        }
        // Before this turn's messages, so that what came before them is summed up first.
        m_refusals.Summarize(m_owner.Log(), false);
        bool ends = false;
        // Those already open first, in the order they came.
        for (uint32_t i = 0; i < listenerPosition; ++i) {
            Connection& connection = *connections[i];
            const Served served =
                waitSet.IsReady(i) ? Advance(connection, connections) : Served::kOpen;
            if (served != Served::kOpen) {
                Drop(connection);
                if (served == Served::kServerEnds) ends = true;
            } else if (Clock::now() >= connection.deadline) {
                Expire(connection);
            }
        }
        RemoveClosed(connections);
        if (!ends && accepting && waitSet.IsReady(listenerPosition)) {
            for (uint32_t n = 0; n < kMaxConnections && MakeRoom(connections); ++n) {
                std::unique_ptr<Connection> connection = AcceptConnection(listener);
                if (connection == nullptr) break;
                // A short message has mostly arrived with its connection.
                const Served served = Advance(*connection, connections);
                if (served == Served::kOpen) {
                    connections.push_back(std::move(connection));
                    continue;
                }
                Drop(*connection);
                if (served == Served::kServerEnds) {
                    ends = true;
                    break;
                }
            }
        }
        if (ends && !ending) {
            ending = true;
            TakeLastMessages(listener, connections);
        }
    }
    m_refusals.Summarize(m_owner.Log(), true);
    return 0;
}

void ThreadedRayTracer::Worker::TakeLastMessages(TcpSocket& listener, ConnectionList& connections) {
    for (const auto& connection : connections)
        KeepIfBegun(*connection, connections);
    RemoveClosed(connections);
    // Connections the peers' kernels opened before the end: their messages may have arrived
    // in full, and a peer without an answer to wait for would take them as delivered.
    while (connections.size() < kMaxConnections) {
        std::unique_ptr<Connection> connection = AcceptConnection(listener);
        if (connection == nullptr) break;
        if (KeepIfBegun(*connection, connections)) connections.push_back(std::move(connection));
    }
    // Refused from now on, so that a peer learns at once that its message cannot go.
    listener.Close();
}

std::unique_ptr<ThreadedRayTracer::Worker::Connection> ThreadedRayTracer::Worker::AcceptConnection(
    TcpSocket& listener) {
    auto connection = std::make_unique<Connection>();
    if (!listener.AcceptWaiting(connection->socket, &connection->peer)) return nullptr;
    connection->deadline = Clock::now() + std::chrono::seconds(Timeout());
    return connection;
}

bool ThreadedRayTracer::Worker::KeepIfBegun(Connection& connection,
                                            const ConnectionList& connections) {
    if (!connection.socket.IsOpen()) return false;
    if (connection.headerReceived == 0) {
        const Served served = Advance(connection, connections);
        if (served != Served::kOpen || connection.headerReceived == 0) {
            Drop(connection);
            return false;
        }
    }
    return true;
}

bool ThreadedRayTracer::Worker::MakeRoom(ConnectionList& connections) {
    if (connections.size() < kMaxConnections) return true;
    // Full: the oldest connection still short of its header gives way.
    const auto idle = std::find_if(connections.begin(), connections.end(),
                                   [](const auto& connection) { return !connection->inBody; });
    if (idle == connections.end()) return false;
    Drop(**idle);
    connections.erase(idle);
    return true;
}

void ThreadedRayTracer::Worker::Drop(Connection& connection) {
    if (connection.file) {
        connection.file.reset();
        RemoveFile(m_jobs->FileName(connection.header.argument0).CStr());
    }
    connection.socket.Close();
}

void ThreadedRayTracer::Worker::Expire(Connection& connection) {
    if (!connection.socket.IsOpen()) return;
    if (connection.inBody && connection.bodyReceived == connection.bodyLength) {
        // The whole body came and only the connection's end did not: the peer kept it open.
        Finish(connection);
    } else if (connection.inBody) {
        m_refusals.Refuse(m_owner.Log(),
                          connection.file ? Refusal::kFileShort : Refusal::kImageShort,
                          connection.peer, UploadDetail(connection));
    } else if (connection.headerReceived > 0) {
        m_refusals.Refuse(m_owner.Log(), Refusal::kMessageCutShort, connection.peer);
    }
    Drop(connection);
}

String ThreadedRayTracer::Worker::UploadDetail(const Connection& connection) {
    return connection.file ? JobDetail(connection.header.argument0) : String();
}

void ThreadedRayTracer::Worker::Finish(Connection& connection) {
    if (connection.file) {
        FinishFile(connection);
    } else {
        FinishImage(connection);
    }
}

ThreadedRayTracer::Worker::Served ThreadedRayTracer::Worker::Advance(
    Connection& connection, const ConnectionList& connections) {
    if (!connection.inBody) {
        // Until nothing more is there: a header cut short is told apart from one on its way.
        while (connection.headerReceived < kMessageHeaderSize) {
            int64_t received = 0;
            if (!connection.socket.ReceiveAvailable(
                    connection.headerBytes + connection.headerReceived,
                    kMessageHeaderSize - connection.headerReceived, received)) {
                // Nothing at all is a probe of the port, not a message.
                if (connection.headerReceived > 0) {
                    m_refusals.Refuse(m_owner.Log(), Refusal::kMessageCutShort, connection.peer);
                }
                return Served::kClosed;
            }
            if (received == 0) return Served::kOpen;
            connection.headerReceived += static_cast<uint32_t>(received);
        }
        connection.header = NetworkMessageHeader::Unpack(connection.headerBytes);
        if (!connection.header.IsValid()) {
            m_refusals.Refuse(m_owner.Log(), Refusal::kMessageUnknown, connection.peer);
            return Served::kClosed;
        }
        const Served begun = m_jobs != nullptr ? BeginJobMessage(connection, connections)
                                               : BeginImageMessage(connection, connections);
        if (begun != Served::kOpen) return begun;
        connection.deadline = Clock::now() + std::chrono::seconds(Timeout());
    }
    return ContinueBody(connection);
}

ThreadedRayTracer::Worker::Served ThreadedRayTracer::Worker::ContinueBody(Connection& connection) {
    const bool toFile = static_cast<bool>(connection.file);
    // A bounded share per turn, so that one fast sender does not hold up the others.
    uint64_t share = kReadShare;
    uint8_t chunk[kFileChunk];
    while (connection.bodyReceived < connection.bodyLength && share > 0) {
        const uint64_t wanted = std::min({connection.bodyLength - connection.bodyReceived, share,
                                          static_cast<uint64_t>(toFile ? kFileChunk : kReadShare)});
        uint8_t* target = chunk;
        if (!toFile) {
            connection.pixels.resize(static_cast<size_t>(connection.bodyReceived + wanted));
            target = connection.pixels.data() + connection.bodyReceived;
        }
        int64_t received = 0;
        if (!connection.socket.ReceiveAvailable(target, static_cast<int64_t>(wanted), received)) {
            m_refusals.Refuse(m_owner.Log(), toFile ? Refusal::kFileShort : Refusal::kImageShort,
                              connection.peer, UploadDetail(connection));
            return Served::kClosed;
        }
        if (received == 0) break;
        const auto moved = static_cast<uint64_t>(received);
        if (toFile && std::fwrite(chunk, 1, moved, connection.file.get()) != moved) {
            return Served::kClosed;
        }
        connection.bodyReceived += moved;
        share -= moved;
    }
    if (connection.bodyReceived < connection.bodyLength) {
        connection.pixels.resize(static_cast<size_t>(connection.bodyReceived));
        return Served::kOpen;
    }
    // One message per connection: it ends with its body. A byte beyond tells that the peer's
    // size was not the one it sent, and so nothing of its body can be trusted.
    uint8_t beyond = 0;
    int64_t received = 0;
    if (connection.socket.ReceiveAvailable(&beyond, 1, received)) {
        if (received == 0) return Served::kOpen;
        m_refusals.Refuse(m_owner.Log(), toFile ? Refusal::kFileLong : Refusal::kImageLong,
                          connection.peer, UploadDetail(connection));
        return Served::kClosed;
    }
    Finish(connection);
    return Served::kClosed;
}

ThreadedRayTracer::Worker::Served ThreadedRayTracer::Worker::BeginImageMessage(
    Connection& connection, const ConnectionList& connections) {
    const NetworkMessageHeader& header = connection.header;
    const String& peer = connection.peer;
    switch (header.type) {
        case kStopWhenIdleMessage:
            if (!m_owner.IsControlPeer(peer)) {
                m_refusals.Refuse(m_owner.Log(), Refusal::kControlFromElsewhere, peer);
                return Served::kClosed;
            }
            m_stopSeen = true;
            return HasLiveClient() ? Served::kClosed : Served::kServerEnds;
        case kShutDownMessage:
            if (!m_owner.IsControlPeer(peer)) {
                m_refusals.Refuse(m_owner.Log(), Refusal::kControlFromElsewhere, peer);
                return Served::kClosed;
            }
            return Served::kServerEnds;
        case kSignOffMessage: {
            std::lock_guard<std::mutex> lock(GetThreadedRenderState().clientTableMutex);
            bool isNew = false;
            ClientRecord& record = FindClient(peer, isNew);
            if (isNew) record.firstContact = record.lastContact;
            record.state = ClientRecord::kSignedOff;
            return Served::kClosed;
        }
        case kImageMessage: {
            ThreadedRenderState& state = GetThreadedRenderState();
            AccumulationBuffer* image = state.image.load();
            std::mutex* mutex = state.imageMutex.load();
            if (image == nullptr || mutex == nullptr) return Served::kClosed;
            uint64_t bytes = 0;
            {
                std::lock_guard<std::mutex> lock(*mutex);
                bytes = static_cast<uint64_t>(ImageBodyLength(*image));
            }
            if (m_expectedBytes == 0) m_expectedBytes = bytes;
            // No pixels yet, or an image that changed size: the body cannot be placed.
            if (m_expectedBytes == 0 || bytes != m_expectedBytes) return Served::kClosed;
            if (!IsSubscribed(peer)) {
                m_refusals.Refuse(m_owner.Log(), Refusal::kImageUnsubscribed, peer);
                return Served::kClosed;
            }
            const auto arriving = static_cast<uint64_t>(
                std::count_if(connections.begin(), connections.end(),
                              [](const auto& other) { return other->inBody && !other->file; }));
            if (arriving >= std::max<uint64_t>(kImageBodyBudget / bytes, 1)) {
                m_refusals.Refuse(m_owner.Log(), Refusal::kImageCrowded, peer);
                return Served::kClosed;
            }
            connection.inBody = true;
            connection.bodyLength = m_expectedBytes;
            return Served::kOpen;
        }
        case kSubscribeMessage:
            HandleSubscribe(connection.socket, header, peer, m_threadTotal);
            return Served::kClosed;
        case kPollMessage: {
            NetworkMessageHeader answer = header;
            if (m_stopSeen) answer.type = kSignOffMessage;
            SendHeader(connection.socket, answer);
            Touch(peer, false, 0.0);
            return Served::kClosed;
        }
        default:
            m_refusals.Refuse(m_owner.Log(), Refusal::kMessageUnexpected, peer,
                              " of type " + FormatUnsigned(header.type));
            return Served::kClosed;
    }
}

void ThreadedRayTracer::Worker::FinishImage(Connection& connection) {
    ThreadedRenderState& state = GetThreadedRenderState();
    AccumulationBuffer* image = state.image.load();
    std::mutex* mutex = state.imageMutex.load();
    if (image == nullptr || mutex == nullptr) return;
    const double weight = connection.header.GetWeight();
    {
        std::lock_guard<std::mutex> lock(*mutex);
        if (static_cast<uint64_t>(ImageBodyLength(*image)) != connection.bodyLength) return;
        if (!SumsStayBounded(connection.pixels.data(), *image, weight)) {
            m_refusals.Refuse(m_owner.Log(), Refusal::kImageOutOfRange, connection.peer);
            return;
        }
        image->weight += weight;
        AddImageBody(connection.pixels.data(), *image);
    }
    Touch(connection.peer, true, weight);
}

ThreadedRayTracer::Worker::Served ThreadedRayTracer::Worker::BeginJobMessage(
    Connection& connection, const ConnectionList& connections) {
    JobList& jobs = *m_jobs;
    const NetworkMessageHeader& header = connection.header;
    const String& peer = connection.peer;
    switch (header.type) {
        case kStopWhenIdleMessage: {
            if (!m_owner.IsControlPeer(peer)) {
                m_refusals.Refuse(m_owner.Log(), Refusal::kControlFromElsewhere, peer);
                return Served::kClosed;
            }
            m_stopSeen = true;
            bool allDone = true;
            {
                std::lock_guard<std::mutex> lock(jobs.mutex);
                for (const uint8_t done : jobs.done) {
                    if (done == 0) allDone = false;
                }
            }
            return allDone || !HasLiveClient() ? Served::kServerEnds : Served::kClosed;
        }
        case kShutDownMessage:
            if (!m_owner.IsControlPeer(peer)) {
                m_refusals.Refuse(m_owner.Log(), Refusal::kControlFromElsewhere, peer);
                return Served::kClosed;
            }
            return Served::kServerEnds;
        case kSubscribeMessage: {
            int32_t total = jobs.threadTotal;
            const int32_t before = total;
            HandleSubscribe(connection.socket, header, peer, total);
            if (total != before) m_threadTotal += total - before;
            return Served::kClosed;
        }
        case kNextJobRequest: {
            uint32_t job = kNoJob;
            if (m_unsentJob >= 0) {
                job = static_cast<uint32_t>(m_unsentJob);
            } else {
                std::lock_guard<std::mutex> lock(jobs.mutex);
                while (jobs.cursor < jobs.jobCount) {
                    const uint32_t examined = jobs.cursor++;
                    if (examined >= jobs.done.size() || jobs.done[examined] == 0) {
                        job = examined;
                        break;
                    }
                }
            }
            NetworkMessageHeader answer = header;
            answer.type = kNextJobAnswer;
            answer.argument0 = job;
            if (!SendHeader(connection.socket, answer)) {
                m_unsentJob = job == kNoJob ? -1 : static_cast<int64_t>(job);
                return Served::kClosed;
            }
            m_unsentJob = -1;
            Touch(peer, false, 0.0);
            return Served::kClosed;
        }
        case kFileUploadMessage: {
            const uint32_t job = header.argument0;
            const String detail = JobDetail(job);
            // Only our own jobs name a file: nothing else is opened.
            if (job >= jobs.jobCount) {
                m_refusals.Refuse(m_owner.Log(), Refusal::kFileUnknownJob, peer, detail);
                return Served::kClosed;
            }
            // One upload of a job at a time: two would write one file.
            for (const auto& other : connections) {
                if (other.get() != &connection && other->file && other->header.argument0 == job) {
                    m_refusals.Refuse(m_owner.Log(), Refusal::kFileBusy, peer, detail);
                    return Served::kClosed;
                }
            }
            connection.file.reset(OpenFile(jobs.FileName(job).CStr(), "wb"));
            if (!connection.file) return Served::kClosed;
            connection.inBody = true;
            // Written as it arrives: the size, up to 4 GiB, is never allocated.
            connection.bodyLength = header.argument1;
            return Served::kOpen;
        }
        case kSignOffMessage:
        case kImageMessage:
        case kPollMessage:
            // Messages of the image roles, which a job client also sends: left aside.
            return Served::kClosed;
        default:
            m_refusals.Refuse(m_owner.Log(), Refusal::kMessageUnexpected, peer,
                              " of type " + FormatUnsigned(header.type));
            return Served::kClosed;
    }
}

void ThreadedRayTracer::Worker::FinishFile(Connection& connection) {
    JobList& jobs = *m_jobs;
    const uint32_t job = connection.header.argument0;
    if (std::fclose(connection.file.release()) != 0) {
        RemoveFile(jobs.FileName(job).CStr());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(jobs.mutex);
        if (job < jobs.done.size()) jobs.done[job] = 1;
    }
    Touch(connection.peer, true, 0.0);
}

int32_t ThreadedRayTracer::Worker::RunJobClient() {
    // Ten ticks: 20 seconds at the 2-second tick.
    constexpr uint32_t kStoppedSendTries = 10;
    JobList& jobs = *m_jobs;
    uint32_t failuresAfterStop = 0;
    for (;;) {
        SleepMicroseconds(GetNetworkTiming().tickMilliseconds * 1000);
        int64_t job = -1;
        bool taken = false;
        {
            std::lock_guard<std::mutex> lock(jobs.mutex);
            if (!jobs.queue.empty()) {
                job = jobs.queue.front();
                jobs.queue.front() = jobs.queue.back();
                jobs.queue.pop_back();
                taken = true;
            }
        }
        if (taken && static_cast<uint32_t>(job) != kNoJob) {
            const String name = jobs.FileName(static_cast<uint32_t>(job));
            if (m_owner.SendFile(name, static_cast<uint32_t>(job))) {
                RemoveFile(name.CStr());
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(jobs.mutex);
                jobs.queue.push_back(static_cast<int32_t>(job));
            }
            // A file that cannot go (missing, or no server) is tried again at every tick.
            // After a stop the tries are counted, so that a file that never goes cannot
            // keep the worker forever: the job stays queued, its file kept, and the result
            // tells that not all were delivered.
            if (stop.load(std::memory_order_relaxed) && ++failuresAfterStop >= kStoppedSendTries)
                return 1;
            continue;
        }
        if (stop.load(std::memory_order_relaxed)) return 0;
        m_owner.PollServer();
    }
}

}  // namespace vsdk
