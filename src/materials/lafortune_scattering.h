// lafortune_scattering.h: the scattering part of the Lafortune material: Lambert plus any number
// of generalised cosine lobes, sampled uniformly over the hemisphere.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "materials/bsdf.h"

namespace vsdk {

/// One generalised cosine lobe: (Cx·ox·ix + Cy·oy·iy + Cz·oz·iz)^exponent where the bracket
/// is positive, coloured by its evaluator cell. The defaults peak in the mirror direction.
struct LafortuneLobe {
    Handle<TextureEvaluator> evaluator;
    float cx = -1.0f;
    float cy = -1.0f;
    float cz = 1.0f;
    float exponent = 128.0f;
};

/// How the lobes are attenuated, in the flags' bits 1-2 ("Specular Attenuation").
struct LafortuneAttenuation {
    enum : uint32_t { kCosine = 0, kFresnel = 1, kNone = 2 };
};

/// A Lambertian diffuse lobe (component 2) and the glossy lobes (component 8). Sampling is
/// uniform over the hemisphere of wo whatever the lobes, so every weight is Evaluate over
/// the uniform density. Exponents are stored as set; scattering uses max(n, 0).
class LafortuneBSDF : public BSDF {
  public:
    /// Bit 0 of the flags: the lobes take part in sampling without the forcing bit.
    static constexpr uint32_t kSpecularSamplingFlag = 1;
    static constexpr uint32_t kAttenuationShift = 1;
    static constexpr uint32_t kAttenuationMask = 3;

    VSDK_BSDF_SCATTERING_OVERRIDES;
    VSDK_BSDF_CHANNEL_OVERRIDES;

  protected:
    uint32_t Attenuation() const { return (m_flags >> kAttenuationShift) & kAttenuationMask; }

    Handle<TextureEvaluator> m_diffuse;
    Array<LafortuneLobe> m_lobes;
    float m_indexOfRefraction = 1.0f;
    uint32_t m_flags = 0;

  private:
    /// The component bits that take part in sampling for mask.
    int32_t SampledBits(int32_t mask) const;
    /// The summed undecoded luminance of the parts in bits (black lobes included).
    float Albedo(const Point3D& wo, HitRecord& hit, int32_t bits) const;
    /// The lobe attenuation for the pair.
    float Attenuate(const Point3D& wo, const Point3D& wi) const;
};

}  // namespace vsdk
