// light.cpp: the light settings object: its parameters, emittance commands and copies.
// The value constructor is what the environments use for lights made from emitting models.
#include "lights/light.h"

#include "lights/emittance.h"
#include "module/linker.h"
#include "module/module_group.h"

namespace vsdk {

namespace {

// GetCommandNames builds commands with these texts and ExecuteCommand matches them, so both change
// together. The prefix includes its trailing blank, and the length must stay equal to its
// character count.
constexpr const char* kSetPrefix = "Set ";
constexpr uint32_t kSetPrefixLength = 4;
constexpr const char* kReset = "Reset";
// These are indexes into kGroupNames, so their values must follow the order of the names there.
constexpr uint8_t kFlags = 0;
constexpr uint8_t kMeasures = 1;

using enum ParameterRule;
constexpr const char* kGroupNames[] = {"Flags", "Measures"};
// The braces after the help text start with the group, and their second number runs from 0 without
// gaps in each group. In "Measures" it is Shadow Color 0, Radius 1, Multiplier 2, which is not the
// table's order. "Frame" and "Focus Distance" name no group. "Shadow" goes through accessors
// because the stored field is its negation.
constexpr ParameterSpec kParameters[] = {
    {"Enabled",
     ParameterType::kBoolean,
     "If true, then this light will be sampled whenever is demanded.",
     {},
     {kFlags, 0, 1},
     true,
     BindMember<kSwitch, &Light::enabled>},
    {"Shadow",
     ParameterType::kBoolean,
     "If true, then this light will produce shadows.",
     {},
     {kFlags, 1, 1},
     true,
     BindAccessors<kSwitch, &Light::CastsShadow, &Light::SetCastsShadow>},
    {"Soft Shadow",
     ParameterType::kBoolean,
     "If true, then soft shadows will be produced instead of hard shadows.",
     {},
     {kFlags, 2, 1},
     true,
     BindMember<kSwitch, &Light::softShadow>},
    {"Negative Light",
     ParameterType::kBoolean,
     "If true, then shadowed areas will be lightened while the other areas will not receive any "
     "radiance.",
     {},
     {kFlags, 3, 1},
     true,
     BindMember<kSwitch, &Light::negativeLight>},
    {"Global Photons",
     ParameterType::kBoolean,
     "If true, then this light can generate global photons.",
     {},
     {kFlags, 4, 1},
     true,
     BindMember<kSwitch, &Light::globalPhotons>},
    {"Caustic Photons",
     ParameterType::kBoolean,
     "If true, then this light can generate caustic photons.",
     {},
     {kFlags, 5, 1},
     true,
     BindMember<kSwitch, &Light::causticPhotons>},
    {"Multiplier",
     ParameterType::kReal,
     "The factor by which the radiance emitted by this light is multiplied.",
     {},
     {kMeasures, 2, 1},
     true,
     BindMember<kReal, &Light::multiplier>},
    // Any other type reads as the identity.
    {.name = "Frame",
     .type = ParameterType::kTransform,
     .help = "The position and orientation of the light is set according to this homogeneous "
             "3x4 matrix. Edit with caution!",
     .binding = BindMember<kTransform, &Light::frame>},
    {.name = "Focus Distance",
     .type = ParameterType::kReal,
     .help = "The distance along z-axis where the target of the light is (where the light is "
             "focused).",
     .binding = BindMember<kReal, &Light::focusDistance>},
    {"Radius",
     ParameterType::kReal,
     "The radius of the sphere representing a soft shadow light.",
     {},
     {kMeasures, 1, 1},
     true,
     BindMember<kReal, &Light::radius>},
    {"Shadow Color",
     ParameterType::kRGB,
     "The color to be assigned when an object is in shadow. Normally this should be black for "
     "physically correct shadows, but fill lights can use this parameter to set a colored or "
     "transparent shadow.",
     {},
     {kMeasures, 0, 1},
     true,
     BindMember<kColor, &Light::shadowColor>},
};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

}  // namespace

Light::Light() = default;

// The arguments are not in member order: multiplier stands between softShadow and negativeLight.
// Since bool and float convert to each other silently, a swapped pair still compiles. Sub-lights
// start empty, and the emittance may be an empty handle.
Light::Light(const Handle<Emittance>& emittance_, const Transform& frame_, const RGB& shadowColor_,
             bool enabled_, bool shadowless_, bool softShadow_, float multiplier_,
             bool negativeLight_, bool globalPhotons_, bool causticPhotons_, float focusDistance_,
             float radius_)
    : emittance(emittance_),
      frame(frame_),
      shadowColor(shadowColor_),
      enabled(enabled_),
      shadowless(shadowless_),
      softShadow(softShadow_),
      negativeLight(negativeLight_),
      globalPhotons(globalPhotons_),
      causticPhotons(causticPhotons_),
      multiplier(multiplier_),
      focusDistance(focusDistance_),
      radius(radius_) {}

// The loop settles the order among the sub-lights only. They precede the emittance because members
// are destroyed in reverse order of declaration. The index is signed so that the loop ends after 0
// and does not run at all for an empty list.
Light::~Light() {
    // Sub-lights go last to first, then the emittance.
    for (int32_t i = subLights.Size() - 1; i >= 0; --i)
        subLights[static_cast<uint32_t>(i)].Reset();
}

bool Light::SetEnabled(int on) {
    // Only the low byte is kept, and any nonzero byte reads as enabled: -1 is stored as 255, while
    // 256 is stored as 0.
    enabled = static_cast<uint8_t>(on & 0xFF);
    return true;
}

bool Light::IsEnabled() const {
    return enabled != 0;
}

Handle<Module> Light::Clone() const {
    // The flags pass through bool here, so a stored 255 becomes 1 in the copy.
    Light* copy =
        new Light(Handle<Emittance>(), frame, shadowColor, enabled, shadowless, softShadow,
                  multiplier, negativeLight, globalPhotons, causticPhotons, focusDistance, radius);
    // The handle takes hold of the copy before anything else is cloned; the raw pointer is only
    // for filling in its fields.
    Handle<Module> result(copy);
    copy->SetLabel(GetLabelRefConst());
    // The copy gets its own emittance, not a shared one. If cloning yields nothing or another
    // type, the copy's cell stays empty.
    if (!emittance.IsEmpty()) {
        const Handle<Module> cloned = emittance->Clone();
        if (!cloned.IsEmpty() && cloned->GetType() == ModuleType::kEmittance)
            copy->emittance = Handle<Emittance>::StaticCast(cloned);
    }
    for (const Handle<Light>& sub : subLights) {
        // An empty cell is a default light, whose clone is a new default light.
        const Handle<Module> cloned = sub->Clone();
        // Each sub-light clones its own sub-lights in turn, so the whole tree is duplicated with
        // its order kept.
        copy->subLights.Append(Handle<Light>::StaticCast(cloned));
    }
    return result;
}

uint32_t Light::GetChildCount() const {
    // Child 0 is counted even when the emittance cell is empty, so sub-light i is always child i +
    // 1.
    return 1 + static_cast<uint32_t>(subLights.Size());
}

Handle<Module>* Light::GetChildCell(uint32_t index) {
    // Index 0 must be handled first, since index - 1 would wrap around below. Whoever writes
    // through the returned cell has to keep to its type: an emittance in cell 0, a light in the
    // others.
    if (index == 0) return &emittance;
    if (index - 1 < static_cast<uint32_t>(subLights.Size())) return &subLights[index - 1];
    return nullptr;
}

const Handle<Module>* Light::GetChildCellConst(uint32_t index) const {
    // One index rule serves both versions; the cast is sound because GetChildCell itself changes
    // nothing.
    return const_cast<Light*>(this)->GetChildCell(index);
}

bool Light::SetChildByName(const String&, const Handle<Module>& replacement, uint32_t) {
    // The name and the kind are ignored: the type of the replacement alone decides where it goes.
    if (replacement.IsEmpty()) return false;
    if (replacement->GetType() == ModuleType::kLight) {
        const Handle<Light> light = Handle<Light>::StaticCast(replacement);
        // A light that holds this one would make every walk of the tree endless.
        if (light->TreeHolds(this)) return false;
        // Duplicates are not looked for, so passing the same light twice adds it twice.
        subLights.Append(light);
        return true;
    }
    if (replacement->GetType() == ModuleType::kEmittance) {
        emittance = Handle<Emittance>::StaticCast(replacement);
        return true;
    }
    return false;
}

Array<String> Light::GetCommandNames(ModuleGroup* context) {
    const String label = emittance->GetLabel();
    const String prefix = "./" + label + "/";
    Array<String> commands;
    if (const Linker* linker = FindContextLinker(context)) {
        for (const String& name : linker->GetModuleNames(ModuleType::kEmittance)) {
            // The entry equal to the current label is left out. With label "A" and modules "A" and
            // "B", the list is "./A/Set B" and "./A/Reset"; without a linker only the reset
            // remains.
            if (!(name == label)) commands.Append(prefix + kSetPrefix + name);
        }
    }
    commands.Append(prefix + kReset);
    return commands;
}

bool Light::ExecuteCommand(const String& command, ModuleGroup* context) {
    if (!command.StartsWith("./")) return false;
    // The search starts behind "./". In "./A/Reset" the slash is at 3, so the label is "A" and the
    // remainder "Reset".
    const uint32_t slash = command.FindChar('/', 2, String::kAll);
    const String childLabel =
        slash == String::kNotFound ? String() : command.Substring(2, slash - 1);
    const String sub = command.GetPathRemainder();
    const bool set = sub.StartsWith(kSetPrefix);
    if (!set && !sub.Equals(kReset)) return false;
    // Only setting needs the linker to create a module; a reset also works without a context.
    Linker* linker = set ? FindContextLinker(context) : nullptr;
    if (set && linker == nullptr) return false;
    // The null emittance answers for an empty cell, under its own label.
    if (emittance.IsEmpty()) emittance = Handle<Emittance>(new Emittance());
    // A command names the emittance it was listed for. Once that has been replaced by one with
    // another label, the old command is refused.
    if (!(childLabel == emittance->GetLabel())) return false;
    if (!set) {
        emittance.Reset();
        return true;
    }
    const int32_t index =
        linker->Lookup(sub.Substring(kSetPrefixLength, String::kAll), ModuleType::kEmittance);
    // An unknown module name leaves the current emittance in place.
    if (index < 0) return false;
    Handle<Module> created(linker->CreateObject(index));
    // From here on the old emittance is gone in any case: if creation gives nothing or another
    // type, the cell is emptied, and the command still counts as done.
    if (!created.IsEmpty() && created->GetType() == ModuleType::kEmittance)
        emittance = Handle<Emittance>::StaticCast(created);
    else
        emittance.Reset();
    return true;
}

const ParameterTable& Light::GetParameterTable() const {
    // One constant table serves every light, so it must hold nothing that belongs to a single
    // object.
    return kParameterTable;
}

}  // namespace vsdk
