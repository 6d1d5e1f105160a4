// material.cpp: the defaults of the material kind.
// The own BSDF of the null material is made on first use under a lock, since the null
// material is shared by every thread.
#include "materials/material.h"

#include <mutex>

namespace vsdk {

namespace {
std::mutex& BSDFCreationMutex() {
    static std::mutex* const mutex = new std::mutex();
    return *mutex;
}
}  // namespace

Material::Material() = default;
Material::~Material() = default;

const BSDF& Material::GetBSDF() const {
    return *m_bsdf.Get();
}

BSDF& Material::GetBSDF() {
    std::lock_guard<std::mutex> lock(BSDFCreationMutex());
    return *m_bsdf.GetOrCreate();
}

uint32_t Material::GetSubMaterialCount() const {
    return 0;
}
Handle<Material> Material::GetSubMaterial(uint32_t) const {
    return Handle<Material>();
}

void Material::Prepare() {}

void Material::SetColorDecoding(ColorCorrection correction, float exponent, bool square) {
    GetMaterialColorDecoding().Set(correction, exponent, square);
}

}  // namespace vsdk
