// test_global_settings_transfer.cpp: the global settings' render-time queries: sky and
// background colours, image lookups and the medium transfers with their nesting bound.
#include <gtest/gtest.h>

#include "foundation/bitmap.h"
#include "geometry/ray.h"
#include "interaction/path_vertex.h"
#include "interiors/interior.h"
#include "scene/global_settings.h"

namespace vsdk {
namespace {

// With a colour of 0.5 and an intensity of 2, the sky and ambient queries give 1 in each channel,
// while the pixel query still gives the plain 0.5.
TEST(GlobalSettingsSky, SkyColourScalesByIntensityButThePixelQueryDoesNot) {
    GlobalSettings settings;
    EXPECT_EQ(settings.GetSkyRadiance({0, 0, 1}), RGB(0, 0, 0));  // the defaults are black
    ASSERT_TRUE(
        settings.SetParameter("Background Color", ParameterValue(RGB(0.5f, 0.5f, 0.5f)), nullptr));
    ASSERT_TRUE(settings.SetParameter("Sky Intensity", ParameterValue::Real(2.0f), nullptr));
    // The direction is neither of unit length nor upward; with a plain colour sky the answer does
    // not depend on it.
    EXPECT_EQ(settings.GetSkyRadiance({0.3f, -2.0f, 0.1f}), RGB(1, 1, 1));
    EXPECT_EQ(settings.GetSkyAmbientColor(), RGB(1, 1, 1));
    EXPECT_EQ(settings.GetBackgroundAtPixel(3, 4, 10, 10), RGB(0.5f, 0.5f, 0.5f));
    ASSERT_TRUE(
        settings.SetParameter("Background Type", ParameterValue("Background Color"), nullptr));
    // The type decides which queries see the colour. Under this one the sky turns black, although
    // the colour and the intensity are still set.
    EXPECT_EQ(settings.GetSkyRadiance({0, 0, 1}), RGB(0, 0, 0));
}

TEST(GlobalSettingsSky, ImageSkiesAndBackgroundsLookUpTheirCoordinates) {
    GlobalSettings settings;
    // A ramp: every lookup position gives its own colour.
    auto* bitmap = new Bitmap<RGB>();
    // Rows come first, so this image is 16 wide and 8 high, the size that the centred image case
    // below relies on.
    bitmap->Pixels().Resize2D(8, 16);
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c < 16; ++c)
            bitmap->Pixels().At(r, c) = RGB(static_cast<float>(c), static_cast<float>(r), 1.0f);
    // Blue is 1 in every pixel of the ramp, so an average worked out from the pixels could not
    // have 0.75 there. The ambient check below therefore shows that the stored average is read.
    bitmap->SetAverage(RGB(0.25f, 0.5f, 0.75f));
    settings.GetBackgroundImage().SetImages(Handle<Bitmap<RGB8>>(), Handle<Bitmap<unsigned char>>(),
                                            Handle<Bitmap<RGB>>(bitmap));
    ASSERT_TRUE(
        settings.SetParameter("Background Color", ParameterValue(RGB(0.1f, 0.2f, 0.3f)), nullptr));
    // The expected colours come from the bitmap's own lookup, so the cases test the coordinates
    // and the wrapping in v, not the filtering. It uses the raw pointer and must not be called
    // once the images are replaced at the end.
    auto lookup = [&](float u, float v, bool wrapV) {
        return bitmap->Lookup({u, v}, true, 0.0f, true, wrapV);
    };
    struct Case {
        const char* type;
        Point3D direction;
        RGB expected;
    };
    // On the spherical sky v is 0 straight up and 0.5 at the horizon; on the hemispherical one the
    // horizon is already at v = 1. The probe has −y at its centre (0.5, 0.5), and +x, a quarter
    // turn away, lies 0.25 to the side at u = 0.25. The probe lookups wrap in neither direction.
    const Case cases[] = {
        {"Spherical Sky", {0, 1, 0}, lookup(0.75f, 0.5f, false)},
        {"Spherical Sky", {0, 0, 1}, lookup(1.0f, 0.0f, false)},
        {"Hemispherical Sky", {0, -1, 0}, lookup(0.25f, 1.0f, false)},
        {"Sky Probe", {0, -1, 0}, bitmap->Lookup({0.5f, 0.5f}, true, 0.0f, false, false)},
        {"Sky Probe", {1, 0, 0}, bitmap->Lookup({0.25f, 0.5f}, true, 0.0f, false, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(settings.SetParameter("Background Type", ParameterValue(c.type), nullptr));
        EXPECT_EQ(settings.GetSkyRadiance(c.direction), c.expected);
        EXPECT_EQ(settings.GetSkyAmbientColor(), RGB(0.25f, 0.5f, 0.75f));
    }
    ASSERT_TRUE(settings.SetParameter("Background Type",
                                      ParameterValue("Background Centered Image"), nullptr));
    // A 16 × 8 image in a 100 × 100 frame: the centre shows it, the rest the colour.
    EXPECT_EQ(settings.GetBackgroundAtPixel(50, 50, 100, 100), lookup(0.5f, 0.5f, true));
    // Centred, the image covers x from 42 to 58 and y from 46 to 54, so x = 20 falls outside it.
    EXPECT_EQ(settings.GetBackgroundAtPixel(20, 50, 100, 100), RGB(0.1f, 0.2f, 0.3f));
    ASSERT_TRUE(
        settings.SetParameter("Background Type", ParameterValue("Background Fit Image"), nullptr));
    // Fitting stretches the image over the whole frame, so pixel 25 of 100 reads u = 0.25, where
    // the centred image would have shown the colour.
    EXPECT_EQ(settings.GetBackgroundAtPixel(25, 50, 100, 100), lookup(0.25f, 0.5f, true));
    // No pixels at all: nothing divides by zero and the lookups are black.
    settings.GetBackgroundImage().SetImages(Handle<Bitmap<RGB8>>(), Handle<Bitmap<unsigned char>>(),
                                            Handle<Bitmap<RGB>>());
    EXPECT_EQ(settings.GetBackgroundAtPixel(0, 0, 0, 0), RGB(0, 0, 0));
    ASSERT_TRUE(settings.SetParameter("Background Type",
                                      ParameterValue("Background Centered Image"), nullptr));
    // An image without pixels covers no part of the frame, so the centred type falls back to the
    // colour rather than to black.
    EXPECT_EQ(settings.GetBackgroundAtPixel(0, 0, 1, 1), RGB(0.1f, 0.2f, 0.3f));
}

/// A medium that halves the light and whose in-scattering estimate transfers again.
class NestingMedium final : public Interior {
  public:
    bool GetTransmittance(const Point3D&, const Point3D&, RGB& out) const override {
        out = RGB(0.5f, 0.5f, 0.5f);
        return true;
    }
    bool IntegrateVolume(const Point3D& from, const Point3D&, RGB& out, RandomGenerator*,
                         uint32_t thread) const override {
        ++calls;
        // The nested results go into locals and are dropped. The estimate handed back is 1 however
        // deep the nesting went, so only the call count shows the depth.
        RGB transmittance(1, 1, 1);
        RGB inscattered;
        settings->TransferToBackground(Ray::Segment(from, from + Point3D{0, 0, 1}), &transmittance,
                                       &inscattered, nullptr, thread);
        out = RGB(1, 1, 1);
        return true;
    }
    // A plain pointer back to the settings that own this medium through a handle; an owning handle
    // here would form a cycle. It must be set before the first transfer, because IntegrateVolume
    // uses it unchecked.
    GlobalSettings* settings = nullptr;
    mutable int calls = 0;
};

TEST(GlobalSettingsTransfer, InScatteringNestsToTheRecursionDepth) {
    struct Case {
        int32_t depth;
        uint32_t thread;
        int calls;
        float inscattered;
    };
    // With depth 2 the transfer calls the medium, whose own transfer calls it again, and the third
    // transfer makes no call: 2 calls. Depth 0, a negative depth and thread 7 give no call at all,
    // and the in-scattering stays black.
    const Case cases[] = {
        {1, 0, 1, 1.0f}, {2, 0, 2, 1.0f}, {0, 0, 0, 0.0f}, {-1, 0, 0, 0.0f}, {1, 7, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " thread " << c.thread);
        GlobalSettings settings;
        auto* medium = new NestingMedium();
        medium->settings = &settings;
        ASSERT_TRUE(
            settings.SetChildByName("Medium", Handle<Module>(medium), ModuleType::kInterior));
        ASSERT_TRUE(settings.SetParameter("Transfer Recursion Depth",
                                          ParameterValue::Integer(c.depth), nullptr));
        RGB transmittance(1, 1, 1);
        RGB inscattered;
        Ray ray = Ray::Segment({0, 0, 0}, {0, 0, 2});
        settings.TransferToBackground(ray, &transmittance, &inscattered, nullptr, c.thread);
        EXPECT_EQ(medium->calls, c.calls);
        // The light is halved once whatever the depth, and also where in-scattering is refused,
        // since the bound does not limit the transmittance.
        EXPECT_EQ(transmittance, RGB(0.5f, 0.5f, 0.5f));
        EXPECT_EQ(inscattered, RGB(c.inscattered, c.inscattered, c.inscattered));
    }
}

TEST(GlobalSettingsTransfer, HitsWithoutAMediumLeaveTheOutputs) {
    GlobalSettings settings;
    PathVertex a;
    PathVertex b;
    // Values other than 0 and 1, so that an output reset to black or to white would be noticed.
    RGB transmittance(0.7f, 0.7f, 0.7f);
    RGB inscattered(0.1f, 0.1f, 0.1f);
    settings.TransferBetweenHits(a, b, &transmittance, &inscattered, nullptr, 0);
    settings.TransferToHit({0, 0, 0}, b, &transmittance, &inscattered, nullptr, 0);
    // The in-scattering output may be null, for callers that want the transmittance alone.
    settings.TransferFromHit(a, {1, 1, 1}, &transmittance, nullptr, nullptr, 0);
    EXPECT_EQ(transmittance, RGB(0.7f, 0.7f, 0.7f));
    EXPECT_EQ(inscattered, RGB(0.1f, 0.1f, 0.1f));
}

}  // namespace
}  // namespace vsdk
