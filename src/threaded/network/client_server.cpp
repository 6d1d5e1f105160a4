// client_server.cpp: the network roles of the threaded tracer: server thread, client schedule.
// Nothing a peer sends reaches a command, a parameter or a file name of its choosing.
#include "threaded/network/client_server.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "foundation/platform.h"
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

// Whether an image body holds only finite sums: a peer's NaN would spoil every later sum.
bool IsFiniteBody(const uint8_t* bytes, uint64_t length) {
    for (uint64_t i = 0; i + 4 <= length; i += 4) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b)
            word |= static_cast<uint32_t>(bytes[i + b]) << (8 * b);
        if (!std::isfinite(std::bit_cast<float>(word))) return false;
    }
    return true;
}

}  // namespace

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
        std::lock_guard<std::mutex> lock(m_workersMutex);
        header.argument0 = static_cast<uint32_t>(m_workers.Size());
    }
    NetworkMessageHeader answer;
    if (!SendNetworkMessage(ServerHost(), ServerPort(), header, nullptr, 0, &answer)) return false;
    if (answer.magic != kNetworkMagic || answer.type != kSubscribeAnswer) return false;
    first = static_cast<int32_t>(answer.argument0);
    return true;
}

bool ThreadedRayTracer::SendImageToServer() {
    ThreadedRenderState& state = GetThreadedRenderState();
    AccumulationBuffer* image = state.image.load();
    std::mutex* mutex = state.imageMutex.load();
    if (image == nullptr || mutex == nullptr) return false;
    // The whole transfer holds the image: the node's merges wait meanwhile.
    std::lock_guard<std::mutex> lock(*mutex);
    std::vector<uint8_t> body(static_cast<size_t>(ImageBodyLength(*image)));
    EncodeImageBody(*image, body.data());
    NetworkMessageHeader header = MessageOfType(kImageMessage);
    header.SetWeight(image->weight);
    if (!SendNetworkMessage(ServerHost(), ServerPort(), header, body.data(),
                            static_cast<int64_t>(body.size()), nullptr)) {
        return false;
    }
    for (uint32_t y = 0; y < image->Height(); ++y) {
        for (uint32_t x = 0; x < image->Width(); ++x)
            image->Pixel(x, y) = RGB();
    }
    image->weight = 0.0;
    return true;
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
    FilePointer file(OpenFile(name.CStr(), "rb"));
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
        m_status.store(kStatusSending, std::memory_order_relaxed);
        const bool wasRunning = m_running.exchange(true, std::memory_order_relaxed);
        while (!SendImageToServer()) {
            if (!m_running.load(std::memory_order_relaxed)) break;
            SleepMicroseconds(GetNetworkTiming().tickMilliseconds * 1000);
        }
        if (m_running.load(std::memory_order_relaxed)) {
            m_running.store(wasRunning, std::memory_order_relaxed);
        }
    }
    SignOffFromServer();
}

void ThreadedRayTracer::ShareClientWeights(double finalWeight) {
    std::lock_guard<std::mutex> lock(GetThreadedRenderState().clientTableMutex);
    const double factor = finalWeight == 0.0 ? 1.0 : 1.0 / finalWeight;
    for (ClientRecord& record : m_clients)
        record.weight *= factor;
}

// ---- Server side ----

