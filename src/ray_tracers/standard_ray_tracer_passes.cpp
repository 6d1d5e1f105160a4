// standard_ray_tracer_passes.cpp: the main pass of the Standard Ray Tracer in its three pixel
// orders, with checkpoints, progress bars, per-pixel failures and the pending-sample flush.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "cameras/camera.h"
#include "environments/environment.h"
#include "ray_tracers/standard_ray_tracer.h"
#include "scene/render_context.h"

namespace vsdk {

namespace {

// Runs the main pass and defines helpers that the antialiasing passes share. TracePass supplies
// the main shading to TraceShadedPass, which sets the sample weight, clips the region and chooses
// progressive, hierarchical or scanline order. Each order polls Checkpoint before a pixel, traces
// it inside a try block and reports an exception instead of ending the pass. Progressive rendering
// blends straight into the image as a running mean or, when given an image lock, collects samples
// in m_pending and adds them in batches, which must be flushed before it returns from its loops.
constexpr uint32_t kPendingBatch = 1024;
constexpr float kProgressiveSampleScale = 0.1f;

/// Half the smallest power of two that is at least n (0 for 0 and 1).
uint32_t HalfPowerOfTwo(uint32_t n) {
    if (n <= 1) return 0;
    // For n = 5 the loop stops at 8 and the answer is 4; n = 8 also gives 4. With n above 2^31, a
    // 32-bit p would shift to 0 and never reach n.
    uint64_t p = 1;
    while (p < n)
        p <<= 1;
    return static_cast<uint32_t>(p / 2);
}

/// The log of one scanline or hierarchical pass: its banner and progress bar, the pixels that
/// failed, and at the end the seconds it took.
struct MainPassLog {
    MainPassLog(LogStream& passLog, bool isVerbose, bool precomputing)
        : start(std::time(nullptr)),
          log(passLog),
          verbose(isVerbose),
          bar(Banner(passLog, isVerbose, precomputing), isVerbose),
          failures(passLog, isVerbose, "rendering") {}

    /// Writes the time taken after a whole pass; the pass's answer.
    bool Finish() const {
        // Reached only when a pass ran to its end; an interrupted pass returns failures.Result()
        // directly and logs no time.
        if (verbose) log << " (" << ElapsedSeconds(start) << " seconds)\n";
        return failures.Result();
    }

    /// Writes the pass's banner before the bar starts.
    static LogStream& Banner(LogStream& log, bool verbose, bool precomputing) {
        if (verbose) log << (precomputing ? "Precomputation  : |" : "Ray Tracing     : |");
        return log;
    }

