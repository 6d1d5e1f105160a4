// test_procedural_texture.cpp: the four registered procedural textures made by the Linker:
// names, groups and the "Color" synonym; octave counts clamped on store.
#include "textures/procedural_texture.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "kernel/builtin_modules.h"
#include "module/linker.h"
#include "module/module_type.h"
#include "support/expect.h"
#include "textures/texture.h"

namespace vsdk {
namespace {

using test_support::ToTexts;

// Creates texture modules by name through a Linker and checks them from outside, through their
// parameters, groups and evaluators. Values go in through SetParameter and are read back through
// GetParameter or seen in the evaluator's average colour, which shows that module and evaluator
// share one state. Most tests run a table of cases over several textures. Templates must be added
// to the Linker before Lookup can find a name, and each created module is held by a Handle and
// checked for being empty before use.
struct Expected {
    const char* name;
    std::vector<std::string> names;
    const char* group;
    std::vector<std::string> items;
    bool colorSynonym;
};

/// The built-in and the extension modules: the pattern textures are among the latter.
void AddEveryTemplate(Linker& linker) {
    // Tests that use patterns from the extension table need both loops; the built-in table alone
    // serves the four textures named at the top.
    for (uint32_t i = 0; i < kBuiltinModuleCount; ++i)
        linker.AddTemplate(GetBuiltinModuleTemplate(i));
    for (uint32_t i = 0; i < kExtensionModuleCount; ++i)
        linker.AddTemplate(GetExtensionModuleTemplate(i));
}

// Collects a group's item names in order and checks the flags on the way: nonzero for each item,
// and 0 for the index just past the last.
std::vector<std::string> GroupItems(Module& module, uint32_t group) {
    std::vector<std::string> items;
    for (uint32_t i = 0; i < module.GetParameterGroupSize(group); ++i) {
        EXPECT_NE(module.GetParameterGroupItemFlag(group, i), 0u);
        items.push_back(module.GetParameterGroupItem(group, i).CStr());
    }
    EXPECT_EQ(module.GetParameterGroupItemFlag(group, module.GetParameterGroupSize(group)), 0u);
    return items;
}

TEST(ProceduralTextures, LinkerMakesTheFourWithTheirNamesAndGroups) {
    const std::vector<std::string> placement = {"Offset X", "Offset Y", "Offset Z", "Scale X",
                                                "Scale Y",  "Scale Z",  "Local"};
    // Builds the expected name list in the order the module reports it: the two blend colours, the
    // seven placement names, then the texture's own. Wood adds none and ends with 9 names, Windy
    // adds five and ends with 14.
    const auto join = [&placement](std::vector<std::string> own) {
        std::vector<std::string> all = {"Low Color", "High Color"};
        all.insert(all.end(), placement.begin(), placement.end());
        all.insert(all.end(), own.begin(), own.end());
        return all;
    };
    // Names and group items are listed separately because their orders may differ: Windy reports
    // Strength Omega before Strength Octaves, but its group shows both octave counts before both
    // omegas.
    const Expected expected[] = {
        {"Perlin Noise Texture",
         join({"Octaves", "Omega", "Turbulence"}),
         "Perlin Noise Options",
         {"Low Color", "High Color", "Octaves", "Omega", "Turbulence"},
         true},
        {"Marble Texture",
         join({"Octaves", "Omega", "Variation"}),
         "Marble Options",
         {"Low Color", "High Color", "Octaves", "Omega", "Variation"},
         true},
        {"Wood Texture", join({}), "Wood Options", {"Low Color", "High Color"}, false},
        {"Windy Texture",
         join(
             {"Strength Omega", "Strength Octaves", "Height Omega", "Height Octaves", "Symmetric"}),
         "Windy Options",
         {"Low Color", "High Color", "Strength Octaves", "Height Octaves", "Strength Omega",
          "Height Omega", "Symmetric"},
         true},
    };
    Linker linker;
    // Only the built-in table is added, so the four must be found without the extension modules.
    for (uint32_t i = 0; i < kBuiltinModuleCount; ++i)
        linker.AddTemplate(GetBuiltinModuleTemplate(i));
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        Handle<Module> module(linker.CreateObject(linker.Lookup(e.name, ModuleType::kTexture)));
        ASSERT_FALSE(module.IsEmpty());
        EXPECT_EQ(module->GetType(), ModuleType::kTexture);
        EXPECT_STREQ(module->GetName().CStr(), e.name);
        EXPECT_STREQ(module->GetVersion().CStr(), "1.02");
        EXPECT_EQ(ToTexts(module->GetParameterNames(nullptr)), e.names);
        ASSERT_EQ(module->GetParameterGroupCount(), 2u);
        EXPECT_STREQ(module->GetParameterGroupName(0).CStr(), e.group);
        EXPECT_STREQ(module->GetParameterGroupName(1).CStr(), "Coordinates");
        // Index 2 equals the group count, so it is one past the end and must give an empty name.
        EXPECT_STREQ(module->GetParameterGroupName(2).CStr(), "");
        EXPECT_EQ(GroupItems(*module, 0), e.items);
        EXPECT_EQ(GroupItems(*module, 1), placement);

        const RGB red(1, 0, 0);
        // Textures with the synonym pass the value on to High Color; Wood has to refuse it.
        EXPECT_EQ(module->SetParameter("Color", ParameterValue(red), nullptr), e.colorSynonym);
        ParameterValue high;
        ASSERT_TRUE(module->GetParameter("High Color", high, nullptr));
        // Compared in both directions: where the synonym is refused, High Color must not have
        // turned red.
        EXPECT_EQ(high.GetRGB() == red, e.colorSynonym);
        // The synonym can be written but not read back, even where it is accepted.
        EXPECT_FALSE(module->GetParameter("Color", high, nullptr));
        EXPECT_FALSE(module->SetParameter("Low Color", ParameterValue::Real(1.0f), nullptr));
        EXPECT_FALSE(module->SetParameter("Nope", ParameterValue::Real(1.0f), nullptr));

        // Colours set through the module move the average the evaluator reports.
        ASSERT_TRUE(module->SetParameter("Low Color", ParameterValue(RGB(0, 0, 1)), nullptr));
        ASSERT_TRUE(module->SetParameter("High Color", ParameterValue(red), nullptr));
        // The cast relies on the module having been looked up as kTexture, which the type check
        // above confirms.
        Texture& texture = static_cast<Texture&>(*module);
        RGB average;
        texture.GetEvaluator()->GetAverageColor(average);
        // The average is the midpoint of the two blend colours: blue (0, 0, 1) and red (1, 0, 0)
        // give (0.5, 0, 0.5).
        test_support::ExpectColor(average, RGB(0.5f, 0, 0.5f));
        EXPECT_FALSE(texture.GetEvaluator()->IsUniform());
        EXPECT_FALSE(texture.IsVoid());
        EXPECT_TRUE(texture.GetEvaluator()->HasPlacement());
    }
}

TEST(ProceduralTextures, OctaveCountsAreStoredWithinZeroToSixtyFour) {
    struct Case {
        ParameterValue value;
        int32_t stored;
    };
    // Values below 0 are stored as 0 and values above 64 as 64. A real loses its fraction, so 2.9
    // becomes 2, and a true switch counts as 1.
    const Case cases[] = {
        {ParameterValue::Integer(-1), 0},
        {ParameterValue::Integer(std::numeric_limits<int32_t>::min()), 0},
        {ParameterValue::Integer(65), 64},
        {ParameterValue::Integer(7), 7},
        {ParameterValue::Real(2.9f), 2},
        {ParameterValue::Boolean(true), 1},
    };
    Linker linker;
    for (uint32_t i = 0; i < kBuiltinModuleCount; ++i)
        linker.AddTemplate(GetBuiltinModuleTemplate(i));
    // Windy appears twice because it keeps two separate counts, and each has to be clamped.
    const std::pair<const char*, const char*> counts[] = {
        {"Perlin Noise Texture", "Octaves"},
        {"Marble Texture", "Octaves"},
        {"Windy Texture", "Strength Octaves"},
        {"Windy Texture", "Height Octaves"},
    };
    for (const auto& [module_name, parameter] : counts) {
        Handle<Module> module(
            linker.CreateObject(linker.Lookup(module_name, ModuleType::kTexture)));
        ASSERT_FALSE(module.IsEmpty());
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << module_name << " " << parameter << " " << c.stored);
            ASSERT_TRUE(module->SetParameter(parameter, c.value, nullptr));
            ParameterValue value;
            ASSERT_TRUE(module->GetParameter(parameter, value, nullptr));
            // The stored type stays integer even when a real or a boolean was passed in.
            EXPECT_EQ(value.GetType(), ParameterType::kInteger);
            EXPECT_EQ(value.GetInteger(), c.stored);
        }
        // The largest count evaluates in bounded time.
        RGB out;
        static_cast<Texture&>(*module).GetEvaluator()->EvaluateAt(0.1f, 0.2f, 0.3f, out);
    }
}

