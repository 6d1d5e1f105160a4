// component_material.cpp: the record layouts of the BSDF bridge's forwarded queries.
// Words the query has no argument for stay null; the last word is always the bridge.
#include "materials/component_material.h"

#include "foundation/hit_record.h"

namespace vsdk {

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

}  // namespace vsdk
