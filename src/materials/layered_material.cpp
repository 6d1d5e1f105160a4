// layered_material.cpp: the "Layered Material" module: layers, weights, commands and groups.
// Every change of a layer or weight rebinds its scattering entry in the same step.
#include "materials/layered_material.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "materials/material_instance.h"
#include "module/linker.h"
#include "module/module_group.h"
#include "textures/constant_texture.h"
#include "textures/texture_slot_commands.h"

namespace vsdk {

namespace {

// Keeps two pairs of lists in step: the owned layers and weight textures, and the scattering
// part's raw layer pointers and evaluator cells that refer into them. Edits arrive as command
// strings, as children set by name or as parameters that run a command, and end in small helpers
// that change both lists of a pair. A layer's pointer normally leads to its own scattering part; a
// Material Instance gets a forwarding entry instead. BindAll rebuilds all links from the owned
// lists, and Prepare runs it before it prepares the layers and weights.
constexpr const char* kAddPrefix = "Add ";
// Must equal the length of kAddPrefix: ExecuteCommand cuts off this many characters, so "Add
// Glass" leaves the module name "Glass".
constexpr uint32_t kAddPrefixLength = 4;
constexpr const char* kRemoveAll = "Remove All";
constexpr const char* kFillWeights = "Fill Weights";
constexpr const char* kRemoveWeights = "Remove Weights";
constexpr const char* kRemove = "Remove";
constexpr const char* kSetPrefix = "Set ";
constexpr const char* kReset = "Reset";
constexpr const char* kLayerNumberPrefix = "#";
constexpr const char* kWeightLabelPrefix = "Weight #";

// The two commands that are also parameters, and the items of the "Commands" group.
constexpr const char* kCommandParameters[] = {kFillWeights, kRemoveWeights};

constexpr const char* kGroupNames[] = {"Weighting", "Commands"};
// The two group constants index kGroupNames, so their values follow the order of the names there.
constexpr uint32_t kWeightingGroup = 0;
constexpr uint32_t kCommandsGroup = 1;
constexpr uint32_t kWeightItemFlag = 5;
constexpr uint32_t kCommandItemFlag = 1;

bool IsCommandParameter(const String& name) {
    for (const char* parameter : kCommandParameters)
        if (name.Equals(parameter)) return true;
    return false;
}

// The number of a label "#" + digits (anything may follow); false for any other label.
bool ReadLayerNumber(const String& label, uint64_t& number) {
    const char* text = label.CStr();
    // text[1] is read after text[0] is known to be '#', so an empty label stops at its terminator.
    if (text == nullptr || text[0] != '#' || text[1] < '0' || text[1] > '9') return false;
    number = 0;
    for (const char* c = text + 1; *c >= '0' && *c <= '9'; ++c) {
        number = number * 10 + static_cast<uint64_t>(*c - '0');
        // Testing after each digit keeps number within 32 bits, so the next multiplication cannot
        // overflow and AddLayer can add one: "#4294967295" is read, "#4294967296" is refused.
        if (number > std::numeric_limits<uint32_t>::max()) return false;
    }
    return true;
}

// Each entry as a path below "./" + label + "/" (an entry's own "./" dropped first).
void AppendBelow(Array<String>& names, Array<String> entries, const String& label) {
    PrependPath(entries, ToChildPath(label));
    for (const String& entry : entries)
        names.Append(entry);
}

// The scattering entry of a layer that is a Material Instance. The instance may be bound to
// another material at any time, without the layered material hearing of it, so each call
// asks the instance for its scattering part as it is now.
class InstanceLayerBSDF final : public BSDF {
  public:
    explicit InstanceLayerBSDF(const Handle<Material>& instance) : m_instance(instance) {}

    // InstanceLayer compares this pointer with a layer's cell to find an entry that already
    // follows the same instance.
    const Material* Instance() const { return m_instance.Get(); }

