// test_path_medium.cpp: the segment medium rule, transmittances and surface connections.
#include "module/module_template.h"
#include "environments/path_medium.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/ray.h"
#include "interiors/interior.h"
#include "materials/diffuse_material.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "support/light_scene.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

/// A homogeneous medium of extinction sigma that scatters at the segment's midpoint.
class TestMedium : public Interior {
  public:
    explicit TestMedium(float sigma) : m_sigma(sigma) {}
    // Depends on the distance alone, so each expected value can be worked out by hand: extinction
    // 0.5 over 2 units gives e^(−1), about 0.368, in all three channels.
    bool GetTransmittance(const Point3D& from, const Point3D& to, RGB& out) const override {
        const float t = std::exp(-m_sigma * Length(to - from));
        out = RGB(t, t, t);
        return true;
    }
    // Ignores the extinction and draws no random number, so a test knows the scattering point in
    // advance. The ray's end must be set, since the midpoint is taken from both ends.
    bool SampleDistance(const Ray& ray, ScatteringSample&, RGB& weight,
                        Point3D& point) const override {
        point = (ray.origin + ray.end) * 0.5f;
        weight = RGB(0.25f, 0.25f, 0.25f);
        return true;
    }

  private:
    float m_sigma;
};

// Builds a surface hit without tracing a ray. The normal must have unit length: it becomes column
// 2 as it is, and the projection below relies on it. Geometric and shading frames are the same.
PathVertex SurfaceAt(const Point3D& p, const Point3D& normal, Model* model) {
    PathVertex v;
    v.model = model;
    Transform frame;
    frame.SetColumn(2, normal);
    // Start from an axis that is not nearly parallel to the normal, or the projection would leave
    // almost nothing to normalize. For the normal (0, 0, −1) this picks (1, 0, 0), and the cross
    // product then gives (0, −1, 0) as the second column.
    const Point3D t = std::fabs(normal.x) < 0.9f ? Point3D{1, 0, 0} : Point3D{0, 1, 0};
    const Point3D x = Normalize(t - normal * Dot(t, normal));
    frame.SetColumn(0, x);
    frame.SetColumn(1, Cross(normal, x));
    frame.translation = p;
    v.hit.geometricFrame = frame;
    v.hit.shadingFrame = frame;
    v.hit.shadingNormal = normal;
    v.hit.frameSet = 1;
    // Valid indices rather than −1, so that a test can see them being reset when a medium vertex
    // replaces the surface.
    v.modelIndex = 0;
    v.elementId = 0;
    return v;
}

struct Fog {
    Fog() { settings.SetChildByName("", Handle<Module>(new TestMedium(0.5f)), 0); }
    GlobalSettings settings;
};

}  // namespace

TEST(PathMedium, SegmentMediumRule) {
    Fog fog;
    Model inside;  // its interior is empty: a clear inside
    Model dense;
    dense.interior = Handle<Interior>(new TestMedium(1.0f));
    TestMedium own(2.0f);
    const PathVertex a = SurfaceAt({0, 0, 0}, {0, 0, 1}, nullptr);
    const PathVertex b = SurfaceAt({0, 0, 2}, {0, 0, -1}, nullptr);
    // Outside every model: the global fog, e^(−σd) with σd = 1.
    EXPECT_NEAR(GetMediumTransmittance(fog.settings, a, b).r, 0.36787944f, 1e-6f);
    // Arriving at the back of a model with a null interior: clear, the fog stays out.
    const PathVertex back = SurfaceAt({0, 0, 2}, {0, 0, 1}, &inside);
    // The segment runs towards +z and so does the normal, so it arrives from behind. The fog would
    // have given e^(−1) here, which the exact comparison with 1 rules out.
    const RGB clear = GetMediumTransmittance(fog.settings, a, back);
    EXPECT_EQ(clear.r, 1.0f);
    EXPECT_EQ(clear.b, 1.0f);
    // Arriving at the back of a model with an interior: that interior (σ = 1, d = 2).
    const PathVertex denseBack = SurfaceAt({0, 0, 2}, {0, 0, 1}, &dense);
    EXPECT_NEAR(GetMediumTransmittance(fog.settings, a, denseBack).g, std::exp(-2.0f), 1e-6f);
    // Leaving into the back of the from model.
    const PathVertex leaving = SurfaceAt({0, 0, 0}, {0, 0, -1}, &dense);
    EXPECT_NEAR(GetMediumTransmittance(fog.settings, leaving, b).g, std::exp(-2.0f), 1e-6f);
    // A medium vertex wins over every model rule.
    PathVertex medium = b;
    // Both ends now offer a medium: the leaving model's σ = 1 would give e^(−2), the vertex's own
    // σ = 2 over the same 2 units gives e^(−4).
    medium.medium = &own;
    EXPECT_NEAR(GetMediumTransmittance(fog.settings, leaving, medium).r, std::exp(-4.0f), 1e-6f);
    // Without a global medium: neutral.
    GlobalSettings none;
    EXPECT_EQ(GetMediumTransmittance(none, a, b).r, 1.0f);
}

