// projector_light.h: the "Projector Light", throwing its texture through a rectangular window.
// Light leaves the origin only through a W × H window at distance F along +z.
#pragma once

#include <cstdint>

#include "lights/emittance.h"

namespace vsdk {

/// Parameters (besides "Color", "Radiance" and "@Base" of every radiance emittance):
///   "Attenuation"   String  "None"
///   "Width"         Real    1   window size along +x
///   "Height"        Real    1   window size along +y
///   "Focal Length"  Real    1   window distance along +z
/// The texture is read at planar (u, v) in [0, 1]² across the window. Flags 5. Sampled
/// directions run to a point drawn uniformly on the window and are not normalised (none for a
/// window without area or at distance 0); their density per steradian is 0 outside it.
class ProjectorLight final : public RadianceLight<ProjectorLight> {
  public:
    static constexpr const char* kName = "Projector Light";

    ProjectorLight();

    // Module.
    /// Item 0 of the one group is always the texture's child name (flag 5).
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override;

    // Emitter.
    VSDK_EMITTER_OVERRIDES;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    friend class RadianceLight<ProjectorLight>;

    ProjectorLight(const ProjectorLight& other) = default;

    /// Whether v crosses the window strictly inside; writes the texture coordinates.
    bool CrossesWindow(const Point3D& v, float& u, float& w) const;
    /// The window texture colour at (u, w), decoded.
    RGB WindowColor(float u, float w) const;

    float m_width = 1.0f;
    float m_height = 1.0f;
    float m_focalLength = 1.0f;
};

}  // namespace vsdk
