// threaded_ray_tracer_render.cpp: the threaded render: tiles, worker threads, coordinator.
// Workers take no lock but the one their base tracer's passes take to merge, and draw from
// random streams of their own. Untiled workers add into images of their own, which the
// coordinator sums in worker order: float sums depend on the order of their terms, and the
// order in which the workers' merges take the lock differs from one run to the next.
#include <algorithm>
#include <chrono>

#include "cameras/camera.h"
#include "foundation/log_stream.h"
#include "foundation/mersenne_twister.h"
#include "foundation/platform.h"
#include "scene/render_context.h"
#include "threaded/threaded_ray_tracer.h"

namespace vsdk {

namespace {

constexpr int32_t kStatusPasses = 8;
constexpr int32_t kStatusTiles = 9;
constexpr int32_t kLowestPriority = -2;
constexpr int32_t kHighestPriority = 2;
constexpr int32_t kPriorityOffset = 3;
/// How often a table owner tries to deliver a server's shut-down message.
constexpr uint32_t kShutDownAttempts = 100;

// The keys of the random streams: a worker's own, and per tile (or final pass) the one of
// the thread that renders it and the one of its tracer. The tile's streams depend on the
// tile alone, so that a render gives the same image whichever worker takes which tile.
constexpr uint64_t kWorkerStream = 1ull << 40;
constexpr uint64_t kTileStream = 2ull << 40;
constexpr uint64_t kTileTracerStream = 3ull << 40;

// Seeds both streams of tile number n: the calling thread's and the tracer's.
template <class Tracer>
void SeedTile(ThreadStreamScope& stream, Tracer& tracer, uint64_t n) {
    stream.Seed(StreamSeed(kTileStream + n));
    tracer.SeedSampling(StreamSeed(kTileTracerStream + n));
}

// The camera's size and super-sampling; 0 × 0 without an active camera.
struct CameraShape {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t ssx = 1;
    uint32_t ssy = 1;
};

CameraShape ActiveCameraShape(const RenderWorld& world) {
    CameraShape shape;
    if (world.services == nullptr) return shape;
    world.ReportEmpty(WorldCell::kCamera);
    const Handle<Camera>& active = world.camera;
    if (active.IsEmpty()) return shape;
    const Camera& camera = *active;
    shape.width = static_cast<uint32_t>(std::max(camera.GetWidth(), 0));
    shape.height = static_cast<uint32_t>(std::max(camera.GetHeight(), 0));
    int32_t x = 1;
    int32_t y = 1;
    camera.GetSuperSampling(x, y);
    shape.ssx = static_cast<uint32_t>(std::max(x, 1));
    shape.ssy = static_cast<uint32_t>(std::max(y, 1));
    return shape;
}

// Whether the image's rows and columns hold width × height pixels.
bool HoldsPixels(const AccumulationBuffer& image, uint32_t width, uint32_t height) {
    return image.Width() >= width && image.Height() >= height &&
           static_cast<uint64_t>(image.Count()) >=
               static_cast<uint64_t>(image.Height()) * image.Stride();
}

// The lowest position of a running thread and the number running.
uint32_t CountRunning(const ThreadedRenderState& state, uint32_t& lowest) {
    uint32_t running = 0;
    lowest = static_cast<uint32_t>(state.threads.size());
    for (uint32_t i = 0; i < state.threads.size(); ++i) {
        if (state.threads[i] && state.threads[i]->IsRunning()) {
            if (running == 0) lowest = i;
            ++running;
        }
    }
    return running;
}

bool AnyRunning(const ThreadedRenderState& state) {
    uint32_t lowest = 0;
    return CountRunning(state, lowest) != 0;
}

using OwnImages = std::vector<std::unique_ptr<AccumulationBuffer>>;

// images := count images of camera's size, black, weight 0. Those of the last render are kept
// where they fit: they are cleared in memory rather than mapped and faulted in afresh. False,
// with none left, when one cannot be had.
bool PrepareOwnImages(OwnImages& images, uint32_t count, const CameraShape& camera) {
    images.resize(count);
    for (std::unique_ptr<AccumulationBuffer>& image : images) {
        if (!image) image = std::make_unique<AccumulationBuffer>();
        if (!image->SizeForRender(camera.width, camera.height, camera.ssx, camera.ssy)) {
            images.clear();
            return false;
        }
        image->ClearPixels(image->Width(), image->Height());
        image->weight = 0.0;
    }
    return true;
}

// The first width × height pixels of image := the sum of the workers' images in worker order,
// and its weight the sum of theirs. The workers add to their images under imageLock, taken here
// row by row so that none of them waits for the whole sum.
void SumOwnImages(AccumulationBuffer& image, std::mutex& imageLock, const OwnImages& own,
                  uint32_t width, uint32_t height) {
    if (own.empty()) return;
    width = std::min(width, image.Width());
    height = std::min(height, image.Height());
    for (uint32_t y = 0; y < height; ++y) {
        std::lock_guard<std::mutex> lock(imageLock);
        for (uint32_t x = 0; x < width; ++x)
            image.Pixel(x, y) = own[0]->Pixel(x, y);
        for (size_t i = 1; i < own.size(); ++i) {
            for (uint32_t x = 0; x < width; ++x)
                AddSaturated(image.Pixel(x, y), own[i]->Pixel(x, y));
        }
    }
    std::lock_guard<std::mutex> lock(imageLock);
    double weight = 0.0;
    for (const auto& part : own)
        weight += part->weight;
    image.weight = weight;
}

}  // namespace

void EmptyThreadTable() {
    ThreadedRenderState& state = GetThreadedRenderState();
    for (const auto& thread : state.threads) {
        if (thread && thread->IsServer() && thread->IsRunning()) thread->RequestShutDown();
    }
    // Each deletion joins its thread.
    state.threads.clear();
}

void ResizeThreadTable(uint32_t count) {
    EmptyThreadTable();
    ThreadedRenderState& state = GetThreadedRenderState();
    state.threads.resize(count);
    state.pool.resize(count);
    for (std::unique_ptr<ReusableThread>& thread : state.pool) {
        if (!thread) thread = std::make_unique<ReusableThread>();
    }
}

bool ThreadedRayTracer::NextTile(TileGrid& grid, uint32_t& x0, uint32_t& y0, uint32_t& x1,
                                 uint32_t& y1, uint32_t& pass, uint32_t worker) {
    if (grid.owner == nullptr || !grid.owner->m_run.running.load(std::memory_order_relaxed)) {
        return false;
    }
    // An image without pixels has no tiles.
    if (grid.tilesPerPass == 0) return false;
    const uint64_t n = grid.nextTile.fetch_add(1, std::memory_order_relaxed);
    const uint64_t tilePass = n / grid.tilesPerPass;
    if (tilePass >= grid.tilePasses) return false;
    const uint64_t k = n % grid.tilesPerPass;
    x0 = static_cast<uint32_t>(k % grid.tilesPerRow) * grid.tileWidth;
    y0 = static_cast<uint32_t>(k / grid.tilesPerRow) * grid.tileHeight;
    x1 = std::min(x0 + grid.tileWidth, grid.width);
    y1 = std::min(y0 + grid.tileHeight, grid.height);
    pass = static_cast<uint32_t>(tilePass);
    ThreadedRenderState& state = GetThreadedRenderState();
    state.tileProgress.store(static_cast<float>(k) / static_cast<float>(grid.tilesPerPass),
                             std::memory_order_relaxed);
    state.currentWorker.store(worker, std::memory_order_relaxed);
    return true;
}

bool ThreadedRayTracer::Render(AccumulationBuffer& image) {
    if (m_perThread.IsEmpty()) return true;
    return RenderInWorld(FillRenderWorld(Context(), GetWorldDefaults()), image);
}

bool ThreadedRayTracer::RenderInWorld(const RenderWorld& world, AccumulationBuffer& image) {
    if (m_perThread.IsEmpty()) return true;
    ThreadedRenderState& state = GetThreadedRenderState();
    // The workers' pass shares end with the render, once its threads have ended (below).
    struct ShareScope {
        Array<Handle<RayTracer>> workers;
        ~ShareScope() {
            for (const Handle<RayTracer>& worker : workers)
                worker->SetPassShare(0, 1);
        }
    } shareScope;
    std::mutex imageMutex;
    state.image.store(&image);
    state.imageMutex.store(&imageMutex);
    // The render's image is forgotten however the render ends, and no thread outlives it.
    struct ImageScope {
        ThreadedRenderState& state;
        ~ImageScope() {
            EmptyThreadTable();
            state.image.store(nullptr);
            state.imageMutex.store(nullptr);
        }
    } imageScope{state};

    if (!InitializeInWorld(world, 0, 0)) {
        Shutdown();
        return false;
    }
    RenderContext* context = world.services;
    const CameraShape camera = ActiveCameraShape(world);
    Handle<RayTracer> first;
    WorkerRender* firstRender = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_run.workersMutex);
        if (!m_run.workers.IsEmpty()) first = m_run.workers[0];
        firstRender = RenderOf(0);
    }
    uint32_t passes = 0;
    if (firstRender != nullptr) {
        passes = firstRender->GetPassCount();
    } else if (!first.IsEmpty()) {
        passes = first->GetPassCount();
    }
    bool sized = false;
    {
        // The server thread may already read the image's size.
        std::lock_guard<std::mutex> lock(imageMutex);
        // A refused size leaves the image as it was.
        sized = image.SizeForRender(camera.width, camera.height, camera.ssx, camera.ssy,
                                    context != nullptr ? &context->GetLog() : nullptr);
        if (sized) {
            image.weight = m_run.tiled ? 1.0 : 0.0;
            if (!HoldsPixels(image, camera.width, camera.height)) {
                if (context != nullptr) {
                    context->GetLog()
                        << "Warning: The image holds fewer pixels than the camera renders.\n";
                }
                image.valid = 0;
            } else {
                image.ClearPixels(image.Width(), image.Height());
            }
        }
    }
    if (!sized || image.valid == 0) {
        Shutdown();
        return false;
    }
    m_run.status.store(m_run.tiled ? kStatusTiles : kStatusPasses, std::memory_order_relaxed);

    TileGrid grid;
    if (m_run.tiled) {
        grid.width = camera.width;
        grid.height = camera.height;
        grid.tilesPerRow = (camera.width + grid.tileWidth - 1) / grid.tileWidth;
        grid.tileRows = (camera.height + grid.tileHeight - 1) / grid.tileHeight;
        grid.tilesPerPass = static_cast<uint64_t>(grid.tilesPerRow) * grid.tileRows;
        grid.tilePasses = passes - 1;
        grid.owner = this;
        grid.passesDone = std::make_unique<std::atomic<uint32_t>[]>(grid.tilesPerPass);
    }
    Array<Handle<RayTracer>> workers;
    {
        std::lock_guard<std::mutex> lock(m_run.workersMutex);
        workers = m_run.workers;
    }
    const auto count = static_cast<uint32_t>(workers.Size());
    // The server thread adds its clients' images into the render's image: the workers add
    // there too.
    bool ownImages = !m_run.tiled && !m_run.serverRole;
    for (const Handle<RayTracer>& worker : workers) {
        if (worker->ReadsPassImage()) ownImages = false;
    }
    // A render without them frees the last one's.
    if (!ownImages || !PrepareOwnImages(state.ownImages, count, camera)) state.ownImages.clear();
    const OwnImages& own = state.ownImages;
    const uint32_t offset = m_run.serverRole ? 1 : 0;
    // Whole passes: the workers share the base tracer's passes out among them, so that the
    // number of passes rendered is the base tracer's, whatever the number of workers.
    // The renders were made for this render and end with it; tracers keep a share until then.
    if (!m_run.tiled) {
        for (uint32_t i = 0; i < count; ++i) {
            if (WorkerRender* render = RenderOf(i)) {
                render->SetPassShare(PassShare{i, count});
            } else {
                shareScope.workers.Append(workers[i]);
                workers[i]->SetPassShare(i, count);
            }
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        state.threads[offset + i] =
            std::make_unique<Worker>(*this, workers[i], m_run.tiled ? &grid : nullptr, nullptr, i,
                                     false, state.pool[offset + i].get(), RenderOf(i));
        if (!own.empty()) state.threads[offset + i]->SetOwnImage(own[i].get());
    }
    for (uint32_t i = offset; i < state.threads.size(); ++i) {
        if (state.threads[i] && !state.threads[i]->IsRunning()) state.threads[i]->Start();
    }

    ClientSchedule schedule;
    schedule.interval = ComputeUploadInterval(ImageBodyLength(image));
    const auto tick = std::chrono::milliseconds(GetNetworkTiming().tickMilliseconds);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(state.endedMutex);
            state.ended.wait_until(lock, std::chrono::steady_clock::now() + tick,
                                   [&] { return !AnyRunning(state); });
        }
        uint32_t lowest = 0;
        const uint32_t running = CountRunning(state, lowest);
        state.runningThreads.store(running, std::memory_order_relaxed);
        // Once no thread runs, this sum is the render's.
        SumOwnImages(image, imageMutex, own, camera.width, camera.height);
        if (running == 0) break;
        if (!m_run.tiled) state.currentWorker.store(lowest, std::memory_order_relaxed);
        if (m_run.clientRole && m_run.subscribed) RunClientTick(schedule, schedule.tick);
        if (m_run.serverRole && !m_run.running.load(std::memory_order_relaxed)) NotifyLocalServer();
        ++schedule.tick;
    }
    if (m_run.tiled && firstRender != nullptr) {
        ThreadStreamScope stream(0);
        SeedTile(stream, *firstRender, grid.tilesPerPass * grid.tilePasses);
        firstRender->RenderRegion(image, 0, 0, camera.width, camera.height, passes - 1);
    } else if (m_run.tiled && !first.IsEmpty()) {
        ThreadStreamScope stream(0);
        SeedTile(stream, *first, grid.tilesPerPass * grid.tilePasses);
        first->RenderRegion(image, 0, 0, camera.width, camera.height, passes - 1);
    }
    EmptyThreadTable();
    if (m_run.clientRole && m_run.subscribed) FinalUpload(schedule);
    if (m_run.serverRole && !m_run.tiled) ShareClientWeights(image.weight);
    image.Normalize();
    Shutdown();
    return true;
}

