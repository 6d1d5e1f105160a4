// test_bitmap_texture.cpp: the "Bitmap Texture" and its image map: files through the kernel's
// bitmap cache, look-ups, inversion, and the texture coordinates of hits.
#include "textures/bitmap_texture.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "geometry/mesh_shape.h"
#include "geometry/plane_shape.h"
#include "image_handlers/image_library_bridge.h"
#include "interaction/hit_record.h"
#include "module/bitmap_info_list.h"
#include "support/expect.h"
#include "support/kernel_context.h"
#include "textures/channel_parameters.h"

namespace vsdk {
namespace {

using test_support::ExpectColor;

namespace fs = std::filesystem;

// Fetches the list through the kernel's parameter interface instead of keeping a copy. The
// returned reference outlives the local value, so it relies on the list staying with the kernel;
// callers re-read Size() through it after later loads. EXPECT_TRUE is used because the ASSERT_
// macros only compile in functions that return void.
const Array<BitmapInfoEntry>& BitmapCache(Kernel& kernel) {
    ParameterValue value;
    EXPECT_TRUE(kernel.GetParameter("Bitmap Info List", value, nullptr));
    return *static_cast<const Array<BitmapInfoEntry>*>(value.GetList());
}

// A 2 × 2 RGBA picture on disk: top row red, green; bottom row blue, white.
class PictureFile : public testing::Test {
  protected:
    // Each test gets its own folder, so runs in parallel cannot overwrite each other's picture.
    void SetUp() override {
        std::string folder = (fs::temp_directory_path() / "vsdk_bitmap_XXXXXX").string();
        // mkdtemp replaces the XXXXXX inside the buffer itself, hence the non-const string.
        // m_folder is set only once this has succeeded, because TearDown also runs after a fatal
        // failure here.
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        m_folder = folder;
        m_path = folder + "/quad.png";
        const LibraryImage picture(
            FreeImage_Allocate(2, 2, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
        ASSERT_TRUE(picture);
        // The library's scan line 0 is the bottom of the picture.
        const RGB8 rows[2][2] = {{{0, 0, 255}, {255, 255, 255}}, {{255, 0, 0}, {0, 255, 0}}};
        for (int y = 0; y < 2; ++y) {
            BYTE* line = FreeImage_GetScanLine(picture.get(), y);
            for (int x = 0; x < 2; ++x) {
                // At 32 bits a pixel takes four bytes, so pixel 1 starts at byte 4. The FI_RGBA_
                // indices hide the library's channel order, which depends on the platform.
                BYTE* p = line + 4 * x;
                p[FI_RGBA_RED] = rows[y][x].r;
                p[FI_RGBA_GREEN] = rows[y][x].g;
                p[FI_RGBA_BLUE] = rows[y][x].b;
                // The stored alpha is what lets the first test see "Alpha Channel" join the
                // options group after loading.
                p[FI_RGBA_ALPHA] = 128;
            }
        }
        ASSERT_TRUE(FreeImage_Save(FIF_PNG, picture.get(), m_path.c_str(), 0));
    }
    // The error_code overload reports failure without throwing, so a failed clean-up does not fail
    // the test.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    std::string m_folder;
    std::string m_path;
};

// Follows one texture through its life: empty, loaded through the cache, looked up plain and
// inverted, loaded again under the same name, and emptied. The steps build on each other, so their
// order matters.
TEST_F(PictureFile, FilenameTakesTheImagesFromTheBitmapCache) {
    test_support::KernelContext context(true);
    ASSERT_TRUE(
        context.kernel->SetParameter("Mip Mapping", ParameterValue::Boolean(false), nullptr));
    Handle<Module> module = context.Create("Bitmap Texture");
    ASSERT_EQ(module->GetName(), "Bitmap Texture");
    EXPECT_EQ(module->GetVersion(), "1.02");
    BitmapTexture& texture = static_cast<BitmapTexture&>(*module);
    EXPECT_TRUE(texture.IsVoid());
    // No alpha image yet: the options group lacks "Alpha Channel".
    EXPECT_EQ(texture.GetParameterGroupSize(0), 3u);

    // The module group is the texture's way to the kernel and its bitmap cache; loading a file by
    // name needs it.
    ASSERT_TRUE(texture.SetParameter("Filename", ParameterValue(m_path.c_str()), &context.group));
    EXPECT_FALSE(texture.IsVoid());
    ParameterValue value;
    ASSERT_TRUE(texture.GetParameter("Filename", value, &context.group));
    EXPECT_EQ(std::string(value.GetString().CStr()), m_path);
    const Array<BitmapInfoEntry>& cache = BitmapCache(*context.kernel);
    ASSERT_EQ(cache.Size(), 1);
    EXPECT_EQ(cache[0].info.flags, 1);  // reported as in use
    // Group 0 has grown from three items to four, so the new item sits at index 3.
    EXPECT_EQ(texture.GetParameterGroupSize(0), 4u);
    EXPECT_EQ(texture.GetParameterGroupItem(0, 3), "Alpha Channel");
    EXPECT_EQ(texture.GetParameterGroupItemFlag(0, 3), 1u);

    // Without smoothing, a look-up returns one pixel unmixed, so the colours below can be exact.
    ASSERT_TRUE(texture.SetParameter("Smooth", ParameterValue::Boolean(false), nullptr));
    struct Case {
        float x, y;
        RGB color;
    };
    // The quarter points fall in the middle of the four pixels. Red at y = 0.25 shows that y
    // counts down from the top row, and 1.25 wraps round to 0.25, giving red again.
    const Case cases[] = {
        {0.25f, 0.25f, {1, 0, 0}}, {0.75f, 0.25f, {0, 1, 0}}, {0.25f, 0.75f, {0, 0, 1}},
        {0.75f, 0.75f, {1, 1, 1}}, {1.25f, 1.25f, {1, 0, 0}},  // tiled
    };
    for (bool inverted : {false, true}) {
        // The flag is passed as an integer on purpose, to cover the conversion to a boolean.
        // Inversion takes each channel from 1, so red (1, 0, 0) is expected as (0, 1, 1).
        ASSERT_TRUE(texture.SetParameter("Inverted", ParameterValue::Integer(inverted), nullptr));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << (inverted ? " inverted" : ""));
            RGB out;
            texture.EvaluateAt(c.x, c.y, 0, out);
            const RGB expected = inverted ? RGB(1, 1, 1) - c.color : c.color;
            ExpectColor(out, expected);
        }
    }
    // The loop ends with inversion on, so it is switched off before the average is taken. Each
    // channel is 1 in two of the four pixels (red in the red and white ones, for example), which
    // gives 2 / 4 = 0.5.
    ASSERT_TRUE(texture.SetParameter("Inverted", ParameterValue::Boolean(false), nullptr));
    RGB average;
    texture.GetAverageColor(average);
    ExpectColor(average, {0.5f, 0.5f, 0.5f}, 1e-3f);