    int32_t Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                     int32_t mask) const override {
        return Current().Evaluate(wo, hit, wi, out, mask);
    }
    bool CanScatter(const Point3D& wo, HitRecord& hit, const Point3D& wi,
                    int32_t mask) const override {
        return Current().CanScatter(wo, hit, wi, mask);
    }
    bool GetComponentColor(const Point3D& wo, HitRecord& hit, RGB& out,
                           int32_t component) const override {
        return Current().GetComponentColor(wo, hit, out, component);
    }
    bool Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample, Point3D& direction,
                RGB& weight) const override {
        return Current().Sample(wo, hit, sample, direction, weight);
    }
    bool SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                         Point3D& direction, RGB& weight) const override {
        return Current().SampleComponent(wo, hit, sample, direction, weight);
    }
    float GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                 const Point3D& wi, bool onlySampled) const override {
        return Current().GetPDF(wo, hit, sample, wi, onlySampled);
    }
    float GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                   const ScatteringSample& sample) const override {
        return Current().GetScatteringProbability(wo, hit, sample);
    }
    int32_t GetKind() const override { return Current().GetKind(); }
    int32_t GetActiveComponents() const override { return Current().GetActiveComponents(); }
    Handle<TextureEvaluator> GetComponentEvaluator(int32_t component) const override {
        return Current().GetComponentEvaluator(component);
    }
    bool IsUniform() const override { return Current().IsUniform(); }
    float GetGlossyShare() const override { return Current().GetGlossyShare(); }
    float GetGlossyShareMasked(int32_t mask) const override {
        return Current().GetGlossyShareMasked(mask);
    }
    float GetGlossyShareAt(HitRecord& hit) const override {
        return Current().GetGlossyShareAt(hit);
    }
    float GetGlossyShareAtMasked(HitRecord& hit, int32_t mask) const override {
        return Current().GetGlossyShareAtMasked(hit, mask);
    }
    float GetRefractiveIndex(Handle<DispersionIndices>* dispersion) const override {
        return Current().GetRefractiveIndex(dispersion);
    }
    bool SetOuterMedium(float index, const Handle<DispersionIndices>* dispersion) override {
        // Goes through the handle and not through Current(), whose result is const, because this
        // call changes the scattering part. It reaches the part the instance has at this moment.
        return m_instance->GetBSDF().SetOuterMedium(index, dispersion);
    }

  private:
    // The cast picks the const GetBSDF. The reference serves a single call and is not stored,
    // since a rebinding could leave it on the former material's part.
    const BSDF& Current() const { return static_cast<const Material&>(*m_instance).GetBSDF(); }

    Handle<Material> m_instance;
};

}  // namespace

LayeredMaterial::~LayeredMaterial() = default;

// Copies the handles first and then replaces each with a clone. The scattering entries must lead
// to the clones and not to the source's layers, so BindAll runs last, once every cell has its
// final content.
LayeredMaterial::LayeredMaterial(const LayeredMaterial& source)
    : NamedModule(static_cast<const LaidOutGroups<Material>&>(source)),
      m_materials(source.m_materials),
      m_weightTextures(source.m_weightTextures) {
    for (uint32_t i = 0; i < LayerCount(); ++i) {
        const Handle<Module> copy = m_materials[i]->Clone();
        // A clone that is missing or of another kind leaves the cell empty. BindAll then fills it
        // with a default Material, so the layer keeps its index and still matches its weight.
        m_materials[i] = copy.IsEmpty() || copy->GetType() != ModuleType::kMaterial
                             ? Handle<Material>()
                             : Handle<Material>::StaticCast(copy);
    }
    for (uint32_t i = 0; i < WeightCount(); ++i) {
        const Handle<Module> copy = m_weightTextures[i]->Clone();
        m_weightTextures[i] = copy.IsEmpty() || copy->GetType() != ModuleType::kTexture
                                  ? Handle<Texture>()
                                  : Handle<Texture>::StaticCast(copy);
    }
    BindAll();
}

// The lists are brought to equal length first, because RemoveLayer erases the same index from
// each. EnsureLayer and EnsureWeight fill empty cells, so IsVoid always has an object to ask.
void LayeredMaterial::Simplify() {
    RepairCounts();
    for (uint32_t i = 0; i < LayerCount();) {
        bool drop = EnsureLayer(i).IsVoid();
        if (!drop && i < WeightCount()) drop = EnsureWeight(i).IsVoid();
        if (drop) {
            // i stays as it is, because the next layer has moved down into this index. With layers
            // A, B, C and B void, C is found at index 1 on the next pass.
            RemoveLayer(i);
        } else {
            ++i;
        }
    }
}

