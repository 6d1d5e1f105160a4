// test_wireframe_texture.cpp: which edges of the unit cube each selection draws, the fade,
// silhouettes from the eye point and the parameters.
#include "textures/wireframe_texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "geometry/mesh_fixtures.h"
#include "geometry/plane_shape.h"
#include "interaction/hit_record.h"
#include "support/expect.h"

namespace vsdk {
namespace {

using test_support::ExpectColor;

// The texture's default colours. The tests compare against them without setting them first.
const RGB kInner(1, 1, 1), kWire(0, 0, 0);

struct EdgeProbe {
    Point3D a, b;
    Point3D point;  // on a face of the edge, 0.005 from its midpoint
    Point3D away;   // unit direction on that face, away from the edge
};

/// One probe per cube edge: the midpoint moved into the first face of the edge.
std::vector<EdgeProbe> Probes(const MeshShape& mesh) {
    std::vector<EdgeProbe> probes;
    // Must come before the edge queries below, which read the edge list that this call makes
    // available.
    EXPECT_TRUE(mesh.EnsureEdges());
    for (int e = 0; e < mesh.GetEdgeCount(); ++e) {
        EdgeProbe probe;
        mesh.GetEdgeVertices(e, &probe.a, &probe.b);
        // Only the first face is used. A probe on it is enough, since the distance to the edge is
        // the same on either side.
        int faces[2] = {-1, -1};
        mesh.GetEdgeFaces(e, faces);
        Point3D corners[3];
        mesh.GetFaceVertices(faces[0], corners);
        const Point3D centroid = (corners[0] + corners[1] + corners[2]) * (1.0f / 3);
        const Point3D mid = (probe.a + probe.b) * 0.5f;
        const Point3D along = probe.b - probe.a;
        Point3D away = centroid - mid;
        // Removes the part that runs along the edge, leaving the direction at right angles to it.
        // For the edge (0, 0, 0) to (1, 0, 0) and a third corner (0, 1, 0), away is first (-1/6,
        // 1/3, 0), then (0, 1/3, 0), and (0, 1, 0) at unit length.
        away = away - along * (Dot(away, along) / LengthSquared(along));
        probe.away = away * (1.0f / Length(away));
        probe.point = mid + probe.away * 0.005f;
        probes.push_back(probe);
    }
    return probes;
}

RGB At(const WireframeTexture& wireframe, MeshShape& mesh, const Point3D& p,
       const Point3D* eye = nullptr) {
    HitRecord hit = HitRecord::Default();
    hit.shape = &mesh;
    hit.shadingFrame.translation = p;
    if (eye) {
        // The eye point counts only together with frameSet. Without it the hit has no ray origin,
        // and the silhouette test relies on that.
        hit.rayOrigin = *eye;
        hit.frameSet = 1;
    }
    RGB out;
    wireframe.Evaluate({0, 0, 1}, hit, out);
    return out;
}

bool IsDiagonal(const EdgeProbe& probe) {
    // The squared length is 1 for a cube edge and 2 for a face diagonal, so 1.5 separates them.
    return LengthSquared(probe.b - probe.a) > 1.5f;
}

TEST(WireframeTexture, SelectionsOnTheCube) {
    MeshShape mesh = mesh_fixtures::SharedCube();
    const std::vector<EdgeProbe> probes = Probes(mesh);
    // The cube has 12 edges, plus one diagonal for each of its 6 faces, which are split into two
    // triangles.
    ASSERT_EQ(probes.size(), 18u);
    struct Case {
        const char* selection;
        int cubeEdges, diagonals;
    };
    // The triangles beside a diagonal are coplanar, which makes it a soft edge. The cube's own
    // edges are convex right angles, hence hard and outer. The mesh is closed, so it has no open
    // edges.
    const Case cases[] = {{"All Edges", 12, 6}, {"Hard Outer Edges", 12, 0},
                          {"Soft Edges", 0, 6}, {"Hard Inner Edges", 0, 0},
                          {"Open Edges", 0, 0}, {"Hard Edges", 12, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        WireframeTexture wireframe;
        // On by default, so it is switched off first; otherwise each selection would draw all 18
        // edges.
        wireframe.SetParameter("All Edges", ParameterValue::Boolean(false), nullptr);
        // A narrow fade keeps other wires out of the probe: the midpoint of a cube edge is about
        // 0.35 from the nearest diagonal.
        wireframe.SetParameter("Fadeout", ParameterValue::Real(0.02f), nullptr);
        ASSERT_TRUE(wireframe.SetParameter(c.selection, ParameterValue::Boolean(true), nullptr));
        int cubeEdges = 0, diagonals = 0;
        for (const EdgeProbe& probe : probes) {
            const RGB out = At(wireframe, mesh, probe.point);
            if (out == kWire) {
                ++(IsDiagonal(probe) ? diagonals : cubeEdges);
            } else {
                // A probe must be pure wire or pure inner colour; a blend of the two fails.
                EXPECT_EQ(out, kInner);
            }
        }
        EXPECT_EQ(cubeEdges, c.cubeEdges);
        EXPECT_EQ(diagonals, c.diagonals);
    }
    WireframeTexture none;
    none.SetParameter("All Edges", ParameterValue::Boolean(false), nullptr);
    for (const EdgeProbe& probe : probes)
        EXPECT_EQ(At(none, mesh, probe.point), kInner);
}

TEST(WireframeTexture, FadeBeyondTheThickness) {
    MeshShape mesh = mesh_fixtures::SharedCube();
    WireframeTexture wireframe;
    wireframe.SetParameter("Fadeout", ParameterValue::Real(0.02f), nullptr);
    for (const EdgeProbe& probe : Probes(mesh)) {
        if (IsDiagonal(probe)) continue;
        const Point3D mid = (probe.a + probe.b) * 0.5f;
        // The wire is solid up to 0.01 and fades over the next 0.02, so at 0.02 it is halfway:
        // (0.02 - 0.01) / 0.02 = 0.5. At 0.035 the fade has ended.
        ExpectColor(At(wireframe, mesh, mid + probe.away * 0.02f), RGB(0.5f, 0.5f, 0.5f), 1e-4f);
        EXPECT_EQ(At(wireframe, mesh, mid + probe.away * 0.035f), kInner);
    }
    // Beyond an edge's end the distance is to the nearer end point.
    ExpectColor(At(wireframe, mesh, {-0.02f, 0, 0}), RGB(0.5f, 0.5f, 0.5f), 1e-4f);
}

TEST(WireframeTexture, SilhouettesFromTheEyePoint) {
    MeshShape mesh = mesh_fixtures::SharedCube();
    WireframeTexture wireframe;
    wireframe.SetParameter("All Edges", ParameterValue::Boolean(false), nullptr);
    wireframe.SetParameter("Silhouette Edges", ParameterValue::Boolean(true), nullptr);
    // Straight above the middle of the cube, so only the top face looks towards the eye.
    // Silhouettes lie between a face turned to the eye and one turned away, which leaves the four
    // borders of the top; its diagonal has a visible triangle on both sides.
    const Point3D eye{0.5f, 0.5f, 5.0f};
    int drawn = 0;
    for (const EdgeProbe& probe : Probes(mesh)) {
        const bool top = probe.a.z == 1.0f && probe.b.z == 1.0f && !IsDiagonal(probe);
        EXPECT_EQ(At(wireframe, mesh, probe.point, &eye) == kWire, top);
        // Without a ray origin there are no silhouettes.
        EXPECT_EQ(At(wireframe, mesh, probe.point), kInner);
        drawn += top;
    }
    // Guards the loop above, which would also pass if no probe counted as a top edge.
    EXPECT_EQ(drawn, 4);
}

TEST(WireframeTexture, ShapesWithoutEdgesAndParameters) {
    PlaneShape plane;
    WireframeTexture wireframe;
    HitRecord hit = HitRecord::Default();
    // The plane has no edge list, so it shows the inner colour although all edges are selected.
    hit.shape = &plane;
    RGB out;
    wireframe.Evaluate({0, 0, 1}, hit, out);
    EXPECT_EQ(out, kInner);
    // A bare point carries no shape to search for edges, and the answer here is black, not the
    // inner colour.
    wireframe.EvaluateAt(0, 0, 0, out);
    EXPECT_EQ(out, RGB(0, 0, 0));
    // The average is the plain mean of wire and inner colour, (0 + 1) / 2, whatever the edges
    // cover.
    wireframe.GetAverageColor(out);
    EXPECT_EQ(out, RGB(0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(wireframe.IsViewDependent());

    ASSERT_TRUE(wireframe.SetParameter("Hard Inner Edges", ParameterValue::Boolean(true), nullptr));
    ParameterValue value;
    // "Hard Edges" stands for the inner and outer selection together and reads true when just one
    // of them is on. It is missing from the list of names below.
    ASSERT_TRUE(wireframe.GetParameter("Hard Edges", value, nullptr));
    EXPECT_TRUE(value.GetBoolean());
    EXPECT_FALSE(wireframe.SetParameter("Wire Color", ParameterValue::Real(1), nullptr));
    EXPECT_EQ(
        test_support::ToTexts(wireframe.GetParameterNames(nullptr)),
        (std::vector<std::string>{"Inner Color", "Wire Color", "Thickness", "Fadeout", "All Edges",
                                  "Silhouette Edges", "Open Edges", "Soft Edges",
                                  "Hard Inner Edges", "Hard Outer Edges", "Hard Edge Threshold"}));
    // The two groups hold 5 + 6 names, all 11 of the list. The threshold is last in the list but
    // belongs to the first group.
    EXPECT_EQ(wireframe.GetParameterGroupSize(0), 5u);
    EXPECT_STREQ(wireframe.GetParameterGroupItem(0, 4).CStr(), "Hard Edge Threshold");
    EXPECT_STREQ(wireframe.GetParameterGroupName(1).CStr(), "Edge Selection");
    EXPECT_EQ(wireframe.GetParameterGroupSize(1), 6u);
    EXPECT_FALSE(wireframe.IsBlack());
    // With the inner colour also black, nothing can differ any more, so the texture counts as both
    // black and uniform.
    wireframe.SetParameter("Inner Color", ParameterValue(RGB(0, 0, 0)), nullptr);
    EXPECT_TRUE(wireframe.IsBlack());
    EXPECT_TRUE(wireframe.IsUniform());
}

}  // namespace
}  // namespace vsdk
