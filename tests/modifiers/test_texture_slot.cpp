// test_texture_slot.cpp: the texture slot of the mapping modifiers: child, commands, the
// images behind it ("Bitmap", "Filename") and cloning.
#include "modifiers/texture_slot.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image_handlers/image_library_bridge.h"
#include "modifiers/alpha_mapping.h"
#include "modifiers/bump_mapping.h"
#include "modifiers/normal_mapping.h"
#include "support/expect.h"
#include "support/fixed_texture.h"
#include "support/kernel_context.h"
#include "textures/bitmap_texture.h"
#include "textures/channel_parameters.h"
#include "textures/constant_texture.h"
#include "textures/weighted_texture.h"

namespace vsdk {
namespace {

namespace fs = std::filesystem;
using test_support::ToTexts;

// Builds the expected commands from the linker's registered textures, in the linker's order. That
// way the tests follow the registered kinds and do not repeat their names.
std::vector<std::string> SetCommands(const test_support::KernelContext& context,
                                     const char* leftOut) {
    std::vector<std::string> commands;
    const Linker& linker = *context.linker;
    // FindNext searches after the index it is given: -1 starts from the beginning, and a result of
    // -1 ends the loop.
    for (int32_t i = linker.FindNext(ModuleType::kTexture, -1); i != -1;
         i = linker.FindNext(ModuleType::kTexture, i)) {
        const std::string name = linker.GetName(static_cast<uint32_t>(i));
        if (name != leftOut) commands.push_back("./Texture/Set " + name);
    }
    return commands;
}

TEST(TextureSlot, CommandsSetAndResetTheSlot) {
    test_support::KernelContext context;
    Handle<Module> module = context.Create("Bump Mapping");
    ASSERT_EQ(module->GetName(), "Bump Mapping");
    EXPECT_EQ(module->GetType(), ModuleType::kIntersectionModifier);
    EXPECT_EQ(module->GetChildCount(), 1u);
    // An empty slot still counts as one child and is shown under the name "Null Texture".
    EXPECT_EQ(module->GetChildName(0), "./Texture/Null Texture");

    const std::vector<std::string> all = SetCommands(context, "");
    // Pins the number of registered texture kinds; a newly registered texture has to be counted
    // here and in the second check below.
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(ToTexts(module->GetCommandNames(&context.group)), all);
    // The modifier stood in the context only while it answered.
    EXPECT_EQ(context.group.Members().Size(), 1);

    // From here on the slot holds a bitmap texture, which the failing calls further down must
    // leave in place.
    ASSERT_TRUE(module->ExecuteCommand("./Texture/Set Bitmap Texture", &context.group));
    EXPECT_EQ(module->GetChildName(0), "./Texture/Bitmap Texture");
    std::vector<std::string> expected = SetCommands(context, "Bitmap Texture");
    // The command for the kind already held disappears and "Reset" is added at the end, so the
    // total is 6 + 1 = 7 again.
    expected.push_back("./Texture/Reset");
    EXPECT_EQ(expected.size(), 7u);
    EXPECT_EQ(ToTexts(module->GetCommandNames(&context.group)), expected);

    // Failures keep the slot.
    EXPECT_FALSE(module->ExecuteCommand("./Texture/Set Nonsense Texture", &context.group));
    // A sphere is a registered module but no texture, so the command must check the kind and not
    // just whether the name exists.
    EXPECT_FALSE(module->ExecuteCommand("./Texture/Set Sphere", &context.group));
    // The name is valid, but without a module group there is nothing to create the texture from.
    EXPECT_FALSE(module->ExecuteCommand("./Texture/Set Constant Texture", nullptr));
    // The leading "./" is part of the path; without it neither the command nor the child name
    // below is recognised.
    EXPECT_FALSE(module->ExecuteCommand("Texture/Reset", &context.group));
    EXPECT_FALSE(module->SetChildByName("Texture", Handle<Module>(new ConstantTexture()), 0));
    EXPECT_FALSE(module->SetChildByName("./Texture/", context.Create("Sphere"), 0));
    EXPECT_EQ(module->GetChildName(0), "./Texture/Bitmap Texture");
    // The failed commands too must take the modifier out of the context again, or the group would
    // grow with each attempt.
    EXPECT_EQ(context.group.Members().Size(), 1);

    // Only the "./Texture/" part selects the slot. What follows is ignored, and the child is
    // afterwards named after the texture it holds.
    ASSERT_TRUE(module->SetChildByName("./Texture/x", Handle<Module>(new ConstantTexture()), 0));
    EXPECT_EQ(module->GetChildName(0), "./Texture/Constant Texture");
    // Resetting creates nothing, so it works without a module group.
    EXPECT_TRUE(module->ExecuteCommand("./Texture/Reset", nullptr));
    EXPECT_EQ(module->GetChildName(0), "./Texture/Null Texture");
    // Without a group no texture can be offered, and the slot is empty, so "Reset" is missing as
    // well and the list is empty.
    EXPECT_EQ(ToTexts(module->GetCommandNames(nullptr)), std::vector<std::string>{});
}

TEST(TextureSlot, EveryMappingNamesItsGroupByItsLabelAndAnswersTheSlotNames) {
    struct Case {
        Handle<Module> module;
        // The group name used while no label is set. For the alpha mapping this is "Clip Mapping",
        // which differs from its module name.
        const char* unlabelled;
        // One item for the texture slot, plus one for the float where the mapping has one; the
        // normal mapping has none.
        uint32_t size;
    };
    const Case cases[] = {{Handle<Module>(new BumpMapping()), "Bump Mapping", 2},
                          {Handle<Module>(new NormalMapping()), "Normal Mapping", 1},
                          {Handle<Module>(new AlphaMapping()), "Clip Mapping", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unlabelled);
        EXPECT_EQ(c.module->GetParameterGroupName(0), c.unlabelled);
        EXPECT_EQ(c.module->GetParameterGroupSize(0), c.size);
        // Labels let several mappings of one kind be told apart, so a label takes the place of the
        // fixed group name.
        c.module->SetLabel("Mask #2");
        EXPECT_EQ(c.module->GetParameterGroupName(0), "Mask #2");
        EXPECT_EQ(c.module->GetParameterGroupName(1), "");
        EXPECT_EQ(c.module->GetParameterGroupSize(1), 0u);
        // The slot's names are answered but not listed; "Filename" cannot be read back.
        EXPECT_EQ(c.module->GetParameterType("Filename", nullptr), ParameterType::kString);
        ParameterValue value;
        // "Filename" has a type and can be set, but reading it through the modifier fails; FileOf
        // below asks the texture instead.
        EXPECT_FALSE(c.module->GetParameter("Filename", value, nullptr));
        EXPECT_FALSE(c.module->GetParameter("Texture", value, nullptr));
        // "Texture" names the slot but is no settable number; the slot is changed through child
        // paths and commands.
        EXPECT_FALSE(c.module->SetParameter("Texture", ParameterValue::Real(1), nullptr));
    }
}

TEST(TextureSlot, ParameterGroupShowsTheSlotAndTheFloat) {
    BumpMapping bump;
    EXPECT_EQ(ToTexts(bump.GetParameterNames(nullptr)), std::vector<std::string>{"Strength"});
    EXPECT_EQ(bump.GetParameterGroupCount(), 1u);
    EXPECT_EQ(bump.GetParameterGroupName(0), "Bump Mapping");
    EXPECT_EQ(bump.GetParameterGroupSize(0), 2u);
    EXPECT_EQ(bump.GetParameterGroupItem(0, 0), "./Texture/Null Texture");
    EXPECT_EQ(bump.GetParameterGroupItemFlag(0, 0), 5u);
    EXPECT_EQ(bump.GetParameterGroupItem(0, 1), "Strength");
    EXPECT_EQ(bump.GetParameterGroupItemFlag(0, 1), 1u);
    // Past the last item the flag is 0, and past the last group the item name is empty, so neither
    // query fails on a bad index.
    EXPECT_EQ(bump.GetParameterGroupItemFlag(0, 2), 0u);
    EXPECT_EQ(bump.GetParameterGroupItem(1, 0), "");
    EXPECT_EQ(bump.GetTextureChannelCount(), 1u);
    EXPECT_NE(bump.GetTextureChannel(0), nullptr);
    // The single channel has index 0; any later index gives a null pointer, which a caller has to
    // check for.
    EXPECT_EQ(bump.GetTextureChannel(1), nullptr);

    // The float reads any value as a number; a String by its whole text.
    struct Case {
        ParameterValue value;
        float expected;
    };
    // Values of four types go in, yet each comes back as a real: the integer 3 as 3.0 and true as
    // 1.0. The last case leaves 2.5 behind, which the check after the loop relies on.
    const Case cases[] = {{ParameterValue::Integer(3), 3.0f},
                          {ParameterValue::Real(-1.5f), -1.5f},
                          {ParameterValue::Boolean(true), 1.0f},
                          {ParameterValue("2.5"), 2.5f}};
    for (const Case& c : cases) {
        ASSERT_TRUE(bump.SetParameter("Strength", c.value, nullptr));
        ParameterValue read;
        ASSERT_TRUE(bump.GetParameter("Strength", read, nullptr));
        EXPECT_EQ(read.GetType(), ParameterType::kReal);
        EXPECT_EQ(read.GetReal(), c.expected);
    }
    // The leading "2.5" could be read, but the trailing letters make the whole text invalid. It is
    // refused, and the stored 2.5 stays.
    EXPECT_FALSE(bump.SetParameter("Strength", ParameterValue("2.5abc"), nullptr));
    ParameterValue ignored;
    ASSERT_TRUE(bump.GetParameter("Strength", ignored, nullptr));
    EXPECT_EQ(ignored.GetReal(), 2.5f);
    EXPECT_FALSE(bump.GetParameter("Filename", ignored, nullptr));
    // "Bitmap" is a known name but takes an image map, so an integer is refused for its type;
    // "Colour" is refused because the name is unknown.
    EXPECT_FALSE(bump.SetParameter("Bitmap", ParameterValue::Integer(1), nullptr));
    EXPECT_FALSE(bump.SetParameter("Colour", ParameterValue::Integer(1), nullptr));
}

// A 2 x 2 picture on disk: the top row red, black; the bottom row black, white.
class SlotPicture : public testing::Test {
  protected:
    void SetUp() override {
        std::string folder = (fs::temp_directory_path() / "vsdk_slot_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer, and folder holds the real path only after this call.
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        m_folder = folder;
        for (int file = 0; file < 2; ++file) {
            const LibraryImage picture(FreeImage_Allocate(2, 2, 24, FI_RGBA_RED_MASK,
                                                          FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
            ASSERT_TRUE(picture);
            for (int y = 0; y < 2; ++y) {
                BYTE* line = FreeImage_GetScanLine(picture.get(), y);
                for (int x = 0; x < 2; ++x) {
                    BYTE* p = line + 3 * x;
                    // A checkerboard that shifts by one pixel between the files. For file 0 the
                    // bottom row is 255, 0 and the top row 0, 255; for file 1 both are swapped, so
                    // the two pictures differ in every pixel.
                    const BYTE level = (x + y + file) % 2 == 0 ? 255 : 0;
                    // The position of each colour within the three bytes depends on the platform,
                    // so FreeImage's index constants are used instead of fixed offsets.
                    p[FI_RGBA_RED] = level;
                    // Clearing green and blue in the top row turns its bright pixel from white to
                    // red, which makes top and bottom distinguishable.
                    p[FI_RGBA_GREEN] = y == 1 ? 0 : level;
                    p[FI_RGBA_BLUE] = y == 1 ? 0 : level;
                }
            }
            m_paths[file] = folder + (file == 0 ? "/first.png" : "/second.png");
            ASSERT_TRUE(FreeImage_Save(FIF_PNG, picture.get(), m_paths[file].c_str(), 0));
        }
    }
    void TearDown() override {
        // With an error code passed in, remove_all reports a failure there instead of throwing, so
        // a cleanup problem does not fail the test.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // Asks the texture in the slot, because the modifiers themselves refuse to read "Filename". An
    // empty result means there is no slot or the texture gave no file name.
    static std::string FileOf(Module& module, ModuleGroup* context) {
        const Handle<Module>* cell = module.GetChildCellConst(0);
        ParameterValue value;
        if (cell == nullptr || !(*cell)->GetParameter("Filename", value, context)) return "";
        return value.GetString().CStr();
    }

    std::string m_folder;
    std::string m_paths[2];
};

TEST_F(SlotPicture, FilenameReplacesATextureWithoutImageMap) {
    test_support::KernelContext context(true);
    Handle<Module> module = context.Create("Bump Mapping");
    ASSERT_TRUE(module->ExecuteCommand("./Texture/Set Constant Texture", &context.group));
    const ParameterValue first(m_paths[0].c_str());
    // A constant texture has no place for an image, so setting the name first swaps in a bitmap
    // texture and then loads the file into it.
    ASSERT_TRUE(module->SetParameter("Filename", first, &context.group));
    EXPECT_EQ(module->GetChildName(0), "./Texture/Bitmap Texture");
    EXPECT_EQ(FileOf(*module, &context.group), m_paths[0]);
    EXPECT_FALSE(module->IsVoid());
    ASSERT_TRUE(module->SetParameter("Smooth", ParameterValue::Boolean(false), nullptr));

    // A clone owns its texture: a new file there leaves the source's image.
    Handle<Module> clone = module->Clone();
    ASSERT_TRUE(
        clone->SetParameter("Filename", ParameterValue(m_paths[1].c_str()), &context.group));
    // Both sides are checked: the clone must have taken the new file, and the source must still
    // name the old one. A shared texture would show the second path in both.
    EXPECT_EQ(FileOf(*clone, &context.group), m_paths[1]);
    EXPECT_EQ(FileOf(*module, &context.group), m_paths[0]);
    EXPECT_NE(module->GetChildCellConst(0)->Get(), clone->GetChildCellConst(0)->Get());
}

TEST_F(SlotPicture, BitmapFindsTheImageLayerAndSharesIt) {
    test_support::KernelContext context(true);
    auto* bitmap = new BitmapTexture();
    // The handle holds the texture, while the raw pointer gives access to the members of
    // BitmapTexture; it stays usable as long as layer does.
    Handle<Texture> layer(bitmap);
    ASSERT_TRUE(
        bitmap->SetParameter("Filename", ParameterValue(m_paths[0].c_str()), &context.group));
    Array<Handle<Texture>> layers;
    // The constant texture comes first, so a search that looked at the first layer only would miss
    // the image.
    layers.Append(Handle<Texture>(new ConstantTexture()));
    layers.Append(layer);
    Array<float> weights;
    weights.Append(0.5f);
    weights.Append(0.5f);
    Handle<Texture> weighted(new WeightedTexture(layers, weights));

    BumpMapping bump;
    ASSERT_TRUE(bump.SetChildByName("./Texture/", weighted, 0));
    ParameterValue value;
    ASSERT_TRUE(bump.GetParameter("Bitmap", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kList);
    // The cast goes through ImageMap first because a base part may lie at another address than the
    // whole object. Casting the BitmapTexture pointer straight to void could compare two different
    // addresses of the same texture.
    EXPECT_EQ(value.GetList(), static_cast<const void*>(static_cast<const ImageMap*>(bitmap)));
    // Finding the map leaves the slot as it was; the weighted texture is not replaced by the layer
    // found inside it.
    EXPECT_EQ(bump.GetChildCellConst(0)->Get(), weighted.Get());

    // Another modifier given the map shares its images.
    BumpMapping other;
    // The map comes from another modifier and is taken over without a module group, as no file has
    // to be loaded.
    ASSERT_TRUE(other.SetParameter("Bitmap", value, nullptr));
    EXPECT_EQ(other.GetChildName(0), "./Texture/Bitmap Texture");
    // The downcast is valid because the child name has just been checked to be that of a bitmap
    // texture.
    const auto* map = static_cast<const BitmapTexture*>(other.GetChildCellConst(0)->Get());
    EXPECT_EQ(map->GetColorImage().Get(), bitmap->GetColorImage().Get());
    // Two empty handles would compare equal as well, so the image must also be shown to exist.
    EXPECT_FALSE(map->GetColorImage().IsEmpty());

    // Void only through its strength: the configured texture answers.
    bump.SetParameter("Strength", ParameterValue::Real(0), nullptr);
    ASSERT_TRUE(bump.IsVoid());
    // The modifier is void now, but its texture is not. The lookup must judge the slot, not the
    // modifier, or it would throw away the weighted texture.
    ASSERT_TRUE(bump.GetParameter("Bitmap", value, nullptr));
    EXPECT_EQ(bump.GetChildCellConst(0)->Get(), weighted.Get());

    // A void slot gets a new Bitmap Texture first.
    BumpMapping empty;
    // Reading is not free of side effects here: asking an empty slot for "Bitmap" puts a new
    // bitmap texture into it, so that there is a map to return.
    ASSERT_TRUE(empty.GetParameter("Bitmap", value, nullptr));
    EXPECT_EQ(empty.GetChildName(0), "./Texture/Bitmap Texture");
    BumpMapping constant;
    constant.SetChildByName("./Texture/", Handle<Module>(new ConstantTexture()), 0);
    // The constant texture offers no map and is replaced by the same read, so what the slot held
    // before is lost.
    ASSERT_TRUE(constant.GetParameter("Bitmap", value, nullptr));
    EXPECT_EQ(constant.GetChildName(0), "./Texture/Bitmap Texture");
}

}  // namespace
}  // namespace vsdk
