// threaded_ray_tracer.h: the ray-tracer module "Threaded Ray Tracer": other tracers on threads.
// One threaded render runs per process: the thread table and the render's image are shared.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/accumulation_buffer.h"
#include "foundation/array.h"
#include "foundation/string.h"
#include "foundation/tcp_socket.h"
#include "foundation/threading.h"
#include "module/named_module.h"
#include "module/parameter_table.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/render_world.h"
#include "threaded/network/client_server.h"
#include "threaded/network/network_protocol.h"

namespace vsdk {

class Kernel;
class Model;

/// Renders with the kernel's tracers named by its per-thread list, one worker thread each
/// (each worker a render its tracer makes from the render's world, where the tracer makes one),
/// over 16 × 16 tiles (base pass count 2 to 4) or by whole passes (any other count), and in
/// network mode sends its image to a server node or adds those of its clients. By whole
/// passes, worker i of n renders passes i, i + n, ... of its tracer's pass limit, so that a
/// node renders that limit once with any number of workers. Parameters:
///   "Thread #n"          String   the label of worker n's tracer; n below 4096; an empty
///                                 value removes entry n
///   "Threads"            Integer  the number of entries (read only, not listed)
///   "Network Mode"       String   "None", "Server", "Client" or "Client+Server"; fixed once
///                                 the start-up has disallowed network mode
///   "Listening Port"     Integer  6200  the server role's port (stored as given)
///   "Host"               String   "127.0.0.1"  the server, optionally ":" and its port
///   "Listening Address"  String   "127.0.0.1"  the dotted IPv4 address the server role
///                                 listens on
/// Commands: "Fill" and "Fill <count>" (not while running), "Stop Tracing", "Stop Tracing
/// Next Pass".
class ThreadedRayTracer final : public NamedModule<ThreadedRayTracer, TabledModule<RayTracer>>,
                                public KernelEntryPoint {
  public:
    static constexpr const char* kName = "Threaded Ray Tracer";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kRayTracer;

    static constexpr int32_t kNone = 0;
    static constexpr int32_t kServer = 1;
    static constexpr int32_t kClient = 2;
    static constexpr int32_t kClientServer = 3;
    /// The highest "Thread #" number plus one.
    static constexpr uint32_t kMaxThreads = 4096;

    class Worker;
    struct TileGrid;

    ThreadedRayTracer();
    ~ThreadedRayTracer() override;

    // Module.
    bool Shutdown() override;
    bool Stop() override;
    bool Pause(PauseHook hook, void* data) override;
    float GetProgress(String* phase) override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;
    Array<String> GetParameterNames(ModuleGroup* context) override;
    uint32_t GetParameterType(const String& name, ModuleGroup* context) override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

    // Ray tracer.
    /// Both arguments are ignored; false when already initialised or when set-up fails.
    bool Initialize(uint32_t thread, int32_t firstIndex) override;
    /// The same in world, which every worker is set up in.
    bool InitializeInWorld(const RenderWorld& world, uint32_t thread, int32_t firstIndex) override;
    bool IsInitialized() const override;
    /// The defaults of the tracers the per-thread list names.
    uint32_t GetWorldDefaults() const override;
    /// True at once for an empty per-thread list; otherwise true whenever Initialize
    /// succeeded and the image could be sized.
    bool Render(AccumulationBuffer& image) override;
    bool RenderInWorld(const RenderWorld& world, AccumulationBuffer& image) override;

    /// The tile dispenser: false once the owner stops or the tile passes are handed out.
    static bool NextTile(TileGrid& grid, uint32_t& x0, uint32_t& y0, uint32_t& x1, uint32_t& y1,
                         uint32_t& pass, uint32_t worker);

    /// The clients heard from in the last render (a copy taken under the table's mutex).
    Array<ClientRecord> GetClientTable() const;

    /// Touches every model's modifiers, scattering and emission once at a point of its
    /// surface, on the coordinator thread before the workers start, so that whatever those
    /// components set up on first use is in place before threads share it. Results are
    /// discarded; sub-models follow their parents.
    static void WarmUpModels(const Array<Handle<Model>>& models);

    /// What a subscribed client's coordinator does at one tick.
    enum class ClientAction { kNothing, kUpload, kPoll };
    /// The client's schedule over one render; ticks count from 0.
    struct ClientSchedule {
        uint32_t tick = 0;
        uint32_t lastUpload = 0;
        uint32_t lastContact = 0;
        /// Seconds between uploads.
        uint32_t interval = 0;
        /// Uploads delivered so far.
        uint32_t uploads = 0;
    };
    /// Upload when more than half the interval (in ticks of 2 s) has passed since the last
    /// upload; otherwise poll when more than 15 ticks have passed since the last contact.
    static ClientAction NextClientAction(const ClientSchedule& schedule, uint32_t tick);

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    bool Prepare();
    void Release();
    bool FillThreads(uint32_t count);
    bool StopWorkers(const String& command);
    /// Sets every worker up in world: as a render of its tracer when the first worker's tracer
    /// makes one, else as the tracer itself; every worker is set up even after a failure.
    bool SetUpWorkers(const RenderWorld& world, const Array<Handle<RayTracer>>& workers);
    /// Worker n's render; null when worker n is its tracer. Caller holds m_run.workersMutex, or
    /// is the render's own thread.
    WorkerRender* RenderOf(uint32_t n) const;
    /// Worker n's progress, from its render or its tracer. Caller holds m_run.workersMutex.
    float WorkerProgress(uint32_t n, String* phase) const;
    String ProgressSuffix() const;

    // Network roles.
    /// False, and the answer refused, when it is no subscribe answer or its first index
    /// leaves no room for the node's workers below 2^31.
    bool SubscribeToServer(int32_t& first);
    bool SendImageToServer();
    bool PollServer();
    bool SignOffFromServer();
    bool NotifyLocalServer();
    bool ShutDownLocalServer();
    bool SendFile(const String& name, uint32_t job);
    void RunClientTick(ClientSchedule& schedule, uint32_t tick);
    void FinalUpload(ClientSchedule& schedule);
    void ShareClientWeights(double finalWeight);
    const String& ServerHost() const { return m_host; }
    int64_t ServerPort() const;
    /// Where the node's own control messages go: its listening address, or the loopback
    /// address when it listens on every address.
    String ControlAddress() const;
    bool IsControlPeer(const String& peer) const;

    // The parameters: all that a copy of the tracer takes, by the compiler's copy.
    Array<String> m_perThread;
    String m_host;
    uint32_t m_serverPort = 0;
    int32_t m_mode = kNone;
    int32_t m_listeningPort = 6200;
    String m_listeningAddress;

    // What one render holds, and what the host's thread reads while it runs. A copy of the
    // tracer starts with its own, idle: no world, workers, clients or roles.
    struct Run {
        Run() = default;
        Run(const Run&) : Run() {}
        Run& operator=(const Run&) = delete;

        // The world of the render under way; empty between renders.
        RenderWorld world;
        // The tracers the per-thread list names, entry n worker n's.
        Array<Handle<RayTracer>> workers;
        // The workers' renders, entry n worker n's, made and set up in worker order; an empty
        // entry (or none): the worker renders as its tracer. Empty between renders.
        std::vector<std::unique_ptr<WorkerRender>> renders;
        // Guards the workers and renders lists against Stop, Pause and GetProgress from the
        // host's thread while a render prepares or releases it.
        std::mutex workersMutex;
        bool initialised = false;
        std::atomic<bool> running{false};
        std::atomic<int32_t> status{0};
        // Written by the render's thread, read by GetProgress from the host's.
        std::atomic<float> idleProgress{0.0f};
        Array<ClientRecord> clients;
        // Decided by each initialisation; Stop and the progress report read them from the
        // host's thread.
        std::atomic<bool> serverRole{false};
        std::atomic<bool> clientRole{false};
        std::atomic<bool> subscribed{false};
        std::atomic<bool> tiled{false};
        int32_t firstIndex = 0;
        // The refused subscribe answers of the render's subscription; its thread alone uses
        // it.
        RefusalLog answerRefusals;
    };
    Run m_run;
};

/// The tiles of one tiled render, handed out pass by pass, row by row.
struct ThreadedRayTracer::TileGrid {
    uint32_t tileWidth = 16;
    uint32_t tileHeight = 16;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tilesPerRow = 0;
    uint32_t tileRows = 0;
    uint64_t tilesPerPass = 0;
    uint32_t tilePasses = 0;
    ThreadedRayTracer* owner = nullptr;
    /// Only ever increases; one atomic step per tile.
    std::atomic<uint64_t> nextTile{0};
    /// Per tile position, the tile passes rendered there: a worker that draws the next pass
    /// of a tile still under way waits for it, as both would write the same pixels. Null:
    /// no one waits.
    std::unique_ptr<std::atomic<uint32_t>[]> passesDone;
};

/// One thread of a threaded render: a worker with its base tracer, or the server thread.
/// Each sits on its own cache lines.
class alignas(64) ThreadedRayTracer::Worker {
  public:
    /// The body runs on thread, which the worker does not own; without one, on a thread of
    /// the worker's own. A worker with a render renders it, else its tracer.
    Worker(ThreadedRayTracer& owner, const Handle<RayTracer>& tracer, TileGrid* grid, JobList* jobs,
           uint32_t index, bool server, ReusableThread* thread = nullptr,
           WorkerRender* render = nullptr);
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    /// Waits for the body.
    ~Worker();

