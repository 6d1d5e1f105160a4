// shader_texture.cpp: the evaluator bridge and the module around a linked texture object.
// The placed point lives on this stack frame; the object must not keep its address.
#include "textures/shader_texture.h"

#include "interaction/hit_record.h"
#include "module/linked_object_access.h"
#include "textures/placement_parameters.h"

namespace vsdk {

namespace {

// Evaluation at a bare point has no view: the object sees the normal direction.
constexpr Point3D kPointEvaluationDirection{0, 0, 1};

// The table numbers its single group 0, so the group methods below subtract the object's group
// count before asking it.
constexpr const char* kPlacementGroups[] = {kCoordinatesGroupName};
constexpr auto kPlacement = PlacementParameters(0);
constexpr ParameterTable kPlacementTable(kPlacement, kPlacementGroups);

}  // namespace

// The placement is copied by the base, but the link goes through SetLink instead of a plain handle
// assignment, so that an object losing its last reference here is given back by ReleaseLink.
// Afterwards both evaluators share one object.
PluginTextureEvaluator& PluginTextureEvaluator::operator=(const PluginTextureEvaluator& other) {
    if (this != &other) {
        PlacedTextureEvaluator::operator=(other);
        SetLink(other.m_link);
    }
    return *this;
}

// Runs before the destructor of m_link, so a last reference leaves through the object's own
// ReleaseObject and not through the handle.
PluginTextureEvaluator::~PluginTextureEvaluator() {
    ReleaseLink();
}

// The placed point is computed first because GetSourcePoint may fill in the hit's local point.
// With scale (2, 2, 2) and offset (1, 0, 0), the source point (1, 2, 3) reaches the object as (3,
// 4, 6). The object writes the colour straight into out through the record.
void PluginTextureEvaluator::Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const {
    const Point3D placed = ToTextureSpace(GetSourcePoint(hit));
    const CallWord record[TextureCallWord::kCount] = {
        ToCallWord(direction), ToCallWord(hit), ToCallWord(placed), ToCallWord(out),
        ToCallWord(static_cast<const TextureEvaluator&>(*this))};
    m_link->Evaluate(record);
}

void PluginTextureEvaluator::EvaluateAt(float x, float y, float z, RGB& out) const {
    const Point3D placed = ToTextureSpace({x, y, z});
    // The words keep the same order as in Evaluate. The hit's word is null here, so an object has
    // to test it before reading the hit.
    const CallWord record[TextureCallWord::kCount] = {
        ToCallWord(kPointEvaluationDirection), nullptr, ToCallWord(placed), ToCallWord(out),
        ToCallWord(static_cast<const TextureEvaluator&>(*this))};
    m_link->Evaluate(record);
}

bool PluginTextureEvaluator::IsViewDependent() const {
    return false;
}

void PluginTextureEvaluator::SetLink(const Handle<LinkedTextureObject>& link) {
    // Setting the object already held must change nothing; going on would release and take it
    // again.
    if (link == m_link) return;
    // The local handle keeps the new object referenced during the release, even if giving back the
    // old object destroys the handle that link refers to.
    const Handle<LinkedTextureObject> incoming = link;
    ReleaseLink();
    m_link = incoming;
}

void PluginTextureEvaluator::ReleaseLink() {
    ReleaseLinkedObject(m_link);
}

// This and the other methods that dereference m_link need no test for emptiness, since an empty
// link reads as the default object.
String ShaderTexture::GetName() const {
    return TakeLinkedText(*m_link, m_link->GetName());
}

String ShaderTexture::GetVersion() const {
    return TakeLinkedText(*m_link, m_link->GetVersion());
}

String ShaderTexture::GetDescription() const {
    return TakeLinkedText(*m_link, m_link->GetDescription());
}

bool ShaderTexture::IsVoid() const {
    return false;
}

Handle<Module> ShaderTexture::Clone() const {
    // The copy constructor brings the placement and at first shares the object. SetLink then drops
    // that shared reference, which cannot be the last one while this module holds its own.
    auto* copy = new ShaderTexture(*this);
    // An empty link stays empty in the copy; the default object is not asked for a new one. What
    // the new object's parameters hold is up to CreateNew, as no value is carried over here.
    copy->SetLink(m_link.IsEmpty() ? Handle<LinkedTextureObject>()
                                   : Handle<LinkedTextureObject>(m_link->CreateNew()));
    return Handle<Module>(copy);
}

Array<String> ShaderTexture::GetParameterNames(ModuleGroup*) {
    Array<String> names = GetLinkedParameterNames(*m_link);
    for (const String& name : kPlacementTable.GetNames())
        names.Append(name);
    return names;
}

bool ShaderTexture::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    // Placement names are tested first, so they win over a parameter of the object with the same
    // name. SetParameter keeps the same order.
    if (IsPlacementName(name)) return GetPlacementParameter(*this, name, value);
    const int32_t index = FindShaderParameter(name);
    // An unknown name gives −1 and ends in false before the object is asked for a value.
    return index >= 0 && GetLinkedParameter(*m_link, index, value);
}