// ---- Worker ----

ThreadedRayTracer::Worker::Worker(ThreadedRayTracer& owner, const Handle<RayTracer>& tracer,
                                  TileGrid* grid, JobList* jobs, uint32_t index, bool server,
                                  ReusableThread* thread, WorkerRender* render)
    : m_owner(owner),
      m_tracer(tracer),
      m_render(render),
      m_grid(grid),
      m_jobs(jobs),
      m_index(index),
      m_server(server),
      m_ownThread(thread == nullptr ? std::make_unique<ReusableThread>() : nullptr),
      m_thread(thread == nullptr ? *m_ownThread : *thread) {
    if (server) {
        std::lock_guard<std::mutex> lock(owner.m_run.workersMutex);
        m_threadTotal = owner.m_run.workers.Size();
    }
}

ThreadedRayTracer::Worker::~Worker() {
    m_thread.Wait();
}

bool ThreadedRayTracer::Worker::Start() {
    m_thread.Wait();
    m_active.store(true, std::memory_order_release);
    const bool started = m_thread.Run([this] {
        try {
            m_result = Run();
        } catch (...) {
            m_result = 1;
        }
        ThreadedRenderState& state = GetThreadedRenderState();
        {
            std::lock_guard<std::mutex> lock(state.endedMutex);
            m_active.store(false, std::memory_order_release);
        }
        state.ended.notify_all();
    });
    if (!started) m_active.store(false, std::memory_order_release);
    return started;
}

