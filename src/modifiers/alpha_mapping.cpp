// alpha_mapping.cpp: the "Alpha Mapping" module: hits count where the mask is bright enough.
// Unlabelled, its parameter group is called "Clip Mapping".
#include "modifiers/alpha_mapping.h"

#include "interaction/hit_record.h"

namespace vsdk {

namespace {

constexpr ParameterSpec kThreshold{"Threshold", ParameterType::kReal, nullptr, {}, {0, 1, 1}};
constexpr const char* kGroupNames[] = {"Clip Mapping"};

}  // namespace

bool AlphaMapping::IsVoid() const {
    return m_threshold <= 0.0f || m_slot.IsVoid();
}

bool AlphaMapping::Apply(HitRecord& hit) const {
    if (IsVoid()) return true;
    RGB c;
    m_slot.GetEvaluator()->Evaluate({0, 0, 1}, hit, c);
    // Strict, and a NaN sum or threshold refuses the hit.
    return (c.r + c.g) + c.b > 3.0f * m_threshold;
}

const ParameterTable& AlphaMapping::GetParameterTable() const {
    static constexpr auto kParameters =
        SlotRows(Bound(kThreshold, BindMember<ParameterRule::kReal, &AlphaMapping::m_threshold>));
    static constexpr ParameterTable kTable(kParameters, kGroupNames);
    return kTable;
}

}  // namespace vsdk
