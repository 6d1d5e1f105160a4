// wood_texture.h: the texture module "Wood Texture": wavy concentric rings around the y axis
// in two flat colours, without noise or filtering.
#pragma once

#include <cstdint>

#include "module/parameter_table.h"
#include "textures/evaluator_texture.h"
#include "textures/placed_texture_evaluator.h"
#include "textures/texture.h"

namespace vsdk {

/// Rings of 0.3 units of radius: 0.2 high, then 0.1 low, shifted by a sine that waves
/// 20 times around the axis and slowly along y.
class WoodEvaluator : public PlacedTextureEvaluator {
  public:
    WoodEvaluator() = default;

    void Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const override;
    void EvaluateAt(float x, float y, float z, RGB& out) const override;
    void GetAverageColor(RGB& out) const override;
    int GetKind() const override;
    bool IsBlack() const override;
    bool IsUniform() const override;

  protected:
    const RGB& Rings(const Point3D& p) const;
    void UpdateAverage() { m_average = (m_low + m_high) * 0.5f; }

    RGB m_low{0.4f, 0.1f, 0.01f};
    RGB m_high{0.95f, 0.8f, 0.3f};
    RGB m_average{0.675f, 0.45f, 0.155f};
};

/// Parameters:
///   "Low Color" RGB (0.4, 0.1, 0.01), "High Color" RGB (0.95, 0.8, 0.3)  (group "Wood Options")
///   "Offset X/Y/Z" Real 0, "Scale X/Y/Z" Real 1, "Local" Boolean true  (group "Coordinates")
class WoodTexture final : public EvaluatorTexture<WoodEvaluator, EvaluatorKind::kWood> {
  public:
    static constexpr const char* kName = "Wood Texture";
    static constexpr const char* kVersion = kTextureVersion;
    static constexpr uint32_t kType = ModuleType::kTexture;

    WoodTexture() = default;

    String GetName() const override;
    String GetVersion() const override;
    Handle<Module> Clone() const override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

  protected:
    const ParameterTable& GetParameterTable() const override;
};

}  // namespace vsdk
