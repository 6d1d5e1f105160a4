// test_camera.cpp: the camera kind base: the null camera's fixed ray and the frame operations.
// The frame operations are shared by every camera, so they are tested on base instances.
#include "cameras/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sampling/random_generator.h"

namespace vsdk {
namespace {

// Checks the base Camera in two roles: as the object an empty handle yields, which answers fixed
// defaults, and as the holder of the frame operations that derived cameras inherit. The frame
// tests observe the result mainly through SampleLensPoint, which returns the frame's translation.
// TransformBy composes a new frame and hands it to SetFrame, where it is made orthonormal.
constexpr float kTolerance = 1e-6f;

// The default tolerance of 0 demands equality; callers pass one where a rotation brings in
// rounding.
void ExpectPoint(const Point3D& actual, const Point3D& expected, float tolerance = 0.0f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectFixedSegment(const Ray& ray) {
    ExpectPoint(ray.origin, {0, 0, 0});
    ExpectPoint(ray.end, {1, 1, 1});
    ExpectPoint(ray.direction, {1, 1, 1});
    EXPECT_EQ(ray.openStart, 0);
    EXPECT_EQ(ray.openEnd, 0);
}

void ExpectIdentityRotation(const Transform& frame) {
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(frame.m[i], identity[i], kTolerance) << "entry " << i;
}

// An empty handle's Get yields a usable camera here, not a null pointer. Its rays ignore the image
// position, the sample index and the generator. The lens ray leaves x and y without jitter, writes
// the origin over the lens point, and accepts null for both pointers.
TEST(Camera, NullCameraGeneratesTheFixedSegmentEverywhere) {
    const Camera& camera = *Handle<Camera>().Get();
    RandomGenerator generator;
    const float positions[][2] = {{0, 0}, {10.5f, -3}, {1e6f, 7}};
    for (const auto& p : positions) {
        SCOPED_TRACE(::testing::Message() << p[0] << ", " << p[1]);
        ExpectFixedSegment(camera.GenerateRay(p[0], p[1]));
        ExpectFixedSegment(camera.GenerateSampleRay(5, p[0], p[1], &generator));
        float x = p[0], y = p[1];
        Point3D lens{9, 9, 9};
        ExpectFixedSegment(camera.GenerateLensRay(x, y, &generator, &lens));
        ExpectPoint(lens, {0, 0, 0});
        EXPECT_EQ(x, p[0]);
        EXPECT_EQ(y, p[1]);
        ExpectFixedSegment(camera.GenerateLensRay(x, y, nullptr, nullptr));
    }
}

TEST(Camera, NullCameraAnswersItsDefaults) {
    const Camera& camera = *Handle<Camera>().Get();
    EXPECT_EQ(camera.GetFocusDistance(), 1.0f);
    EXPECT_TRUE(camera.IsPerspective());
    EXPECT_EQ(camera.GetLensSampleCount(), 1);
    int32_t sx = 7, sy = 7;
    camera.GetSuperSampling(sx, sy);
    EXPECT_EQ(sx, 1);
    EXPECT_EQ(sy, 1);
    ExpectPoint(camera.SampleLensPoint(nullptr), {0, 0, 0});
    EXPECT_EQ(camera.GetWidth(), 0);
    EXPECT_EQ(camera.GetHeight(), 0);
    // The odd starting values show that refused queries do not write their outputs; the image
    // point below serves the same purpose.
    float width = 2, height = 3, focal = 4;
    EXPECT_FALSE(camera.GetFilmSize(width, height, focal));
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(focal, 4);
    Point2D image{5, 6};
    EXPECT_FALSE(camera.Project({1, 2, 3}, image));
    Point3D lens{0, 0, 0};
    EXPECT_FALSE(camera.ProjectThroughLens({1, 2, 3}, lens, image));
    EXPECT_EQ(camera.GetDirectionDensity({1, 2, 3}), 0.0f);
    EXPECT_EQ(camera.GetPointDepth({1, 2, 3}), 0.0f);
    EXPECT_EQ(camera.GetFrame().type, Transform::kOrthonormal);
    ExpectIdentityRotation(camera.GetFrame());
}

TEST(Camera, TransformByTranslationMovesTheLensPointAndKeepsTheRotation) {
    Camera camera;
    Transform translation;
    translation.translation = {1, 2, 3};
    camera.TransformBy(translation);
    ExpectPoint(camera.SampleLensPoint(nullptr), {1, 2, 3});
    ExpectIdentityRotation(camera.GetFrame());
    EXPECT_EQ(camera.GetFrame().type, Transform::kOrthonormal);
    RandomGenerator generator;
    float x = 0, y = 0;
    Point3D lens{0, 0, 0};
    camera.GenerateLensRay(x, y, &generator, &lens);
    ExpectPoint(lens, {1, 2, 3});

    // A second move adds to the first: frames accumulate and are not replaced.
    camera.TransformBy(translation);
    ExpectPoint(camera.SampleLensPoint(nullptr), {2, 4, 6});
}

TEST(Camera, TransformByAppliesTheFrameFirst) {
    Camera camera;
    Transform placed;
    placed.translation = {1, 0, 0};
    camera.SetFrame(placed);
    // A quarter turn about z after the frame carries the camera position (1, 0, 0) along.
    camera.TransformBy(Transform::FromEulerAngles(0, 0, std::numbers::pi_v<float> / 2));
    // Had the turn been applied before the frame, the position would still be (1, 0, 0), so this
    // point tells the two orders apart.
    ExpectPoint(camera.SampleLensPoint(nullptr), {0, 1, 0}, kTolerance);
    ExpectPoint(camera.GetFrame().Column(0), {0, 1, 0}, kTolerance);
    ExpectPoint(camera.GetFrame().Column(2), {0, 0, 1}, kTolerance);
}

// The third axis keeps its direction and is scaled from length 5 to 1. The first loses its part
// along the third, (2, 0, 2) becoming (2, 0, 0), and then has its length set to 1. The second
// follows from those two, so the slant of (1, 3, 0) disappears and the identity remains.
TEST(Camera, SetFrameMakesTheFrameOrthonormalKeepingItsThirdAxis) {
    Transform skewed;
    skewed.SetColumn(0, {2, 0, 2});
    skewed.SetColumn(1, {1, 3, 0});
    skewed.SetColumn(2, {0, 0, 5});
    skewed.translation = {4, 5, 6};
    skewed.type = Transform::kGeneral;
    Camera camera;
    camera.SetFrame(skewed);
    const Transform& frame = camera.GetFrame();
    EXPECT_EQ(frame.type, Transform::kOrthonormal);
    ExpectIdentityRotation(frame);
    ExpectPoint(frame.translation, {4, 5, 6});
}

TEST(Camera, TransformByGoesThroughAnOverriddenSetFrame) {
    struct RecordingCamera : Camera {
        // Records the frame without passing it to the base class, so any change to the stored
        // frame would have to come from TransformBy itself.
        void SetFrame(const Transform& t) override {
            ++calls;
            received = t;
        }
        int calls = 0;
        Transform received;
    };
    RecordingCamera camera;
    // Writes through the returned reference and so bypasses SetFrame, which keeps the call count
    // at 0 before the move.
    camera.GetFrame().translation = {1, 0, 0};
    Transform move;
    move.translation = {0, 0, 2};
    camera.TransformBy(move);
    EXPECT_EQ(camera.calls, 1);
    ExpectPoint(camera.received.translation, {1, 0, 2});
    // The override stored nothing, so the frame field is where it was.
    ExpectPoint(camera.SampleLensPoint(nullptr), {1, 0, 0});
}

}  // namespace
}  // namespace vsdk
