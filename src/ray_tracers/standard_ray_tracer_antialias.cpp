// standard_ray_tracer_antialias.cpp: the 3x3 antialiasing passes of the Standard Ray Tracer,
// which merge tent-weighted third-pixel samples into aliased pixels and their neighbours.
#include <cmath>
#include <ctime>

#include "cameras/camera.h"
#include "environments/environment.h"
#include "foundation/mersenne_twister.h"
#include "ray_tracers/production_antialiasing.h"
#include "ray_tracers/standard_ray_tracer.h"

namespace vsdk {

namespace {

// Refines an image after the main pass by resampling pixels that stand out from their neighbours.
// AntialiasPass clips the region and hands it to the method in m_antialiasing: the extra pass
// sweeps once, the iterative pass until a sweep counts no visit. Both trace eight samples around
// an aliased pixel and let PixelSamples::Merge spread them over its 3x3 block. The weight table in
// the shared render arrays records how much sample weight each pixel holds, so it must change
// together with the image. Merges alter pixels that the same sweep tests later.
constexpr uint32_t kRaysPerAliasedPixel = 9;

/// The eight third-pixel offsets E1 … E4, C1 … C4.
struct Offset {
    double dx;
    double dy;
};
// Entry k is the position of PixelSamples::colors[k], so both passes and Merge must index the two
// alike.
constexpr Offset kOffsets[8] = {{1.0 / 3, 0},        {-1.0 / 3, 0},       {0, 1.0 / 3},
                                {0, -1.0 / 3},       {1.0 / 3, 1.0 / 3},  {-1.0 / 3, 1.0 / 3},
                                {1.0 / 3, -1.0 / 3}, {-1.0 / 3, -1.0 / 3}};

/// The tent weight of a sample at offset (dx, dy) on the pixel at (px, py).
float TentWeight(const Offset& o, int px, int py) {
    // For the offset (1/3, 0) the pixel itself gets 2/3, the right neighbour (1, 0) gets 1/3, and
    // the left one, where wx is -1/3, gets nothing.
    const double wx = 1.0 - std::fabs(o.dx - px);
    const double wy = 1.0 - std::fabs(o.dy - py);
    // Each factor must be positive on its own: offset (1/3, 1/3) on pixel (-1, -1) has two factors
    // of -1/3, whose product would otherwise count as 1/9.
    return wx > 0.0 && wy > 0.0 ? static_cast<float>(wx * wy) : 0.0f;
}

/// The start of the third-pixel cell that holds a nominal offset.
float CellStart(double offset) {
    if (offset < 0.0) return -0.5f;
    if (offset > 0.0) return 1.0f / 6.0f;
    return -1.0f / 6.0f;
}

// Moves a nominal coordinate to a random place in its cell: with u = 0.5, offset 1/3 gives 1/6 +
// 1/6 and lands on 1/3 again. Each call draws a new number, so x and y vary independently.
float Jitter(double offset) {
    const float u = GetProcessGenerator().NextFloat();
    return CellStart(offset) + static_cast<float>(u * (1.0f / 3.0f));
}

}  // namespace

// Looks at the four direct neighbours, not the diagonals, and stops at the first that contrasts.
// The tests against 0 come before the subtractions because unsigned coordinates would wrap.
// Neighbours outside the region but inside the image still count.
bool StandardRender::IsPixelAliased(const AccumulationBuffer& image, uint32_t x, uint32_t y) const {
    const RGB& c = image.Pixel(x, y);
    if (y > 0 && IsAliased(c, image.Pixel(x, y - 1))) return true;
    if (y + 1 < m_height && IsAliased(c, image.Pixel(x, y + 1))) return true;
    if (x > 0 && IsAliased(c, image.Pixel(x - 1, y))) return true;
    return x + 1 < m_width && IsAliased(c, image.Pixel(x + 1, y));
}

bool StandardRender::AntialiasPass(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1,
                                   uint32_t y1, bool verbose) {
    Environment& environment = PassEnvironment();
    Camera* const camera = &PassCamera();
    // The lens count is raised to 1 while still signed, since a negative count cast first would
    // become a huge one.
    const uint32_t samples =
        m_rasterization == kProgressive
            ? 1
            : static_cast<uint32_t>(std::max<int32_t>(camera->GetLensSampleCount(), 1));
    x1 = std::min(x1, std::min(m_width, image.Width()));
    y1 = std::min(y1, std::min(m_height, image.Height()));
    if (x0 >= x1 || y0 >= y1) return true;
    switch (m_antialiasing) {
        case kExtraPass:
            return ExtraPass(image, x0, y0, x1, y1, verbose, samples, *camera);
        case kIterativePass:
            return IterativePass(image, x0, y0, x1, y1, verbose, samples, *camera);
        case kProduction:
            return ProductionAntialias(*this, image, x0, y0, x1, y1, verbose, samples, *camera,
                                       environment);
        default:
            // Unknown methods act as "None".
            return true;
    }
}

namespace {

/// The samples of one aliased pixel and their merge into it and its neighbours.
struct PixelSamples {
    RGB colors[8];
    RGB centre;
    // Stays false in the extra pass and on a pixel's first iterative visit, where the main pass's
    // own sample already stands for the centre.
    bool hasCentre = false;

