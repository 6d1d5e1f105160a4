// weighted_texture.h: the texture module "Weighted Texture": a weighted sum of layer textures.
// Weights are plain factors, neither clamped nor normalised.
#pragma once

#include <cstdint>

#include "textures/texture_member_list.h"

namespace vsdk {

/// The sum of w_i times layer i's colour (or normal). Weight i belongs to layer i; a layer
/// without a weight (possible after a hand-over) counts with weight 0.
class WeightedEvaluator : public CombiningEvaluator<WeightedEvaluator, EvaluatorKind::kWeighted> {
  public:
    Point3D EvaluateNormal(HitRecord& hit) const override;
    /// Layers of weight exactly 0 are skipped (a NaN weight counts).
    bool IsBlack() const override;
    bool IsUniform() const override;
    bool IsViewDependent() const override;

    /// The weight of layer i, 0 when it has none.
    float GetWeight(uint32_t i) const;
    /// Stores the weight of layer i when it has one; false otherwise.
    bool SetWeight(uint32_t i, float weight);
    uint32_t GetWeightCount() const { return static_cast<uint32_t>(m_weights.Size()); }

    // The layer list changes, with the weights in step.
    void AppendLayer(const Handle<Texture>& owner);
    void RemoveLayer(uint32_t index);
    void ClearLayers();
    void TakeLayers(const WeightedEvaluator& other);

    /// The sum of each layer's colour, written by color(layer, out), times its weight.
    template <class LayerColor>
    void Combine(RGB& out, LayerColor color) const {
        RGB sum, layer;
        for (uint32_t i = 0; i < GetLayerCount(); ++i) {
            color(GetLayer(i), layer);
            sum += layer * GetWeight(i);
        }
        out = sum;
    }

  protected:
    Array<float> m_weights;
};

/// Layers are created by "Add " + a texture name (weight 1), appended by SetChildByName
/// (weight 1), removed by "./" + label + "/Remove" or "Remove All".
/// Parameters: "Weight #<i>" (Real) per layer, group "Weighting"; also label + ":Weight" for
/// the first layer whose label begins the name (not listed).
class WeightedTexture final : public CompositeTexture<WeightedTexture, WeightedEvaluator> {
  public:
    static constexpr const char* kName = "Weighted Texture";

    WeightedTexture() = default;
    /// One weight per layer, in layer order.
    WeightedTexture(const Array<Handle<Texture>>& layers, const Array<float>& weights);

    Array<String> GetParameterNames(ModuleGroup* context) override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;
    uint32_t GetParameterGroupCount() const override;
    String GetParameterGroupName(uint32_t group) const override;
    uint32_t GetParameterGroupSize(uint32_t group) const override;
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override;
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override;

  private:
    /// The layer a weight name addresses; false when the name is no weight name. index is
    /// −1 for a "Weight #" name with no readable index below the layer count.
    bool FindWeight(const String& name, int32_t& index, bool& numbered) const;
};

}  // namespace vsdk
