// ambient_material.cpp: the "Ambient Material" module: its name, channel and "@Base" cell.
// Everything else is the shared channel behaviour of every material.
#include "materials/ambient_material.h"

namespace vsdk {

namespace {
constexpr ParameterTable kParameterTable({});
}  // namespace

std::span<const AmbientMaterial::Channel> AmbientMaterial::Channels() {
    static constexpr Channel kChannels[] = {{"./Reflectance/", &AmbientMaterial::m_ambient}};
    return kChannels;
}

std::span<const AmbientMaterial::BaseCellSpec> AmbientMaterial::BaseCells() {
    static constexpr BaseCellSpec kCells[] = {{"./Ambient/", &AmbientMaterial::m_ambient}};
    return kCells;
}

const ParameterTable& AmbientMaterial::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
