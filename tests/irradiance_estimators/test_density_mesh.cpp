// test_density_mesh.cpp: density meshes on their own: building, deposits by bounce level,
// smoothing and the estimate's refusals.
#include "irradiance_estimators/density_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "geometry/sphere_shape.h"
#include "support/light_scene.h"

namespace vsdk {
namespace {

using namespace test_support;

/// A 4 × 4 floor at z = 0 (normal +z) cut at detail 1.
DensityMesh Floor() {
    Handle<Model> model = Rectangle(-2, 2, -2, 2, 0, false);
    return DensityMesh(model->frame, *model->surface->GetShape(), 1.0f);
}

RGB Sum(const Array<DensityRecord>& records, bool direct) {
    RGB sum;
    for (const DensityRecord& r : records)
        sum = sum + (direct ? r.direct : r.indirect);
    return sum;
}

TEST(DensityMesh, DepositsSplitByBounceLevel) {
    Transform frame;
    frame.translation = {0.3f, 0.7f, 0};
    const Point3D incoming{0, 0, 1};
    struct Case {
        const char* name;
        bool stored;
        float level;
        float power;
        float direct, indirect;
    } cases[] = {
        // Stored and main-pass hits split alike: an emitting model's first hit (0.99) is
        // direct light whole, which a caller adding its own direct light leaves out.
        {"stored 0.5", true, 0.5f, 2, 2, 0},   {"stored 0.99", true, 0.99f, 2, 2, 0},
        {"stored 0", true, 0, 2, 2, 0},        {"stored 1", true, 1, 2, 0, 2},
        {"stored sky", true, 2, 2, 0, 2},      {"main 0.5", false, 0.5f, 2, 2, 0},
        {"main 0.99", false, 0.99f, 2, 2, 0},  {"main sky", false, 2, 2, 0, 2},
        {"main 1.5", false, 1.5f, 2, 0, 2},    {"zero", false, 0, 0, 0, 0},
        {"negative", true, 0, -1, 0, 0},       {"not a number", false, 0, NAN, 0, 0},
        {"infinite", true, 0, INFINITY, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DensityMesh mesh = Floor();
        if (c.stored) {
            StoredPhotonHit hit{{0.3f, 0.7f, 0}, {c.power, c.power, c.power}, c.level, 1, 0};
            mesh.DepositStoredHit(hit);
        } else {
            PhotonHit hit;
            hit.power = RGB(c.power, c.power, c.power);
            hit.level = c.level;
            hit.wholeLevel = static_cast<uint16_t>(std::max(c.level, 0.0f));
            hit.hitFrame = &frame;
            hit.incoming = &incoming;
            hit.front = true;
            mesh.DepositPhoton(hit, 0);
        }
        EXPECT_TRUE(mesh.GetBack().IsEmpty());
        if (c.direct + c.indirect == 0) {
            EXPECT_TRUE(mesh.GetFront().IsEmpty());
            continue;
        }
        ASSERT_EQ(static_cast<uint32_t>(mesh.GetFront().Size()), mesh.GetElementCount());
        EXPECT_FLOAT_EQ(Sum(mesh.GetFront(), true).g, c.direct);
        EXPECT_FLOAT_EQ(Sum(mesh.GetFront(), false).g, c.indirect);
    }
    // An element past the parents or off the mesh is dropped.
    DensityMesh mesh = Floor();
    StoredPhotonHit far{{0.3f, 0.7f, 0}, {1, 1, 1}, 0, 0, 7};
    mesh.DepositStoredHit(far);
    EXPECT_TRUE(mesh.GetBack().IsEmpty() || Sum(mesh.GetBack(), true).IsBlack());
}

TEST(DensityMesh, SmoothingKeepsAConstantField) {
    DensityMesh mesh = Floor();
    const MeshShape& shape = *mesh.GetMesh();
    ASSERT_GT(shape.GetTriangleCount(), 2);
    // Power in proportion to area: the irradiance is the same everywhere.
    constexpr float kPhotons = 1000;
    Array<DensityRecord> records;
    records.Reallocate(static_cast<uint32_t>(shape.GetTriangleCount()));
    records.SetSize(shape.GetTriangleCount());
    for (int t = 0; t < shape.GetTriangleCount(); ++t) {
        const float a = shape.GetElementArea(t) * kPhotons;
        records[static_cast<uint32_t>(t)] = {RGB(2 * a, 3 * a, 4 * a), RGB(a, a, a)};
    }
    for (float detail : {1.0f, 0.01f}) {  // clusters, then every vertex alone
        SCOPED_TRACE(detail);
        Array<DensityRecord> copy = records;
        SmoothDensityRecords(shape, detail, copy, kPhotons, 8, 256, 0.5f, 0.0078125f, nullptr);
        ASSERT_EQ(copy.Size(), shape.GetVertexCount());
        for (const DensityRecord& r : copy) {
            EXPECT_NEAR(r.direct.r, 2, 1e-6);
            EXPECT_NEAR(r.direct.b, 4, 1e-6);
            EXPECT_NEAR(r.indirect.g, 1, 1e-6);
        }
    }
}

TEST(DensityMesh, ShapesThatAreNotMeshesGiveAnEmptyStore) {
    SphereShape sphere;
    DensityMesh mesh(Transform(), sphere, 1.0f);
    EXPECT_EQ(mesh.GetKind(), 2);
    EXPECT_EQ(mesh.GetElementCount(), 0u);
    StoredPhotonHit hit{{0, 0, 1}, {1, 1, 1}, 0, 1, 0};
    mesh.DepositStoredHit(hit);
    EXPECT_TRUE(mesh.GetFront().IsEmpty());
    LambertMaterial material(RGB(1, 1, 1));
    HitRecord record = HitRecord::Default();
    EXPECT_TRUE(mesh.Estimate(material, record, Transform(), {0, 0, 1}, 0, 2).IsBlack());
    // The body: two zero counts.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    ASSERT_TRUE(mesh.Write(file.get()));
    EXPECT_EQ(std::ftell(file.get()), 8);
    EXPECT_EQ(DensityStore::Null().GetKind(), 0);
}

TEST(DensityMesh, EstimateReadsTheViewersSideWithTheDiffuseFlag) {
    DensityMesh mesh = Floor();
    const Point3D incoming{0, 0, 1};
    Transform frame;
    frame.translation = {0.3f, 0.7f, 0};
    PhotonHit hit;
    hit.power = RGB(1, 1, 1);
    hit.hitFrame = &frame;
    hit.incoming = &incoming;
    hit.front = true;
    // One photon on every 0.2 × 0.2 m cell, into the parent triangle it lies on.
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 20; ++j) {
            const float x = -1.9f + 0.2f * i, y = -1.85f + 0.2f * j;
            frame.translation = {x, y, 0};
            mesh.DepositPhoton(hit, y < x ? 0 : 1);
        }
    }
    mesh.ComputeIrradiance(Transform(), 1.0f, nullptr);
    ASSERT_EQ(mesh.GetFront().Size(), mesh.GetMesh()->GetVertexCount());
    LambertMaterial material(RGB(1, 1, 1));
    HitRecord record = HitRecord::Default();
    // Below the diagonal: parent triangle 0. One photon per 0.04 m² of 16 m²: E = 25 / π·π.
    frame.translation = {0.5f, -0.5f, 0};
    const RGB front = mesh.Estimate(material, record, frame, {0, 0, 1}, 0, 2);
    EXPECT_NEAR(front.g, 25.0 * 0.31830987, 0.2 * 25.0 * 0.31830987);
    EXPECT_TRUE(mesh.Estimate(material, record, frame, {0, 0, 1}, 0, 1).IsBlack());
    EXPECT_TRUE(mesh.Estimate(material, record, frame, {0, 0, -1}, 0, 2).IsBlack());
    EXPECT_TRUE(mesh.Estimate(material, record, frame, {1, 0, 0}, 0, 2).IsBlack());
    EXPECT_TRUE(mesh.Estimate(material, record, frame, {0, 0, 1}, 9, 2).IsBlack());
}

TEST(DensityMesh, VertexValuesFollowTheSubdivisionLinearly) {
    DensityMesh mesh = Floor();
    // A linear field over the parent's four corners is reproduced at every new vertex.
    auto field = [](const Point3D& p) { return Point2D(0.25f * p.x + 0.5f, 0.5f - 0.1f * p.y); };
    Array<Point2D> source;
    for (const Point3D& corner :
         {Point3D(-2, -2, 0), Point3D(2, -2, 0), Point3D(2, 2, 0), Point3D(-2, 2, 0)})
        source.Append(field(corner));
    Array<Point2D> out;
    ASSERT_TRUE(mesh.TransferVertexValues(source, out));
    const MeshShape& shape = *mesh.GetMesh();
    ASSERT_EQ(out.Size(), shape.GetVertexCount());
    for (int v = 0; v < shape.GetVertexCount(); ++v) {
        const Point2D expected = field(shape.GetVertex(v));
        EXPECT_NEAR(out[static_cast<uint32_t>(v)].x, expected.x, 1e-5f) << v;
        EXPECT_NEAR(out[static_cast<uint32_t>(v)].y, expected.y, 1e-5f) << v;
    }
    EXPECT_FALSE(mesh.TransferVertexValues(Array<Point2D>(), out));
    EXPECT_FALSE(DensityStore::Null().TransferVertexValues(source, out));
}

}  // namespace
}  // namespace vsdk
