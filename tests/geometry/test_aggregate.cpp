// test_aggregate.cpp: delegation of the aggregate to its held shape.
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

}  // namespace
}  // namespace vsdk
