// shader_texture.cpp: the evaluator bridge and the module around a linked texture object.
// The placed point lives on this stack frame; the object must not keep its address.
#include "textures/shader_texture.h"

#include "foundation/hit_record.h"
#include "textures/placement_parameters.h"

namespace vsdk {

namespace {

// Evaluation at a bare point has no view: the object sees the normal direction.
constexpr Point3D kPointEvaluationDirection{0, 0, 1};

/// An item of a shader group flagged as a component is listed without a name.
constexpr uint32_t kUnnamedItemFlag = 5;
constexpr uint32_t kParameterItemFlag = 1;

constexpr const char* kPlacementGroups[] = {kCoordinatesGroupName};
constexpr auto kPlacement = PlacementParameters(0);
constexpr ParameterTable kPlacementTable(kPlacement, kPlacementGroups);

/// The object's text as a String; the text goes back to the object.
String TakeText(const LinkedObject& object, LinkedText text) {
    String copy(text.text != nullptr ? text.text : "");
    object.ReleaseText(text);
    return copy;
}

/// The module value type of a parameter kind, 0 for an unknown kind.
uint32_t ValueType(uint32_t kind) {
    switch (kind) {
        case LinkedParameterType::kBoolean:
            return ParameterType::kBoolean;
        case LinkedParameterType::kInteger:
            return ParameterType::kInteger;
        case LinkedParameterType::kReal:
            return ParameterType::kReal;
        case LinkedParameterType::kString:
            return ParameterType::kString;
        case LinkedParameterType::kFile:
            return ParameterType::kFile;
        case LinkedParameterType::kRGB:
            return ParameterType::kRGB;
        case LinkedParameterType::kAction:
            return ParameterType::kList;
        default:
            return ParameterType::kEmpty;
    }
}

}  // namespace

PluginTextureEvaluator& PluginTextureEvaluator::operator=(const PluginTextureEvaluator& other) {
    if (this != &other) {
        PlacedTextureEvaluator::operator=(other);
        SetLink(other.m_link);
    }
    return *this;
}

PluginTextureEvaluator::~PluginTextureEvaluator() {
    ReleaseLink();
}

void PluginTextureEvaluator::Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const {
    const Point3D placed = ToTextureSpace(GetSourcePoint(hit));
    const CallWord record[TextureCallWord::kCount] = {
        ToCallWord(direction), ToCallWord(hit), ToCallWord(placed), ToCallWord(out),
        ToCallWord(static_cast<const TextureEvaluator&>(*this))};
    m_link->Evaluate(record);
}

void PluginTextureEvaluator::EvaluateAt(float x, float y, float z, RGB& out) const {
    const Point3D placed = ToTextureSpace({x, y, z});
    const CallWord record[TextureCallWord::kCount] = {
        ToCallWord(kPointEvaluationDirection), nullptr, ToCallWord(placed), ToCallWord(out),
        ToCallWord(static_cast<const TextureEvaluator&>(*this))};
    m_link->Evaluate(record);
}

int PluginTextureEvaluator::GetKind() const {
    return EvaluatorKind::kShader;
}

bool PluginTextureEvaluator::IsBlack() const {
    return false;
}

bool PluginTextureEvaluator::IsUniform() const {
    return false;
}

bool PluginTextureEvaluator::IsViewDependent() const {
    return false;
}

void PluginTextureEvaluator::SetLink(const Handle<LinkedTextureObject>& link) {
    if (link == m_link) return;
    const Handle<LinkedTextureObject> incoming = link;
    ReleaseLink();
    m_link = incoming;
}

void PluginTextureEvaluator::ReleaseLink() {
    if (m_link.IsEmpty()) return;
    const uint32_t word = m_link.GetCountWord();
    const bool last = word < 2 * HandleBlock::kReference && (word & HandleBlock::kOwned) != 0;
    if (!last) {
        m_link.Reset();
        return;
    }
    LinkedTextureObject* object = m_link.Get();
    m_link.Disown();
    m_link.Reset();
    object->ReleaseObject(object);
}

String ShaderTexture::GetName() const {
    return TakeText(*m_link, m_link->GetName());
}

String ShaderTexture::GetVersion() const {
    return TakeText(*m_link, m_link->GetVersion());
}

String ShaderTexture::GetDescription() const {
    return TakeText(*m_link, m_link->GetDescription());
}

bool ShaderTexture::IsVoid() const {
    return false;
}

Handle<Module> ShaderTexture::Clone() const {
    auto* copy = new ShaderTexture(*this);
    copy->SetLink(m_link.IsEmpty() ? Handle<LinkedTextureObject>()
                                   : Handle<LinkedTextureObject>(m_link->CreateNew()));
    return Handle<Module>(copy);
}

Array<String> ShaderTexture::GetParameterNames(ModuleGroup*) {
    Array<String> names;
    const int32_t count = m_link->GetParameterCount();
    for (int32_t i = 0; i < count; ++i)
        names.Append(TakeText(*m_link, m_link->GetParameterName(i)));
    for (const String& name : kPlacementTable.GetNames())
        names.Append(name);
    return names;
}

bool ShaderTexture::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (IsPlacementName(name)) return GetPlacementParameter(*this, name, value);
    const int32_t index = FindShaderParameter(name);
    if (index < 0) return false;
    const LinkedTextureObject& shader = *m_link;
    switch (shader.GetParameterType(index)) {
        case LinkedParameterType::kBoolean: {
            bool flag = false;
            if (!shader.GetBoolean(index, flag)) return false;
            value = ParameterValue::Boolean(flag);
            return true;
        }
        case LinkedParameterType::kInteger: {
            int32_t number = 0;
            if (!shader.GetInteger(index, number)) return false;
            value = ParameterValue::Integer(number);
            return true;
        }
        case LinkedParameterType::kReal: {
            float number = 0;
            if (!shader.GetReal(index, number)) return false;
            value = ParameterValue::Real(number);
            return true;
        }
        case LinkedParameterType::kString:
        case LinkedParameterType::kFile: {
            LinkedText text;
            if (!shader.GetString(index, text)) return false;
            const String copy = TakeText(shader, text);
            value = shader.GetParameterType(index) == LinkedParameterType::kFile
                        ? ParameterValue::File(copy)
                        : ParameterValue(copy);
            return true;
        }
        case LinkedParameterType::kRGB: {
            RGB color;
            if (!shader.GetRGB(index, color)) return false;
            value = ParameterValue(color);
            return true;
        }
        case LinkedParameterType::kAction: {
            bool available = false;
            if (!shader.GetBoolean(index, available)) return false;
            value = ParameterValue::List(nullptr);
            return true;
        }
        default:
            return false;
    }
}

