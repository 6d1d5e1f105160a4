// ambient_evaluation.h: the "Ambient Evaluation" direct-light estimator.
// Ignores lights and shadows: answers with the colour of the selected scattering components.
#pragma once

#include <cstdint>

#include "direct_light_estimators/direct_light_estimator.h"
#include "module/named_module.h"
#include "module/parameter_table.h"

namespace vsdk {

class Kernel;

/// Renders every visible surface in the colour of its selected components. Parameters:
/// "Enabled" and "./Evaluation/" + "Ambient", "Diffuse", "Specular", "Translucent",
/// "Transmitted", "Reflection", "Refraction", "Transparent" (Boolean; "Diffuse" alone at start).
class AmbientEvaluation final
    : public NamedModule<AmbientEvaluation, TabledModule<DirectLightEstimator>>,
      public KernelEntryPoint {
  public:
    static constexpr const char* kName = "Ambient Evaluation";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kDirectLightEstimator;

    AmbientEvaluation();
    /// Not copied: Clone answers no module.
    AmbientEvaluation(const AmbientEvaluation&) = delete;
    ~AmbientEvaluation() override;

    bool InitializeInWorld(const RenderWorld& world) override;
    bool Shutdown() override;

    bool Estimate(const Point3D& viewPoint, PathVertex& vertex, RGB& out,
                  RandomGenerator* generator, uint32_t thread) const override;
    bool EstimateInMedium(const MediumPoint& point, RGB& out, RandomGenerator* generator,
                          uint32_t thread) const override;

    uint32_t GetEvaluationMask() const { return m_evaluationMask; }

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    uint32_t m_evaluationMask = 2;
};

}  // namespace vsdk
