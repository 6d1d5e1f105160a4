// test_lafortune_material.cpp: the Lafortune Material's lobes as children, parameters, groups
// and commands, its bounded lobe numbers, Simplify, Clone and registration.
#include "materials/lafortune_material.h"

#include <gtest/gtest.h>

#include <memory>

#include "interaction/hit_record.h"
#include "kernel/kernel.h"
#include "kernel/kernel_startup.h"
#include "lights/diffuse_light.h"
#include "materials/material_context.h"
#include "module/linker.h"
#include "support/expect.h"
#include "support/parameter_cases.h"

namespace vsdk {
namespace {

using test_support::ConstantTextureOf;
using test_support::ToTexts;

std::string Text(const String& s) {
    return s.CStr();
}

float Read(LafortuneMaterial& m, const char* name) {
    ParameterValue value;
    EXPECT_TRUE(m.GetParameter(name, value, nullptr)) << name;
    return value.GetReal();
}

std::vector<std::string> GroupNames(const LafortuneMaterial& m) {
    std::vector<std::string> names;
    for (uint32_t g = 0; g < m.GetParameterGroupCount(); ++g)
        names.push_back(Text(m.GetParameterGroupName(g)));
    return names;
}

TEST(LafortuneMaterial, IsRegisteredAtStartUp) {
    Kernel kernel;
    ASSERT_TRUE(StartUpKernel(kernel));
    Linker& linker = kernel.GetLinker();
    const int32_t index = linker.Lookup("Lafortune Material", ModuleType::kMaterial);
    ASSERT_GE(index, 0);
    EXPECT_EQ(linker.GetType(static_cast<uint32_t>(index)), 16u);
    EXPECT_STREQ(linker.GetVersion(static_cast<uint32_t>(index)), "1.02");
    const Handle<Module> created(linker.CreateObject(index));
    ASSERT_FALSE(created.IsEmpty());
    EXPECT_EQ(Text(created->GetName()), "Lafortune Material");
    EXPECT_TRUE(created->GetDescription().IsEmpty());
    EXPECT_EQ(static_cast<Material&>(*created).GetBSDF().GetKind(), ScatteringKind::kLafortune);
}

TEST(LafortuneMaterial, NewMaterialHasTheDiffuseChannelOnly) {
    LafortuneMaterial m;
    EXPECT_EQ(m.GetChildCount(), 1u);
    EXPECT_EQ(Text(m.GetChildName(0)), "./Diffuse/Null Texture");
    EXPECT_TRUE(m.GetChildName(1).IsEmpty());
    EXPECT_EQ(GroupNames(m), (std::vector<std::string>{"Diffuse", "Sampling and Attenuation"}));
    EXPECT_EQ(ToTexts(m.GetParameterNames(nullptr)),
              (std::vector<std::string>{"Index of Refraction", "Specular Sampling",
                                        "Specular Attenuation"}));
    ParameterValue value;
    ASSERT_TRUE(m.GetParameter("Specular Attenuation", value, nullptr));
    EXPECT_EQ(Text(value.GetString()), "Cosine");
    EXPECT_EQ(Read(m, "Index of Refraction"), 1.0f);
    EXPECT_EQ(m.GetParameterGroupSize(1), 3u);
    const char* items[] = {"Index of Refraction", "Specular Attenuation", "Specular Sampling"};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Text(m.GetParameterGroupItem(1, i)), items[i]);
        EXPECT_EQ(m.GetParameterGroupItemFlag(1, i), 1u);
    }
    EXPECT_EQ(m.GetParameterGroupItemFlag(2, 0), 0u);
    EXPECT_EQ(m.GetBSDF().GetActiveComponents(), 0);
}

