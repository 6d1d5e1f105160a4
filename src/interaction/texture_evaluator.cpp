// texture_evaluator.cpp: the base answers of evaluators: black, uniform and flat.
// The base instance is the default evaluator of every empty evaluator handle.
#include "interaction/texture_evaluator.h"

namespace vsdk {

TextureEvaluator::~TextureEvaluator() = default;

void TextureEvaluator::Evaluate(const Point3D&, HitRecord&, RGB& out) const {
    out = RGB{};
}

void TextureEvaluator::EvaluateAt(float, float, float, RGB& out) const {
    out = RGB{};
}

void TextureEvaluator::GetAverageColor(RGB& out) const {
    out = RGB{};
}

Point3D TextureEvaluator::EvaluateNormal(HitRecord&) const {
    return {0, 0, 1};
}

int TextureEvaluator::GetKind() const {
    return EvaluatorKind::kBase;
}

int TextureEvaluator::GetValueKind() const {
    return 2;
}

bool TextureEvaluator::IsBlack() const {
    return true;
}

bool TextureEvaluator::IsWhite() const {
    return false;
}

bool TextureEvaluator::IsUniform() const {
    return true;
}

bool TextureEvaluator::IsViewDependent() const {
    return false;
}

bool TextureEvaluator::HasPlacement() const {
    return false;
}

}  // namespace vsdk