TEST(ProceduralTextures, BlendColoursTakeColorWhereTheTextureNamesItSo) {
    struct Case {
        const char* name;
        bool colorSynonym;
    };
    const Case cases[] = {
        {"Perlin Noise Texture", true},  {"Marble Texture", true},   {"Windy Texture", true},
        {"Wood Texture", false},         {"Checker Texture", false}, {"Normal Ramp Texture", false},
        {"Fresnel Ramp Texture", false},
    };
    Linker linker;
    AddEveryTemplate(linker);
    const RGB red(1, 0, 0), blue(0, 0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle<Module> module(linker.CreateObject(linker.Lookup(c.name, ModuleType::kTexture)));
        ASSERT_FALSE(module.IsEmpty());
        // Taken once, before any parameter is set, and used to the end: setting parameters must
        // change this evaluator in place and not swap it for another.
        const TextureEvaluator& evaluator = *static_cast<Texture&>(*module).GetEvaluator();
        ASSERT_TRUE(module->SetParameter("Low Color", ParameterValue(blue), nullptr));
        ASSERT_TRUE(module->SetParameter("High Color", ParameterValue(red), nullptr));
        // Colours are strict about their type: neither a number nor a text is converted. The reads
        // below show that both refused calls left blue and red as they were.
        EXPECT_FALSE(module->SetParameter("Low Color", ParameterValue::Integer(1), nullptr));
        EXPECT_FALSE(module->SetParameter("High Color", ParameterValue("red"), nullptr));
        ParameterValue low, high;
        ASSERT_TRUE(module->GetParameter("Low Color", low, nullptr));
        ASSERT_TRUE(module->GetParameter("High Color", high, nullptr));
        EXPECT_EQ(low.GetRGB(), blue);
        EXPECT_EQ(high.GetRGB(), red);
        RGB average;
        evaluator.GetAverageColor(average);
        // Exact comparison works here because 0.5 has an exact float form.
        EXPECT_EQ(average, RGB(0.5f, 0, 0.5f));

        const RGB green(0, 1, 0);
        EXPECT_EQ(module->SetParameter("Color", ParameterValue(green), nullptr), c.colorSynonym);
        ASSERT_TRUE(module->GetParameter("High Color", high, nullptr));
        // Green arrives in High Color through the synonym; a texture without it keeps its red.
        EXPECT_EQ(high.GetRGB(), c.colorSynonym ? green : red);
        evaluator.GetAverageColor(average);
        // Low Color stays blue in both cases, so the average moves to (0, 0.5, 0.5) only where
        // green replaced red.
        EXPECT_EQ(average, c.colorSynonym ? RGB(0, 0.5f, 0.5f) : RGB(0.5f, 0, 0.5f));
        EXPECT_FALSE(module->GetParameter("Color", high, nullptr));
    }
}

