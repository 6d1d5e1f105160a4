// linked_object.cpp: the empty default answers of the linked-object interface.
// Texts are new[] arrays here, so the default Release operations free them with delete[].
#include "module/linked_object.h"

#include <cstring>

namespace vsdk {

namespace {

// A null text reads as "", so that a missing name matches only the empty name.
bool TextEquals(const LinkedText& text, const char* name) {
    return std::strcmp(text.text != nullptr ? text.text : "", name != nullptr ? name : "") == 0;
}

// The first index below count whose name (each text given back after the comparison) is
// name; -1 for none.
int32_t FindNamed(const LinkedObject& object, int32_t count,
                  LinkedText (LinkedObject::*nameOf)(int32_t) const, const char* name) {
    for (int32_t i = 0; i < count; ++i) {
        LinkedText text = (object.*nameOf)(i);
        const bool equal = TextEquals(text, name);
        object.ReleaseText(text);
        if (equal) return i;
    }
    return -1;
}

}  // namespace

LinkedObject::~LinkedObject() = default;

LinkedObject* LinkedObject::CreateNew() const {
    return new LinkedObject();
}

LinkedText LinkedObject::GetName() const {
    return {};
}

LinkedText LinkedObject::GetVersion() const {
    return {};
}

LinkedText LinkedObject::GetDescription() const {
    return {};
}

int32_t LinkedObject::GetComponentCount() const {
    return 0;
}

LinkedText LinkedObject::GetComponentName(int32_t) const {
    return {};
}

int32_t LinkedObject::GetParameterCount() const {
    return 0;
}

LinkedText LinkedObject::GetParameterName(int32_t) const {
    return {};
}

LinkedTextList LinkedObject::GetParameterOptions(int32_t) const {
    return {};
}

LinkedText LinkedObject::GetParameterDescription(int32_t) const {
    return {};
}

uint32_t LinkedObject::GetParameterType(int32_t) const {
    return 0;
}

bool LinkedObject::GetBoolean(int32_t, bool&) const {
    return false;
}

bool LinkedObject::GetInteger(int32_t, int32_t&) const {
    return false;
}

bool LinkedObject::GetReal(int32_t, float&) const {
    return false;
}

bool LinkedObject::GetString(int32_t, LinkedText&) const {
    return false;
}

bool LinkedObject::GetRGB(int32_t, RGB&) const {
    return false;
}

bool LinkedObject::SetBoolean(int32_t, bool) {
    return false;
}

bool LinkedObject::SetInteger(int32_t, int32_t) {
    return false;
}

bool LinkedObject::SetReal(int32_t, float) {
    return false;
}

bool LinkedObject::SetString(int32_t, const char*) {
    return false;
}

bool LinkedObject::SetRGB(int32_t, const RGB&) {
    return false;
}

int32_t LinkedObject::GetParameterGroupCount() const {
    return 0;
}

LinkedText LinkedObject::GetParameterGroupName(int32_t) const {
    return {};
}

int32_t LinkedObject::GetParameterGroupSize(int32_t) const {
    return 0;
}

int32_t LinkedObject::GetParameterGroupItem(int32_t, int32_t) const {
    return -1;
}

void LinkedObject::ReleaseText(LinkedText& text) const {
    delete[] text.text;
    text.text = nullptr;
}

void LinkedObject::ReleaseTextList(LinkedTextList& list) const {
    if (list.texts != nullptr) {
        for (uint32_t i = list.count; i > 0; --i)
            delete[] list.texts[i - 1];
        delete[] list.texts;
    }
    list = {};
}

void LinkedObject::ReleaseObject(LinkedObject* object) const {
    delete object;
}

int32_t LinkedObject::FindComponent(const char* name) const {
    return FindNamed(*this, GetComponentCount(), &LinkedObject::GetComponentName, name);
}

int32_t LinkedObject::FindParameter(const char* name) const {
    return FindNamed(*this, GetParameterCount(), &LinkedObject::GetParameterName, name);
}

LinkedText LinkedObject::NewText(const char* source) {
    if (source == nullptr) return {};
    const size_t length = std::strlen(source);
    char* text = new char[length + 1];
    std::memcpy(text, source, length + 1);
    return {text};
}

LinkedMaterialObject* LinkedMaterialObject::CreateNew() const {
    return new LinkedMaterialObject();
}

int32_t LinkedMaterialObject::ReservedOperation() const {
    return 0;
}

int32_t LinkedMaterialObject::GetComponentEvaluatorIndex(int32_t) const {
    return -1;
}

int32_t LinkedMaterialObject::GetActiveComponents() const {
    return 0;
}

bool LinkedMaterialObject::Sample(const CallWord*) const {
    return false;
}

bool LinkedMaterialObject::SampleComponent(int32_t, const CallWord*) const {
    return false;
}

int32_t LinkedMaterialObject::Evaluate(const CallWord*) const {
    return 0;
}

float LinkedMaterialObject::GetPDF(const CallWord*) const {
    return 0.0f;
}

float LinkedMaterialObject::GetScatteringProbability(const CallWord*) const {
    return 0.0f;
}

LinkedEmittanceObject* LinkedEmittanceObject::CreateNew() const {
    return new LinkedEmittanceObject();
}

bool LinkedEmittanceObject::EvaluateEmission(const CallWord*) const {
    return false;
}

bool LinkedEmittanceObject::EvaluateScaledEmission(const CallWord*) const {
    return false;
}

bool LinkedEmittanceObject::SampleEmission(const CallWord*) const {
    return false;
}

float LinkedEmittanceObject::GetEmissionPDF(const CallWord*) const {
    return 0.0f;
}

LinkedTextureObject* LinkedTextureObject::CreateNew() const {
    return new LinkedTextureObject();
}

bool LinkedTextureObject::Evaluate(const CallWord* record) const {
    // An empty texture link reads as this object, and its consumers expect black.
    if (RGB* out = static_cast<RGB*>(record[TextureCallWord::kColor])) *out = RGB{0, 0, 0};
    return false;
}

}  // namespace vsdk
