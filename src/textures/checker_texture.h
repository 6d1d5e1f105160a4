// checker_texture.h: the texture module "Checker Texture": a 3-D checkerboard of two colours.
// Made by name, directly, or as a clone.
#pragma once

#include <cstdint>

#include "module/parameter_table.h"
#include "textures/evaluator_texture.h"
#include "textures/placed_texture_evaluator.h"
#include "textures/texture.h"

namespace vsdk {

/// Cubes of edge 1/8 of a texture-space unit alternate between the low and the high colour;
/// the cube on the positive side of the origin is high.
class CheckerEvaluator : public PlacedTextureEvaluator {
  public:
    CheckerEvaluator() = default;

    void Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const override;
    void EvaluateAt(float x, float y, float z, RGB& out) const override;
    void GetAverageColor(RGB& out) const override;
    int GetKind() const override;
    bool IsBlack() const override;
    bool IsUniform() const override;
    float GetFeatureScale() const override;

    const RGB& GetLowColor() const { return m_low; }
    const RGB& GetHighColor() const { return m_high; }
    void SetColors(const RGB& low, const RGB& high);

  protected:
    /// The colour of the cube holding p (before placement).
    const RGB& Pattern(const Point3D& p) const;

    RGB m_low{0, 0, 0};
    RGB m_high{1, 1, 1};
    RGB m_average{0.5f, 0.5f, 0.5f};
};

/// Parameters:
///   "Low Color", "High Color"  RGB  black, white  (group "Checker Options")
///   "Offset X/Y/Z" Real 0, "Scale X/Y/Z" Real 1, "Local" Boolean true  (group "Coordinates")
class CheckerTexture final : public EvaluatorTexture<CheckerEvaluator, EvaluatorKind::kChecker> {
  public:
    static constexpr const char* kName = "Checker Texture";
    static constexpr const char* kVersion = kTextureVersion;
    static constexpr uint32_t kType = ModuleType::kTexture;

    CheckerTexture() = default;

    // Module.
    String GetName() const override;
    String GetVersion() const override;
    Handle<Module> Clone() const override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

    // Texture.

  protected:
    const ParameterTable& GetParameterTable() const override;
};

}  // namespace vsdk
