// test_material_channels.cpp: the channel behaviour every material shares, run on each one.
// Channels are set through the Linker of a small kernel, by name, and by SetChildByName.
#include "materials/material_channels.h"

#include <gtest/gtest.h>

#include <memory>

#include "interaction/hit_record.h"
#include "lights/diffuse_light.h"
#include "materials/ambient_material.h"
#include "materials/ashikhmin_material.h"
#include "materials/diffuse_material.h"
#include "materials/lafortune_material.h"
#include "materials/material_context.h"
#include "materials/mirror_material.h"
#include "materials/phong_material.h"
#include "materials/snell_material.h"
#include "materials/thin_glass_material.h"
#include "materials/ward_material.h"
#include "materials/whitted_material.h"
#include "support/expect.h"
#include "support/parameter_cases.h"

namespace vsdk {
namespace {

using test_support::ConstantTextureOf;
using test_support::MaterialContext;
using test_support::ToTexts;
using Names = std::vector<std::string>;

// Shared by the cases whose material has a single child. They leave the texture channel query at
// its default, so it counts 0 although there is one child.
struct OneChannel {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kCount = 1;
    static constexpr uint32_t kTextureChannels = 0;
};
// Each case names a material and the channel under test. kComponent is the value
// GetActiveComponents returns once that channel holds a texture, kBase a parameter name that reads
// the address of the channel's cell, and kRefusedBase a similar name that must fail.
struct AmbientCase : OneChannel {
    using Type = AmbientMaterial;
    static constexpr const char* kName = "Ambient Material";
    static constexpr const char* kChannel = "./Reflectance/";
    static constexpr int32_t kComponent = 1;
    static constexpr const char* kBase = "./Ambient/@Base";
    static constexpr const char* kRefusedBase = "./Diffuse/@Base";
};
struct DiffuseCase : OneChannel {
    using Type = DiffuseMaterial;
    static constexpr const char* kName = "Diffuse Material";
    static constexpr const char* kChannel = "./Reflectance/";
    static constexpr int32_t kComponent = 2;
    // Text between the path and "@Base" is accepted, which the "x" checks.
    static constexpr const char* kBase = "./Diffuse/x@Base";
    static constexpr const char* kRefusedBase = "./Ambient/@Base";
};
struct MirrorCase : OneChannel {
    using Type = MirrorMaterial;
    static constexpr const char* kName = "Mirror Material";
    static constexpr const char* kChannel = "./Reflectance/";
    static constexpr int32_t kComponent = 32;
    // The mirror takes "@Base" without any path; the refused name has a path but lacks the "@".
    static constexpr const char* kBase = "@Base";
    static constexpr const char* kRefusedBase = "./Reflectance/Base";
};
struct PhongCase : OneChannel {
    using Type = PhongMaterial;
    static constexpr const char* kName = "Phong Material";
    static constexpr const char* kChannel = "./Reflectance/";
    static constexpr int32_t kComponent = 8;
    // The channel is filled under "./Reflectance/", but its cell is read under "./Specular/", and
    // the channel's own path is the one refused.
    static constexpr const char* kBase = "./Specular/@Base";
    static constexpr const char* kRefusedBase = "./Reflectance/@Base";
};

// Only child 1 of the nine is tested here. The other channels stay empty, so the active components
// are those of the diffuse channel alone.
struct WhittedCase {
    using Type = WhittedMaterial;
    static constexpr const char* kName = "Whitted Material";
    static constexpr const char* kChannel = "./Diffuse/";
    static constexpr uint32_t kIndex = 1;
    static constexpr uint32_t kCount = 9;
    static constexpr uint32_t kTextureChannels = 9;
    static constexpr int32_t kComponent = 2;
    static constexpr const char* kBase = "./Diffuse/@Base";
    static constexpr const char* kRefusedBase = "./Reflectance/@Base";
};

// Holds what the typed tests share. The kernel context is new for each test, while the material is
// created in the test itself.
template <class Case>
class MaterialChannels : public testing::Test {
  protected:
    using Type = typename Case::Type;
    // Puts the channel's path before the command, as in "./Reflectance/" and "Reset" giving
    // "./Reflectance/Reset".
    static String Command(const char* command) { return String(Case::kChannel) + command; }
    /// Runs a channel command and checks that the context is left as it was.
    bool Run(Type& material, const char* command) {
        const int32_t members = m_context.Get()->Members().Size();
        const bool result = material.ExecuteCommand(Command(command), m_context.Get());
        EXPECT_EQ(m_context.Get()->Members().Size(), members) << command;
        return result;
    }
    // Goes through the const accessor because these materials hand out no writable child cell. The
    // reference is to the material's own handle, so it shows later changes.
    const Handle<Module>& Channel(const Type& material) {
        return *material.GetChildCellConst(Case::kIndex);
    }
    /// The commands of the channel under test.
    Names ChannelCommands(Type& material) {
        // Keeps only names below the tested path, since a material with several channels lists
        // commands for the others too. The order of the list is kept, and the tests compare it.
        Names names;
        for (const std::string& name : ToTexts(material.GetCommandNames(m_context.Get()))) {
            if (name.starts_with(Case::kChannel)) names.push_back(name);
        }
        return names;
    }

