// test_edge_emphasis.cpp: "Edge Emphasis" outlines borders, silhouettes and creases of meshes;
// "Fluorescence" remaps the channels.
#include "modifiers/edge_emphasis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/sphere_shape.h"
#include "modifiers/fluorescence.h"
#include "support/expect.h"
#include "support/kernel_context.h"
#include "support/mesh_hits.h"

namespace vsdk {
namespace {

using test_support::MeshHitAt;

// The outline colour is black so that results read directly as blending weights: a white radiance
// of 1 becomes 0 where the outline covers fully and 0.5 where it covers half.
void Configure(Module& module, float umbra, float penumbraRatio) {
    ASSERT_TRUE(module.SetParameter("Umbra", ParameterValue::Real(umbra), nullptr));
    ASSERT_TRUE(
        module.SetParameter("Penumbra Ratio", ParameterValue::Real(penumbraRatio), nullptr));
    ASSERT_TRUE(module.SetParameter("Color", ParameterValue(RGB(0, 0, 0)), nullptr));
}

// The triangle lies in the plane z = 0, to which the last of the three axes is perpendicular.
HitRecord TriangleHit(const MeshShape& mesh, const Point3D& point) {
    return MeshHitAt(mesh, point, {0.2f, 0.2f, 5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
}

// Meant for points on the cube's face x = 1: the last axis is perpendicular to that face and the
// two before it run along its y and z edges.
HitRecord CubeHit(const MeshShape& mesh, const Point3D& point) {
    return MeshHitAt(mesh, point, {5, 5, 5}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0});
}

TEST(EdgeEmphasis, RegisteredWithItsTableAndVoidUntilGivenAnUmbra) {
    test_support::KernelContext context;
    Handle<Module> module = context.Create("Edge Emphasis");
    ASSERT_EQ(module->GetName(), "Edge Emphasis");
    EXPECT_EQ(module->GetType(), ModuleType::kRadianceModifier);
    EXPECT_EQ(module->GetVersion(), "1.02");
    EXPECT_EQ(module->GetLabel(), "Edge Emphasis");
    EXPECT_TRUE(module->IsVoid());
    // A module without an umbra draws nothing, so simplification drops it and returns an empty
    // handle.
    EXPECT_TRUE(module->CloneSimplified().IsEmpty());
    // The parameter table and the group below hold the same five names in a different order, so an
    // index into one must not be used for the other.
    EXPECT_EQ(test_support::ToTexts(module->GetParameterNames(nullptr)),
              (std::vector<std::string>{"Color", "Umbra", "Penumbra Ratio", "Inner Edge Ratio",
                                        "Inner Edge Angle"}));
    EXPECT_EQ(module->GetParameterGroupName(0), "Edge Outline");
    std::vector<std::string> items;
    for (uint32_t i = 0; i < module->GetParameterGroupSize(0); ++i)
        items.push_back(module->GetParameterGroupItem(0, i).CStr());
    EXPECT_EQ(items, (std::vector<std::string>{"Color", "Inner Edge Angle", "Umbra",
                                               "Penumbra Ratio", "Inner Edge Ratio"}));
    // The angle offers its options as text, and the step below sets it from text too: "30.5" is
    // read as a number and comes back as the real 30.5.
    const Array<ParameterValue> options = module->GetParameterOptions("Inner Edge Angle", nullptr);
    ASSERT_EQ(options.Size(), 19);
    EXPECT_EQ(options[18].GetString(), "90");

    ASSERT_TRUE(module->SetParameter("Inner Edge Angle", ParameterValue("30.5"), nullptr));
    ParameterValue angle;
    ASSERT_TRUE(module->GetParameter("Inner Edge Angle", angle, nullptr));
    EXPECT_EQ(angle.GetReal(), 30.5f);
    EXPECT_FALSE(module->SetParameter("Width", ParameterValue::Real(1), nullptr));

    MeshShape mesh;
    test_support::MakeOpenTriangle(mesh);
    // This point is 0.005 from the open edge y = 0. With an umbra of 1 it would turn black, as the
    // band test shows; here no umbra is set and the radiance must stay white.
    HitRecord hit = TriangleHit(mesh, {0.5f, 0.005f, 0});
    RGB radiance{1, 1, 1};
    EXPECT_FALSE(static_cast<RadianceModifier&>(*module).Modify(hit, radiance));
    EXPECT_EQ(radiance, RGB(1, 1, 1));
}

TEST(EdgeEmphasis, OpenEdgeBandsOfUmbraAndPenumbra) {
    MeshShape mesh;
    test_support::MakeOpenTriangle(mesh);
    EdgeEmphasis edge;
    Configure(edge, 1, 1);
    struct Case {
        float y;
        bool changed;
        float value;
    };
    // An umbra of 1 reaches 0.01 from the edge, and a penumbra ratio of 1 adds a band of equal
    // width, up to 0.02. So 0.005 is fully black, 0.015 lies halfway through the fade and gives
    // 0.5, and 0.025 is past both and is left alone.
    const Case cases[] = {{0.005f, true, 0}, {0.015f, true, 0.5f}, {0.025f, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        // At x = 0.5 and such small y the edge y = 0 is the nearest one, so y is the distance
        // being tested.
        HitRecord hit = TriangleHit(mesh, {0.5f, c.y, 0});
        RGB radiance{1, 1, 1};
        EXPECT_EQ(edge.Modify(hit, radiance), c.changed);
        EXPECT_NEAR(radiance.r, c.value, 1e-4f);
        EXPECT_NEAR(radiance.b, c.value, 1e-4f);
    }
    // No penumbra: a hard border at the umbra.
    Configure(edge, 1, 0);
    // The points 0.009 and 0.011 straddle the umbra's limit of 0.01; without a fade the result
    // jumps from black to unchanged between them.
    HitRecord inside = TriangleHit(mesh, {0.5f, 0.009f, 0});
    RGB radiance{1, 1, 1};
    EXPECT_TRUE(edge.Modify(inside, radiance));
    EXPECT_EQ(radiance, RGB(0, 0, 0));
    HitRecord outside = TriangleHit(mesh, {0.5f, 0.011f, 0});
    // The call before has blackened the radiance, so it is set back to white for the next check.
    radiance = {1, 1, 1};
    EXPECT_FALSE(edge.Modify(outside, radiance));

    // A record naming no triangle of the mesh, or a hit on another shape, is left alone.
    for (int32_t element : {-1, 1, 7}) {
        // The point would be drawn if the element were valid, so the refusal can be put down to
        // the index alone: one below the range, the first past the single triangle 0, and one far
        // beyond.
        HitRecord stray = TriangleHit(mesh, {0.5f, 0.005f, 0});
        stray.element = element;
        radiance = {1, 1, 1};
        EXPECT_FALSE(edge.Modify(stray, radiance));
        EXPECT_EQ(radiance, RGB(1, 1, 1));
    }
    SphereShape sphere(1);
    HitRecord round = TriangleHit(mesh, {0.5f, 0.005f, 0});
    round.shape = &sphere;
    // Index 0 would be valid for the mesh. That leaves the shape as the sole reason to refuse, and
    // the element must not be looked up in a mesh that the record does not name.
    round.element = 0;
    EXPECT_FALSE(edge.Modify(round, radiance));
    EXPECT_EQ(radiance, RGB(1, 1, 1));
}

TEST(EdgeEmphasis, CubeCreasesAreNarrowerThanOutlines) {
    MeshShape mesh;
    test_support::MakeCube(mesh);
    EdgeEmphasis edge;
    Configure(edge, 1, 1);
    // A crease counts when its faces meet at a steeper angle than the one set; the cube's 90
    // degrees exceed 45. The ratio of 0.1 is what stretches the distance to it.
    ASSERT_TRUE(edge.SetParameter("Inner Edge Ratio", ParameterValue::Real(0.1f), nullptr));
    ASSERT_TRUE(edge.SetParameter("Inner Edge Angle", ParameterValue::Real(45), nullptr));
    // The crease x = 1, y = 1 between two faces the eye sees from the front: its squared
    // distance counts ten times, √(0.005² / 0.1) = 0.0158114.
    struct Case {
        float y;
        float value;
    };
    // At y = 0.997 the distance 0.003 becomes √(0.003² / 0.1) = 0.0094868, still inside the umbra
    // of 0.01, so black. At 0.995 it is 0.0158114, which is (0.0158114 - 0.01) / 0.01 = 0.581139
    // of the way through the penumbra.
    for (const Case& c : {Case{0.997f, 0.0f}, Case{0.995f, 0.581139f}}) {
        SCOPED_TRACE(c.y);
        HitRecord hit = CubeHit(mesh, {1, c.y, 0.5f});
        RGB radiance{1, 1, 1};
        EXPECT_TRUE(edge.Modify(hit, radiance));
        EXPECT_NEAR(radiance.g, c.value, 1e-4f);
    }
    // Without crease weight the same hit is far from every outline.
    ASSERT_TRUE(edge.SetParameter("Inner Edge Ratio", ParameterValue::Real(0), nullptr));
    // This is the very point that was black above. The nearest other borders of the face are half
    // a unit away, so with the crease switched off nothing is drawn.
    HitRecord hit = CubeHit(mesh, {1, 0.997f, 0.5f});
    RGB radiance{1, 1, 1};
    EXPECT_FALSE(edge.Modify(hit, radiance));
    // The silhouette edge y = 0 of the face x = 1 (the face y = 0 looks away) draws.
    HitRecord silhouette = CubeHit(mesh, {1, 0.005f, 0.5f});
    // The refused call left the radiance white, so it can be reused here. The ratio is still 0 and
    // the edge draws all the same: the inner edge settings do not weaken silhouettes.
    EXPECT_TRUE(edge.Modify(silhouette, radiance));
    EXPECT_EQ(radiance, RGB(0, 0, 0));
}

// The property under test is that Modify returns. Walking from triangle to triangle around a
// vertex relies on neighbours running their shared edge in opposite directions, which one reversed
// triangle breaks.
TEST(EdgeEmphasis, FanWalkEndsOnAnInconsistentlyOrientedMesh) {
    MeshShape mesh;
    test_support::MakeCube(mesh);
    Array<uint32_t> indices = mesh.GetIndexList();
    std::swap(indices[1], indices[2]);  // the first triangle turned inside out
    // The cube has 6 faces of 2 triangles with 3 corners each, which makes 36 indices.
    mesh.SetIndexList(indices.begin(), 36);
    EdgeEmphasis edge;
    Configure(edge, 1, 1);
    // The points lie on the planes x = 0, y = 0, x = 1 and z = 0, some near an edge and some well
    // inside, so the walk is tried from several places around the cube.
    for (const Point3D& p : {Point3D{0, 0.2f, 0.5f}, Point3D{0, 0.8f, 0.6f}, Point3D{0.5f, 0, 0.5f},
                             Point3D{1, 0.995f, 0.5f}, Point3D{0.5f, 0.5f, 0}}) {
        HitRecord hit = MeshHitAt(mesh, p, {5, 5, 5}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0});
        RGB radiance{1, 1, 1};
        // The answer is ignored on purpose, since a mesh with mixed orientation has no agreed
        // outline. A walk without an end would show as a test that hangs.
        edge.Modify(hit, radiance);  // returns, whatever it answers
        EXPECT_TRUE(std::isfinite(radiance.r));
    }
}

TEST(Fluorescence, RowsWeighTheIncomingChannels) {
    Fluorescence fluorescence;
    EXPECT_TRUE(fluorescence.IsVoid());
    EXPECT_EQ(fluorescence.GetParameterGroupName(0), "Fluorescence");
    EXPECT_EQ(fluorescence.GetParameterGroupItem(0, 2), "Blue");
    // Each row holds the weights of the incoming red, green and blue for one outgoing channel. Red
    // now takes the incoming blue, and Blue the incoming red; the green row keeps its default.
    ASSERT_TRUE(fluorescence.SetParameter("Red", ParameterValue(RGB(0, 0, 1)), nullptr));
    ASSERT_TRUE(fluorescence.SetParameter("Blue", ParameterValue(RGB(1, 0, 0)), nullptr));
    EXPECT_FALSE(fluorescence.IsVoid());
    HitRecord hit = HitRecord::Default();
    RGB radiance{0.2f, 0.5f, 0.9f};
    // Red becomes 1 · 0.9 and blue 1 · 0.2, while green stays 0.5. All three must be computed from
    // the incoming values: if red were overwritten first, blue would read 0.9 instead of 0.2.
    EXPECT_TRUE(fluorescence.Modify(hit, radiance));
    test_support::ExpectPoint({radiance.r, radiance.g, radiance.b}, {0.9f, 0.5f, 0.2f});

    const Handle<Module> clone = fluorescence.Clone();
    ParameterValue row;
    ASSERT_TRUE(clone->GetParameter("Red", row, nullptr));
    EXPECT_EQ(row.GetRGB(), RGB(0, 0, 1));
    // Red is back to passing its own channel through, so from here on the Blue row alone keeps the
    // modifier from being void.
    ASSERT_TRUE(fluorescence.SetParameter("Red", ParameterValue(RGB(1, 0, 0)), nullptr));
    // A row that is no colour is refused and the one set stays.
    EXPECT_FALSE(
        fluorescence.SetParameter("Blue", ParameterValue(RGB(0, 0, std::nanf(""))), nullptr));
    // The refused value is not a number in one channel only; the row is rejected as a whole, and
    // no part of it is stored.
    ASSERT_TRUE(fluorescence.GetParameter("Blue", row, nullptr));
    EXPECT_EQ(row.GetRGB(), RGB(1, 0, 0));
    EXPECT_FALSE(fluorescence.IsVoid());
}

}  // namespace
}  // namespace vsdk
