// threaded_ray_tracer.cpp: the "Threaded Ray Tracer" module: parameters, commands, set-up.
// The render itself is threaded_ray_tracer_render.cpp; the network roles network/.
#include "threaded/threaded_ray_tracer.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "foundation/log_stream.h"
#include "interaction/path_vertex.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "lights/emittance.h"
#include "lights/emitter.h"
#include "materials/material.h"
#include "modifiers/hit_modifier.h"
#include "modifiers/radiance_modifier.h"
#include "module/render_state.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/model_vertex.h"
#include "scene/render_context.h"
#include "scene/scene.h"
#include "surfaces/surface.h"
#include "threaded/network_mode.h"

namespace vsdk {

namespace {

// GetParameterNames builds the names "Thread #0", "Thread #1" and so on from this prefix, and
// ReadThreadNumber takes them apart again. The length below must equal its eight characters, since
// the digits are read from that index.
constexpr const char* kThreadPrefix = "Thread #";
constexpr uint32_t kThreadPrefixLength = 8;
constexpr const char* kDefaultAddress = "127.0.0.1";
constexpr const char* kFill = "Fill";
// The index of the count in a fill command: the four letters of "Fill" and one separator come
// first, so "Fill 4" is read from index 5 and gives 4.
constexpr uint32_t kFillCountStart = 5;
constexpr uint32_t kUnlimited = 0xFFFFFFFFu;

// m_mode is named through this list and read back through it, so the order must stay in step with
// the mode values that Prepare and FillThreads compare against.
constexpr const char* kNetworkModes[] = {"None", "Server", "Client", "Client+Server"};

// GetParameter and SetParameter switch on the position in this table: 0 is the mode, 1 the
// listening port, 2 the host, 3 the listening address and 4 the thread count. Moving or inserting
// an entry means renumbering both switches.
constexpr ParameterSpec kParameters[] = {
    {"Network Mode", ParameterType::kString, "How the tracer takes part in network rendering",
     kNetworkModes},
    {"Listening Port", ParameterType::kInteger, "The TCP port the server role listens on"},
    {"Host", ParameterType::kString, "The server node, optionally followed by \":\" and its port"},
    {"Listening Address", ParameterType::kString,
     "The dotted IPv4 address the server role listens on"},
    {"Threads", ParameterType::kInteger, nullptr, {}, {}, false},
};
constexpr ParameterTable kParameterTable(kParameters);

// The phase texts of the progress report, by status.
constexpr const char* kPhases[] = {
    "",
    "Subscribing Client",
    "Shutting Down Server",
    "Shutting Down Client",
    "Requesting Next Frame",
    "Sending Image to Server",
    "Building Environment",
};
// The values 0 to 6 index kPhases. The values 7 to 9 lie past its seven entries; for them
// GetProgress takes the text from the workers instead.
constexpr int32_t kStatusIdle = 0;
constexpr int32_t kStatusSubscribing = 1;
constexpr int32_t kStatusServerStop = 2;
constexpr int32_t kStatusClientStop = 3;
constexpr int32_t kStatusBuilding = 6;
constexpr int32_t kStatusPreparing = 7;
constexpr int32_t kStatusPasses = 8;
constexpr int32_t kStatusTiles = 9;

// Reads the decimal number at text[start…]; false when no digit is there or it passes limit.
bool ReadDecimal(const String& text, uint32_t start, uint64_t limit, uint64_t& number) {
    // A sign or a leading blank counts as no digit. Nothing has been written to number at this
    // point.
    if (start >= text.Length() || text[start] < '0' || text[start] > '9') return false;
    number = 0;
    for (uint32_t i = start; i < text.Length() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The limit is tested after each digit. The callers pass at most 0xFFFFFFFF, so the
        // product stays far inside 64 bits before the test stops it.
        number = number * 10 + static_cast<uint64_t>(text[i] - '0');
        if (number > limit) return false;
    }
    // Reading ends at the first character that is no digit and what follows is not looked at, so
    // "12ab" read from index 0 gives 12.
    return true;
}

// The n of a "Thread #n" name; false for other names and for n of kMaxThreads or more.
bool ReadThreadNumber(const String& name, uint32_t& n) {
    if (!name.StartsWith(kThreadPrefix)) return false;
    uint64_t number = 0;
    if (!ReadDecimal(name, kThreadPrefixLength, ThreadedRayTracer::kMaxThreads - 1, number)) {
        return false;
    }
    n = static_cast<uint32_t>(number);
    return true;
}

bool IsTiledPassCount(uint32_t passes) {
    return passes >= 2 && passes <= 4;
}

}  // namespace

ThreadedRenderState& GetThreadedRenderState() {
    // Never destroyed: a thread that outlives main still finds it; the table is emptied at
    // exit by the guard below.
    static ThreadedRenderState* const state = new ThreadedRenderState();
    return *state;
}

namespace {
// Joins the threads still in the table when the process exits, and ends those kept for the
// next render.
struct ThreadTableExitGuard {
    ~ThreadTableExitGuard() {
        EmptyThreadTable();
        // This must come after the table is emptied: a Worker holds a plain pointer into the pool,
        // as the server thread made in Prepare shows, and would otherwise outlive what it points
        // to.
        GetThreadedRenderState().pool.clear();
    }
} g_threadTableExitGuard;
}  // namespace

// Clone is the compiler's copy: the parameters, and a run of the copy's own, idle.
static_assert(std::is_copy_constructible_v<ThreadedRayTracer>);

ThreadedRayTracer::ThreadedRayTracer()
    : m_host(kDefaultAddress), m_listeningAddress(kDefaultAddress) {
    SetLabel(kName);
}

ThreadedRayTracer::~ThreadedRayTracer() {
    // The server thread works on this tracer: it must not outlive it.
    ThreadedRenderState& state = GetThreadedRenderState();
    for (const auto& thread : state.threads) {
        if (thread && thread->IsServer() && &thread->GetOwner() == this && thread->IsRunning()) {
            // The whole table goes, not just the server's slot. The loop has to end here, because
            // the container it walks has just been changed.
            EmptyThreadTable();
            break;
        }
    }
}

const ParameterTable& ThreadedRayTracer::GetParameterTable() const {
    return kParameterTable;
}

Array<ClientRecord> ThreadedRayTracer::GetClientTable() const {
    // The lock is held until the returned value has been built. Prepare takes the same mutex when
    // it clears the table for a new run.
    std::lock_guard<std::mutex> lock(GetThreadedRenderState().clientTableMutex);
    return m_run.clients;
}

// ---- Parameters ----

Array<String> ThreadedRayTracer::GetParameterNames(ModuleGroup* context) {
    Array<String> names;
    // The numbered names depend on the current entries: with two entries the list opens with
    // "Thread #0" and "Thread #1", followed by the names of the fixed table.
    for (int32_t i = 0; i < m_perThread.Size(); ++i)
        names.Append(kThreadPrefix + FormatUnsigned(static_cast<uint32_t>(i)));
    for (const String& name : TabledModule::GetParameterNames(context))
        names.Append(name);
    return names;
}

uint32_t ThreadedRayTracer::GetParameterType(const String& name, ModuleGroup* context) {
    uint32_t n = 0;
    // The answer does not depend on whether the entry exists yet, because SetParameter creates
    // entries on demand.
    if (ReadThreadNumber(name, n)) return ParameterType::kString;
    return TabledModule::GetParameterType(name, context);
}

bool ThreadedRayTracer::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    uint32_t n = 0;
    if (ReadThreadNumber(name, n)) {
        // Reading never adds an entry, unlike setting: with two entries "Thread #2" is refused
        // here.
        if (n >= static_cast<uint32_t>(m_perThread.Size())) return false;
        value = ParameterValue(m_perThread[n]);
        return true;
    }
    switch (kParameterTable.IndexOf(name)) {
        case 0:
            value = ParameterValue(ChoiceName(m_mode, kNetworkModes));
            return true;
        case 1:
            value = ParameterValue::Integer(m_listeningPort);
            return true;
        case 2:
            // Port 0 means that no port was given, so the host stands alone. Otherwise the text
            // has the form SetParameter takes apart: host "node" and port 7000 give "node:7000".
            value = ParameterValue(m_serverPort != 0 ? m_host + ":" + FormatUnsigned(m_serverPort)
                                                     : m_host);
            return true;
        case 3:
            value = ParameterValue(m_listeningAddress);
            return true;
        case 4:
            value = ParameterValue::Integer(m_perThread.Size());
            return true;
        default:
            return false;
    }
}

