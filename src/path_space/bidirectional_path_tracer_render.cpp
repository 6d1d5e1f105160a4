// bidirectional_path_tracer_render.cpp: the progressive render on one thread, the worker passes
// of a threaded render, the pixel sample and the splat buffer.
#include <cfloat>
#include <cmath>
#include <ctime>

#include "foundation/log_stream.h"
#include "path_space/bidirectional_path_tracer.h"
#include "ray_tracers/minimal_ray_tracer.h"
#include "ray_tracers/standard_ray_tracer.h"
#include "scene/render_context.h"

namespace vsdk {
namespace {

// Whole seconds, cut to 32 bits. The passes only print unsigned differences of two readings, which
// stay right even if the cut value wraps between them; a pass shorter than a second prints 0 or 1.
uint32_t Now() {
    return static_cast<uint32_t>(std::time(nullptr));
}

}  // namespace

RGB BidirectionalRender::TracePixelSample(float column, float row) {
    return TracePixelSample(m_engine, m_scratch, column, row);
}

// Works only on the engine and scratch it is handed, so a caller can bring its own pair. Both
// subpaths must be walked before ConnectSubpaths reads their arrays.
RGB BidirectionalRender::TracePixelSample(PathSpaceEngine& engine, BidirectionalScratch& scratch,
                                          float column, float row) {
    engine.GenerateEyeSubpath(column, row, scratch.eyePath, scratch.eyeNodes);
    engine.GenerateLightSubpath(scratch.lightPath, scratch.lightNodes);
    const RGB color = engine.ConnectSubpaths(scratch.eyePath, scratch.eyeNodes, scratch.lightPath,
                                             scratch.lightNodes, 0, UINT32_MAX);
    const float sum = color.r + color.g + color.b;
    // The negated comparison also rejects a NaN sum, for which a plain comparison would be false.
    // One such sample added to the image would spoil its pixel for all later passes. The sum alone
    // is tested, not each channel: (2, -1, 0) sums to 1 and is kept.
    if (!(sum > FLT_MIN) || !std::isfinite(sum)) return RGB(0, 0, 0);
    return color;
}

bool BidirectionalPathTracer::Render(AccumulationBuffer& image) {
    return RenderInWorld(FillRenderWorld(Context(), GetWorldDefaults()), image);
}

bool BidirectionalPathTracer::RenderInWorld(const RenderWorld& world, AccumulationBuffer& image) {
    if (!InitializeInWorld(world, 0, 0)) {
        Shutdown();
        return false;
    }
    const bool result = SetUpRender().Render(image);
    // Shutdown stands first so that && cannot skip it after a failed render; the result is true
    // only when both succeed.
    return Shutdown() && result;
}

// Unlike RenderInWorld this neither initializes nor shuts down: it runs on the render GetRender
// returns, which must have been set up before.
bool BidirectionalPathTracer::RenderPass(AccumulationBuffer& image, std::mutex& imageLock) {
    return GetRender().RenderPass(image, imageLock, GetPassShare(), m_maxIterations);
}

bool BidirectionalRender::Render(AccumulationBuffer& image) {
    LogStream& log = m_world.Log();
    // A borrowed image keeps its size: refuse one that cannot hold the camera's pixels,
    // leaving it as it was.
    if (image.IsBorrowed() &&
        !CheckRenderStorage(image, m_imageWidth, m_imageHeight, log, "Error: ")) {
        return false;
    }
    if (!image.SizeForRender(m_imageWidth, m_imageHeight, m_superSamplingX, m_superSamplingY,
                             &log)) {
        return false;
    }
    image.ClearPixels(m_imageWidth, m_imageHeight);
    // Only one thread writes here, so light-tracing splats are pointed at the image itself and no
    // buffer is set. The worker passes set both.
    m_engine.splatBuffer = nullptr;
    m_engine.splatImage = m_lightTracing ? &image : nullptr;
    m_engine.connectToCamera = m_lightTracing;

    PassFailures failures(log, true, "rendering");
    for (uint32_t pass = 0; pass < m_maxIterations; ++pass) {
        const uint32_t start = Now();
        log << "Ray Tracing #" << pass << "  : |";
        SetCurrentPass(pass);
        // Weight of the new pass in a running mean: 1, 1/2, 1/3 and so on. A pixel with samples 4
        // and then 2 ends at 4 * 1/2 + 2 * 1/2 = 3. Splats get the same weight through splatScale.
        const float w = 1.0f / static_cast<float>(uint64_t{pass} + 1);
        m_engine.splatScale = w;
        // Has to cover the whole image before the first sample of the pass, because a splat can
        // land on a pixel the loops have not reached yet.
        KeepMeanOfPasses(image, m_imageWidth, m_imageHeight, pass);
        ProgressBar bar(log, true);
        for (uint32_t row = 0; row < m_imageHeight; ++row) {
            for (uint32_t column = 0; column < m_imageWidth; ++column) {
                // A stop is no failure in itself: the result depends on the failures gathered so
                // far.
                if (m_runState.Checkpoint()) return failures.Result();
                // An exception costs the one sample it came from: it is reported with its pixel
                // and the loop goes on.
                try {
                    const RGB color =
                        TracePixelSample(static_cast<float>(column), static_cast<float>(row));
                    AddSaturated(image.Pixel(column, row), color * w);
                } catch (...) {
                    failures.Report(column, row);
                }
            }
            if (m_runState.Checkpoint()) return failures.Result();
            const float progress = static_cast<float>(row + 1) / static_cast<float>(m_imageHeight);
            m_progress.store(progress, std::memory_order_relaxed);
            bar.Extend(progress);
        }
        log << " (" << (Now() - start) << " seconds)\n";
        RenderContext* context = m_world.services;
        // Saving is a service of the render context, so without one the file name has no effect.
        // The file is written before EndsAfterPass is asked, so the pass that ends the render is
        // saved too.
        if (!m_imageFilename.IsEmpty() && context != nullptr) {
            context->SaveImage(m_imageFilename, image, RayTracer::FilterColor, 0);
        }
        if (m_runState.EndsAfterPass()) {
            return failures.Result();
        }
    }
    return failures.Result();
}

void BidirectionalRender::MoveBuffersToThisThread() {
    // Prepare reserved the arrays on whichever thread set the render up. The claim decides whether
    // they still have to move, so repeated calls on one thread do not move them again.
    if (m_engine.ClaimStorageForThisThread()) m_scratch.MoveToThisThread();
}

bool BidirectionalRender::RenderPass(AccumulationBuffer& image, std::mutex& imageLock,
                                     const PassShare& share, uint32_t passLimit) {
    MoveBuffersToThisThread();
    // A stop in the middle of a pass leaves that pass's splats out, its weight in.
    return RunSplatPasses(m_splats, image, imageLock,
                          [&] { return RenderWorkerPasses(image, imageLock, share, passLimit); });
}

bool BidirectionalRender::RenderWorkerPasses(AccumulationBuffer& image, std::mutex& imageLock,
                                             const PassShare& share, uint32_t passLimit) {
    m_engine.splatBuffer = m_lightTracing ? &m_splats : nullptr;
    m_engine.splatImage = m_lightTracing ? &image : nullptr;
    m_engine.connectToCamera = m_lightTracing;
    // Workers add unweighted sums; the number of passes is counted apart by AddWeight, so no
    // 1/(pass + 1) factor belongs here.
    m_engine.splatScale = 1.0f;
    // This worker's share of the passes; the pass numbers are those of all workers together.
    const uint32_t passes = share.Count(passLimit);
    // A worker can be left without a pass when there are few of them; it succeeds without looking
    // at the image. The loop below relies on at least one pass, as it tests the count only at its
    // end.
    if (passes == 0) return true;
    // The shared image must hold every pixel this worker writes.
    {
        std::lock_guard<std::mutex> lock(imageLock);
        if (!CheckRenderStorage(image, m_imageWidth, m_imageHeight, m_world.Log(), "Error: ")) {
            return false;
        }
    }
    for (uint32_t pass = 0;;) {
        const uint32_t start = Now();
        if (m_threadIndex == 0) SetCurrentPass(share.Number(pass));
        // Goes in with the pass's first splats.
        m_splats.AddWeight(1.0);
        for (uint32_t row = 0; row < m_imageHeight; ++row) {
            for (uint32_t column = 0; column < m_imageWidth; ++column) {
                if (m_runState.Checkpoint()) return true;
                const RGB color =
                    TracePixelSample(static_cast<float>(column), static_cast<float>(row));
                // Camera samples go through the worker's own buffer as well, so no lock is needed
                // per pixel; the image is reached under the lock when the pass is merged.
                m_splats.Add(static_cast<int32_t>(column), static_cast<int32_t>(row), color);
            }
            if (m_runState.Checkpoint()) return true;
            m_progress.store(static_cast<float>(row + 1) / static_cast<float>(m_imageHeight),
                             std::memory_order_relaxed);
        }
        {
            // The lock also covers the log line, so workers sharing it cannot mix their lines.
            std::lock_guard<std::mutex> lock(imageLock);
            m_splats.MergeLocked();
            m_world.Log() << "Finished pass #" << share.Number(pass) << " of thread #"
                          << static_cast<int32_t>(m_threadIndex +
                                                  static_cast<uint32_t>(m_firstThreadIndex))
                          << " (" << (Now() - start) << " seconds)\n";
        }
        if (m_runState.EndsAfterPass()) {
            return true;
        }
        if (++pass >= passes) return true;
    }
}

}  // namespace vsdk
