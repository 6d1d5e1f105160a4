// edge_emphasis.h: the radiance modifier "Edge Emphasis": outlines along a mesh's edges.
// Silhouette and border edges draw at full width, creases narrower by their ratio.
#pragma once

#include <cstdint>

#include "foundation/rgb.h"
#include "modifiers/radiance_modifier.h"
#include "module/named_module.h"
#include "module/parameter_table.h"

namespace vsdk {

/// Parameters: "Color" RGB black; "Umbra" Real 0 (half-width of the full-colour band, in
/// hundredths of a model unit); "Penumbra Ratio" Real 1 (fade band per umbra); "Inner Edge
/// Ratio" Real 0.1 (crease weight, 0 or less ignores creases); "Inner Edge Angle" Real 45
/// degrees (also decimal text; options "0" to "90" in steps of 5). Group "Edge Outline".
class EdgeEmphasis final : public NamedModule<EdgeEmphasis, TabledModule<RadianceModifier>> {
  public:
    static constexpr const char* kName = "Edge Emphasis";

    /// The defaults, labelled with the module name.
    EdgeEmphasis();

    /// Umbra 0 or below.
    bool IsVoid() const override;

    /// Blends the radiance towards the colour near the outline and crease edges of the hit
    /// triangle and of the triangles around its corners; false (radiance kept) off the
    /// bands, off meshes and for a hit that names no triangle of its mesh.
    bool Modify(HitRecord& hit, RGB& radiance) const override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    RGB m_color{0, 0, 0};
    float m_umbra = 0.0f;
    float m_penumbraRatio = 1.0f;
    float m_innerEdgeRatio = 0.1f;
    float m_innerEdgeAngle = 45.0f;
};

}  // namespace vsdk