bool ThreadedRayTracer::SetParameter(const String& name, const ParameterValue& value,
                                     ModuleGroup*) {
    uint32_t n = 0;
    if (ReadThreadNumber(name, n)) {
        if (value.GetType() != ParameterType::kString) return false;
        // Naming an entry past the end fills the gap with empty strings: with one entry present,
        // setting "Thread #3" creates entries 1 and 2 empty and then writes entry 3.
        while (static_cast<uint32_t>(m_perThread.Size()) < n + 1)
            m_perThread.Append(String());
        if (value.GetString().IsEmpty()) {
            // An empty string deletes the entry and the later ones move down: with A, B and C,
            // clearing "Thread #1" leaves A and C, and C now answers to "Thread #1".
            m_perThread.Remove(n, 1);
        } else {
            m_perThread[n] = value.GetString();
        }
        return true;
    }
    switch (kParameterTable.IndexOf(name)) {
        case 0: {
            if (value.GetType() != ParameterType::kString) return false;
            if (IsNetworkModeAllowed()) return ReadChoice(value, kNetworkModes, m_mode, false);
            // Switched off, the mode cannot change; naming the mode it has is no change, so
            // that a saved tracer reopens without a warning.
            int32_t named = m_mode;
            // The choice is read into a copy, so m_mode keeps its value whatever name is given.
            // The result is true just when the name is known and equals the present mode.
            return ReadChoice(value, kNetworkModes, named, false) && named == m_mode;
        }
        case 1:
            m_listeningPort = value.GetInteger();
            return true;
        case 2: {
            // A value that is no string acts as empty text. It clears the host and the port, and
            // with an empty host Prepare takes no client role.
            const String text =
                value.GetType() == ParameterType::kString ? value.GetString() : String();
            const char* colon = std::strchr(text.CStr(), ':');
            if (colon == nullptr) {
                m_host = text;
                m_serverPort = 0;
                return true;
            }
            const auto at = static_cast<uint32_t>(colon - text.CStr());
            uint64_t port = 0;
            // The port is read before either member is written, so text such as "node:abc" is
            // refused and leaves the old host and port together.
            if (!ReadDecimal(text, at + 1, 0xFFFFFFFFu, port)) return false;
            m_host = String(text.CStr(), at);
            m_serverPort = static_cast<uint32_t>(port);
            return true;
        }
        case 3:
            if (value.GetType() != ParameterType::kString ||
                !TcpSocket::IsDottedAddress(value.GetString())) {
                // The address is checked before it is stored; a refused value, such as a host
                // name, leaves the earlier address in place.
                return false;
            }
            m_listeningAddress = value.GetString();
            return true;
        // "Threads" ends up here as well: the count follows from the "Thread #n" entries and
        // cannot be set by itself.
        default:
            return false;
    }
}