TEST(PathMedium, SamplingOnASegmentReplacesTheTargetInPlace) {
    Fog fog;
    const PathVertex a = SurfaceAt({0, 0, 0}, {0, 0, 1}, nullptr);
    PathVertex b = SurfaceAt({0, 0, 4}, {0, 0, -1}, nullptr);
    ScatteringSample record;
    RGB weight;
    // The vertex b is both the target and the output, so its position has to be used before it is
    // overwritten. The midpoint of z = 0 and z = 4 puts the new vertex at z = 2.
    ASSERT_TRUE(SampleMediumVertexOnSegment(fog.settings, a, b, record, weight, b));
    EXPECT_NE(b.medium, nullptr);
    EXPECT_EQ(b.model, nullptr);
    EXPECT_EQ(b.elementId, -1);
    EXPECT_EQ(b.modelIndex, -1);
    EXPECT_FLOAT_EQ(b.hit.Point().z, 2.0f);
    EXPECT_FLOAT_EQ(b.hit.frontOrigin.z, 2.0f);
    EXPECT_FLOAT_EQ(weight.r, 0.25f);
    GlobalSettings none;
    PathVertex untouched = a;
    EXPECT_FALSE(SampleGlobalMediumVertex(none, Ray::Segment({0, 0, 0}, {1, 0, 0}), record, weight,
                                          untouched));
    EXPECT_EQ(untouched.medium, nullptr);
}

