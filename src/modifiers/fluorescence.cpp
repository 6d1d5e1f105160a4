// fluorescence.cpp: the "Fluorescence" module: the radiance's channels remapped by a matrix.
// All three outgoing channels are computed from the incoming values before any is written.
#include "modifiers/fluorescence.h"

namespace vsdk {

namespace {

// The rows of the matrix, in the order of the outgoing channels.
constexpr ParameterSpec kRed{"Red", ParameterType::kRGB, nullptr, {}, {0, 0, 1}};
constexpr ParameterSpec kGreen{"Green", ParameterType::kRGB, nullptr, {}, {0, 1, 1}};
constexpr ParameterSpec kBlue{"Blue", ParameterType::kRGB, nullptr, {}, {0, 2, 1}};
constexpr const char* kGroupNames[] = {Fluorescence::kName};

float Weigh(const RGB& row, const RGB& in) {
    return in.r * row.r + in.g * row.g + in.b * row.b;
}

}  // namespace

bool Fluorescence::IsVoid() const {
    return m_red == RGB(1, 0, 0) && m_green == RGB(0, 1, 0) && m_blue == RGB(0, 0, 1);
}

bool Fluorescence::Modify(HitRecord&, RGB& radiance) const {
    const RGB in = radiance;
    radiance = {Weigh(m_red, in), Weigh(m_green, in), Weigh(m_blue, in)};
    return true;
}

const ParameterTable& Fluorescence::GetParameterTable() const {
    static constexpr ParameterSpec kParameters[] = {
        Bound(kRed, BindMember<ParameterRule::kColor, &Fluorescence::m_red>),
        Bound(kGreen, BindMember<ParameterRule::kColor, &Fluorescence::m_green>),
        Bound(kBlue, BindMember<ParameterRule::kColor, &Fluorescence::m_blue>)};
    static constexpr ParameterTable kTable(kParameters, kGroupNames);
    return kTable;
}

}  // namespace vsdk