// ---- Commands ----

Array<String> ThreadedRayTracer::GetCommandNames(ModuleGroup*) {
    const bool running = m_run.running.load(std::memory_order_relaxed);
    Array<String> names = TracerStopCommands(running, true);
    // Offered just while no render runs, in step with ExecuteCommand, which refuses to fill during
    // a render because the entries would change under it.
    if (!running) names.Append(kFill);
    return names;
}

bool ThreadedRayTracer::ExecuteCommand(const String& command, ModuleGroup*) {
    if (command.Equals(kStopTracingCommand) || command.Equals(kStopTracingNextPassCommand)) {
        // The exchange clears the flag and tells whether this command was the one to do so. A
        // repeated stop therefore returns false, although it is still passed on to the workers.
        const bool wasRunning = m_run.running.exchange(false, std::memory_order_relaxed);
        // Called before the result is combined: written straight into the expression after
        // wasRunning, it would be skipped when the flag was already down.
        const bool workers = StopWorkers(command);
        return wasRunning && workers;
    }
    if (!command.StartsWith(kFill)) return false;
    if (m_run.running.load(std::memory_order_relaxed)) return false;
    uint64_t count = kUnlimited;
    // "Fill" alone, or followed by something that cannot be read as a number, takes as many
    // tracers as there are. "Fill 0" is a valid count and leaves the list empty.
    if (!command.Equals(kFill) && !ReadDecimal(command, kFillCountStart, kUnlimited, count)) {
        count = kUnlimited;
    }
    return FillThreads(static_cast<uint32_t>(count));
}

