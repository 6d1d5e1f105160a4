// test_material.cpp: the material kind base: the own BSDF that the creating accessor makes.
// Fresh instances are used so that the shared null material stays as the process made it.
#include "materials/material.h"

#include <gtest/gtest.h>

namespace vsdk {
namespace {

TEST(Material, ConstAccessorReadsTheSharedDefaultBSDF) {
    const Material material;
    EXPECT_EQ(&material.GetBSDF(), Handle<BSDF>::Default());
    EXPECT_EQ(&material.GetBSDF(), Handle<BSDF>::Default()) << "reading creates nothing";
}

TEST(Material, CreatingAccessorCreatesOneBSDFThatLaterCallsFind) {
    Material material;
    BSDF& created = material.GetBSDF();
    EXPECT_NE(&created, Handle<BSDF>::Default());
    EXPECT_EQ(&material.GetBSDF(), &created);
    EXPECT_EQ(&static_cast<const Material&>(material).GetBSDF(), &created);
    EXPECT_EQ(created.GetActiveComponents(), 0) << "a base BSDF scatters nothing";
}

TEST(Material, NullMaterialHasNoSubMaterialsChannelsOrCells) {
    const Material& material = *Handle<Material>().Get();
    EXPECT_EQ(material.GetSubMaterialCount(), 0u);
    EXPECT_TRUE(material.GetSubMaterial(0).IsEmpty());
    EXPECT_EQ(material.GetTextureChannelCount(), 0u);
    EXPECT_EQ(material.GetTextureChannel(0), nullptr);
    EXPECT_EQ(material.GetEvaluatorCell(0), nullptr);
    EXPECT_EQ(material.MapComponent(0x85u), 0x85u);
}

}  // namespace
}  // namespace vsdk
