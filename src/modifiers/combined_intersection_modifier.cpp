// combined_intersection_modifier.cpp: the combined intersection modifier: every member runs.
// Each member is applied once whatever earlier ones answered.
#include "modifiers/combined_intersection_modifier.h"

namespace vsdk {

bool CombinedIntersectionModifier::Apply(HitRecord& hit) const {
    bool all = true;
    for (const Handle<HitModifier>& member : m_members)
        all = member->Apply(hit) && all;
    return all;
}

}  // namespace vsdk