Handle<Module> LayeredMaterial::Clone() const {
    return Handle<Module>(new LayeredMaterial(*this));
}

uint32_t LayeredMaterial::GetChildCount() const {
    return LayerCount() + WeightCount();
}

Handle<Module>* LayeredMaterial::GetChildCell(uint32_t) {
    return nullptr;
}

const Handle<Module>* LayeredMaterial::GetChildCellConst(uint32_t index) const {
    if (index < LayerCount()) return &m_materials[index];
    // The subtraction cannot wrap, as smaller indices have returned above. With 2 layers and 1
    // weight, index 2 gives weight 0 and index 3 falls through to null.
    if (index - LayerCount() < WeightCount()) return &m_weightTextures[index - LayerCount()];
    return nullptr;
}

bool LayeredMaterial::SetChildByName(const String& name, const Handle<Module>& replacement,
                                     uint32_t) {
    if (replacement.IsEmpty()) return false;
    const uint32_t type = replacement->GetType();
    if (type == ModuleType::kMaterial) {
        const Handle<Material> material = Handle<Material>::StaticCast(replacement);
        // Checked before a list is touched, so a refused material leaves everything as it was.
        if (MaterialLeadsTo(*material, *this)) return false;
        const int32_t found = FindLayer(name);
        if (found >= 0) {
            m_materials[static_cast<uint32_t>(found)] = material;
            BindLayer(static_cast<uint32_t>(found));
        } else {
            m_materials.Append(material);
            // The null entry makes the place that BindLayer assigns by index, so it has to be
            // added before that call.
            m_layers.push_back(nullptr);
            BindLayer(LayerCount() - 1);
        }
        return true;
    }
    if (type == ModuleType::kTexture) {
        const Handle<Texture> texture = Handle<Texture>::StaticCast(replacement);
        const int32_t found = FindWeight(name);
        if (found >= 0) {
            const auto index = static_cast<uint32_t>(found);
            m_weights[index].Reset();  // the cell must not outlive the texture it points into
            m_weightTextures[index] = texture;
            // The replacement takes over the name it was addressed by, so later commands still
            // reach it through FindWeight.
            texture->SetLabel(name);
            BindWeight(index);
        } else {
            m_weightTextures.Append(texture);
            m_weights.emplace_back();
            BindWeight(WeightCount() - 1);
        }
        return true;
    }
    return false;
}

Array<String> LayeredMaterial::GetCommandNames(ModuleGroup* context) {
    Array<String> names;
    // AddLayer cannot create a layer without a linker, so no "Add" names are offered then.
    if (Linker* linker = FindContextLinker(context)) {
        for (const String& module : linker->GetModuleNames(ModuleType::kMaterial)) {
            // A module is left out while some layer carries its name as label. The test is on the
            // label, not on the module a layer was made from.
            bool taken = false;
            for (uint32_t i = 0; i < LayerCount() && !taken; ++i)
                taken = m_materials[i]->GetLabel() == module;
            if (!taken) names.Append(kAddPrefix + module);
        }
    }
    names.Append(kRemoveAll);
    for (uint32_t i = 0; i < LayerCount(); ++i) {
        Material& layer = *m_materials[i];
        const String label = layer.GetLabel();
        AppendBelow(names, layer.GetCommandNamesAtPath(context), label);
        names.Append(ToChildPath(label) + kRemove);
    }
    names.Append(kFillWeights);
    names.Append(kRemoveWeights);
    const ContextEntry entry(context, this);
    for (uint32_t i = 0; i < WeightCount(); ++i) {
        AppendBelow(names, GetTextureSlotCommands(m_weightTextures[i], context),
                    m_weightTextures[i]->GetLabel());
    }
    return names;
}

Array<String> LayeredMaterial::GetCommandNamesAtPath(ModuleGroup* context) {
    // The own list holds every layer's path commands already; of the children only the
    // weights add theirs, below their names, as the generic walk would.
    Array<String> names = GetCommandNames(context);
    const ContextEntry entry(context, this);
    // Children are numbered layers first, so starting at LayerCount() visits the weights alone.
    for (uint32_t index = LayerCount(); index < GetChildCount(); ++index) {
        const String name = GetChildName(index);
        if (name.IsEmpty()) continue;
        AppendBelow(names, GetChild(index)->GetCommandNamesAtPath(context), name);
    }
    return names;
}

