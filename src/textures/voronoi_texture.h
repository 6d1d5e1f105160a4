// voronoi_texture.h: the texture module "Voronoi Texture": cellular noise coloured by how
// close a point lies to the border between its two nearest feature points.
#pragma once

#include <cstdint>

#include "textures/evaluator_texture.h"
#include "textures/procedural_texture.h"

namespace vsdk {

/// The process-wide feature table: 10 × 10 × 10 cells of four points in [0, 1), 12,000
/// floats, cell (i, j, k) at i·1200 + j·120 + k·12. Built once on first use from a private
/// generator of the C library's algorithm seeded with 1.
const float* GetVoronoiFeatures();

/// d = F2 − F1 of the nearest feature points: the plateau colour below the plateau width,
/// the ridge colour up to plateau + ridge width, the cell colour beyond; with differentials
/// the borders are blended over their width.
class VoronoiEvaluator
    : public PointPattern<VoronoiEvaluator, PatternEvaluator<EvaluatorKind::kVoronoi>> {
  public:
    /// The mean of the three colours.
    void GetAverageColor(RGB& out) const override;

    /// F2 − F1 at texture-space point p, the −1 of an unset distance included.
    static float FeatureDistance(const Point3D& p);
    /// At a hit with differentials the borders are blended.
    RGB PatternColor(const Point3D& q, HitRecord* hit) const;

  protected:
    RGB m_cell{1, 1, 1};
    RGB m_ridge{0, 0, 0};
    RGB m_plateau{0.5f, 0.5f, 0.5f};
    float m_ridgeWidth = 0.2f;
    float m_plateauWidth = 0.1f;
};

inline constexpr char kVoronoiTextureName[] = "Voronoi Texture";
/// Parameters:
///   "Cell Color" RGB white, "Ridge Color" RGB black, "Plateau Color" RGB grey 0.5
///   "Offset X/Y/Z" Real 0, "Scale X/Y/Z" Real 1, "Local" Boolean true  (group "Coordinates")
///   "Ridge" Real 0.2, "Plateau" Real 0.1
using VoronoiTexture = TableTexture<VoronoiEvaluator, kVoronoiTextureName>;
template <>
const ParameterTable& VoronoiTexture::GetParameterTable() const;

}  // namespace vsdk
