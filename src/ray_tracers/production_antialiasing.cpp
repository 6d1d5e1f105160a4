// production_antialiasing.cpp: edge finding, sub-pixel sampling and filtered splatting of
// "Production AA". The target and the pixel records are the render's shared arrays.
#include "ray_tracers/production_antialiasing.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "environments/environment.h"
#include "ray_tracers/standard_ray_tracer.h"
#include "sampling/pixel_filter.h"

namespace vsdk {

namespace {

// Images smaller than this in either direction are turned away by ProductionAntialias before
// anything is changed. Five pixels are the width of one whole footprint, 2 * kBorder + 1.
constexpr int32_t kMinimumSize = 5;
// Reach of the filter in pixels on each side of the centre, so a splat covers 5x5 pixels. The same
// number sets the ring added around the frame and the margin in which no sub-samples are traced.
constexpr int32_t kBorder = 2;
// The low byte of a record's flags holds the wanted positions, the high byte those already traced:
// position 3 is wanted at 0x0008 and traced at 0x0800.
constexpr uint32_t kTracedShift = 8;

/// The sub-pixel positions; position 8, the centre, has no flag bit.
constexpr float kSubDx[9] = {-1.0f / 3, 0, 1.0f / 3, -1.0f / 3, 1.0f / 3,
                             -1.0f / 3, 0, 1.0f / 3, 0};
// Read together with kSubDx, the positions run row by row from the top left and skip the centre: 0
// is top left, 4 is right, 7 is bottom right. The side masks below depend on this order.
constexpr float kSubDy[9] = {-1.0f / 3, -1.0f / 3, -1.0f / 3, 0, 0,
                             1.0f / 3,  1.0f / 3,  1.0f / 3,  0};
constexpr uint16_t kTopSide = (1u << 0) | (1u << 1) | (1u << 2);
constexpr uint16_t kBottomSide = (1u << 5) | (1u << 6) | (1u << 7);
constexpr uint16_t kLeftSide = (1u << 0) | (1u << 3) | (1u << 5);
constexpr uint16_t kRightSide = (1u << 2) | (1u << 4) | (1u << 7);

// Distance in thirds of a pixel, rounded to the nearest, as an index into the sub-pixel weights.
// Rounding absorbs the float error of the 1/3 offsets: 2.3333 gives floor(7.5) = 7. The sign is
// dropped, so both sides of a sample share their weights.
int32_t Third(float distance) {
    return static_cast<int32_t>(std::floor(3.0f * std::fabs(distance) + 0.5f));
}

// Channels above the white level are clamped to it. Channels below its negative are
// clamped there too: the filter's sums of a huge negative colour would leave the float range.
RGB ClampColor(const RGB& c, float white) {
    const auto clamp = [white](float x) { return std::max(std::min(x, white), -white); };
    return {clamp(c.r), clamp(c.g), clamp(c.b)};
}

}  // namespace

// Takes raw pointers into the shared arrays, so both must have their final size before a context
// is made and must not be reallocated while it lives.
AntialiasContext::AntialiasContext(StandardRender& tracer, AccumulationBuffer& source,
                                   const Camera& camera, const Environment& environment,
                                   uint32_t samples)
    : m_tracer(tracer),
      m_source(source),
      m_target(GetStandardRenderArrays().target.data()),
      m_records(GetStandardRenderArrays().records.data()),
      m_camera(camera),
      m_environment(environment),
      m_samples(samples),
      m_threshold(tracer.GetAntialiasThreshold()),
      m_white(RayTracer::GetWhiteLevel()),
      m_width(static_cast<int32_t>(source.Width())),
      m_height(static_cast<int32_t>(source.Height())),
      m_x1(m_width),
      m_y1(m_height),
      m_frameX1(m_width),
      m_frameY1(m_height) {}

// The bounds are limited while still unsigned, so a huge value becomes the image size instead of a
// negative int32_t. FindEdges and FilterRegion both read the frame, so it is set before them.
void AntialiasContext::SetFrame(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    m_frameX0 = static_cast<int32_t>(std::min(x0, static_cast<uint32_t>(m_width)));
    m_frameY0 = static_cast<int32_t>(std::min(y0, static_cast<uint32_t>(m_height)));
    m_frameX1 = static_cast<int32_t>(std::min(x1, static_cast<uint32_t>(m_width)));
    m_frameY1 = static_cast<int32_t>(std::min(y1, static_cast<uint32_t>(m_height)));
}

// Half-open bounds, stored without clipping: the caller must keep them within the image, since the
// loops index the source and the records with them directly.
void AntialiasContext::SetRegion(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    m_x0 = static_cast<int32_t>(x0);
    m_y0 = static_cast<int32_t>(y0);
    m_x1 = static_cast<int32_t>(x1);
    m_y1 = static_cast<int32_t>(y1);
}

PixelRecord& AntialiasContext::Record(uint32_t x, uint32_t y) {
    return m_records[static_cast<size_t>(y) * static_cast<size_t>(m_width) + x];
}

const PixelRecord& AntialiasContext::Record(uint32_t x, uint32_t y) const {
    return m_records[static_cast<size_t>(y) * static_cast<size_t>(m_width) + x];
}

// Changes the source in place, and has to come before FindEdges: with a white level of 1,
// neighbours of 3 and 7 both become 1 and no longer count as a contrast edge.
void AntialiasContext::ClampToWhiteLevel() {
    for (int32_t y = m_y0; y < m_y1; ++y) {
        for (int32_t x = m_x0; x < m_x1; ++x) {
            RGB& pixel = m_source.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            pixel = ClampColor(pixel, m_white);
        }
    }
}

// Any difference in depth or depthSum is an edge; the threshold applies to colour alone. The
// environment is asked last, and only about two different elements.
bool AntialiasContext::IsEdge(uint32_t ax, uint32_t ay, uint32_t bx, uint32_t by) const {
    const PixelRecord& a = Record(ax, ay);
    const PixelRecord& b = Record(bx, by);
    if (a.depth != b.depth || a.depthSum != b.depthSum) return true;
    if (StandardRayTracer::ColorContrast(m_source.Pixel(ax, ay), m_source.Pixel(bx, by)) >
        m_threshold) {
        return true;
    }
    if (a.element == b.element) return false;
    // Equal elements have returned already, so at most one side is -1 here. Testing for it first
    // keeps -1 from reaching AreSmoothNeighbours.
    return a.element == -1 || b.element == -1 ||
           !m_environment.AreSmoothNeighbours(a.element, b.element);
}

void AntialiasContext::AddFlags(uint32_t x, uint32_t y, uint16_t bits) {
    const auto ix = static_cast<int32_t>(x);
    const auto iy = static_cast<int32_t>(y);
    const bool outside = ix < m_x0 || iy < m_y0 || ix >= m_x1 || iy >= m_y1;
    // Starts out holding no mutex, so one variable serves both cases; if the lock is taken, it
    // lasts until the flags are written and the function returns.
    std::unique_lock<std::mutex> lock;
    if (outside && m_lock != nullptr) lock = std::unique_lock<std::mutex>(*m_lock);
    Record(x, y).flags = static_cast<uint16_t>(Record(x, y).flags | bits);
}

// Compares each pixel with its right and lower neighbours only, which covers a pair once per
// region. Starting one row and column early catches pairs across the region's top and left
// borders: a region from column 32 starts at 31 and so marks the left side of 32. At the frame's
// own edge there is no such pair, and the start stays at the frame.
void AntialiasContext::FindEdges() {
    const auto rowStart = static_cast<uint32_t>(m_y0 > m_frameY0 ? m_y0 - 1 : m_frameY0);
    const auto columnStart = static_cast<uint32_t>(m_x0 > m_frameX0 ? m_x0 - 1 : m_frameX0);
    // The frame's right end, not a size; the line below likewise takes its bottom end. Pairs that
    // would cross out of the frame are skipped.
    const auto width = static_cast<uint32_t>(m_frameX1);
    const auto height = static_cast<uint32_t>(m_frameY1);
    for (uint32_t i = rowStart; i < static_cast<uint32_t>(m_y1); ++i) {
        for (uint32_t j = columnStart; j < static_cast<uint32_t>(m_x1); ++j) {
            if (j + 1 < width && IsEdge(j, i, j + 1, i)) {
                // Both pixels are marked on the sides that face each other. Corner positions
                // belong to two sides, so a pixel with edges on its right and bottom wants five
                // samples (2, 4, 5, 6, 7), not six.
                AddFlags(j, i, kRightSide);
                AddFlags(j + 1, i, kLeftSide);
            }
            if (i + 1 < height && IsEdge(j, i, j, i + 1)) {
                AddFlags(j, i, kBottomSide);
                AddFlags(j, i + 1, kTopSide);
            }
        }
    }
}

// Traces the wanted positions that are not yet marked as traced and splats each into the target at
// once. An exception from a trace leaves through here to the caller; samples splatted before it
// stay in the target.
uint32_t AntialiasContext::TraceSubsamples(uint32_t y, uint32_t x) {
    uint32_t traced = 0;
    PixelRecord& record = Record(x, y);
    for (uint32_t k = 0; k < 8; ++k) {
        const auto wanted = static_cast<uint16_t>(1u << k);
        const auto done = static_cast<uint16_t>(1u << (kTracedShift + k));
        if ((record.flags & wanted) == 0 || (record.flags & done) != 0) continue;
        record.flags = static_cast<uint16_t>(record.flags | done);
        const float sx = static_cast<float>(x) + kSubDx[k];
        const float sy = static_cast<float>(y) + kSubDy[k];
        // The sample gets a record of its own, so the pixel's record, whose flags steer this loop,
        // is not handed to the tracer.
        PixelRecord scratch;
        const RGB color =
            ClampColor(m_tracer.TracePixelSample(m_samples, sx, sy, m_camera, &scratch), m_white);
        SplatSample(sx, sy, color);
        ++traced;
    }
    return traced;
}

// True when all 5x5 pixels around the centre lie in the region, which lets Add skip the lock. For
// columns 0 to 32 (end excluded) that holds for x from 2 to 29.
bool AntialiasContext::FootprintInside(int32_t x, int32_t y) const {
    return x - kBorder >= m_x0 && y - kBorder >= m_y0 && x + kBorder < m_x1 && y + kBorder < m_y1;
}

void AntialiasContext::Add(int32_t x, int32_t y, const RGB& color) {
    // Splats near the image's edge, and those of the ring around it, reach past the image; that
    // part is dropped.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    RGB& pixel =
        m_target[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
    const bool outside = x < m_x0 || y < m_y0 || x >= m_x1 || y >= m_y1;
    // The mutex is taken per pixel, and only for one outside the region. m_footprintInside
    // describes the current splat, so each splatting method sets it before its first Add.
    if (m_lock != nullptr && !m_footprintInside && outside) {
        std::lock_guard<std::mutex> lock(*m_lock);
        pixel += color;
    } else {
        pixel += color;
    }
}

// Pixel centres lie at whole coordinates, so the footprint is centred on the nearest one. For sx =
// 10.333 that is column 10, and columns 8 to 12 get the indices 7, 4, 1, 2 and 5.
void AntialiasContext::SplatSample(float sx, float sy, const RGB& color) {
    const int32_t cx = std::max(static_cast<int32_t>(std::floor(sx + 0.5f)), 0);
    const int32_t cy = std::max(static_cast<int32_t>(std::floor(sy + 0.5f)), 0);
    const PixelFilter::SubpixelTable& weights = PixelFilter::SubpixelWeights();
    m_footprintInside = FootprintInside(cx, cy);
    for (int32_t row = cy - kBorder; row <= cy + kBorder; ++row) {
        for (int32_t col = cx - kBorder; col <= cx + kBorder; ++col) {
            const int32_t r = Third(sy - static_cast<float>(row));
            const int32_t c = Third(sx - static_cast<float>(col));
            if (r > 8 || c > 8) continue;
            Add(col, row, color * weights[r][c]);
        }
    }
}

// Spreads a pixel's own colour, after TraceSubsamples has settled which positions have samples of
// their own. Without any, a single table lookup per target pixel is enough.
void AntialiasContext::SplatPixel(int32_t y, int32_t x) {
    const RGB color = m_source.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    const uint16_t traced = static_cast<uint16_t>(
        Record(static_cast<uint32_t>(x), static_cast<uint32_t>(y)).flags >> kTracedShift);
    m_footprintInside = FootprintInside(x, y);
    if (traced == 0) {
        const PixelFilter::PixelTable& weights = PixelFilter::PixelWeights();
        for (int32_t dy = -kBorder; dy <= kBorder; ++dy)
            for (int32_t dx = -kBorder; dx <= kBorder; ++dx)
                Add(x + dx, y + dy, color * weights[std::abs(dy)][std::abs(dx)]);
        return;
    }
    // The pixel's own colour stands in for the positions without a traced sample.
    const PixelFilter::SubpixelTable& weights = PixelFilter::SubpixelWeights();
    for (int32_t row = y - kBorder; row <= y + kBorder; ++row) {
        for (int32_t col = x - kBorder; col <= x + kBorder; ++col) {
            float weight = 0.0f;
            for (uint32_t k = 0; k < 9; ++k) {
                // Traced positions were added by SplatSample with their own colours, so counting
                // them here would weigh them twice. With only a left edge, 0, 3 and 5 are skipped
                // and the own colour stands for 1, 2, 4, 6, 7 and the centre.
                if (k < 8 && (traced & (1u << k)) != 0) continue;
                const int32_t r =
                    Third(static_cast<float>(y) + kSubDy[k] - static_cast<float>(row));
                const int32_t c =
                    Third(static_cast<float>(x) + kSubDx[k] - static_cast<float>(col));
                if (r <= 8 && c <= 8) weight += weights[r][c];
            }
            Add(col, row, color * weight);
        }
    }
}

// A position in the ring outside the frame takes the colour of the nearest frame pixel, so pixels
// at the edge still receive contributions from that side. In a frame of columns 0 to 640 (end
// excluded), x = -2 reads column 0 and x = 641 reads 639. The frame must not be empty, as
// std::clamp needs ordered limits.
void AntialiasContext::SplatBorderPixel(int32_t y, int32_t x) {
    const auto column = static_cast<uint32_t>(std::clamp(x, m_frameX0, m_frameX1 - 1));
    const auto row = static_cast<uint32_t>(std::clamp(y, m_frameY0, m_frameY1 - 1));
    const RGB color = m_source.Pixel(column, row);
    const PixelFilter::PixelTable& weights = PixelFilter::PixelWeights();
    m_footprintInside = false;
    for (int32_t dy = -kBorder; dy <= kBorder; ++dy)
        for (int32_t dx = -kBorder; dx <= kBorder; ++dx)
            Add(x + dx, y + dy, color * weights[std::abs(dy)][std::abs(dx)]);
}

// The two-pixel ring is added only on sides where the region meets the frame, so regions that tile
// the frame splat each ring position once. A region starting at the frame's column 0 begins at -2,
// one starting at 32 begins at 32.
void AntialiasContext::FilterRegion() {
    const int32_t rowStart = m_y0 == m_frameY0 ? m_frameY0 - kBorder : m_y0;
    const int32_t rowEnd = m_y1 == m_frameY1 ? m_frameY1 + kBorder : m_y1;
    const int32_t columnStart = m_x0 == m_frameX0 ? m_frameX0 - kBorder : m_x0;
    const int32_t columnEnd = m_x1 == m_frameX1 ? m_frameX1 + kBorder : m_x1;
    for (int32_t y = rowStart; y < rowEnd; ++y) {
        for (int32_t x = columnStart; x < columnEnd; ++x) {
            if (x >= m_frameX0 && y >= m_frameY0 && x < m_frameX1 && y < m_frameY1) {
                SplatPixel(y, x);
            } else {
                SplatBorderPixel(y, x);
            }
        }
    }
}

// Prepares the shared arrays, then clamps, finds edges, traces sub-samples and filters, in that
// order, since each step reads what the one before left. Returns false for an image that is too
// small, otherwise the verdict of the pixel failures.
bool ProductionAntialias(StandardRender& tracer, AccumulationBuffer& image, uint32_t x0,
                         uint32_t y0, uint32_t x1, uint32_t y1, bool verbose, uint32_t samples,
                         const Camera& camera, const Environment& environment) {
    const auto width = static_cast<int32_t>(image.Width());
    const auto height = static_cast<int32_t>(image.Height());
    if (width < kMinimumSize || height < kMinimumSize) return false;
    StandardRenderArrays& arrays = GetStandardRenderArrays();
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    {
        std::lock_guard<std::mutex> lock(arrays.targetMutex);
        // The width is compared as well because 100x200 and 200x100 have equally many pixels but
        // different rows. A target that fits keeps its contents, so the calls for several regions
        // add to the same sums.
        if (arrays.target.size() != pixels || arrays.targetWidth != image.Width()) {
            arrays.target.assign(pixels, RGB());
            arrays.targetWidth = image.Width();
            arrays.targetComplete = false;
        }
    }
    {
        // Without a main pass of this method there are no records yet.
        std::lock_guard<std::mutex> lock(arrays.recordMutex);
        if (arrays.records.size() != pixels) arrays.records.assign(pixels, PixelRecord());
    }
    // Made only after both arrays have their size, because it keeps pointers to their data.
    AntialiasContext context(tracer, image, camera, environment, samples);
    const bool whole = x0 == 0 && y0 == 0 && x1 == image.Width() && y1 == image.Height();
    // A call for part of the image can write into pixels of other regions, so it gets the mutex; a
    // call for the whole image works without one.
    if (!whole) context.SetImageLock(&arrays.targetMutex);

    tracer.SetPhase(StandardRender::kAntialiasing);
    tracer.SetProgress(0.0f);
    const std::time_t t0 = std::time(nullptr);
    // A render of a region treats the region's edges as the image's.
    uint32_t frame[4] = {0, 0, image.Width(), image.Height()};
    tracer.GetRenderRegion(frame[0], frame[1], frame[2], frame[3]);
    frame[2] = std::min(frame[2], image.Width());
    frame[3] = std::min(frame[3], image.Height());
    context.SetFrame(frame[0], frame[1], frame[2], frame[3]);
    context.SetRegion(x0, y0, x1, y1);
    context.ClampToWhiteLevel();
    context.FindEdges();
    const std::time_t t1 = std::time(nullptr);
    tracer.SetProgress(0.0f);
    LogStream& log = tracer.Log();
    if (verbose) log << "Antialiasing #" << 1u << " : |";
    ProgressBar bar(log, verbose);
    PassFailures failures(log, verbose, "1 antialiasing");
    uint32_t rays = 0;
    // Sub-samples stay two pixels clear of the frame's edges, so a 640 pixel wide frame has them
    // in columns 2 to 637. The signed 64-bit subtraction keeps a frame end below 2 from wrapping
    // around: 1 gives -1, then 0, and the loop is empty.
    const uint32_t rowEnd =
        std::min(y1, static_cast<uint32_t>(std::max<int64_t>(int64_t{frame[3]} - kBorder, 0)));
    const uint32_t columnEnd =
        std::min(x1, static_cast<uint32_t>(std::max<int64_t>(int64_t{frame[2]} - kBorder, 0)));
    for (uint32_t y = std::max<uint32_t>(y0, frame[1] + kBorder); y < rowEnd; ++y) {
        for (uint32_t x = std::max<uint32_t>(x0, frame[0] + kBorder); x < columnEnd; ++x) {
            // A stop returns before FilterRegion: the target then holds at most sub-samples, and
            // the image keeps its clamped colours.
            if (!tracer.Checkpoint(false)) return failures.Result();
            try {
                rays += context.TraceSubsamples(y, x);
            } catch (...) {
                // A failed pixel is reported and the loop goes on with the next one.
                failures.Report(x, y);
            }
        }
        if (!tracer.Checkpoint(false)) return failures.Result();
        if (verbose) {
            tracer.SetProgress(static_cast<float>(y + 1) /
                               static_cast<float>(tracer.GetImageHeight()));
            bar.Extend(static_cast<float>(y + 1) / static_cast<float>(tracer.GetImageHeight()));
        }
    }
    if (verbose) {
        // The loop ends short of the image's last rows, so progress and bar are brought to the
        // full value here.
        tracer.SetProgress(1.0f);
        bar.Extend(1.0f);
        log << " (" << ElapsedSeconds(t1) << " seconds, " << rays << " AA rays)\n";
    }
    context.FilterRegion();
    // Only the region that holds the frame's bottom right corner marks the target complete, and
    // only while the render is still running.
    if (x1 == frame[2] && y1 == frame[3] && tracer.IsRunning()) {
        std::lock_guard<std::mutex> lock(arrays.targetMutex);
        arrays.targetComplete = true;
    }
    if (verbose) {
        // The filtered result replaces the image only now, because SplatPixel reads neighbouring
        // source colours until the filter is done. A call that is not verbose leaves its result in
        // the shared target.
        for (uint32_t y = 0; y < image.Height(); ++y)
            for (uint32_t x = 0; x < image.Width(); ++x)
                image.Pixel(x, y) = arrays.target[static_cast<size_t>(y) * image.Width() + x];
        log << "Antialiasing completed in " << ElapsedSeconds(t0) << " seconds (" << rays
            << " AA total rays) [HC " << context.GetWhiteLevel() << "]\n";
    }
    return failures.Result();
}

}  // namespace vsdk