void ThreadedRayTracer::Worker::RequestShutDown() {
    for (uint32_t attempt = 0; attempt < kShutDownAttempts && IsRunning(); ++attempt) {
        if (m_owner.ShutDownLocalServer()) return;
        SleepMicroseconds(GetNetworkTiming().retryMilliseconds * 1000);
    }
}

int32_t ThreadedRayTracer::Worker::Run() {
    const int32_t priority = std::clamp(GetRenderPriority(), kLowestPriority, kHighestPriority);
    RequestThreadPriority(priority + kPriorityOffset);
    if (m_server) return RunServer();
    if (m_jobs != nullptr) return RunJobClient();
    if (m_grid != nullptr) return RunTiles();
    // The worker's own stream: no draw of its passes waits for another thread.
    ThreadStreamScope stream(
        StreamSeed(kWorkerStream + static_cast<uint32_t>(m_owner.m_run.firstIndex) + m_index));
    ThreadedRenderState& state = GetThreadedRenderState();
    AccumulationBuffer& image = m_ownImage != nullptr ? *m_ownImage : *state.image.load();
    std::mutex& imageLock = *state.imageMutex.load();
    const bool rendered = m_render != nullptr ? m_render->RenderPass(image, imageLock)
                                              : m_tracer->RenderPass(image, imageLock);
    return rendered ? 0 : 1;
}

