// fluorescence.cpp: the "Fluorescence" module: the radiance's channels remapped by a matrix.
// All three outgoing channels are computed from the incoming values before any is written.
#include "modifiers/fluorescence.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = Fluorescence::kName;
constexpr const char* kModuleVersion = Fluorescence::kVersion;

constexpr ParameterSpec kParameters[] = {
    {"Red", ParameterType::kRGB, nullptr, {}, {0, 0, 1}},
    {"Green", ParameterType::kRGB, nullptr, {}, {0, 1, 1}},
    {"Blue", ParameterType::kRGB, nullptr, {}, {0, 2, 1}},
};
constexpr const char* kGroupNames[] = {kModuleName};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

float Weigh(const RGB& row, const RGB& in) {
    return in.r * row.r + in.g * row.g + in.b * row.b;
}

}  // namespace

String Fluorescence::GetName() const {
    return kModuleName;
}

String Fluorescence::GetVersion() const {
    return kModuleVersion;
}

bool Fluorescence::IsVoid() const {
    return m_rows[0] == RGB(1, 0, 0) && m_rows[1] == RGB(0, 1, 0) && m_rows[2] == RGB(0, 0, 1);
}

Handle<Module> Fluorescence::Clone() const {
    return Handle<Module>(new Fluorescence(*this));
}

bool Fluorescence::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    const int32_t row = kParameterTable.IndexOf(name);
    if (row < 0) return false;
    value = ParameterValue(m_rows[row]);
    return true;
}

bool Fluorescence::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    const int32_t row = kParameterTable.IndexOf(name);
    if (row < 0) return false;
    m_rows[row] = value.GetRGB();
    return true;
}

bool Fluorescence::Modify(HitRecord&, RGB& radiance) const {
    const RGB in = radiance;
    radiance = {Weigh(m_rows[0], in), Weigh(m_rows[1], in), Weigh(m_rows[2], in)};
    return true;
}

const ParameterTable& Fluorescence::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
