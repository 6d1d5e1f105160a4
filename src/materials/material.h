// material.h: the kind base of the materials and the null material.
// A concrete material is its own scattering function: it derives from Material and BSDF.
#pragma once

#include <cstdint>

#include "interaction/texture_channel_module.h"
#include "interaction/texture_evaluator.h"
#include "materials/bsdf.h"
#include "module/kind_module.h"
#include "module/module.h"

namespace vsdk {

/// A material: scattering at a surface through its BSDF part, texture channels and their
/// evaluator cells. The null material scatters nothing.
class Material
    : public KindModule<ModuleType::kMaterial, "Null Material", TextureChannelModule<Module>> {
  public:
    Material();
    ~Material() override;

    /// The scattering function; the shared default BSDF when the material has none.
    virtual const BSDF& GetBSDF() const;
    /// The scattering function, first creating an own default one when there is none.
    virtual BSDF& GetBSDF();
    virtual uint32_t GetSubMaterialCount() const;
    virtual Handle<Material> GetSubMaterial(uint32_t index) const;
    virtual void Prepare();
    /// Sets the decoding that every material applies to the colours it reads from its
    /// textures (one setting for all materials).
    virtual void SetColorDecoding(ColorCorrection correction, float exponent, bool square);

  private:
    Handle<BSDF> m_bsdf;
};

/// A material module whose scattering part is its own second base Scattering; Base is its
/// module base (Material, or a tabled or named form of it).
template <class Base, class Scattering>
class ScatteringMaterial : public Base, public Scattering {
  public:
    ScatteringMaterial() = default;
    /// A copy of the module part beside a new scattering part.
    explicit ScatteringMaterial(const Base& module) : Base(module) {}

    const BSDF& GetBSDF() const override { return *this; }
    BSDF& GetBSDF() override { return *this; }
};

}  // namespace vsdk
