// combined_texture.cpp: the product of member colours and its normal.
// A single member is passed straight through.
#include "textures/combined_texture.h"

namespace vsdk {

namespace {

/// The direction along which member colours are taken for the normal's weights.
constexpr Point3D kNormalDirection{0, 0, 1};

}  // namespace

Point3D CombinedEvaluator::EvaluateNormal(HitRecord& hit) const {
    if (GetLayerCount() == 0) return {0, 0, 1};
    if (GetLayerCount() == 1) return GetLayer(0).EvaluateNormal(hit);
    // One pass: sum holds Σ N_k · Π_{j<i, j≠k} w_j and product Π_{j<i} w_j.
    Point3D sum{0, 0, 0};
    float product = 1.0f;
    RGB color;
    for (uint32_t i = 0; i < GetLayerCount(); ++i) {
        const TextureEvaluator& member = GetLayer(i);
        member.Evaluate(kNormalDirection, hit, color);
        const float weight = color.Luminance();
        const Point3D normal = member.EvaluateNormal(hit);
        sum = sum * weight + normal * product;
        product *= weight;
    }
    return sum;
}

bool CombinedEvaluator::IsBlack() const {
    return AnyLayer(&TextureEvaluator::IsBlack);
}

bool CombinedEvaluator::IsWhite() const {
    return AllLayers(&TextureEvaluator::IsWhite);
}

bool CombinedEvaluator::IsUniform() const {
    return AllLayers(&TextureEvaluator::IsUniform);
}

bool CombinedEvaluator::IsViewDependent() const {
    return AnyLayer(&TextureEvaluator::IsViewDependent);
}

CombinedTexture::CombinedTexture(const Array<Handle<Texture>>& members) {
    for (const Handle<Texture>& member : members)
        m_list.Append(member);
    m_list.FillEmptyCells();
    BindLayers(m_list.Members());
}

}  // namespace vsdk