TEST(ProceduralTextures, ScalarParametersReadEveryValueType) {
    struct Parameter {
        const char* module;
        const char* name;
        bool real;  // else a switch
    };
    const Parameter parameters[] = {
        {"Perlin Noise Texture", "Omega", true},
        {"Perlin Noise Texture", "Turbulence", false},
        {"Marble Texture", "Omega", true},
        {"Marble Texture", "Variation", true},
        {"Windy Texture", "Strength Omega", true},
        {"Windy Texture", "Height Omega", true},
        {"Windy Texture", "Symmetric", false},
        {"Voronoi Texture", "Ridge", true},
        {"Voronoi Texture", "Plateau", true},
        {"Wireframe Texture", "Thickness", true},
        {"Wireframe Texture", "Fadeout", true},
        {"Wireframe Texture", "Hard Edge Threshold", true},
    };
    // Each row carries both expected readings, and the parameter's own kind decides which one is
    // checked.
    struct Case {
        ParameterValue value;
        float real;
        bool on;
    };
    // Every type is accepted: numbers and their texts as they are, any other value as 0 (off).
    const Case cases[] = {
        {ParameterValue::Real(0.5f), 0.5f, true},    {ParameterValue::Integer(3), 3.0f, true},
        {ParameterValue::Boolean(true), 1.0f, true}, {ParameterValue::Real(0.0f), 0.0f, false},
        {ParameterValue("2"), 2.0f, true},           {ParameterValue(RGB(1, 1, 1)), 0.0f, false},
    };
    Linker linker;
    AddEveryTemplate(linker);
    for (const Parameter& p : parameters) {
        Handle<Module> module(linker.CreateObject(linker.Lookup(p.module, ModuleType::kTexture)));
        ASSERT_FALSE(module.IsEmpty());
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << p.module << " " << p.name << " " << c.real);
            // Unlike the blend colours, these parameters refuse no type: an RGB value is accepted
            // and stored as 0 or off.
            ASSERT_TRUE(module->SetParameter(p.name, c.value, nullptr));
            ParameterValue value;
            ASSERT_TRUE(module->GetParameter(p.name, value, nullptr));
            // The type read back is the parameter's and not that of the value passed in:
            // Integer(3) returns as the real 3.0 from Omega and as true from Turbulence.
            EXPECT_EQ(value.GetType(), p.real ? ParameterType::kReal : ParameterType::kBoolean);
            if (p.real) {
                // The number is stored as given, without the clamping that octave counts get, so
                // 3.0 stays 3.0.
                EXPECT_EQ(value.GetReal(), c.real);
            } else {
                EXPECT_EQ(value.GetBoolean(), c.on);
            }
        }
    }
}

