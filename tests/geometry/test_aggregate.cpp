// test_aggregate.cpp: delegation of the aggregate, and the kd-tree node's own answers.
// Trees are assembled by hand here: their builds belong to the environments.
#include "geometry/aggregate.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>

#include "geometry/mesh_shape.h"
#include "mesh_fixtures.h"
#include "shape_checks.h"

namespace vsdk {
namespace {

using mesh_fixtures::MakeMesh;
using mesh_fixtures::SharedCube;
using shape_checks::ExpectNear;

Handle<GeometryPrimitive> HeldCube() {
    return Handle<GeometryPrimitive>(new MeshShape(SharedCube()));
}

TEST(Aggregate, WithoutAPrimitiveAnswersAsTheNullShape) {
    const GeometryPrimitive null;
    Aggregate empty;
    // Also a handle that refers to nothing.
    Aggregate borrowedNothing(Handle<GeometryPrimitive>::Borrow(nullptr));
    for (Aggregate* aggregate : {&empty, &borrowedNothing}) {
        const SurfaceParameters p{0.3f, 0.4f, 0, 0};
        ExpectNear(aggregate->GetPosition(p), null.GetPosition(p), 0.0f);
        ExpectNear(aggregate->GetDerivativeU(p), null.GetDerivativeU(p), 0.0f);
        EXPECT_EQ(aggregate->GetElementArea(0), null.GetElementArea(0));
        EXPECT_EQ(aggregate->GetElementCount(), 0);
        EXPECT_TRUE(aggregate->IsEmpty());
        EXPECT_TRUE(aggregate->ReservedFlag9());
        EXPECT_FALSE(aggregate->IsSingleParametric());
        EXPECT_EQ(aggregate->GetSignedDistance({1, 2, 3}), FLT_MAX);
        Point3D min{7, 7, 7}, max{7, 7, 7};
        EXPECT_FALSE(aggregate->GetBounds(min, max));
        Transform frame;
        int element = 5;
        const Ray ray = Ray::Segment({0, 0, 1}, {0, 0, -1});
        EXPECT_FALSE(aggregate->IntersectNearestElement(ray, frame, element));
        EXPECT_FALSE(aggregate->IsOccluded(ray));
        EXPECT_EQ(aggregate->GetVertexData(), nullptr);
        EXPECT_EQ(aggregate->GetShapeType(), ShapeType::kAggregate);
    }
}

TEST(Aggregate, HoldingAMeshDelegatesButKeepsEdgeKindsAndTransformedAreasAtTheRoot) {
    const Handle<GeometryPrimitive> held = HeldCube();
    const auto& mesh = static_cast<const MeshShape&>(*held);
    const Aggregate aggregate(held);
    EXPECT_EQ(aggregate.GetElementCount(), 12);
    EXPECT_EQ(aggregate.GetVertexCount(), 8);
    ExpectNear(aggregate.GetVertex(5), mesh.GetVertex(5), 0.0f);
    EXPECT_FLOAT_EQ(aggregate.GetTotalArea(), 6.0f);
    Point3D min, max;
    ASSERT_TRUE(aggregate.GetBounds(min, max));
    ExpectNear(max, {1, 1, 1}, 0.0f);

    const Ray down = Ray::Segment({0.3f, 0.6f, 2}, {0.3f, 0.6f, -1});
    Transform viaAggregate, viaMesh;
    int element = -1, meshElement = -2;
    ASSERT_TRUE(aggregate.IntersectNearestElement(down, viaAggregate, element));
    ASSERT_TRUE(mesh.IntersectNearestElement(down, viaMesh, meshElement));
    EXPECT_EQ(element, meshElement);
    ExpectNear(viaAggregate.translation, viaMesh.translation, 0.0f);
    ExpectNear(viaAggregate.Column(2), viaMesh.Column(2), 0.0f);

    ASSERT_TRUE(mesh.EnsureEdges());
    EXPECT_EQ(aggregate.GetEdgeCount(), 18);  // delegated
    EXPECT_EQ(mesh.GetElementCountOfKind(ElementKind::kEdge), 18);
    EXPECT_EQ(aggregate.GetElementCountOfKind(ElementKind::kEdge), 0);
    float radius = 100.0f;
    EXPECT_GE(mesh.FindNearestEdge({0.5f, 0, 0}, {0, 0, 0}, radius, nullptr, nullptr), 0);
    radius = 100.0f;
    EXPECT_EQ(aggregate.FindNearestEdge({0.5f, 0, 0}, {0, 0, 0}, radius, nullptr, nullptr), -1);
    EXPECT_FALSE(aggregate.IsInnerEdge(0));
    EXPECT_TRUE(aggregate.IsOuterEdge(0));

    // The root's transformed areas ignore the frame; the mesh's own ones do not.
    Transform doubled;
    for (int k = 0; k < 3; ++k)
        doubled.m[4 * k] = 2.0f;
    doubled.type = Transform::kOrthogonal;
    EXPECT_FLOAT_EQ(mesh.GetTransformedArea(doubled), 24.0f);
    EXPECT_FLOAT_EQ(aggregate.GetTransformedArea(doubled), 6.0f);
    EXPECT_EQ(aggregate.GetShapeType(), ShapeType::kAggregate);
}

// A root over two unit squares at z = 0 (triangles 0, 1) and z = 1 (2, 3), split at z = 0.5
// into a lower leaf and an upper leaf.
struct TwoLayerTree {
    TwoLayerTree() {
        mesh = Handle<GeometryPrimitive>(
            new MeshShape(MakeMesh({{0, 0, 0},
                                    {1, 0, 0},
                                    {1, 1, 0},
                                    {0, 1, 0},
                                    {0, 0, 1},
                                    {1, 0, 1},
                                    {1, 1, 1},
                                    {0, 1, 1}},
                                   {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7})));
        root = std::make_unique<KDTree>(mesh);
        root->boxMin = {0, 0, 0};
        root->boxMax = {1, 1, 1};
        root->childCount = 2;
        root->splitAxis = 2;
        root->splitPosition = 0.5f;
        for (int c = 0; c < 2; ++c) {
            auto child = std::make_unique<KDTree>();
            child->parent = root.get();
            child->boxMin = {0, 0, c * 0.5f};
            child->boxMax = {1, 1, 0.5f + c * 0.5f};
            child->elements.Append(2 * c);
            child->elements.Append(2 * c + 1);
            root->children[c] = std::move(child);
        }
        root->children[0]->links[5] = root->children[1].get();
        root->children[1]->links[4] = root->children[0].get();
    }
    Handle<GeometryPrimitive> mesh;
    std::unique_ptr<KDTree> root;
};

TEST(KDTree, NearestHitFindsTheFirstLayerAndFramesItThroughTheMesh) {
    const TwoLayerTree tree;
    struct Case {
        const char* name;
        Ray ray;
        bool hit;
        Point3D point;
        int layer;  // element / 2
    };
    const Case kCases[] = {
        {"down from above",
         Ray::Segment({0.3f, 0.6f, 2}, {0.3f, 0.6f, -1}),
         true,
         {0.3f, 0.6f, 1},
         1},
        {"up from below",
         Ray::Segment({0.3f, 0.6f, -1}, {0.3f, 0.6f, 2}),
         true,
         {0.3f, 0.6f, 0},
         0},
        {"stops short", Ray::Segment({0.3f, 0.6f, 2}, {0.3f, 0.6f, 1.5f}), false, {}, 0},
        {"open end reaches",
         Ray::FromOrigin({0.3f, 0.6f, 2}, {0, 0, -0.25f}),
         true,
         {0.3f, 0.6f, 1},
         1},
        {"beside the squares", Ray::Segment({3, 3, 2}, {3, 3, -1}), false, {}, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Transform frame = Transform::Identity(Transform::kGeneral);
        frame.translation = {9, 9, 9};
        int element = -7;
        ASSERT_EQ(tree.root->IntersectNearestElement(c.ray, frame, element), c.hit);
        EXPECT_EQ(tree.root->IsOccluded(c.ray), c.hit);
        if (!c.hit) {
            // A miss leaves the outputs alone.
            EXPECT_EQ(element, -7);
            EXPECT_EQ(frame.type, Transform::kGeneral);
            ExpectNear(frame.translation, {9, 9, 9}, 0.0f);
            continue;
        }
        EXPECT_EQ(element / 2, c.layer);
        ExpectNear(frame.translation, c.point, 1e-6f);
        ExpectNear(frame.Column(2), {0, 0, 1}, 1e-6f);
        Transform plain;
        ASSERT_TRUE(tree.root->IntersectNearest(c.ray, plain));
        ExpectNear(plain.translation, c.point, 1e-6f);
    }
}

TEST(KDTree, NodesAnswerForTheirOwnBoxAndTheRootForItsMesh) {
    const TwoLayerTree tree;
    const KDTree& upper = *tree.root->children[1];
    struct Case {
        Point3D point;
        float tolerance;
        bool inside;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case kCases[] = {
        {{0.5f, 0.5f, 0.75f}, 0.0f, true},    {{1, 0.3f, 0.5f}, 0.0f, true},  // on faces
        {{1.001f, 0.5f, 0.75f}, 0.0f, false}, {{1.001f, 0.5f, 0.75f}, 0.01f, true},
        {{0.5f, 0.5f, 0.4f}, 0.0f, false},    {{0.5f, nan, 0.75f}, 1.0f, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.point.x << " " << c.point.y << " " << c.point.z
                                        << " within " << c.tolerance);
        EXPECT_EQ(upper.IsInside(c.point, c.tolerance), c.inside);
    }
    EXPECT_EQ(tree.root->GetShapeType(), ShapeType::kKDTree);
    EXPECT_EQ(tree.root->GetElementCount(), 4);
    EXPECT_EQ(upper.GetElementCount(), 0);  // children hold no primitive

    // A node below the root searches only its own leaves, with the root's mesh.
    SurfaceParameters hit;
    Point3D point;
    const Ray up = Ray::Segment({0.3f, 0.6f, -1}, {0.3f, 0.6f, 2});
    ASSERT_TRUE(upper.IntersectNearest(up, hit, point, true));
    EXPECT_EQ(hit.element / 2, 1);
    EXPECT_TRUE(hit.IsTriangle());
    ExpectNear(point, {0.3f, 0.6f, 1}, 1e-6f);
}

}  // namespace
}  // namespace vsdk
