// model.cpp: the model's children, parameters, commands, copies, bounds and moves.
// Empty component cells read as their kind's null module; the cells themselves stay empty.
#include "scene/model.h"

#include <cstdio>
#include <iterator>

#include "interiors/interior.h"
#include "lights/emittance.h"
#include "materials/material.h"
#include "modifiers/acceptance_modifier.h"
#include "modifiers/intersection_modifier.h"
#include "modifiers/radiance_modifier.h"
#include "module/linker.h"
#include "module/module_group.h"
#include "module/parameter_table.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

/// Whether `model` is `tree` or one of its sub-models at any depth. The trees hold no cycle
/// because SetChildByName refuses to make one.
bool IsInTree(const Model& tree, const Model* model) {
    // The test is by address, so an equal copy of a model does not count as the same one. Empty
    // cells are skipped.
    if (&tree == model) return true;
    for (const Handle<Model>& child : tree.subModels) {
        if (!child.IsEmpty() && IsInTree(*child, model)) return true;
    }
    return false;
}

// Component cells in child order. The command listing visits them in another order.
constexpr uint32_t kSurfaceIndex = 0;
constexpr uint32_t kMaterialIndex = 1;
constexpr uint32_t kEmittanceIndex = 2;
constexpr uint32_t kInteriorIndex = 3;
constexpr uint32_t kAcceptanceIndex = 4;
constexpr uint32_t kIntersectionIndex = 5;
constexpr uint32_t kRadianceIndex = 6;

// Entry i is the module kind of cell i, so the order must agree with the index constants above and
// with the switches in ComponentCell and GetNullComponent. A mismatch would let SetChildByName put
// a module into a cell of another kind.
constexpr uint32_t kComponentKinds[Model::kComponentCount] = {
    ModuleType::kSurface,
    ModuleType::kMaterial,
    ModuleType::kEmittance,
    ModuleType::kInterior,
    ModuleType::kAcceptanceModifier,
    ModuleType::kIntersectionModifier,
    ModuleType::kRadianceModifier,
};

// The intersection modifier is listed before the acceptance modifier.
constexpr uint32_t kCommandListingOrder[Model::kComponentCount] = {
    kSurfaceIndex,      kMaterialIndex,   kEmittanceIndex, kInteriorIndex,
    kIntersectionIndex, kAcceptanceIndex, kRadianceIndex,
};

constexpr const char* kMapChannel = "Map Channel";
constexpr const char* kFrame = "Frame";
constexpr const char* kMapChannelHelp =
    "Used in assigning texture coordinates in the case of a material with bitmaps.";
constexpr const char* kFrameHelp =
    "The position and orientation of the surface is set according to this homogeneous 3x4 matrix. "
    "Edit with caution!";

constexpr const char* kFlagGroupNames[] = {"Model Flags"};

// The tolerance of "Weld Vertices" without a number.
constexpr float kDefaultWeldTolerance = 0.00001f;

// Whether a module of kind may sit in component cell index: the modifier cells take
// either hit-modifier kind.
bool FitsComponent(uint32_t index, uint32_t kind) {
    // Clone uses this looser rule to keep a modifier that sits in the other modifier's cell.
    // SetChildByName matches the exact kind instead.
    if (index == kAcceptanceIndex || index == kIntersectionIndex) {
        return kind == ModuleType::kAcceptanceModifier || kind == ModuleType::kIntersectionModifier;
    }
    return kind == kComponentKinds[index];
}

// Process-lifetime cell; constant-initialised, so no start-up order applies.
constinit Handle<Module> g_sharedShader;

}  // namespace

Model::Model() = default;
Model::~Model() = default;

// The copy shares its components and map channel with the source, because only handles are copied.
// Clone builds on this and then replaces the components and sub-models with clones.
Model::Model(const Model& other)
    : KindModule(other),
      frame(other.frame),
      surface(other.surface),
      material(other.material),
      emittance(other.emittance),
      interior(other.interior),
      acceptanceModifier(other.acceptanceModifier),
      intersectionModifier(other.intersectionModifier),
      radianceModifier(other.radianceModifier),
      mapChannel(other.mapChannel),
      flags(other.flags) {
    // A copy of a borrowed list would borrow the source's storage too.
    subModels.CopyFrom(other.subModels);
}

bool Model::SetEnabled(int enabled) {
    // Any non-zero value enables. The bit operations promote to int, hence the cast back to the
    // 8-bit flags, and the other bits keep their values.
    flags = static_cast<uint8_t>(enabled ? (flags | kEnabled) : (flags & ~kEnabled));
    return true;
}