bool LayeredMaterial::ExecuteCommand(const String& command, ModuleGroup* context) {
    if (command.StartsWith(kAddPrefix)) {
        return AddLayer(command.Substring(kAddPrefixLength, String::kAll), context);
    }
    if (command.Equals(kRemoveAll)) {
        // From here until m_layers is cleared, its raw pointers may lead to released scattering
        // parts, so no scattering call may come in between.
        m_materials.SetSize(0);
        m_materials.ReleaseSpareSlots();
        m_layers.clear();
        m_instanceLayers.clear();
        RemoveWeights();
        return true;
    }
    if (command.Equals(kFillWeights)) {
        // The old weights go first, so running the command again does not add a second set. With 3
        // layers the result is "Weight #0" to "Weight #2", all white.
        RemoveWeights();
        for (uint32_t i = 0; i < LayerCount(); ++i)
            AppendWhiteWeight(kWeightLabelPrefix + FormatUnsigned(i));
        return true;
    }
    if (command.Equals(kRemoveWeights)) {
        RemoveWeights();
        return true;
    }
    // What matches none of the commands above is taken as a path to a layer or weight.
    return ExecuteMemberCommand(command, context);
}

bool LayeredMaterial::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (!IsCommandParameter(name)) return false;
    // The parameter stands for an action, so the value reported is the same whatever the weights
    // are.
    value = ParameterValue::List(nullptr);
    return true;
}

bool LayeredMaterial::SetParameter(const String& name, const ParameterValue&,
                                   ModuleGroup* context) {
    // The value passed in is ignored: setting the parameter is itself the trigger. The name test
    // comes first, so other commands, such as "Remove All", cannot be run this way.
    return IsCommandParameter(name) && ExecuteCommand(name, context);
}

std::vector<GroupLayout> LayeredMaterial::LayOutGroups() const {
    GroupLayout weighting{kGroupNames[kWeightingGroup], {}};
    // Weight i is child LayerCount() + i: with 3 layers, weight 0 is child 3.
    for (uint32_t i = 0; i < WeightCount(); ++i)
        weighting.items.push_back({GetChildName(LayerCount() + i), kWeightItemFlag});
    GroupLayout commands{kGroupNames[kCommandsGroup], {{kFillWeights, kCommandItemFlag}}};
    if (WeightCount() > 0) commands.items.push_back({kRemoveWeights, kCommandItemFlag});
    // Weights without layers still count two groups: the second is an empty one.
    if (WeightCount() > 0 && LayerCount() == 0) return {commands, GroupLayout()};
    if (WeightCount() > 0) return {weighting, commands};
    if (LayerCount() > 0) return {commands};
    return {};
}

uint32_t LayeredMaterial::GetSubMaterialCount() const {
    // Counts the scattering entries, which equal the layers while the lists are in step.
    // GetSubMaterial checks against the layer list itself and gives an empty handle past its end.
    return static_cast<uint32_t>(m_layers.size());
}

Handle<Material> LayeredMaterial::GetSubMaterial(uint32_t index) const {
    return index < LayerCount() ? m_materials[index] : Handle<Material>();
}

uint32_t LayeredMaterial::GetTextureChannelCount() const {
    return WeightCount();
}

Handle<Texture>* LayeredMaterial::GetTextureChannel(uint32_t index) {
    // Gives out the cell itself, so a caller can swap or empty the texture without BindWeight
    // running. GetEvaluatorCell supplies the evaluator cell that has to follow such a change;
    // otherwise BindAll brings it up to date.
    return index < WeightCount() ? &m_weightTextures[index] : nullptr;
}

Handle<TextureEvaluator>* LayeredMaterial::GetEvaluatorCell(uint32_t index) {
    // The second test covers an evaluator list that is still shorter than the texture list because
    // RepairCounts has not run yet.
    if (GetTextureChannel(index) == nullptr || index >= m_weights.size()) return nullptr;
    return &m_weights[index];
}