    MaterialContext m_context;
};

// Tests child 1 of 2, the specular channel; the other one stays empty.
struct WardCase {
    using Type = WardMaterial;
    static constexpr const char* kName = "Ward Material";
    static constexpr const char* kChannel = "./Specular/";
    static constexpr uint32_t kIndex = 1;
    static constexpr uint32_t kCount = 2;
    static constexpr uint32_t kTextureChannels = 2;
    static constexpr int32_t kComponent = 8;
    static constexpr const char* kBase = "./Specular/@Base";
    static constexpr const char* kRefusedBase = "./Reflectance/@Base";
};

using MaterialCases =
    testing::Types<AmbientCase, DiffuseCase, MirrorCase, PhongCase, WhittedCase, WardCase>;
// Runs every typed test once per case. The fixture's base class depends on the case, so the tests
// have to reach its members through this.
TYPED_TEST_SUITE(MaterialChannels, MaterialCases);

TYPED_TEST(MaterialChannels, IsAnUnregisteredMaterialOfOneChannel) {
    typename TypeParam::Type material;
    EXPECT_EQ(std::string(material.GetName().CStr()), TypeParam::kName);
    EXPECT_EQ(std::string(material.GetVersion().CStr()), "1.02");
    EXPECT_EQ(material.GetType(), ModuleType::kMaterial);
    EXPECT_EQ(material.GetChildCount(), TypeParam::kCount);
    // A valid index gives no writable cell: a texture put in directly would bypass the rebinding
    // of the evaluator that SetChildByName does.
    EXPECT_EQ(material.GetChildCell(TypeParam::kIndex), nullptr);
    EXPECT_EQ(material.GetChildCellConst(TypeParam::kCount), nullptr);
    // An empty channel still has a name: its path followed by "Null Texture".
    EXPECT_EQ(std::string(material.GetChildName(TypeParam::kIndex).CStr()),
              std::string(TypeParam::kChannel) + "Null Texture");
    EXPECT_TRUE(material.GetChildName(TypeParam::kCount).IsEmpty());
    // The const reference selects the const overload of GetBSDF. The material is its own BSDF, and
    // the cast compares the address of that base part.
    const Material& asMaterial = material;
    EXPECT_EQ(&asMaterial.GetBSDF(), static_cast<const BSDF*>(&material));
    EXPECT_EQ(material.GetTextureChannelCount(), TypeParam::kTextureChannels);
}

TYPED_TEST(MaterialChannels, SetAndResetGoThroughTheLinker) {
    typename TypeParam::Type material;
    // Kept across all the commands below: the BSDF stays the same object while its channel
    // changes, so this reference sees each change.
    const BSDF& bsdf = material.GetBSDF();
    EXPECT_TRUE(this->Run(material, "Reset")) << "an empty channel resets";
    // An empty channel offers the textures that can be set but no "Reset", although running
    // "Reset" on it succeeds.
    EXPECT_EQ(this->ChannelCommands(material), (Names{this->Command("Set Constant Texture").CStr(),
                                                      this->Command("Set Broken Texture").CStr()}));
    // Each of these must fail and leave the channel empty. "Set Broken Texture" is refused
    // although the list offers it, and "reset" shows that case matters.
    for (const char* refused : {"Set ", "Set Null Texture", "Set Glass", "Set Broken Texture",
                                "Set Wood", "reset", "Set"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(this->Run(material, refused));
        EXPECT_TRUE(this->Channel(material).IsEmpty());
    }
    // A command that is valid in itself but stands below a path the material does not have.
    EXPECT_FALSE(material.ExecuteCommand("./Elsewhere/Reset", this->m_context.Get()));
    EXPECT_FALSE(material.ExecuteCommand(this->Command("Set Constant Texture"), nullptr))
        << "no context, no Linker";

    ASSERT_TRUE(this->Run(material, "Set Constant Texture"));
    EXPECT_EQ(this->Channel(material)->GetName(), "Constant Texture");
    EXPECT_EQ(bsdf.GetActiveComponents(), TypeParam::kComponent);
    // The texture now in place drops out of the list and "Reset" joins it.
    EXPECT_EQ(this->ChannelCommands(material),
              (Names{this->Command("Set Broken Texture").CStr(), this->Command("Reset").CStr()}));
    // The texture already there may be set again: a new instance replaces it.
    const Module* first = this->Channel(material).Get();
    ASSERT_TRUE(this->Run(material, "Set Constant Texture"));
    EXPECT_NE(this->Channel(material).Get(), first);

    ASSERT_TRUE(this->Run(material, "Reset"));
    EXPECT_TRUE(this->Channel(material).IsEmpty());
    // Emptying the channel must release the evaluator too, or the component would stay active
    // without a texture.
    EXPECT_EQ(bsdf.GetActiveComponents(), 0);
}

TYPED_TEST(MaterialChannels, SetChildByNameTakesOnlyTexturesUnderTheChannel) {
    typename TypeParam::Type material;
    // Only the path before the label picks the channel; what follows it is free.
    const String name = String(TypeParam::kChannel) + "any label";
    const Handle<Module> texture = ConstantTextureOf({0.5f, 0.5f, 0.5f});
    EXPECT_FALSE(material.SetChildByName("./Other/x", texture, ModuleType::kTexture));
    // The module's own kind decides: a material is refused even with a type argument of 0.
    EXPECT_FALSE(material.SetChildByName(name, Handle<Module>(new Material()), 0));
    EXPECT_TRUE(this->Channel(material).IsEmpty());
    ASSERT_TRUE(material.SetChildByName(name, texture, ModuleType::kTexture));
    // The channel holds the very texture passed in, not a copy.
    EXPECT_EQ(this->Channel(material), texture);
    EXPECT_EQ(material.GetBSDF().GetActiveComponents(), TypeParam::kComponent);
    // An empty handle is accepted and clears the channel, whereas a layered material refuses one.
    ASSERT_TRUE(material.SetChildByName(name, Handle<Module>(), ModuleType::kTexture));
    EXPECT_TRUE(this->Channel(material).IsEmpty());
    EXPECT_EQ(material.GetBSDF().GetActiveComponents(), 0);
    EXPECT_FALSE(material.RemoveChild(TypeParam::kIndex)) << "no writable child cell";
}

TYPED_TEST(MaterialChannels, PrepareFillsNullTexturesAndSimplifyDropsVoidOnes) {
    typename TypeParam::Type material;
    // Prepare on an empty channel puts a null texture there, so the channel is no longer empty but
    // the component stays inactive.
    material.Prepare();
    ASSERT_FALSE(this->Channel(material).IsEmpty());
    EXPECT_EQ(this->Channel(material)->GetName(), "Null Texture");
    EXPECT_EQ(material.GetBSDF().GetActiveComponents(), 0) << "the null texture binds nothing";
    // Takes the null texture out again, which returns the material to its state before Prepare.
    material.Simplify();
    EXPECT_TRUE(this->Channel(material).IsEmpty());

    const String name(TypeParam::kChannel);
    material.SetChildByName(name, ConstantTextureOf({0, 0, 0}), ModuleType::kTexture);
    material.Prepare();
    // Activity follows from a bound evaluator, not from the colour: black counts as active until
    // Simplify removes the texture.
    EXPECT_EQ(material.GetBSDF().GetActiveComponents(), TypeParam::kComponent);
    material.Simplify();
    EXPECT_TRUE(this->Channel(material).IsEmpty()) << "a black texture is void";
    EXPECT_EQ(material.GetBSDF().GetActiveComponents(), 0);

    // One component above 0 is enough to keep a texture: red 0.2 with no green or blue is not
    // void.
    material.SetChildByName(name, ConstantTextureOf({0.2f, 0, 0}), ModuleType::kTexture);
    material.Simplify();
    EXPECT_EQ(material.GetBSDF().GetActiveComponents(), TypeParam::kComponent);
}

TYPED_TEST(MaterialChannels, CloneOwnsItsTexture) {
    typename TypeParam::Type material;
    material.SetLabel("original");
    const Handle<Module> texture = ConstantTextureOf({0.5f, 0.25f, 0.125f});
    material.SetChildByName(TypeParam::kChannel, texture, ModuleType::kTexture);
    const Handle<Module> clone = material.Clone();
    ASSERT_FALSE(clone.IsEmpty());
    auto& copy = static_cast<typename TypeParam::Type&>(*clone);
    EXPECT_EQ(copy.GetLabel(), "original");
    const Handle<Module>& copied = *copy.GetChildCellConst(TypeParam::kIndex);
    ASSERT_FALSE(copied.IsEmpty());
    EXPECT_NE(copied.Get(), texture.Get());
    // The copy's cell reads the copy's texture.
    const int32_t component = TypeParam::kComponent;
    const Handle<TextureEvaluator> cell = copy.GetBSDF().GetComponentEvaluator(component);
    EXPECT_EQ(cell.Get(), static_cast<Texture*>(copied.Get())->GetEvaluator());
    // Resetting the copy must not reach the source. A shared texture or cell would show up in the
    // two checks that follow.
    EXPECT_TRUE(copy.ExecuteCommand(this->Command("Reset"), this->m_context.Get()));
    EXPECT_EQ(this->Channel(material), texture) << "the source keeps its texture";
    EXPECT_EQ(material.GetBSDF().GetActiveComponents(), component);

    // An empty channel stays empty in the copy.
    typename TypeParam::Type empty;
    const Handle<Module> emptyClone = empty.Clone();
    EXPECT_TRUE(emptyClone->GetChildCellConst(TypeParam::kIndex)->IsEmpty());
}

TYPED_TEST(MaterialChannels, BaseNamesReadTheAddressOfTheCell) {
    typename TypeParam::Type material;
    ParameterValue value;
    // Read while the channel is still empty. The value holds the cell's address, not its content,
    // so the texture set afterwards is seen through the same value below.
    ASSERT_TRUE(material.GetParameter(TypeParam::kBase, value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kList);
    material.SetChildByName(TypeParam::kChannel, ConstantTextureOf({1, 1, 1}),
                            ModuleType::kTexture);
    // The list value is an untyped pointer, so the cast has to name exactly the cell's type, a
    // handle to a TextureEvaluator.
    const auto* cell = static_cast<const Handle<TextureEvaluator>*>(value.GetList());
    EXPECT_EQ(*cell, material.GetBSDF().GetComponentEvaluator(TypeParam::kComponent));
    EXPECT_FALSE(material.GetParameter(TypeParam::kRefusedBase, value, nullptr));
    EXPECT_FALSE(material.SetParameter(TypeParam::kBase, value, nullptr)) << "read only";
}

// A light whose "Radiance" is bound to the channel's cell (read through "@Base"), and a clone
// of that light, keep emitting the colour they were bound to whatever the material does with
// the channel's texture afterwards, a preparation first or not.
TYPED_TEST(MaterialChannels, LightBoundToTheCellOutlivesTheChannelsTexture) {
    // These values are exact in binary floating point, which allows EXPECT_EQ below, and they
    // differ from each other, so mixed-up components would show.
    const RGB bound(0.25f, 0.5f, 1.0f);
    enum class Then { kReplace, kClear, kSetCommand, kResetCommand, kPrepareThenReplace, kDestroy };
    for (const Then then : {Then::kReplace, Then::kClear, Then::kSetCommand, Then::kResetCommand,
                            Then::kPrepareThenReplace, Then::kDestroy}) {
        SCOPED_TRACE(static_cast<int>(then));
        // Held by unique_ptr so that kDestroy can end the material while the light and its clone
        // live on.
        auto material = std::make_unique<typename TypeParam::Type>();
        ASSERT_TRUE(material->SetChildByName(TypeParam::kChannel, ConstantTextureOf(bound),
                                             ModuleType::kTexture));
        ParameterValue cell;
        ASSERT_TRUE(material->GetParameter(TypeParam::kBase, cell, nullptr));
        const Handle<DiffuseLight> light(new DiffuseLight());
        ASSERT_TRUE(light->SetParameter("Radiance", cell, nullptr));
        // Cloned before the material changes, so the clone has to keep the colour on its own
        // account too.
        const Handle<Module> clone = light->Clone();
        // A grey that differs from the bound colour in every component, so a light that followed
        // the channel would be noticed.
        const Handle<Module> other = ConstantTextureOf({0.75f, 0.75f, 0.75f});
        switch (then) {
            case Then::kReplace:
                ASSERT_TRUE(
                    material->SetChildByName(TypeParam::kChannel, other, ModuleType::kTexture));
                break;
            case Then::kClear:
                ASSERT_TRUE(material->SetChildByName(TypeParam::kChannel, Handle<Module>(),
                                                     ModuleType::kTexture));
                break;
            case Then::kSetCommand:
                ASSERT_TRUE(this->Run(*material, "Set Constant Texture"));
                break;
            case Then::kResetCommand:
                ASSERT_TRUE(this->Run(*material, "Reset"));
                break;
            case Then::kPrepareThenReplace:
                // Prepare runs between the binding and the replacement, so the light must hold its
                // colour through both steps.
                material->Prepare();
                ASSERT_TRUE(
                    material->SetChildByName(TypeParam::kChannel, other, ModuleType::kTexture));
                break;
            case Then::kDestroy:
                material.reset();
                break;
        }
        // Light and clone must pass the same checks, by the emitted intensity and by the "Color"
        // parameter.
        for (Module* module : {static_cast<Module*>(light.Get()), clone.Get()}) {
            auto& follower = static_cast<DiffuseLight&>(*module);
            HitRecord hit;
            RGB out;
            ASSERT_TRUE(follower.GetIntensity(hit, out));
            EXPECT_EQ(out.r, bound.r);
            EXPECT_EQ(out.g, bound.g);
            EXPECT_EQ(out.b, bound.b);
            ParameterValue color;
            ASSERT_TRUE(follower.GetParameter("Color", color, nullptr));
            EXPECT_EQ(color.GetRGB().g, bound.g);
        }
        // After kClear and kResetCommand the channel is empty, and after kDestroy there is no
        // material, so only the other cases have a texture to compare with.
        if (material != nullptr && then != Then::kClear && then != Then::kResetCommand) {
            // The material itself reads its new texture.
            const Handle<Module>& texture = this->Channel(*material);
            EXPECT_EQ(material->GetBSDF().GetComponentEvaluator(TypeParam::kComponent).Get(),
                      static_cast<Texture*>(texture.Get())->GetEvaluator());
        }
    }
}

// What each material shows of its channels besides its children: the Material channel
// queries and the channel items of its first parameter group. The one-channel materials keep
// the queries' defaults, except thin glass, whose cells are open while its count stays 0.
TEST(MaterialChannelAccess, EachMaterialOpensItsOwnShareOfTheChannels) {
    // One row per material: its number of children, the channel count it reports, whether the
    // channel and cell queries answer, and the flags of the first parameter group at index 0 and
    // just behind the channels.
    struct Case {
        Handle<Material> material;
        uint32_t children;
        uint32_t counted;
        bool cellsOpen;
        /// GetParameterGroupItemFlag(0, 0) and (0, children).
        uint32_t firstItemFlag;
        uint32_t itemAfterChannelsFlag;
    };
    const Case cases[] = {
        {Handle<Material>(new AmbientMaterial()), 1, 0, false, 0, 0},
        {Handle<Material>(new DiffuseMaterial()), 1, 0, false, 0, 0},
        {Handle<Material>(new MirrorMaterial()), 1, 0, false, 0, 0},
        {Handle<Material>(new PhongMaterial()), 1, 0, false, 0, 0},
        {Handle<Material>(new ThinGlassMaterial()), 1, 0, true, 5, 1},
        {Handle<Material>(new SnellMaterial()), 2, 2, true, 5, 1},
        {Handle<Material>(new WardMaterial()), 2, 2, true, 5, 1},
        {Handle<Material>(new AshikhminMaterial()), 5, 5, true, 5, 1},
        {Handle<Material>(new WhittedMaterial()), 9, 9, true, 5, 1},
    };
    for (const Case& c : cases) {
        Material& material = *c.material;
        SCOPED_TRACE(material.GetName().CStr());
        ASSERT_EQ(material.GetChildCount(), c.children);
        for (uint32_t i = 0; i < c.children; ++i) {
            // The name read from an empty channel, path plus "Null Texture", is good for setting
            // it, since only the path is matched.
            ASSERT_TRUE(material.SetChildByName(material.GetChildName(i),
                                                ConstantTextureOf({0.5f, 0.5f, 0.5f}),
                                                ModuleType::kTexture));
        }
        EXPECT_EQ(material.GetTextureChannelCount(), c.counted);
        for (uint32_t i = 0; i < c.children; ++i) {
            const Handle<Texture>* texture = material.GetTextureChannel(i);
            const Handle<TextureEvaluator>* cell = material.GetEvaluatorCell(i);
            // Closed cells must read as null even though the texture was set just above.
            if (!c.cellsOpen) {
                EXPECT_EQ(texture, nullptr);
                EXPECT_EQ(cell, nullptr);
                continue;
            }
            ASSERT_NE(texture, nullptr);
            ASSERT_NE(cell, nullptr);
            // The channel query returns the child cell itself under another handle type. The
            // addresses are compared as untyped pointers because the two types differ.
            EXPECT_EQ(static_cast<const void*>(texture),
                      static_cast<const void*>(material.GetChildCellConst(i)));
            EXPECT_EQ(cell->Get(), (*texture)->GetEvaluator()) << "channel " << i;
            EXPECT_NE(cell->Get(), nullptr);
        }
        // The index one past the last child must give null for open and closed materials alike.
        EXPECT_EQ(material.GetTextureChannel(c.children), nullptr);
        EXPECT_EQ(material.GetEvaluatorCell(c.children), nullptr);
        const Material& constant = material;
        // Const and non-const calls must answer with the same address, null for the closed
        // materials.
        EXPECT_EQ(constant.GetTextureChannel(0), material.GetTextureChannel(0));
        EXPECT_EQ(constant.GetEvaluatorCell(0), material.GetEvaluatorCell(0));

        EXPECT_EQ(material.GetParameterGroupItemFlag(0, 0), c.firstItemFlag);
        EXPECT_EQ(material.GetParameterGroupItemFlag(0, c.children), c.itemAfterChannelsFlag);
        const std::string firstItem = material.GetParameterGroupItem(0, 0).CStr();
        // Where flag 5 marks a channel, the group item is the child's name. The other materials
        // have no item there and give an empty name.
        EXPECT_EQ(firstItem, c.firstItemFlag == 5 ? material.GetChildName(0).CStr() : "");
    }
}

// Passed as a factory, so that the case runner can make the modules itself.
template <class T>
Handle<Module> Make() {
    return Handle<Module>(new T());
}

// The bound rows of the materials answer, refuse and copy as the hand-written readings did:
// numbers and switches from any value, attenuation codes as coded choices that read
// "Unknown" without a name, N-K file names from String or File values only.
TEST(MaterialParameters, BoundRowsReadAsTheirRules) {
    const ParameterValue three = ParameterValue::Integer(3);
    const ParameterValue text("abc");
    const ParameterValue real = ParameterValue::Real(0.7f);
    const ParameterValue none;
    const auto Real = &ParameterValue::Real;
    const auto Boolean = &ParameterValue::Boolean;
    // A row holds the name to set, the value, whether it is accepted, and what is read back, under
    // a fifth entry if there is one. A refused row therefore shows the value left in place: "abc"
    // leaves "Roughness Y" at 0.8.
    test_support::ExpectParameterCases(
        Make<WardMaterial>, {
                                {"Roughness X", three, true, Real(3)},
                                {"Roughness Y", text, false, Real(0.8f)},
                                {"Roughness Y", ParameterValue("0.25"), true, Real(0.25f)},
                                {"Specular Sampling", real, true, Boolean(true)},
                                {"Rotation", ParameterValue::Boolean(true), true, Real(1)},
                            });
    // An accepted code need not have a name: 3 is taken and reads "Unknown", while 257 reads
    // "Fresnel". Text that is no known name is refused and leaves "Schlick".
    test_support::ExpectParameterCases(
        Make<AshikhminMaterial>,
        {
            {"Attenuation", ParameterValue::Integer(257), true, ParameterValue("Fresnel")},
            {"Attenuation", three, true, ParameterValue("Unknown")},
            {"Attenuation", text, false, ParameterValue("Schlick")},
            {"Attenuation", real, true, ParameterValue("Schlick")},
            {"Attenuation", ParameterValue("None"), true, ParameterValue("None")},
            {"Index of Refraction", three, true, Real(3)},
            {"N-K File", three, false, ParameterValue("")},
            {"Shininess X", text, false, Real(128)},
        });
    // Setting the specular attenuation and reading the transmitted one shows that the two are
    // separate: the latter still reads "Cosine".
    test_support::ExpectParameterCases(
        Make<WhittedMaterial>,
        {
            {"Specular Attenuation", three, true, ParameterValue("Unknown")},
            {"Specular Attenuation", ParameterValue::Integer(-2), true, ParameterValue("None")},
            {"Specular Attenuation", ParameterValue("Fresnel"), true, ParameterValue("Cosine"),
             "Transmitted Attenuation"},
            {"Transmitted Attenuation", ParameterValue("Fresnel"), true, ParameterValue("Fresnel")},
            {"Transmitted Sampling", three, true, Boolean(true)},
            {"Specular Sampling", text, false, Boolean(false)},
            {"Shininess", ParameterValue::Boolean(true), true, Real(1)},
        });
    // Accepted names differ between materials: "Schlick" is refused here and leaves "Cosine",
    // though the Ashikhmin material reads that very name.
    test_support::ExpectParameterCases(
        Make<LafortuneMaterial>,
        {
            {"Specular Attenuation", ParameterValue::Integer(257), true, ParameterValue("Fresnel")},
            {"Specular Attenuation", ParameterValue("Schlick"), false, ParameterValue("Cosine")},
            {"Specular Sampling", three, true, Boolean(true)},
            {"Index of Refraction", text, false, Real(1)},
        });
    // The colour indices exist only with dispersion data, "Index" only without.
    test_support::ExpectParameterCases(
        Make<SnellMaterial>,
        {
            {"Dispersion", ParameterValue::Boolean(true), true, Real(1),
             "./Index of Refraction/Red"},
            {"./Index of Refraction/Red", real, false, none},
            {"./Index of Refraction/Index", three, true, Real(3),
             "./Index of Refraction/Index of Refraction"},
            {"./Dispersion/Dispersion", three, false, Real(0)},
            {"./Dispersion/Dispersion", ParameterValue::Real(0), true, Boolean(false),
             "Dispersion"},
            {"Fresnel", ParameterValue::Integer(0), true, Boolean(false)},
            {"N-K File", ParameterValue::Boolean(true), false, ParameterValue("")},
        });
    test_support::ExpectParameterCases(Make<PhongMaterial>,
                                       {{"Shininess", text, false, Real(128)}});
    // An integer is accepted for a real parameter and comes back as a real, 3 as 3.0.
    test_support::ExpectParameterCases(Make<ThinGlassMaterial>,
                                       {{"Index of Refraction", three, true, Real(3)}});
}

}  // namespace
}  // namespace vsdk
