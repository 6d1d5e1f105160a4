// metropolis_light_transport_render.cpp: the passes of the chain, the splats they add to the
// image (buffered under a threaded pass's lock), their statistics and the intermediate image.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "foundation/log_stream.h"
#include "path_space/metropolis_light_transport.h"
#include "ray_tracers/minimal_ray_tracer.h"
#include "ray_tracers/standard_ray_tracer.h"
#include "scene/render_context.h"

namespace vsdk {
namespace {

/// Mutations per pixel and pass come from this many divided by the super-sampling factors.
constexpr uint64_t kMutationBudget = 8;

uint32_t Now() {
    return static_cast<uint32_t>(std::time(nullptr));
}

/// A splat position as a pixel index: below 0 is 0, the far side the last index.
uint32_t PixelIndex(float position, uint32_t count) {
    const double clamped = std::min(std::max(static_cast<double>(position), 0.0), 4294967295.0);
    return std::min(static_cast<uint32_t>(clamped), count - 1);
}

}  // namespace

bool MetropolisLightTransport::Render(AccumulationBuffer& image) {
    return RenderInWorld(FillRenderWorld(Context(), GetWorldDefaults()), image);
}

bool MetropolisLightTransport::RenderInWorld(const RenderWorld& world, AccumulationBuffer& image) {
    const bool ok = InitializeInWorld(world, 0, 0);
    if (!ok || !SetUpRender().IsRunning()) {
        Shutdown();
        return ok;
    }
    const bool rendered = SetUpRender().Render(image, GetPassShare());
    const bool shut = Shutdown();
    return rendered && shut;
}

bool MetropolisLightTransport::RenderPass(AccumulationBuffer& image, std::mutex& imageLock) {
    return GetRender().RenderPass(image, imageLock, GetPassShare(), m_maxIterations);
}

bool MetropolisRender::Render(AccumulationBuffer& image, const PassShare& share) {
    // A borrowed image keeps its size: refuse one that cannot hold the camera's pixels.
    if (image.IsBorrowed() &&
        !CheckRenderStorage(image, m_imageWidth, m_imageHeight, m_world.Log(), "Error: ")) {
        return false;
    }
    if (!image.SizeForRender(m_imageWidth, m_imageHeight, m_superSamplingX, m_superSamplingY,
                             &m_world.Log())) {
        return false;
    }
    image.ClearPixels(m_imageWidth, m_imageHeight);
    return RenderPasses(image, nullptr, share, m_maxIterations);
}

namespace {

void MoveStorageToThisThread(PathSample& path) {
    MoveStorageToThisThread(path.eyePath);
    MoveStorageToThisThread(path.lightPath);
    MoveStorageToThisThread(path.eyeNodes);
    MoveStorageToThisThread(path.lightNodes);
}

}  // namespace

void MetropolisRender::MoveBuffersToThisThread() {
    if (!m_engine.ClaimStorageForThisThread()) return;
    MoveStorageToThisThread(m_currentState);
    MoveStorageToThisThread(m_proposal);
    MoveStorageToThisThread(m_redistributionPath);
    for (Array<PrimarySample>* list :
         {&m_eyeSamples, &m_lightSamples, &m_eyeSampleBackup, &m_lightSampleBackup,
          &m_redistributionSamples, &m_redistributionBackup}) {
        MoveStorageToThisThread(*list);
    }
}

bool MetropolisRender::RenderPass(AccumulationBuffer& image, std::mutex& imageLock,
                                  const PassShare& share, uint32_t passLimit) {
    MoveBuffersToThisThread();
    // A stop at a checkpoint leaves its splats unmerged, the weight of its rows in; the
    // lock is the pass's only.
    return RunSplatPasses(m_splats, image, imageLock,
                          [&] { return RenderPasses(image, &imageLock, share, passLimit); });
}

bool MetropolisRender::RenderPasses(AccumulationBuffer& image, std::mutex* imageLock,
                                    const PassShare& passShare, uint32_t passLimit) {
    if (!m_runState.IsRunning()) return true;
    LogStream& log = m_world.Log();
    m_progress.store(0.0f, std::memory_order_relaxed);
    // The pass shown is shared by every render of this tracer in the process.
    if (m_threadIndex == 0) SetCurrentPass(0);
    m_phase.store(kProgressiveTracing, std::memory_order_relaxed);
    m_acceptedTotal = m_rejectedTotal = 0;
    const uint32_t renderStart = Now();
    if (imageLock != nullptr) {
        // The shared image must hold every pixel this worker writes.
        std::lock_guard<std::mutex> lock(*imageLock);
        if (!CheckRenderStorage(image, m_imageWidth, m_imageHeight, log, "Error: ")) return false;
    }

    const uint64_t factors = uint64_t{m_superSamplingX} * m_superSamplingY;
    const uint64_t perPixel = factors == 0 ? 1 : std::max<uint64_t>(kMutationBudget / factors, 1);
    const auto mutations = static_cast<uint32_t>(perPixel);
    const double rowWeight = 1.0 / (static_cast<double>(perPixel) * m_imageHeight);
    const float share = 1.0f / static_cast<float>(perPixel);
    // A worker of a threaded render writes no warnings.
    PassFailures failures(log, imageLock == nullptr, "rendering");
    ChainState state;
    // A worker of a threaded render runs its share of the passes; the pass numbers shown
    // are those of all workers together.
    const uint32_t passes = passShare.Count(passLimit);
    uint32_t pass = 0;
    for (; pass < passes; ++pass) {
        const uint32_t passStart = Now();
        if (imageLock == nullptr) log << "Ray Tracing #" << pass << "  : |";
        if (m_threadIndex == 0) SetCurrentPass(passShare.Number(pass));
        m_mutationsInPass = m_acceptedInPass = 0;
        const float passFactor =
            imageLock != nullptr ? share : share / static_cast<float>(uint64_t{pass} + 1);
        if (imageLock == nullptr) KeepMeanOfPasses(image, m_imageWidth, m_imageHeight, pass);
        ProgressBar bar(log, imageLock == nullptr);
        for (uint32_t k = 0; k < mutations; ++k) {
            for (uint32_t row = 0; row < m_imageHeight; ++row) {
                for (uint32_t column = 0; column < m_imageWidth; ++column) {
                    if (m_runState.Checkpoint()) return failures.Result();
                    m_mutationsInPass += 1;
                    try {
                        MutationStep(image, state, passFactor);
                    } catch (...) {
                        failures.Report(column, row);
                    }
                }
                // Goes in with the next merge of splats rather than taking the lock per row.
                if (imageLock != nullptr) m_splats.AddWeight(rowWeight);
                if (m_runState.Checkpoint()) return failures.Result();
                const uint64_t done = (uint64_t{k} * m_imageHeight + row + 1) / perPixel;
                const float progress = static_cast<float>(done) / static_cast<float>(m_imageHeight);
                m_progress.store(progress, std::memory_order_relaxed);
                bar.Extend(progress);
            }
        }
        const uint32_t elapsed = Now() - passStart;
        {
            std::unique_lock<std::mutex> lock;
            if (imageLock != nullptr) {
                lock = std::unique_lock<std::mutex>(*imageLock);
                m_splats.MergeLocked();
                log << "Thread ID "
                    << static_cast<int32_t>(static_cast<uint32_t>(m_firstThreadIndex) +
                                            m_threadIndex)
                    << ", Pass " << passShare.Number(pass);
            }
            const uint32_t rate = elapsed == 0 ? 0 : m_mutationsInPass / elapsed;
            const uint32_t ratio =
                m_mutationsInPass == 0
                    ? 0
                    : static_cast<uint32_t>(uint64_t{100} * m_acceptedInPass / m_mutationsInPass);
            log << " (" << elapsed << " seconds)\n"
                << "Mutations: " << m_mutationsInPass << " , rate: " << rate
                << " m/sec, average acceptance length: " << static_cast<float>(state.meanRun)
                << " nodes, acceptance ratio: " << ratio << "%\n";
        }
        m_acceptedTotal += m_acceptedInPass;
        m_rejectedTotal += m_mutationsInPass - m_acceptedInPass;
        RenderContext* context = m_world.services;
        if (m_threadIndex == 0 && !m_imageFilename.IsEmpty() && context != nullptr) {
            std::unique_lock<std::mutex> lock;
            if (imageLock != nullptr) lock = std::unique_lock<std::mutex>(*imageLock);
            RayTracer::SetOutputScale(image.RadianceScale());
            context->SaveImage(m_imageFilename, image, RayTracer::ScaleAndFilterColor, 0);
        }
        if (m_runState.EndsAfterPass()) break;
    }
    if (pass >= passes && imageLock == nullptr) {
        const uint32_t total = Now() - renderStart;
        const uint64_t all = uint64_t{m_acceptedTotal} + m_rejectedTotal;
        log << "Finished in " << total << " seconds, accepted "
            << static_cast<uint32_t>(m_acceptedTotal / (uint64_t{total} + 1)) << " m/sec, ratio "
            << static_cast<uint32_t>(all == 0 ? 0 : uint64_t{100} * m_acceptedTotal / all) << "%\n";
    }
    return failures.Result();
}

void MetropolisRender::SplatPath(AccumulationBuffer& image, const PathSample& path, float weight) {
    // A position that is not a number, or an image without pixels, has nowhere to go.
    if (!std::isfinite(path.x) || !std::isfinite(path.y) || image.Width() == 0 ||
        image.Height() == 0) {
        return;
    }
    const uint32_t column = PixelIndex(path.x, image.Width());
    const uint32_t row = PixelIndex(path.y, image.Height());
    const RGB colour = path.colour * weight;
    if (!m_splats.IsStarted()) {
        AddSaturated(image.Pixel(column, row), colour);
        return;
    }
    m_splats.Add(static_cast<int32_t>(column), static_cast<int32_t>(row), colour);
}

}  // namespace vsdk