void LayeredMaterial::BindAll() {
    // The counts come first, because BindLayer and BindWeight assign by index and do not grow the
    // lists.
    RepairCounts();
    for (uint32_t i = 0; i < LayerCount(); ++i) {
        EnsureLayer(i);
        BindLayer(i);
    }
    for (uint32_t i = 0; i < WeightCount(); ++i) {
        EnsureWeight(i);
        BindWeight(i);
    }
}

void LayeredMaterial::Prepare() {
    // Cells may have been changed from outside since the last binding, so the links are renewed
    // before the layers and weights are prepared.
    BindAll();
    for (uint32_t i = 0; i < LayerCount(); ++i)
        EnsureLayer(i).Prepare();
    for (uint32_t i = 0; i < WeightCount(); ++i)
        EnsureWeight(i).Prepare();
}

Material& LayeredMaterial::EnsureLayer(uint32_t index) {
    Handle<Material>& cell = m_materials[index];
    // An empty cell becomes a plain Material, so callers can use the reference without a test.
    // m_layers is left alone: a material made here still has to be bound.
    if (cell.IsEmpty()) cell = Handle<Material>(new Material());
    return *cell;
}

Texture& LayeredMaterial::EnsureWeight(uint32_t index) {
    Handle<Texture>& cell = m_weightTextures[index];
    // As for layers, the cell is filled but not bound; its evaluator is left to BindWeight.
    if (cell.IsEmpty()) cell = Handle<Texture>(new Texture());
    return *cell;
}

void LayeredMaterial::BindLayer(uint32_t index) {
    Material& layer = EnsureLayer(index);
    // An ordinary material owns its scattering part, so the address can be stored while the layer
    // is held. An instance's part may be exchanged, so its layer points at a forwarding entry.
    if (dynamic_cast<const MaterialInstance*>(&layer) == nullptr) {
        m_layers[index] = &layer.GetBSDF();
    } else {
        m_layers[index] = &InstanceLayer(index);
    }
    // Must follow the assignment above: the entry just chosen counts as used because m_layers now
    // points to it, while the entry of a replaced instance is no longer found there.
    DropUnusedInstanceLayers();
}

BSDF& LayeredMaterial::InstanceLayer(uint32_t index) {
    // Two layers that hold the same instance share one entry. The cast holds because
    // InstanceLayerBSDF is the one type put into this list, just below.
    for (const std::unique_ptr<BSDF>& entry : m_instanceLayers) {
        if (static_cast<const InstanceLayerBSDF&>(*entry).Instance() == m_materials[index].Get())
            return *entry;
    }
    // The entry is allocated on its own, so the pointers in m_layers stay valid when this vector
    // grows or closes a gap.
    m_instanceLayers.push_back(std::make_unique<InstanceLayerBSDF>(m_materials[index]));
    return *m_instanceLayers.back();
}

void LayeredMaterial::DropUnusedInstanceLayers() {
    std::erase_if(m_instanceLayers, [&](const std::unique_ptr<BSDF>& entry) {
        // An entry shared by two layers stays until neither points to it.
        return std::find(m_layers.begin(), m_layers.end(), entry.get()) == m_layers.end();
    });
}

void LayeredMaterial::BindWeight(uint32_t index) {
    BindSlotEvaluator(m_weightTextures[index], m_weights[index]);
}

void LayeredMaterial::RepairCounts() {
    // Added layer entries are null until bound, which the scattering code reads as a default BSDF.
    // Surplus entries are cut from the end.
    m_layers.resize(LayerCount(), nullptr);
    m_weights.resize(WeightCount());
}

int32_t LayeredMaterial::FindLayer(const String& label) {
    // Labels need not be unique. The first match wins, so a later layer with the same label is not
    // reached by name.
    for (uint32_t i = 0; i < LayerCount(); ++i)
        if (EnsureLayer(i).GetLabel() == label) return static_cast<int32_t>(i);
    return -1;
}

int32_t LayeredMaterial::FindWeight(const String& label) {
    for (uint32_t i = 0; i < WeightCount(); ++i)
        if (EnsureWeight(i).GetLabel() == label) return static_cast<int32_t>(i);
    return -1;
}

