// threaded_fixtures.h: what the threaded tests and their client-node program share.
// Recording base tracers, a kernel with a camera, and raw-socket peers that pack messages.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cameras/pinhole_camera.h"
#include "foundation/accumulation_buffer.h"
#include "foundation/log_stream.h"
#include "kernel/kernel.h"
#include "module/linker.h"
#include "module/module_template.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/scene.h"
#include "threaded/network/network_protocol.h"
#include "threaded/threaded_ray_tracer.h"

namespace vsdk::threaded_test {

/// How long a test waits for what should happen at once: ample on a busy 2-core machine,
/// well short of the 60 s that end a test. Only a failing test waits that long.
constexpr auto kWaitBound = std::chrono::seconds(30);

/// A transfer time-out longer than every wait of a test: a peer held up on a busy machine is
/// still served for what it sends, and only a failing test sees one run out.
constexpr uint32_t kPatientTimeoutSeconds = static_cast<uint32_t>(2 * kWaitBound.count());

/// Checks condition every 5 ms until it holds (true) or kWaitBound has passed (false).
template <typename Condition>
bool WaitUntil(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + kWaitBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

/// A log that keeps its text.
class TextLog final : public LogStream {
  public:
    LogStream& operator<<(float value) override { return Add(std::to_string(value)); }
    LogStream& operator<<(double value) override { return Add(std::to_string(value)); }
    LogStream& operator<<(char value) override { return Add(std::string(1, value)); }
    LogStream& operator<<(int32_t value) override { return Add(std::to_string(value)); }
    LogStream& operator<<(uint32_t value) override { return Add(std::to_string(value)); }
    LogStream& operator<<(const char* text) override { return Add(text); }
    using LogStream::operator<<;

    std::string Text() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }

  private:
    LogStream& Add(const std::string& item) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text += item;
        return *this;
    }
    std::mutex m_mutex;
    std::string m_text;
};

/// One RenderRegion call.
struct Region {
    std::string tracer;
    uint32_t x0, y0, x1, y1, pass;
    bool operator==(const Region&) const = default;
};

/// What every recording tracer of a process saw.
struct Recording {
    std::mutex mutex;
    std::vector<Region> regions;
    std::vector<std::pair<uint32_t, int32_t>> initialised;  // (thread index, first index)
    std::atomic<int> shutdowns{0};
    std::atomic<int> stops{0};
    /// While set, RenderRegion of pass 0 waits (bounded) until it is cleared.
    std::atomic<bool> holdTiles{false};
    std::atomic<int> tilesStarted{0};
    /// The system thread (its kernel id, which no live thread shares) of each RenderPass call.
    std::vector<long> passThreads;

    /// Forgets everything seen so far, so that a test sees only its own tracers.
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        regions.clear();
        initialised.clear();
        passThreads.clear();
        shutdowns = 0;
        stops = 0;
        holdTiles = false;
        tilesStarted = 0;
    }
};

inline Recording& GetRecording() {
    static Recording recording;
    return recording;
}

/// A base tracer with no random draw: every region or pass paints colour c with weight 1.
/// RenderRegion writes c into its pixels; RenderPass adds passes × c and weight passes.
class RecordingTracer : public RayTracer {
  public:
    RecordingTracer(uint32_t passCount, RGB color) : m_passCount(passCount), m_color(color) {}

    String GetName() const override { return "Recording Tracer"; }
    uint32_t GetPassCount() const override { return m_passCount; }
    Handle<Module> Clone() const override {
        auto* copy = new RecordingTracer(m_passCount, m_color);
        copy->SetLabel(GetLabel());
        copy->m_renderPasses = m_renderPasses;
        return Handle<Module>(copy);
    }
    bool Initialize(uint32_t thread, int32_t first) override {
        std::lock_guard<std::mutex> lock(GetRecording().mutex);
        GetRecording().initialised.emplace_back(thread, first);
        return true;
    }
    bool Shutdown() override {
        ++GetRecording().shutdowns;
        return true;
    }
    bool Stop() override {
        ++GetRecording().stops;
        m_stopped = true;
        return true;
    }
    bool ExecuteCommand(const String& command, ModuleGroup*) override {
        if (!command.Equals("Stop Tracing")) return false;
        m_stopped = true;
        return true;
    }
    bool RenderRegion(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                      uint32_t pass) override {
        Recording& recording = GetRecording();
        {
            std::lock_guard<std::mutex> lock(recording.mutex);
            recording.regions.push_back({GetLabel().CStr(), x0, y0, x1, y1, pass});
        }
        ++recording.tilesStarted;
        if (pass == 0) WaitUntil([&] { return !recording.holdTiles.load(); });
        for (uint32_t y = y0; y < y1; ++y) {
            for (uint32_t x = x0; x < x1; ++x)
                image.Pixel(x, y) = m_color;
        }
        return true;
    }
    bool RenderPass(AccumulationBuffer& image, std::mutex& imageLock) override {
        {
            std::lock_guard<std::mutex> lock(GetRecording().mutex);
            GetRecording().passThreads.push_back(syscall(SYS_gettid));
        }
        for (uint32_t pass = 0; pass < m_renderPasses && !m_stopped; ++pass) {
            std::lock_guard<std::mutex> lock(imageLock);
            for (uint32_t y = 0; y < image.Height(); ++y) {
                for (uint32_t x = 0; x < image.Width(); ++x)
                    image.Pixel(x, y) += m_color;
            }
            image.weight += 1.0;
        }
        return true;
    }