    // The same name again shares the cached images; "[No Bitmap]" lets them go.
    ASSERT_TRUE(texture.SetParameter("Filename", ParameterValue(m_path.c_str()), &context.group));
    EXPECT_EQ(cache.Size(), 1);
    EXPECT_EQ(texture.GetColorImage(), cache[0].info.color);
    // Letting the images go needs no cache, so this succeeds without a module group.
    ASSERT_TRUE(texture.SetParameter("Filename", ParameterValue("[No Bitmap]"), nullptr));
    ASSERT_TRUE(texture.GetParameter("Filename", value, nullptr));
    EXPECT_EQ(value.GetString(), "[No Bitmap]");
    EXPECT_TRUE(texture.IsVoid());
}

// A failed load must change nothing in the texture, and must fail again when the cache already
// knows the name.
TEST_F(PictureFile, AFileThatDoesNotLoadIsRefusedEveryTimeAndTheImagesStay) {
    test_support::KernelContext context(true);
    BitmapTexture texture;
    ASSERT_TRUE(texture.SetParameter("Filename", ParameterValue(m_path.c_str()), &context.group));
    const std::string missing = m_folder + "/missing.png";
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_FALSE(
            texture.SetParameter("Filename", ParameterValue(missing.c_str()), &context.group));
        EXPECT_FALSE(texture.GetColorImage().IsEmpty());
        // One entry is the good picture, the other the missing file. The count is 2 after both
        // attempts, so the second one finds the failed entry and adds no other, yet is still
        // refused.
        EXPECT_EQ(BitmapCache(*context.kernel).Size(), 2);
    }
    // Without the kernel there is no cache to look in.
    EXPECT_FALSE(texture.SetParameter("Filename", ParameterValue(m_path.c_str()), nullptr));
    // A group without a kernel counts the same as no group, even for a path that was loaded
    // before.
    ModuleGroup empty;
    EXPECT_FALSE(texture.SetParameter("Filename", ParameterValue(m_path.c_str()), &empty));
    // Images that no cache entry holds have an unknown file.
    BitmapTexture copy;
    // The copy takes over the images but not a file name. With no cache to match them against, the
    // name reads "[Unknown]", as opposed to "[No Bitmap]" for a texture without images.
    ASSERT_TRUE(copy.AssignEvaluator(texture));
    ParameterValue value;
    ASSERT_TRUE(copy.GetParameter("Filename", value, &empty));
    EXPECT_EQ(value.GetString(), "[Unknown]");
}

TEST(BitmapTexture, ParametersReadBackAndConvert) {
    BitmapTexture texture;
    // The full list names "Alpha Channel" even without an image, unlike the options group, and
    // leaves out "Bitmap", which can be set but not read.
    EXPECT_EQ(
        test_support::ToTexts(texture.GetParameterNames(nullptr)),
        (std::vector<std::string>{"Filename", "Projection", "Offset X", "Offset Y", "Scale X",
                                  "Scale Y", "Rotation", "Smooth", "Inverted", "Alpha Channel"}));
    EXPECT_EQ(texture.GetParameterOptions("Projection", nullptr).Size(), 4);
    EXPECT_EQ(texture.GetParameterGroupCount(), 2u);
    EXPECT_EQ(texture.GetParameterGroupName(1), "Coordinates");
    EXPECT_EQ(texture.GetParameterGroupSize(1), 5u);
    EXPECT_EQ(texture.GetParameterGroupItem(1, 4), "Rotation");

    // Numeric kinds convert into each other: integer 2 becomes 2.0, true becomes 1.0, and real 0
    // turns "Smooth" off. Text does not convert to a number.
    ASSERT_TRUE(texture.SetParameter("Scale X", ParameterValue::Integer(2), nullptr));
    ASSERT_TRUE(texture.SetParameter("Offset Y", ParameterValue::Boolean(true), nullptr));
    EXPECT_FALSE(texture.SetParameter("Rotation", ParameterValue("x"), nullptr));  // stays 0
    ASSERT_TRUE(texture.SetParameter("Smooth", ParameterValue::Real(0.0f), nullptr));
    ASSERT_TRUE(texture.SetParameter("Projection", ParameterValue("Spherical"), nullptr));
    // A projection is accepted only as the exact option text: an index or another letter case is
    // refused, and "Spherical" from the line before stays in force.
    EXPECT_FALSE(texture.SetParameter("Projection", ParameterValue::Integer(1), nullptr));
    EXPECT_FALSE(texture.SetParameter("Projection", ParameterValue("spherical"), nullptr));
    // A plain list value is refused even though it points to a real texture; only the marked value
    // made by ImageMapValue, used further down, is taken.
    EXPECT_FALSE(texture.SetParameter("Bitmap", ParameterValue::List(&texture), nullptr));
    EXPECT_FALSE(texture.SetParameter("Tint", ParameterValue::Real(1), nullptr));

    const TextureMapping& mapping = texture.GetMapping();
    EXPECT_EQ(mapping.scale[0], 2.0f);
    EXPECT_EQ(mapping.offset[1], 1.0f);
    EXPECT_EQ(mapping.rotation, 0.0f);
    EXPECT_EQ(mapping.projection, TextureMapping::kSpherical);
    EXPECT_FALSE(texture.IsSmooth());
    ParameterValue value;
    ASSERT_TRUE(texture.GetParameter("Projection", value, nullptr));
    EXPECT_EQ(value.GetString(), "Spherical");
    EXPECT_FALSE(texture.GetParameter("Bitmap", value, nullptr));

    // A marked image-map value copies every setting.
    BitmapTexture other;
    ASSERT_TRUE(other.SetParameter("Bitmap", ImageMapValue(texture), nullptr));
    EXPECT_EQ(other.GetMapping().scale[0], 2.0f);
    EXPECT_FALSE(other.IsSmooth());
}

// With no image the colour is the same everywhere, so the texture is uniform either way, but it
// counts as black only while not inverted. The normal look-up ignores inversion.
TEST(BitmapTexture, WithoutImagesBlackOrInvertedWhite) {
    BitmapTexture texture;
    HitRecord hit = HitRecord::Default();
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted);
        texture.SetInverted(inverted);
        EXPECT_EQ(texture.IsBlack(), !inverted);
        EXPECT_TRUE(texture.IsUniform());
        RGB out;
        texture.Evaluate({0, 0, 1}, hit, out);
        ExpectColor(out, inverted ? RGB(1, 1, 1) : RGB());
        test_support::ExpectPoint(texture.EvaluateNormal(hit), {0, 0, 0.25f});
    }
}