bool ThreadedRayTracer::FillThreads(uint32_t count) {
    // The old entries are dropped first, so without a context the list ends up empty.
    m_perThread.Reallocate(0);
    m_perThread.SetSize(0);
    RenderContext* context = Context();
    if (context != nullptr) {
        for (const Handle<RayTracer>& tracer : context->RayTracers()) {
            if (static_cast<uint32_t>(m_perThread.Size()) >= count) break;
            // A pass count of 0 marks a tracer that cannot be split over threads; Prepare reports
            // an error when its first worker has that count and there is no server role.
            if (tracer.IsEmpty() || tracer->GetPassCount() == 0) continue;
            m_perThread.Append(tracer->GetLabel());
        }
    }
    // A network role counts as one more participant. One tracer without a network gives 1 and
    // false, one tracer as a client gives 2 and true, and a server role is enough even without a
    // tracer.
    const int32_t total = (m_mode != kNone ? 1 : 0) + m_perThread.Size();
    return total > 1 || m_mode == kServer || m_mode == kClientServer;
}

bool ThreadedRayTracer::StopWorkers(const String& command) {
    // The mutex keeps both lists still: SetUpWorkers may be adding renders and Release may be
    // taking the lists away on another thread.
    std::lock_guard<std::mutex> lock(m_run.workersMutex);
    // One refusal makes the result false but does not end the loop, so the workers after it are
    // asked too. With no workers the result is true.
    bool result = true;
    for (uint32_t i = 0; i < static_cast<uint32_t>(m_run.workers.Size()); ++i) {
        WorkerRender* render = RenderOf(i);
        bool accepted = false;
        if (render != nullptr) {
            // An empty command, as Stop passes it, means a plain stop; any other text is forwarded
            // as a command.
            accepted = command.IsEmpty() ? render->Stop() : render->ExecuteCommand(command);
        } else {
            accepted = command.IsEmpty() ? m_run.workers[i]->Stop()
                                         : m_run.workers[i]->ExecuteCommand(command, nullptr);
        }
        if (!accepted) result = false;
    }
    return result;
}

WorkerRender* ThreadedRayTracer::RenderOf(uint32_t n) const {
    // Null covers two cases: render n is not listed yet while set-up is under way, or the worker
    // has no render object. The callers then turn to the worker module itself. They hold
    // workersMutex, since the list grows during set-up.
    return n < m_run.renders.size() ? m_run.renders[n].get() : nullptr;
}

float ThreadedRayTracer::WorkerProgress(uint32_t n, String* phase) const {
    WorkerRender* render = RenderOf(n);
    return render != nullptr ? render->GetProgress(phase) : m_run.workers[n]->GetProgress(phase);
}

bool ThreadedRayTracer::SetUpWorkers(const RenderWorld& world,
                                     const Array<Handle<RayTracer>>& workers) {
    std::unique_ptr<WorkerRender> first = workers[0]->MakeWorkerRender();
    // Worker 0 decides for the group. If it makes no render object, the workers are handed to it
    // to set up together, and the list of renders is not touched.
    if (!first) return workers[0]->InitializeWorkersInWorld(world, workers, m_run.firstIndex);
    const auto count = static_cast<uint32_t>(workers.Size());
    {
        std::lock_guard<std::mutex> lock(m_run.workersMutex);
        m_run.renders.clear();
        m_run.renders.reserve(count);
    }
    bool result = true;
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<WorkerRender> render =
            i == 0 ? std::move(first) : workers[i]->MakeWorkerRender();
        // The plain pointer is taken before ownership moves into the list. Prepare can then run
        // through it without the mutex, which a stop or a progress query needs in the meantime.
        WorkerRender* made = render.get();
        {
            // Listed before its set-up, which a stop must reach and the progress shows.
            std::lock_guard<std::mutex> lock(m_run.workersMutex);
            // A null render is listed too, so that renders[i] stays the counterpart of workers[i].
            m_run.renders.push_back(std::move(render));
        }
        const bool prepared = made != nullptr
                                  ? made->Prepare(world, i, m_run.firstIndex)
                                  : workers[i]->InitializeInWorld(world, i, m_run.firstIndex);
        // A failure does not end the loop; the remaining workers are still set up and the false
        // result is reported at the end.
        if (!prepared) result = false;
    }
    return result;
}

// ---- Life cycle ----

bool ThreadedRayTracer::Initialize(uint32_t thread, int32_t firstIndex) {
    return InitializeInWorld(FillRenderWorld(Context(), GetWorldDefaults()), thread, firstIndex);
}

