// alpha_mapping.cpp: the "Alpha Mapping" module: hits count where the mask is bright enough.
// Unlabelled, its parameter group is called "Clip Mapping".
#include "modifiers/alpha_mapping.h"

#include "interaction/hit_record.h"

namespace vsdk {

namespace {

constexpr const char* kThreshold = "Threshold";
constexpr const char* kGroupName = "Clip Mapping";

constexpr ParameterSpec kParameters[] = {
    {kThreshold, ParameterType::kReal, nullptr, {}, {0, 1, 1}},
    kSlotBitmapSpec,
    kSlotFilenameSpec,
    kSlotSmoothSpec,
};
constexpr const char* kGroupNames[] = {kGroupName};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

}  // namespace

bool AlphaMapping::IsVoid() const {
    return m_threshold <= 0.0f || m_slot.IsVoid();
}

Handle<Module> AlphaMapping::Clone() const {
    auto* copy = new AlphaMapping(*this);
    copy->m_slot.CloneTexture();
    return Handle<Module>(copy);
}

bool AlphaMapping::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (name.Equals(kThreshold)) {
        value = ParameterValue::Real(m_threshold);
        return true;
    }
    return name.Equals(kSlotBitmapSpec.name) && m_slot.GetBitmap(value);
}

bool AlphaMapping::SetParameter(const String& name, const ParameterValue& value,
                                ModuleGroup* context) {
    if (name.Equals(kThreshold)) {
        m_threshold = value.GetReal();
        return true;
    }
    return m_slot.SetParameter(name, value, context);
}

String AlphaMapping::GetParameterGroupName(uint32_t group) const {
    if (group != 0) return String();
    return GetLabelRefConst().IsEmpty() ? String(kGroupName) : GetLabelRefConst();
}

bool AlphaMapping::Apply(HitRecord& hit) const {
    if (IsVoid()) return true;
    RGB c;
    m_slot.GetEvaluator()->Evaluate({0, 0, 1}, hit, c);
    // Strict, and a NaN sum or threshold refuses the hit.
    return (c.r + c.g) + c.b > 3.0f * m_threshold;
}

const ParameterTable& AlphaMapping::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
