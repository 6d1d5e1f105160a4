// test_alpha_mapping.cpp: "Alpha Mapping" accepts hits where the mask is brighter than the
// threshold; void modifiers accept everything.
#include "modifiers/alpha_mapping.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "geometry/mesh_shape.h"
#include "image_handlers/image_library_bridge.h"
#include "interaction/hit_record.h"
#include "support/fixed_texture.h"
#include "support/kernel_context.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

namespace fs = std::filesystem;

// Builds a modifier over a texture that answers one fixed colour, so where a hit lies cannot
// matter and only colour and threshold decide. The texture goes into slot 0 through a Handle made
// from the raw pointer, and the finished modifier is returned by value.
AlphaMapping MakeAlpha(const RGB& color, float threshold) {
    AlphaMapping alpha;
    alpha.SetChildByName("./Texture/", Handle<Module>(new test_support::FixedTexture(color, {})),
                         0);
    alpha.SetParameter("Threshold", ParameterValue::Real(threshold), nullptr);
    return alpha;
}

TEST(AlphaMapping, AcceptsAboveTheThresholdOnly) {
    struct Case {
        RGB color;
        float threshold;
        bool accepted;
    };
    // The three channels are summed and compared with three times the threshold. The second row
    // gives 1.51 against 1.5 and passes, while the last gives 3 against 3.03 and fails. Black at
    // threshold 0 would fail a strict comparison, 0 against 0, so it passes only because that
    // setting is void.
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f}, 0.5f, false},                           // 1.5 is not above 1.5
        {{0.5f, 0.5f, 0.51f}, 0.5f, true}, {{0, 0, 0}, 0.0f, true},  // void: everything passes
        {{0, 0, 0}, -1.0f, true},          {{1, 1, 1}, 1.01f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.color.b << " against " << c.threshold);
        const AlphaMapping alpha = MakeAlpha(c.color, c.threshold);
        HitRecord hit = HitRecord::Default();
        EXPECT_EQ(alpha.Accept(hit), c.accepted);
    }
    // A threshold that is no number is refused and the one set stays.
    AlphaMapping strict = MakeAlpha({1, 1, 1}, 1.01f);
    // White still being rejected afterwards shows that 1.01 was kept. A fall back to the default
    // 0.5 would compare 3 with 1.5 and accept it.
    EXPECT_FALSE(strict.SetParameter("Threshold", ParameterValue::Real(std::nanf("")), nullptr));
    HitRecord strictHit = HitRecord::Default();
    EXPECT_FALSE(strict.Accept(strictHit));
    AlphaMapping constant;
    constant.SetChildByName("./Texture/", Handle<Module>(new ConstantTexture()), 0);
    AlphaMapping empty;
    // Both run at the default threshold of 0.5, so it is the uniform texture or the empty slot
    // that makes them void, not the threshold. The list holds pointers so that the modifiers are
    // not copied.
    for (const AlphaMapping* alpha : {&constant, &empty}) {
        EXPECT_TRUE(alpha->IsVoid());
        HitRecord hit = HitRecord::Default();
        EXPECT_TRUE(alpha->Accept(hit));
    }
}

TEST(AlphaMapping, GroupReadsClipMappingUntilLabelled) {
    test_support::KernelContext context;
    Handle<Module> alpha = context.Create("Alpha Mapping");
    ASSERT_EQ(alpha->GetName(), "Alpha Mapping");
    EXPECT_EQ(alpha->GetType(), ModuleType::kAcceptanceModifier);
    EXPECT_EQ(alpha->GetVersion(), "1.02");
    // Asked for as an intersection modifier, the Linker answers the acceptance modifier.
    const int32_t index =
        context.linker->Lookup("Alpha Mapping", ModuleType::kIntersectionModifier);
    // A negative index means the lookup found nothing. The test has to stop here, because the cast
    // below would turn it into a huge unsigned index.
    ASSERT_GE(index, 0);
    EXPECT_EQ(context.linker->GetType(static_cast<uint32_t>(index)),
              ModuleType::kAcceptanceModifier);
    ParameterValue threshold;
    ASSERT_TRUE(alpha->GetParameter("Threshold", threshold, nullptr));
    EXPECT_EQ(threshold.GetReal(), 0.5f);
    EXPECT_EQ(alpha->GetParameterGroupName(0), "Clip Mapping");
    EXPECT_EQ(alpha->GetParameterGroupItem(0, 1), "Threshold");
    // The label replaces the group's name, so a caller must not use "Clip Mapping" as a fixed key
    // for this group.
    alpha->SetLabel("Leaves");
    EXPECT_EQ(alpha->GetParameterGroupName(0), "Leaves");
}

