// bump_mapping.cpp: the "Bump Mapping" module: the slot's texture tilts the shading normal.
// The strength scales only the tangential part, so larger strengths tilt further.
#include "modifiers/bump_mapping.h"

#include "interaction/hit_record.h"
#include "modifiers/perturbed_normal.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = BumpMapping::kName;
constexpr const char* kModuleVersion = BumpMapping::kVersion;
constexpr const char* kStrength = "Strength";

constexpr ParameterSpec kParameters[] = {
    {kStrength, ParameterType::kReal, nullptr, {}, {0, 1, 1}},
    kSlotBitmapSpec,
    kSlotFilenameSpec,
    kSlotSmoothSpec,
};
constexpr const char* kGroupNames[] = {kModuleName};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

}  // namespace

String BumpMapping::GetName() const {
    return kModuleName;
}

String BumpMapping::GetVersion() const {
    return kModuleVersion;
}

bool BumpMapping::IsVoid() const {
    return m_strength == 0.0f || m_slot.IsVoid();
}

Handle<Module> BumpMapping::Clone() const {
    auto* copy = new BumpMapping(*this);
    copy->m_slot.CloneTexture();
    return Handle<Module>(copy);
}

bool BumpMapping::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (name.Equals(kStrength)) {
        value = ParameterValue::Real(m_strength);
        return true;
    }
    return name.Equals(kSlotBitmapSpec.name) && m_slot.GetBitmap(value);
}

bool BumpMapping::SetParameter(const String& name, const ParameterValue& value,
                               ModuleGroup* context) {
    if (name.Equals(kStrength)) {
        m_strength = value.GetReal();
        return true;
    }
    return m_slot.SetParameter(name, value, context);
}

String BumpMapping::GetParameterGroupName(uint32_t group) const {
    return group == 0 ? GetLabel() : String();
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
    return kParameterTable;
}

}  // namespace vsdk
