// test_fresnel_conductor_texture.cpp: the conductor reflectance R^0.55 and the N-K file
// parameter. At normal incidence R = ((n − 1)² + k²) / ((n + 1)² + k²).
#include "textures/fresnel_conductor_texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "interaction/hit_record.h"
#include "support/expect.h"

namespace vsdk {
namespace {

using test_support::ExpectColor;

// Checks the conductor reflectance for given directions and the loading of its index and
// absorption from a file. The helper evaluates with a default hit, so only the direction and the
// texture's two colours decide the result. The tests set those colours directly or through the
// file and compare with values worked out from the formula.
RGB At(const FresnelConductorTexture& texture, const Point3D& direction) {
    HitRecord hit = HitRecord::Default();
    RGB out;
    texture.Evaluate(direction, hit, out);
    return out;
}

TEST(FresnelConductorTexture, ReflectanceToThePowerOf055) {
    FresnelConductorTexture texture;
    // The default index is 1.5 without absorption: (0.5 / 2.5)² = 0.04, and 0.04^0.55 = 0.170268.
    const float dielectric = std::pow(0.04f, 0.55f);
    ExpectColor(At(texture, {0, 0, 1}), RGB(0.170268f, 0.170268f, 0.170268f), 1e-6f);
    EXPECT_NEAR(dielectric, 0.170268f, 1e-6f);
    ASSERT_TRUE(texture.SetParameter("Index of Refraction", ParameterValue(RGB(0.2f, 0.2f, 0.2f)),
                                     nullptr));
    ASSERT_TRUE(texture.SetParameter("Absorption", ParameterValue(RGB(3.0f, 3.0f, 3.0f)), nullptr));
    // With n = 0.2 and k = 3, R = (0.64 + 9) / (1.44 + 9) = 9.64 / 10.44, which gives 0.9571. The
    // direction has length 2, so it must be normalised before its cosine is used.
    EXPECT_NEAR(At(texture, {0, 0, 2}).r, std::pow(9.64f / 10.44f, 0.55f), 1e-6f);
    EXPECT_NEAR(At(texture, {0, 0, 1}).g, 0.957100f, 1e-6f);
    // The direction is 60 degrees off the normal, with cosine 0.5.
    EXPECT_NEAR(At(texture, {0.866025f, 0, 0.5f}).b, 0.955816f, 1e-5f);
    EXPECT_NEAR(At(texture, {1, 0, 0}).r, 1.0f, 1e-6f);  // grazing
    // Starting from white proves that the call writes its result. Without a direction there is no
    // reflectance to compute, so the answer is black.
    RGB out(1, 1, 1);
    texture.EvaluateAt(0, 0, 1, out);
    EXPECT_EQ(out, RGB(0, 0, 0));
    texture.GetAverageColor(out);
    EXPECT_EQ(out, RGB(0, 0, 0));
    EXPECT_TRUE(texture.IsViewDependent());
    EXPECT_FALSE(texture.SetParameter("Absorption", ParameterValue::Real(1), nullptr));
}

TEST(FresnelConductorTexture, NKFileLoadsTheColours) {
    // The process id in the name keeps test processes running side by side from overwriting each
    // other's file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("vsdk_conductor_" + std::to_string(::getpid()) + ".nk");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the texture reads the file.
    std::ofstream(path) << "4 380 780 1 0.2 3.0\n";
    FresnelConductorTexture texture;
    ASSERT_TRUE(
        texture.SetParameter("N-K File", ParameterValue::File(path.string().c_str()), nullptr));
    ParameterValue value;
    ASSERT_TRUE(texture.GetParameter("Absorption", value, nullptr));
    EXPECT_NEAR(value.GetRGB().g, 3.0f, 0.04f);
    ASSERT_TRUE(texture.GetParameter("N-K File", value, nullptr));
    EXPECT_EQ(std::string(value.GetString().CStr()), path.string());
    // The file can go now, because the loaded colours live in the texture.
    std::filesystem::remove(path);

    // A missing file keeps the new name and the old colours; an empty name changes nothing.
    ParameterValue index;
    // Read after the successful load, so the comparison below is with the loaded index and not
    // with the default.
    texture.GetParameter("Index of Refraction", index, nullptr);
    EXPECT_FALSE(texture.SetParameter("N-K File", ParameterValue("missing.nk"), nullptr));
    // The call returned false, yet the name has changed; only the colours are protected from a
    // failed load.
    ASSERT_TRUE(texture.GetParameter("N-K File", value, nullptr));
    EXPECT_STREQ(value.GetString().CStr(), "missing.nk");
    ParameterValue after;
    texture.GetParameter("Index of Refraction", after, nullptr);
    EXPECT_EQ(after.GetRGB(), index.GetRGB());
    EXPECT_TRUE(texture.SetParameter("N-K File", ParameterValue(""), nullptr));
    EXPECT_FALSE(texture.SetParameter("N-K File", ParameterValue::Real(1), nullptr));
    EXPECT_EQ(texture.GetParameterOptions("N-K File", nullptr).Size(), 0);
    EXPECT_STREQ(texture.GetParameterGroupName(0).CStr(), "Fresnel Conductor Options");
    EXPECT_EQ(texture.GetParameterGroupSize(0), 3u);
}

}  // namespace
}  // namespace vsdk