TEST(PathMedium, ThroughHitsSortsNearestFirstAndKeepsTies) {
    Fog fog;
    const PathVertex a = SurfaceAt({0, 0, 0}, {0, 0, 1}, nullptr);
    const PathVertex b = SurfaceAt({0, 0, 4}, {0, 0, -1}, nullptr);
    Array<PathVertex> hits;
    // Heights out of order with a tie at 1; each element id records the input position, so the
    // order after sorting can be read back from the ids.
    const float zs[] = {3, 1, 1, 2};
    for (int i = 0; i < 4; ++i) {
        PathVertex h = SurfaceAt({0, 0, zs[i]}, {0, 0, -1}, nullptr);
        h.elementId = i;
        hits.Append(h);
    }
    const RGB t = GetMediumTransmittanceThroughHits(fog.settings, a, b, hits);
    // The pieces measure 1, 0, 1, 1 and 1, together 4 units of fog at 0.5. The empty piece between
    // the tied hits contributes a factor of 1.
    EXPECT_NEAR(t.r, std::exp(-2.0f), 1e-5f);
    const int order[] = {1, 2, 3, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(hits[i].elementId, order[i]);
}

TEST(PathMedium, BackgroundRayWithZeroDirectionEndsAtItsOrigin) {
    Fog fog;
    Ray ray;
    ray.origin = {1, 2, 3};
    EXPECT_EQ(GetBackgroundTransmittance(fog.settings, ray).r, 1.0f);
    ray.direction = {0, 0, 2};
    // This power underflows to zero in float, so the check shows only that the background counts
    // as very far away, not at which distance.
    EXPECT_EQ(GetBackgroundTransmittance(fog.settings, ray).r, std::exp(-5000.0f));
    GlobalSettings none;
    EXPECT_EQ(GetBackgroundTransmittance(none, ray).g, 1.0f);
}

TEST(PathMedium, FacingLambertPatchesConnectWithTheFormFactor) {
    DiffuseMaterial material;
    auto* texture = static_cast<ConstantTexture*>(ModuleTemplate::NewObjectOf<ConstantTexture>());
    texture->SetColor({0.5f, 0.5f, 0.5f});
    ASSERT_TRUE(material.SetChildByName("./Reflectance/", Handle<Module>(texture), 17));
    Model model;
    // The material lives on the stack and is declared before the model, so it outlasts the handle
    // that refers to it.
    model.material = Handle<Material>::Borrow(&material);
    PathVertex a = SurfaceAt({0, 0, 0}, {0, 0, 1}, &model);
    PathVertex b = SurfaceAt({0, 0, 2}, {0, 0, -1}, &model);
    // Both ray origins lie at z = 1, between the patches and therefore on the front side of each.
    a.hit.rayOrigin = {0.3f, 0, 1};
    b.hit.rayOrigin = {0, 0.2f, 1};
    RGB throughput;
    EXPECT_NE(EvaluateConnectionScattering(a, b, throughput, 30), 0);
    // (ρ/π)² / d² with ρ = 0.5, d = 2.
    EXPECT_NEAR(throughput.r, 0.0063326f, 2e-6f);
}

/// Panes across the segment from (0.5, 0.5, 0) to (0.5, 0.5, 4), at heights 1, 2 and 3.
struct PaneScene {
    explicit PaneScene(std::initializer_list<Handle<Material>> materials) {
        float z = 1;
        for (const Handle<Material>& m : materials) {
            models.Append(test_support::Rectangle(0, 1, 0, 1, z, true, m));
            z += 1;
        }
    }
    // Builds the environment from the models on each call, so changes to a model's flags must come
    // before it. The crossed hits stay in the member for the test to read.
    bool Trace(RGB& t) {
        environment.BuildScene(models, nullptr, false);
        const PathVertex from = SurfaceAt({0.5f, 0.5f, 0}, {0, 0, 1}, nullptr);
        const PathVertex to = SurfaceAt({0.5f, 0.5f, 4}, {0, 0, -1}, nullptr);
        return TraceShadowTransmittance(from, to, environment, t, hits, 0);
    }
    Array<Handle<Model>> models;
    test_support::TestEnvironment environment;
    Array<PathVertex> hits;
};

Handle<Material> Pane(float t) {
    return Handle<Material>(new test_support::PaneMaterial({t, t, t}));
}

TEST(PathMedium, ShadowSegmentsThroughPanes) {
    PaneScene panes({Pane(0.5f), Pane(0.8f)});
    RGB t;
    ASSERT_TRUE(panes.Trace(t));
    // The panes multiply: 0.5 · 0.8 = 0.4.
    EXPECT_NEAR(t.r, 0.4f, 1e-6f);
    EXPECT_EQ(panes.hits.Size(), 2);

    const Handle<Material> opaque(new test_support::LambertMaterial({0.5f, 0.5f, 0.5f}));
    PaneScene blocked({Pane(0.5f), opaque});
    EXPECT_FALSE(blocked.Trace(t));

    PaneScene passed({Pane(0.5f), opaque});
    // The same two materials as in the blocked scene; only this flag differs, so the opaque pane
    // no longer stops the segment and the first pane's 0.5 remains.
    passed.models[1]->flags &= static_cast<uint8_t>(~Model::kShadowCaster);
    ASSERT_TRUE(passed.Trace(t));
    EXPECT_NEAR(t.g, 0.5f, 1e-6f);

    PaneScene empty({});
    // t still holds 0.5 from the scene before, so reading 1 afterwards proves that it is written
    // even when nothing is crossed.
    ASSERT_TRUE(empty.Trace(t));
    EXPECT_EQ(t.b, 1.0f);
}

}  // namespace vsdk
