// test_mask_ray_tracer.cpp: the "Mask Ray Tracer": exact coverage of a sphere through integer
// pixel positions, softened silhouettes with the extra pass, life cycle and parameters.
#include "ray_tracers/mask_ray_tracer.h"

#include <gtest/gtest.h>

#include <string>

#include "tracer_doubles.h"

namespace vsdk {
namespace {

using namespace tracer_doubles;

// Solves for the unit sphere centred at (0, 0, 5) and tests a quarter of the discriminant. A ray
// from the origin along +z gives b = -5, a = 1 and 25 - 24 = 1, a hit. The direction need not be
// of unit length, a grazing ray counts as a hit, and a sphere behind the origin would count too.
bool MeetsSphere(const Ray& ray) {
    const double dx = ray.direction.x, dy = ray.direction.y, dz = ray.direction.z;
    const double ox = ray.origin.x, oy = ray.origin.y, oz = ray.origin.z - 5.0;
    const double b = ox * dx + oy * dy + oz * dz;
    const double a = dx * dx + dy * dy + dz * dz;
    return b * b - a * (ox * ox + oy * oy + oz * oz - 1.0) >= 0.0;
}

class MaskTracerTest : public TracerFixture {
  protected:
    // The base set-up must run first, because the kernel and environment used here belong to it.
    void SetUp() override {
        TracerFixture::SetUp();
        mask.SetRenderContext(kernel.get());
        environment->AddSphere({0, 0, 5}, 1.0f, Handle<Material>(new Material()));
    }
    // Asks the camera for the ray instead of reading the image, so the expected coverage is
    // independent of the tracer and also works for positions outside the image.
    bool Covered(int x, int y) const {
        return MeetsSphere(camera->GenerateRay(float(x), float(y)));
    }
    MaskRayTracer mask;
};

TEST_F(MaskTracerTest, ASphereCoversExactlyThePixelsWhoseRaysMeetIt) {
    ASSERT_TRUE(mask.Render(image));
    uint32_t covered = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool inside = Covered(x, y);
            covered += inside;
            ASSERT_EQ(image.Pixel(x, y), inside ? RGB(1, 1, 1) : RGB()) << x << "," << y;
        }
    }
    // The fixed count catches what the comparison above cannot: a camera change that moves the
    // expected and the rendered mask together.
    EXPECT_EQ(covered, 293u);
    EXPECT_EQ(LogText().find("Antialiasing"), std::string::npos);

    // The stored "Iterative Pass 3x3" runs no antialiasing either.
    ASSERT_TRUE(mask.SetParameter("Antialiasing", ParameterValue("Iterative Pass 3x3"), nullptr));
    ASSERT_TRUE(mask.Render(image));
    EXPECT_EQ(LogText().find("Antialiasing"), std::string::npos);
    EXPECT_EQ(image.Pixel(32, 24), RGB(1, 1, 1));
}

TEST_F(MaskTracerTest, TheExtraPassSoftensOnlyTheSilhouette) {
    ASSERT_TRUE(mask.SetParameter("Antialiasing", ParameterValue("Extra Pass 3x3"), nullptr));
    ASSERT_TRUE(mask.Render(image));
    uint32_t soft = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            // A pixel more than two pixels from the silhouette has a uniform neighbourhood.
            bool uniform = true;
            // Compares the 5x5 block around the pixel. Near the border it reaches positions such
            // as -2, which is fine because Covered needs only a ray, not a stored pixel.
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    uniform = uniform && Covered(x + dx, y + dy) == Covered(x, y);
            const float value = image.Pixel(x, y).g;
            if (uniform) {
                // Filtering adds up weighted samples, so even a flat area may miss 0 or 1 by
                // rounding; hence a tolerance here, where the unfiltered test demands equality.
                ASSERT_NEAR(value, Covered(x, y) ? 1.0f : 0.0f, 1e-6f) << x << "," << y;
            } else {
                ASSERT_GE(value, -1e-6f) << x << "," << y;
                ASSERT_LE(value, 1.0f + 1e-6f) << x << "," << y;
                // Counts only values clearly between black and white. Without this count, a pass
                // that left the edge hard would satisfy the range checks above.
                soft += value > 1e-6f && value < 1.0f - 1e-6f;
            }
        }
    }
    EXPECT_GT(soft, 20u);
    // The expected progress bar is complete: five groups of seven marks, each closed by a bar,
    // then the end of the line.
    EXPECT_NE(LogText().find("Antialiasing 1+ : |" +
                             std::string("ooooooo|ooooooo|ooooooo|ooooooo|ooooooo|") + "\n"),
              std::string::npos)
        << LogText();
}

TEST_F(MaskTracerTest, LifeCycleAndParameters) {
    ASSERT_TRUE(mask.Initialize(0, 0));
    // A second start is refused with a warning but does not undo the first, as the successful
    // shutdown below shows. Shutdown follows the same rule: once true, then false with a warning.
    EXPECT_FALSE(mask.Initialize(0, 0));
    EXPECT_NE(LogText().find("Warning: Mask ray tracer already initialized.\n"), std::string::npos);
    EXPECT_TRUE(mask.Shutdown());
    EXPECT_FALSE(mask.Shutdown());
    EXPECT_NE(LogText().find("Warning: Mask ray tracer not properly initialized.\n"),
              std::string::npos);
    EXPECT_EQ(mask.GetParameterNames(nullptr).Size(), 1);
    ParameterValue value;
    ASSERT_TRUE(mask.GetParameter("Antialiasing", value, nullptr));
    EXPECT_EQ(value.GetString(), "None");
    EXPECT_FALSE(mask.GetParameter("Max Iterations", value, nullptr));
    EXPECT_FALSE(mask.SetParameter("Max Iterations", ParameterValue::Integer(2), nullptr));
    // Being accepted on writing does not make a value readable: after the integer 4 is stored, the
    // read answers false.
    ASSERT_TRUE(mask.SetParameter("Antialiasing", ParameterValue::Integer(4), nullptr));
    EXPECT_FALSE(mask.GetParameter("Antialiasing", value, nullptr));

    // This tracer never gets a render context, unlike the fixture's. The colour starts white so
    // that the black result proves TraceRay wrote it.
    MaskRayTracer fresh;
    RGB out(1, 1, 1);
    ASSERT_TRUE(fresh.TraceRay(Ray::FromOrigin({0, 0, 0}, {0, 0, 1}), out));
    EXPECT_EQ(out, RGB()) << "an empty environment cell reads as the null environment";
}

}  // namespace
}  // namespace vsdk
