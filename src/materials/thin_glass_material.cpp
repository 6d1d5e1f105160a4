// thin_glass_material.cpp: the "Thin Glass Material" module: its index and its one channel.
// The channel operations are the shared material ones.
#include "materials/thin_glass_material.h"

namespace vsdk {

namespace {

constexpr const char* kGroupNames[] = {"Reflectance"};
constexpr uint8_t kGroup = 0;

}  // namespace

const ThinGlassMaterial::Channel ThinGlassMaterial::kChannels[] = {
    {"./Reflectance/", &ThinGlassMaterial::m_evaluator}};
const ThinGlassMaterial::BaseCellSpec ThinGlassMaterial::kBaseCells[] = {
    {nullptr, &ThinGlassMaterial::m_evaluator}};

const ParameterTable& ThinGlassMaterial::GetParameterTable() const {
    using T = ThinGlassMaterial;
    static constexpr ParameterSpec kParameters[] = {
        {"Index of Refraction",
         ParameterType::kReal,
         "The index of refraction for the inner area of the glass. Note that this does not produce "
         "any light bending due to considering a very thin glass plate.",
         {},
         {kGroup, 1},
         true,
         BindMember<ParameterRule::kReal, &T::m_innerIndex, T>},
    };
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

}  // namespace vsdk
