// ramp_texture.cpp: the key lookup, the key parameters and the ramp commands.
// Key names are built from their index, so the table holds only the fixed parameters.
#include "textures/ramp_texture.h"

#include <cstdio>
#include <cstring>

#include "interaction/hit_record.h"
#include "textures/procedural_texture.h"

namespace vsdk {

namespace {

constexpr const char* kAddColor = "Add Color";
constexpr const char* kRemoveColors = "Remove Colors";
constexpr const char* kColorPrefix = "Color #";
constexpr const char* kPositionPrefix = "Position #";
constexpr uint32_t kCommandItems = 2;

constexpr const char* kGroupNames[] = {"Ramp Options", kCoordinatesGroupName};

// The commands answer as List parameters too; neither is listed among the names.
constexpr auto kParameters = ProceduralParameters<RampTexture, 0, 2>(
    std::array<ParameterSpec, 0>{},
    {{
        {kAddColor, ParameterType::kList, nullptr, {}, {0, 0}, false},
        {kRemoveColors, ParameterType::kList, nullptr, {}, {0, 1}, false},
    }});
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

}  // namespace

RGB RampEvaluator::Lookup(float t) const {
    float u;
    if (t >= 0.0f) {
        u = t - static_cast<float>(SaturateToUnsigned(t));
    } else {
        // Below every key from −1 on: negative values take key 0's colour.
        u = t - 1.0f;
    }
    const int32_t n = m_colors.Size();
    if (m_positions.IsEmpty() || u < m_positions[0]) return m_colors[0];
    for (int32_t k = 1; k < n; ++k) {
        const float upper = m_positions[k];
        if (upper > u) {
            const float lower = m_positions[k - 1];
            const float delta = upper - lower;
            return m_colors[k - 1] * ((upper - u) / delta) + m_colors[k] * ((u - lower) / delta);
        }
    }
    return m_colors[n - 1];
}

RGB RampEvaluator::PatternColor(const Point3D& q, HitRecord*) const {
    if (m_colors.Size() < 2) return m_colors.IsEmpty() ? RGB{} : m_colors[0];
    return Lookup(q.x + q.y + q.z);
}

void RampEvaluator::GetAverageColor(RGB& out) const {
    out = m_average;
}

bool RampEvaluator::IsBlack() const {
    return m_colors.IsEmpty();
}

bool RampEvaluator::IsUniform() const {
    return m_colors.Size() < 2;
}

Array<String> RampTexture::GetCommandNames(ModuleGroup*) {
    Array<String> names;
    names.Append(kAddColor);
    names.Append(kRemoveColors);
    return names;
}

bool RampTexture::ExecuteCommand(const String& command, ModuleGroup*) {
    if (command.Equals(kAddColor)) {
        m_colors.Append(RGB{});
        m_positions.Append(0.0f);
        return true;
    }
    if (command.Equals(kRemoveColors)) {
        m_colors = Array<RGB>();
        m_positions = Array<float>();
        m_average = RGB{};
        return true;
    }
    return false;
}

bool RampTexture::ParseKey(const String& name, bool& color, uint32_t& index) {
    const char* digits;
    if (name.StartsWith(kColorPrefix)) {
        color = true;
        digits = name.CStr() + std::strlen(kColorPrefix);
    } else if (name.StartsWith(kPositionPrefix)) {
        color = false;
        digits = name.CStr() + std::strlen(kPositionPrefix);
    } else {
        return false;
    }
    // As a "%u" read (leading blanks, digits up to the first other character), without a
    // sign: "-1" would wrap to the largest index.
    while (*digits == ' ' || *digits == '\t')
        ++digits;
    if (*digits < '0' || *digits > '9') return false;
    uint32_t value = 0;
    for (; *digits >= '0' && *digits <= '9'; ++digits) {
        value = value * 10 + static_cast<uint32_t>(*digits - '0');
        if (value >= kMaxKeys) return false;
    }
    index = value;
    return true;
}

String RampTexture::KeyName(bool color, uint32_t index) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%u", color ? kColorPrefix : kPositionPrefix, index);
    return String(text);
}

Array<String> RampTexture::GetParameterNames(ModuleGroup* context) {
    Array<String> names;
    for (uint32_t i = 0; i < GetKeyCount(); ++i) {
        names.Append(KeyName(true, i));
        names.Append(KeyName(false, i));
    }
    for (const String& name : TabledModule<Texture>::GetParameterNames(context))
        names.Append(name);
    return names;
}

uint32_t RampTexture::GetParameterType(const String& name, ModuleGroup* context) {
    bool color = false;
    uint32_t index = 0;
    if (ParseKey(name, color, index)) return color ? ParameterType::kRGB : ParameterType::kReal;
    return TabledModule<Texture>::GetParameterType(name, context);
}

bool RampTexture::GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) {
    bool color = false;
    uint32_t index = 0;
    if (ParseKey(name, color, index)) {
        if (index >= GetKeyCount()) return false;
        value = color ? ParameterValue(m_colors[index]) : ParameterValue::Real(m_positions[index]);
        return true;
    }
    if (name.StartsWith(kColorPrefix) || name.StartsWith(kPositionPrefix)) return false;
    if (name.Equals(kAddColor) || name.Equals(kRemoveColors)) {
        value = ParameterValue::List(nullptr);
        return true;
    }
    return EvaluatorTexture::GetParameter(name, value, context);
}

bool RampTexture::SetParameter(const String& name, const ParameterValue& value,
                               ModuleGroup* context) {
    bool color = false;
    uint32_t index = 0;
    if (ParseKey(name, color, index)) {
        RGB keyColor;
        float position = 0.0f;
        if (color ? !ReadAnyColor(value, keyColor) : !ReadAnyReal(value, position)) return false;
        while (GetKeyCount() <= index) {
            m_colors.Append(RGB{});
            m_positions.Append(0.0f);
        }
        if (color) {
            m_colors[index] = keyColor;
        } else {
            m_positions[index] = position;
        }
        return true;
    }
    if (name.StartsWith(kColorPrefix) || name.StartsWith(kPositionPrefix)) return false;
    if (name.Equals(kAddColor) || name.Equals(kRemoveColors)) return ExecuteCommand(name, context);
    return EvaluatorTexture::SetParameter(name, value, context);
}

uint32_t RampTexture::GetParameterGroupSize(uint32_t group) const {
    if (group == 0) return kCommandItems + 2 * GetKeyCount();
    return TabledModule<Texture>::GetParameterGroupSize(group);
}

uint32_t RampTexture::GetParameterGroupItemFlag(uint32_t group, uint32_t item) const {
    if (group == 0) return item < GetParameterGroupSize(0) ? 1u : 0u;
    return TabledModule<Texture>::GetParameterGroupItemFlag(group, item);
}

String RampTexture::GetParameterGroupItem(uint32_t group, uint32_t item) const {
    if (group == 0 && item >= kCommandItems) {
        if (item >= GetParameterGroupSize(0)) return String();
        const uint32_t key = (item - kCommandItems) / 2;
        return KeyName((item - kCommandItems) % 2 == 0, key);
    }
    return TabledModule<Texture>::GetParameterGroupItem(group, item);
}

const ParameterTable& RampTexture::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