bool Model::IsEnabled() const {
    return HasFlag(kEnabled);
}

// Stands in for an empty cell when a label or clone is needed. The index must be below
// kComponentCount, since the default case answers for the radiance modifier and would hide a
// larger one.
const Module& Model::GetNullComponent(uint32_t index) {
    switch (index) {
        case kSurfaceIndex:
            return *Handle<Surface>::Default();
        case kMaterialIndex:
            return *Handle<Material>::Default();
        case kEmittanceIndex:
            return *Handle<Emittance>::Default();
        case kInteriorIndex:
            return *Handle<Interior>::Default();
        case kAcceptanceIndex:
            return *Handle<AcceptanceModifier>::Default();
        case kIntersectionIndex:
            return *Handle<IntersectionModifier>::Default();
        default:
            return *Handle<RadianceModifier>::Default();
    }
}

Handle<Module>& Model::SharedShader() {
    return g_sharedShader;
}

Handle<Module>& Model::ComponentCell(uint32_t index) {
    switch (index) {
        case kSurfaceIndex:
            return surface;
        case kMaterialIndex:
            return material;
        case kEmittanceIndex:
            return emittance;
        case kInteriorIndex:
            return interior;
        case kAcceptanceIndex:
            return acceptanceModifier;
        case kIntersectionIndex:
            return intersectionModifier;
        default:
            return radianceModifier;
    }
}

const Module& Model::ComponentModule(uint32_t index) const {
    // The const_cast lets const callers share ComponentCell's switch; the cell is only read here.
    const Handle<Module>& cell = const_cast<Model*>(this)->ComponentCell(index);
    return cell.IsEmpty() ? GetNullComponent(index) : *cell.Get();
}

// Makes a deep copy of components and sub-models. Recursion through the sub-models ends because
// SetChildByName keeps the tree free of cycles.
Handle<Module> Model::Clone() const {
    Handle<Model> copy(new Model(*this));
    Model& clone = *copy;
    for (uint32_t index = 0; index < kComponentCount; ++index) {
        // An empty cell is cloned through its null module, so what that clone returns decides the
        // content of the new cell. A clone of a kind that does not fit is dropped and leaves the
        // cell empty.
        Handle<Module> component = ComponentModule(index).Clone();
        if (!component.IsEmpty() && !FitsComponent(index, component->GetType())) {
            component.Reset();
        }
        clone.ComponentCell(index) = component;
    }
    // At this point the cells still refer to the source's sub-models, so each must be replaced or
    // the two trees would share children. GetOrCreate fills an empty cell in the clone's own list,
    // which leaves the source's list untouched.
    for (Handle<Model>& cell : clone.subModels) {
        cell.GetOrCreate();
        const Handle<Module> subClone = cell->Clone();
        // The kind is checked before the static cast, which does no check of its own. A clone that
        // is not a model leaves an empty cell rather than the source's child.
        cell = subClone.IsEmpty() || subClone->GetType() != ModuleType::kModel
                   ? Handle<Model>()
                   : Handle<Model>::StaticCast(subClone);
    }
    return copy;
}

uint32_t Model::GetChildCount() const {
    // Child indices run over the component cells first and the sub-models after them. With seven
    // components and two sub-models the count is 9, and index 8 is subModels[1].
    return kComponentCount + static_cast<uint32_t>(subModels.Size());
}

Handle<Module>* Model::GetChildCell(uint32_t index) {
    if (index < kComponentCount) return &ComponentCell(index);
    // The subtraction cannot wrap, because smaller indices have already returned. An index past
    // the last sub-model yields null.
    const uint32_t subIndex = index - kComponentCount;
    if (subIndex < static_cast<uint32_t>(subModels.Size())) return &subModels[subIndex];
    return nullptr;
}

String Model::GetChildName(uint32_t index) const {
    // Through the virtual cell lookup, so a kind without children (the package) has none.
    const Handle<Module>* cell = GetChildCellConst(index);
    if (cell == nullptr) return String();
    if (!cell->IsEmpty()) return cell->Get()->GetLabel();
    if (index < kComponentCount) return GetNullComponent(index).GetLabel();
    return Handle<Model>::Default()->GetLabel();
}

