// combined_acceptance_modifier.cpp: the combined acceptance modifier: the first refusal decides.
// Later members are not asked once one refuses.
#include "modifiers/combined_acceptance_modifier.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = CombinedAcceptanceModifier::kName;
constexpr const char* kModuleVersion = CombinedAcceptanceModifier::kVersion;

}  // namespace

CombinedAcceptanceModifier::CombinedAcceptanceModifier() {
    SetLabel(kModuleName);
}

String CombinedAcceptanceModifier::GetName() const {
    return kModuleName;
}

bool CombinedAcceptanceModifier::Apply(HitRecord& hit) const {
    for (const Handle<HitModifier>& member : m_members) {
        if (!member->Apply(hit)) return false;
    }
    return true;
}

CombinedModifier<AcceptanceModifier, ModuleType::kAcceptanceModifier>*
CombinedAcceptanceModifier::NewEmpty() const {
    return new CombinedAcceptanceModifier();
}

}  // namespace vsdk