    // Members are initialised in the order declared here, so the clock starts before the banner is
    // written.
    std::time_t start;
    LogStream& log;
    bool verbose;
    ProgressBar bar;
    PassFailures failures;
};

}  // namespace

ProgressBar::ProgressBar(LogStream& log, bool verbose) : m_log(log), m_verbose(verbose) {}

// m_ticks only grows, so a repeated or smaller fraction writes nothing, and a fraction of 1 stops
// at kTicks. Seven "o" ticks are followed by one "|".
void ProgressBar::Extend(float fraction) {
    if (!m_verbose) return;
    const uint32_t target =
        fraction <= 0.0f ? 0 : std::min(kTicks, static_cast<uint32_t>(kTicks * fraction));
    for (; m_ticks < target; ++m_ticks)
        m_log << (m_ticks % 8 == 7 ? "|" : "o");
}

PassFailures::PassFailures(LogStream& log, bool verbose, const char* what)
    : m_log(log), m_verbose(verbose), m_what(what) {}

void PassFailures::Report(const char* what, uint32_t x, uint32_t y) {
    // Caps the count as well as the log, so failures beyond kReported leave no trace. The count
    // rises even when nothing is logged.
    if (m_count >= kReported) return;
    ++m_count;
    if (m_verbose) {
        m_log << "Warning: Exception caught during " << what << " of pixel (" << x << "," << y
              << ").\n";
    }
}

uint32_t ElapsedSeconds(std::time_t start) {
    const double seconds = std::difftime(std::time(nullptr), start);
    // A clock that was set back gives a negative difference, which the unsigned result cannot
    // hold.
    return seconds > 0.0 ? static_cast<uint32_t>(seconds) : 0;
}

// Sums the channel differences after filtering and capping at 1, so overbright colours look alike:
// filtered reds of 3 and 1.5 differ by 0, while 0.9 and 0.5 differ by 0.4.
float StandardRayTracer::ColorContrast(const RGB& a, const RGB& b) {
    const RGB fa = FilterColor(a);
    const RGB fb = FilterColor(b);
    return std::fabs(std::min(fa.r, 1.0f) - std::min(fb.r, 1.0f)) +
           std::fabs(std::min(fa.g, 1.0f) - std::min(fb.g, 1.0f)) +
           std::fabs(std::min(fa.b, 1.0f) - std::min(fb.b, 1.0f));
}

bool StandardRender::IsAliased(const RGB& a, const RGB& b) const {
    // A contrast equal to the threshold does not count as aliased.
    return StandardRayTracer::ColorContrast(a, b) > m_antialiasThreshold;
}

// Adds the batch as plain sums, unlike the running mean of the unlocked path. The lock guards the
// image; resetting the count lets m_pending be refilled from its start.
void StandardRender::FlushPendingSamples(AccumulationBuffer& image, std::mutex& imageLock) {
    {
        std::lock_guard<std::mutex> lock(imageLock);
        for (uint32_t i = 0; i < m_pendingCount; ++i) {
            const PendingSample& sample = m_pending[i];
            AddSaturated(image.Pixel(sample.column, sample.row), sample.color);
        }
    }
    m_pendingCount = 0;
}

// The records must already be sized for the whole image, which TraceShadedPass sees to when it
// uses them. The pointer lasts until that array is assigned again.
PixelRecord* StandardRender::RecordAt(uint32_t x, uint32_t y) {
    return &GetStandardRenderArrays().records[static_cast<size_t>(y) * m_width + x];
}

bool StandardRender::TracePass(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1,
                               uint32_t y1, bool verbose, std::mutex* imageLock) {
    return TraceShadedPass(image, x0, y0, x1, y1, verbose, imageLock, m_mainShading);
}

bool StandardRender::TraceShadedPass(AccumulationBuffer& image, uint32_t x0, uint32_t y0,
                                     uint32_t x1, uint32_t y1, bool verbose, std::mutex* imageLock,
                                     const PassShading& shading) {
    const bool precomputing = shading.precomputing;
    // The environment and camera read when the render was set up, for every pass.
    PassEnvironment();
    Camera* const camera = &PassCamera();
    const bool progressive = m_rasterization == kProgressive;
    const uint32_t samples =
        progressive || precomputing
            ? 1
            : static_cast<uint32_t>(std::max<int32_t>(camera->GetLensSampleCount(), 1));
    const double scale = progressive ? kProgressiveSampleScale : 1.0;
    const double pixels = static_cast<double>(m_width) * m_height;
    // Divides by the pixels of the whole image, not of the region, so that region calls agree: 100
    // x 50 pixels with 4 samples give 1 / 20000. An image without pixels gets 0 instead of a
    // division by zero.
    m_sampleWeight = pixels > 0.0 ? static_cast<float>(scale / (samples * pixels)) : 0.0f;

    // No pixel outside the image is traced, whatever region the caller names.
    x1 = std::min(x1, std::min(m_width, image.Width()));
    y1 = std::min(y1, std::min(m_height, image.Height()));
    // The pixel orders subtract these bounds as unsigned numbers, so an empty region has to leave
    // here.
    if (x0 >= x1 || y0 >= y1) return true;

    const bool useRecords = m_antialiasing == kProduction && !precomputing;
    if (useRecords) {
        StandardRenderArrays& arrays = GetStandardRenderArrays();
        // When region calls arrive together, the first sizes the array and the others find it
        // ready.
        std::lock_guard<std::mutex> lock(arrays.recordMutex);
        if (arrays.records.size() != static_cast<size_t>(pixels)) {
            arrays.records.assign(static_cast<size_t>(pixels), PixelRecord());
        }
    }
    if (progressive) {
        return TraceProgressive(image, x0, y0, x1, y1, verbose, imageLock, *camera, shading);
    }
    // kAuto takes the block order when the irradiance estimator already holds something, and
    // scanlines otherwise.
    if (m_rasterization == kHierarchical ||
        (m_rasterization == kAuto && !m_irradianceEstimator.IsEmpty())) {
        return TraceHierarchical(image, x0, y0, x1, y1, verbose, samples, *camera, useRecords,
                                 shading);
    }
    return TraceScanline(image, x0, y0, x1, y1, verbose, samples, *camera, useRecords, shading);
}

// Publishes progress only in verbose mode. A false answer tells the caller to end its pass early.
bool StandardRender::EndRow(float progress, bool verbose, ProgressBar& bar) {
    if (!Checkpoint(false)) return false;
    if (verbose) {
        m_progress.store(progress);
        bar.Extend(m_progress.load());
    }
    return true;
}

bool StandardRender::TraceScanline(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1,
                                   uint32_t y1, bool verbose, uint32_t samples,
                                   const Camera& camera, bool useRecords,
                                   const PassShading& shading) {
    MainPassLog pass(Log(), verbose, shading.precomputing);
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            if (!Checkpoint(false)) return pass.failures.Result();
            try {
                // The assignment happens only after the trace returns, so a pixel whose trace
                // throws keeps its former colour.
                image.Pixel(x, y) =
                    TracePixelSample(samples, static_cast<float>(x), static_cast<float>(y), camera,
                                     useRecords ? RecordAt(x, y) : nullptr, shading);
            } catch (...) {
                pass.failures.Report(x, y);
            }
        }
        if (!EndRow(static_cast<float>(y + 1 - y0) / static_cast<float>(y1 - y0), verbose,
                    pass.bar)) {
            return pass.failures.Result();
        }
    }
    return pass.Finish();
}

