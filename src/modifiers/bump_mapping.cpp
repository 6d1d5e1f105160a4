// bump_mapping.cpp: the "Bump Mapping" module: the slot's texture tilts the shading normal.
// The strength scales only the tangential part, so larger strengths tilt further.
#include "modifiers/bump_mapping.h"

#include "interaction/hit_record.h"
#include "modifiers/perturbed_normal.h"

namespace vsdk {

namespace {

constexpr ParameterSpec kStrength{"Strength", ParameterType::kReal, nullptr, {}, {0, 1, 1}};
constexpr const char* kGroupNames[] = {BumpMapping::kName};

}  // namespace

bool BumpMapping::IsVoid() const {
    return m_strength == 0.0f || m_slot.IsVoid();
}

bool BumpMapping::Apply(HitRecord& hit) const {
    // Not above 0 includes NaN: a negative strength does nothing although it is not void.
    if (!(m_strength > 0.0f)) return false;
    const TextureEvaluator* evaluator = m_slot.GetEvaluator();
    if (evaluator == nullptr) return false;
    const Point3D n = evaluator->EvaluateNormal(hit);
    const Transform frame = hit.GetRotatedFrame(0.0f);
    const Point3D p = frame.Column(0) * (m_strength * n.x) + frame.Column(1) * (m_strength * n.y) +
                      frame.Column(2) * n.z;
    return ApplyPerturbedNormal(hit, p);
}

const ParameterTable& BumpMapping::GetParameterTable() const {
    static constexpr auto kParameters =
        SlotRows(Bound(kStrength, BindMember<ParameterRule::kReal, &BumpMapping::m_strength>));
    static constexpr ParameterTable kTable(kParameters, kGroupNames);
    return kTable;
}

}  // namespace vsdk