int32_t ThreadedRayTracer::Worker::RunTiles() {
    AccumulationBuffer& image = *GetThreadedRenderState().image.load();
    bool result = true;
    uint32_t x0 = 0;
    uint32_t y0 = 0;
    uint32_t x1 = 0;
    uint32_t y1 = 0;
    uint32_t pass = 0;
    ThreadStreamScope stream(0);
    while (NextTile(*m_grid, x0, y0, x1, y1, pass, m_index)) {
        const uint64_t position =
            static_cast<uint64_t>(y0 / m_grid->tileHeight) * m_grid->tilesPerRow +
            x0 / m_grid->tileWidth;
        const uint64_t tile = pass * m_grid->tilesPerPass + position;
        if (m_render != nullptr) {
            SeedTile(stream, *m_render, tile);
        } else {
            SeedTile(stream, *m_tracer, tile);
        }
        std::atomic<uint32_t>* done = nullptr;
        if (m_grid->passesDone) {
            done = &m_grid->passesDone[position];
            // Passes of one tile are handed out in order, so the earlier one always ends.
            for (uint32_t seen = done->load(std::memory_order_acquire); seen < pass;
                 seen = done->load(std::memory_order_acquire)) {
                done->wait(seen, std::memory_order_acquire);
            }
        }
        const bool rendered = m_render != nullptr
                                  ? m_render->RenderRegion(image, x0, y0, x1, y1, pass)
                                  : m_tracer->RenderRegion(image, x0, y0, x1, y1, pass);
        if (!rendered) result = false;
        if (done != nullptr) {
            done->store(pass + 1, std::memory_order_release);
            done->notify_all();
        }
    }
    return result ? 0 : 1;
}

}  // namespace vsdk
