// wireframe_texture.h: the texture module "Wireframe Texture": the selected edges of a
// triangular mesh drawn onto its surface with a linear fade.
#pragma once

#include <cstdint>

#include "textures/evaluator_texture.h"
#include "textures/procedural_texture.h"

namespace vsdk {

/// Points within the thickness W of a selected edge (object space) get the wire colour,
/// points beyond W + F the inner colour, linearly between. Shapes without edges show the
/// inner colour.
class WireframeEvaluator : public PatternEvaluator<EvaluatorKind::kWireframe> {
  public:
    /// Edge selection bits.
    enum : uint32_t {
        kAllEdges = 1,
        kSilhouetteEdges = 2,
        kHardOuterEdges = 4,
        kHardInnerEdges = 8,
        kSoftEdges = 16,
        kOpenEdges = 32,
    };

    WireframeEvaluator() = default;

    void Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const override;
    void EvaluateAt(float x, float y, float z, RGB& out) const override;
    void GetAverageColor(RGB& out) const override;
    bool IsBlack() const override;
    bool IsUniform() const override;
    bool IsViewDependent() const override;

  protected:
    struct EdgeFilter;
    static bool FilterEdge(int edge, float& squaredRadius, void* data);

    RGB m_inner{1, 1, 1};
    RGB m_wire{0, 0, 0};
    float m_thickness = 0.01f;
    float m_fadeout = 0.0f;
    uint32_t m_selection = kAllEdges;
    float m_threshold = 30.0f;
};

inline constexpr char kWireframeTextureName[] = "Wireframe Texture";
/// Parameters: "Inner Color" RGB white, "Wire Color" RGB black, "Thickness" Real 0.01,
/// "Fadeout" Real 0, "Hard Edge Threshold" Real 30 (degrees)  (group "Wireframe Options");
/// "All Edges" (on), "Silhouette Edges", "Open Edges", "Soft Edges", "Hard Inner Edges",
/// "Hard Outer Edges" Boolean (group "Edge Selection"); "Hard Edges" (unlisted) both hard bits.
using WireframeTexture = TableTexture<WireframeEvaluator, kWireframeTextureName>;
/// The placement is not among the parameters.
template <>
const ParameterTable& WireframeTexture::GetParameterTable() const;

}  // namespace vsdk
