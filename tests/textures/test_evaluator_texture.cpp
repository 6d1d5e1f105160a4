// test_evaluator_texture.cpp: what every registered texture answers as a module: its name,
// version and kind, its copies, and the hand-over of evaluators of its own kind only.
#include "textures/evaluator_texture.h"

#include <gtest/gtest.h>

#include "kernel/builtin_modules.h"
#include "module/linker.h"
#include "module/module_template.h"
#include "module/module_type.h"
#include "support/parameter_cases.h"
#include "textures/bitmap_texture.h"
#include "textures/checker_texture.h"
#include "textures/constant_texture.h"
#include "textures/fresnel_conductor_texture.h"
#include "textures/fresnel_ramp_texture.h"
#include "textures/normal_ramp_texture.h"
#include "textures/synthesis_texture.h"
#include "textures/voronoi_texture.h"
#include "textures/weighted_texture.h"
#include "textures/wireframe_texture.h"

namespace vsdk {
namespace {

// Runs shared module rules over the registered textures. The first test fills a linker from the
// built-in and extension template tables, creates each texture by name and compares its module and
// evaluator answers with a table row, then copies it and hands evaluators back. The second reads
// the name and version recorded in templates built from the classes. The third drives parameter
// tables through a helper that gets a factory for fresh modules, so rows do not depend on each
// other.
void AddEveryTemplate(Linker& linker) {
    for (uint32_t i = 0; i < kBuiltinModuleCount; ++i)
        linker.AddTemplate(GetBuiltinModuleTemplate(i));
    for (uint32_t i = 0; i < kExtensionModuleCount; ++i)
        linker.AddTemplate(GetExtensionModuleTemplate(i));
}

// One row describes one freshly created texture, and the loop asks the same questions of each. A
// new registered texture needs a row here, because the row count is compared with the linker's.
TEST(EvaluatorTextures, EveryTextureNamesItselfCopiesAndHandsOverByKind) {
    struct Case {
        const char* name;
        int kind;
        // Expected answer of HasPlacement. It concerns the evaluator only: the wireframe and
        // normal ramp rows say true, yet those modules refuse a placement parameter in the last
        // test.
        bool placed;
        // Used twice, for the evaluator's IsBlack and for the module's IsVoid, which must agree.
        bool black;
        // Independent of black: an empty synthesis is black but not uniform, while an empty
        // combined texture is uniform but not black.
        bool uniform;
    };
    // Fresh modules: no ramp keys, no image, no members, a black constant.
    const Case cases[] = {
        {"Constant Texture", EvaluatorKind::kConstant, false, true, true},
        {"Bitmap Texture", EvaluatorKind::kImageMap, false, true, true},
        {"Weighted Texture", EvaluatorKind::kWeighted, false, true, true},
        {"Combined Texture", EvaluatorKind::kCombined, false, false, true},
        {"Synthesis Texture", EvaluatorKind::kSynthesis, false, true, false},
        {"Perlin Noise Texture", EvaluatorKind::kPerlinNoise, true, false, false},
        {"Windy Texture", EvaluatorKind::kWindy, true, false, false},
        {"Wood Texture", EvaluatorKind::kWood, true, false, false},
        {"Marble Texture", EvaluatorKind::kMarble, true, false, false},
        {"Checker Texture", EvaluatorKind::kChecker, true, false, false},
        {"Voronoi Texture", EvaluatorKind::kVoronoi, true, false, false},
        {"Ramp Texture", EvaluatorKind::kRamp, true, true, true},
        {"Normal Ramp Texture", EvaluatorKind::kNormalRamp, true, false, false},
        {"Fresnel Ramp Texture", EvaluatorKind::kFresnelRamp, true, false, false},
        {"Fresnel Conductor Texture", EvaluatorKind::kFresnelConductor, true, false, false},
        {"Wireframe Texture", EvaluatorKind::kWireframe, true, false, false},
    };
    Linker linker;
    AddEveryTemplate(linker);
    // Comparing the counts catches a texture that is registered but missing from the table; the
    // lookup below catches the reverse.
    EXPECT_EQ(linker.GetModuleNames(ModuleType::kTexture).Size(),
              static_cast<int32_t>(std::size(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t index = linker.Lookup(c.name, ModuleType::kTexture);
        // A negative index means the name was not found, and going on would create an object from
        // an invalid index.
        ASSERT_GE(index, 0);
        Handle<Module> module(linker.CreateObject(index));
        ASSERT_FALSE(module.IsEmpty());
        // STREQ compares the characters; comparing the two pointers would fail for equal names.
        EXPECT_STREQ(module->GetName().CStr(), c.name);
        EXPECT_STREQ(module->GetVersion().CStr(), "1.02");
        EXPECT_EQ(module->GetType(), ModuleType::kTexture);

        // The type check above uses EXPECT and does not stop the test, so a module of another type
        // would still reach this cast.
        Texture& texture = static_cast<Texture&>(*module);
        // The reference points at the module's own evaluator, which is why the copies below are
        // compared with its address.
        const TextureEvaluator& evaluator = *texture.GetEvaluator();
        EXPECT_EQ(evaluator.GetKind(), c.kind);
        EXPECT_EQ(evaluator.HasPlacement(), c.placed);
        EXPECT_EQ(evaluator.IsBlack(), c.black);
        EXPECT_EQ(evaluator.IsUniform(), c.uniform);
        EXPECT_EQ(evaluator.GetValueKind(), 2);
        EXPECT_EQ(texture.IsVoid(), c.black);

        const Handle<Module> clone = module->Clone();
        ASSERT_FALSE(clone.IsEmpty());
        // A clone has to be a new object with an evaluator of its own, not a second handle to the
        // same module.
        EXPECT_NE(clone.Get(), module.Get());
        EXPECT_STREQ(clone->GetName().CStr(), c.name);
        const TextureEvaluator* cloned = static_cast<Texture&>(*clone).GetEvaluator();
        ASSERT_NE(cloned, nullptr);
        EXPECT_NE(cloned, &evaluator);
        EXPECT_EQ(cloned->GetKind(), c.kind);

        // A created evaluator stands apart from the module but is of the same kind, so the module
        // can take it back.
        const Handle<TextureEvaluator> created = texture.CreateEvaluator();
        ASSERT_FALSE(created.IsEmpty());
        EXPECT_NE(created.Get(), &evaluator);
        EXPECT_EQ(created->GetKind(), c.kind);
        // Both the loose evaluator and the one inside the clone are accepted, since only the kind
        // matters and not where it came from.
        EXPECT_TRUE(texture.AssignEvaluator(*created));
        EXPECT_TRUE(texture.AssignEvaluator(*cloned));
        // The plain base evaluator belongs to none of the kinds in the table and is refused by
        // each of them.
        EXPECT_FALSE(texture.AssignEvaluator(TextureEvaluator()));
    }
}

// A template built from a class must record the same name and version as the module reports, or
// lookup by name would create something else. The table holds a selection of textures, and no
// linker takes part.
TEST(EvaluatorTextures, RegistrationRecordsTheModulesOwnNameAndVersion) {
    struct Case {
        ModuleTemplate entry;
        const char* name;
    };
    const Case cases[] = {
        {ModuleTemplate::Of<ConstantTexture>(), "Constant Texture"},
        {ModuleTemplate::Of<CheckerTexture>(), "Checker Texture"},
        {ModuleTemplate::Of<BitmapTexture>(), "Bitmap Texture"},
        {ModuleTemplate::Of<WeightedTexture>(), "Weighted Texture"},
        {ModuleTemplate::Of<SynthesisTexture>(), "Synthesis Texture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry stores functions, not strings, so name and version are obtained by calling it.
        EXPECT_STREQ(c.entry.getModuleName(), c.name);
        EXPECT_STREQ(c.entry.getModuleVersion(), "1.02");
        EXPECT_EQ(c.entry.type, ModuleType::kTexture);
        // The creation function has to be cast to its real signature before the call, because
        // calling through a different function type is undefined. The handle takes the new object.
        const Handle<Module> made(reinterpret_cast<GetNewObjectFunction>(c.entry.getNewObject)());
        EXPECT_STREQ(made->GetName().CStr(), c.name);
    }
}

// Passed as a function rather than as a module so that the helper can build a new one when it
// needs it. The handle owns the new object.
template <class T>
Handle<Module> Make() {
    return Handle<Module>(new T());
}

// The bound rows answer, refuse and copy as the hand-written readings did: placement numbers
// from any value, colours from RGB values only, edge bits from any value as a switch.
TEST(EvaluatorTextures, BoundRowsReadAsTheirRules) {
    // These values are shared by the tables below. A row gives the name, the value written,
    // whether it is accepted and the value read afterwards; an optional fifth entry names a
    // different parameter to read.
    const ParameterValue rgb(RGB(0.2f, 0.5f, 0.9f));
    const ParameterValue real = ParameterValue::Real(0.7f);
    const ParameterValue three = ParameterValue::Integer(3);
    const ParameterValue text("abc");
    // An empty value is the expected reading for a name the module does not know.
    const ParameterValue none;
    // Short names for the static makers keep the rows readable.
    const auto Real = &ParameterValue::Real;
    const auto Boolean = &ParameterValue::Boolean;
    // Placement takes numbers from several value types: true becomes 1, the text "2" becomes 2,
    // and "abc" is refused and leaves the default scale of 1. For the switch, 0 is false and 3 is
    // true.
    test_support::ExpectParameterCases(
        Make<CheckerTexture>, {
                                  {"Offset X", three, true, Real(3)},
                                  {"Scale Y", ParameterValue::Boolean(true), true, Real(1)},
                                  {"Scale Z", text, false, Real(1)},
                                  {"Scale Z", ParameterValue("2"), true, Real(2)},
                                  {"Local", ParameterValue::Real(0), true, Boolean(false)},
                                  {"Local", three, true, Boolean(true)},
                                  {"Offset Q", three, false, none},
                              });
    // The second row shows that each row starts from a fresh module: after the refused number the
    // inner colour reads the default white, not the colour of the row before. Writing "Hard Edges"
    // is read back through "Hard Inner Edges", so the one switch reaches the other.
    test_support::ExpectParameterCases(
        Make<WireframeTexture>,
        {
            {"Inner Color", rgb, true, rgb},
            {"Inner Color", real, false, ParameterValue(RGB(1, 1, 1))},
            {"Soft Edges", three, true, Boolean(true)},
            {"Soft Edges", text, false, Boolean(false)},
            {"Hard Edges", ParameterValue::Boolean(true), true, Boolean(true), "Hard Inner Edges"},
            {"Hard Edges", ParameterValue::Boolean(false), true, Boolean(false)},
            {"All Edges", ParameterValue::Boolean(false), true, Boolean(false)},
            {"Offset X", three, false, none},
        });
    // Direction components convert like placement numbers, so the integer 3 becomes 3.0 and
    // unreadable text leaves 0. "Scale X" is unknown to this module and reads as empty.
    test_support::ExpectParameterCases(Make<NormalRampTexture>,
                                       {
                                           {"Direction X", text, false, Real(0)},
                                           {"Direction Z", three, true, Real(3)},
                                           {"Scale X", three, false, none},
                                       });
    // RGB values go to the colours only, whatever the name.
    test_support::ExpectParameterCases(Make<FresnelRampTexture>,
                                       {
                                           {"Reflectance 90", rgb, true, rgb, "High Color"},
                                           {"Low Color", real, false, ParameterValue(RGB(0, 0, 0))},
                                           {"Index of Refraction", three, false, Real(1.5f)},
                                           {"Index of Refraction", rgb, false, Real(1.5f)},
                                           {"Index of Refraction", real, true, real},
                                           {"Inverted Attenuation", rgb, false, Boolean(false)},
                                           {"Inverted Attenuation", real, true, Boolean(true)},
                                       });
    // The colours refuse numbers, and the file name refuses an integer. A file value, by contrast,
    // is stored before the load is attempted, so false does not mean unchanged here.
    test_support::ExpectParameterCases(
        Make<FresnelConductorTexture>,
        {
            {"Absorption", rgb, true, rgb},
            {"Absorption", three, false, ParameterValue(RGB(0, 0, 0))},
            {"N-K File", three, false, ParameterValue("")},
            {"N-K File", ParameterValue(""), true, ParameterValue("")},
            // A file that cannot be read refuses the value but keeps its name.
            {"N-K File", ParameterValue::File("missing.nk"), false, ParameterValue("missing.nk")},
        });
    // A switch value is not turned into a grey: it is refused, and the default of 0.5 in each
    // channel stays.
    test_support::ExpectParameterCases(Make<VoronoiTexture>,
                                       {
                                           {"Plateau Color", rgb, true, rgb},
                                           {"Plateau Color", ParameterValue::Boolean(true), false,
                                            ParameterValue(RGB(0.5f, 0.5f, 0.5f))},
                                       });
    // Refused text leaves the black of a fresh module.
    test_support::ExpectParameterCases(Make<ConstantTexture>,
                                       {
                                           {"Color", rgb, true, rgb},
                                           {"Color", text, false, ParameterValue(RGB(0, 0, 0))},
                                       });
}

}  // namespace
}  // namespace vsdk