    /// Starts the thread body; false when it cannot start.
    bool Start();
    bool IsRunning() const { return m_active.load(std::memory_order_acquire); }
    bool IsServer() const { return m_server; }
    const ThreadedRayTracer& GetOwner() const { return m_owner; }
    bool Join() { return m_thread.Wait(); }
    /// Untiled worker: its passes add into image (still under the render's image mutex)
    /// rather than into the render's image; null: into the render's image.
    void SetOwnImage(AccumulationBuffer* image) { m_ownImage = image; }
    /// The body: 0 when every call of the base tracer succeeded, else 1.
    int32_t Run();
    int32_t GetResult() const { return m_result; }
    /// Server thread: sends its node's shut-down message until it arrives or the thread
    /// has ended.
    void RequestShutDown();

    /// The record of peer (appended when new); last contact := now. Caller holds the
    /// client-table mutex.
    ClientRecord& FindClient(const String& peer, bool& isNew);
    /// Whether a client in state active was heard within the liveness time.
    bool HasLiveClient() const;

    // Job client only: leave the loop.
    std::atomic<bool> stop{false};

  private:
    /// One connection of the server thread: its header, then its body, as they arrive.
    struct Connection;
    using ConnectionList = std::vector<std::unique_ptr<Connection>>;
    /// Where a connection stands after its bytes were read.
    enum class Served { kOpen, kClosed, kServerEnds };