// The name and the index are ignored: the replacement's kind alone picks the place. A model is
// appended as a further sub-model, while a component overwrites the cell of its kind. An empty
// handle or an unsupported kind returns false and changes nothing.
bool Model::SetChildByName(const String&, const Handle<Module>& replacement, uint32_t) {
    if (replacement.IsEmpty()) return false;
    const uint32_t kind = replacement->GetType();
    if (kind == ModuleType::kModel) {
        const Handle<Model> model = Handle<Model>::StaticCast(replacement);
        // A model inside itself would make bounds, copies and moves recurse without end.
        if (IsInTree(*model, this)) return false;
        subModels.Append(model);
        return true;
    }
    for (uint32_t index = 0; index < kComponentCount; ++index) {
        if (kComponentKinds[index] == kind) {
            ComponentCell(index) = replacement;
            return true;
        }
    }
    return false;
}

// Each entry has the form "./label/command", which ExecuteCommand takes apart again. Labels come
// from ComponentModule, so an empty cell is listed under its null module's label. Without a linker
// there is nothing to choose from and only "Reset" is offered.
Array<String> Model::GetCommandNames(ModuleGroup* context) {
    Linker* linker = FindContextLinker(context);
    Array<String> names;
    for (const uint32_t index : kCommandListingOrder) {
        const String label = ComponentModule(index).GetLabel();
        const String prefix = "./" + label + "/";
        if (linker) {
            // The Linker's slot commands end with "Reset"; the module already there is
            // not offered again.
            const String current = "Set " + label;
            // For a surface labelled "Box" this leaves out "./Box/Set Box" but keeps the linker's
            // other choices.
            for (const String& command : linker->GetHandleCommandNames(kComponentKinds[index])) {
                if (!(command == current)) names.Append(prefix + command);
            }
        } else {
            names.Append(prefix + "Reset");
        }
        if (index == kSurfaceIndex) {
            names.Append(prefix + "Subdivide");
            names.Append(prefix + "Flip Normals");
            names.Append(prefix + "Weld Vertices");
        }
    }
    return names;
}

bool Model::ExecuteCommand(const String& command, ModuleGroup* context) {
    if (!command.StartsWith("./")) return false;
    // The search starts at 2 to pass over the leading "./". In "./Box/Flip Normals" the slash is
    // at 5, so the label is characters 2 to 4, "Box" (Substring includes its end index), and the
    // rest starts at 6.
    const uint32_t slash = command.FindChar('/', 2, String::kAll);
    if (slash == String::kNotFound) return false;
    const String label = command.Substring(2, slash - 1);
    String rest = command.Substring(slash + 1, String::kAll);
    // A deeper path is meant for a child; as "./..." it matches none of the forms below.
    if (rest.FindChar('/', 0, String::kAll) != String::kNotFound) rest = "./" + rest;

    // The lowest matching index wins, so when two components carry the same label the command goes
    // to the earlier one in child order, not in listing order.
    int32_t found = -1;
    for (uint32_t index = 0; index < kComponentCount && found < 0; ++index) {
        if (ComponentModule(index).GetLabel() == label) found = static_cast<int32_t>(index);
    }

    if (rest.StartsWith("Set ")) {
        Linker* linker = FindContextLinker(context);
        // Choosing a module needs the linker to supply it, so without one the command fails and
        // the cell is left alone.
        if (linker == nullptr || found < 0) return false;
        const auto index = static_cast<uint32_t>(found);
        return linker->ExecuteHandleCommand(ComponentCell(index), rest, kComponentKinds[index]);
    }
    if (rest.Equals("Reset")) {
        if (found < 0) return false;
        // Resetting empties the cell; from then on the component reads as its null module, and its
        // label changes with it.
        ComponentCell(static_cast<uint32_t>(found)).Reset();
        return true;
    }
    // What remains are the surface edits, which apply only when the label names the surface. Any
    // other label is refused here.
    if (!(label == ComponentModule(kSurfaceIndex).GetLabel())) return false;
    return ExecuteSurfaceCommand(rest);
}

// Parses the command completely before touching the model, so an unknown one returns false without
// creating a surface in an empty cell.
bool Model::ExecuteSurfaceCommand(const String& rest) {
    enum class Edit { kSubdivide, kFlipNormals, kWeldVertices };
    Edit edit;
    float tolerance = kDefaultWeldTolerance;
    if (rest.Equals("Subdivide")) {
        edit = Edit::kSubdivide;
    } else if (rest.Equals("Flip Normals")) {
        edit = Edit::kFlipNormals;
    } else if (rest.Equals("Weld Vertices") || rest.StartsWith("Weld Vertices ")) {
        edit = Edit::kWeldVertices;
        float read = 0.0f;
        // "Weld Vertices 0.01" sets the tolerance to 0.01. With no number, or text that does not
        // parse as one, sscanf does not return 1 and the default of 0.00001 remains.
        if (std::sscanf(rest.CStr(), "Weld Vertices %f", &read) == 1) tolerance = read;
    } else {
        return false;
    }
    // The edit needs a surface of this model's own, never the shared null surface.
    if (surface.IsEmpty()) surface = Handle<Surface>(new Surface());
    // Without a channel the surface works on a list that is dropped afterwards.
    Array<Point2D> scratch;
    // The channel is passed by address and the surface may edit it in place, so other holders of
    // the same list see the change. SetMapChannel, by contrast, gives this model a new list.
    Array<Point2D>* channel = mapChannel.IsEmpty() ? &scratch : mapChannel.Get();
    switch (edit) {
        case Edit::kSubdivide:
            return surface->Subdivide(channel);
        case Edit::kFlipNormals:
            return surface->FlipNormals(channel);
        case Edit::kWeldVertices:
        default:
            return surface->WeldVertices(tolerance, channel);
    }
}

