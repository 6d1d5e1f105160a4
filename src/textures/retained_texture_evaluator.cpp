// retained_texture_evaluator.cpp: forwarding to a retained texture and handing a shared cell over.
// The hand-over is configuration: no render reads the cell meanwhile.
#include "textures/retained_texture_evaluator.h"

namespace vsdk {

TextureEvaluator& RetainedTextureEvaluator::Target() const {
    TextureEvaluator* evaluator = m_texture->GetEvaluator();
    return evaluator != nullptr ? *evaluator : *Handle<TextureEvaluator>::Default();
}

void RetainedTextureEvaluator::Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const {
    Target().Evaluate(direction, hit, out);
}

void RetainedTextureEvaluator::EvaluateAt(float x, float y, float z, RGB& out) const {
    Target().EvaluateAt(x, y, z, out);
}

void RetainedTextureEvaluator::GetAverageColor(RGB& out) const {
    Target().GetAverageColor(out);
}

Point3D RetainedTextureEvaluator::EvaluateNormal(HitRecord& hit) const {
    return Target().EvaluateNormal(hit);
}

int RetainedTextureEvaluator::GetKind() const {
    return Target().GetKind();
}

int RetainedTextureEvaluator::GetValueKind() const {
    return Target().GetValueKind();
}

bool RetainedTextureEvaluator::IsBlack() const {
    return Target().IsBlack();
}

bool RetainedTextureEvaluator::IsWhite() const {
    return Target().IsWhite();
}

bool RetainedTextureEvaluator::IsUniform() const {
    return Target().IsUniform();
}

bool RetainedTextureEvaluator::IsViewDependent() const {
    return Target().IsViewDependent();
}

TextureEvaluator& EvaluatorBehind(const Handle<TextureEvaluator>& cell) {
    TextureEvaluator* evaluator = cell.Get();
    if (const auto* retained = dynamic_cast<const RetainedTextureEvaluator*>(evaluator))
        return retained->Target();
    return *evaluator;
}

void LetGoOfTexture(const Handle<Texture>& texture, Handle<TextureEvaluator>& cell) {
    if (texture.IsEmpty() || !cell.IsShared()) return;
    if ((cell.GetCountWord() & HandleBlock::kOwned) != 0) return;
    if (cell.Get() != texture->GetEvaluator()) return;
    cell.ReplaceObject(new RetainedTextureEvaluator(texture));
}

}  // namespace vsdk
