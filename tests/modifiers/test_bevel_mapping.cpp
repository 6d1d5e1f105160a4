// test_bevel_mapping.cpp: "Bevel Mapping" bends the shading normal near creases of a mesh, and
// the edge modifiers share one lazily built edge table across render threads.
#include "modifiers/bevel_mapping.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "modifiers/edge_emphasis.h"
#include "support/expect.h"
#include "support/mesh_hits.h"

namespace vsdk {
namespace {

using test_support::ExpectPoint;

// Makes a hit on the cube's x = 1 face, with tangents along y and z and the normal along x. The
// point must lie on that face, because the frame is fixed and not derived from the point.
HitRecord CubeHit(const MeshShape& mesh, const Point3D& point) {
    return test_support::MeshHitAt(mesh, point, {5, 5, 5}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0});
}

// Thickness is given in hundredths of a scene unit, as the distances tested below show: 1 makes a
// band 0.01 wide. The angle is in degrees and is the least crease angle that gets bevelled.
BevelMapping MakeBevel(float thickness, float degrees) {
    BevelMapping bevel;
    bevel.SetParameter("Thickness", ParameterValue::Real(thickness), nullptr);
    bevel.SetParameter("Smoothing Angle", ParameterValue::Real(degrees), nullptr);
    return bevel;
}

TEST(BevelMapping, BendsTowardsTheNeighbourWithinTheBand) {
    MeshShape mesh;
    test_support::MakeCube(mesh);
    const BevelMapping bevel = MakeBevel(1, 30);
    EXPECT_FALSE(bevel.IsVoid());
    // 0.005 from the crease: w = 0.5, the normal (1, 0.5, 0) normalised.
    HitRecord hit = CubeHit(mesh, {1, 0.995f, 0.5f});
    ASSERT_TRUE(bevel.Modify(hit));
    ExpectPoint(hit.shadingFrame.Column(2), {0.894427f, 0.447214f, 0});
    ExpectPoint(hit.shadingNormal, {1, 0, 0});
    ExpectPoint(hit.geometricFrame.Column(2), {1, 0, 0});

    // The first point is 0.012 from the crease, just beyond the 0.01 band, and the second is at
    // least 0.4 from every cube edge. A refused call must leave the hit as it was.
    for (const Point3D& p : {Point3D{1, 0.988f, 0.5f}, Point3D{1, 0.5f, 0.6f}}) {
        HitRecord far = CubeHit(mesh, p);
        EXPECT_FALSE(bevel.Modify(far));
        ExpectPoint(far.shadingFrame.Column(2), {1, 0, 0});
        EXPECT_EQ(far.normalPerturbed, 0);
    }
    // Perpendicular normals are not bevelled above 90 degrees; thickness 0 is void.
    HitRecord steep = CubeHit(mesh, {1, 0.995f, 0.5f});
    EXPECT_FALSE(MakeBevel(1, 95).Modify(steep));
    const BevelMapping thin = MakeBevel(0, 30);
    EXPECT_TRUE(thin.IsVoid());
    EXPECT_FALSE(thin.Modify(steep));
    HitRecord stray = CubeHit(mesh, {1, 0.995f, 0.5f});
    // The cube has 12 triangles, numbered 0 to 11, so 12 is the first index out of range. It must
    // be refused before it is used to look up edges.
    stray.element = 12;
    EXPECT_FALSE(bevel.Modify(stray));

    // Open edges are never bevelled.
    MeshShape triangle;
    test_support::MakeOpenTriangle(triangle);
    // This point is only 0.001 from the border, well within the band, so the refusal comes from
    // the missing neighbour and not from the distance.
    HitRecord open = test_support::MeshHitAt(triangle, {0.5f, 0.001f, 0}, {0, 0, 5}, {1, 0, 0},
                                             {0, 1, 0}, {0, 0, 1});
    EXPECT_FALSE(bevel.Modify(open));
}

TEST(BevelMapping, ParametersAndGroup) {
    BevelMapping bevel;
    EXPECT_TRUE(bevel.IsVoid());
    EXPECT_EQ(bevel.GetName(), "Bevel Mapping");
    EXPECT_EQ(bevel.GetType(), ModuleType::kIntersectionModifier);
    EXPECT_EQ(test_support::ToTexts(bevel.GetParameterNames(nullptr)),
              (std::vector<std::string>{"Thickness", "Smoothing Angle"}));
    EXPECT_EQ(bevel.GetParameterGroupName(0), "Bevel Mapping");
    // The group lists the two parameters in the opposite order to GetParameterNames, so an index
    // from one list does not fit the other.
    EXPECT_EQ(bevel.GetParameterGroupItem(0, 0), "Smoothing Angle");
    EXPECT_EQ(bevel.GetParameterGroupItem(0, 1), "Thickness");
    EXPECT_EQ(bevel.GetParameterGroupItemFlag(0, 1), 1u);
    EXPECT_EQ(bevel.GetParameterOptions("Smoothing Angle", nullptr).Size(), 19);
    // Values given as text are converted, and read back as the numbers 15 and 2.
    ASSERT_TRUE(bevel.SetParameter("Smoothing Angle", ParameterValue("15"), nullptr));
    ASSERT_TRUE(bevel.SetParameter("Thickness", ParameterValue("2"), nullptr));
    ParameterValue value;
    ASSERT_TRUE(bevel.GetParameter("Smoothing Angle", value, nullptr));
    EXPECT_EQ(value.GetReal(), 15.0f);
    ASSERT_TRUE(bevel.GetParameter("Thickness", value, nullptr));
    EXPECT_EQ(value.GetReal(), 2.0f);
    bevel.SetLabel("Rounded");
    // A clone has to carry the label along with it.
    EXPECT_EQ(bevel.Clone()->GetLabel(), "Rounded");
}

TEST(EdgeModifiers, ThreadsShareOneEdgeTableBuild) {
    // Four points lie within 0.005 of a crease, on two different faces, and the last lies well
    // inside its face, so both changed and unchanged answers are compared.
    const Point3D points[] = {{1, 0.995f, 0.5f},
                              {1, 0.997f, 0.5f},
                              {1, 0.5f, 0.005f},
                              {0.5f, 1, 0.996f},
                              {1, 0.3f, 0.6f}};
    EdgeEmphasis edge;
    edge.SetParameter("Umbra", ParameterValue::Real(1), nullptr);
    const BevelMapping bevel = MakeBevel(1, 30);

    struct Answer {
        RGB radiance;
        Point3D normal;
    };
    // Runs both modifiers on a new hit, starting from white radiance. The edge modifier goes first
    // and so sees the normal before it is bent. The return values are dropped because a point away
    // from the creases is a valid case too.
    const auto run = [&](const MeshShape& mesh, const Point3D& p) {
        Answer answer{{1, 1, 1}, {}};
        HitRecord hit =
            p.x == 1 ? CubeHit(mesh, p)
                     : test_support::MeshHitAt(mesh, p, {5, 5, 5}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});
        edge.Modify(hit, answer.radiance);
        bevel.Modify(hit);
        answer.normal = hit.shadingFrame.Column(2);
        return answer;
    };
    // The expected answers come from a separate cube on one thread. Running them on the shared
    // mesh would build its edge table early, and the threads would no longer compete for the first
    // build.
    MeshShape reference;
    test_support::MakeCube(reference);
    std::vector<Answer> expected;
    for (const Point3D& p : points)
        expected.push_back(run(reference, p));