    // Folds the samples into up to nine pixels as a weighted running mean. The weights must hold
    // width * height entries in row order, and a caller whose region borders another must hold
    // weightMutex, because pixel and weight are read and then rewritten. The pixel itself gains
    // weight 40/9, a side neighbour 7/9 and a corner 1/9, which adds up to the eight samples.
    void Merge(AccumulationBuffer& image, std::vector<float>& weights, uint32_t x, uint32_t y,
               uint32_t width, uint32_t height) const {
        for (int py = -1; py <= 1; ++py) {
            for (int px = -1; px <= 1; ++px) {
                // Signed arithmetic lets x = 0 with px = -1 become -1 and fail the range test
                // instead of wrapping.
                const int64_t nx = int64_t{x} + px;
                const int64_t ny = int64_t{y} + py;
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                RGB sum;
                float weight = 0.0f;
                for (int k = 0; k < 8; ++k) {
                    const float w = TentWeight(kOffsets[k], px, py);
                    AddSaturated(sum, colors[k] * w);
                    weight += w;
                }
                // The tent falls to zero one pixel away, so the centre sample counts fully here
                // and not at all for the neighbours.
                if (hasCentre && px == 0 && py == 0) {
                    AddSaturated(sum, centre);
                    weight += 1.0f;
                }
                if (weight == 0.0f) continue;
                const size_t index = static_cast<size_t>(ny) * width + static_cast<size_t>(nx);
                RGB& pixel = image.Pixel(static_cast<uint32_t>(nx), static_cast<uint32_t>(ny));
                const float old = weights[index];
                // Turns the stored mean back into a sum before the new samples are added. With old
                // = 1 and 40/9 of new weight, the total is then divided by 49/9.
                RGB total = pixel * old;
                AddSaturated(total, sum);
                pixel = ToFiniteRGB(total * (1.0f / (old + weight)));
                weights[index] = old + weight;
            }
        }
    }
};

}  // namespace

bool StandardRender::ExtraPass(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1,
                               uint32_t y1, bool verbose, uint32_t samples, const Camera& camera) {
    const std::time_t start = std::time(nullptr);
    StandardRenderArrays& arrays = GetStandardRenderArrays();
    const size_t pixels = static_cast<size_t>(m_width) * m_height;
    {
        std::lock_guard<std::mutex> lock(arrays.weightMutex);
        // Weight 1 stands for the sample the main pass left in each pixel. A table of the right
        // size is kept, so later region calls continue from the weights that earlier merges
        // raised.
        if (arrays.weights.size() != pixels) arrays.weights.assign(pixels, 1.0f);
    }
    // Region calls of one render share the pixels along their borders.
    const bool shared = x0 != 0 || y0 != 0 || x1 != m_width || y1 != m_height;
    m_phase.store(kAntialiasing);
    m_progress.store(0.0f);
    LogStream& log = Log();
    if (verbose) log << "Antialiasing 1+ : |";
    ProgressBar bar(log, verbose);
    PassFailures failures(log, verbose, "1st antialiasing");
    uint32_t rays = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            if (!Checkpoint(false)) return failures.Result();
            try {
                if (IsPixelAliased(image, x, y)) {
                    PixelSamples set;
                    for (int k = 0; k < 8; ++k) {
                        set.colors[k] = TracePixelSample(
                            samples, static_cast<float>(x + kOffsets[k].dx),
                            static_cast<float>(y + kOffsets[k].dy), camera, nullptr);
                    }
                    // The eight samples are traced before locking, so the lock is held for the
                    // merge alone. A call for the whole image has no bordering region and goes
                    // without it.
                    std::unique_lock<std::mutex> lock(arrays.weightMutex, std::defer_lock);
                    if (shared) lock.lock();
                    set.Merge(image, arrays.weights, x, y, m_width, m_height);
                    rays += kRaysPerAliasedPixel;
                }
            } catch (...) {
                // A throw while tracing comes before the merge, so the pixel and its neighbours
                // keep their colours and weights.
                failures.Report(x, y);
            }
            if (!EndRow(static_cast<float>(y + 1) / static_cast<float>(m_height), verbose, bar)) {
                return failures.Result();
            }
        }
    }
    if (verbose) {
        log << " (" << ElapsedSeconds(start) << " seconds, " << rays << " AA rays)\n";
    }
    return failures.Result();
}

