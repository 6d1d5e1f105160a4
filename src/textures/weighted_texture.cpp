// weighted_texture.cpp: the weighted sum of layers and the "Weighted Texture" module.
// Evaluation allocates nothing: one temporary per call, reused for every layer.
#include "textures/weighted_texture.h"

#include <cctype>
#include <charconv>
#include <cstring>

namespace vsdk {

namespace {

constexpr const char* kWeightPrefix = "Weight #";
constexpr const char* kLabelWeightSuffix = ":Weight";
constexpr const char* kGroupName = "Weighting";
constexpr float kAddedWeight = 1.0f;

String WeightName(uint32_t i) {
    return kWeightPrefix + FormatUnsigned(i);
}

/// The unsigned number at the start of text (blanks skipped, a '+' allowed, the rest
/// ignored); false when none can be read.
bool ReadIndex(const char* text, uint32_t& index) {
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    if (*text == '+') ++text;
    const char* end = text + std::strlen(text);
    return std::from_chars(text, end, index).ec == std::errc();
}

}  // namespace

Point3D WeightedEvaluator::EvaluateNormal(HitRecord& hit) const {
    if (GetLayerCount() == 0) return {0, 0, 1};
    Point3D sum{0, 0, 0};
    for (uint32_t i = 0; i < GetLayerCount(); ++i)
        sum += GetLayer(i).EvaluateNormal(hit) * GetWeight(i);
    return sum;
}

bool WeightedEvaluator::IsBlack() const {
    for (uint32_t i = 0; i < GetLayerCount(); ++i) {
        if (GetWeight(i) != 0.0f && !GetLayer(i).IsBlack()) return false;
    }
    return true;
}

bool WeightedEvaluator::IsUniform() const {
    for (uint32_t i = 0; i < GetLayerCount(); ++i) {
        if (GetWeight(i) != 0.0f && !GetLayer(i).IsUniform()) return false;
    }
    return true;
}

bool WeightedEvaluator::IsViewDependent() const {
    return AnyLayer(&TextureEvaluator::IsViewDependent);
}

float WeightedEvaluator::GetWeight(uint32_t i) const {
    return i < GetWeightCount() ? m_weights[i] : 0.0f;
}

bool WeightedEvaluator::SetWeight(uint32_t i, float weight) {
    if (i >= GetWeightCount()) return false;
    m_weights[i] = weight;
    return true;
}

void WeightedEvaluator::AppendLayer(const Handle<Texture>& owner) {
    LayeredEvaluator::AppendLayer(owner);
    m_weights.Append(kAddedWeight);
}

void WeightedEvaluator::RemoveLayer(uint32_t index) {
    LayeredEvaluator::RemoveLayer(index);
    if (index < GetWeightCount()) m_weights.Remove(index, 1);
}

void WeightedEvaluator::ClearLayers() {
    LayeredEvaluator::ClearLayers();
    m_weights = Array<float>();
}

void WeightedEvaluator::TakeLayers(const WeightedEvaluator& other) {
    LayeredEvaluator::TakeLayers(other);
    if (&other != this) m_weights = other.m_weights;
}

WeightedTexture::WeightedTexture(const Array<Handle<Texture>>& layers,
                                 const Array<float>& weights) {
    for (const Handle<Texture>& layer : layers)
        m_list.Append(layer);
    m_list.FillEmptyCells();
    BindLayers(m_list.Members());
    m_weights = weights;
}

Array<String> WeightedTexture::GetParameterNames(ModuleGroup*) {
    Array<String> names;
    for (uint32_t i = 0; i < m_list.Count(); ++i)
        names.Append(WeightName(i));
    return names;
}

bool WeightedTexture::FindWeight(const String& name, int32_t& index, bool& numbered) const {
    index = -1;
    numbered = name.StartsWith(kWeightPrefix);
    if (numbered) {
        uint32_t i = 0;
        if (ReadIndex(name.CStr() + std::strlen(kWeightPrefix), i) && i < m_list.Count()) {
            index = static_cast<int32_t>(i);
        }
        return true;
    }
    if (!name.EndsWith(kLabelWeightSuffix) || name.Length() < std::strlen(kLabelWeightSuffix)) {
        return false;
    }
    for (uint32_t i = 0; i < m_list.Count(); ++i) {
        if (name.StartsWith(m_list.Members()[i]->GetLabel().CStr())) {
            index = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

bool WeightedTexture::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    int32_t index;
    bool numbered;
    if (!FindWeight(name, index, numbered)) return false;
    if (index >= 0) {
        value = ParameterValue::Real(GetWeight(static_cast<uint32_t>(index)));
    }
    // A "Weight #" name answers true even when it reads nothing.
    return numbered || index >= 0;
}

bool WeightedTexture::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    int32_t index;
    bool numbered;
    if (!FindWeight(name, index, numbered)) return false;
    float weight = 0.0f;
    if (!ReadAnyReal(value, weight)) return false;
    if (index >= 0) SetWeight(static_cast<uint32_t>(index), weight);
    return numbered || index >= 0;
}

uint32_t WeightedTexture::GetParameterGroupCount() const {
    return m_list.Count() > 0 ? 1 : 0;
}

String WeightedTexture::GetParameterGroupName(uint32_t group) const {
    return group == 0 ? String(kGroupName) : String();
}

uint32_t WeightedTexture::GetParameterGroupSize(uint32_t group) const {
    return group == 0 ? m_list.Count() : 0;
}

uint32_t WeightedTexture::GetParameterGroupItemFlag(uint32_t group, uint32_t item) const {
    return group == 0 && item < m_list.Count() ? 1 : 0;
}

String WeightedTexture::GetParameterGroupItem(uint32_t group, uint32_t item) const {
    return group == 0 && item < m_list.Count() ? WeightName(item) : String();
}

}  // namespace vsdk
