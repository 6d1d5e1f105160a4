// production_antialiasing.h: "Production AA": edge-driven sub-pixel samples and filtered
// reconstruction of the Standard Ray Tracer's image into a separate target.
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/accumulation_buffer.h"

namespace vsdk {

class Camera;
class Environment;
class StandardRender;
struct PixelRecord;

/// One call of production antialiasing over a region of source: finds the pixel sides at
/// geometric or colour edges, traces the third-pixel samples there and splats every pixel
/// and sample into the shared target with the pixel filter's weights. Region calls of one
/// render run at once: writes outside the region take the target lock.
class AntialiasContext {
  public:
    AntialiasContext(StandardRender& tracer, AccumulationBuffer& source, const Camera& camera,
                     const Environment& environment, uint32_t samples);

    void SetRegion(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    /// The window of the source that the render covers (the whole source by default): its
    /// edges are treated as the image's edges.
    void SetFrame(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    /// Uses lock for the writes outside the region.
    void SetImageLock(std::mutex* lock) { m_lock = lock; }
    float GetWhiteLevel() const { return m_white; }

    /// Clamps the region's source pixels to the white level, in place.
    void ClampToWhiteLevel();
    /// Flags the sides of the pixels that face an edge, the pairs across the region's top
    /// and left borders included.
    void FindEdges();
    /// Traces the wanted samples of pixel (x, y) not traced yet; the number traced.
    uint32_t TraceSubsamples(uint32_t y, uint32_t x);
    void SplatSample(float sx, float sy, const RGB& color);
    void SplatPixel(int32_t y, int32_t x);
    /// A position up to two pixels outside the frame, repeating its edge pixels.
    void SplatBorderPixel(int32_t y, int32_t x);
    /// Splats every pixel of the region (and of the outer ring where it touches the border).
    void FilterRegion();

  private:
    bool IsEdge(uint32_t ax, uint32_t ay, uint32_t bx, uint32_t by) const;
    void AddFlags(uint32_t x, uint32_t y, uint16_t bits);
    void Add(int32_t x, int32_t y, const RGB& color);
    bool FootprintInside(int32_t x, int32_t y) const;
    PixelRecord& Record(uint32_t x, uint32_t y);
    const PixelRecord& Record(uint32_t x, uint32_t y) const;

    StandardRender& m_tracer;
    AccumulationBuffer& m_source;
    RGB* m_target;
    PixelRecord* m_records;
    const Camera& m_camera;
    const Environment& m_environment;
    std::mutex* m_lock = nullptr;
    uint32_t m_samples;
    float m_threshold;
    float m_white;
    int32_t m_width;
    int32_t m_height;
    int32_t m_x0 = 0;
    int32_t m_y0 = 0;
    int32_t m_x1 = 0;
    int32_t m_y1 = 0;
    int32_t m_frameX0 = 0;
    int32_t m_frameY0 = 0;
    int32_t m_frameX1 = 0;
    int32_t m_frameY1 = 0;
    bool m_footprintInside = true;  // the splat being made lies wholly inside the region
};

/// The method over a region; false for images under 5 × 5 or when a pixel failed.
bool ProductionAntialias(StandardRender& tracer, AccumulationBuffer& image, uint32_t x0,
                         uint32_t y0, uint32_t x1, uint32_t y1, bool verbose, uint32_t samples,
                         const Camera& camera, const Environment& environment);

}  // namespace vsdk