TEST(LafortuneMaterial, WritingALobeParameterAppendsLobesUpToIt) {
    LafortuneMaterial m;
    ASSERT_TRUE(m.SetParameter("./Specular #2/Cx", ParameterValue::Real(-0.5f), nullptr));
    EXPECT_EQ(m.GetLobeCount(), 3u);
    EXPECT_EQ(m.GetChildCount(), 4u);
    EXPECT_EQ(GroupNames(m), (std::vector<std::string>{"Diffuse", "Specular #0", "Specular #1",
                                                       "Specular #2", "Sampling and Attenuation"}));
    EXPECT_EQ(Read(m, "./Specular #2/Cx"), -0.5f);
    EXPECT_EQ(Read(m, "./Specular #1/Cx"), -1.0f);
    EXPECT_EQ(Read(m, "./Specular #1/Cy"), -1.0f);
    EXPECT_EQ(Read(m, "./Specular #1/Cz"), 1.0f);
    EXPECT_EQ(Read(m, "./Specular #1/Shininess"), 128.0f);
    EXPECT_EQ(Text(m.GetChildName(3)), "./Specular #2/Null Texture");
    const std::vector<std::string> lobeItems = {"./Specular #1/Null Texture", "./Specular #1/Cx",
                                                "./Specular #1/Cy", "./Specular #1/Cz",
                                                "./Specular #1/Shininess"};
    ASSERT_EQ(m.GetParameterGroupSize(2), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Text(m.GetParameterGroupItem(2, i)), lobeItems[i]);
        EXPECT_EQ(m.GetParameterGroupItemFlag(2, i), i == 0 ? 5u : 1u);
    }
    const std::vector<std::string> names = ToTexts(m.GetParameterNames(nullptr));
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(names[3], "./Specular #0/Shininess");
    EXPECT_EQ(names[14], "./Specular #2/Cz");
    EXPECT_EQ(m.GetParameterType("./Specular #0/Cy", nullptr), ParameterType::kReal);
    EXPECT_EQ(m.GetBSDF().GetActiveComponents(), 8);
}

TEST(LafortuneMaterial, RefusedLobeNamesAppendNothing) {
    LafortuneMaterial m;
    ASSERT_TRUE(m.SetParameter("./Specular #2/Cx", ParameterValue::Real(1), nullptr));
    ParameterValue value;
    const char* reads[] = {"./Specular #5/Cx", "./Specular #3/Shininess", "./Specular #/Cx",
                           "./Specular #1/cx", "./Specular #5/@Base"};
    for (const char* name : reads) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(m.GetParameter(name, value, nullptr));
    }
    const char* writes[] = {"./Specular #4000000000/Cx", "./Specular #1024/Cx",
                            "./Specular #7/Gloss",       "./Specular #-1/Cx",
                            "./Specular #x/Cx",          "./Specular #9"};
    for (const char* name : writes) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(m.SetParameter(name, ParameterValue::Real(1), nullptr));
    }
    EXPECT_FALSE(m.SetChildByName("./Specular #5000/", ConstantTextureOf({1, 1, 1}), 17));
    EXPECT_FALSE(m.SetChildByName("./Specular #4/", Handle<Module>(new LafortuneMaterial()), 17));
    EXPECT_EQ(m.GetLobeCount(), 3u);
    // The last number below the bound is accepted.
    EXPECT_TRUE(m.SetParameter("./Specular #1023/Cz", ParameterValue::Real(2), nullptr));
    EXPECT_EQ(m.GetLobeCount(), 1024u);
}

TEST(LafortuneMaterial, FlagParametersReadBackWhatWasWritten) {
    LafortuneMaterial m;
    ParameterValue value;
    struct Case {
        ParameterValue written;
        bool accepted;
        const char* read;
    } attenuation[] = {
        {ParameterValue("Fresnel"), true, "Fresnel"}, {ParameterValue("fresnel"), false, "Fresnel"},
        {ParameterValue::Real(2), true, "Fresnel"},  // accepted, nothing changes
        {ParameterValue::Integer(2), true, "None"},   {ParameterValue::Integer(7), true, "Unknown"},
        {ParameterValue("Cosine"), true, "Cosine"},
    };
    for (const Case& c : attenuation) {
        SCOPED_TRACE(c.read);
        EXPECT_EQ(m.SetParameter("Specular Attenuation", c.written, nullptr), c.accepted);
        ASSERT_TRUE(m.GetParameter("Specular Attenuation", value, nullptr));
        EXPECT_EQ(Text(value.GetString()), c.read);
    }
    std::vector<std::string> options;
    for (const ParameterValue& option : m.GetParameterOptions("Specular Attenuation", nullptr))
        options.push_back(Text(option.GetString()));
    EXPECT_EQ(options, (std::vector<std::string>{"Cosine", "Fresnel", "None"}));
    ASSERT_TRUE(m.SetParameter("Specular Sampling", ParameterValue::Real(0.5f), nullptr));
    ASSERT_TRUE(m.GetParameter("Specular Sampling", value, nullptr));
    EXPECT_TRUE(value.GetBoolean());
    ASSERT_TRUE(m.SetParameter("Index of Refraction", ParameterValue::Integer(2), nullptr));
    EXPECT_EQ(Read(m, "Index of Refraction"), 2.0f);
    EXPECT_FALSE(m.SetParameter("Shininess", ParameterValue::Real(1), nullptr));
}