    /// The passes RenderPass runs.
    void SetRenderPasses(uint32_t passes) { m_renderPasses = passes; }

  private:
    uint32_t m_passCount;
    RGB m_color;
    uint32_t m_renderPasses = 1;
    std::atomic<bool> m_stopped{false};
};

/// A kernel with a linker that knows the threaded tracer, a scene whose active camera has
/// the given size, and a text log. The tracers it adds belong to it.
struct ThreadedKernel {
    Handle<LogStream> log{new TextLog()};
    Kernel kernel;

    ThreadedKernel(const char* resolution) : kernel(MakeLinker(), log) {
        Handle<Scene> scene(new Scene());
        if (resolution != nullptr) {
            Handle<Camera> camera(new PinholeCamera());
            camera->SetParameter("Resolution", ParameterValue(resolution), nullptr);
            scene->cameras.Append(camera);
            scene->activeCamera = camera;
        }
        kernel.AddScene(scene);
    }

    static Handle<Linker> MakeLinker() {
        Handle<Linker> linker(new Linker());
        linker->AddTemplate(ModuleTemplate::Of<ThreadedRayTracer>());
        return linker;
    }

    std::string LogText() { return static_cast<TextLog&>(*log).Text(); }

    /// Waits (at most kWaitBound) until the log holds line. A message without an answer gives
    /// no sign of when the server has read it: an answer on a later connection does not tell,
    /// since the server may take that connection in before the earlier one's last bytes.
    bool WaitForLogLine(const std::string& line) {
        return WaitUntil([&] { return LogText().find(line) != std::string::npos; });
    }

    /// Appends count recording tracers labelled "#0", "#1", …
    std::vector<RecordingTracer*> AddWorkers(uint32_t count, uint32_t passCount, RGB color,
                                             uint32_t renderPasses = 1) {
        std::vector<RecordingTracer*> workers;
        for (uint32_t i = 0; i < count; ++i) {
            auto* tracer = new RecordingTracer(passCount, color);
            tracer->SetLabel(("#" + std::to_string(i)).c_str());
            tracer->SetRenderPasses(renderPasses);
            kernel.Adopt(*tracer);
            kernel.RayTracers().Append(Handle<RayTracer>(tracer));
            workers.push_back(tracer);
        }
        return workers;
    }

    /// A threaded tracer in the kernel's list whose per-thread list names the workers.
    Handle<RayTracer> AddThreaded(uint32_t threads) {
        Handle<RayTracer> threaded(
            static_cast<RayTracer*>(ModuleTemplate::NewObjectOf<ThreadedRayTracer>()));
        for (uint32_t i = 0; i < threads; ++i) {
            threaded->SetParameter(("Thread #" + std::to_string(i)).c_str(),
                                   ParameterValue(("#" + std::to_string(i)).c_str()), nullptr);
        }
        kernel.Adopt(*threaded);
        kernel.RayTracers().Append(threaded);
        return threaded;
    }
};

/// Short waits for tests; the client table reads the clock the test sets.
inline std::atomic<uint32_t>& TestClock() {
    static std::atomic<uint32_t> now{1000};
    return now;
}

inline void UseTestTiming(uint32_t timeoutSeconds = 2) {
    NetworkTiming& timing = GetNetworkTiming();
    timing.tickMilliseconds = 20;
    timing.retryMilliseconds = 10;
    timing.timeoutSeconds = timeoutSeconds;
    timing.clock = [] { return TestClock().load(); };
}

/// Whether a server could listen on 127.0.0.1 at port now.
inline bool IsFreeForListening(int port) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool bound = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(probe);
    return bound;
}

