// component_material.cpp: the record layouts of the BSDF bridge's forwarded queries, and the
// module around it. Words a query has no argument for stay null; the last is the bridge.
#include "materials/component_material.h"

#include "interaction/hit_record.h"
#include "module/linked_object_access.h"

namespace vsdk {

PluginBSDF::~PluginBSDF() {
    ReleaseLinkedObject(m_link);
}

int32_t PluginBSDF::Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                             int32_t) const {
    const CallWord record[MaterialCallWord::kCount] = {
        nullptr,        ToCallWord(wo),  ToCallWord(hit),
        ToCallWord(wi), ToCallWord(out), ToCallWord(static_cast<const BSDF&>(*this))};
    return m_link->Evaluate(record);
}

bool PluginBSDF::CanScatter(const Point3D& wo, HitRecord& hit, const Point3D& wi,
                            int32_t mask) const {
    // Only the flags count: the value goes to a colour of our own and is dropped.
    RGB scratch{0, 0, 0};
    return Evaluate(wo, hit, wi, scratch, mask) != 0;
}

bool PluginBSDF::Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                        Point3D& direction, RGB& weight) const {
    const CallWord record[MaterialCallWord::kCount] = {
        ToCallWord(sample),    ToCallWord(wo),     ToCallWord(hit),
        ToCallWord(direction), ToCallWord(weight), ToCallWord(static_cast<const BSDF&>(*this))};
    return m_link->Sample(record);
}

bool PluginBSDF::SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                                 Point3D& direction, RGB& weight) const {
    const CallWord record[MaterialCallWord::kCount] = {
        ToCallWord(sample),    ToCallWord(wo),     ToCallWord(hit),
        ToCallWord(direction), ToCallWord(weight), ToCallWord(static_cast<const BSDF&>(*this))};
    if (m_link.IsEmpty()) {
        sample.sampleIndex = -1;
        return false;
    }
    const bool result = m_link->SampleComponent(sample.sampleIndex, record);
    // Read again: the object may have ended the sequence.
    if (sample.sampleIndex != -1) ++sample.sampleIndex;
    return result;
}

float PluginBSDF::GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                         const Point3D& wi, bool) const {
    const CallWord record[MaterialCallWord::kCount] = {
        ToCallWord(sample), ToCallWord(wo), ToCallWord(hit),
        ToCallWord(wi),     nullptr,        ToCallWord(static_cast<const BSDF&>(*this))};
    return m_link->GetPDF(record);
}

float PluginBSDF::GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                           const ScatteringSample& sample) const {
    const CallWord record[MaterialCallWord::kCount] = {ToCallWord(sample),
                                                       ToCallWord(wo),
                                                       ToCallWord(hit),
                                                       nullptr,
                                                       nullptr,
                                                       ToCallWord(static_cast<const BSDF&>(*this))};
    return m_link->GetScatteringProbability(record);
}

int32_t PluginBSDF::GetKind() const {
    return ScatteringKind::kForwarding;
}

int32_t PluginBSDF::GetActiveComponents() const {
    return m_link->GetActiveComponents();
}

Handle<TextureEvaluator> PluginBSDF::GetComponentEvaluator(int32_t component) const {
    // Unsigned, so that −1 is past every cell.
    const auto index = static_cast<uint32_t>(m_link->GetComponentEvaluatorIndex(component));
    if (index >= static_cast<uint32_t>(m_componentEvaluators.Size())) return {};
    return m_componentEvaluators[index];
}

ComponentMaterial::ComponentMaterial(Handle<LinkedMaterialObject> object)
    : LinkedComponentModule(std::move(object)) {}

// The textures go first (last to first), then the object, then the evaluator cells of the
// scattering part, which only borrow from the textures.
ComponentMaterial::~ComponentMaterial() = default;

Handle<Module> ComponentMaterial::Clone() const {
    return Handle<Module>(new ComponentMaterial(*this));
}

const BSDF& ComponentMaterial::GetBSDF() const {
    return *this;
}

BSDF& ComponentMaterial::GetBSDF() {
    return *this;
}

String ComponentMaterial::GetComponentFolder(uint32_t index) const {
    return ComponentTextures::Folder(Object(), index);
}

}  // namespace vsdk
