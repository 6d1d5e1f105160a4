// synthesis_texture.cpp: the chained evaluation of the "Synthesis Texture".
// Only the first member sees the hit; the others are evaluated at colours.
#include "textures/synthesis_texture.h"

namespace vsdk {

void SynthesisEvaluator::Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const {
    if (GetLayerCount() == 0) {
        out = RGB();
        return;
    }
    // If member 0 gives (0.2, 0.5, 1), member 1 is evaluated at x = 0.2, y = 0.5, z = 1. A single
    // member's colour passes through Chain unchanged.
    RGB color;
    GetLayer(0).Evaluate(direction, hit, color);
    Chain(color);
    out = color;
}

void SynthesisEvaluator::EvaluateAt(float x, float y, float z, RGB& out) const {
    if (GetLayerCount() == 0) {
        out = RGB();
        return;
    }
    RGB color;
    GetLayer(0).EvaluateAt(x, y, z, color);
    Chain(color);
    out = color;
}

void SynthesisEvaluator::GetAverageColor(RGB& out) const {
    if (GetLayerCount() == 0) {
        out = RGB();
        return;
    }
    // Earlier members only choose the point at which the last one is read, so its average stands
    // for the whole chain; IsBlack follows the same reasoning.
    GetLayer(GetLayerCount() - 1).GetAverageColor(out);
}

Point3D SynthesisEvaluator::EvaluateNormal(HitRecord& hit) const {
    if (GetLayerCount() == 0) return {0, 0, 1};
    if (GetLayerCount() == 1) return GetLayer(0).EvaluateNormal(hit);
    // Starts from the neutral factor. Each member is asked at the hit itself, not along the colour
    // chain: (0.5, 0, 1) and (0.5, 1, 2) give (0.25, 0, 2).
    Point3D product{1, 1, 1};
    for (uint32_t i = 0; i < GetLayerCount(); ++i) {
        const Point3D normal = GetLayer(i).EvaluateNormal(hit);
        product = {product.x * normal.x, product.y * normal.y, product.z * normal.z};
    }
    return product;
}

int SynthesisEvaluator::GetKind() const {
    return EvaluatorKind::kSynthesis;
}

bool SynthesisEvaluator::IsBlack() const {
    return GetLayerCount() == 0 || GetLayer(GetLayerCount() - 1).IsBlack();
}

// A uniform member gives the same colour at whatever point it receives, so the members after it
// start from a fixed point.
bool SynthesisEvaluator::IsUniform() const {
    return AnyLayer(&TextureEvaluator::IsUniform);
}

bool SynthesisEvaluator::IsViewDependent() const {
    return GetLayerCount() > 0 && GetLayer(0).IsViewDependent();
}

void SynthesisEvaluator::Chain(RGB& color) const {
    for (uint32_t i = 1; i < GetLayerCount(); ++i) {
        const RGB point = color;
        GetLayer(i).EvaluateAt(point.r, point.g, point.b, color);
    }
}

}  // namespace vsdk
