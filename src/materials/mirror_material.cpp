// mirror_material.cpp: the "Mirror Material" module: its name, channel and "@Base" cell.
// Everything else is the shared channel behaviour of every material.
#include "materials/mirror_material.h"

namespace vsdk {

const MirrorMaterial::Channel MirrorMaterial::kChannels[] = {
    {"./Reflectance/", &MirrorMaterial::m_reflectance}};
const MirrorMaterial::BaseCellSpec MirrorMaterial::kBaseCells[] = {
    {nullptr, &MirrorMaterial::m_reflectance}};

}  // namespace vsdk