/// A port for a test's server, this process's until it ends. It lies below the range the
/// kernel hands out by itself, so that no outgoing connection takes it meanwhile, and is
/// claimed by an abstract socket name that the tests of every process on this machine
/// respect, so that tests running side by side never share one.
inline int LockedPort() {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    constexpr int kSpan = 8000;
    constexpr int kLowestPort = 1024;
    int automatic = 32768;  // the first port the kernel hands out by itself
    if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%d", &automatic) != 1) automatic = 32768;
        std::fclose(range);
    }
    const int first = std::max(automatic - kSpan, kLowestPort);
    const int span = std::max(automatic - first, 1);
    const int start = static_cast<int>(getpid() % span);
    for (int i = 0; i < span; ++i) {
        const int port = first + (start + i) % span;
        const int claim = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un name{};
        name.sun_family = AF_UNIX;
        const std::string text = "vsdk-test-port-" + std::to_string(port);
        std::memcpy(name.sun_path + 1, text.data(), text.size());  // a leading 0: abstract
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
        if (bind(claim, reinterpret_cast<sockaddr*>(&name), length) == 0 &&
            IsFreeForListening(port)) {
            return port;  // the claim stays open until the process ends
        }
        close(claim);
    }
    return 0;
}

/// A peer on a raw socket, from a chosen local address, packing the format itself.
class RawPeer {
  public:
    RawPeer(const char* localAddress, int port, const char* target = "127.0.0.1") {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, localAddress, &local.sin_addr);
        // Unbound, it would connect from 127.0.0.1 and speak for another peer.
        const bool bound = bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, target, &remote.sin_addr);
        m_connected =
            bound && connect(m_socket, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0;
    }
    ~RawPeer() { close(m_socket); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool Connected() const { return m_connected; }

    bool SendBytes(const void* data, size_t length) {
        return send(m_socket, data, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
    }
    static std::vector<uint8_t> Header(uint32_t magic, uint32_t type, uint32_t a0, uint32_t a1) {
        std::vector<uint8_t> bytes(16);
        const uint32_t words[4] = {magic, type, a0, a1};
        for (int w = 0; w < 4; ++w) {
            for (int b = 0; b < 4; ++b)
                bytes[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
        }
        return bytes;
    }
    bool SendHeader(uint32_t type, uint32_t a0 = 0, uint32_t a1 = 0,
                    uint32_t magic = kNetworkMagic) {
        const std::vector<uint8_t> bytes = Header(magic, type, a0, a1);
        return SendBytes(bytes.data(), bytes.size());
    }
    /// An image header and a body of pixelCount copies of color, short by `missing` bytes.
    bool SendImage(double weight, uint32_t pixelCount, RGB color, size_t missing = 0,
                   uint32_t type = kImageMessage, uint32_t magic = kNetworkMagic) {
        uint64_t bits = 0;
        std::memcpy(&bits, &weight, sizeof(bits));
        if (!SendHeader(type, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32),
                        magic)) {
            return false;
        }
        std::vector<uint8_t> body(static_cast<size_t>(pixelCount) * 12);
        for (uint32_t i = 0; i < pixelCount; ++i)
            std::memcpy(&body[i * 12], &color, 12);  // the test host is little-endian
        return SendBytes(body.data(), body.size() - missing);
    }
    /// The 16-byte answer within kWaitBound; false when the server closes without one.
    bool ReceiveAnswer(uint32_t& type, uint32_t& a0) {
        uint8_t bytes[16];
        size_t got = 0;
        const auto end = std::chrono::steady_clock::now() + kWaitBound;
        while (got < 16 && std::chrono::steady_clock::now() < end) {
            pollfd entry{m_socket, POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0) continue;
            const ssize_t n = recv(m_socket, bytes + got, 16 - got, 0);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        if (got < 16) return false;
        type = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
        a0 = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | static_cast<uint32_t>(bytes[11]) << 24;
        return true;
    }

    /// Whether the server has closed the connection (looked at without waiting).
    bool ClosedByServer() {
        pollfd entry{m_socket, POLLIN, 0};
        if (poll(&entry, 1, 0) <= 0) return false;
        uint8_t byte = 0;
        const ssize_t n = recv(m_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

  private:
    int m_socket = -1;
    bool m_connected = false;
};

/// Connects until the server listens (at most kWaitBound); the probes send nothing.
inline bool WaitForListener(int port) {
    return WaitUntil([port] { return RawPeer("127.0.0.1", port).Connected(); });
}

}  // namespace vsdk::threaded_test
