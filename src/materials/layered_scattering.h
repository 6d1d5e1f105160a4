// layered_scattering.h: the scattering part of the layered material: a weighted sum of layers.
// Sampling picks one layer by the luminance of its weight colour (uniformly without weights).
#pragma once

#include <memory>
#include <vector>

#include "materials/bsdf.h"

namespace vsdk {

/// Layer i is scaled channel by channel by weight i's colour; layers past the weights count
/// fully, weights past the layers count in the selection total but scatter nothing. The
/// layer pointers do not own; a null layer reads as the default BSDF, an empty weight as black.
class LayeredBSDF : public BSDF {
  public:
    /// Configuration: rebinds the lists (never while rendering).
    void SetLayers(std::vector<BSDF*> layers) { m_layers = std::move(layers); }
    void SetWeights(std::vector<Handle<TextureEvaluator>> weights) {
        m_weights = std::move(weights);
    }
    uint32_t GetLayerCount() const { return static_cast<uint32_t>(m_layers.size()); }

    VSDK_BSDF_SCATTERING_OVERRIDES;
    VSDK_BSDF_CHANNEL_OVERRIDES;
    float GetGlossyShare() const override;
    float GetGlossyShareMasked(int32_t mask) const override;
    float GetGlossyShareAt(HitRecord& hit) const override;
    float GetGlossyShareAtMasked(HitRecord& hit, int32_t mask) const override;
    float GetRefractiveIndex(Handle<DispersionIndices>* dispersion) const override;
    bool SetOuterMedium(float index, const Handle<DispersionIndices>* dispersion) override;

  protected:
    const BSDF& Layer(size_t i) const;
    /// The layers' mean of one per-layer figure, or with weights their luminance-weighted
    /// mixture over the weight total; 0 without layers or with a non-positive total.
    template <typename Figure>
    float Mixture(const Point3D& wo, HitRecord& hit, Figure figure) const;

    /// Layer i's scattering part and weight i's evaluator (both non-owning).
    std::vector<BSDF*> m_layers;
    std::vector<Handle<TextureEvaluator>> m_weights;
    /// Default scatterers put into empty layer cells by SetOuterMedium.
    std::vector<std::unique_ptr<BSDF>> m_ownedDefaults;
};

}  // namespace vsdk
