// texture_evaluator.h: the evaluation interface of textures and the decoding of their colours.
// Evaluators are read-only while rendering; what they cache goes into the caller's HitRecord.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/point3d.h"
#include "foundation/rgb.h"

namespace vsdk {

struct HitRecord;

/// The class tags of TextureEvaluator::GetKind; 2, 4, 5 and 6 are reported by no class.
struct EvaluatorKind {
    enum : int32_t {
        kBase = 0,  // TextureEvaluator and PlacedTextureEvaluator themselves
        kConstant = 1,
        kImageMap = 3,
        kChecker = 7,
        kVoronoi = 8,
        kRamp = 9,
        kNormalRamp = 10,
        kFresnelRamp = 11,
        kFresnelConductor = 12,
        kWireframe = 13,
        kPerlinNoise = 14,
        kWindy = 15,
        kWood = 16,
        kMarble = 17,
        kWeighted = 18,
        kCombined = 19,
        kSynthesis = 20,
        kShader = 10000,
    };
};

/// The colour interface of a texture: the texture module's second base, holding all of the
/// texture's data. Consumers hold it through a non-owning Handle<TextureEvaluator>; an empty
/// handle reads as the shared base instance, which is black and uniform everywhere.
/// Evaluation never fails, allocates nothing and changes nothing but the lazily computed
/// fields of the hit (local point, texture coordinates and their mapping settings).
class TextureEvaluator {
  public:
    TextureEvaluator() = default;
    TextureEvaluator(const TextureEvaluator&) = default;
    TextureEvaluator& operator=(const TextureEvaluator&) = default;
    virtual ~TextureEvaluator();

    /// The colour at a surface interaction. direction is in the hit's local shading frame
    /// (z along the normal): the outgoing direction of a scattering query or an emission
    /// direction; only view-dependent evaluators read it. Base: black.
    virtual void Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const;
    /// The colour at a point given directly: for placed evaluators a point before their
    /// placement, for image maps texture coordinates (z ignored). Base: black.
    virtual void EvaluateAt(float x, float y, float z, RGB& out) const;
    /// One representative colour of the whole texture. Base: black.
    virtual void GetAverageColor(RGB& out) const;
    /// A perturbation in the hit's tangent frame (x, y along the tangents, z along the
    /// normal), not normalised; (0, 0, 1) leaves the normal unchanged.
    virtual Point3D EvaluateNormal(HitRecord& hit) const;
    /// An EvaluatorKind tag; evaluators are copied into each other only when tags match.
    virtual int GetKind() const;
    /// 2 in every class.
    virtual int GetValueKind() const;
    /// Black everywhere; a texture with a black evaluator is void.
    virtual bool IsBlack() const;
    /// (1, 1, 1) everywhere.
    virtual bool IsWhite() const;
    /// The value does not vary over the surface; mapping modifiers then have no effect.
    virtual bool IsUniform() const;
    /// Evaluate depends on its direction argument.
    virtual bool IsViewDependent() const;
    /// The evaluator is a PlacedTextureEvaluator and answers GetFeatureScale.
    virtual bool HasPlacement() const;
};

/// The base of the procedural, three-dimensional evaluators. Its placement maps a point p
/// (world space, or the local space of the hit's model when local is set) to texture space
/// by q = p·scale + offset, component by component.
class PlacedTextureEvaluator : public TextureEvaluator {
  public:
    /// The finite-difference normal at the hit: from the hit point and its surface tangents,
    /// in world space or (local) the model's, with the hit's footprint and texture-area
    /// ratio (its texture coordinates are computed first when it has none).
    Point3D EvaluateNormal(HitRecord& hit) const override;
    bool HasPlacement() const override;

    /// Pattern features per unit of texture space along an axis; the finite-difference
    /// normal divides its step by it. 1.0 unless a pattern says otherwise.
    virtual float GetFeatureScale() const;

    const Point3D& GetOffset() const { return m_offset; }
    const Point3D& GetScale() const { return m_scale; }
    bool IsLocal() const { return m_local; }
    void SetOffset(const Point3D& offset) { m_offset = offset; }
    void SetScale(const Point3D& scale) { m_scale = scale; }
    void SetLocal(bool local) { m_local = local; }

    /// The point the placement starts from at a hit: the hit point, or with local the hit
    /// point in the model's space (cached in the hit, whose flag stays as it was).
    const Point3D& GetSourcePoint(HitRecord& hit) const;
    /// The hit's texture coordinates brought up to date, then the source point and the two
    /// surface tangents in the space the placement starts from.
    void GetSourceFrame(HitRecord& hit, Point3D& point, Point3D& tangent1, Point3D& tangent2) const;

    /// p in texture space: scaled first, then offset.
    Point3D ToTextureSpace(const Point3D& p) const {
        return {p.x * m_scale.x + m_offset.x, p.y * m_scale.y + m_offset.y,
                p.z * m_scale.z + m_offset.z};
    }

    /// The finite-difference normal from the hit's values: point and the two tangent axes
    /// in the space the placement starts from, the footprint area of the hit and its
    /// texture-area ratio. The step is √(area·ratio), or 0.001 when that product is not
    /// above 1e-6; luminance differences are taken over step / GetFeatureScale() through
    /// EvaluateAt, and z is step·|scale|.
    Point3D FiniteDifferenceNormal(const Point3D& point, const Point3D& tangent1,
                                   const Point3D& tangent2, float footprintArea,
                                   float areaRatio) const;

  protected:
    Point3D m_offset{0, 0, 0};
    Point3D m_scale{1, 1, 1};
    bool m_local = true;
};

/// A correction that rewrites a colour in place.
using ColorCorrection = void (*)(RGB& color);

/// A process-wide decoding of the colours that a consumer reads from its textures: with
/// the square flag set each channel is squared, otherwise the correction is applied when
/// one is set. The value is stored for the consumers that need the correction's exponent.
/// Set is called only while no render runs and Decode during renders; each field is an
/// atomic so that even a misplaced call is no data race, and starting the render threads
/// orders them after the last Set, so they always see one consistent setting.
class ColorDecoding {
  public:
    constexpr ColorDecoding() = default;
    ColorDecoding(const ColorDecoding&) = delete;
    ColorDecoding& operator=(const ColorDecoding&) = delete;

    void Set(ColorCorrection correction, float value, bool square) {
        m_correction.store(correction, std::memory_order_relaxed);
        m_value.store(value, std::memory_order_relaxed);
        m_square.store(square, std::memory_order_relaxed);
    }
    ColorCorrection GetCorrection() const { return m_correction.load(std::memory_order_relaxed); }
    float GetValue() const { return m_value.load(std::memory_order_relaxed); }
    bool IsSquaring() const { return m_square.load(std::memory_order_relaxed); }

    void Decode(RGB& color) const {
        if (IsSquaring()) {
            color = color * color;
        } else if (const ColorCorrection correction = GetCorrection()) {
            correction(color);
        }
    }

  private:
    std::atomic<ColorCorrection> m_correction{nullptr};
    std::atomic<float> m_value{1.0f};
    std::atomic<bool> m_square{false};
};

}  // namespace vsdk
