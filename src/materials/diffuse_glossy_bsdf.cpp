// diffuse_glossy_bsdf.cpp: the two-cell operations of the Ward and Ashikhmin scattering parts.
// Both read the same cells the same way; only their lobes differ.
#include "materials/diffuse_glossy_bsdf.h"

namespace vsdk {

namespace {

constexpr int32_t kDiffuse = ScatteringComponent::kDiffuse;
constexpr int32_t kGlossy = ScatteringComponent::kGlossyReflection;
constexpr int32_t kForceGlossy = ScatteringComponent::kForceGlossySampling;

}  // namespace

bool DiffuseGlossyBSDF::SamplesGlossy(int32_t mask) const {
    return (mask & kGlossy) != 0 && (m_specularSampling || (mask & kForceGlossy) != 0);
}

void DiffuseGlossyBSDF::ReadLuminances(const Point3D& wo, HitRecord& hit, int32_t mask, float& yd,
                                       float& ys) const {
    yd = (mask & kDiffuse) != 0 ? Luminance(EvaluateCell(m_diffuse, wo, hit)) : 0.0f;
    ys = SamplesGlossy(mask) ? Luminance(EvaluateCell(m_specular, wo, hit)) : 0.0f;
}

float DiffuseGlossyBSDF::GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                                  const ScatteringSample& sample) const {
    float yd = 0.0f;
    float ys = 0.0f;
    ReadLuminances(wo, hit, sample.componentMask, yd, ys);
    const float s = yd + ys;
    return s > 0.0f ? UniformSurvival(s, sample) : 0.0f;
}

int32_t DiffuseGlossyBSDF::GetActiveComponents() const {
    return (m_diffuse.IsEmpty() ? 0 : kDiffuse) | (m_specular.IsEmpty() ? 0 : kGlossy);
}

Handle<TextureEvaluator> DiffuseGlossyBSDF::GetComponentEvaluator(int32_t component) const {
    if (component == kDiffuse) return m_diffuse;
    if (component == kGlossy) return m_specular;
    return {};
}

bool DiffuseGlossyBSDF::IsUniform() const {
    return m_diffuse->IsUniform() && m_specular->IsUniform();
}

float DiffuseGlossyBSDF::GetGlossyShare() const {
    return GetGlossyShareMasked(kDiffuse | kGlossy);
}

float DiffuseGlossyBSDF::GetGlossyShareMasked(int32_t mask) const {
    return AverageGlossyShare(m_diffuse, m_specular, mask);
}

float DiffuseGlossyBSDF::GetGlossyShareAt(HitRecord& hit) const {
    return GetGlossyShareAtMasked(hit, kDiffuse | kGlossy);
}

float DiffuseGlossyBSDF::GetGlossyShareAtMasked(HitRecord& hit, int32_t mask) const {
    return GlossyShareAtHit(m_diffuse, m_specular, hit, mask);
}

}  // namespace vsdk