bool ShaderTexture::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    if (IsPlacementName(name)) return SetPlacementParameter(*this, name, value);
    const int32_t index = FindShaderParameter(name);
    if (index < 0) return false;
    LinkedTextureObject& shader = *m_link;
    switch (shader.GetParameterType(index)) {
        case LinkedParameterType::kBoolean:
            return shader.SetBoolean(index, value.GetBoolean());
        case LinkedParameterType::kInteger:
            return shader.SetInteger(index, value.GetInteger());
        case LinkedParameterType::kReal:
            return shader.SetReal(index, value.GetReal());
        case LinkedParameterType::kString:
            // The object copies the characters; a value of another type sends "".
            return shader.SetString(
                index, value.GetType() == ParameterType::kString ? value.GetString().CStr() : "");
        case LinkedParameterType::kFile:
            return shader.SetString(
                index, value.GetType() == ParameterType::kFile ? value.GetFile().CStr() : "");
        case LinkedParameterType::kRGB:
            return shader.SetRGB(index, value.GetRGB());
        case LinkedParameterType::kAction:
            return shader.SetBoolean(index, true);
        default:
            return false;
    }
}

String ShaderTexture::GetParameterDescription(const String& name, ModuleGroup*) {
    const int32_t index = FindShaderParameter(name);
    return index < 0 ? String() : TakeText(*m_link, m_link->GetParameterDescription(index));
}

uint32_t ShaderTexture::GetParameterType(const String& name, ModuleGroup* context) {
    const int32_t index = FindShaderParameter(name);
    if (index < 0) return TabledModule::GetParameterType(name, context);
    return ValueType(m_link->GetParameterType(index));
}

Array<ParameterValue> ShaderTexture::GetParameterOptions(const String& name, ModuleGroup*) {
    Array<ParameterValue> options;
    const int32_t index = FindShaderParameter(name);
    if (index < 0) return options;
    LinkedTextList list = m_link->GetParameterOptions(index);
    for (uint32_t i = 0; i < list.count; ++i)
        options.Append(ParameterValue(list.texts[i] != nullptr ? list.texts[i] : ""));
    m_link->ReleaseTextList(list);
    return options;
}

uint32_t ShaderTexture::GetParameterGroupCount() const {
    return GetShaderGroupCount() + 1;
}

String ShaderTexture::GetParameterGroupName(uint32_t group) const {
    const uint32_t shaderGroups = GetShaderGroupCount();
    if (group >= shaderGroups) return kPlacementTable.GetGroupName(group - shaderGroups);
    return TakeText(*m_link, m_link->GetParameterGroupName(static_cast<int32_t>(group)));
}

uint32_t ShaderTexture::GetParameterGroupSize(uint32_t group) const {
    const uint32_t shaderGroups = GetShaderGroupCount();
    if (group >= shaderGroups) return kPlacementTable.GetGroupSize(group - shaderGroups);
    const int32_t size = m_link->GetParameterGroupSize(static_cast<int32_t>(group));
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

uint32_t ShaderTexture::GetParameterGroupItemFlag(uint32_t group, uint32_t item) const {
    const uint32_t shaderGroups = GetShaderGroupCount();
    if (group >= shaderGroups) return kPlacementTable.GetGroupItemFlag(group - shaderGroups, item);
    const int32_t index =
        m_link->GetParameterGroupItem(static_cast<int32_t>(group), static_cast<int32_t>(item));
    if (index < 0) return 0;
    return (index & LinkedObject::kComponentItemFlag) != 0 ? kUnnamedItemFlag : kParameterItemFlag;
}

String ShaderTexture::GetParameterGroupItem(uint32_t group, uint32_t item) const {
    const uint32_t shaderGroups = GetShaderGroupCount();
    if (group >= shaderGroups) return kPlacementTable.GetGroupItem(group - shaderGroups, item);
    const int32_t index =
        m_link->GetParameterGroupItem(static_cast<int32_t>(group), static_cast<int32_t>(item));
    if (index < 0 || (index & LinkedObject::kComponentItemFlag) != 0) return String();
    return TakeText(*m_link, m_link->GetParameterName(index));
}

TextureEvaluator* ShaderTexture::GetEvaluator() {
    return static_cast<PluginTextureEvaluator*>(this);
}

bool ShaderTexture::AssignEvaluator(const TextureEvaluator& evaluator) {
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
    const int32_t index = m_link->FindParameter(name.CStr());
    return index >= 0 && index < m_link->GetParameterCount() ? index : -1;
}

uint32_t ShaderTexture::GetShaderGroupCount() const {
    const int32_t count = m_link->GetParameterGroupCount();
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

}  // namespace vsdk
