// mirror_material.cpp: the "Mirror Material" module: its name, channel and "@Base" cell.
// Everything else is the shared channel behaviour of every material.
#include "materials/mirror_material.h"

namespace vsdk {

namespace {
constexpr ParameterTable kParameterTable({});
}  // namespace

std::span<const MirrorMaterial::Channel> MirrorMaterial::Channels() {
    static constexpr Channel kChannels[] = {{"./Reflectance/", &MirrorMaterial::m_reflectance}};
    return kChannels;
}

std::span<const MirrorMaterial::BaseCellSpec> MirrorMaterial::BaseCells() {
    static constexpr BaseCellSpec kCells[] = {{nullptr, &MirrorMaterial::m_reflectance}};
    return kCells;
}

const ParameterTable& MirrorMaterial::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