// Traces a coarse grid, then halves the spacing; each sample fills its block until finer ones
// overwrite parts of it. A 5 x 5 region starts with size 4 and traces the points at columns and
// rows 0 and 4. Then half = 2 adds (2, 2), followed by (2, 0), (0, 2), (4, 2) and (2, 4). No
// position is traced twice.
bool StandardRender::TraceHierarchical(AccumulationBuffer& image, uint32_t x0, uint32_t y0,
                                       uint32_t x1, uint32_t y1, bool verbose, uint32_t samples,
                                       const Camera& camera, bool useRecords,
                                       const PassShading& shading) {
    MainPassLog pass(Log(), verbose, shading.precomputing);
    const double pixels = static_cast<double>(x1 - x0) * (y1 - y0);
    uint64_t traced = 0;
    // Traces (x, y) and fills the size × size block from it, clipped to the region.
    auto trace = [&](uint32_t x, uint32_t y, uint32_t size) {
        // Counted before the trace, so progress also moves on for a pixel that throws.
        ++traced;
        try {
            const RGB color =
                TracePixelSample(samples, static_cast<float>(x), static_cast<float>(y), camera,
                                 useRecords ? RecordAt(x, y) : nullptr, shading);
            // The 64-bit sum lets a block near the top of the 32-bit range be clipped instead of
            // wrapping.
            const uint32_t xe = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{x} + size, x1));
            const uint32_t ye = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{y} + size, y1));
            for (uint32_t yy = y; yy < ye; ++yy)
                for (uint32_t xx = x; xx < xe; ++xx)
                    image.Pixel(xx, yy) = color;
        } catch (...) {
            pass.failures.Report(x, y);
        }
    };
    auto rowDone = [&]() {
        return EndRow(static_cast<float>(static_cast<double>(traced) / pixels), verbose, pass.bar);
    };
    // The 1 keeps the loops advancing in a single-pixel region, where both halves are 0.
    uint32_t size = std::max({HalfPowerOfTwo(x1 - x0), HalfPowerOfTwo(y1 - y0), 1u});
    for (uint64_t y = y0; y < y1; y += size) {
        for (uint64_t x = x0; x < x1; x += size) {
            if (!Checkpoint(false)) return pass.failures.Result();
            trace(static_cast<uint32_t>(x), static_cast<uint32_t>(y), size);
        }
        if (!rowDone()) return pass.failures.Result();
    }
    const auto refinement = static_cast<uint32_t>(shading.refinementBlock);
    // On entry, the grid points at spacing size are done. The loop stops once half is no larger
    // than refinement: a refinement of 1 leaves 2 x 2 blocks from a larger start, while 0 goes on
    // until each pixel has its own trace.
    for (uint32_t half = size / 2; half > refinement; size = half, half = size / 2) {
        // These points are the centres of the size blocks, odd multiples of half in both
        // directions.
        for (uint64_t y = uint64_t{y0} + half; y < y1; y += size) {
            for (uint64_t x = uint64_t{x0} + half; x < x1; x += size) {
                if (!Checkpoint(false)) return pass.failures.Result();
                trace(static_cast<uint32_t>(x), static_cast<uint32_t>(y), half);
            }
            if (!rowDone()) return pass.failures.Result();
        }
        // Takes the remaining points at spacing half. Even rows start half a block in, because
        // their multiples of size are done; odd rows start at x0, because the loop above did their
        // other points.
        for (uint64_t y = y0; y < y1; y += half) {
            const bool odd = ((y - y0) / half) % 2 == 1;
            for (uint64_t x = odd ? x0 : uint64_t{x0} + half; x < x1; x += size) {
                if (!Checkpoint(false)) return pass.failures.Result();
                trace(static_cast<uint32_t>(x), static_cast<uint32_t>(y), half);
            }
            if (!rowDone()) return pass.failures.Result();
        }
    }
    return pass.Finish();
}

