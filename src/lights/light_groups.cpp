// light_groups.cpp: a light's tree of sub-lights: kind-addressed paths, group writes, layout.
// Reading walks treat an empty sub-light cell as the default light; writing walks fill it.
#include "lights/light.h"

#include <cstdio>

#include "lights/emittance.h"
#include "lights/emitter.h"

namespace vsdk {

namespace {

constexpr const char* kKindPathPrefix = "./#";
constexpr uint32_t kKindPathNumberStart = 3;
// The light's own groups ("Flags", "Measures") come before the emittances'.
constexpr uint32_t kOwnGroupCount = 2;

// Splits "./#<kind>/<rest>"; false when the path has another form or no number.
bool ParseKindPath(const String& path, uint32_t& kind, String& rest) {
    if (!path.StartsWith(kKindPathPrefix)) return false;
    if (std::sscanf(path.CStr() + kKindPathNumberStart, "%u", &kind) != 1) return false;
    rest = path.GetPathRemainder();
    return true;
}

// The kind of an emittance, read without creating an emitter in a plain emittance.
int32_t KindOf(const Emittance& emittance) {
    return emittance.GetEmitter().GetEmitterKind();
}

bool HasKind(const Light& light, uint32_t kind) {
    const int32_t own = light.GetEmitterKind();
    return own >= 0 && static_cast<uint32_t>(own) == kind;
}

// The first light of the tree, depth first, for which visit answers true.
template <class Visit>
bool FindInTree(const Light& light, Visit visit) {
    if (visit(light)) return true;
    for (const Handle<Light>& sub : light.subLights) {
        if (FindInTree(*sub, visit)) return true;
    }
    return false;
}

// Visits every light of the tree, filling empty sub-light cells first.
template <class Visit>
void ForEachInTree(Light& light, Visit visit) {
    visit(light);
    for (Handle<Light>& sub : light.subLights)
        ForEachInTree(*sub.GetOrCreate(), visit);
}

// A group item of an emittance as a path of the light: below the emittance's child name,
// or below the kind path in a group.
String ItemPath(const String& item, const String& prefix) {
    if (item.IsEmpty()) return item;
    const String bare = item.StartsWith("./") ? item.Substring(2, String::kAll) : item;
    return prefix + bare;
}

}  // namespace

int32_t Light::GetEmitterKind() const {
    if (emittance.IsEmpty()) return -1;
    return KindOf(*emittance);
}

Array<Handle<Emittance>> Light::CollectEmittances() const {
    Array<Handle<Emittance>> found;
    FindInTree(*this, [&](const Light& light) {
        const int32_t kind = light.GetEmitterKind();
        if (kind <= 0) return false;
        for (const Handle<Emittance>& known : found) {
            if (KindOf(*known) == kind) return false;
        }
        found.Append(light.emittance);
        return false;
    });
    return found;
}

bool Light::TreeHolds(const Light* light) const {
    return FindInTree(*this, [&](const Light& member) { return &member == light; });
}

bool Light::GetParameterAtPath(const String& path, ParameterValue& value, ModuleGroup* context) {
    uint32_t kind = 0;
    String rest;
    if (!path.StartsWith(kKindPathPrefix)) return Module::GetParameterAtPath(path, value, context);
    if (!ParseKindPath(path, kind, rest)) return false;
    bool answered = false;
    FindInTree(*this, [&](const Light& light) {
        if (!HasKind(light, kind)) return false;
        answered = light.emittance->GetParameterAtPath(rest, value, context);
        return answered;
    });
    return answered;
}

Array<ParameterValue> Light::GetParameterOptionsAtPath(const String& path, ModuleGroup* context) {
    uint32_t kind = 0;
    String rest;
    if (!path.StartsWith(kKindPathPrefix)) return Module::GetParameterOptionsAtPath(path, context);
    Array<ParameterValue> options;
    if (!ParseKindPath(path, kind, rest)) return options;
    FindInTree(*this, [&](const Light& light) {
        if (!HasKind(light, kind)) return false;
        options = light.emittance->GetParameterOptionsAtPath(rest, context);
        return true;
    });
    return options;
}

bool Light::SetParameterAtPath(const String& path, const ParameterValue& value,
                               ModuleGroup* context) {
    uint32_t kind = 0;
    String rest;
    bool accepted = false;
    if (path.StartsWith(kKindPathPrefix)) {
        if (!ParseKindPath(path, kind, rest)) return false;
        ForEachInTree(*this, [&](Light& light) {
            if (HasKind(light, kind) && light.emittance->SetParameterAtPath(rest, value, context))
                accepted = true;
        });
        return accepted;
    }
    if (subLights.Size() == 0) return Module::SetParameterAtPath(path, value, context);
    ForEachInTree(*this, [&](Light& light) {
        if (light.SetParameter(path, value, context)) accepted = true;
    });
    return accepted;
}

Handle<Emittance> Light::FindGroupOwner(uint32_t group, uint32_t& ownGroup) const {
    ownGroup = group - kOwnGroupCount;
    if (subLights.Size() == 0) return emittance;
    for (const Handle<Emittance>& member : CollectEmittances()) {
        const uint32_t count = member->GetParameterGroupCount();
        if (ownGroup < count) return member;
        ownGroup -= count;
    }
    return Handle<Emittance>();
}

uint32_t Light::GetParameterGroupCount() const {
    uint32_t count = kOwnGroupCount;
    if (subLights.Size() == 0) return count + emittance->GetParameterGroupCount();
    for (const Handle<Emittance>& member : CollectEmittances())
        count += member->GetParameterGroupCount();
    return count;
}

String Light::GetParameterGroupName(uint32_t group) const {
    if (group < kOwnGroupCount) return TabledModule<Module>::GetParameterGroupName(group);
    uint32_t ownGroup = 0;
    const Handle<Emittance> owner = FindGroupOwner(group, ownGroup);
    if (owner.IsEmpty() && subLights.Size() > 0) return String();
    // A lone emittance with one group shows it under one name for every index.
    if (subLights.Size() == 0 && owner->GetParameterGroupCount() == 1) return "Radiance";
    return owner->GetParameterGroupName(ownGroup);
}

uint32_t Light::GetParameterGroupSize(uint32_t group) const {
    if (group < kOwnGroupCount) return TabledModule<Module>::GetParameterGroupSize(group);
    uint32_t ownGroup = 0;
    const Handle<Emittance> owner = FindGroupOwner(group, ownGroup);
    if (owner.IsEmpty() && subLights.Size() > 0) return 0;
    return owner->GetParameterGroupSize(ownGroup);
}

uint32_t Light::GetParameterGroupItemFlag(uint32_t group, uint32_t item) const {
    if (group < kOwnGroupCount) return TabledModule<Module>::GetParameterGroupItemFlag(group, item);
    uint32_t ownGroup = 0;
    const Handle<Emittance> owner = FindGroupOwner(group, ownGroup);
    if (owner.IsEmpty() && subLights.Size() > 0) return 0;
    return owner->GetParameterGroupItemFlag(ownGroup, item);
}

String Light::GetParameterGroupItem(uint32_t group, uint32_t item) const {
    if (group < kOwnGroupCount) return TabledModule<Module>::GetParameterGroupItem(group, item);
    uint32_t ownGroup = 0;
    const Handle<Emittance> owner = FindGroupOwner(group, ownGroup);
    if (owner.IsEmpty() && subLights.Size() > 0) return String();
    const String emittanceItem = owner->GetParameterGroupItem(ownGroup, item);
    if (subLights.Size() == 0) return ItemPath(emittanceItem, "./" + GetChildName(0) + "/");
    return ItemPath(emittanceItem,
                    "./#" + FormatUnsigned(static_cast<uint32_t>(KindOf(*owner))) + "/");
}

namespace {

// Sub-light frames are in the same space as the group's, so one change moves all levels.
void MoveSubLights(Array<Handle<Light>>& subLights, const Transform& change) {
    for (Handle<Light>& cell : subLights) {
        Light& sub = *cell.GetOrCreate();
        sub.frame = change.Compose(sub.frame);
        MoveSubLights(sub.subLights, change);
    }
}

}  // namespace

void Light::TransformSubLights(const Transform& newFrame) {
    MoveSubLights(subLights, newFrame.Compose(frame.Inverse()));
}

}  // namespace vsdk