// Sweeps the region again and again, since merges may create or remove contrast around pixels
// already tested. With a limit of 3, fresh counts and no exceptions, sweeps 1 to 3 visit pixels,
// and sweep 4 finds none left and ends the loop.
bool StandardRender::IterativePass(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1,
                                   uint32_t y1, bool verbose, uint32_t samples,
                                   const Camera& camera) {
    StandardRenderArrays& arrays = GetStandardRenderArrays();
    const size_t pixels = static_cast<size_t>(m_width) * m_height;
    {
        std::lock_guard<std::mutex> lock(arrays.weightMutex);
        if (arrays.weights.size() != pixels) arrays.weights.assign(pixels, 1.0f);
        if (arrays.visits.size() != pixels) arrays.visits.assign(pixels, 0);
    }
    const bool shared = x0 != 0 || y0 != 0 || x1 != m_width || y1 != m_height;
    m_phase.store(kAntialiasing);
    LogStream& log = Log();
    PassFailures failures(log, verbose, "iterative antialiasing");
    const auto limit = static_cast<uint32_t>(m_maxIterations);
    for (uint32_t sweep = 1;; ++sweep) {
        const std::time_t start = std::time(nullptr);
        m_progress.store(0.0f);
        if (verbose) log << "Antialiasing " << sweep << "+ : |";
        ProgressBar bar(log, verbose);
        bool visited = false;
        for (uint32_t y = y0; y < y1; ++y) {
            for (uint32_t x = x0; x < x1; ++x) {
                uint32_t& visits = arrays.visits[static_cast<size_t>(y) * m_width + x];
                if (visits < limit) {
                    if (!Checkpoint(false)) return failures.Result();
                    try {
                        if (IsPixelAliased(image, x, y)) {
                            PixelSamples set;
                            float sx[8];
                            float sy[8];
                            float cx = 0.0f;
                            float cy = 0.0f;
                            // The first visit uses the exact offsets. Later visits jitter within
                            // the cells, because the same positions would mostly repeat what is
                            // already merged, and they sample the centre cell too.
                            if (visits > 0) {
                                cx = Jitter(0.0);
                                cy = Jitter(0.0);
                                for (int k = 0; k < 8; ++k) {
                                    sx[k] = Jitter(kOffsets[k].dx);
                                    sy[k] = Jitter(kOffsets[k].dy);
                                }
                            } else {
                                for (int k = 0; k < 8; ++k) {
                                    sx[k] = static_cast<float>(kOffsets[k].dx);
                                    sy[k] = static_cast<float>(kOffsets[k].dy);
                                }
                            }
                            for (int k = 0; k < 8; ++k) {
                                set.colors[k] = TracePixelSample(
                                    samples, static_cast<float>(x) + sx[k],
                                    static_cast<float>(y) + sy[k], camera, nullptr);
                            }
                            if (visits > 0) {
                                set.centre =
                                    TracePixelSample(samples, static_cast<float>(x) + cx,
                                                     static_cast<float>(y) + cy, camera, nullptr);
                                set.hasCentre = true;
                            }
                            std::unique_lock<std::mutex> lock(arrays.weightMutex, std::defer_lock);
                            if (shared) lock.lock();
                            // Merge weights jittered samples by their nominal offsets, not by sx
                            // and sy.
                            set.Merge(image, arrays.weights, x, y, m_width, m_height);
                        }
                        // Counts the visit even when the pixel was not aliased, which bounds the
                        // number of sweeps. An exception skips this line, so the pixel keeps that
                        // visit for a later sweep, if one follows.
                        ++visits;
                        visited = true;
                    } catch (...) {
                        failures.Report(x, y);
                    }
                }
                if (!EndRow(static_cast<float>(y + 1) / static_cast<float>(m_height), verbose,
                            bar)) {
                    return failures.Result();
                }
            }
        }
        if (verbose) log << " (" << ElapsedSeconds(start) << " seconds)\n";
        if (!visited) break;
    }
    return failures.Result();
}

}  // namespace vsdk
