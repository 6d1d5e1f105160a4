// test_pinhole_camera.cpp: the "Pinhole Camera": projections, thin lens, density, parameters.
// Expectations come from the film geometry solved by hand; scripted generators fix the draws.
#include "cameras/pinhole_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "kernel/builtin_modules.h"
#include "module/linker.h"
#include "sampling/random_generator.h"
#include "support/kernel_context.h"
#include "support/parameter_cases.h"
#include "support/recording_log.h"

namespace vsdk {
namespace {

// Checks PinholeCamera in both directions: rays generated from image positions are projected back,
// and points are projected and compared with positions solved by hand. The cases run over four
// projections, with and without a lens, mostly on a camera placed by PlacedFrame so that a mix-up
// of local and world coordinates shows. Scripted generators fix the random draws and count them,
// while seeded ones cover statistical properties. The later tests write parameters by name and
// read them back, including texts that must be refused, and CameraLog catches the messages this
// produces.
constexpr double kPi = 3.14159265358979323846;

// Hands out the values it was given, in order, and counts every draw; a draw beyond them
// fails the test.
class ScriptedGenerator final : public RandomGenerator {
  public:
    // The values go into the queue inherited from RandomGenerator, from which NextFloat takes them
    // in the order given.
    ScriptedGenerator(std::initializer_list<float> values) {
        for (float value : values)
            GetQueue().PushBack(value);
    }
    // The count goes up before the queue is read, so the failure message numbers draws from 1 and
    // an unscripted draw is counted as well. The 0.5 is handed back in that case, so the code
    // under test can finish.
    float NextFloat() override {
        ++draws;
        float value = 0.5f;
        if (!PopQueued(value)) ADD_FAILURE() << "draw " << draws << " was not scripted";
        return value;
    }
    int draws = 0;
};

// A tolerance of 0 demands equal values; the tests use it for outputs that must be copied or left
// untouched.
void ExpectPointNear(const Point3D& actual, const Point3D& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectImageNear(const Point2D& actual, float x, float y, float tolerance) {
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
}

// A frame turned about all three axes and moved off the origin.
Transform PlacedFrame() {
    Transform frame = Transform::FromEulerAngles(0.3f, -0.5f, 0.8f);
    frame.translation = {1, -2, 3};
    return frame;
}

// Fails the test with the parameter's name when it is unknown, then returns the default value so
// that the remaining checks still run.
ParameterValue Read(Module& module, const char* name) {
    ParameterValue value;
    EXPECT_TRUE(module.GetParameter(name, value, nullptr)) << name;
    return value;
}

// Passes no context, so a message caused by the write goes to the process log. Tests that look at
// the kernel's log use CameraLog::Write instead.
bool Write(Module& module, const char* name, const ParameterValue& value) {
    return module.SetParameter(name, value, nullptr);
}

// This and the next two helpers check the stored type as well as the value, so a parameter that
// starts answering with another type is noticed here.
std::string Text(const ParameterValue& value) {
    EXPECT_EQ(value.GetType(), ParameterType::kString);
    return value.GetString().CStr();
}

float Real(const ParameterValue& value) {
    EXPECT_EQ(value.GetType(), ParameterType::kReal);
    return value.GetReal();
}

int32_t Integer(const ParameterValue& value) {
    EXPECT_EQ(value.GetType(), ParameterType::kInteger);
    return value.GetInteger();
}

// A camera with the given projection ("Planar", ...) at the origin.
PinholeCamera CameraWith(const char* projection) {
    PinholeCamera camera;
    EXPECT_TRUE(Write(camera, "Projection", ParameterValue(projection)));
    return camera;
}

// The same camera placed by PlacedFrame.
PinholeCamera PlacedCamera(const char* projection) {
    // The projection is chosen while the camera is at the origin and the frame is set last; points
    // given in camera coordinates then have to go through PlacedFrame().TransformPoint.
    PinholeCamera camera = CameraWith(projection);
    camera.SetFrame(PlacedFrame());
    return camera;
}

// The film of a default camera: 0.025 wide and high, focal length 0.025.
struct Film {
    float width, height, focal;
};
// The film is zeroed first, so a camera that refuses the query yields zeros along with the failed
// expectation.
Film FilmOf(const Camera& camera) {
    Film film{};
    EXPECT_TRUE(camera.GetFilmSize(film.width, film.height, film.focal));
    return film;
}

// Builds the camera as a host would, by registering the built-in templates and looking the module
// up by name and type. The defaults are then read twice, through the Camera interface and through
// the parameters, so that the two views of one state are held together.
TEST(PinholeCamera, CreatedByNameAnswersTheDefaults) {
    Linker linker;
    for (uint32_t i = 0; i < kBuiltinModuleCount; ++i)
        linker.AddTemplate(GetBuiltinModuleTemplate(i));
    Handle<Module> module(
        linker.CreateObject(linker.Lookup("Pinhole Camera", ModuleType::kCamera)));
    ASSERT_FALSE(module.IsEmpty());
    ASSERT_EQ(module->GetType(), ModuleType::kCamera);
    Handle<Camera> handle = Handle<Camera>::StaticCast(module);
    Camera& camera = *handle;
    EXPECT_STREQ(camera.GetName().CStr(), "Pinhole Camera");
    EXPECT_STREQ(camera.GetVersion().CStr(), "1.02");
    EXPECT_STREQ(camera.GetLabel().CStr(), "Pinhole Camera");
    EXPECT_STREQ(PinholeCamera::kName, "Pinhole Camera");
    EXPECT_STREQ(PinholeCamera::kVersion, "1.02");
    EXPECT_EQ(PinholeCamera::kType, 12u);

    EXPECT_EQ(camera.GetWidth(), 200);
    EXPECT_EQ(camera.GetHeight(), 200);
    int32_t sx = 0, sy = 0;
    camera.GetSuperSampling(sx, sy);
    EXPECT_EQ(sx, 1);
    EXPECT_EQ(sy, 1);
    const Film film = FilmOf(camera);
    EXPECT_EQ(film.width, 0.025f);
    EXPECT_EQ(film.height, 0.025f);
    EXPECT_EQ(film.focal, 0.025f);
    EXPECT_EQ(camera.GetFocusDistance(), 1.0f);
    // The count is 1 although "Lens Samples" reads 3 below: with a lens radius of 0 there is
    // nothing to sample.
    EXPECT_EQ(camera.GetLensSampleCount(), 1);
    EXPECT_TRUE(camera.IsPerspective());
    EXPECT_EQ(camera.GetFrame().type, Transform::kOrthonormal);

    const char* names[] = {"Focal Length (mm)", "Film Height (mm)", "Resolution",   "Frame",
                           "Focus Distance",    "f-number",         "Lens Samples", "Blades",
                           "Diaphragm",         "Projection"};
    // Ten names are listed, in this order. "Lens Radius" can be read further down although it is
    // not among them.
    const Array<String> listed = camera.GetParameterNames(nullptr);
    ASSERT_EQ(listed.Size(), 10);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_STREQ(listed[i].CStr(), names[i]);
    // These parameters are a thousand times the film values, so 0.025 reads as 25. The scaling is
    // why a tolerance is needed.
    EXPECT_NEAR(Real(Read(camera, "Focal Length (mm)")), 25.0f, 1e-5f);
    EXPECT_NEAR(Real(Read(camera, "Film Height (mm)")), 25.0f, 1e-5f);
    EXPECT_EQ(Text(Read(camera, "Resolution")), "200x200");
    EXPECT_EQ(Read(camera, "Frame").GetType(), ParameterType::kTransform);
    EXPECT_EQ(Real(Read(camera, "Focus Distance")), 1.0f);
    EXPECT_EQ(Text(Read(camera, "f-number")), "Pinhole");
    EXPECT_EQ(Integer(Read(camera, "Lens Samples")), 3);
    EXPECT_EQ(Integer(Read(camera, "Blades")), 6);
    EXPECT_EQ(Text(Read(camera, "Diaphragm")), "Circular");
    EXPECT_EQ(Text(Read(camera, "Projection")), "Planar");
    EXPECT_EQ(Real(Read(camera, "Lens Radius")), 0.0f);

    // The ray through the centre of pixel (100, 100) and back.
    const Ray ray = camera.GenerateSampleRay(0, 100, 100, nullptr);
    ExpectPointNear(ray.origin, {0, 0, 0}, 0);
    // The centre of pixel 100 is at 100.5, half a pixel from the axis. A pixel is 0.025 / 200 =
    // 0.000125 wide, so the offset is 0.0000625, and divided by the focal length 0.025 it gives
    // 0.0025.
    ExpectPointNear(ray.direction, {0.0025f, 0.0025f, 1}, 1e-7f);
    ExpectPointNear(ray.end, ray.origin + ray.direction, 1e-7f);
    EXPECT_EQ(ray.openStart, 0);
    // The start is closed and the far end open, so the ray goes on beyond its end point.
    EXPECT_EQ(ray.openEnd, 1);
    Point2D image{};
    ASSERT_TRUE(camera.Project(ray.origin + ray.direction, image));
    ExpectImageNear(image, 100.5f, 100.5f, 1e-4f);
}

TEST(PinholeCamera, FieldOfViewIsTwiceTheArctangentOfAHalf) {
    const PinholeCamera camera;
    // Half the film is 0.0125 and the focal length 0.025, so the half angle has the tangent 0.5.
    const double expected = 2.0 * std::atan(0.5);  // about 53.13 degrees
    struct Case {
        const char* what;
        // Positions 0 and 200 are the film's edges and not pixel centres, which is what makes the
        // angle between the two rays the full field of view.
        float x0, y0, x1, y1;
    };
    const Case cases[] = {{"horizontal", 0, 100, 200, 100}, {"vertical", 100, 0, 100, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Point3D a = camera.GenerateRay(c.x0, c.y0).direction;
        const Point3D b = camera.GenerateRay(c.x1, c.y1).direction;
        const double cosine = Dot(a, b) / (Length(a) * Length(b));
        EXPECT_NEAR(std::acos(cosine), expected, 1e-6);
    }
}

TEST(PinholeCamera, ProjectReturnsTheImagePositionOfEveryGeneratedRay) {
    struct Case {
        const char* projection;
        bool placed;
    };
    const Case cases[] = {{"Planar", false},     {"Planar", true},     {"Cylindrical", false},
                          {"Cylindrical", true}, {"Spherical", false}, {"Spherical", true},
                          {"Parallel", false},   {"Parallel", true}};
    const Point2D positions[] = {
        {0.5f, 0.5f}, {17.25f, 40}, {100, 75}, {199.5f, 149.5f}, {150.75f, 3}};
    for (const Case& c : cases) {
        PinholeCamera camera;
        ASSERT_TRUE(Write(camera, "Projection", ParameterValue(c.projection)));
        // A size that is not square gives the two axes different film lengths, so swapping them
        // would show.
        ASSERT_TRUE(Write(camera, "Resolution", ParameterValue("200x150")));
        if (c.placed) camera.SetFrame(PlacedFrame());
        for (const Point2D& position : positions) {
            SCOPED_TRACE(::testing::Message() << c.projection << (c.placed ? " placed " : " ")
                                              << position.x << ", " << position.y);
            const Ray ray = camera.GenerateRay(position.x, position.y);
            // One point before the end of the ray and one beyond it: the whole ray belongs to a
            // single image position.
            for (float t : {0.5f, 2.5f}) {
                Point2D image{-1, -1};
                ASSERT_TRUE(camera.Project(ray.PointAt(t), image));
                ExpectImageNear(image, position.x, position.y, 2e-3f);
                EXPECT_TRUE(camera.IsVisible(ray.PointAt(t)));
            }
        }
    }
}

// What the camera's own sampling sends through a pixel projects back to the jittered
// position it came from, whatever the size: a light path joined to the camera is credited
// where an eye ray would have found it. With an odd size both put the axis at the integer
// half; a projection at the exact half left a 1x1 image's rays a quarter of its film.
TEST(PinholeCamera, LensRaysOfEverySizeProjectBackToTheirJitteredPosition) {
    struct Case {
        const char* projection;
        const char* resolution;
        bool lens;
    };
    const Case cases[] = {{"Planar", "1x1", false},   {"Planar", "3x3", false},
                          {"Planar", "2x2", false},   {"Planar", "5x4", false},
                          {"Planar", "1x1", true},    {"Planar", "201x151", true},
                          {"Parallel", "1x1", false}, {"Parallel", "3x2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.projection << " " << c.resolution << " "
                                          << (c.lens ? "lens" : "pinhole"));
        PinholeCamera camera = PlacedCamera(c.projection);
        ASSERT_TRUE(Write(camera, "Resolution", ParameterValue(c.resolution)));
        if (c.lens) {
            // An f-number of 2 opens the lens; the other cases stay pinholes, where each ray
            // starts at the camera position.
            ASSERT_TRUE(Write(camera, "f-number", ParameterValue::Real(2)));
        }
        camera.SetFocusDistance(3);
        const auto width = static_cast<uint32_t>(camera.GetWidth());
        const auto height = static_cast<uint32_t>(camera.GetHeight());
        RandomGenerator generator;
        // A fixed seed makes the jitter the same on each run.
        generator.Seed(7);
        for (uint32_t i = 0; i < 64; ++i) {
            // Walks through the pixels row by row and starts again after the last one. A 1x1 image
            // gets all 64 rays through pixel (0, 0), while 201x151 covers the first 64 pixels of
            // row 0.
            float x = static_cast<float>(i % width);
            float y = static_cast<float>(i / width % height);
            Point3D lens{};
            // The x and y passed in are changed by the call to the jittered position, so the
            // comparisons below are with that position and not with the pixel's corner.
            const Ray ray = camera.GenerateLensRay(x, y, &generator, &lens);
            SCOPED_TRACE(::testing::Message() << x << ", " << y);
            Point2D image{-1, -1};
            ASSERT_TRUE(camera.ProjectThroughLens(ray.PointAt(3), lens, image));
            ExpectImageNear(image, x, y, 2e-3f);
            // Project assumes a ray through the camera position, so it can be compared only while
            // the lens is closed.
            if (!c.lens) {
                ASSERT_TRUE(camera.Project(ray.PointAt(3), image));
                ExpectImageNear(image, x, y, 2e-3f);
            }
        }
    }
}

// Integer halves of 201 and 151 are 100 and 75, so the axis passes through image position (100,
// 75) and not (100.5, 75.5). Rays and projection have to use the same halves, or a projected ray
// would land half a pixel away.
TEST(PinholeCamera, OddSizesPutTheAxisAtTheIntegerHalfInRaysAndProjection) {
    PinholeCamera camera;
    ASSERT_TRUE(Write(camera, "Resolution", ParameterValue("201x151")));
    ExpectPointNear(camera.GenerateRay(100, 75).direction, {0, 0, 1}, 1e-7f);
    Point2D image{};
    ASSERT_TRUE(camera.Project({0, 0, 1}, image));
    ExpectImageNear(image, 100, 75, 1e-4f);
}

TEST(PinholeCamera, ProjectKeepsItsBoundsPerProjection) {
    // At the origin, so that border points stay exact; the default film is 0.025 square with focal
    // length 0.025, so the border of the planar view is at |x| = |y| = z / 2.
    struct Case {
        // The flag visible is the expected result of both Project and IsVisible, which have to
        // agree. The border counts as inside for the planar view, and points at or behind the
        // camera are outside it. The cylinder limits the height relative to the distance from the
        // Y axis, hence 0.49 against 0.51. The parallel view compares x and y with half the film,
        // 0.0125, at any depth.
        const char* projection;
        Point3D point;
        bool visible;
    };
    const Case cases[] = {
        {"Planar", {0.5f, 0.5f, 1}, true},  // the film corner itself
        {"Planar", {-0.5f, -0.5f, 1}, true},
        {"Planar", {0.51f, 0, 1}, false},
        {"Planar", {0, 0, 0}, false},
        {"Planar", {0, 0, -1}, false},
        {"Cylindrical", {0, 0, -1}, true},  // straight behind: every azimuth counts
        {"Cylindrical", {1, 0.49f, 0}, true},
        {"Cylindrical", {1, 0.51f, 0}, false},
        {"Cylindrical", {0, 1, 0}, false},  // on the camera's Y axis
        {"Spherical", {0, 5, 0}, true},
        {"Spherical", {0.1f, -3, -2}, true},
        {"Parallel", {0.0125f, -0.0125f, 7}, true},
        {"Parallel", {0.013f, 0, 7}, false},
        {"Parallel", {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.projection << " " << c.point.x << ", " << c.point.y << ", " << c.point.z);
        const PinholeCamera camera = CameraWith(c.projection);
        // Starting from -7, outside the image, shows below that a refused point leaves the output
        // alone.
        Point2D image{-7, -7};
        EXPECT_EQ(camera.Project(c.point, image), c.visible);
        EXPECT_EQ(camera.IsVisible(c.point), c.visible);
        if (!c.visible) ExpectImageNear(image, -7, -7, 0);
    }
}

// The far corner lands on 200, one past the last pixel index 199: image positions cover the closed
// range from 0 to the width.
TEST(PinholeCamera, TheFilmCornersProjectToTheImageCorners) {
    const PinholeCamera camera;
    Point2D image{};
    ASSERT_TRUE(camera.Project({0.5f, 0.5f, 1}, image));
    ExpectImageNear(image, 200, 200, 1e-3f);
    ASSERT_TRUE(camera.Project({-0.5f, -0.5f, 1}, image));
    ExpectImageNear(image, 0, 0, 1e-3f);
}

// Planar and parallel views measure along the axis, giving 12. The cylinder measures the distance
// from its Y axis, the root of 3 * 3 + 12 * 12 = 153, and the sphere the full length of (3, -4,
// 12), which is 13.
TEST(PinholeCamera, DepthIsMeasuredAsTheProjectionSeesIt) {
    const Point3D local{3, -4, 12};
    struct Case {
        const char* projection;
        float depth;
    };
    const Case cases[] = {
        {"Planar", 12}, {"Parallel", 12}, {"Cylindrical", std::sqrt(153.0f)}, {"Spherical", 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.projection);
        const PinholeCamera camera = PlacedCamera(c.projection);
        EXPECT_NEAR(camera.GetPointDepth(PlacedFrame().TransformPoint(local)), c.depth, 1e-4f);
    }
}

// The solid angle, seen from the pinhole, of the film rectangle [x0, x1] × [y0, y1] at
// distance f.
double PlanarSolidAngle(double x0, double x1, double y0, double y1, double f) {
    // Gives the signed solid angle between the axis and a film corner; the four terms below add
    // and subtract these to cut out the rectangle. For the whole default film each corner
    // contributes atan(0.25 / sqrt(1.5)), about 0.2014, so the view covers about 0.805 steradians.
    const auto corner = [f](double x, double y) {
        return std::atan(x * y / (f * std::sqrt(x * x + y * y + f * f)));
    };
    return corner(x1, y1) - corner(x0, y1) - corner(x1, y0) + corner(x0, y0);
}

// A probability density over directions has to sum to 1 across the view. Each pixel contributes
// its density times its solid angle, and the solid angle is computed here without the camera's
// help, so a wrong normalisation or a missing cosine would move the total.
TEST(PinholeCamera, DirectionDensityIntegratesToOneOverTheView) {
    constexpr int kWidth = 40;
    constexpr int kHeight = 30;
    for (const char* projection : {"Planar", "Cylindrical", "Spherical"}) {
        SCOPED_TRACE(projection);
        PinholeCamera camera = PlacedCamera(projection);
        ASSERT_TRUE(Write(camera, "Resolution", ParameterValue("40x30")));
        const Film film = FilmOf(camera);
        const double f = film.focal;
        const double dx = film.width / kWidth, dy = film.height / kHeight;
        double total = 0;
        for (int j = 0; j < kHeight; ++j) {
            for (int i = 0; i < kWidth; ++i) {
                double solidAngle = 0;
                const std::string kind = projection;
                if (kind == "Planar") {
                    // Columns run from -20 to 19, so x0 and y0 are the pixel's lower edges on a
                    // film centred on the axis. The integer halves are exact because both sizes
                    // are even.
                    const double x0 = (i - kWidth / 2) * dx, y0 = (j - kHeight / 2) * dy;
                    solidAngle = PlanarSolidAngle(x0, x0 + dx, y0, y0 + dy, f);
                } else if (kind == "Cylindrical") {
                    const double y0 = (j - kHeight / 2) * dy;
                    // On the cylinder a pixel spans an equal share of the full turn in azimuth,
                    // and its height spans two elevations. The area of such a band on the unit
                    // sphere is the azimuth times the difference of the sines.
                    solidAngle = 2 * kPi / kWidth *
                                 (std::sin(std::atan((y0 + dy) / f)) - std::sin(std::atan(y0 / f)));
                } else {
                    // On the sphere the rows divide the half turn from pole to pole evenly, so the
                    // edges are angles already and need no arctangent.
                    const double step = kPi / kHeight, theta0 = (j - kHeight / 2) * step;
                    solidAngle = 2 * kPi / kWidth * (std::sin(theta0 + step) - std::sin(theta0));
                }
                const Ray ray = camera.GenerateRay(i + 0.5f, j + 0.5f);
                // The density is taken once, at the pixel's centre, and treated as constant across
                // it; the tolerance of 1e-3 covers that. The argument is a point in space on the
                // ray, not a direction vector.
                total += camera.GetDirectionDensity(ray.PointAt(3)) * solidAngle;
            }
        }
        EXPECT_NEAR(total, 1.0, 1e-3);
    }
}

TEST(PinholeCamera, DirectionDensityOfTheOtherCases) {
    const PinholeCamera planar = PlacedCamera("Planar");
    const Transform frame = PlacedFrame();
    // A point behind the planar camera is reached by none of its rays, so its density is 0.
    EXPECT_EQ(planar.GetDirectionDensity(frame.TransformPoint({0.1f, 0, -1})), 0.0f);
    // Along the axis the cosine is 1: f² / (W · H), 1 for the default film.
    EXPECT_NEAR(planar.GetDirectionDensity(frame.TransformPoint({0, 0, 4})), 1.0f, 1e-5f);
    PinholeCamera parallel = PlacedCamera("Parallel");
    parallel.SetFilmSize(0.5f, 0.25f, 1);
    // Parallel rays share one direction, so the density is spread over the film's area instead: 1
    // / (0.5 * 0.25) = 8, wherever the point lies in view.
    EXPECT_NEAR(parallel.GetDirectionDensity(frame.TransformPoint({0.1f, 0.2f, 3})), 8.0f, 1e-5f);
}

// Samples without a lens go through the pixel centre whatever the sample index, while lens rays
// jitter the position with one draw for x and one for y. The number of draws matters to callers
// that share a generator, since one extra draw would shift all the values after it.
TEST(PinholeCamera, APinholeDrawsNothingForSamplesAndTwoJittersForLensRays) {
    struct Case {
        const char* what;
        const char* projection;
        float fNumber;
    };
    // A parallel camera ignores its lens.
    const Case cases[] = {{"pinhole", "Planar", 0}, {"parallel with a lens", "Parallel", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PinholeCamera camera = PlacedCamera(c.projection);
        ASSERT_TRUE(Write(camera, "f-number", ParameterValue::Real(c.fNumber)));
        EXPECT_EQ(camera.GetLensSampleCount(), 1);
        // With an empty script any draw at all fails the test.
        ScriptedGenerator none({});
        const Ray centre = camera.GenerateRay(10.5f, 20.5f);
        for (int32_t i : {0, 1, 8}) {
            const Ray ray = camera.GenerateSampleRay(i, 10, 20, &none);
            ExpectPointNear(ray.origin, centre.origin, 1e-6f);
            ExpectPointNear(ray.direction, centre.direction, 1e-6f);
        }
        ExpectPointNear(camera.SampleLensPoint(&none), {1, -2, 3}, 0);
        EXPECT_EQ(none.draws, 0);

        ScriptedGenerator jitter({0.25f, 0.75f});
        float x = 10, y = 20;
        Point3D lens{9, 9, 9};
        const Ray ray = camera.GenerateLensRay(x, y, &jitter, &lens);
        EXPECT_EQ(jitter.draws, 2);
        // The first draw is added to x and the second to y: 10 + 0.25 and 20 + 0.75.
        EXPECT_EQ(x, 10.25f);
        EXPECT_EQ(y, 20.75f);
        ExpectPointNear(lens, {1, -2, 3}, 0);
        const Ray expected = camera.GenerateRay(10.25f, 20.75f);
        ExpectPointNear(ray.origin, expected.origin, 1e-6f);
        ExpectPointNear(ray.direction, expected.direction, 1e-6f);
    }
}

TEST(PinholeCamera, NullGeneratorDrawsFromTheProcessStream) {
    PinholeCamera camera;
    ASSERT_TRUE(Write(camera, "f-number", ParameterValue::Real(2)));
    // Seeding this object also sets the stream that a null generator draws from, which the rest of
    // the test relies on.
    RandomGenerator process;
    process.Seed(5489);
    const float first = process.NextFloat();
    const float second = process.NextFloat();
    EXPECT_NEAR(first, 0.8147237f, 1e-7f);  // MT19937's first word for its reference seed

    // The seed is set again before each use so that the next two draws are once more the values
    // first and second.
    process.Seed(5489);
    float x = 10, y = 20;
    camera.GenerateLensRay(x, y, nullptr, nullptr);
    EXPECT_EQ(x, 10 + first);
    EXPECT_EQ(y, 20 + second);

    process.Seed(5489);
    const Ray fromProcess = camera.GenerateSampleRay(4, 10, 20, nullptr);
    // Replaying the same two values through a script must give the identical origin, which shows
    // that the null generator takes the same path and the same draw order.
    ScriptedGenerator scripted({first, second});
    const Ray fromScript = camera.GenerateSampleRay(4, 10, 20, &scripted);
    ExpectPointNear(fromProcess.origin, fromScript.origin, 0);

    process.Seed(5489);
    const Point3D lens = camera.SampleLensPoint(nullptr);
    ScriptedGenerator again({first, second});
    ExpectPointNear(lens, camera.SampleLensPoint(&again), 0);
}

// The point where the pinhole ray through (x, y) is at the focus distance: on the plane
// z = Q, the cylinder of radius Q about Y or the sphere of radius Q, by projection.
Point3D FocusPoint(const PinholeCamera& camera, const char* projection, float x, float y) {
    const Ray pinhole = camera.GenerateRay(x, y);
    // The projection's geometry is simple only in camera coordinates, so the direction is turned
    // back by the frame first.
    const Point3D local = camera.GetFrame().InverseTransformVector(pinhole.direction);
    const std::string kind = projection;
    // Holds how far one unit of the ray parameter carries towards the focus surface: along z for
    // the plane, away from the Y axis for the cylinder, and in a straight line for the sphere.
    // Dividing the focus distance by it gives the parameter where the ray meets that surface.
    const float measure = kind == "Planar"        ? local.z
                          : kind == "Cylindrical" ? std::sqrt(local.x * local.x + local.z * local.z)
                                                  : Length(local);
    return pinhole.origin + pinhole.direction * (camera.GetFocusDistance() / measure);
}

float DistanceToLine(const Point3D& point, const Ray& ray) {
    // The cross product's length is the area of the parallelogram on the direction and the offset;
    // dividing by the base leaves the perpendicular distance.
    return Length(Cross(point - ray.origin, ray.direction)) / Length(ray.direction);
}

// A point at the focus distance is sharp only if all lens rays of a pixel meet there. The expected
// point comes from the pinhole ray through the pixel's centre, (37.5, 58.5) for pixel (37, 58),
// and each lens ray has to pass through it and end on it.
TEST(PinholeCamera, EveryLensSampleRayMeetsThePinholeRayAtTheFocusDistance) {
    struct Case {
        const char* projection;
        const char* diaphragm;
    };
    const Case cases[] = {{"Planar", "Circular"},
                          {"Planar", "Polygonal"},
                          {"Cylindrical", "Circular"},
                          {"Spherical", "Circular"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.projection << " " << c.diaphragm);
        PinholeCamera camera = PlacedCamera(c.projection);
        ASSERT_TRUE(Write(camera, "Diaphragm", ParameterValue(c.diaphragm)));
        ASSERT_TRUE(Write(camera, "f-number", ParameterValue::Real(2)));
        camera.SetFocusDistance(3);
        // Focal length over twice the f-number: 0.025 / 4 = 0.00625.
        const float radius = 0.025f / 2 * 0.5f;
        // "Lens Samples" counts each side of a grid, so the default of 3 gives 9 rays.
        ASSERT_EQ(camera.GetLensSampleCount(), 9);
        const Point3D focus = FocusPoint(camera, c.projection, 37.5f, 58.5f);
        for (int32_t i = 0; i < 9; ++i) {
            SCOPED_TRACE(i);
            // The two draws run in opposite directions over the samples, from (0, 0.95) to (0.8,
            // 0.15), so that the lens is hit in varied places.
            ScriptedGenerator jitter({0.1f * static_cast<float>(i), 0.95f - 0.1f * i});
            const Ray ray = camera.GenerateSampleRay(i, 37, 58, &jitter);
            EXPECT_EQ(jitter.draws, 2);
            EXPECT_LT(DistanceToLine(focus, ray), 1e-5f);
            ExpectPointNear(ray.end, focus, 1e-5f);
            EXPECT_EQ(ray.openStart, 0);
            EXPECT_EQ(ray.openEnd, 1);
            const Point3D offset = ray.origin - camera.GetFrame().translation;
            // The planar lens is a flat disc at right angles to the view axis, and points may lie
            // anywhere on it. Cameras that look all around have no such plane, so their lens
            // points lie on a sphere's surface at exactly the radius.
            if (std::string(c.projection) == "Planar") {
                EXPECT_LE(Length(offset), radius + 1e-6f);
                EXPECT_NEAR(Dot(offset, camera.GetFrame().Column(2)), 0, 1e-6f);
            } else {
                EXPECT_NEAR(Length(offset), radius, 1e-6f);
            }
        }
    }
}

TEST(PinholeCamera, LensSamplesAreStratifiedInAngleAndRadius) {
    PinholeCamera camera = CameraWith("Planar");
    ASSERT_TRUE(Write(camera, "f-number", ParameterValue::Real(2)));
    const float radius = 0.00625f;
    for (uint32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        ScriptedGenerator jitter({0.25f, 0.75f});
        const Ray ray = camera.GenerateSampleRay(static_cast<int32_t>(i), 0, 0, &jitter);
        // The camera stands at the origin with no rotation, so the ray's origin is the lens offset
        // itself.
        const Point3D local = ray.origin;
        // The sample index picks a cell of the 3 by 3 grid, its remainder for the angle and its
        // quotient for the radius, and the draws place the point inside that cell. Sample 5 gives
        // u = 2.25 / 3 = 0.75 and v = 1.75 / 3, about 0.583: an angle of 270 degrees and a radius
        // of about 0.00477.
        const double u = (i % 3 + 0.25) / 3, v = (i / 3 + 0.75) / 3;
        // The square root spreads the points evenly by area; a radius proportional to v would
        // crowd them at the centre.
        EXPECT_NEAR(std::hypot(local.x, local.y), radius * std::sqrt(v), 1e-7);
        double angle = std::atan2(local.y, local.x);
        // The arctangent answers between -pi and pi, while the expected angle runs from 0 to a
        // full turn.
        if (angle < 0) angle += 2 * kPi;
        EXPECT_NEAR(angle, 2 * kPi * u, 1e-4);
    }
}

TEST(PinholeCamera, LensPointsLieInsideTheAperture) {
    constexpr int kDraws = 2000;
    constexpr uint32_t kBlades = 5;
    const float radius = 0.00625f;
    for (const char* diaphragm : {"Circular", "Polygonal"}) {
        SCOPED_TRACE(diaphragm);
        PinholeCamera camera = CameraWith("Planar");
        ASSERT_TRUE(Write(camera, "Diaphragm", ParameterValue(diaphragm)));
        // The circular case sets the blades too; its points are still held to the full radius and
        // not to the polygon.
        ASSERT_TRUE(Write(camera, "Blades", ParameterValue::Integer(kBlades)));
        ASSERT_TRUE(Write(camera, "f-number", ParameterValue::Real(2)));
        RandomGenerator generator;
        generator.Seed(7);
        // The apothem is the distance from the centre to the middle of an edge. With five blades
        // the step is 72 degrees, so it is 0.00625 * cos(36 degrees), about 0.00506.
        const double step = 2 * kPi / kBlades, apothem = radius * std::cos(step / 2);
        double farthest = 0;
        for (int k = 0; k < kDraws; ++k) {
            const Point3D local = camera.SampleLensPoint(&generator);
            ASSERT_EQ(local.z, 0.0f);
            const double r = std::hypot(local.x, local.y);
            farthest = std::max(farthest, r);
            ASSERT_LE(r, radius * 1.0001);
            if (std::string(diaphragm) == "Polygonal") {
                // Inside every edge of the pentagon whose first corner lies on X.
                for (uint32_t e = 0; e < kBlades; ++e) {
                    // With a corner on X, the first edge faces 36 degrees and each further one
                    // another 72. A point is inside the polygon when its distance along each of
                    // these normals is at most the apothem.
                    const double normal = (e + 0.5) * step;
                    ASSERT_LE(local.x * std::cos(normal) + local.y * std::sin(normal),
                              apothem * 1.0001);
                }
            }
        }
        // The draws reach out towards the rim.
        EXPECT_GT(farthest, 0.95 * (std::string(diaphragm) == "Polygonal" ? apothem : radius));
    }
}

// The second draw sets the height on the sphere and the first the angle around world z. The camera
// is placed with a rotation, so the expected offsets along world axes show that the frame moves
// the sphere but does not turn it.
TEST(PinholeCamera, AroundViewLensPointsLieOnASphereInWorldAxes) {
    for (const char* projection : {"Cylindrical", "Spherical"}) {
        SCOPED_TRACE(projection);
        PinholeCamera camera = PlacedCamera(projection);
        ASSERT_TRUE(Write(camera, "f-number", ParameterValue::Real(2)));
        // v = 1 is the top of the sphere: world +z, whatever the frame's rotation.
        ScriptedGenerator top({0.3f, 1.0f});
        ExpectPointNear(camera.SampleLensPoint(&top), {1, -2, 3 + 0.00625f}, 1e-6f);
        // v = 1/2, u = 1/4: the equator at world +y.
        ScriptedGenerator side({0.25f, 0.5f});
        ExpectPointNear(camera.SampleLensPoint(&side), {1, -2 + 0.00625f, 3}, 1e-6f);
    }
}

TEST(PinholeCamera, ProjectThroughLensFindsThePixelOfALensRay) {
    struct Case {
        const char* projection;
        std::vector<float> along;  // ray parameters of the points projected
    };
    // Off the focus distance only the planar formula follows the lens ray exactly.
    const Case cases[] = {{"Planar", {0.3f, 1, 2.5f}}, {"Cylindrical", {1}}, {"Spherical", {1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.projection);
        PinholeCamera camera = PlacedCamera(c.projection);
        ASSERT_TRUE(Write(camera, "Resolution", ParameterValue("200x150")));
        ASSERT_TRUE(Write(camera, "f-number", ParameterValue::Real(2)));
        camera.SetFocusDistance(3);
        // The first pair jitters the pixel and the second picks the lens point; swapping the pairs
        // would break the expected positions below.
        ScriptedGenerator draws({0.25f, 0.75f, 0.125f, 0.64f});
        float x = 61, y = 42;
        Point3D lens{};
        const Ray ray = camera.GenerateLensRay(x, y, &draws, &lens);
        EXPECT_EQ(draws.draws, 4);
        EXPECT_EQ(x, 61.25f);
        EXPECT_EQ(y, 42.75f);
        ExpectPointNear(lens, ray.origin, 0);
        if (std::string(c.projection) == "Planar") {
            // u = 1/8 and v = 0.64: radius 0.8 R at 45 degrees.
            const Point3D local = camera.GetFrame().InverseTransformPoint(lens);
            // The square root of v = 0.64 is 0.8, and at 45 degrees both coordinates are the
            // radius times the root of one half, about 0.00354.
            const float leg = 0.8f * 0.00625f * std::sqrt(0.5f);
            ExpectPointNear(local, {leg, leg, 0}, 1e-6f);
        }
        for (float t : c.along) {
            SCOPED_TRACE(t);
            // The lens point is passed by reference and may be replaced, so each round works on a
            // copy. For these projections it must come back unchanged.
            Point3D through = lens;
            Point2D image{};
            ASSERT_TRUE(camera.ProjectThroughLens(ray.PointAt(t), through, image));
            ExpectImageNear(image, x, y, 2e-3f);
            ExpectPointNear(through, lens, 0);
        }
    }
}

// A NaN coordinate makes every ordered comparison false, so a bounds check written as a test for
// being outside would let it through. The projections have to refuse it and leave the image point
// as it was.
TEST(PinholeCamera, PointsWithoutADirectionHaveNoPixel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const char* projection : {"Planar", "Cylindrical", "Spherical", "Parallel"}) {
        SCOPED_TRACE(projection);
        PinholeCamera camera = PlacedCamera(projection);
        Point2D image{-7, -7};
        EXPECT_FALSE(camera.Project({nan, 0, 1}, image));
        ASSERT_TRUE(Write(camera, "f-number", ParameterValue::Real(2)));
        // The camera's own position: through a lens there is nothing to focus.
        Point3D lens = camera.GetFrame().translation;
        // The parallel view ignores the lens, so the case of nothing to focus does not arise for
        // it.
        if (std::string(projection) != "Parallel") {
            EXPECT_FALSE(camera.ProjectThroughLens(camera.GetFrame().translation, lens, image));
        }
        EXPECT_FALSE(camera.ProjectThroughLens({nan, nan, nan}, lens, image));
        ExpectImageNear(image, -7, -7, 0);
    }
}

// Parallel rays each start at their own place on the view plane, so the lens point is an output:
// the point moved along the axis to z = 0. Pixels are 0.000125 wide, so x = 0.005 is 40 pixels
// right of the centre at 100 and y = -0.0025 is 20 below it, giving (140, 80).
TEST(PinholeCamera, ProjectThroughLensOfAParallelCameraReplacesTheLensPoint) {
    PinholeCamera camera = PlacedCamera("Parallel");
    ASSERT_TRUE(Write(camera, "f-number", ParameterValue::Real(2)));
    const Transform frame = PlacedFrame();
    Point3D lens{9, 9, 9};
    Point2D image{};
    ASSERT_TRUE(
        camera.ProjectThroughLens(frame.TransformPoint({0.005f, -0.0025f, 4}), lens, image));
    ExpectPointNear(lens, frame.TransformPoint({0.005f, -0.0025f, 0}), 1e-6f);
    // A pixel is 1/8000 of a unit here: the rounding of the placed point shows.
    ExpectImageNear(image, 140, 80, 4e-3f);
    // A point outside the view area is refused and leaves both outputs alone.
    Point3D kept{9, 9, 9};
    // Half the film is 0.0125, so x = 0.02 lies outside the view.
    EXPECT_FALSE(camera.ProjectThroughLens(frame.TransformPoint({0.02f, 0, 4}), kept, image));
    ExpectPointNear(kept, {9, 9, 9}, 0);
    ExpectImageNear(image, 140, 80, 4e-3f);
}

TEST(PinholeCamera, ProjectThroughLensOfAPinholeIgnoresTheLensPoint) {
    const PinholeCamera camera = PlacedCamera("Planar");
    const Point3D point = PlacedFrame().TransformPoint({0.1f, 0.2f, 1});
    Point3D lens{5, 5, 5};
    Point2D through{}, direct{};
    ASSERT_TRUE(camera.ProjectThroughLens(point, lens, through));
    ASSERT_TRUE(camera.Project(point, direct));
    // No tolerance is given, because with a closed lens both calls must arrive at the same
    // numbers.
    ExpectImageNear(through, direct.x, direct.y, 0);
    ExpectPointNear(lens, {5, 5, 5}, 0);
}

// The f-number stays fixed and the radius follows: focal length over twice the f-number. At 5 this
// is 25 / 10 = 2.5, with the focal length doubled 5, and after SetFilmSize with 0.1 it is 100 / 10
// = 10. The radius reads in the same thousandfold scale as the focal length parameter.
TEST(PinholeCamera, FNumberAndLensRadiusSetEachOther) {
    PinholeCamera camera;
    ASSERT_TRUE(Write(camera, "f-number", ParameterValue::Real(5)));
    EXPECT_NEAR(Real(Read(camera, "Lens Radius")), 2.5f, 1e-5f);
    EXPECT_EQ(camera.GetLensSampleCount(), 9);
    // The focal length carries the radius along.
    ASSERT_TRUE(Write(camera, "Focal Length (mm)", ParameterValue::Integer(50)));
    EXPECT_NEAR(Real(Read(camera, "Lens Radius")), 5.0f, 1e-5f);
    camera.SetFilmSize(0.025f, 0.025f, 0.1f);
    EXPECT_NEAR(Real(Read(camera, "Lens Radius")), 10.0f, 1e-5f);

    PinholeCamera other;
    ASSERT_TRUE(Write(other, "Lens Radius", ParameterValue::Real(2.5f)));
    EXPECT_NEAR(Real(Read(other, "f-number")), 5.0f, 1e-5f);
    ASSERT_TRUE(Write(other, "Lens Radius", ParameterValue::Real(0)));
    // A radius of 0 has no finite f-number, so it reads as the text that also closes the lens.
    EXPECT_EQ(Text(Read(other, "f-number")), "Pinhole");
}

TEST(PinholeCamera, FNumberTexts) {
    // For refused values fNumber is 2, the setting made before the attempt, which must survive.
    // Texts have to be one whole finite decimal number, with spaces around it allowed, or one of
    // the two exact words; hexadecimal, a comma and trailing words fail, as do values that
    // overflow.
    struct Case {
        ParameterValue value;
        bool accepted;
        float fNumber;  // 0: reads back as "Pinhole"
    };
    const Case cases[] = {
        {ParameterValue("Pinhole"), true, 0},
        {ParameterValue("Infinite"), true, 0},
        {ParameterValue("5.6"), true, 5.6f},
        {ParameterValue(" 8 "), true, 8},
        {ParameterValue::Integer(4), true, 4},
        {ParameterValue("pinhole"), false, 2},
        {ParameterValue("f/8"), false, 2},
        {ParameterValue(""), false, 2},
        {ParameterValue(" 8 stops"), false, 2},
        {ParameterValue("1.5abc"), false, 2},
        {ParameterValue("1,5"), false, 2},
        {ParameterValue("nan"), false, 2},
        {ParameterValue("inf"), false, 2},
        {ParameterValue("1e309"), false, 2},
        {ParameterValue("0x10"), false, 2},
        {ParameterValue("yes"), false, 2},
        {ParameterValue::Real(std::numeric_limits<float>::infinity()), false, 2},
        {ParameterValue::Real(std::numeric_limits<float>::quiet_NaN()), false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.GetType() == ParameterType::kString ? c.value.GetString().CStr()
                                                                 : "Integer");
        PinholeCamera camera;
        ASSERT_TRUE(Write(camera, "f-number", ParameterValue::Real(2)));
        EXPECT_EQ(Write(camera, "f-number", c.value), c.accepted);
        if (c.fNumber == 0) {
            EXPECT_EQ(Text(Read(camera, "f-number")), "Pinhole");
            EXPECT_EQ(Real(Read(camera, "Lens Radius")), 0.0f);
        } else {
            EXPECT_NEAR(Real(Read(camera, "f-number")), c.fNumber, 1e-6f);
            // Half the default focal length of 25 is 12.5, so 5.6 gives about 2.232 and 8 gives
            // 1.5625.
            EXPECT_NEAR(Real(Read(camera, "Lens Radius")), 12.5f / c.fNumber, 1e-4f);
        }
    }
}

// The cameras' refusals: a parameter write whose context holds a kernel reports on that
// kernel's log, anything else on the process log. Both are recorded here.
class CameraLog {
  public:
    // Members are initialised in the order of their declaration, so log has its value before the
    // context receives it here. Moving log below m_context would hand over an uninitialised
    // pointer.
    CameraLog() : m_context(false, Handle<LogStream>(log)) {}
    // Not copyable: a copy would point at the same recording log, and taking the text from one
    // would empty the other.
    CameraLog(const CameraLog&) = delete;
    CameraLog& operator=(const CameraLog&) = delete;
    /// A write with the test's kernel in its context.
    bool Write(Module& module, const char* name, const ParameterValue& value) {
        return module.SetParameter(name, value, &m_context.group);
    }
    /// The refusal line for a resolution text.
    static std::string Refusal(const std::string& text) {
        // Takes the text exactly as it was written, since the message quotes the input and not the
        // parsed numbers.
        return "Error: Resolution \"" + text +
               "\" is refused: it must be PxL with each side 1 to 65536 and at most 268435456 "
               "pixels; the camera keeps its resolution.\n";
    }
    /// What the kernel's log was given since the last call.
    std::string Take() { return std::exchange(log->text, std::string()); }
    /// What the process log was given since the last call.
    std::string TakeProcess() {
        // The process capture keeps all it has recorded, so the part already returned is skipped
        // by position. The kernel's log, in contrast, is emptied on each take.
        const std::string text = m_process.Text().substr(m_processTaken);
        m_processTaken = m_process.Text().size();
        return text;
    }

    // Kept as a plain pointer beside the handle given to the context, so that the recorded text
    // can be reached without a cast.
    test_support::RecordingLog* log = new test_support::RecordingLog();

  private:
    test_support::KernelContext m_context;
    test_support::ProcessLogCapture m_process;
    size_t m_processTaken = 0;
};

// A resolution is two whole numbers joined by a small x, with spaces allowed before each number.
// The limits have to hold on the values as written: several cases wrap round to small, acceptable
// sizes if they are cut to 32 or 64 bits.
TEST(PinholeCamera, ResolutionTexts) {
    struct Case {
        const char* text;
        bool accepted;
        int32_t width, height;
    };
    const Case cases[] = {
        {"640x480", true, 640, 480},
        {"320x200 extra", false, 0, 0},
        {"640x480abc", false, 0, 0},
        {"640x480x2", false, 0, 0},
        {"640.5x480", false, 0, 0},
        {" 800x 600", true, 800, 600},
        {"640 480", false, 0, 0},
        {"640X480", false, 0, 0},
        {"640", false, 0, 0},
        {"x480", false, 0, 0},
        {"", false, 0, 0},
        {"0x0", false, 0, 0},
        {"0x480", false, 0, 0},
        {"640x0", false, 0, 0},
        {"4294967295x2", false, 0, 0},
        {"1x1", true, 1, 1},
        {"65536x4096", true, 65536, 4096},  // exactly the pixel limit
        {"16384x16384", true, 16384, 16384},
        {"65536x1", true, 65536, 1},
        {"65537x1", false, 0, 0},      // one column beyond the side limit
        {"16384x16385", false, 0, 0},  // one row beyond the pixel limit
        {"65536x65537", false, 0, 0},  // 65,536 pixels in 32 bits
        {"99999999x99999999", false, 0, 0},
        {"4294967297x1", false, 0, 0},            // 1 x 1 in 32 bits
        {"18446744073709551617x1", false, 0, 0},  // beyond 64 bits
        {"-1x5", false, 0, 0},
    };
    CameraLog log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PinholeCamera camera;
        // Factors other than 1 make both outcomes visible: an accepted size resets them to 1, a
        // refused one keeps them.
        camera.SetSuperSampling(2, 3);
        EXPECT_EQ(log.Write(camera, "Resolution", ParameterValue(c.text)), c.accepted);
        EXPECT_EQ(log.Take(), c.accepted ? "" : CameraLog::Refusal(c.text));
        // These writes carry a kernel in their context, so nothing may reach the process log.
        EXPECT_EQ(log.TakeProcess(), "");
        int32_t sx = 0, sy = 0;
        camera.GetSuperSampling(sx, sy);
        if (c.accepted) {
            EXPECT_EQ(camera.GetWidth(), c.width);
            EXPECT_EQ(camera.GetHeight(), c.height);
            EXPECT_EQ(sx, 1);
            EXPECT_EQ(sy, 1);
            EXPECT_EQ(Text(Read(camera, "Resolution")),
                      std::to_string(c.width) + "x" + std::to_string(c.height));
            // The film height stays at 0.025 and the width follows the aspect ratio: 640x480 gives
            // about 0.0333.
            EXPECT_NEAR(FilmOf(camera).width, 0.025f * c.width / c.height, 1e-8f);
        } else {
            // The untouched base of 200x200 times the factors 2 and 3.
            EXPECT_EQ(camera.GetWidth(), 400);
            EXPECT_EQ(camera.GetHeight(), 600);
            EXPECT_EQ(sx, 2);
            EXPECT_EQ(sy, 3);
            EXPECT_EQ(Text(Read(camera, "Resolution")), "200x200");
            EXPECT_EQ(FilmOf(camera).width, 0.025f);
        }
    }
    PinholeCamera camera;
    EXPECT_FALSE(log.Write(camera, "Resolution", ParameterValue::Integer(640)));
    // A value that is not a text is refused with an empty quotation.
    EXPECT_EQ(log.Take(), CameraLog::Refusal(""));
    // Without a kernel in the context the refusal goes to the process log.
    EXPECT_FALSE(Write(camera, "Resolution", ParameterValue("0x0")));
    EXPECT_EQ(log.Take(), "");
    EXPECT_EQ(log.TakeProcess(), CameraLog::Refusal("0x0"));
}

TEST(PinholeCamera, SetResolutionRefusesSizesBeyondTheImageLimits) {
    struct Case {
        int32_t width, height;
        bool accepted;
    };
    const Case cases[] = {{65536, 65537, false}, {2147483647, 2147483647, false},
                          {65537, 1, false},     {16384, 16385, false},
                          {65536, 4096, true},   {1, 1, true}};
    CameraLog log;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        PinholeCamera camera;
        // The outcome is observed through the log and the parameter, as the direct call has no
        // context and its refusal goes to the process log. The accepted 65536x4096 has 268435456
        // pixels, exactly the limit named in the message.
        camera.SetResolution(c.width, c.height);
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(log.TakeProcess(), c.accepted ? "" : CameraLog::Refusal(size));
        EXPECT_EQ(log.Take(), "");
        EXPECT_EQ(Text(Read(camera, "Resolution")), c.accepted ? size : "200x200");
    }
}

// The size reported to renderers is the base size times the factors, 64 * 2 by 48 * 3, while the
// parameter goes on reading the base.
TEST(PinholeCamera, SuperSamplingMultipliesTheBaseSize) {
    PinholeCamera camera;
    ASSERT_TRUE(Write(camera, "Resolution", ParameterValue("64x48")));
    camera.SetSuperSampling(2, 3);
    EXPECT_EQ(camera.GetWidth(), 128);
    EXPECT_EQ(camera.GetHeight(), 144);
    EXPECT_EQ(Text(Read(camera, "Resolution")), "64x48");
    // Sizes and factors below 1 are ignored.
    camera.SetSuperSampling(0, 2);
    // Sizes below 1 leave the camera alone: the factors read next are still 2 and 3, which an
    // accepted resolution would have reset.
    camera.SetResolution(0, 10);
    camera.SetResolution(10, -1);
    int32_t sx = 0, sy = 0;
    camera.GetSuperSampling(sx, sy);
    EXPECT_EQ(sx, 2);
    EXPECT_EQ(sy, 3);
    camera.SetResolution(30, 10);
    // The new size is not multiplied by 2: setting a resolution also returned the factors to 1.
    EXPECT_EQ(camera.GetWidth(), 30);
    EXPECT_EQ(camera.GetHeight(), 10);
    EXPECT_NEAR(FilmOf(camera).width, 0.075f, 1e-8f);
}

TEST(PinholeCamera, FilmParametersAndTheirCouplings) {
    PinholeCamera camera;
    ASSERT_TRUE(Write(camera, "Resolution", ParameterValue("640x480")));
    ASSERT_TRUE(Write(camera, "Film Height (mm)", ParameterValue::Real(36)));
    Film film = FilmOf(camera);
    EXPECT_NEAR(film.height, 0.036f, 1e-9f);
    // The width follows the height by the aspect ratio: 36 * 640 / 480 = 48.
    EXPECT_NEAR(film.width, 0.048f, 1e-8f);
    EXPECT_NEAR(Real(Read(camera, "Film Height (mm)")), 36.0f, 1e-4f);

    // "Focal Length" counts standard 25 mm lenses and resets the film height.
    ASSERT_TRUE(Write(camera, "Focal Length", ParameterValue::Integer(2)));
    film = FilmOf(camera);
    EXPECT_NEAR(film.focal, 0.05f, 1e-9f);
    EXPECT_EQ(film.height, 0.025f);
    EXPECT_NEAR(film.width, 0.025f * 640 / 480, 1e-8f);
    // "Focal Length" can be written but not read, and the failed read must leave the caller's
    // value as it was.
    ParameterValue untouched = ParameterValue::Integer(7);
    EXPECT_FALSE(camera.GetParameter("Focal Length", untouched, nullptr));
    EXPECT_EQ(untouched.GetInteger(), 7);

    // "View Area" sets film height and focal length at once, in scene units, and leaves the
    // lens radius where it was.
    ASSERT_TRUE(Write(camera, "f-number", ParameterValue::Real(5)));
    // Remembered so that it can be compared after the view area has changed the focal length;
    // through "Focal Length (mm)" the radius would have followed.
    const float radius = Real(Read(camera, "Lens Radius"));
    ASSERT_TRUE(Write(camera, "View Area", ParameterValue::Integer(10)));
    film = FilmOf(camera);
    EXPECT_EQ(film.height, 10.0f);
    EXPECT_EQ(film.focal, 10.0f);
    EXPECT_NEAR(film.width, 10.0f * 640 / 480, 1e-5f);
    EXPECT_EQ(Real(Read(camera, "View Area")), 10.0f);
    // Ten scene units, read back through the parameter that shows a thousand times the stored
    // length.
    EXPECT_NEAR(Real(Read(camera, "Focal Length (mm)")), 10000.0f, 1e-2f);
    EXPECT_EQ(Real(Read(camera, "Lens Radius")), radius);

    ASSERT_TRUE(Write(camera, "Focus Distance", ParameterValue::Real(3.5f)));
    EXPECT_EQ(camera.GetFocusDistance(), 3.5f);
}

TEST(PinholeCamera, CountsAreClampedToTheirBounds) {
    struct Case {
        const char* name;
        ParameterValue value;
        // The value read back after the write. Reals are cut to whole numbers, 2.9 becoming 2.
        // Lens samples stay between 1 and 4096, and blades have a lower bound of 3, to which a
        // negative count is raised as well.
        int32_t stored;
    };
    const Case cases[] = {
        {"Lens Samples", ParameterValue::Integer(0), 1},
        {"Lens Samples", ParameterValue::Integer(4), 4},
        {"Lens Samples", ParameterValue::Real(2.9f), 2},
        {"Lens Samples", ParameterValue::Integer(4096), 4096},
        {"Lens Samples", ParameterValue::Integer(100000), 4096},
        {"Blades", ParameterValue::Integer(2), 3},
        {"Blades", ParameterValue::Integer(-1), 3},
        {"Blades", ParameterValue::Integer(7), 7},
        {"Lens Samples", ParameterValue("5"), 5},
        {"Blades", ParameterValue(" 8 "), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " " << c.value.GetReal());
        PinholeCamera camera;
        ASSERT_TRUE(Write(camera, c.name, c.value));
        EXPECT_EQ(Integer(Read(camera, c.name)), c.stored);
    }
    PinholeCamera camera;
    // Texts are read whole: "12abc" is no count.
    test_support::ExpectOddTextsRefused(camera, {"Lens Samples", "Blades"});
    for (const char* text : {"12abc", "6 blades", "5x"}) {
        EXPECT_FALSE(Write(camera, "Blades", ParameterValue(text))) << text;
        EXPECT_FALSE(Write(camera, "Lens Samples", ParameterValue(text))) << text;
    }
    EXPECT_EQ(Integer(Read(camera, "Blades")), 6);
    EXPECT_EQ(Integer(Read(camera, "Lens Samples")), 3);
    ASSERT_TRUE(Write(camera, "Lens Samples", ParameterValue::Integer(100000)));
    ASSERT_TRUE(Write(camera, "f-number", ParameterValue::Real(2)));
    // The count is the square of the setting: 4096 * 4096 = 16777216 still fits a 32-bit integer,
    // which the upper bound guarantees.
    EXPECT_EQ(camera.GetLensSampleCount(), 4096 * 4096);
}

// A negative count is refused without a message and the old value of 7 stays, whereas a count
// above the bound is accepted, cut to 4096 and reported by a warning. Exactly 4096 is within the
// bound and causes none.
TEST(PinholeCamera, LensSamplesRefuseNegativesAndWarnAboveTheirBound) {
    CameraLog log;
    PinholeCamera camera;
    ASSERT_TRUE(log.Write(camera, "Lens Samples", ParameterValue::Integer(7)));
    // A negative count read as unsigned would ask for billions of rays a pixel.
    for (const ParameterValue& value :
         {ParameterValue::Integer(-1), ParameterValue::Integer(-46341),
          ParameterValue::Integer(INT32_MIN), ParameterValue::Real(-2.5f)}) {
        SCOPED_TRACE(value.GetReal());
        EXPECT_FALSE(log.Write(camera, "Lens Samples", value));
        EXPECT_EQ(Integer(Read(camera, "Lens Samples")), 7);
    }
    EXPECT_EQ(log.Take(), "");
    ASSERT_TRUE(log.Write(camera, "Lens Samples", ParameterValue::Integer(46340)));
    EXPECT_EQ(Integer(Read(camera, "Lens Samples")), 4096);
    EXPECT_EQ(log.Take(), "Warning: Lens Samples 46340 above 4096 taken as 4096.\n");
    ASSERT_TRUE(log.Write(camera, "Lens Samples", ParameterValue::Integer(4096)));
    EXPECT_EQ(log.Take(), "");
    EXPECT_EQ(log.TakeProcess(), "");
}

TEST(PinholeCamera, ProjectionAndDiaphragmTakeTheirNames) {
    struct Case {
        const char* name;
        ParameterValue value;
        bool accepted;
        // For refused writes this is the value held before. Projections also accept their index
        // from 0 to 3, in the order Planar, Cylindrical, Spherical, Parallel, but only as an
        // integer: a boolean and a real are refused. The diaphragm takes no index.
        const char* reads;
    };
    const Case cases[] = {
        {"Projection", ParameterValue("Cylindrical"), true, "Cylindrical"},
        {"Projection", ParameterValue("Parallel"), true, "Parallel"},
        {"Projection", ParameterValue::Integer(2), true, "Spherical"},
        {"Projection", ParameterValue::Integer(3), true, "Parallel"},
        {"Projection", ParameterValue::Integer(0), true, "Planar"},
        {"Projection", ParameterValue::Integer(4), false, "Cylindrical"},
        {"Projection", ParameterValue::Integer(-1), false, "Cylindrical"},
        {"Projection", ParameterValue("planar"), false, "Cylindrical"},
        {"Projection", ParameterValue::Boolean(true), false, "Cylindrical"},
        {"Projection", ParameterValue::Real(1), false, "Cylindrical"},
        {"Diaphragm", ParameterValue("Polygonal"), true, "Polygonal"},
        {"Diaphragm", ParameterValue("polygonal"), false, "Circular"},
        {"Diaphragm", ParameterValue::Integer(1), false, "Circular"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " " << c.reads << " " << c.accepted);
        PinholeCamera camera;
        // Starts from a projection other than the default, so a refusal that reset the parameter
        // to "Planar" would be seen.
        ASSERT_TRUE(Write(camera, "Projection", ParameterValue("Cylindrical")));
        EXPECT_EQ(Write(camera, c.name, c.value), c.accepted);
        EXPECT_EQ(Text(Read(camera, c.name)), c.reads);
    }
    PinholeCamera camera;
    ASSERT_TRUE(Write(camera, "Projection", ParameterValue("Parallel")));
    EXPECT_FALSE(camera.IsPerspective());
}

TEST(PinholeCamera, FrameIsOrthonormalisedKeepingItsZAxis) {
    PinholeCamera camera;
    Transform skewed;
    skewed.SetColumn(0, {2, 0.5f, 1});
    skewed.SetColumn(1, {1, 3, 0});
    skewed.SetColumn(2, {0, 3, 4});
    skewed.translation = {4, 5, 6};
    skewed.type = Transform::kGeneral;
    ASSERT_TRUE(Write(camera, "Frame", ParameterValue::FromTransform(skewed)));
    const Transform frame = Read(camera, "Frame").GetTransform();
    EXPECT_EQ(frame.type, Transform::kOrthonormal);
    // The third axis keeps its direction and is divided by its length: (0, 3, 4) has length 5.
    ExpectPointNear(frame.Column(2), {0, 0.6f, 0.8f}, 1e-6f);
    ExpectPointNear(frame.translation, {4, 5, 6}, 0);
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(Length(frame.Column(a)), 1, 1e-6f);
        // Taking the next index modulo 3 covers the three pairs 0-1, 1-2 and 2-0.
        EXPECT_NEAR(Dot(frame.Column(a), frame.Column((a + 1) % 3)), 0, 1e-6f);
    }
    // A value of another type resets the frame to the identity.
    ASSERT_TRUE(Write(camera, "Frame", ParameterValue::Real(1)));
    const Transform reset = camera.GetFrame();
    ExpectPointNear(reset.translation, {0, 0, 0}, 0);
    ExpectPointNear(reset.Column(0), {1, 0, 0}, 0);
    ExpectPointNear(reset.Column(2), {0, 0, 1}, 0);
}

// Names have to match exactly, including case. Each of the four ways of asking has its own sign of
// an unknown name: false for reading and writing, an empty description and an empty list of
// options. The value passed to the read keeps its 7.
TEST(PinholeCamera, UnknownNamesAreRefused) {
    PinholeCamera camera;
    ParameterValue value = ParameterValue::Integer(7);
    for (const char* name : {"Nothing", "focus distance", "Focal length (mm)", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(camera.GetParameter(name, value, nullptr));
        EXPECT_FALSE(Write(camera, name, ParameterValue::Real(2)));
        EXPECT_TRUE(camera.GetParameterDescription(name, nullptr).IsEmpty());
        EXPECT_EQ(camera.GetParameterOptions(name, nullptr).Size(), 0);
    }
    EXPECT_EQ(value.GetInteger(), 7);
    EXPECT_EQ(camera.GetFocusDistance(), 1.0f);
}

TEST(PinholeCamera, DescriptionsAndOptions) {
    PinholeCamera camera;
    const std::string fNumber = camera.GetParameterDescription("f-number", nullptr).CStr();
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the text begins with the sentence.
    EXPECT_EQ(fNumber.rfind("The f-number corresponds to focal length - lens diameter ratio.", 0),
              0u);
    EXPECT_EQ(std::count(fNumber.begin(), fNumber.end(), '\n'), 2);
    EXPECT_STREQ(camera.GetParameterDescription("Diaphragm", nullptr).CStr(),
                 "The generic shape of the lens.");
    // Hidden "Lens Radius" has a text, "View Area" none.
    EXPECT_FALSE(camera.GetParameterDescription("Lens Radius", nullptr).IsEmpty());
    EXPECT_TRUE(camera.GetParameterDescription("View Area", nullptr).IsEmpty());
    for (const char* name : {"Focal Length (mm)", "Film Height (mm)", "Resolution", "Frame",
                             "Focus Distance", "Lens Samples", "Blades", "Projection"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(camera.GetParameterDescription(name, nullptr).IsEmpty());
    }

    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"Resolution",
         {"200x200", "320x200", "320x240", "500x500", "512x384", "640x480", "768x576", "800x600",
          "1024x768", "1280x1024", "1600x1200", "2048x1536", "2816x2112"}},
        {"Projection", {"Planar", "Cylindrical", "Spherical", "Parallel"}},
        {"Diaphragm", {"Circular", "Polygonal"}},
        {"f-number", {"1", "1.4", "2", "2.8", "4", "5.6", "8", "16", "22", "Pinhole"}},
        {"Blades", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Array<ParameterValue> options = camera.GetParameterOptions(c.name, nullptr);
        // Stops the test if the counts differ, since the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(options.Size(), static_cast<int32_t>(c.options.size()));
        for (uint32_t i = 0; i < c.options.size(); ++i) {
            EXPECT_EQ(Text(options[i]), c.options[i]);
            // Every preset is a value the parameter accepts.
            PinholeCamera target;
            EXPECT_TRUE(Write(target, c.name, options[i]));
        }
    }
}

// The film group depends on the projection: a parallel camera shows one view area in place of film
// height and focal length. The other two groups stay the same. Indices past the end give an empty
// text or a size of 0 and do not fail.
TEST(PinholeCamera, GroupsShowTheViewAreaForAParallelCamera) {
    struct Case {
        const char* projection;
        std::vector<std::string> film;
    };
    const Case cases[] = {
        {"Planar", {"Resolution", "Film Height (mm)", "Focal Length (mm)"}},
        {"Parallel", {"Resolution", "View Area"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.projection);
        PinholeCamera camera;
        ASSERT_TRUE(Write(camera, "Projection", ParameterValue(c.projection)));
        ASSERT_EQ(camera.GetParameterGroupCount(), 3u);
        const std::vector<std::vector<std::string>> groups = {
            c.film,
            {"f-number", "Focus Distance", "Lens Samples"},
            {"Projection", "Diaphragm", "Blades"}};
        const char* names[] = {"Film", "Lens", "Geometry"};
        for (uint32_t g = 0; g < 3; ++g) {
            SCOPED_TRACE(g);
            EXPECT_STREQ(camera.GetParameterGroupName(g).CStr(), names[g]);
            ASSERT_EQ(camera.GetParameterGroupSize(g), groups[g].size());
            for (uint32_t i = 0; i < groups[g].size(); ++i) {
                EXPECT_EQ(camera.GetParameterGroupItem(g, i).CStr(), groups[g][i]);
                EXPECT_TRUE(camera.GetParameterGroupItemFlag(g, i));
            }
            EXPECT_TRUE(camera.GetParameterGroupItem(g, 3).IsEmpty());
        }
        // The third film item still answers when the group shows two.
        EXPECT_STREQ(camera.GetParameterGroupItem(0, 2).CStr(), "Focal Length (mm)");
        EXPECT_EQ(camera.GetParameterGroupSize(3), 0u);
        EXPECT_TRUE(camera.GetParameterGroupName(3).IsEmpty());
        EXPECT_TRUE(camera.GetParameterGroupItem(3, 0).IsEmpty());
    }
}

// Each field is given a value other than its default, so one that was forgotten in copying would
// show. The resolution comes first because setting it resets the super sampling and recomputes the
// film width, which the next two calls then change.
TEST(PinholeCamera, CloneCopiesEveryFieldAndStaysIndependent) {
    PinholeCamera camera;
    camera.SetLabel("front");
    camera.SetFrame(PlacedFrame());
    ASSERT_TRUE(Write(camera, "Resolution", ParameterValue("64x48")));
    camera.SetSuperSampling(2, 3);
    camera.SetFilmSize(0.03f, 0.02f, 0.04f);  // a width off the aspect rule
    ASSERT_TRUE(Write(camera, "f-number", ParameterValue::Real(4)));
    camera.SetFocusDistance(2.5f);
    ASSERT_TRUE(Write(camera, "Lens Samples", ParameterValue::Integer(5)));
    ASSERT_TRUE(Write(camera, "Blades", ParameterValue::Integer(7)));
    ASSERT_TRUE(Write(camera, "Diaphragm", ParameterValue("Polygonal")));
    ASSERT_TRUE(Write(camera, "Projection", ParameterValue("Cylindrical")));

    const Handle<Module> module = camera.Clone();
    ASSERT_FALSE(module.IsEmpty());
    Camera& copy = *Handle<Camera>::StaticCast(module);
    EXPECT_STREQ(copy.GetName().CStr(), "Pinhole Camera");
    EXPECT_STREQ(copy.GetLabel().CStr(), "front");
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(copy.GetFrame().m[i], PlacedFrame().m[i]);
    ExpectPointNear(copy.GetFrame().translation, {1, -2, 3}, 0);
    EXPECT_EQ(copy.GetWidth(), 128);
    EXPECT_EQ(copy.GetHeight(), 144);
    const Film film = FilmOf(copy);
    EXPECT_EQ(film.width, 0.03f);
    EXPECT_EQ(film.height, 0.02f);
    EXPECT_EQ(film.focal, 0.04f);
    EXPECT_EQ(copy.GetFocusDistance(), 2.5f);
    // The open lens and the setting of 5 give 5 * 5 rays.
    EXPECT_EQ(copy.GetLensSampleCount(), 25);
    EXPECT_EQ(Text(Read(copy, "Resolution")), "64x48");
    EXPECT_EQ(Real(Read(copy, "f-number")), 4.0f);
    EXPECT_EQ(Real(Read(copy, "Lens Radius")), Real(Read(camera, "Lens Radius")));
    EXPECT_EQ(Integer(Read(copy, "Blades")), 7);
    EXPECT_EQ(Text(Read(copy, "Diaphragm")), "Polygonal");
    EXPECT_EQ(Text(Read(copy, "Projection")), "Cylindrical");
    int32_t sx = 0, sy = 0;
    copy.GetSuperSampling(sx, sy);
    EXPECT_EQ(sx, 2);
    EXPECT_EQ(sy, 3);

    // Changes the original after the copy was checked; the clone must keep its own projection,
    // focus distance and label.
    ASSERT_TRUE(Write(camera, "Projection", ParameterValue("Planar")));
    camera.SetFocusDistance(9);
    camera.SetLabel("moved");
    EXPECT_EQ(Text(Read(copy, "Projection")), "Cylindrical");
    EXPECT_EQ(copy.GetFocusDistance(), 2.5f);
    EXPECT_STREQ(copy.GetLabel().CStr(), "front");
}

}  // namespace
}  // namespace vsdk
