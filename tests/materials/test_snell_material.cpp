// test_snell_material.cpp: the Snell module's parameters, their dependent names and cloning.
// Dispersion records belong to each material: a clone gets its own copy.
#include "materials/snell_material.h"

#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/kernel_startup.h"
#include "module/linker.h"

namespace vsdk {
namespace {

// Reads one parameter as a float. A failed read is reported with the parameter's name but does not
// stop the test, since a function that returns a value cannot use the ASSERT macros.
float ReadReal(SnellMaterial& m, const char* name) {
    ParameterValue value;
    EXPECT_TRUE(m.GetParameter(name, value, nullptr)) << name;
    return value.GetReal();
}

TEST(SnellMaterial, TheGlassAndLayeredMaterialsAreRegisteredAtStartUp) {
    Kernel kernel;
    ASSERT_TRUE(StartUpKernel(kernel));
    Linker& linker = kernel.GetLinker();
    struct Case {
        const char* name;
        const char* description;
        int32_t kind;
    } cases[] = {
        {"Snell Material",
         "A material for simple dielectrics and glasses including fresnel effect and chromatic "
         "dispersion.",
         ScatteringKind::kSnell},
        {"Thin Glass Material", "", ScatteringKind::kThinGlass},
        {"Layered Material", "", ScatteringKind::kLayered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t index = linker.Lookup(c.name, ModuleType::kMaterial);
        // A negative index means the name was not found. The check has to stop the test here,
        // because the index is cast to unsigned below.
        ASSERT_GE(index, 0);
        EXPECT_EQ(linker.GetType(static_cast<uint32_t>(index)), 16u);
        EXPECT_STREQ(linker.GetVersion(static_cast<uint32_t>(index)), "1.02");
        const Handle<Module> created(linker.CreateObject(index));
        ASSERT_FALSE(created.IsEmpty());
        EXPECT_EQ(created->GetName(), c.name);
        EXPECT_EQ(created->GetDescription(), c.description);
        // The cast is valid because the lookup asked for a material. The kind tells which
        // scattering model stands behind the name.
        EXPECT_EQ(static_cast<Material&>(*created).GetBSDF().GetKind(), c.kind);
    }
}

TEST(SnellMaterial, DefaultsAndNameList) {
    SnellMaterial m;
    EXPECT_EQ(m.GetName(), "Snell Material");
    EXPECT_EQ(m.GetVersion(), "1.02");
    // A new material has no dispersion, so the list offers a single index instead of one per
    // colour.
    const Array<String> names = m.GetParameterNames(nullptr);
    const char* expected[] = {"Fresnel", "Dispersion", "./Index of Refraction/Index", "N-K File"};
    ASSERT_EQ(names.Size(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(names[i], expected[i]);
    EXPECT_EQ(ReadReal(m, "./Index of Refraction/Index"), 1.0f);
    EXPECT_EQ(ReadReal(m, "./Dispersion/Dispersion"), 0.0f);
    EXPECT_EQ(m.GetParameterGroupSize(0), 6u);
    EXPECT_EQ(m.GetParameterGroupItem(0, 2), "./Index of Refraction/Index of Refraction");
    EXPECT_EQ(m.GetParameterGroupItemFlag(0, 0), 5u);
    EXPECT_EQ(m.GetParameterGroupItemFlag(0, 5), 1u);
}

TEST(SnellMaterial, AbbeNumberMakesDispersionAndClonesCopyIt) {
    SnellMaterial m;
    ASSERT_TRUE(m.SetParameter("./Index of Refraction/Index of Refraction",
                               ParameterValue::Real(1.5f), nullptr));
    ASSERT_TRUE(m.SetParameter("./Dispersion/Dispersion", ParameterValue::Real(50.0f), nullptr));
    // Reading returns the Abbe number derived from the stored indices, hence a tolerance instead
    // of equality.
    EXPECT_NEAR(ReadReal(m, "./Dispersion/Dispersion"), 50.0f, 1e-3f);
    // The blue and red indices lie (1.5 - 1) / 50 = 0.01 apart, with green staying at 1.5.
    EXPECT_NEAR(ReadReal(m, "./Index of Refraction/Red"), 1.4960635f, 1e-6f);
    EXPECT_NEAR(ReadReal(m, "./Index of Refraction/Blue"), 1.5060635f, 1e-6f);
    ParameterValue value;
    // While dispersion is on, the single index cannot be read, and the list grows from four names
    // to six.
    EXPECT_FALSE(m.GetParameter("./Index of Refraction/Index", value, nullptr));
    EXPECT_EQ(m.GetParameterNames(nullptr).Size(), 6u);
    // Only a Real sets the Abbe number.
    EXPECT_FALSE(m.SetParameter("./Dispersion/Dispersion", ParameterValue::Integer(3), nullptr));

    Handle<Module> clone = m.Clone();
    // The reference is good only while the clone handle is alive.
    auto& copy = static_cast<SnellMaterial&>(*clone);
    // The original is changed after cloning. Had the two shared one dispersion record, the copy
    // would read 1.7 as well instead of its 1.5.
    ASSERT_TRUE(m.SetParameter("./Index of Refraction/Green", ParameterValue::Real(1.7f), nullptr));
    // The general index name reads the green value when dispersion is on.
    EXPECT_NEAR(ReadReal(m, "./Index of Refraction/Index of Refraction"), 1.7f, 1e-6f);
    EXPECT_NEAR(ReadReal(copy, "./Index of Refraction/Green"), 1.5f, 1e-6f);

    // Switching dispersion off removes the names for each colour, but the green index lives on as
    // the single one, so 1.7 is kept and not the earlier 1.5.
    ASSERT_TRUE(m.SetParameter("Dispersion", ParameterValue::Boolean(false), nullptr));
    EXPECT_FALSE(m.GetParameter("./Index of Refraction/Red", value, nullptr));
    EXPECT_NEAR(ReadReal(m, "./Index of Refraction/Index"), 1.7f, 1e-6f);
    // An empty N-K path is accepted; a missing file fails and keeps the indices.
    EXPECT_TRUE(m.SetParameter("N-K File", ParameterValue(String("")), nullptr));
    EXPECT_FALSE(m.SetParameter("N-K File", ParameterValue(String("/nonexistent/x.nk")), nullptr));
    // Reading again after the failed load shows that the index was not touched on the way.
    EXPECT_NEAR(ReadReal(m, "./Index of Refraction/Index"), 1.7f, 1e-6f);
}

}  // namespace
}  // namespace vsdk
