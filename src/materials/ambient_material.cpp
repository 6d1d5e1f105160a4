// ambient_material.cpp: the "Ambient Material" module: its name, channel and "@Base" cell.
// Everything else is the shared channel behaviour of every material.
#include "materials/ambient_material.h"

namespace vsdk {

const AmbientMaterial::Channel AmbientMaterial::kChannels[] = {
    {"./Reflectance/", &AmbientMaterial::m_reflectance}};
const AmbientMaterial::BaseCellSpec AmbientMaterial::kBaseCells[] = {
    {"./Ambient/", &AmbientMaterial::m_reflectance}};

}  // namespace vsdk