void LayeredMaterial::RemoveLayer(uint32_t index) {
    // A layer past the weights has none to remove. With 3 layers and 2 weights, removing layer 0
    // takes weight 0 along and the other weight moves down with its layer; removing layer 2 leaves
    // both weights.
    if (index < WeightCount()) {
        // Evaluator cells go before their textures, and below the layer pointer goes before its
        // material, so neither list refers to a released object in between.
        m_weights.erase(m_weights.begin() + index);
        m_weightTextures.Remove(index, 1);
        m_weightTextures.ReleaseSpareSlots();
    }
    m_layers.erase(m_layers.begin() + index);
    m_materials.Remove(index, 1);
    m_materials.ReleaseSpareSlots();
    DropUnusedInstanceLayers();
}

void LayeredMaterial::RemoveWeights() {
    // Cells first, as in RemoveLayer, because they refer to the textures released next.
    m_weights.clear();
    m_weightTextures.SetSize(0);
    m_weightTextures.ReleaseSpareSlots();
}

void LayeredMaterial::AppendWhiteWeight(const String& label) {
    // White is the neutral factor: multiplying by 1 leaves the layer's colour unchanged.
    Handle<Texture> weight(new ConstantTexture(RGB{1.0f, 1.0f, 1.0f}));
    weight->SetLabel(label);
    m_weightTextures.Append(weight);
    m_weights.emplace_back();
    BindWeight(WeightCount() - 1);
}

bool LayeredMaterial::AddLayer(const String& moduleName, ModuleGroup* context) {
    Linker* linker = FindContextLinker(context);
    // The checks that refuse the command all come before the lists are changed, so a refused "Add"
    // leaves the material as it was.
    if (linker == nullptr) return false;
    const int32_t index = linker->Lookup(moduleName, ModuleType::kMaterial);
    if (index == -1) return false;
    const Handle<Module> created(linker->CreateObject(index));
    if (created.IsEmpty() || created->GetType() != ModuleType::kMaterial) return false;

    // Gaps in the numbering are not filled: labels "#0", "#3" and "glass" give "#4". Without a
    // numbered label the result is "#0".
    uint64_t next = 0;
    for (uint32_t i = 0; i < LayerCount(); ++i) {
        uint64_t number = 0;
        if (ReadLayerNumber(EnsureLayer(i).GetLabelRefConst(), number) && number + 1 > next)
            next = number + 1;
    }
    const String number(std::to_string(next).c_str());
    created->SetLabel(kLayerNumberPrefix + number);
    if (WeightCount() > 0) AppendWhiteWeight(kWeightLabelPrefix + number);
    m_materials.Append(Handle<Material>::StaticCast(created));
    // Grows m_layers along with m_materials, so that BindLayer has an entry to assign.
    m_layers.push_back(nullptr);
    BindLayer(LayerCount() - 1);
    return true;
}

bool LayeredMaterial::ExecuteMemberCommand(const String& command, ModuleGroup* context) {
    // A command such as "./#2/Remove" splits into the label "#2" and the rest "Remove".
    const String label = GetPathHead(command);
    if (label.IsEmpty()) return false;
    const String rest = command.GetPathRemainder();
    const int32_t layer = FindLayer(label);
    // Layers are searched before weights, so a label used by both addresses the layer.
    if (layer >= 0) {
        if (rest.Equals(kRemove)) {
            RemoveLayer(static_cast<uint32_t>(layer));
            return true;
        }
        return m_materials[static_cast<uint32_t>(layer)]->ExecuteCommandAtPath(rest, context);
    }
    const int32_t found = FindWeight(label);
    if (found < 0) return false;
    const auto index = static_cast<uint32_t>(found);
    bool changed = false;
    if (rest.StartsWith(kSetPrefix) || rest.Equals(kReset)) {
        const ContextEntry entry(context, this);
        changed =
            ExecuteTextureSlotCommand(m_weightTextures[index], rest, context, m_weights[index]);
    }
    if (changed) {
        // The command may have put another texture into the cell or emptied it. Writing the label
        // back keeps the weight reachable under the same path.
        EnsureWeight(index).SetLabel(label);
        return true;
    }
    // Weights belong to layers by index. Taking one out alone would shift the later ones onto
    // other layers, so the command is refused.
    if (rest.Equals(kRemove)) return false;
    // A "Set " or "Reset" that changed nothing also arrives here and is offered to the weight
    // texture itself.
    return EnsureWeight(index).ExecuteCommandAtPath(rest, context);
}

}  // namespace vsdk
