// thin_glass_material.cpp: the "Thin Glass Material" module: its index and its one channel.
// The channel operations are the shared material ones.
#include "materials/thin_glass_material.h"

namespace vsdk {

namespace {

constexpr const char* kIndexOfRefraction = "Index of Refraction";
constexpr const char* kIndexOfRefractionHelp =
    "The index of refraction for the inner area of the glass. Note that this does not produce "
    "any light bending due to considering a very thin glass plate.";

constexpr const char* kGroupNames[] = {"Reflectance"};
constexpr uint8_t kGroup = 0;

constexpr ParameterSpec kParameters[] = {
    {kIndexOfRefraction, ParameterType::kReal, kIndexOfRefractionHelp, {}, {kGroup, 1}},
};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

}  // namespace

bool ThinGlassMaterial::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (ReadBaseCell(name, value)) return true;
    if (!name.Equals(kIndexOfRefraction)) return false;
    value = ParameterValue::Real(m_innerIndex);
    return true;
}

bool ThinGlassMaterial::SetParameter(const String& name, const ParameterValue& value,
                                     ModuleGroup*) {
    if (!name.Equals(kIndexOfRefraction)) return false;
    m_innerIndex = value.GetReal();
    return true;
}

std::span<const ThinGlassMaterial::Channel> ThinGlassMaterial::Channels() {
    static constexpr Channel kChannels[] = {{"./Reflectance/", &ThinGlassMaterial::m_evaluator}};
    return kChannels;
}

std::span<const ThinGlassMaterial::BaseCellSpec> ThinGlassMaterial::BaseCells() {
    static constexpr BaseCellSpec kCells[] = {{nullptr, &ThinGlassMaterial::m_evaluator}};
    return kCells;
}

const ParameterTable& ThinGlassMaterial::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
