// component_material.cpp: the record layouts of the BSDF bridge's forwarded queries, and the
// module around it. Words a query has no argument for stay null; the last is the bridge.
#include "materials/component_material.h"

#include "foundation/hit_record.h"

namespace vsdk {

namespace {

constexpr const char* kUnnamedComponentFolder = "./Component #";

// Copies a text the object handed out and gives the buffer back to it.
String TakeText(const LinkedObject& object, LinkedText text) {
    String copy(text.text != nullptr ? text.text : "");
    object.ReleaseText(text);
    return copy;
}

}  // namespace

PluginBSDF::~PluginBSDF() {
    // Only the last reference of an owning link gives the object back, and the handle must
    // not delete it first: the library that made it frees it.
    if (m_link.GetCountWord() != HandleBlock::kReference + HandleBlock::kOwned) return;
    LinkedMaterialObject* object = m_link.Get();
    m_link.Disown();
    m_link.Reset();
    object->ReleaseObject(object);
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
    : PluginBSDF(std::move(object)) {
    const int32_t count = m_link->GetComponentCount();
    const int32_t size = count > 0 ? count : 0;
    m_components.Initialize(size, 0);
    m_componentEvaluators.Initialize(size, 0);
}

// The textures go first (last to first, as an array's elements do); the evaluator cells of
// the scattering part only borrow from them.
ComponentMaterial::~ComponentMaterial() = default;

String ComponentMaterial::GetName() const {
    return TakeText(*m_link, m_link->GetName());
}

String ComponentMaterial::GetVersion() const {
    return TakeText(*m_link, m_link->GetVersion());
}

String ComponentMaterial::GetDescription() const {
    return TakeText(*m_link, m_link->GetDescription());
}

uint32_t ComponentMaterial::GetChildCount() const {
    return ComponentCount();
}

Handle<Module>* ComponentMaterial::GetChildCell(uint32_t) {
    return nullptr;
}

const Handle<Module>* ComponentMaterial::GetChildCellConst(uint32_t index) const {
    return index < ComponentCount() ? &m_components[index] : nullptr;
}

String ComponentMaterial::GetChildName(uint32_t index) const {
    if (index >= ComponentCount()) return String();
    return GetComponentFolder(index) + m_components[index]->GetLabel();
}

const BSDF& ComponentMaterial::GetBSDF() const {
    return *this;
}

BSDF& ComponentMaterial::GetBSDF() {
    return *this;
}

uint32_t ComponentMaterial::GetTextureChannelCount() const {
    return ComponentCount();
}

Handle<Texture>* ComponentMaterial::GetTextureChannel(uint32_t index) {
    return index < ComponentCount() ? &m_components[index] : nullptr;
}

Handle<TextureEvaluator>* ComponentMaterial::GetEvaluatorCell(uint32_t index) {
    if (index >= ComponentCount() || index >= static_cast<uint32_t>(m_componentEvaluators.Size()))
        return nullptr;
    return &m_componentEvaluators[index];
}

String ComponentMaterial::GetComponentFolder(uint32_t index) const {
    const String name = TakeText(*m_link, m_link->GetComponentName(static_cast<int32_t>(index)));
    if (name.IsEmpty()) return kUnnamedComponentFolder + FormatUnsigned(index) + "/";
    return "./" + name + "/";
}

uint32_t ComponentMaterial::ComponentCount() const {
    return static_cast<uint32_t>(m_components.Size());
}

}  // namespace vsdk
