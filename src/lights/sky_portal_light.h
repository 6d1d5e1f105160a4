// sky_portal_light.h: the "Sky Portal Light", an opening through which the scene's sky shines.
// Every point of the carrying surface emits the sky radiance seen back through it.
#pragma once

#include <cstdint>
#include <memory>

#include "interaction/shading_settings.h"
#include "lights/emittance.h"
#include "module/named_module.h"

namespace vsdk {

class Kernel;

/// No parameters, children or commands: the light is the sky of the scene it was last
/// prepared in (Scene::UpdateModelEmitters shows it the scene's sky), read at each query;
/// before that, or once that scene is gone, it is the default settings' sky. The
/// multiplier is never applied. Flags 5.
class SkyPortalLight final : public Emittance, public Emitter, public KernelEntryPoint {
  public:
    static constexpr const char* kName = "Sky Portal Light";

    SkyPortalLight() = default;

    /// From now on the light shows the sky that source answers.
    void ShowSkyOf(std::shared_ptr<const ShadingSettingsSource> source);

    // Module.
    String GetName() const override;
    String GetVersion() const override;
    bool IsVoid() const override;
    Handle<Module> Clone() const override;

    // Emittance.
    const Emitter& GetEmitter() const override { return *this; }
    Emitter& GetEmitter() override { return *this; }

    // Emitter.
    VSDK_EMITTER_OVERRIDES;
    bool GetIntensity(HitRecord& hit, RGB& out) const override;
    bool EvaluateScaledEmission(HitRecord& hit, const Point3D& v, RGB& out) const override;
    float AttenuationOfVector(const Point3D& v) const override;
    float Attenuation(float distance) const override;
    bool IsInverseSquare() const override;
    bool IsUniform() const override;
    /// Black for the colour and image backgrounds, a zero sky intensity, a black sky colour
    /// or a black sky image.
    bool IsBlack() const override;

  private:
    SkyPortalLight(const SkyPortalLight& other) = default;

    /// The settings of the scene shown, or the shared defaults; never creates anything.
    const ShadingSettings& Settings() const;
    /// The sky radiance behind the portal for v in the hit's local frame.
    RGB SkyBehind(HitRecord& hit, const Point3D& v) const;

    std::shared_ptr<const ShadingSettingsSource> m_sky;
};

}  // namespace vsdk