TEST(AlphaMapping, MaskPictureAcceptsItsWhiteTexels) {
    // mkdtemp overwrites the six trailing X characters in place, so it needs the string's writable
    // buffer, and the file path may be put together only after it has run.
    std::string folder = (fs::temp_directory_path() / "vsdk_alpha_XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/mask.png";
    {
        const LibraryImage picture(
            FreeImage_Allocate(2, 2, 24, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
        ASSERT_TRUE(picture);
        // Scan line 1 is the top row (v below 0.5): white, black; the bottom row black, white.
        for (int y = 0; y < 2; ++y) {
            // FreeImage counts scan lines from the bottom, so y = 1 is the picture's top row.
            // There x = 0 gives an odd sum and white, and x = 1 gives an even sum and black.
            BYTE* line = FreeImage_GetScanLine(picture.get(), y);
            for (int x = 0; x < 2; ++x) {
                const BYTE level = (x + y) % 2 == 1 ? 255 : 0;
                // A pixel takes three bytes, and their order depends on the platform, hence the
                // FI_RGBA offsets.
                line[3 * x + FI_RGBA_RED] = line[3 * x + FI_RGBA_GREEN] =
                    line[3 * x + FI_RGBA_BLUE] = level;
            }
        }
        ASSERT_TRUE(FreeImage_Save(FIF_PNG, picture.get(), path.c_str(), 0));
    }
    test_support::KernelContext context(true);
    // Mip mapping is turned off here and smoothing below, so that a lookup yields a plain black or
    // white texel. A blend of neighbours could land on either side of the threshold.
    ASSERT_TRUE(
        context.kernel->SetParameter("Mip Mapping", ParameterValue::Boolean(false), nullptr));
    Handle<Module> alpha = context.Create("Alpha Mapping");
    ASSERT_TRUE(alpha->SetParameter("Filename", ParameterValue(path.c_str()), &context.group));
    ASSERT_TRUE(alpha->SetParameter("Smooth", ParameterValue::Boolean(false), nullptr));
    // A void modifier accepts every hit, so without a loaded picture the two rejections below
    // could not be tested.
    ASSERT_FALSE(alpha->IsVoid());

    // Hits on the triangle (0,0,0), (1,0,0), (0,1,0) whose corners carry the uv (x, y).
    MeshShape mesh;
    const Point3D vertices[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint32_t indices[] = {0, 1, 2};
    mesh.SetVertexList(vertices, 3);
    mesh.SetIndexList(indices, 3);
    Array<Point2D> channel;
    for (const Point2D& p : {Point2D{0, 0}, Point2D{1, 0}, Point2D{0, 1}})
        channel.Append(p);
    struct Case {
        float u, v;
        bool accepted;
    };
    // At threshold 0.5 a white texel sums to 3 against 1.5 and a black one to 0. (0.25, 0.25)
    // falls in the white top left texel, (0.7, 0.25) in the black top right and (0.25, 0.7) in the
    // black bottom left. The fourth texel gets no case at (0.7, 0.7), since u + v must stay within
    // 1 to lie on the triangle.
    const Case cases[] = {{0.25f, 0.25f, true}, {0.7f, 0.25f, false}, {0.25f, 0.7f, false}};
    const auto& modifier = static_cast<const AlphaMapping&>(*alpha);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << ", " << c.v);
        HitRecord hit = HitRecord::Default();
        hit.shape = &mesh;
        hit.element = 0;
        // The first two values weight corners 0 and 1, and corner 2 gets the rest, which is v. For
        // (0.7, 0.25) the weights are 0.05, 0.7 and 0.25, so blending the corner uvs gives back
        // (0.7, 0.25).
        hit.parameters = {1 - c.u - c.v, c.u, 0, SurfaceParameters::kTriangleFlag};
        hit.parametersValid = 1;
        // The hit only points at the channel and the mesh, so both must outlive it.
        hit.textureChannel = &channel;
        Transform frame;
        frame.translation = {c.u, c.v, 0};
        hit.SetFrame(frame, {c.u, c.v, 1});
        EXPECT_EQ(modifier.Accept(hit), c.accepted);
    }
    std::error_code ignored;
    // The error_code overload does not throw, so a failed clean-up cannot fail the test.
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace vsdk
