// image_map.h: the image evaluator of the "Bitmap Texture" and the background image.
// Also the texture coordinates of a hit, computed once per hit and mapping, and cached there.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/bitmap.h"
#include "foundation/handle.h"
#include "foundation/point2d.h"
#include "interaction/texture_evaluator.h"

namespace vsdk {

struct BitmapInfo;
struct HitRecord;

/// How texture coordinates are made from a hit: a projection, then a rotation about the
/// origin (degrees), a scale and an offset. A hit record carries the mapping its cached
/// coordinates were computed with.
struct TextureMapping {
    enum Projection : int32_t { kUV = 0, kCubic = 1, kCylindrical = 2, kSpherical = 3 };

    float offset[2] = {0.0f, 0.0f};
    float scale[2] = {1.0f, 1.0f};
    float rotation = 0.0f;
    int32_t projection = kUV;

    /// Floats compared for equality, as the hit's cache is.
    bool Matches(const HitRecord& hit) const;
    void StoreIn(HitRecord& hit) const;
    /// (u, v) rotated, scaled and offset.
    Point2D Apply(Point2D uv) const;
};

/// Brings the hit's texture coordinates and texture-area ratio up to date. With a mapping
/// that differs from the hit's, or a non-empty channel other than the hit's, the hit takes
/// them over and its cached coordinates are recomputed; without either, the coordinates are
/// computed only when the hit has none yet, with the mapping and channel it carries.
void UpdateTextureCoordinates(HitRecord& hit, const TextureMapping* mapping = nullptr,
                              const Array<Point2D>* channel = nullptr);

/// The hit's footprint area: the cross product of its ray differentials when it carries
/// them, else the footprint value the tracer left in it (0 when none).
float GetFootprintArea(const HitRecord& hit);

/// An image on a surface: one of the images of a file (8-bit colour, its alpha channel, or a
/// float image) looked up with tiling at the hit's texture coordinates, optionally filtered
/// by the footprint and inverted. The float image wins when present, then the alpha image
/// when "Alpha Channel" is set, then the colour image; an empty image looks up black.
class ImageMap : public TextureEvaluator {
  public:
    ImageMap() = default;
    /// A map over the retrieved images (each gains a reference), "Alpha Channel" from the
    /// record's flag word, the default placement.
    ImageMap(const BitmapInfo& info, bool smooth, bool inverted);

    void Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const override;
    /// (x, y) are texture coordinates before rotation, scale and offset; z is ignored.
    void EvaluateAt(float x, float y, float z, RGB& out) const override;
    void GetAverageColor(RGB& out) const override;
    /// Luminance differences over one texel's step along the mapped axes, z 0.25.
    Point3D EvaluateNormal(HitRecord& hit) const override;
    int GetKind() const override;
    bool IsBlack() const override;
    bool IsUniform() const override;

    const Handle<Bitmap<RGB8>>& GetColorImage() const { return m_color; }
    const Handle<Bitmap<unsigned char>>& GetAlphaImage() const { return m_alpha; }
    const Handle<Bitmap<RGB>>& GetFloatImage() const { return m_float; }
    bool HasImages() const {
        return !m_color.IsEmpty() || !m_alpha.IsEmpty() || !m_float.IsEmpty();
    }
    /// Takes the three images (empty handles included) and clears "Alpha Channel".
    void SetImages(const Handle<Bitmap<RGB8>>& color, const Handle<Bitmap<unsigned char>>& alpha,
                   const Handle<Bitmap<RGB>>& image);

    const TextureMapping& GetMapping() const { return m_mapping; }
    TextureMapping& GetMapping() { return m_mapping; }
    const Array<Point2D>& GetOwnCoordinates() const { return m_ownCoordinates; }
    Array<Point2D>& GetOwnCoordinates() { return m_ownCoordinates; }
    bool UsesAlpha() const { return m_useAlpha; }
    void SetUseAlpha(bool useAlpha) { m_useAlpha = useAlpha; }
    bool IsInverted() const { return m_inverted; }
    void SetInverted(bool inverted) { m_inverted = inverted; }
    bool IsSmooth() const { return m_smooth; }
    void SetSmooth(bool smooth) { m_smooth = smooth; }

    /// The colour of the source image at uv (tiled, inverted when set).
    RGB Lookup(const Point2D& uv, float footprint) const;

  private:
    /// The pixel count of the source image.
    uint64_t SourcePixelCount() const;
    /// Steps 1-4 of a hit evaluation: the hit's coordinates for this map and the footprint.
    float PrepareHit(HitRecord& hit) const;

    Handle<Bitmap<RGB8>> m_color;
    Handle<Bitmap<unsigned char>> m_alpha;
    Handle<Bitmap<RGB>> m_float;
    bool m_useAlpha = false;
    Array<Point2D> m_ownCoordinates;
    TextureMapping m_mapping;
    bool m_inverted = false;
    bool m_smooth = true;
};

/// The image map in an evaluator, with its weight (0 first): the evaluator itself (weight 1),
/// a weighted texture's first image layer (its weight) or a combined texture's first image
/// member (weight 1); null for anything else.
const ImageMap* FindImageMap(const TextureEvaluator* evaluator, float& weight);

}  // namespace vsdk