const ParameterTable& Model::GetParameterTable() const {
    // The flags follow the two list parameters, each bound to its bit of the flags; the group
    // holds the first six ("Exit Blocker" stays out).
    static constexpr ParameterSpec kParameters[] = {
        Bound({kMapChannel, ParameterType::kPoint2DList, kMapChannelHelp},
              BindValue<&Model::GetMapChannel, &Model::SetMapChannel>),
        Bound({kFrame, ParameterType::kTransform, kFrameHelp},
              BindMember<ParameterRule::kTransform, &Model::frame>),
        Bound(
            {"Enabled",
             ParameterType::kBoolean,
             "If false, the object will not participate in the intersection procedures and not "
             "actually rendered. Tip: a nice trick is to disable an object which still casts some "
             "light.",
             {},
             {0, 0}},
            BindMaskBits<&Model::flags, Model::kEnabled>),
        Bound({"Visible",
               ParameterType::kBoolean,
               "If false, the object will not be visible. Tip: although an object may be invisible "
               "it "
               "will still participate in the indirect lighting computations and shadows.",
               {},
               {0, 1}},
              BindMaskBits<&Model::flags, Model::kVisible>),
        Bound({"Shadow Caster",
               ParameterType::kBoolean,
               "If true, then this surface casts shadows.",
               {},
               {0, 2}},
              BindMaskBits<&Model::flags, Model::kShadowCaster>),
        Bound({"Shadow Receiver",
               ParameterType::kBoolean,
               "If true, then this surface receives shadows.",
               {},
               {0, 3}},
              BindMaskBits<&Model::flags, Model::kShadowReceiver>),
        Bound(
            {"Caustics Transmitter",
             ParameterType::kBoolean,
             "If true, then this surface can produce caustics (on another one). Note that caustics "
             "can be internally produced only if the surface is a reflector or refractor.",
             {},
             {0, 4}},
            BindMaskBits<&Model::flags, Model::kCausticsTransmitter>),
        Bound({"Caustics Receiver",
               ParameterType::kBoolean,
               "If true, then this surface can show caustics (produced by another one). Note that "
               "caustics can be internally shown only if the surface is a diffuser.",
               {},
               {0, 5}},
              BindMaskBits<&Model::flags, Model::kCausticsReceiver>),
        Bound(
            {"Exit Blocker", ParameterType::kBoolean,
             "If true, then this surface blocks the light going from outside to inside. The normal "
             "direction shows the outside area."},
            BindMaskBits<&Model::flags, Model::kExitBlocker>),
    };
    // The table is static and shared by all models; the bindings name members, not addresses in
    // one object. In the flag specs, the first number of each pair selects the entry in
    // kFlagGroupNames and the second the place within that group.
    static constexpr ParameterTable kParameterTable(kParameters, kFlagGroupNames);
    return kParameterTable;
}

bool Model::GetMapChannel(ParameterValue& value) const {
    // A model without a channel reports a null list and still returns true. SetMapChannel refuses
    // such a value, so writing it back returns false and changes nothing.
    value = ParameterValue::List(mapChannel.Get());
    return true;
}

bool Model::SetMapChannel(const ParameterValue& value) {
    if (value.GetType() != ParameterType::kList || value.GetList() == nullptr) return false;
    // The value's type says only that it holds a list, not of what, so the caller must supply
    // Point2D elements for this cast to be valid.
    const auto& source = *static_cast<const Array<Point2D>*>(value.GetList());
    if (source.IsEmpty()) {
        // An empty list means no channel at all, so surface edits then use their scratch list.
        mapChannel.Reset();
        return true;
    }
    // An own copy: the source may be a borrowed view of storage that goes away. Other
    // holders of the old list keep it.
    Handle<Array<Point2D>> channel(new Array<Point2D>());
    channel->CopyFrom(source);
    // The handle is switched only after the copy is complete, so the source may even be the list
    // this model holds now.
    mapChannel = channel;
    return true;
}