ClientRecord& ThreadedRayTracer::Worker::FindClient(const String& peer, bool& isNew) {
    Array<ClientRecord>& clients = m_owner.m_clients;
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
    for (const ClientRecord& record : m_owner.m_clients) {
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

void ThreadedRayTracer::Worker::HandleImage(TcpSocket& connection,
                                            const NetworkMessageHeader& header,
                                            const String& peer) {
    ThreadedRenderState& state = GetThreadedRenderState();
    AccumulationBuffer* image = state.image.load();
    std::mutex* mutex = state.imageMutex.load();
    if (image == nullptr || mutex == nullptr) return;
    uint64_t bytes = 0;
    {
        std::lock_guard<std::mutex> lock(*mutex);
        bytes = static_cast<uint64_t>(ImageBodyLength(*image));
    }
    if (m_expectedBytes == 0) m_expectedBytes = bytes;
    // No pixels yet, or an image that changed size: the body cannot be placed.
    if (m_expectedBytes == 0 || bytes != m_expectedBytes) return;
    if (m_receiveBuffer.size() != m_expectedBytes) m_receiveBuffer.resize(m_expectedBytes);
    if (!connection.Receive(m_receiveBuffer.data(), static_cast<int64_t>(m_expectedBytes), nullptr,
                            Timeout())) {
        return;
    }
    const double weight = header.GetWeight();
    if (!std::isfinite(weight) || weight < 0.0 ||
        !IsFiniteBody(m_receiveBuffer.data(), m_expectedBytes)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(*mutex);
        if (static_cast<uint64_t>(ImageBodyLength(*image)) != m_expectedBytes) return;
        image->weight += weight;
        AddImageBody(m_receiveBuffer.data(), *image);
    }
    Touch(peer, true, weight);
}

void ThreadedRayTracer::Worker::HandleSubscribe(TcpSocket& connection, NetworkMessageHeader header,
                                                const String& peer, int32_t& total) {
    const uint32_t count = header.argument0;
    // A count that would carry the total past 2^31 − 1 would hand out negative indices.
    if (count == 0 || count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max() - total)) {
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
    }
    m_threadTotal += static_cast<int32_t>(count);
}

int32_t ThreadedRayTracer::Worker::RunImageServer() {
    TcpSocket listener;
    if (!listener.Listen(m_owner.m_listeningAddress, m_owner.m_listeningPort)) return 1;
    TcpSocket connection;
    String peer;
    for (;;) {
        connection.Close();
        if (!listener.Accept(connection, &peer)) {
            SleepMicroseconds(kAcceptRetryMicroseconds);
            continue;
        }
        NetworkMessageHeader header;
        if (!ReceiveHeader(connection, header) || !header.IsValid()) continue;
        switch (header.type) {
            case kStopWhenIdleMessage:
                if (!m_owner.IsControlPeer(peer)) break;
                m_stopSeen = true;
                if (!HasLiveClient()) return 0;
                break;
            case kShutDownMessage:
                if (m_owner.IsControlPeer(peer)) return 0;
                break;
            case kSignOffMessage: {
                std::lock_guard<std::mutex> lock(GetThreadedRenderState().clientTableMutex);
                bool isNew = false;
                ClientRecord& record = FindClient(peer, isNew);
                if (isNew) record.firstContact = record.lastContact;
                record.state = ClientRecord::kSignedOff;
                break;
            }
            case kImageMessage:
                HandleImage(connection, header, peer);
                break;
            case kSubscribeMessage:
                HandleSubscribe(connection, header, peer, m_threadTotal);
                break;
            case kPollMessage: {
                NetworkMessageHeader answer = header;
                if (m_stopSeen) answer.type = kSignOffMessage;
                SendHeader(connection, answer);
                Touch(peer, false, 0.0);
                break;
            }
            default:
                break;
        }
    }
}

int32_t ThreadedRayTracer::Worker::RunJobServer() {
    TcpSocket listener;
    if (!listener.Listen(m_owner.m_listeningAddress, m_owner.m_listeningPort)) return 1;
    JobList& jobs = *m_jobs;
    TcpSocket connection;
    String peer;
    for (;;) {
        connection.Close();
        if (!listener.Accept(connection, &peer)) {
            SleepMicroseconds(kAcceptRetryMicroseconds);
            continue;
        }
        NetworkMessageHeader header;
        if (!ReceiveHeader(connection, header) || !header.IsValid()) continue;
        switch (header.type) {
            case kStopWhenIdleMessage: {
                if (!m_owner.IsControlPeer(peer)) break;
                m_stopSeen = true;
                bool allDone = true;
                {
                    std::lock_guard<std::mutex> lock(jobs.mutex);
                    for (const uint8_t done : jobs.done) {
                        if (done == 0) allDone = false;
                    }
                }
                if (allDone || !HasLiveClient()) return 0;
                break;
            }
            case kShutDownMessage:
                if (m_owner.IsControlPeer(peer)) return 0;
                break;
            case kSubscribeMessage: {
                int32_t total = jobs.threadTotal;
                const int32_t before = total;
                HandleSubscribe(connection, header, peer, total);
                if (total != before) m_threadTotal += total - before;
                break;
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
                if (!SendHeader(connection, answer)) {
                    m_unsentJob = job == kNoJob ? -1 : static_cast<int64_t>(job);
                    break;
                }
                m_unsentJob = -1;
                Touch(peer, false, 0.0);
                break;
            }
            case kFileUploadMessage: {
                const uint32_t job = header.argument0;
                // Only our own jobs name a file: nothing else is opened.
                if (job >= jobs.jobCount) break;
                const String name = jobs.FileName(job);
                FilePointer file(OpenFile(name.CStr(), "wb"));
                if (!file) break;
                uint32_t remaining = header.argument1;
                uint8_t chunk[kFileChunk];
                bool complete = true;
                while (remaining > 0) {
                    const uint32_t size = remaining < kFileChunk ? remaining : kFileChunk;
                    if (!connection.Receive(chunk, size, nullptr, Timeout()) ||
                        std::fwrite(chunk, 1, size, file.get()) != size) {
                        complete = false;
                        break;
                    }
                    remaining -= size;
                }
                if (std::fclose(file.release()) != 0) complete = false;
                if (!complete) {
                    RemoveFile(name.CStr());
                    break;
                }
                {
                    std::lock_guard<std::mutex> lock(jobs.mutex);
                    if (job < jobs.done.size()) jobs.done[job] = 1;
                }
                Touch(peer, true, 0.0);
                break;
            }
            default:
                break;
        }
    }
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
