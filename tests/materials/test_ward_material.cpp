// test_ward_material.cpp: the Ward Material's registration, parameters and groups.
// Its channel behaviour is checked with every material's in test_material_channels.cpp.
#include "materials/ward_material.h"

#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/kernel_startup.h"
#include "module/linker.h"
#include "support/expect.h"

namespace vsdk {
namespace {

// Checks the module at two levels: created by name through the Linker of a started kernel, and as
// a plain WardMaterial with no kernel at all. The first test goes from name to index to a new
// object and ends at the kind of its BSDF. The other two write and read parameters by name and
// walk the group listing, each on a material of its own.
TEST(WardMaterial, IsRegisteredAtStartUp) {
    Kernel kernel;
    ASSERT_TRUE(StartUpKernel(kernel));
    Linker& linker = kernel.GetLinker();
    const int32_t index = linker.Lookup("Ward Material", ModuleType::kMaterial);
    // This has to stop the test: a negative index cast to uint32_t below would become a huge one.
    ASSERT_GE(index, 0);
    EXPECT_EQ(linker.GetType(static_cast<uint32_t>(index)), 16u);
    EXPECT_STREQ(linker.GetVersion(static_cast<uint32_t>(index)), "1.02");
    const Handle<Module> created(linker.CreateObject(index));
    ASSERT_FALSE(created.IsEmpty());
    EXPECT_EQ(created->GetName(), "Ward Material");
    EXPECT_EQ(created->GetDescription(),
              "A material with anisotropic specular component based on Ward's formula.");
    // The downcast relies on the lookup having asked for ModuleType::kMaterial.
    EXPECT_EQ(static_cast<Material&>(*created).GetBSDF().GetKind(), ScatteringKind::kWard);
}

// With the factor of eight, the default reading of 0.8 stands for a stored alpha of 0.1, and a
// written 0.4 for 0.05. The stored value is not inspected here, only what a caller reads back.
TEST(WardMaterial, RoughnessReadsEightTimesTheStoredAlpha) {
    WardMaterial material;
    ParameterValue value;
    EXPECT_EQ(
        test_support::ToTexts(material.GetParameterNames(nullptr)),
        (std::vector<std::string>{"Roughness X", "Roughness Y", "Specular Sampling", "Rotation"}));
    for (const char* name : {"Roughness X", "Roughness Y"}) {
        ASSERT_TRUE(material.GetParameter(name, value, nullptr));
        EXPECT_EQ(value.GetType(), ParameterType::kReal);
        EXPECT_FLOAT_EQ(value.GetReal(), 0.8f);
    }
    ASSERT_TRUE(material.GetParameter("Specular Sampling", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kBoolean);
    EXPECT_FALSE(value.GetBoolean());
    // An empty description does not mean an unknown name: this parameter exists and simply has
    // none.
    EXPECT_TRUE(material.GetParameterDescription("Specular Sampling", nullptr).IsEmpty());
    EXPECT_FALSE(material.GetParameterDescription("Roughness X", nullptr).IsEmpty());

    struct Case {
        const char* name;
        ParameterValue written;
        float read;
    } cases[] = {
        {"Real", ParameterValue::Real(0.4f), 0.4f},
        {"Integer", ParameterValue::Integer(2), 2.0f},
        {"Boolean", ParameterValue::Boolean(true), 1.0f},
        {"zero", ParameterValue::Real(0.0f), 0.0f},
        {"negative", ParameterValue::Real(-1.5f), -1.5f},
    };
    // The rows share one material, and each write replaces the last. Zero and negative values come
    // back as written, so the parameter does no clamping.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(material.SetParameter("Roughness X", c.written, nullptr));
        ASSERT_TRUE(material.GetParameter("Roughness X", value, nullptr));
        EXPECT_FLOAT_EQ(value.GetReal(), c.read);
    }
    ASSERT_TRUE(material.SetParameter("Rotation", ParameterValue::Integer(30), nullptr));
    ASSERT_TRUE(material.GetParameter("Rotation", value, nullptr));
    EXPECT_EQ(value.GetReal(), 30.0f);
    ASSERT_TRUE(material.SetParameter("Specular Sampling", ParameterValue::Integer(1), nullptr));
    ASSERT_TRUE(material.GetParameter("Specular Sampling", value, nullptr));
    EXPECT_TRUE(value.GetBoolean());
    // Names are matched with their case, so the lower-case spelling is refused.
    EXPECT_FALSE(material.SetParameter("roughness x", ParameterValue::Real(1), nullptr));
    EXPECT_FALSE(material.GetParameter("Shininess", value, nullptr));
}

TEST(WardMaterial, GroupListsBothChannelsThenTheParameters) {
    WardMaterial material;
    EXPECT_EQ(material.GetParameterGroupCount(), 1u);
    EXPECT_EQ(std::string(material.GetParameterGroupName(0).CStr()), "Reflectance");
    EXPECT_EQ(material.GetParameterGroupSize(0), 6u);
    // The channels come first, each as its path followed by the name of the texture in it, here
    // Null Texture since none was assigned. The order differs from GetParameterNames, which puts
    // Specular Sampling before Rotation.
    const char* items[] = {"./Diffuse/Null Texture",
                           "./Specular/Null Texture",
                           "Roughness X",
                           "Roughness Y",
                           "Rotation",
                           "Specular Sampling"};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(std::string(material.GetParameterGroupItem(0, i).CStr()), items[i]);
        // Channel items carry flag 5, the material's own parameters flag 1.
        EXPECT_EQ(material.GetParameterGroupItemFlag(0, i), i < 2 ? 5u : 1u);
    }
    // Group and item numbers past the end are answered with 0 and an empty text.
    EXPECT_EQ(material.GetParameterGroupItemFlag(1, 0), 0u);
    EXPECT_TRUE(material.GetParameterGroupItem(0, 6).IsEmpty());
}

}  // namespace
}  // namespace vsdk