// This and the methods below are a plain model's answers to the package interface: no packaged
// model, no instances, and setters without effect.
bool Model::IsPackage() const {
    return false;
}
Handle<Model>* Model::GetPackagedModelCell() {
    return nullptr;
}
const Handle<Model>* Model::GetPackagedModelCellConst() const {
    return nullptr;
}
bool Model::SetPackagedModel(const Handle<Model>&) {
    return false;
}
int32_t Model::GetInstanceCount() const {
    return 0;
}
const Transform* Model::GetInstanceFrame(int32_t) const {
    return nullptr;
}
void Model::SetInstanceFrame(int32_t, const Transform&) {}

// The null outer transform stands for identity, so the box is in scene space. When false is
// returned, min and max have not been written.
bool Model::GetBounds(Point3D& min, Point3D& max) const {
    return ComputeBounds(min, max, nullptr);
}

bool Model::ComputeBounds(Point3D& min, Point3D& max, const Transform* outer) const {
    bool found = false;
    Point3D boxMin{}, boxMax{};
    if (surface->GetShape()->GetBounds(boxMin, boxMax)) {
        // The frame is applied first and the outer transform after it: a frame that moves by 1 and
        // an outer one that moves by 10 along x take x = 0 to 11.
        const Transform placement = outer ? outer->Compose(frame) : frame;
        placement.TransformBox(boxMin, boxMax);
        min = boxMin;
        max = boxMax;
        found = true;
    }
    for (const Handle<Model>& cell : subModels) {
        // The sub-model's frame is already in scene space: only the outer transform applies.
        if (!cell->ComputeBounds(boxMin, boxMax, outer)) continue;
        // The first box found is taken whole, because min and max hold whatever the caller left in
        // them until then. Later boxes only widen it: 0 to 1 joined with 3 to 5 gives 0 to 5 on
        // that axis.
        if (found) {
            for (int axis = 0; axis < 3; ++axis) {
                if (boxMin[axis] < min[axis]) min[axis] = boxMin[axis];
                if (boxMax[axis] > max[axis]) max[axis] = boxMax[axis];
            }
        } else {
            min = boxMin;
            max = boxMax;
            found = true;
        }
    }
    return found;
}

void Model::ApplyTransform(const Transform& t) {
    const Transform moved = t.Compose(frame);
    // This must run before frame is overwritten, since the sub-models' move is the new frame
    // composed with the inverse of the old one. With the frame at x = 2 and t moving by 3, moved
    // is at 5 and the sub-models shift by 5 - 2 = 3, keeping their offsets from this model.
    if (subModels.Size() > 0) TransformSubModels(moved.Compose(frame.Inverse()));
    frame = moved;
}

// Frames at every depth are in scene space, not relative to the parent, so the same d is applied
// unchanged all the way down. Composing with the parent's frame as well would move deeper models
// too far.
void Model::TransformSubModels(const Transform& d) {
    for (Handle<Model>& cell : subModels) {
        Model& sub = *cell.GetOrCreate();
        sub.frame = d.Compose(sub.frame);
        if (sub.subModels.Size() > 0) sub.TransformSubModels(d);
    }
}

// Moves the placement from the frame into the surface itself. The frame becomes identity only if
// the surface accepted the transform; resetting it otherwise would lose the position, and keeping
// it after success would apply it twice.
void Model::CommitPosition() {
    if (!surface.IsEmpty() && surface->ApplyTransform(frame)) {
        frame = Transform::Identity(Transform::kOrthonormal);
    }
    // Resetting this frame does not shift the sub-models, whose frames are in scene space; each
    // commits its own.
    for (Handle<Model>& cell : subModels)
        cell.GetOrCreate()->CommitPosition();
}

// Unlike Clone, this shares the component modules and the map channel with the source. It starts
// from a new Model instead of the copy constructor, so the result has no sub-models.
Handle<Model> Model::CopyWithFrame(const Transform& newFrame) const {
    Handle<Model> copy(new Model());
    Model& model = *copy;
    for (uint32_t index = 0; index < kComponentCount; ++index) {
        model.ComponentCell(index) = const_cast<Model*>(this)->ComponentCell(index);
    }
    model.mapChannel = mapChannel;
    model.frame = newFrame;
    model.flags = flags;
    return copy;
}

}  // namespace vsdk
