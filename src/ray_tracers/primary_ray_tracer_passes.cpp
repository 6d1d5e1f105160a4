// primary_ray_tracer_passes.cpp: the render of the depth and mask tracers: the main pass, the
// extra and iterative 3x3 refinements with tent weights, progress bars and pixel failures.
#include <ctime>

#include "cameras/camera.h"
#include "environments/environment.h"
#include "foundation/log_stream.h"
#include "foundation/mersenne_twister.h"
#include "ray_tracers/minimal_ray_tracer.h"
#include "ray_tracers/primary_ray_tracer.h"
#include "ray_tracers/standard_ray_tracer.h"

namespace vsdk {

namespace {

/// The weights of a refinement: the tent filter of radius one pixel at the sub-sample
/// offsets (2/3 and 4/9 in the pixel; 1/3, 2/9 and 1/9 in the neighbours).
constexpr float kEdgeWeight = 0.6666667f;
constexpr float kCornerWeight = 0.44444445f;
constexpr float kPixelWeight = 4.4444447f;
constexpr float kNeighbourEdge = 0.33333334f;
constexpr float kNeighbourCorner = 0.22222222f;
constexpr float kDiagonal = 0.11111111f;
constexpr float kNeighbourWeight = 0.7777778f;

/// Sub-sample offsets in units of 1/3 pixel, in tracing order: E1 … E4, C1 … C4.
constexpr int kOffsets[8][2] = {{1, 0}, {-1, 0}, {0, 1},  {0, -1},
                                {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
enum { kE1, kE2, kE3, kE4, kC1, kC2, kC3, kC4 };

/// A coordinate of a sub-sample: the nominal offset (in thirds), or with u the jittered one
/// inside its third of the pixel.
float SubsampleCoordinate(uint32_t pixel, int third, bool jitter, float u) {
    if (!jitter) return static_cast<float>(pixel + third / 3.0);
    const double cell = third == 0 ? -1.0 / 6.0 : (third > 0 ? 1.0 / 6.0 : -0.5);
    return static_cast<float>(pixel + cell + double{u} / 3.0);
}

/// Adds samples of summed weight w (already weighted in sum) to a pixel of weight cell.
void Spread(AccumulationBuffer& image, std::vector<float>& weights, uint32_t columns, uint32_t x,
            uint32_t y, const RGB& sum, float w) {
    float& weight = weights[static_cast<size_t>(columns) * y + x];
    RGB& pixel = image.Pixel(x, y);
    // Sums of colours near the float range saturate instead of leaving it.
    pixel = ToFiniteRGB((pixel * weight + sum) * (1.0f / (weight + w)));
    weight += w;
}

}  // namespace

bool PrimaryRender::DiffersFromANeighbour(const AccumulationBuffer& image, uint32_t x,
                                          uint32_t y) const {
    const RGB& p = image.Pixel(x, y);
    return (y > 0 && IsAliased(p, image.Pixel(x, y - 1))) ||
           (y + 1 < m_rows && IsAliased(p, image.Pixel(x, y + 1))) ||
           (x > 0 && IsAliased(p, image.Pixel(x - 1, y))) ||
           (x + 1 < m_columns && IsAliased(p, image.Pixel(x + 1, y)));
}

void PrimaryRender::Refine(AccumulationBuffer& image, std::vector<float>& weights, uint32_t x,
                           uint32_t y, bool jitter) {
    // Every sample is traced before anything is written: a failure leaves the pixels as they
    // were.
    float u[18] = {};
    SharedMersenneTwister& generator = GetProcessGenerator();
    if (jitter) {
        for (float& value : u)
            value = generator.NextFloat();
    }
    const Camera& camera = PassCamera();
    RGB s[8];
    for (int i = 0; i < 8; ++i) {
        const float sx = SubsampleCoordinate(x, kOffsets[i][0], jitter, u[2 + 2 * i]);
        const float sy = SubsampleCoordinate(y, kOffsets[i][1], jitter, u[3 + 2 * i]);
        s[i] = Sample(camera.GenerateRay(sx, sy), m_found, generator);
    }
    RGB central;
    if (jitter) {
        central = Sample(camera.GenerateRay(SubsampleCoordinate(x, 0, true, u[0]),
                                            SubsampleCoordinate(y, 0, true, u[1])),
                         m_found, generator);
    }

    const RGB own = (s[kE1] + s[kE2] + s[kE3] + s[kE4]) * kEdgeWeight +
                    (s[kC1] + s[kC2] + s[kC3] + s[kC4]) * kCornerWeight + central;
    Spread(image, weights, m_columns, x, y, own, kPixelWeight + (jitter ? 1.0f : 0.0f));
    const bool above = y > 0, below = y + 1 < m_rows, left = x > 0, right = x + 1 < m_columns;
    const auto edge = [&](uint32_t nx, uint32_t ny, int e, int c1, int c2) {
        Spread(image, weights, m_columns, nx, ny,
               s[e] * kNeighbourEdge + (s[c1] + s[c2]) * kNeighbourCorner, kNeighbourWeight);
    };
    const auto corner = [&](uint32_t nx, uint32_t ny, int c) {
        Spread(image, weights, m_columns, nx, ny, s[c] * kDiagonal, kDiagonal);
    };
    if (above) {
        edge(x, y - 1, kE4, kC3, kC4);
        if (left) corner(x - 1, y - 1, kC4);
        if (right) corner(x + 1, y - 1, kC3);
    }
    if (below) {
        edge(x, y + 1, kE3, kC1, kC2);
        if (left) corner(x - 1, y + 1, kC2);
        if (right) corner(x + 1, y + 1, kC1);
    }
    if (left) edge(x - 1, y, kE2, kC2, kC4);
    if (right) edge(x + 1, y, kE1, kC1, kC3);
}

bool PrimaryRender::Refinement(AccumulationBuffer& image, PassFailures& failures, uint32_t limit,
                               bool once, const char* what) {
    std::vector<float> weights(static_cast<size_t>(m_rows) * m_columns, 1.0f);
    std::vector<uint32_t> counts(weights.size(), 0);
    m_control.phase.store(PrimaryControl::kAntialias);
    LogStream& log = Log();
    bool worked = true;
    for (uint32_t n = 1; worked; ++n) {
        m_control.progress.store(0.0f);
        log << "Antialiasing " << n << "+ : |";
        ProgressBar bar(log, true);
        worked = false;
        for (uint32_t y = 0; y < m_rows; ++y) {
            for (uint32_t x = 0; x < m_columns; ++x) {
                uint32_t& count = counts[static_cast<size_t>(m_columns) * y + x];
                if (count < limit) {
                    try {
                        if (!Checkpoint()) return false;
                        if (DiffersFromANeighbour(image, x, y)) {
                            Refine(image, weights, x, y, count > 0);
                        }
                        ++count;
                        worked = true;
                    } catch (...) {
                        failures.Report(what, x, y);
                    }
                }
                if (!Checkpoint()) return false;
                m_control.progress.store(static_cast<float>(y + 1) / static_cast<float>(m_rows));
                bar.Extend(m_control.progress.load());
            }
        }
        log << "\n";
        if (once) break;
    }
    return true;
}

bool PrimaryRender::Render(AccumulationBuffer& image) {
    const Camera& camera = PassCamera();
    m_rows = camera.GetHeight() > 0 ? static_cast<uint32_t>(camera.GetHeight()) : 0;
    m_columns = camera.GetWidth() > 0 ? static_cast<uint32_t>(camera.GetWidth()) : 0;
    LogStream& log = Log();
    if (!image.SizeForRender(m_columns, m_rows, 1, 1, &log) ||
        !CheckRenderStorage(image, m_columns, m_rows, log)) {
        return false;
    }
    // One count of failures for all the passes: the first ten of the render are reported.
    PassFailures failures(log, true, "rendering");
    const auto end = [&failures] { return failures.Result(); };

    m_found = PrimaryRange();
    SharedMersenneTwister& generator = GetProcessGenerator();
    const std::time_t start = std::time(nullptr);
    log << "Ray Tracing     : |";
    ProgressBar bar(log, true);
    for (uint32_t y = 0; y < m_rows; ++y) {
        for (uint32_t x = 0; x < m_columns; ++x) {
            try {
                if (!Checkpoint()) return end();
                const RGB value =
                    Sample(camera.GenerateRay(static_cast<float>(x), static_cast<float>(y)),
                           m_found, generator);
                image.Pixel(x, y) = value;
            } catch (...) {
                failures.Report(x, y);
            }
        }
        if (!Checkpoint()) return end();
        m_control.progress.store(static_cast<float>(y + 1) / static_cast<float>(m_rows));
        bar.Extend(m_control.progress.load());
    }
    log << " (" << ElapsedSeconds(start) << " seconds)\n";
    EndMainPass();

    if (m_antialiasing == kExtraPass) {
        // Every pixel once, without jitter.
        if (!Refinement(image, failures, 1, true, "1st antialiasing")) return end();
    } else if (m_antialiasing == kIterativePass && m_iterative) {
        // −1 means no limit.
        if (!Refinement(image, failures, static_cast<uint32_t>(m_maxIterations), false,
                        "iterative antialiasing")) {
            return end();
        }
    }
    Finish(image);
    return end();
}

}  // namespace vsdk