// The thread number and first index of the caller are ignored. The first index handed to the
// workers is 0, or the one received when subscribing to a server.
bool ThreadedRayTracer::InitializeInWorld(const RenderWorld& world, uint32_t, int32_t) {
    if (!MarkInitialized(m_run.initialised, "Threaded ray tracer")) return false;
    // Prepare reads the world from m_run, so it has to be stored before the preparation starts.
    m_run.world = world;
    return RunPrepare([this] { return Prepare(); });
}

uint32_t ThreadedRayTracer::GetWorldDefaults() const {
    RenderContext* context = Context();
    if (context == nullptr) return 0;
    uint32_t defaults = 0;
    // Combines the flags of the tracers the entries name. The search, first match per entry, is
    // the one Prepare uses to choose its workers; the two must stay alike, or the world would be
    // filled for other tracers than those that render.
    for (const String& entry : m_perThread) {
        for (const Handle<RayTracer>& tracer : context->RayTracers()) {
            if (!tracer.IsEmpty() && tracer->MatchesLabel(entry)) {
                defaults |= tracer->GetWorldDefaults();
                break;
            }
        }
    }
    return defaults;
}

bool ThreadedRayTracer::IsInitialized() const {
    return m_run.initialised;
}

// The order matters: state left by an earlier run is cleared, the workers are looked up, the roles
// are fixed, the server thread starts, the client subscribes, and then the shared modules get
// their thread counts before the workers are set up, which need the first index the subscription
// gave.
bool ThreadedRayTracer::Prepare() {
    ThreadedRenderState& state = GetThreadedRenderState();
    const RenderWorld& world = m_run.world;
    RenderContext* context = world.services;
    m_run.idleProgress.store(0.0f, std::memory_order_relaxed);
    m_run.status.store(kStatusIdle, std::memory_order_relaxed);
    m_run.running.store(true, std::memory_order_relaxed);
    // A stop that came before the render began is not lost; the workers take it as they begin.
    if (IsEngineRenderStopRequested()) m_run.running.store(false, std::memory_order_relaxed);
    m_run.serverRole = m_run.clientRole = m_run.subscribed = m_run.tiled = false;
    m_run.firstIndex = 0;
    {
        std::lock_guard<std::mutex> lock(state.clientTableMutex);
        m_run.clients.Reallocate(0);
        m_run.clients.SetSize(0);
    }
    m_run.status.store(kStatusBuilding, std::memory_order_relaxed);

    Array<Handle<RayTracer>> workers;
    if (context != nullptr) {
        // Each entry yields at most one worker, the first tracer that matches. Entries without a
        // match are passed over, so worker numbers can differ from entry numbers: if the second of
        // three entries matches nothing, the third becomes worker 1. Two entries naming the same
        // tracer give two workers.
        for (const String& entry : m_perThread) {
            for (const Handle<RayTracer>& tracer : context->RayTracers()) {
                if (!tracer.IsEmpty() && tracer->MatchesLabel(entry)) {
                    workers.Append(tracer);
                    break;
                }
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_run.workersMutex);
        // From here on stops and progress queries can reach the workers. The rest of this method
        // uses the local list and needs no lock for it.
        m_run.workers = workers;
    }
    EmptyThreadTable();

    const uint32_t passes = workers.IsEmpty() ? 0 : workers[0]->GetPassCount();
    // Worker 0's pass count speaks for all workers. Counts of 2 to 4 select tiled rendering, which
    // rules out both network roles below; 1, or 5 and more, leaves them possible.
    m_run.tiled = IsTiledPassCount(passes);
    m_run.serverRole =
        (m_mode == kServer || m_mode == kClientServer) && m_listeningPort > 0 && !m_run.tiled;
    m_run.clientRole =
        (m_mode == kClient || m_mode == kClientServer) && !m_host.IsEmpty() && !m_run.tiled;

    // A server may go on without any worker, since it can hand jobs to other nodes; without the
    // server role there would be nothing to do.
    if (passes == 0 && !m_run.serverRole) {
        if (context != nullptr) {
            if (!workers.IsEmpty()) {
                context->GetLog() << "Error: Base ray tracer module " << workers[0]->GetLabel()
                                  << " does not support multi threading.\n";
            } else {
                context->GetLog() << "Error: No base ray tracing or server job has been defined.\n";
            }
        }
        std::lock_guard<std::mutex> lock(m_run.workersMutex);
        // None of these workers has been set up, so the list is emptied and Release finds nothing
        // to shut down.
        m_run.workers = Array<Handle<RayTracer>>();
        return false;
    }

    const auto count = static_cast<uint32_t>(workers.Size());
    // With a server role slot 0 belongs to the server thread and the workers' slots come on top:
    // two workers then need three slots, otherwise two.
    ResizeThreadTable((m_run.serverRole ? 1 : 0) + count);
    if (m_run.serverRole) {
        state.threads[0] = std::make_unique<Worker>(*this, Handle<RayTracer>(), nullptr, nullptr, 0,
                                                    true, state.pool[0].get());
        state.threads[0]->Start();
    }
    if (m_run.clientRole) {
        m_run.status.store(kStatusSubscribing, std::memory_order_relaxed);
        int32_t first = 0;
        // Tries until the server accepts or a stop clears the running flag; there is no limit on
        // the attempts. With the default timing the pause between two of them is 50 ms, passed on
        // as 50000 microseconds.
        while (!SubscribeToServer(first)) {
            m_run.answerRefusals.Summarize(Log(), false);
            if (!m_run.running.load(std::memory_order_relaxed)) {
                m_run.answerRefusals.Summarize(Log(), true);
                std::lock_guard<std::mutex> lock(m_run.workersMutex);
                m_run.workers = Array<Handle<RayTracer>>();
                return false;
            }
            SleepMicroseconds(GetNetworkTiming().retryMilliseconds * 1000);
        }
        m_run.answerRefusals.Summarize(Log(), true);
        m_run.subscribed = true;
        m_run.firstIndex = first;
    }
    m_run.status.store(kStatusPreparing, std::memory_order_relaxed);

    if (context != nullptr) {
        world.ReportEmpty(WorldCell::kEnvironment);
        // The shared modules are told the number of workers before any worker is set up. Release
        // sets the count back to 1.
        if (!world.environment.IsEmpty()) world.environment->SetThreadCount(count);
        world.ReportEmpty(WorldCell::kScene);
        // Settings that a worker's set-up makes for a scene without them keep their own
        // counters.
        if (!world.WasEmpty(WorldCell::kScene) && !world.WasEmpty(WorldCell::kSettings)) {
            // One counter per worker, each starting at zero, so that a worker can count its
            // recursion without sharing a counter with another.
            Array<int32_t>& counters = world.settings->GetRecursionCounters();
            counters.Reallocate(count);
            counters.SetSize(static_cast<int32_t>(count));
            for (int32_t& counter : counters)
                counter = 0;
        }
        if (!world.irradianceEstimator.IsEmpty()) {
            world.irradianceEstimator->SetThreadCount(count);
        }
        if (!world.directLightEstimator.IsEmpty()) {
            world.directLightEstimator->SetThreadCount(count);
        }
    }
    state.runningThreads.store(count, std::memory_order_relaxed);
    state.currentWorker.store(0, std::memory_order_relaxed);
    state.tileProgress.store(0.0f, std::memory_order_relaxed);
    // No workers at this point means a server role, as the check above has already turned away the
    // other case. The server thread is running, but there is nothing to set up here.
    if (count == 0) return false;
    // Every worker renders the world this tracer was handed.
    for (const Handle<RayTracer>& worker : workers)
        worker->SetRenderContext(context);
    if (!SetUpWorkers(world, workers)) return false;
    world.ReportEmpty(WorldCell::kEnvironment);
    if (context != nullptr && !world.environment.IsEmpty()) {
        // Comes after the workers' set-up has succeeded and before Prepare returns, using the
        // models the environment holds by then.
        WarmUpModels(world.environment->GetGatheredModels());
    }
    return true;
}

namespace {

/// The footprint the warm-up hit stands for: a small patch, so that filtered texture
/// lookups choose a fine level as a render's first hits would.
constexpr float kWarmUpFootprint = 0.1f;

// Sends one made-up hit through the model's modifiers, material and emittance and throws the
// colours away; what counts is that the calls have been made once. Then it does the same for the
// sub-models, each with its position in its parent as index.
void WarmUpModel(Model& placed, int32_t index) {
    // A package stands for the model it places.
    Model* model = &placed;
    if (placed.IsPackage()) {
        const Handle<Model>* cell = placed.GetPackagedModelCell();
        // A package that places nothing has no model to visit, and its own sub-models are not
        // visited either.
        if (cell == nullptr || cell->IsEmpty()) return;
        model = cell->Get();
    }
    GeometryPrimitive* shape = (*model->surface).GetShape();
    // Without a shape, or with one that has no elements, there is no place for a hit. The
    // sub-models are still visited below.
    if (shape != nullptr && shape->GetElementCount() != 0) {
        const SurfaceParameters parameters{
            0.0f, 0.0f, 0, shape->UsesTriangleParameters() ? SurfaceParameters::kTriangleFlag : 0u};
        PathVertex vertex;
        MakeSurfaceVertex(vertex, *model, index, -1, parameters,
                          shape->GetTransformedFrameAtParameter(parameters, model->frame, nullptr));
        HitRecord& hit = vertex.hit;
        if (!model->acceptanceModifier.IsEmpty()) model->acceptanceModifier->Apply(hit);
        // Set before the intersection modifier runs, so that its lookups already see this
        // footprint.
        hit.defaultFootprint = kWarmUpFootprint;
        if (!model->intersectionModifier.IsEmpty()) model->intersectionModifier->Apply(hit);
        const Point3D up(0.0f, 0.0f, 1.0f);
        const Point3D down(0.0f, 0.0f, -1.0f);
        RGB colour;
        if (!model->material.IsEmpty()) {
            const BSDF& bsdf = model->material->GetBSDF();
            // Evaluated once with both directions on the same side and once with them on opposite
            // sides, so a material that treats the two cases differently goes through both.
            bsdf.Evaluate(up, hit, up, colour, 30);
            bsdf.Evaluate(up, hit, down, colour, 30);
        }
        if (!model->emittance.IsEmpty()) {
            const Emitter& emitter = model->emittance->GetEmitter();
            emitter.EvaluateEmission(hit, up, colour);
            emitter.EvaluateEmission(hit, down, colour);
        }
        if (!model->radianceModifier.IsEmpty()) model->radianceModifier->Modify(hit, colour);
    }
    for (int32_t i = 0; i < model->subModels.Size(); ++i) {
        if (!model->subModels[i].IsEmpty()) WarmUpModel(*model->subModels[i], i);
    }
}

}  // namespace

void ThreadedRayTracer::WarmUpModels(const Array<Handle<Model>>& models) {
    for (int32_t i = 0; i < models.Size(); ++i) {
        if (!models[i].IsEmpty()) WarmUpModel(*models[i], i);
    }
}

bool ThreadedRayTracer::Shutdown() {
    // The short circuit keeps Release from running when MarkShutDown refuses.
    return MarkShutDown(m_run.initialised, "Threaded ray tracer") &&
           RunRelease([this] { Release(); });
}

void ThreadedRayTracer::Release() {
    if (!GetThreadedRenderState().threads.empty() && m_run.serverRole) NotifyLocalServer();
    Array<Handle<RayTracer>> workers;
    std::vector<std::unique_ptr<WorkerRender>> renders;
    {
        // The lists are moved out under the lock and the workers released without it. A stop or
        // progress query arriving meanwhile finds no workers instead of half-released ones, and
        // does not wait for the release.
        std::lock_guard<std::mutex> lock(m_run.workersMutex);
        workers = m_run.workers;
        m_run.workers = Array<Handle<RayTracer>>();
        renders.swap(m_run.renders);
    }
    // In worker order: worker 0 releases what the workers share first.
    for (uint32_t i = 0; i < static_cast<uint32_t>(workers.Size()); ++i) {
        // Mirrors SetUpWorkers: a worker with a render object is released through it, one without
        // is shut down as a module. After a group set-up the list of renders is empty and each
        // worker takes the second way.
        if (i < renders.size() && renders[i]) {
            renders[i]->Release();
        } else {
            workers[i]->Shutdown();
        }
    }
    const RenderWorld& world = m_run.world;
    if (world.services != nullptr) {
        world.ReportEmpty(WorldCell::kEnvironment);
        if (!world.environment.IsEmpty()) world.environment->SetThreadCount(1);
        if (!world.irradianceEstimator.IsEmpty()) world.irradianceEstimator->SetThreadCount(1);
        if (!world.directLightEstimator.IsEmpty()) world.directLightEstimator->SetThreadCount(1);
    }
    // The reference above names this very member, so it may be cleared only after its last use.
    m_run.world = RenderWorld();
    m_run.running.store(false, std::memory_order_relaxed);
    m_run.idleProgress.store(0.0f, std::memory_order_relaxed);
    m_run.status.store(kStatusIdle, std::memory_order_relaxed);
}

bool ThreadedRayTracer::Stop() {
    const bool running = m_run.running.load(std::memory_order_relaxed);
    if (m_run.serverRole) {
        // For a server the first stop ends the local work and a further one, finding the flag
        // already down, shuts the server down.
        if (!running) ShutDownLocalServer();
        m_run.status.store(kStatusServerStop, std::memory_order_relaxed);
    } else if (m_run.clientRole) {
        m_run.status.store(kStatusClientStop, std::memory_order_relaxed);
    }
    const bool workers = StopWorkers(String());
    // The result is true just when this call took the flag down and the workers all accepted. A
    // second call returns false.
    if (!m_run.running.exchange(false, std::memory_order_relaxed)) return false;
    return workers;
}

bool ThreadedRayTracer::Pause(PauseHook hook, void* data) {
    std::lock_guard<std::mutex> lock(m_run.workersMutex);
    // The hook is passed to the workers even when no render runs; the result is then false
    // whatever they answer.
    bool result = m_run.running.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < static_cast<uint32_t>(m_run.workers.Size()); ++i) {
        WorkerRender* render = RenderOf(i);
        const bool paused =
            render != nullptr ? render->Pause(hook, data) : m_run.workers[i]->Pause(hook, data);
        if (!paused) result = false;
    }
    return result;
}

