// shading_settings.h: the scene-wide settings that lights and media read while they shade.
// A scene's global settings answer them; the kinds below the scene see only this much of them.
#pragma once

#include "foundation/point3d.h"
#include "foundation/rgb.h"

namespace vsdk {

/// The sky and the in-scattering step of a scene, as sky portals and fog media read them at
/// each query. Called from every render thread at once; answering writes nothing.
class ShadingSettings {
  public:
    /// The sky radiance seen in a world direction of any length.
    virtual RGB GetSkyRadiance(const Point3D& direction) const = 0;
    /// The sky's mean colour, for ambient lighting (black for the non-sky backgrounds).
    virtual RGB GetSkyAmbientColor() const = 0;
    /// Whether the sky sends light at all (see SkyEmits in scene/global_settings.h).
    virtual bool SkySendsLight() const = 0;
    /// "Scatter Density": the step length of in-scattering along a medium segment.
    virtual float GetScatterDensity() const = 0;

  protected:
    ~ShadingSettings() = default;
};

/// How a light that shows a scene's sky reaches that scene's settings: it is asked at each
/// query, so the light sees whatever settings the scene holds then.
class ShadingSettingsSource {
  public:
    virtual ~ShadingSettingsSource() = default;
    /// The scene's settings now (its default settings while it holds none); null once the
    /// scene is gone.
    virtual const ShadingSettings* Current() const = 0;
};

}  // namespace vsdk