bool ShaderTexture::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    if (IsPlacementName(name)) return SetPlacementParameter(*this, name, value);
    const int32_t index = FindShaderParameter(name);
    return index >= 0 && SetLinkedParameter(*m_link, index, value);
}

String ShaderTexture::GetParameterDescription(const String& name, ModuleGroup*) {
    if (IsPlacementName(name)) return String();
    return GetLinkedParameterDescription(*m_link, name);
}

uint32_t ShaderTexture::GetParameterType(const String& name, ModuleGroup* context) {
    const int32_t index = FindShaderParameter(name);
    // The index is −1 for placement names as well as for unknown ones, and both are left to the
    // base class.
    if (index < 0) return TabledModule::GetParameterType(name, context);
    return LinkedValueType(m_link->GetParameterType(index));
}

Array<ParameterValue> ShaderTexture::GetParameterOptions(const String& name, ModuleGroup*) {
    if (IsPlacementName(name)) return Array<ParameterValue>();
    return GetLinkedParameterOptions(*m_link, name);
}

// With two groups in the object the count is 3: groups 0 and 1 are the object's, and group 2 is
// group 0 of the placement table.
uint32_t ShaderTexture::GetParameterGroupCount() const {
    return GetShaderGroupCount() + 1;
}

String ShaderTexture::GetParameterGroupName(uint32_t group) const {
    const uint32_t shaderGroups = GetShaderGroupCount();
    // A group past the last one also lands here, with a table index above 0, and is never passed
    // to the object.
    if (group >= shaderGroups) return kPlacementTable.GetGroupName(group - shaderGroups);
    return GetLinkedGroupName(*m_link, group);
}

uint32_t ShaderTexture::GetParameterGroupSize(uint32_t group) const {
    const uint32_t shaderGroups = GetShaderGroupCount();
    if (group >= shaderGroups) return kPlacementTable.GetGroupSize(group - shaderGroups);
    return GetLinkedGroupSize(*m_link, group);
}

uint32_t ShaderTexture::GetParameterGroupItemFlag(uint32_t group, uint32_t item) const {
    const uint32_t shaderGroups = GetShaderGroupCount();
    if (group >= shaderGroups) return kPlacementTable.GetGroupItemFlag(group - shaderGroups, item);
    return GetLinkedGroupItemFlag(*m_link, group, item);
}

String ShaderTexture::GetParameterGroupItem(uint32_t group, uint32_t item) const {
    const uint32_t shaderGroups = GetShaderGroupCount();
    if (group >= shaderGroups) return kPlacementTable.GetGroupItem(group - shaderGroups, item);
    const int32_t index =
        m_link->GetParameterGroupItem(static_cast<int32_t>(group), static_cast<int32_t>(item));
    // A negative index names no item, and one with the component flag is no plain parameter index,
    // so neither may go on to GetParameterName.
    if (index < 0 || (index & LinkedObject::kComponentItemFlag) != 0) return String();
    return TakeLinkedText(*m_link, m_link->GetParameterName(index));
}

// The evaluator is a base part of this module: the caller does not own it, and it ends with the
// module.
TextureEvaluator* ShaderTexture::GetEvaluator() {
    return static_cast<PluginTextureEvaluator*>(this);
}

bool ShaderTexture::AssignEvaluator(const TextureEvaluator& evaluator) {
    // The cast below rests on this test alone. A RetainedTextureEvaluator answers with its
    // target's kind, so callers have to pass what EvaluatorBehind gives, not the retained object.
    if (evaluator.GetKind() != EvaluatorKind::kShader) return false;
    static_cast<PluginTextureEvaluator&>(*this) =
        static_cast<const PluginTextureEvaluator&>(evaluator);
    return true;
}

Handle<TextureEvaluator> ShaderTexture::CreateEvaluator() const {
    return Handle<TextureEvaluator>(new PluginTextureEvaluator(
        m_link.IsEmpty() ? Handle<LinkedTextureObject>()
                         : Handle<LinkedTextureObject>(m_link->CreateNew())));
}

const ParameterTable& ShaderTexture::GetParameterTable() const {
    return kPlacementTable;
}

int32_t ShaderTexture::FindShaderParameter(const String& name) const {
    if (IsPlacementName(name)) return -1;
    return FindLinkedParameter(*m_link, name);
}

// The count is asked anew at each call, so the split between object and placement groups follows
// the object.
uint32_t ShaderTexture::GetShaderGroupCount() const {
    return GetLinkedGroupCount(*m_link);
}

}  // namespace vsdk