    int32_t RunTiles();
    /// Both server roles: every connection at once, each within its own deadline, so that
    /// no silent or slow peer holds up the others. A message that ends the server ends the
    /// taking of connections; the messages begun by then still finish within their
    /// deadlines.
    int32_t RunServer();
    int32_t RunJobClient();
    Served Advance(Connection& connection, const ConnectionList& connections);
    Served BeginImageMessage(Connection& connection, const ConnectionList& connections);
    Served BeginJobMessage(Connection& connection, const ConnectionList& connections);
    Served ContinueBody(Connection& connection);
    void FinishImage(Connection& connection);
    void FinishFile(Connection& connection);
    void Finish(Connection& connection);
    /// What a refusal line names besides the peer: a file upload's job.
    static String UploadDetail(const Connection& connection);
    /// Closes the connection; a file it had begun to write is deleted.
    void Drop(Connection& connection);
    /// Ends a connection whose time is up: a whole body is still taken; otherwise a message
    /// begun is refused as cut short. Then drops it.
    void Expire(Connection& connection);
    bool MakeRoom(ConnectionList& connections);
    /// The next connection waiting at the listener, its deadline set; null when none waits.
    std::unique_ptr<Connection> AcceptConnection(TcpSocket& listener);
    /// At the server's end: takes the connections still waiting to be accepted, keeps those
    /// whose message has begun, drops the rest and closes the listener.
    void TakeLastMessages(TcpSocket& listener, ConnectionList& connections);
    /// Reads once more what a connection without a byte yet has received: true when its
    /// message has begun; otherwise it has begun none and is dropped.
    bool KeepIfBegun(Connection& connection, const ConnectionList& connections);
    /// Whether peer's record holds a subscription.
    bool IsSubscribed(const String& peer) const;
    void HandleSubscribe(TcpSocket& connection, NetworkMessageHeader header, const String& peer,
                         int32_t& total);
    void Touch(const String& peer, bool recordImage, double weight);

    ThreadedRayTracer& m_owner;
    Handle<RayTracer> m_tracer;
    WorkerRender* m_render;
    TileGrid* m_grid;
    JobList* m_jobs;
    AccumulationBuffer* m_ownImage = nullptr;
    uint32_t m_index;
    int32_t m_threadTotal = 0;
    bool m_stopSeen = false;
    bool m_server;
    int32_t m_result = 0;
    int64_t m_unsentJob = -1;
    uint64_t m_expectedBytes = 0;
    RefusalLog m_refusals;
    std::atomic<bool> m_active{false};
    std::unique_ptr<ReusableThread> m_ownThread;
    ReusableThread& m_thread;
};

/// The process's one threaded render: its threads, image and progress, shared by the
/// render's threads and the progress report.
struct ThreadedRenderState {
    /// The thread table: with the server role the server thread first, then the workers.
    std::vector<std::unique_ptr<ThreadedRayTracer::Worker>> threads;
    /// The system threads the table's entries run on, entry n on thread n. They wait between
    /// renders, so that a render starts no thread of its own; as many as the last render used.
    std::vector<std::unique_ptr<ReusableThread>> pool;
    /// The untiled workers' own images, entry n worker n's; kept for the next render, which
    /// clears them.
    std::vector<std::unique_ptr<AccumulationBuffer>> ownImages;
    std::mutex clientTableMutex;
    /// The image and its mutex while a render runs; null otherwise.
    std::atomic<AccumulationBuffer*> image{nullptr};
    std::atomic<std::mutex*> imageMutex{nullptr};
    std::atomic<float> tileProgress{0.0f};
    std::atomic<uint32_t> currentWorker{0};
    std::atomic<uint32_t> runningThreads{0};
    /// Signalled by every thread body as it ends, so the coordinator wakes at once.
    std::mutex endedMutex;
    std::condition_variable ended;
};

ThreadedRenderState& GetThreadedRenderState();
/// Empties the thread table, then sizes it and the threads under it to count entries; the
/// threads beyond count end.
void ResizeThreadTable(uint32_t count);
/// Sends a running server thread the shut-down message, then joins and deletes every thread
/// of the table.
void EmptyThreadTable();

}  // namespace vsdk
