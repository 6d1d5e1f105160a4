// combined_texture.cpp: the product of member colours and its normal.
// A single member is passed straight through.
#include "textures/combined_texture.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = CombinedTexture::kName;
/// The direction along which member colours are taken for the normal's weights.
constexpr Point3D kNormalDirection{0, 0, 1};

}  // namespace

void CombinedEvaluator::Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const {
    if (GetLayerCount() == 1) return GetLayer(0).Evaluate(direction, hit, out);
    RGB product(1, 1, 1), member;
    for (uint32_t i = 0; i < GetLayerCount(); ++i) {
        GetLayer(i).Evaluate(direction, hit, member);
        product = product * member;
    }
    out = product;
}

void CombinedEvaluator::EvaluateAt(float x, float y, float z, RGB& out) const {
    if (GetLayerCount() == 1) return GetLayer(0).EvaluateAt(x, y, z, out);
    RGB product(1, 1, 1), member;
    for (uint32_t i = 0; i < GetLayerCount(); ++i) {
        GetLayer(i).EvaluateAt(x, y, z, member);
        product = product * member;
    }
    out = product;
}

void CombinedEvaluator::GetAverageColor(RGB& out) const {
    if (GetLayerCount() == 1) return GetLayer(0).GetAverageColor(out);
    RGB product(1, 1, 1), member;
    for (uint32_t i = 0; i < GetLayerCount(); ++i) {
        GetLayer(i).GetAverageColor(member);
        product = product * member;
    }
    out = product;
}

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

int CombinedEvaluator::GetKind() const {
    return EvaluatorKind::kCombined;
}

bool CombinedEvaluator::IsBlack() const {
    for (uint32_t i = 0; i < GetLayerCount(); ++i) {
        if (GetLayer(i).IsBlack()) return true;
    }
    return false;
}

bool CombinedEvaluator::IsWhite() const {
    for (uint32_t i = 0; i < GetLayerCount(); ++i) {
        if (!GetLayer(i).IsWhite()) return false;
    }
    return true;
}

bool CombinedEvaluator::IsUniform() const {
    for (uint32_t i = 0; i < GetLayerCount(); ++i) {
        if (!GetLayer(i).IsUniform()) return false;
    }
    return true;
}

bool CombinedEvaluator::IsViewDependent() const {
    for (uint32_t i = 0; i < GetLayerCount(); ++i) {
        if (GetLayer(i).IsViewDependent()) return true;
    }
    return false;
}

CombinedTexture::CombinedTexture(const Array<Handle<Texture>>& members) {
    for (const Handle<Texture>& member : members)
        m_list.Append(member);
    m_list.FillEmptyCells();
    BindLayers(m_list.Members());
}

String CombinedTexture::GetName() const {
    return kModuleName;
}

}  // namespace vsdk
