// sky_portal_light.h: the "Sky Portal Light", an opening through which the scene's sky shines.
// Every point of the carrying surface emits the sky radiance seen back through it.
#pragma once

#include <cstdint>

#include "lights/emittance.h"

namespace vsdk {

class Kernel;
class ShadingSettings;

/// No parameters, children or commands: the light is the active scene's sky, read at each
/// query (a missing scene or settings read as the default settings). The multiplier is
/// never applied. Flags 5.
class SkyPortalLight final : public Emittance, public Emitter {
  public:
    static constexpr const char* kName = "Sky Portal Light";
    /// A new light reading the sky of the kernel last given to SetModuleKernel.
    static SkyPortalLight* NewObject();
    static bool SetModuleKernel(Kernel* kernel);

    explicit SkyPortalLight(Kernel* kernel);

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

    /// The active scene's global settings, or the shared defaults; never creates anything.
    const ShadingSettings& Settings() const;
    /// The sky radiance behind the portal for v in the hit's local frame.
    RGB SkyBehind(HitRecord& hit, const Point3D& v) const;

    Kernel* m_kernel;
};

}  // namespace vsdk