// A hit on the triangle (0,0,0), (1,0,0), (0,1,0) of a one-triangle mesh, at corner weights w.
HitRecord MeshHit(const MeshShape& mesh, const Array<Point2D>* channel, const float (&w)[3]) {
    HitRecord hit = HitRecord::Default();
    hit.shape = const_cast<MeshShape*>(&mesh);
    hit.element = 0;
    // Only two weights are stored; the third follows as 1 - w[0] - w[1], so w must sum to 1. The
    // flag marks them as triangle weights rather than the (s, t) pair of a parametric surface.
    hit.parameters = {w[0], w[1], 0, SurfaceParameters::kTriangleFlag};
    hit.parametersValid = 1;
    hit.textureChannel = channel;
    Transform frame;
    // The weighted sum of the corners: w[0] falls on the origin and drops out, leaving (w[1],
    // w[2], 0). The point passed to SetFrame lies one unit above it along z.
    frame.translation = {w[1], w[2], 0};
    hit.SetFrame(frame, {w[1], w[2], 1});
    return hit;
}

TEST(ImageMap, MeshChannelGivesTheCornerWeightedCoordinates) {
    MeshShape mesh;
    const Point3D vertices[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint32_t indices[] = {0, 1, 2};
    mesh.SetVertexList(vertices, 3);
    mesh.SetIndexList(indices, 3);
    Array<Point2D> channel;
    // The channel repeats the x and y of the corners, so the coordinates must equal the hit
    // position, here (0.3, 0.5), and both triangles have area 0.5, which makes the area ratio 1.
    for (const Point2D& p : {Point2D{0, 0}, Point2D{1, 0}, Point2D{0, 1}})
        channel.Append(p);
    const float w[3] = {0.2f, 0.3f, 0.5f};

    HitRecord hit = MeshHit(mesh, &channel, w);
    UpdateTextureCoordinates(hit);
    EXPECT_NEAR(hit.textureCoordinates.x, w[1], 1e-6f);
    EXPECT_NEAR(hit.textureCoordinates.y, w[2], 1e-6f);
    EXPECT_NEAR(hit.textureAreaRatio, 1.0f, 1e-6f);

    // A map with its own scale recomputes the same hit.
    ImageMap map;
    // Doubling one axis turns 0.3 into 0.6 and doubles the triangle's area in texture space, so
    // the ratio becomes 2. Evaluate writes both into the hit, overwriting the earlier values; the
    // colour is of no interest.
    map.GetMapping().scale[0] = 2;
    RGB ignored;
    map.Evaluate({0, 0, 1}, hit, ignored);
    EXPECT_NEAR(hit.textureCoordinates.x, 2 * w[1], 1e-6f);
    EXPECT_NEAR(hit.textureCoordinates.y, w[2], 1e-6f);
    EXPECT_NEAR(hit.textureAreaRatio, 2.0f, 1e-6f);
}

TEST(ImageMap, SingleParametricSurfacesReadMissingCornersFromTheSquare) {
    PlaneShape plane;
    ASSERT_TRUE(plane.IsSingleParametric());
    Array<Point2D> twoCorners;
    twoCorners.Append({0.5f, 0.5f});
    twoCorners.Append({1.5f, 0.5f});
    struct Case {
        const char* name;
        const Array<Point2D>* channel;
        Point2D uv;
    };
    // At (s, t) = (0.25, 0.75): without a channel the parameters themselves; with two corners
    // k0, k1 from the channel and k2 = (1, 1), k3 = (0, 1) from the square, of weights
    // 0.1875, 0.0625, 0.1875 and 0.5625.
    const Case cases[] = {
        {"no channel", nullptr, {0.25f, 0.75f}},
        {"two corners", &twoCorners, {0.375f, 0.875f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HitRecord hit = HitRecord::Default();
        hit.shape = &plane;
        // The last value is 0, without the triangle flag, so the first two are read as s and t.
        hit.parameters = {0.25f, 0.75f, 0, 0};
        hit.parametersValid = 1;
        hit.textureChannel = c.channel;
        UpdateTextureCoordinates(hit);
        EXPECT_NEAR(hit.textureCoordinates.x, c.uv.x, 1e-6f);
        EXPECT_NEAR(hit.textureCoordinates.y, c.uv.y, 1e-6f);
    }
}

TEST(ImageMap, NormalProjectionsReadTheLocalNormal) {
    struct Case {
        int32_t projection;
        Point3D normal;
        Point2D uv;
    };
    // Around the z axis, normal y stands at 90 of 360 degrees, so x = 0.25, and normal -x at 180,
    // so x = 0.5. A normal with z = 0 gives y = 0 in the cylindrical case but 0.5, halfway between
    // the poles, in the spherical one.
    const Case cases[] = {
        {TextureMapping::kCylindrical, {0, 1, 0}, {0.25f, 0}},
        {TextureMapping::kSpherical, {-1, 0, 0}, {0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.projection);
        HitRecord hit = HitRecord::Default();
        Transform frame;
        frame.SetColumn(2, c.normal);
        // Completes a right-handed frame around the normal. This works because the normals in the
        // table are perpendicular to z; one along z would make this cross product zero.
        frame.SetColumn(0, Cross({0, 0, 1}, c.normal));
        frame.SetColumn(1, Cross(c.normal, frame.Column(0)));
        hit.geometricFrame = frame;
        TextureMapping mapping;
        mapping.projection = c.projection;
        UpdateTextureCoordinates(hit, &mapping);
        EXPECT_NEAR(hit.textureCoordinates.x, c.uv.x, 1e-6f);
        EXPECT_NEAR(hit.textureCoordinates.y, c.uv.y, 1e-6f);
        EXPECT_EQ(hit.textureAreaRatio, 1.0f);
    }
}

// The axis comes from the normal of the geometric frame, the position from the shading frame. With
// y dominant, y is dropped and (x, z) = (2, 4) remains, taken over unchanged and so compared
// exactly.
TEST(ImageMap, CubicProjectionPicksTheDominantAxis) {
    HitRecord hit = HitRecord::Default();
    hit.shadingFrame.translation = {2, 3, 4};
    Transform frame;
    frame.SetColumn(2, {0.7f, 0.7f, 0.1f});  // y wins the tie with x
    hit.geometricFrame = frame;
    TextureMapping mapping;
    mapping.projection = TextureMapping::kCubic;
    UpdateTextureCoordinates(hit, &mapping);
    EXPECT_EQ(hit.textureCoordinates.x, 2.0f);
    EXPECT_EQ(hit.textureCoordinates.y, 4.0f);
}

// Rotating (1, 0) by 90 degrees gives (0, 1); the x scale then acts on 0, and the offset yields
// (0.25, 1.5). Scaling first would give (2, 0), then (0, 2), and end at (0.25, 2.5).
TEST(ImageMap, RotationTurnsBeforeScaleAndOffset) {
    TextureMapping mapping;
    mapping.rotation = 90;
    mapping.scale[0] = 2;
    mapping.offset[0] = 0.25f;
    mapping.offset[1] = 0.5f;
    const Point2D uv = mapping.Apply({1, 0});
    EXPECT_NEAR(uv.x, 0.25f, 1e-6f);
    EXPECT_NEAR(uv.y, 1.5f, 1e-6f);
}

}  // namespace
}  // namespace vsdk