TEST(LafortuneMaterial, LobeCommandsAndChannelCommands) {
    test_support::MaterialContext context;
    LafortuneMaterial m;
    EXPECT_FALSE(m.ExecuteCommand("Specular Lobe Removal", context.Get()));
    ASSERT_TRUE(m.ExecuteCommand("Specular Lobe Addition", context.Get()));
    ASSERT_TRUE(m.SetParameter("./Specular #0/Shininess", ParameterValue::Real(3), nullptr));
    ASSERT_TRUE(m.ExecuteCommand("./Specular #0/Set Constant Texture", context.Get()));
    EXPECT_EQ(Text(m.GetChildName(1)), "./Specular #0/Constant Texture");
    EXPECT_FALSE(m.ExecuteCommand("./Specular #1/Set Constant Texture", context.Get()));
    const std::vector<std::string> commands = ToTexts(m.GetCommandNames(context.Get()));
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[commands.size() - 2], "Specular Lobe Addition");
    EXPECT_EQ(commands.back(), "Specular Lobe Removal");
    EXPECT_NE(std::find(commands.begin(), commands.end(), "./Specular #0/Reset"), commands.end());
    EXPECT_EQ(context.Get()->Members().Size(), 1) << "the material left the context";

    // A removed lobe's values do not come back with the next addition.
    ASSERT_TRUE(m.ExecuteCommand("Specular Lobe Removal", context.Get()));
    EXPECT_EQ(m.GetLobeCount(), 0u);
    ASSERT_TRUE(m.ExecuteCommand("Specular Lobe Addition", context.Get()));
    EXPECT_EQ(Read(m, "./Specular #0/Shininess"), 128.0f);
    EXPECT_EQ(Text(m.GetChildName(1)), "./Specular #0/Null Texture");
    EXPECT_FALSE(m.ExecuteCommand("Specular Lobe addition", context.Get()));
}

