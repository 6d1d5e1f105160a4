// model_package.cpp: the package's packaged model, instance frames, parameters and bounds.
// Instance frames not yet set are the identity of type 1; "#" indices grow the list.
#include "scene/model_package.h"

#include <cctype>
#include <cfloat>
#include <cstdint>

#include "module/kernel_lookup.h"
#include "module/module_group.h"
#include "module/parameter_table.h"

namespace vsdk {

namespace {

// Places one shared model at a list of transforms and exposes both through parameters, commands
// and the virtual methods of a plain model. The packaged model is chosen either directly or by
// setting an alias, which looks it up by label through the context's kernel; both routes change
// the alias and the model together. Instance frames can be replaced as a whole list, addressed
// singly by a "#" name, or appended by command. Bounds and transforms then work from these frames
// and not from the package's own frame, so a package without instances has no box.
constexpr const char* kAlias = "Alias";
constexpr const char* kPosition = "Position";

// No help texts and no groups.
constexpr ParameterSpec kParameters[] = {
    {kAlias, ParameterType::kString},
    {kPosition, ParameterType::kTransformList},
};
constexpr ParameterTable kParameterTable(kParameters);
constexpr const char* kAddInstance = "Add Instance";
constexpr const char* kRemoveAll = "Remove All";
constexpr char kIndexMark = '#';

// The index of a "#" name: decimal digits after optional blanks and an optional "+", any
// text behind them ignored. False for another name, no digits, a sign or more than 32 bits.
bool ParseInstanceIndex(const String& name, uint32_t& index) {
    const char* text = name.CStr();
    if (*text != kIndexMark) return false;
    ++text;
    // For example "# +12abc" gives 12, while "#-1" stops at the sign and is refused.
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    if (*text == '+') ++text;
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    uint64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = value * 10 + static_cast<uint64_t>(*text - '0');
        // Checked after each digit, so value is at most UINT32_MAX before the next multiplication
        // and the 64-bit sum cannot overflow. "#4294967295" passes and "#4294967296" is refused.
        if (value > UINT32_MAX) return false;
    }
    index = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

ModelPackage::ModelPackage() = default;

ModelPackage::ModelPackage(const ModelPackage& other)
    : Model(other), alias(other.alias), packagedModel(other.packagedModel) {
    // An own copy even of a borrowed list, whose storage may go away with its owner.
    instanceFrames.CopyFrom(other.instanceFrames);
}

ModelPackage::~ModelPackage() = default;

String ModelPackage::GetName() const {
    return "Model Package";
}

Handle<Module> ModelPackage::Clone() const {
    return Handle<Module>(new ModelPackage(*this));
}

// Reporting no children hides the component cells and sub-models that the base class would list,
// so walking the children stops at the package.
uint32_t ModelPackage::GetChildCount() const {
    return 0;
}
Handle<Module>* ModelPackage::GetChildCell(uint32_t) {
    return nullptr;
}
bool ModelPackage::SetChildByName(const String&, const Handle<Module>&, uint32_t) {
    return false;
}

Array<String> ModelPackage::GetCommandNames(ModuleGroup*) {
    Array<String> names;
    names.Append(String(kAddInstance));
    names.Append(String(kRemoveAll));
    return names;
}

bool ModelPackage::ExecuteCommand(const String& command, ModuleGroup*) {
    if (command.Equals(kAddInstance)) {
        // The new instance starts at the identity, so it shows the packaged model at that model's
        // own frame until it is moved.
        instanceFrames.Append(Transform());
        return true;
    }
    // Only the placements go; the alias and the packaged model stay, so a later "Add Instance"
    // places the same model again.
    if (command.Equals(kRemoveAll)) {
        instanceFrames.Reallocate(0);
        instanceFrames.SetSize(0);
        return true;
    }
    return false;
}

const ParameterTable& ModelPackage::GetParameterTable() const {
    return kParameterTable;
}

bool ModelPackage::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (name.Equals(kAlias)) {
        value = ParameterValue(alias);
        return true;
    }
    if (name.Equals(kPosition)) {
        value = ParameterValue::List(&instanceFrames);
        return true;
    }
    uint32_t index = 0;
    if (!ParseInstanceIndex(name, index)) return false;
    // Reading never grows the list, unlike setting: an index at or past the end fails here.
    if (index >= static_cast<uint32_t>(instanceFrames.Size())) return false;
    value = ParameterValue::FromTransform(instanceFrames[index]);
    return true;
}

bool ModelPackage::SetParameter(const String& name, const ParameterValue& value,
                                ModuleGroup* context) {
    // The alias is not simply stored: the call succeeds only when a model with that label is
    // found.
    if (name.Equals(kAlias)) return SetAlias(value.GetString(), context);
    if (name.Equals(kPosition)) {
        if (value.GetType() != ParameterType::kList || value.GetList() == nullptr) return false;
        instanceFrames.CopyFrom(*static_cast<const Array<Transform>*>(value.GetList()));
        return true;
    }
    uint32_t index = 0;
    if (!ParseInstanceIndex(name, index)) return false;
    const auto size = static_cast<uint32_t>(instanceFrames.Size());
    if (index >= size) {
        // The bound keeps index + 1 from wrapping and a stray index from taking all memory.
        if (index >= kMaxInstanceFrames) return false;
        // With 2 frames and index 5, this inserts 4 slots at 2 to 5; the loop resets 2, 3 and 4,
        // and slot 5 gets the value below.
        instanceFrames.InsertRange(size, index + 1 - size, nullptr);
        // Slots reused in place may hold old frames: the new ones start as the identity.
        for (uint32_t i = size; i < index; ++i)
            instanceFrames[i] = Transform();
    }
    instanceFrames[index] = value.GetTransform();
    return true;
}

bool ModelPackage::SetAlias(const String& text, ModuleGroup* context) {
    if (context == nullptr) return false;
    ParameterValue value;
    if (!context->GetParameterAtPath("Kernel", value, nullptr)) return false;
    auto* kernel = static_cast<Kernel*>(value.GetList());
    if (kernel == nullptr) return false;
    // The first match wins. Without a match the loop ends with alias and packagedModel unchanged,
    // so a failed lookup keeps the previous placement.
    for (const Handle<Model>& cell : ReadActiveModelInstances(*kernel)) {
        if (!cell->MatchesLabel(text)) continue;
        alias = text;
        packagedModel = cell;
        return true;
    }
    return false;
}

uint32_t ModelPackage::GetParameterType(const String& name, ModuleGroup*) {
    if (const uint32_t type = kParameterTable.GetType(name)) return type;
    uint32_t index = 0;
    // An index past the end reports the empty type, although SetParameter would accept it and grow
    // the list.
    if (ParseInstanceIndex(name, index) && index < static_cast<uint32_t>(instanceFrames.Size())) {
        return ParameterType::kTransform;
    }
    return ParameterType::kEmpty;
}

String ModelPackage::GetLabel() const {
    const String& own = GetLabelRefConst();
    // An unlabelled package of a model labelled "Chair" reads "Model Package (Chair)". The
    // packaged model's stored label is used, so a package inside a package does not add its own
    // suffix.
    return (own.IsEmpty() ? GetName() : own) + " (" + packagedModel->GetLabelRefConst() + ")";
}

bool ModelPackage::MatchesLabel(const String& text) const {
    return Model::MatchesLabel(text) || GetLabel() == text;
}

bool ModelPackage::IsPackage() const {
    return true;
}
Handle<Model>* ModelPackage::GetPackagedModelCell() {
    return &packagedModel;
}
const Handle<Model>* ModelPackage::GetPackagedModelCellConst() const {
    return &packagedModel;
}

bool ModelPackage::SetPackagedModel(const Handle<Model>& model) {
    packagedModel = model;
    // Read through the member after the assignment, so that an empty handle gives the default
    // model's label.
    alias = packagedModel->GetLabel();
    return true;
}

int32_t ModelPackage::GetInstanceCount() const {
    return instanceFrames.Size();
}

const Transform* ModelPackage::GetInstanceFrame(int32_t index) const {
    if (index < 0 || index >= instanceFrames.Size()) return nullptr;
    // The pointer leads into the list itself, so do not keep it across a call that grows, replaces
    // or clears the frames.
    return &instanceFrames[static_cast<uint32_t>(index)];
}

void ModelPackage::SetInstanceFrame(int32_t index, const Transform& frame) {
    // An index out of range is ignored; only a "#" parameter or "Add Instance" adds frames.
    if (index >= 0 && index < instanceFrames.Size()) {
        instanceFrames[static_cast<uint32_t>(index)] = frame;
    }
}

bool ModelPackage::GetBounds(Point3D& min, Point3D& max) const {
    if (instanceFrames.IsEmpty()) return false;
    Point3D packagedMin{}, packagedMax{};
    // Both early exits come before min and max are written, so the caller's values survive a false
    // result.
    if (!packagedModel->ComputeBounds(packagedMin, packagedMax, nullptr)) return false;
    // The inverted box makes the first instance replace every bound.
    min = {FLT_MAX, FLT_MAX, FLT_MAX};
    max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const Transform& instance : instanceFrames) {
        // TransformBox works in place, so each instance starts from a fresh copy of the packaged
        // box. A box from 0 to 1 in x, placed at translations 0 and 5, gives a union from 0 to 6.
        Point3D boxMin = packagedMin, boxMax = packagedMax;
        instance.TransformBox(boxMin, boxMax);
        for (int axis = 0; axis < 3; ++axis) {
            if (boxMin[axis] < min[axis]) min[axis] = boxMin[axis];
            if (boxMax[axis] > max[axis]) max[axis] = boxMax[axis];
        }
    }
    return true;
}

void ModelPackage::ApplyTransform(const Transform& t) {
    for (Transform& instance : instanceFrames)
        instance = t.Compose(instance);
}

}  // namespace vsdk
