// test_whitted_material.cpp: the "Whitted Material" module: registration, parameters, groups,
// its nine channels and the importers' constructor; created by name through a whole engine.
#include "materials/whitted_material.h"

#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/kernel_startup.h"
#include "materials/material_context.h"
#include "module/linker.h"
#include "sdk/sdk_fixtures.h"
#include "sdk/sdk_state.h"
#include "support/expect.h"

namespace vsdk {
namespace {

using test_support::ConstantTextureOf;
using test_support::ToTexts;
using Names = std::vector<std::string>;

// Exercises the module from three sides: created by name through a kernel's Linker, driven by path
// through the C interface in a scene, and used directly as an object. The direct tests cover value
// conversion, the group listing, and the nine texture channels with their cells, which can be
// filled by name, by Prepare or by the constructor. Channels are addressed by number in the cell
// calls and by name in paths, and the tests tie the two together. This text must match the
// module's description exactly, including the line break.
const char* const kDescription =
    "A material for the basic aspects of reflectance using Phong model\nto setup the specular "
    "and transmitted components.";

TEST(WhittedMaterial, IsRegisteredAtStartUp) {
    Kernel kernel;
    ASSERT_TRUE(StartUpKernel(kernel));
    Linker& linker = kernel.GetLinker();
    const int32_t index = linker.Lookup("Whitted Material", ModuleType::kMaterial);
    // A negative index must stop the test here, because the casts to uint32_t below would turn it
    // into a huge one.
    ASSERT_GE(index, 0);
    EXPECT_EQ(linker.GetType(static_cast<uint32_t>(index)), ModuleType::kMaterial);
    EXPECT_STREQ(linker.GetVersion(static_cast<uint32_t>(index)), "1.02");
    const Handle<Module> created(linker.CreateObject(index));
    ASSERT_FALSE(created.IsEmpty());
    EXPECT_EQ(created->GetName(), "Whitted Material");
    EXPECT_EQ(created->GetDescription(), kDescription);
    EXPECT_EQ(static_cast<Material&>(*created).GetBSDF().GetKind(), ScatteringKind::kWhitted);
}

// Builds parameter paths for a material on model "m" in scene "S". The path contains the
// material's own name, so it resolves only after a test has added the model and set this material
// on it.
class WhittedMaterialInAScene : public sdk_fixtures::EngineWithScene {
  protected:
    static constexpr const char* kMaterial = "./Scenes/S/Models/m/Whitted Material/";
    static std::string Path(const char* name) { return std::string(kMaterial) + name; }
    static std::string Attenuation() {
        char* text = nullptr;
        // A check that ends the function cannot be used where a value is returned, so a failure is
        // recorded here and the function goes on to return its text.
        EXPECT_EQ(VSDK_GetStringParameter(Path("Specular Attenuation").c_str(), &text), 1);
        return sdk_fixtures::TakeText(text);
    }
};

TEST_F(WhittedMaterialInAScene, IsSetOnAModelByNameAndReadsItsParametersByPath) {
    ASSERT_GE(VSDK_AddModel("m"), 0);
    // The path walk records each module it passes, so the model finds the kernel's Linker.
    ModuleGroup context;
    // The command goes to the material the model has at that moment, the Null Material. Once it
    // succeeds, that part of the path reads Whitted Material, so the reads below must come after
    // it.
    ASSERT_TRUE(ProcessKernel()->ExecuteCommandAtPath(
        "./Scenes/S/Models/m/Null Material/Set Whitted Material", &context));
    float shininess = 0;
    ASSERT_EQ(VSDK_GetRealParameter(Path("Shininess").c_str(), &shininess), 1);
    EXPECT_EQ(shininess, 128.0f);
    EXPECT_EQ(Attenuation(), "Cosine");

    // Integers are taken as a mode code without being refused: 3 is stored and reads back as
    // "Unknown".
    EXPECT_EQ(VSDK_SetIntegerParameter(Path("Specular Attenuation").c_str(), 3), 1);
    EXPECT_EQ(Attenuation(), "Unknown");
    EXPECT_EQ(VSDK_SetStringParameter(Path("Specular Attenuation").c_str(), "Fresnel"), 1);
    EXPECT_EQ(VSDK_SetStringParameter(Path("Specular Attenuation").c_str(), "fresnel"), 0);
    EXPECT_EQ(Attenuation(), "Fresnel") << "a refused name keeps the mode";
    EXPECT_EQ(VSDK_SetRealParameter(Path("Specular Attenuation").c_str(), 2.0f), 1);
    EXPECT_EQ(Attenuation(), "Fresnel") << "a Real changes nothing";

    // The C interface sends a Boolean as an Integer.
    EXPECT_EQ(VSDK_SetBooleanParameter(Path("Shininess").c_str(), true), 1);
    ASSERT_EQ(VSDK_GetRealParameter(Path("Shininess").c_str(), &shininess), 1);
    EXPECT_EQ(shininess, 1.0f);
    // Starts as true so that the false checked below can only have come from the call.
    bool sampling = true;
    ASSERT_EQ(VSDK_GetBooleanParameter(Path("Specular Sampling").c_str(), &sampling), 1);
    EXPECT_FALSE(sampling);
}

TEST(WhittedMaterial, ParametersConvertTheirValues) {
    WhittedMaterial material;
    // Fetches a parameter by name and records a failure if the name is unknown, so each check
    // below also proves that the parameter exists.
    const auto read = [&material](const char* name) {
        ParameterValue value;
        EXPECT_TRUE(material.GetParameter(name, value, nullptr)) << name;
        return value;
    };
    EXPECT_EQ(read("Shininess").GetReal(), 128.0f);
    EXPECT_EQ(read("Transmitted Shininess").GetReal(), 128.0f);
    EXPECT_EQ(read("Index of Refraction").GetReal(), 1.0f);
    EXPECT_EQ(read("Specular Sampling").GetType(), ParameterType::kBoolean);
    EXPECT_FALSE(read("Transmitted Sampling").GetBoolean());
    EXPECT_EQ(read("Transmitted Attenuation").GetString(), "Cosine");

    // The rows run in order on one material, so a refused write must leave what an earlier row
    // stored: "none" fails and the mode stays Fresnel. The return value alone is not proof of a
    // change, since a Boolean written to an attenuation returns true and alters nothing. Integers
    // count by their low two bits: 5 is binary 101 and gives code 1, Fresnel, while 7 gives code
    // 3, Unknown. For the sampling flag, numbers other than zero mean true, so 0.5 is not rounded
    // down.
    struct Case {
        const char* name;
        ParameterValue written;
        bool result;
        const char* reads;  // as text: the String, or the number printed with %g
    } cases[] = {
        {"Shininess", ParameterValue::Boolean(true), true, "1"},
        {"Shininess", ParameterValue("12"), true, "12"},
        {"Shininess", ParameterValue("12abc"), false, "12"},
        {"Shininess", ParameterValue::Real(-4), true, "-4"},
        {"Index of Refraction", ParameterValue::Integer(2), true, "2"},
        {"Transmitted Sampling", ParameterValue::Real(0.5f), true, "1"},
        {"Transmitted Sampling", ParameterValue("yes"), false, "1"},
        {"Transmitted Sampling", ParameterValue("0"), true, "0"},
        {"Transmitted Attenuation", ParameterValue("None"), true, "None"},
        {"Transmitted Attenuation", ParameterValue::Integer(5), true, "Fresnel"},
        {"Transmitted Attenuation", ParameterValue("none"), false, "Fresnel"},
        {"Transmitted Attenuation", ParameterValue::Boolean(false), true, "Fresnel"},
        {"Transmitted Attenuation", ParameterValue::Integer(7), true, "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.reads);
        EXPECT_EQ(material.SetParameter(c.name, c.written, nullptr), c.result);
        const ParameterValue value = read(c.name);
        std::string text;
        if (value.GetType() == ParameterType::kString) {
            text = value.GetString().CStr();
        } else {
            char number[32];
            // A Boolean read as a Real gives 1 or 0, and %g drops trailing zeros, so 12.0 prints
            // as "12" and both kinds can be compared as text.
            std::snprintf(number, sizeof number, "%g", value.GetReal());
            text = number;
        }
        EXPECT_EQ(text, c.reads);
    }
    // The attenuation bits of the two lobes are separate.
    EXPECT_EQ(read("Specular Attenuation").GetString(), "Cosine");
    EXPECT_FALSE(material.SetParameter("shininess", ParameterValue::Real(1), nullptr));
    ParameterValue value;
    // The outer index is not a parameter of this material, so the name is refused.
    EXPECT_FALSE(material.GetParameter("Outer Index of Refraction", value, nullptr));
}

TEST(WhittedMaterial, NamesGroupsAndDescriptions) {
    WhittedMaterial material;
    EXPECT_EQ(
        ToTexts(material.GetParameterNames(nullptr)),
        (Names{"Shininess", "Transmitted Shininess", "Index of Refraction", "Specular Sampling",
               "Transmitted Sampling", "Specular Attenuation", "Transmitted Attenuation"}));
    EXPECT_EQ(material.GetParameterGroupCount(), 2u);
    EXPECT_EQ(material.GetParameterGroupName(0), "Reflectance");
    EXPECT_EQ(material.GetParameterGroupName(1), "Transmittance");
    EXPECT_TRUE(material.GetParameterGroupName(2).IsEmpty());
    // Both groups list their channels first. The order of the parameters after them is the group's
    // own and differs from GetParameterNames above.
    const Names groups[2] = {
        {"./Ambient/Null Texture", "./Diffuse/Null Texture", "./Specular/Null Texture",
         "./Shininess Map/Null Texture", "./Reflection/Null Texture", "Specular Attenuation",
         "Shininess", "Specular Sampling"},
        {"./Translucent/Null Texture", "./Transmitted/Null Texture",
         "./T. Shininess Map/Null Texture", "./Refraction/Null Texture", "Index of Refraction",
         "Transmitted Attenuation", "Transmitted Shininess", "Transmitted Sampling"}};
    // Five channels in the first group and four in the second make the nine. Items below this
    // number carry flag 5, the plain parameters after it flag 1.
    const uint32_t channelItems[2] = {5, 4};
    for (uint32_t g = 0; g < 2; ++g) {
        SCOPED_TRACE(g);
        ASSERT_EQ(material.GetParameterGroupSize(g), 8u);
        for (uint32_t item = 0; item < 8; ++item) {
            EXPECT_EQ(std::string(material.GetParameterGroupItem(g, item).CStr()), groups[g][item]);
            EXPECT_EQ(material.GetParameterGroupItemFlag(g, item),
                      item < channelItems[g] ? 5u : 1u);
        }
        // Item 8 is one past the end and gives an empty text.
        EXPECT_TRUE(material.GetParameterGroupItem(g, 8).IsEmpty());
    }
    EXPECT_EQ(material.GetParameterGroupSize(2), 0u);
    EXPECT_EQ(material.GetParameterGroupItemFlag(2, 0), 0u);
    const Array<ParameterValue> options =
        material.GetParameterOptions("Specular Attenuation", nullptr);
    // Three modes are offered. "Unknown" is only what an unnamed code reads as, so it is not among
    // them.
    ASSERT_EQ(options.Size(), 3);
    EXPECT_EQ(options[0].GetString(), "Cosine");
    EXPECT_EQ(options[2].GetString(), "None");
    EXPECT_EQ(material.GetParameterOptions("Transmitted Attenuation", nullptr).Size(), 3);
    EXPECT_EQ(material.GetParameterOptions("Shininess", nullptr).Size(), 0);
    EXPECT_EQ(material.GetParameterDescription("Index of Refraction", nullptr),
              "The index of refraction refers to the inner part of the surface. When it is "
              "exactly 1,\nthe surface is considered to be transparent, while larger values "
              "correspond to materials\nmore \"dense\" than the air.");
    EXPECT_TRUE(material.GetParameterDescription("Outer", nullptr).IsEmpty());
}

TEST(WhittedMaterial, ChildNamesChooseTheirChannelAndCell) {
    WhittedMaterial material;
    const Handle<Module> glass = ConstantTextureOf({0.5f, 0.5f, 0.5f});
    // Only the part between the slashes chooses the channel. The label after it is ignored, and
    // the name read back later is built from the texture's own name instead.
    ASSERT_TRUE(material.SetChildByName("./Refraction/some label", glass, ModuleType::kTexture));
    EXPECT_EQ(*material.GetChildCellConst(4), glass);
    // Filling the refraction channel alone switches on its component, 128, and no other.
    EXPECT_EQ(material.GetBSDF().GetActiveComponents(), 128);
    const Handle<Module> map = ConstantTextureOf({1, 1, 1});
    ASSERT_TRUE(material.SetChildByName("./T. Shininess Map/", map, ModuleType::kTexture));
    EXPECT_EQ(*material.GetChildCellConst(8), map);
    // The neighbouring cell stays empty, so the "T. " prefix took part in choosing the channel.
    EXPECT_TRUE(material.GetChildCellConst(7)->IsEmpty());
    // One channel is visible through three cells: the child, the texture and its evaluator. All
    // must follow a single assignment, or the BSDF would work with another texture than the one
    // listed.
    EXPECT_EQ(material.GetTextureChannel(8)->Get(), map.Get());
    EXPECT_EQ(material.GetEvaluatorCell(8)->Get(), static_cast<Texture&>(*map).GetEvaluator());
    // Valid channel numbers are 0 to 8; 9 gives a null pointer, which callers must check before
    // use.
    EXPECT_EQ(material.GetTextureChannel(9), nullptr);
    EXPECT_EQ(material.GetEvaluatorCell(9), nullptr);
    EXPECT_EQ(material.GetChildName(4), "./Refraction/Constant Texture");

    test_support::MaterialContext context;
    // Resetting a channel that was never filled still succeeds and leaves it empty.
    EXPECT_TRUE(material.ExecuteCommand("./Ambient/Reset", context.Get()));
    EXPECT_TRUE(material.GetChildCellConst(0)->IsEmpty());
}

// Prepare puts a Null Texture into each unfilled channel, but that texture brings no evaluator, so
// the channel still contributes nothing. Simplify undoes this and leaves the cells empty.
TEST(WhittedMaterial, PrepareFillsAllNineChannelsAndSimplifyEmptiesThem) {
    WhittedMaterial material;
    material.Prepare();
    for (uint32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        // Stops the test before the next line would follow an empty handle.
        ASSERT_FALSE(material.GetChildCellConst(i)->IsEmpty());
        EXPECT_EQ((*material.GetChildCellConst(i))->GetName(), "Null Texture");
        EXPECT_TRUE(material.GetEvaluatorCell(i)->IsEmpty());
    }
    material.Simplify();
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_TRUE(material.GetChildCellConst(i)->IsEmpty());
}

TEST(WhittedMaterial, ImportersConstructorBindsTheGivenChannels) {
    const Handle<Module> diffuse = ConstantTextureOf({0.2f, 0.3f, 0.4f});
    // The five handles stand for separate channels, and only the second is given; it lands in cell
    // 1. Shininess 20, index 1.5 and the packed flag word follow.
    const WhittedMaterial material(Handle<Texture>(), Handle<Texture>::StaticCast(diffuse),
                                   Handle<Texture>(), Handle<Texture>(), Handle<Texture>(), 20.0f,
                                   1.5f, 0x1F7u);
    // 2 is the diffuse component. It is active straight away, so the constructor has connected the
    // evaluator and not just stored the texture.
    EXPECT_EQ(material.GetBSDF().GetActiveComponents(), 2) << "bound before Prepare";
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(material.GetChildCellConst(i)->IsEmpty(), i != 1) << i;
    auto& writable = const_cast<WhittedMaterial&>(material);
    ParameterValue value;
    writable.GetParameter("Shininess", value, nullptr);
    EXPECT_EQ(value.GetReal(), 20.0f);
    writable.GetParameter("Transmitted Shininess", value, nullptr);
    // The transmitted shininess is not among the constructor's arguments and keeps its default of
    // 128, not the 20 given for the specular lobe.
    EXPECT_EQ(value.GetReal(), 128.0f);
    writable.GetParameter("Index of Refraction", value, nullptr);
    EXPECT_EQ(value.GetReal(), 1.5f);
    // 0xF7: specular sampling, code 3, no transmitted sampling, code 3 (bits 6-7 kept).
    writable.GetParameter("Specular Attenuation", value, nullptr);
    EXPECT_EQ(value.GetString(), "Unknown");
    writable.GetParameter("Transmitted Sampling", value, nullptr);
    // 0xF7 is binary 1111 0111, so bit 3 is the only clear one in the low byte, and it is the one
    // that turns this flag off.
    EXPECT_FALSE(value.GetBoolean());
    writable.GetParameter("Specular Sampling", value, nullptr);
    EXPECT_TRUE(value.GetBoolean());
}

}  // namespace
}  // namespace vsdk
