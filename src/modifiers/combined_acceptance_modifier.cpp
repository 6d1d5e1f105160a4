// combined_acceptance_modifier.cpp: the combined acceptance modifier: the first refusal decides.
// Later members are not asked once one refuses.
#include "modifiers/combined_acceptance_modifier.h"

namespace vsdk {

bool CombinedAcceptanceModifier::Apply(HitRecord& hit) const {
    for (const Handle<HitModifier>& member : m_members) {
        if (!member->Apply(hit)) return false;
    }
    return true;
}

}  // namespace vsdk
