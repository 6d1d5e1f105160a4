// simple_fog_interior.h: the "Simple Fog Interior", a homogeneous participating medium.
// Per-channel extinction with a floor, uniform emission and isotropic scattering.
#pragma once

#include <cstdint>

#include "foundation/rgb.h"
#include "interiors/interior.h"
#include "module/kernel_member.h"
#include "module/named_module.h"
#include "module/parameter_table.h"

namespace vsdk {

/// Parameters (name, type, default):
///   "Absorption" RGB (1, 1, 1): scales the attenuated part of the transmittance;
///   "Falloff" RGB (0, 0, 0): extinction per unit length σ; "Emittance Color" RGB (0, 0, 0);
///   "Emittance Intensity" Real 0; "Scatter Color" RGB (1, 1, 1); "Scatter Intensity" Real 0;
///   "Absorption Bias" RGB (0, 0, 0): the floor of the transmittance.
/// Unlisted: "Attenuation Distance" (the half-value distance of the densest channel),
/// "Emittance" and "Scatter" (colour with intensity 1), "Absorption Color" (write-only
/// falloff), "Absorption Intensity" (scales the falloff), "N-K File" (falloff from measured
/// extinction). In-scattering asks the kernel's active direct-light estimator at jittered
/// points, one per "Scatter Density" of the active scene's global settings.
class SimpleFogInterior final : public NamedModule<SimpleFogInterior, TabledModule<Interior>>,
                                public KernelMember,
                                public KernelEntryPoint {
  public:
    static constexpr const char* kName = "Simple Fog Interior";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kInterior;
    /// A new fog with the defaults, labelled with its module name.
    static SimpleFogInterior* NewObject();

    /// At most this many estimator queries per segment, whatever the step length.
    static constexpr uint32_t kMaxStrata = 4096;

    SimpleFogInterior();
    ~SimpleFogInterior() override;
    SimpleFogInterior& operator=(const SimpleFogInterior&) = delete;

    // Module.
    /// No falloff, no emission and no scattering.
    bool IsVoid() const override;
    Handle<Module> Clone() const override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

    // Interior.
    bool GetTransmittance(const Point3D& from, const Point3D& to, RGB& out) const override;
    /// Emission along the segment plus the mean, over jittered strata, of the transmittance
    /// to the start times the direct light, times the scattering coefficient. Neither the
    /// segment length nor the phase function scales the in-scattered part.
    bool IntegrateVolume(const Point3D& from, const Point3D& to, RGB& out,
                         RandomGenerator* generator, uint32_t thread) const override;
    uint32_t EvaluateScattering(const Point3D& wo, const Point3D& point, const Point3D& wi,
                                RGB& out, uint32_t mask) const override;
    /// A free-flight distance with density σ̄·e^(−σ̄t), σ̄ the falloff's luminance. False,
    /// selection probability 0, without scattering, without a positive σ̄ or for a draw of 1.
    bool SampleDistance(const Ray& ray, ScatteringSample& sample, RGB& weight,
                        Point3D& point) const override;
    /// Continues with the probability cap p: a uniform direction with pdf p/(4π) and weight
    /// σs/p, σs the scattering coefficient.
    bool SampleDirection(const Point3D& wo, ScatteringSample& sample, RGB& weight,
                         Point3D& direction) const override;
    float GetPhasePDF(const Point3D& wo, const Point3D& wi) const override;
    float GetScatteringProbability(const Point3D& wo, const Point3D& point,
                                   const ScatteringSample& sample) const override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    struct Optics {
        RGB absorption{1, 1, 1};
        RGB falloff{0, 0, 0};
        RGB absorptionBias{0, 0, 0};
        RGB emittanceColor{0, 0, 0};
        float emittanceIntensity = 0.0f;
        RGB scatterColor{1, 1, 1};
        float scatterIntensity = 0.0f;
    };

    SimpleFogInterior(const SimpleFogInterior& other);

    bool Scatters() const;
    /// The falloff from the extinction coefficient of an N-K file; false, nothing changed,
    /// when the file cannot be read or has fewer than two samples.
    bool LoadNKFile(const String& name);
    /// The light scattered in along the segment (before the scattering coefficient), or
    /// black without an estimator or strata.
    RGB GatherInScattering(const Point3D& from, const Point3D& to, RandomGenerator* generator,
                           uint32_t thread) const;

    Optics m_optics;
    /// A non-owning reference to this fog, handed to the estimator with each medium point.
    Handle<Interior> m_self;
};

}  // namespace vsdk
