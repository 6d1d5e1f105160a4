// material_instance.cpp: binding a "Material Instance" by label and forwarding to its material.
// An empty material cell reads as the shared null material, so reads need no test for it.
#include "materials/material_instance.h"

#include "foundation/log_stream.h"
#include "module/kernel_log.h"
#include "module/kernel_lookup.h"
#include "module/process_state.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = "Material Instance";
constexpr const char* kModuleVersion = "1.02";

}  // namespace

MaterialInstance::~MaterialInstance() = default;

String MaterialInstance::GetName() const {
    return kModuleName;
}

String MaterialInstance::GetVersion() const {
    return kModuleVersion;
}

Handle<Module> MaterialInstance::Clone() const {
    return Handle<Module>(new MaterialInstance(*this));
}

String MaterialInstance::GetLabel() const {
    if (!m_material->GetLabelRefConst().IsEmpty()) return m_material->GetLabel();
    return kModuleName;
}

void MaterialInstance::SetLabel(const String& label) {
    LogStream& log = m_kernel != nullptr ? GetKernelLog(*m_kernel) : *GetProcessLog();
    if (m_kernel != nullptr) {
        for (const Handle<Material>& entry : GetActiveMaterialInstances(*m_kernel)) {
            if (!entry->MatchesLabel(label) || MaterialLeadsTo(*entry, *this)) continue;
            m_material = entry;
            return;
        }
    }
    m_material.Reset();
    log << "Warning: Material \"" << label << "\" does not exist - can not create instance!\n";
}

bool MaterialInstance::MatchesLabel(const String& text) const {
    if (!m_material->GetLabelRefConst().IsEmpty()) return m_material->MatchesLabel(text);
    return text == kModuleName;
}

String& MaterialInstance::GetLabelRef() {
    return Ensure().GetLabelRef();
}

const String& MaterialInstance::GetLabelRefConst() const {
    // Filling the cell is configuration, as every label change is.
    return const_cast<MaterialInstance*>(this)->Ensure().GetLabelRefConst();
}

const BSDF& MaterialInstance::GetBSDF() const {
    return static_cast<const Material&>(*m_material).GetBSDF();
}

BSDF& MaterialInstance::GetBSDF() {
    return Ensure().GetBSDF();
}

uint32_t MaterialInstance::GetSubMaterialCount() const {
    return m_material->GetSubMaterialCount();
}

Handle<Material> MaterialInstance::GetSubMaterial(uint32_t index) const {
    return m_material->GetSubMaterial(index);
}

uint32_t MaterialInstance::GetTextureChannelCount() const {
    return m_material->GetTextureChannelCount();
}

Handle<Texture>* MaterialInstance::GetTextureChannel(uint32_t index) {
    return Ensure().GetTextureChannel(index);
}

const Handle<Texture>* MaterialInstance::GetTextureChannel(uint32_t index) const {
    return static_cast<const Material&>(*m_material).GetTextureChannel(index);
}

Handle<TextureEvaluator>* MaterialInstance::GetEvaluatorCell(uint32_t index) {
    return Ensure().GetEvaluatorCell(index);
}

const Handle<TextureEvaluator>* MaterialInstance::GetEvaluatorCell(uint32_t index) const {
    return static_cast<const Material&>(*m_material).GetEvaluatorCell(index);
}

void MaterialInstance::Prepare() {
    if (!m_material.IsEmpty()) m_material->Prepare();
}

Material& MaterialInstance::Ensure() {
    if (m_material.IsEmpty()) m_material = Handle<Material>(new Material());
    return *m_material;
}

Handle<Material> GetInstancedMaterial(const Material& material) {
    const auto* instance = dynamic_cast<const MaterialInstance*>(&material);
    return instance != nullptr ? instance->GetInstancedMaterial() : Handle<Material>();
}

bool MaterialLeadsTo(const Material& from, const Material& target) {
    if (&from == &target) return true;
    // An instance's sub-materials are those of the material it stands for.
    const Handle<Material> instanced = GetInstancedMaterial(from);
    if (!instanced.IsEmpty()) return MaterialLeadsTo(*instanced, target);
    const uint32_t count = from.GetSubMaterialCount();
    for (uint32_t i = 0; i < count; ++i) {
        const Handle<Material> sub = from.GetSubMaterial(i);
        if (!sub.IsEmpty() && MaterialLeadsTo(*sub, target)) return true;
    }
    return false;
}

}  // namespace vsdk
