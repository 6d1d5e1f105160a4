// normal_mapping.cpp: the "Normal Mapping" module: the slot's colour is a tangent-space normal.
// Red and green are centred on 0.5 and blue halved, so (0.5, 0.5, 1) keeps the normal.
#include "modifiers/normal_mapping.h"

#include "interaction/hit_record.h"
#include "modifiers/perturbed_normal.h"

namespace vsdk {

namespace {

constexpr ParameterSpec kParameters[] = {
    kSlotBitmapSpec,
    kSlotFilenameSpec,
    kSlotSmoothSpec,
};
constexpr const char* kGroupNames[] = {NormalMapping::kName};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

}  // namespace

bool NormalMapping::IsVoid() const {
    return m_slot.IsVoid();
}

bool NormalMapping::Apply(HitRecord& hit) const {
    // A uniform texture has no effect at all, unlike with the bump mapping.
    if (IsVoid()) return false;
    RGB c;
    m_slot.GetEvaluator()->Evaluate({0, 0, 1}, hit, c);
    const Point3D m{c.r - 0.5f, c.g - 0.5f, 0.5f * c.b};
    const Transform frame = hit.GetRotatedFrame(0.0f);
    const Point3D p = frame.Column(0) * m.x + frame.Column(1) * m.y + frame.Column(2) * m.z;
    return ApplyPerturbedNormal(hit, p);
}

const ParameterTable& NormalMapping::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