TEST(LafortuneMaterial, PrepareBindsEveryLobeAndSimplifyDropsVoidOnes) {
    LafortuneMaterial m;
    const float cx[] = {-0.9f, -0.8f, -0.7f};
    for (uint32_t k = 0; k < 3; ++k) {
        const std::string prefix = "./Specular #" + std::to_string(k) + "/";
        ASSERT_TRUE(m.SetParameter((prefix + "Cx").c_str(), ParameterValue::Real(cx[k]), nullptr));
        const RGB color = k == 1 ? RGB(0, 0, 0) : RGB(0.5f, 0.5f, 0.5f);
        ASSERT_TRUE(m.SetChildByName(prefix.c_str(), ConstantTextureOf(color), 17));
    }
    ASSERT_TRUE(m.SetChildByName("./Diffuse/", ConstantTextureOf({0.2f, 0.2f, 0.2f}), 17));
    m.Prepare();
    HitRecord hit;
    RGB out;
    EXPECT_EQ(m.GetBSDF().Evaluate({0, 0, 1}, hit, {0, 0, 1}, out, 8), 10);
    EXPECT_NEAR(out.g, 1.0f, 1e-6f) << "two half-grey lobes at their peak";

    // Cloning gives the copy its own textures.
    Handle<Module> copy = m.Clone();
    auto& clone = static_cast<LafortuneMaterial&>(*copy);
    EXPECT_NE(clone.GetChild(1).Get(), m.GetChild(1).Get());
    EXPECT_EQ(clone.GetLobeCount(), 3u);
    EXPECT_EQ(Read(clone, "./Specular #2/Cx"), -0.7f);

    m.Simplify();
    ASSERT_EQ(m.GetLobeCount(), 2u);
    EXPECT_EQ(Read(m, "./Specular #0/Cx"), -0.9f);
    EXPECT_EQ(Read(m, "./Specular #1/Cx"), -0.7f);
    EXPECT_EQ(Text(m.GetChildName(2)), "./Specular #1/Constant Texture");
    EXPECT_EQ(m.GetBSDF().Evaluate({0, 0, 1}, hit, {0, 0, 1}, out, 8), 10);
    EXPECT_EQ(clone.GetLobeCount(), 3u) << "the clone keeps its lobes";

    // A lobe channel cleared by an empty handle keeps the lobe; unknown names are refused.
    EXPECT_TRUE(m.SetChildByName("./Specular #0/", Handle<Module>(), 17));
    EXPECT_EQ(m.GetLobeCount(), 2u);
    EXPECT_EQ(Text(m.GetChildName(1)), "./Specular #0/Null Texture");
    EXPECT_FALSE(m.SetChildByName("./Specular/", ConstantTextureOf({1, 1, 1}), 17));
    ParameterValue cell;
    ASSERT_TRUE(m.GetParameter("./Specular #1/@Base", cell, nullptr));
    EXPECT_EQ(cell.GetList(), m.GetEvaluatorCell(2));
    ASSERT_TRUE(m.GetParameter("./Diffuse/@Base", cell, nullptr));
    EXPECT_EQ(cell.GetList(), m.GetEvaluatorCell(0));
}

// A light bound to a lobe's cell keeps the colour it was bound to when the lobe goes: removed
// by its command, dropped as void by Simplify, or with the material.
TEST(LafortuneMaterial, LightBoundToALobeOutlivesTheLobe) {
    enum class Then { kRemoveLobe, kSimplify, kDestroy };
    struct Case {
        Then then;
        RGB bound;  // Simplify drops only a void (black) lobe
    };
    for (const Case& c :
         {Case{Then::kRemoveLobe, {0.25f, 0.5f, 1.0f}}, Case{Then::kSimplify, {0, 0, 0}},
          Case{Then::kDestroy, {0.25f, 0.5f, 1.0f}}}) {
        SCOPED_TRACE(static_cast<int>(c.then));
        auto m = std::make_unique<LafortuneMaterial>();
        ASSERT_TRUE(m->SetChildByName("./Specular #0/", ConstantTextureOf(c.bound), 17));
        ParameterValue cell;
        ASSERT_TRUE(m->GetParameter("./Specular #0/@Base", cell, nullptr));
        const Handle<DiffuseLight> light(new DiffuseLight());
        ASSERT_TRUE(light->SetParameter("Radiance", cell, nullptr));
        switch (c.then) {
            case Then::kRemoveLobe:
                ASSERT_TRUE(m->ExecuteCommand("Specular Lobe Removal", nullptr));
                break;
            case Then::kSimplify:
                m->Simplify();
                break;
            case Then::kDestroy:
                m.reset();
                break;
        }
        if (m != nullptr) {
            EXPECT_EQ(m->GetLobeCount(), 0u);
        }
        HitRecord hit;
        RGB out{-1, -1, -1};
        ASSERT_TRUE(light->GetIntensity(hit, out));
        EXPECT_EQ(out.r, c.bound.r);
        EXPECT_EQ(out.b, c.bound.b);
    }
}

TEST(LafortuneMaterial, LobeTextsThatAreNotWhollyNumbersAreRefusedAndAddNoLobe) {
    LafortuneMaterial m;
    ASSERT_TRUE(m.SetParameter("./Specular #0/Cx", ParameterValue::Real(-0.5f), nullptr));
    test_support::ExpectOddTextsRefused(m, {"./Specular #0/Cx"});
    EXPECT_FALSE(m.SetParameter("./Specular #4/Cx", ParameterValue("abc"), nullptr));
    EXPECT_EQ(m.GetLobeCount(), 1u);
}

}  // namespace
}  // namespace vsdk
