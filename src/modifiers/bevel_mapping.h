// bevel_mapping.h: the intersection modifier "Bevel Mapping": rounded-looking mesh edges.
// Near a crease of the hit triangle the shading normal bends towards the neighbour's face.
#pragma once

#include "modifiers/intersection_modifier.h"
#include "module/named_module.h"
#include "module/parameter_table.h"

namespace vsdk {

/// Parameters: "Thickness" Real (band width each side of an edge, in hundredths of a model
/// unit; 0 at first, which is void) and "Smoothing Angle" Real degrees (45 at first; also
/// decimal text; options "0" to "90" in steps of 5).
class BevelMapping final : public NamedModule<BevelMapping, TabledModule<IntersectionModifier>> {
  public:
    static constexpr const char* kName = "Bevel Mapping";

    /// Thickness 0 or below.
    bool IsVoid() const override;
    /// Group 0 is named by the label.
    String GetParameterGroupName(uint32_t group) const override;

    /// Bends the shading normal near the nearest bevelled edge of the hit triangle; false
    /// (hit unchanged) off the bands, off meshes and for a hit that names no triangle of its
    /// mesh.
    bool Apply(HitRecord& hit) const override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    float m_thickness = 0.0f;
    float m_smoothingAngle = 45.0f;
};

}  // namespace vsdk
