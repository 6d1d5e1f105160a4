// diffuse_material.cpp: the "Diffuse Material" module: its name, channel and "@Base" cell.
// Everything else is the shared channel behaviour of every material.
#include "materials/diffuse_material.h"

namespace vsdk {

namespace {
constexpr ParameterTable kParameterTable({});
}  // namespace

std::span<const DiffuseMaterial::Channel> DiffuseMaterial::Channels() {
    static constexpr Channel kChannels[] = {{"./Reflectance/", &DiffuseMaterial::m_reflectance}};
    return kChannels;
}

std::span<const DiffuseMaterial::BaseCellSpec> DiffuseMaterial::BaseCells() {
    static constexpr BaseCellSpec kCells[] = {{"./Diffuse/", &DiffuseMaterial::m_reflectance}};
    return kCells;
}

const ParameterTable& DiffuseMaterial::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