TEST(ProceduralTextures, PlacementIsAParameterOfPlacedPatternsOnly) {
    struct Case {
        const char* name;
        bool placement;
    };
    // The last two rows have no placement, so the names that place the other patterns must be
    // unknown to them.
    const Case cases[] = {
        {"Perlin Noise Texture", true}, {"Voronoi Texture", true},
        {"Checker Texture", true},      {"Wood Texture", true},
        {"Normal Ramp Texture", false}, {"Wireframe Texture", false},
    };
    Linker linker;
    AddEveryTemplate(linker);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle<Module> module(linker.CreateObject(linker.Lookup(c.name, ModuleType::kTexture)));
        ASSERT_FALSE(module.IsEmpty());
        // Writing and reading have to agree: a name refused here must also be refused by
        // GetParameter below.
        EXPECT_EQ(module->SetParameter("Scale Y", ParameterValue::Real(2.0f), nullptr),
                  c.placement);
        EXPECT_EQ(module->SetParameter("Local", ParameterValue::Boolean(false), nullptr),
                  c.placement);
        ParameterValue value;
        EXPECT_EQ(module->GetParameter("Scale Y", value, nullptr), c.placement);
        // The value is looked at only where the read was expected to succeed; otherwise nothing is
        // assumed about its contents.
        if (c.placement) {
            EXPECT_EQ(value.GetReal(), 2.0f);
        }
        // There are three scale axes, so W is refused by placed patterns as well.
        EXPECT_FALSE(module->SetParameter("Scale W", ParameterValue::Real(2.0f), nullptr));
        EXPECT_FALSE(module->GetParameter("Nope", value, nullptr));
    }
}

TEST(ProceduralTextures, SaturatingConversions) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In C++ converting a float outside the target's range to an integer is undefined, so such
    // input has to be caught before the cast. NaN has no nearest integer and is mapped to 0.
    EXPECT_EQ(SaturateToUnsigned(nan), 0u);
    EXPECT_EQ(SaturateToUnsigned(-5.0f), 0u);
    // In range the fraction is cut off, not rounded: 39.5 gives 39.
    EXPECT_EQ(SaturateToUnsigned(39.5f), 39u);
    // 1e20 lies far above the largest 32-bit value, 4294967295, and is held there, as infinity is.
    EXPECT_EQ(SaturateToUnsigned(1e20f), UINT32_MAX);
    EXPECT_EQ(SaturateToUnsigned(inf), UINT32_MAX);
}

}  // namespace
}  // namespace vsdk
