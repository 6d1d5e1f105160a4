// test_ashikhmin_material.cpp: the Ashikhmin Material's defaults, parameters, N-K loading,
// group and clone. Its channel behaviour is the shared one of test_material_channels.cpp.
#include "materials/ashikhmin_material.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "materials/material_context.h"
#include "support/expect.h"
#include "textures/nk_file.h"

namespace vsdk {
namespace {

// Drives AshikhminMaterial through its named parameters and checks what comes back and what
// reaches the scattering object behind GetBSDF. Text turns the module strings into std::string so
// that they compare by content, and Read fetches one parameter while recording a failure if the
// name is refused. Every test builds its own material, but within a test the steps build on each
// other: a refused write must leave the previous value in place, and an index set after loading
// optical data must replace only part of it.
std::string Text(const String& s) {
    return s.CStr();
}

ParameterValue Read(AshikhminMaterial& m, const char* name) {
    ParameterValue value;
    EXPECT_TRUE(m.GetParameter(name, value, nullptr)) << name;
    return value;
}

TEST(AshikhminMaterial, StartsAsASchlickLobeOfShininess128) {
    AshikhminMaterial m;
    EXPECT_EQ(Text(m.GetName()), "Ashikhmin Material");
    EXPECT_EQ(Text(m.GetDescription()),
              "A material with anisotropic specular component based on Ashikhmin's formula.");
    EXPECT_EQ(Text(m.GetVersion()), "1.02");
    EXPECT_EQ(m.GetBSDF().GetKind(), ScatteringKind::kAshikhmin);
    // The comparison is ordered, so the sequence of the names is fixed too; the group below lists
    // the same parameters in another order.
    EXPECT_EQ(
        test_support::ToTexts(m.GetParameterNames(nullptr)),
        (std::vector<std::string>{"Shininess X", "Shininess Y", "Specular Sampling", "Rotation",
                                  "Attenuation", "Index of Refraction", "N-K File"}));
    EXPECT_EQ(Read(m, "Shininess X").GetReal(), 128.0f);
    EXPECT_EQ(Read(m, "Shininess Y").GetReal(), 128.0f);
    EXPECT_EQ(Read(m, "Rotation").GetReal(), 0.0f);
    EXPECT_EQ(Read(m, "Index of Refraction").GetReal(), 1.0f);
    EXPECT_FALSE(Read(m, "Specular Sampling").GetBoolean());
    EXPECT_EQ(Text(Read(m, "Attenuation").GetString()), "Schlick");
    EXPECT_TRUE(Read(m, "N-K File").GetString().IsEmpty());
    // Channels count from 0 in the order Diffuse, Specular, Shininess X, Shininess Y, Rotation;
    // the later tests use child 1 and cell 4 by that order.
    EXPECT_EQ(m.GetChildCount(), 5u);
    EXPECT_EQ(m.GetTextureChannelCount(), 5u);
    EXPECT_TRUE(m.GetParameterDescription("Specular Sampling", nullptr).IsEmpty());
    EXPECT_EQ(Text(m.GetParameterDescription("Shininess X", nullptr)),
              "The shininess of the material along x local axis.");

    ASSERT_EQ(m.GetParameterGroupCount(), 1u);
    EXPECT_EQ(Text(m.GetParameterGroupName(0)), "Reflectance");
    ASSERT_EQ(m.GetParameterGroupSize(0), 12u);
    const char* items[] = {"./Diffuse/Null Texture",
                           "./Specular/Null Texture",
                           "./Shininess X Map/Null Texture",
                           "./Shininess Y Map/Null Texture",
                           "./Rotation Map/Null Texture",
                           "Shininess X",
                           "Shininess Y",
                           "Rotation",
                           "Attenuation",
                           "Index of Refraction",
                           "N-K File",
                           "Specular Sampling"};
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(Text(m.GetParameterGroupItem(0, i)), items[i]);
        EXPECT_EQ(m.GetParameterGroupItemFlag(0, i), i < 5 ? 5u : 1u);
    }
    EXPECT_EQ(m.GetParameterGroupItemFlag(1, 0), 0u);
}

TEST(AshikhminMaterial, ParametersReadBackWhatWasWritten) {
    AshikhminMaterial m;
    struct Case {
        ParameterValue written;
        bool accepted;
        const char* read;
    } attenuation[] = {
        {ParameterValue("Fresnel"), true, "Fresnel"},
        {ParameterValue("schlick"), false, "Fresnel"},
        {ParameterValue::Real(0), true, "Fresnel"},  // accepted, nothing changes
        {ParameterValue::Integer(2), true, "None"},
        {ParameterValue::Integer(5), true, "Unknown"},
        {ParameterValue::Integer(0x100), true, "Schlick"},  // the low byte
    };
    // The rows run in order on one material, so a row that changes nothing reads back what the row
    // before it left. Integers are stored by their low byte: 0x100 becomes 0, which is Schlick,
    // and 5 is kept although it has no name.
    for (const Case& c : attenuation) {
        SCOPED_TRACE(c.read);
        EXPECT_EQ(m.SetParameter("Attenuation", c.written, nullptr), c.accepted);
        EXPECT_EQ(Text(Read(m, "Attenuation").GetString()), c.read);
    }
    // Exponents are stored as written, zero and negative ones too.
    for (const float n : {0.0f, -20.0f, 1000.0f}) {
        ASSERT_TRUE(m.SetParameter("Shininess Y", ParameterValue::Real(n), nullptr));
        EXPECT_EQ(Read(m, "Shininess Y").GetReal(), n);
    }
    ASSERT_TRUE(m.SetParameter("Rotation", ParameterValue::Integer(30), nullptr));
    EXPECT_EQ(Read(m, "Rotation").GetReal(), 30.0f);
    ASSERT_TRUE(m.SetParameter("Specular Sampling", ParameterValue::Integer(1), nullptr));
    EXPECT_TRUE(Read(m, "Specular Sampling").GetBoolean());
    EXPECT_FALSE(m.SetParameter("Shininess", ParameterValue::Real(1), nullptr));
    ParameterValue cell;
    ASSERT_TRUE(m.GetParameter("./Rotation Map/@Base", cell, nullptr));
    EXPECT_EQ(cell.GetList(), m.GetEvaluatorCell(4));
    EXPECT_FALSE(m.GetParameter("./Glossy/@Base", cell, nullptr));
}

TEST(AshikhminMaterial, IndexAfterAnNKLoadSetsNAndKeepsK) {
    // The process id keeps test processes that run side by side from sharing the file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("vsdk_ashikhmin_" + std::to_string(::getpid()) + ".nk");
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded.
    std::ofstream(path) << "4 380 780 1 0.2 3.0\n";
    RGB n;
    RGB k;
    // The expected n and k come from the same loader, so this test checks what the material does
    // with them, not the conversion to RGB.
    ASSERT_TRUE(LoadNKFileAsRGB(path.string().c_str(), n, k));

    AshikhminMaterial m;
    ASSERT_TRUE(m.SetParameter("Attenuation", ParameterValue("Fresnel"), nullptr));
    ASSERT_TRUE(m.SetParameter("N-K File", ParameterValue::File(path.string().c_str()), nullptr));
    // The file is read while the parameter is set, so the values checked from here on must come
    // from memory.
    std::filesystem::remove(path);
    EXPECT_NEAR(Read(m, "Index of Refraction").GetReal(), Luminance(n), 1e-6f);
    ASSERT_TRUE(m.SetParameter("Index of Refraction", ParameterValue::Real(1.8f), nullptr));
    EXPECT_EQ(Read(m, "Index of Refraction").GetReal(), 1.8f);
    EXPECT_EQ(m.GetBSDF().GetRefractiveIndex(nullptr), 1.8f);

    // At normal incidence the factor is (((n−1)² + k²)/((n+1)² + k²))^0.55 per channel.
    const auto& bsdf = static_cast<const AshikhminBSDF&>(m.GetBSDF());
    const RGB factor = bsdf.ConductorFresnel({0, 0, 1});
    for (int c = 0; c < 3; ++c) {
        const double kc = k[c];
        // 0.64 is (1.8 − 1)² and 7.84 is (1.8 + 1)². With k lost the factor would be about 0.25 in
        // each channel, so the match shows that k survived the new index.
        const double expected = std::pow((0.64 + kc * kc) / (7.84 + kc * kc), 0.55);
        EXPECT_NEAR(factor[c], expected, 1e-5) << "channel " << c;
    }

    // An empty name changes nothing; a missing file keeps its name and the old data.
    EXPECT_TRUE(m.SetParameter("N-K File", ParameterValue(""), nullptr));
    EXPECT_EQ(Read(m, "Index of Refraction").GetReal(), 1.8f);
    EXPECT_FALSE(m.SetParameter("N-K File", ParameterValue("missing.nk"), nullptr));
    EXPECT_EQ(Text(Read(m, "N-K File").GetString()), "missing.nk");
    // The name and the data can differ after a failed load, so the name alone does not tell which
    // data is in use.
    EXPECT_EQ(Read(m, "Index of Refraction").GetReal(), 1.8f);
    EXPECT_FALSE(m.SetParameter("N-K File", ParameterValue::Real(1), nullptr));
}

TEST(AshikhminMaterial, CloneOwnsItsTexturesAndCopiesTheSettings) {
    AshikhminMaterial m;
    ASSERT_TRUE(m.SetChildByName("./Specular/", test_support::ConstantTextureOf({1, 1, 1}), 17));
    ASSERT_TRUE(m.SetParameter("Shininess X", ParameterValue::Real(42), nullptr));
    ASSERT_TRUE(m.SetParameter("Attenuation", ParameterValue("None"), nullptr));
    const Handle<Module> copy = m.Clone();
    // clone refers into the object that copy holds, so copy has to stay alive for the rest of the
    // test.
    auto& clone = static_cast<AshikhminMaterial&>(*copy);
    // Child 1 is the specular texture. A different address means that the two materials do not
    // share it.
    EXPECT_NE(clone.GetChild(1).Get(), m.GetChild(1).Get());
    EXPECT_EQ(Read(clone, "Shininess X").GetReal(), 42.0f);
    EXPECT_EQ(Text(Read(clone, "Attenuation").GetString()), "None");
    // 8 is the glossy component alone: the specular texture is the only one bound.
    EXPECT_EQ(clone.GetBSDF().GetActiveComponents(), 8);
}

}  // namespace
}  // namespace vsdk
