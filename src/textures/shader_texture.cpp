// shader_texture.cpp: placement and record layout of the evaluator bridge.
// The placed point lives on this stack frame; the object must not keep its address.
#include "textures/shader_texture.h"

#include "foundation/hit_record.h"

namespace vsdk {

namespace {

// Evaluation at a bare point has no view: the object sees the normal direction.
constexpr Point3D kPointEvaluationDirection{0, 0, 1};

}  // namespace

void PluginTextureEvaluator::Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const {
    const Point3D placed = ToTextureSpace(GetSourcePoint(hit));
    const CallWord record[TextureCallWord::kCount] = {
        ToCallWord(direction), ToCallWord(hit), ToCallWord(placed), ToCallWord(out),
        ToCallWord(static_cast<const TextureEvaluator&>(*this))};
    m_link->Evaluate(record);
}

void PluginTextureEvaluator::EvaluateAt(float x, float y, float z, RGB& out) const {
    const Point3D placed = ToTextureSpace({x, y, z});
    const CallWord record[TextureCallWord::kCount] = {
        ToCallWord(kPointEvaluationDirection), nullptr, ToCallWord(placed), ToCallWord(out),
        ToCallWord(static_cast<const TextureEvaluator&>(*this))};
    m_link->Evaluate(record);
}

}  // namespace vsdk