// ---- Progress ----

String ThreadedRayTracer::ProgressSuffix() const {
    uint32_t threads = GetThreadedRenderState().runningThreads.load(std::memory_order_relaxed);
    if (m_run.serverRole && threads != 0) --threads;
    String suffix = " (Threads:" + FormatUnsigned(threads) + ")";
    // The combined case has to be tested first, or a node with both roles would be shown as a
    // server. A client with four running threads gives " (Threads:4) [Client]".
    if (m_run.serverRole && m_run.clientRole) {
        suffix = suffix + " [Client+Server]";
    } else if (m_run.serverRole) {
        suffix = suffix + " [Server]";
    } else if (m_run.clientRole) {
        suffix = suffix + " [Client]";
    }
    return suffix;
}

float ThreadedRayTracer::GetProgress(String* phase) {
    const ThreadedRenderState& state = GetThreadedRenderState();
    const int32_t status = m_run.status.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(m_run.workersMutex);
    const auto count = static_cast<uint32_t>(m_run.workers.Size());
    const uint32_t current = state.currentWorker.load(std::memory_order_relaxed);
    switch (status) {
        case kStatusPreparing:
            if (count == 0) {
                if (phase != nullptr) *phase = String();
                return 0.0f;
            }
            // Worker 0 stands for the whole set-up. Since SetUpWorkers lists a render before
            // preparing it, its progress can be shown while it is still being prepared.
            return WorkerProgress(0, phase);
        case kStatusPasses: {
            float value = 1.0f;
            // An index past the last worker means that none is left to ask, and the pass counts as
            // complete.
            if (current < count) value = WorkerProgress(current, phase);
            if (phase != nullptr) *phase = *phase + ProgressSuffix();
            return value;
        }
        case kStatusTiles: {
            if (phase != nullptr) {
                String workerPhase;
                // Just the text is wanted here; the worker's number is dropped, because tiles are
                // measured by the shared tile progress. Past the last worker the text comes from
                // worker 0.
                if (count != 0) WorkerProgress(current < count ? current : 0, &workerPhase);
                *phase = workerPhase + " (Threads:" +
                         FormatUnsigned(state.runningThreads.load(std::memory_order_relaxed)) + ")";
            }
            return state.tileProgress.load(std::memory_order_relaxed);
        }
        default:
            // The range check keeps a status without a text from reading past the table; the
            // caller's string is then left as it was.
            if (phase != nullptr && status >= 0 &&
                status < static_cast<int32_t>(std::size(kPhases))) {
                *phase = kPhases[status];
            }
            // The stored idle progress is reported in the idle state alone. While building,
            // subscribing or stopping, the value is 0 and the phase text tells what is going on.
            return status == kStatusIdle ? m_run.idleProgress.load(std::memory_order_relaxed)
                                         : 0.0f;
    }
}

}  // namespace vsdk