    MeshShape shared;
    test_support::MakeCube(shared);
    constexpr int kThreads = 8;
    // The outer vector gets its full size before the threads start and is not resized afterwards.
    // Each thread appends only to its own inner vector, so no lock is needed.
    std::vector<std::vector<Answer>> answers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index t is captured by value because the loop goes on changing it. Everything else
        // is captured by reference and must live until the joins.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (const Point3D& p : points)
                    answers[t].push_back(run(shared, p));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Twelve triangles with three sides each, every side shared by two, make 18 edges: the cube's
    // 12 and one diagonal on each of 6 faces. Entries added twice by competing builds would raise
    // the count.
    EXPECT_EQ(shared.GetEdgeCount(), 18);
    for (const std::vector<Answer>& list : answers) {
        ASSERT_EQ(list.size(), 20 * std::size(points));
        for (size_t i = 0; i < list.size(); ++i) {
            // Answers repeat in the order of the points, so with five points answer 7 belongs to
            // point 2. Equality is exact because the same input must give the same result on each
            // thread.
            const Answer& want = expected[i % std::size(points)];
            EXPECT_EQ(list[i].radiance, want.radiance);
            EXPECT_EQ(list[i].normal, want.normal);
        }
    }
}

}  // namespace
}  // namespace vsdk
