// ramp_texture.h: the texture module "Ramp Texture": a piecewise-linear gradient through
// colour keys along the sum of the placed coordinates, repeating with period 1.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "textures/evaluator_texture.h"
#include "textures/procedural_texture.h"

namespace vsdk {

/// Keys (colour, position) in index order; the lookup expects ascending positions and
/// skips keys at equal positions, so a ramp can hold a hard step.
class RampEvaluator : public PointPattern<RampEvaluator, PatternEvaluator<EvaluatorKind::kRamp>> {
  public:
    void GetAverageColor(RGB& out) const override;
    bool IsBlack() const override;
    bool IsUniform() const override;

    uint32_t GetKeyCount() const { return static_cast<uint32_t>(m_colors.Size()); }
    /// The ramp colour at q: black without keys, the one key's colour with one.
    RGB PatternColor(const Point3D& q, HitRecord* hit) const;

  protected:
    /// The colour at ramp parameter t.
    RGB Lookup(float t) const;

    Array<RGB> m_colors;
    Array<float> m_positions;
    RGB m_average{0, 0, 0};
};

/// Commands "Add Color" (a black key at 0) and "Remove Colors" (no keys, black average).
/// Parameters:
///   "Color #i" RGB, "Position #i" Real per key i (i below 4096; setting past the end adds
///   black keys at 0)  (group "Ramp Options", after the two commands)
///   "Offset X/Y/Z" Real 0, "Scale X/Y/Z" Real 1, "Local" Boolean true  (group "Coordinates")
class RampTexture final : public EvaluatorTexture<RampTexture, RampEvaluator> {
  public:
    static constexpr const char* kName = "Ramp Texture";

    /// Indices of "Color #" and "Position #" from this up are refused.
    static constexpr uint32_t kMaxKeys = 4096;

    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;
    Array<String> GetParameterNames(ModuleGroup* context) override;
    uint32_t GetParameterType(const String& name, ModuleGroup* context) override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;
    uint32_t GetParameterGroupSize(uint32_t group) const override;
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override;
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    /// The key a "Color #" or "Position #" name addresses; false for other names and for
    /// indices that are signed, missing or not below kMaxKeys.
    static bool ParseKey(const String& name, bool& color, uint32_t& index);
    /// "Color #i" or "Position #i".
    static String KeyName(bool color, uint32_t index);
};

}  // namespace vsdk
