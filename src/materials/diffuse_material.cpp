// diffuse_material.cpp: the "Diffuse Material" module: its name, channel and "@Base" cell.
// Everything else is the shared channel behaviour of every material.
#include "materials/diffuse_material.h"

namespace vsdk {

const DiffuseMaterial::Channel DiffuseMaterial::kChannels[] = {
    {"./Reflectance/", &DiffuseMaterial::m_reflectance}};
const DiffuseMaterial::BaseCellSpec DiffuseMaterial::kBaseCells[] = {
    {"./Diffuse/", &DiffuseMaterial::m_reflectance}};

}  // namespace vsdk