bool StandardRender::TraceProgressive(AccumulationBuffer& image, uint32_t x0, uint32_t y0,
                                      uint32_t x1, uint32_t y1, bool verbose, std::mutex* imageLock,
                                      const Camera& camera, const PassShading& shading) {
    // Only an image passed without a lock is emptied; a locked one may already hold samples of
    // other workers.
    if (imageLock == nullptr) {
        image.ClearPixels(image.Width(), image.Height());
    } else if (m_pending.size() != kPendingBatch) {
        m_pending.assign(kPendingBatch, PendingSample());
        m_pendingCount = 0;
    }
    // A worker of a threaded render renders its share of the passes only.
    const uint32_t passes = m_module.SharedPassCount(static_cast<uint32_t>(m_maxIterations));
    if (passes == 0) return true;
    LogStream& log = Log();
    PassFailures failures(log, verbose, "rendering");
    for (uint32_t pass = 0;; ++pass) {
        const std::time_t start = std::time(nullptr);
        if (verbose) log << "Ray Tracing #" << pass << "  : |";
        ProgressBar bar(log, verbose);
        // A single thread publishes the pass number, so that workers do not overwrite each
        // other's.
        if (m_thread == 0)
            GetStandardRenderArrays().currentPass.store(m_module.SharedPassNumber(pass));
        float keep = 0.0f;
        float add = 1.0f;
        if (imageLock != nullptr) {
            std::lock_guard<std::mutex> lock(*imageLock);
            // Locked images hold sums, so the weight counts the passes that go into them.
            image.weight += 1.0;
        } else {
            // In the third pass (pass = 2) the old mean keeps 2/3 and the new sample adds 1/3. In
            // the first, keep is 0 and the former content drops out.
            keep = static_cast<float>(pass) / static_cast<float>(pass + 1);
            add = 1.0f / static_cast<float>(pass + 1);
        }
        for (uint32_t y = y0; y < y1; ++y) {
            for (uint32_t x = x0; x < x1; ++x) {
                if (!Checkpoint(true)) {
                    // Up to 1023 samples may still be waiting and would be missing from the image
                    // without this flush.
                    if (imageLock != nullptr) FlushPendingSamples(image, *imageLock);
                    return failures.Result();
                }
                try {
                    // The camera moves the position to the point its ray passes through.
                    SampleState sample{&shading, static_cast<float>(x), static_cast<float>(y)};
                    // The wavelength carries over from sample to sample through m_wavelength; a
                    // pixel that throws leaves that member as it was.
                    sample.wavelength = m_wavelength;
                    const Ray ray = camera.GenerateLensRay(sample.pixelX, sample.pixelY,
                                                           m_generator.get(), nullptr);
                    // A density of zero or less gives the ray weight 0 instead of a division by
                    // zero.
                    const float density = camera.GetDirectionDensity(ray.end);
                    const RGB color =
                        TraceCameraRay(ray, sample, *m_generator,
                                       density > 0.0f ? m_sampleWeight / density : 0.0f);
                    m_wavelength = sample.wavelength;
                    if (imageLock != nullptr) {
                        // PendingSample takes the row first, hence y before x. Flushing at 1024
                        // entries keeps the next index inside the batch.
                        m_pending[m_pendingCount++] = PendingSample{y, x, color};
                        if (m_pendingCount > kPendingBatch - 1) {
                            FlushPendingSamples(image, *imageLock);
                        }
                    } else {
                        RGB& pixel = image.Pixel(x, y);
                        RGB blend = pixel * keep;
                        AddSaturated(blend, color * add);
                        pixel = blend;
                    }
                } catch (...) {
                    failures.Report(x, y);
                }
            }
            if (!Checkpoint(true)) {
                if (imageLock != nullptr) FlushPendingSamples(image, *imageLock);
                return failures.Result();
            }
            // Stored in quiet mode too, unlike in EndRow.
            m_progress.store(static_cast<float>(y + 1 - y0) / static_cast<float>(y1 - y0));
            bar.Extend(m_progress.load());
        }
        if (imageLock != nullptr) FlushPendingSamples(image, *imageLock);
        if (verbose) log << " (" << ElapsedSeconds(start) << " seconds)\n";
        RenderContext* context = m_world.services;
        // After each pass the unlocked image holds a complete mean and can be saved. With a lock
        // the pixels are sums that others may still be adding to, so nothing is written.
        if (!m_imageFilename.IsEmpty() && imageLock == nullptr && context != nullptr) {
            context->SaveImage(m_imageFilename, image, &RayTracer::FilterColor, 0);
        }
        // A render that is no longer running still goes on while a pause hook is set, but a stop
        // request ends it in either case.
        const bool goOn =
            !m_stopRequested.load() && (m_running.load() || m_pauseHook.load() != nullptr);
        if (!goOn || pass + 1 >= passes) break;
    }
    return failures.Result();
}

}  // namespace vsdk
