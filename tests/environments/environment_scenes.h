// environment_scenes.h: scenes and answer checks shared by the environment tests.
// Meshes, spheres and planes as models; answers compared within float rounding of t.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "environments/environment.h"
#include "geometry/mesh_shape.h"
#include "geometry/ray.h"
#include "geometry/sphere_shape.h"
#include "interaction/path_vertex.h"
#include "modifiers/acceptance_modifier.h"
#include "scene/model.h"
#include "scene/model_package.h"
#include "scene/model_vertex.h"
#include "surfaces/plane.h"
#include "surfaces/sphere.h"
#include "surfaces/triangular_mesh.h"
#include "triangle_soup.h"

namespace vsdk::environment_scenes {

using triangle_soup::Soup;

inline Handle<Model> MeshModel(const Soup& soup, const Transform& frame = Transform()) {
    Handle<Model> model(new Model());
    model->surface = Handle<Surface>(new TriangularMesh());
    auto* mesh = static_cast<MeshShape*>(model->surface->GetShape());
    mesh->SetVertexList(soup.vertices.data(), static_cast<uint32_t>(soup.vertices.size()));
    mesh->SetIndexList(soup.indices.data(), static_cast<uint32_t>(soup.indices.size()));
    model->frame = frame;
    return model;
}

inline Handle<Model> SphereModel(const Point3D& centre, float radius) {
    Handle<Model> model(new Model());
    model->surface = Handle<Surface>(new Sphere());
    static_cast<SphereShape*>(model->surface->GetShape())->SetRadius(radius);
    model->frame.translation = centre;
    return model;
}

inline Handle<Model> PlaneModel(const Transform& frame) {
    Handle<Model> model(new Model());
    model->surface = Handle<Surface>(new Plane());
    model->frame = frame;
    return model;
}

inline Soup Cube(const Point3D& at, float size) {
    Soup cube;
    for (uint32_t id = 0; id < 8; ++id) {
        cube.vertices.push_back(
            at + Point3D{float(id & 1), float((id >> 1) & 1), float((id >> 2) & 1)} * size);
    }
    cube.indices = {0, 2, 3, 0, 3, 1, 5, 7, 6, 5, 6, 4, 0, 1, 5, 0, 5, 4,
                    6, 7, 3, 6, 3, 2, 0, 4, 6, 0, 6, 2, 3, 7, 5, 3, 5, 1};
    return cube;
}

inline Soup Grid(const Point3D& at, uint32_t n, float size) {
    Soup grid;
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x)
            grid.vertices.push_back(at + Point3D{float(x), float(y), 0.0f} * (size / n));
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            grid.indices.insert(grid.indices.end(), {a, b, d, a, d, c});
        }
    }
    return grid;
}

struct Answer {
    bool hit = false;
    int32_t model = -1;
    int32_t key = -1;
    float t = 0.0f;
};

inline float ParameterOf(const Ray& ray, const Point3D& p) {
    return Dot(p - ray.origin, ray.direction) / LengthSquared(ray.direction);
}

inline Answer Nearest(const Environment& environment, const Ray& ray, uint32_t thread) {
    PathVertex vertex;
    Answer answer;
    answer.hit = environment.IntersectNearest(ray, vertex, thread);
    if (answer.hit) {
        answer.model = vertex.modelIndex;
        answer.key = vertex.elementId;
        answer.t = ParameterOf(ray, vertex.hit.Point());
    }
    return answer;
}

// Two answers agree when they name the same hit, or hits at the same distance (an edge or a
// vertex shared by several triangles), or a graze within rounding of a border.
inline void ExpectSame(const Answer& a, const Answer& b, const Ray& ray) {
    const double tolerance = triangle_soup::Tolerance(ray.origin, ray.direction, b.t);
    if (a.hit != b.hit) {
        ADD_FAILURE() << "hit " << a.hit << " against " << b.hit << " (model " << a.model << "/"
                      << b.model << ", t " << a.t << "/" << b.t << ")";
        return;
    }
    if (!a.hit) return;
    EXPECT_NEAR(a.t, b.t, tolerance);
    if (std::fabs(a.t - b.t) <= tolerance && a.model == b.model && a.key != b.key) return;
    EXPECT_EQ(a.model, b.model);
    EXPECT_EQ(a.key, b.key);
}

// Between each two consecutive surface points, the owner query must name what the full
// query finds: the same hit or miss, model and element; a miss leaves the owner as it was.
// Both answers must be met for the comparison to mean anything.
inline void ExpectOwnersBetweenAsFullQuery(const Environment& environment,
                                           const std::vector<PathVertex>& points) {
    constexpr float kPullIn = 1e-3f;
    uint32_t hits = 0, misses = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        SCOPED_TRACE(i);
        PathVertex full;
        const bool hit =
            environment.IntersectNearestBetween(points[i], points[i + 1], full, 0, kPullIn);
        const HitOwner untouched{nullptr, -7};
        HitOwner owner = untouched;
        ASSERT_EQ(environment.NearestOwnerBetween(points[i], points[i + 1], owner, 0, kPullIn),
                  hit);
        const HitOwner expected = hit ? HitOwner{full.model, full.elementId} : untouched;
        EXPECT_EQ(owner.model, expected.model);
        EXPECT_EQ(owner.elementId, expected.elementId);
        ++(hit ? hits : misses);
    }
    EXPECT_GT(hits, 0u);
    EXPECT_GT(misses, 0u);
}

// The queries from a prepared source answer as those between the two vertices do, for each
// two consecutive surface points: the same owner, and the same hits appended and blocker
// found (toward a surface point and toward a bare point). Also from starts whose ray origins
// are their points (an analytic shape's hits), which step off their surfaces instead.
inline void ExpectSourceQueriesAsVertexQueries(const Environment& environment,
                                               const std::vector<PathVertex>& points) {
    constexpr float kPullIn = 1e-3f;
    // Straight transmission lets light through; models that cast no shadow are looked through.
    constexpr auto kShadowMask = static_cast<int32_t>(0x80000000u | 128u);
    uint32_t blocked = 0, open = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        SCOPED_TRACE(i);
        PathVertex stepping = points[i];
        stepping.hit.frontOrigin = stepping.hit.backOrigin = stepping.hit.Point();
        PathVertex bare;
        PlaceVertexAt(bare, points[i + 1].hit.Point());
        const PathVertex* starts[] = {&points[i], &stepping};
        for (const PathVertex* start : starts) {
            SegmentSource source;
            Environment::PrepareSegmentSource(*start, source);
            const HitOwner untouched{nullptr, -7};
            HitOwner between = untouched, from = untouched;
            const bool found =
                environment.NearestOwnerBetween(*start, points[i + 1], between, 0, kPullIn);
            EXPECT_EQ(environment.NearestOwnerFrom(source, points[i + 1], from, 0, kPullIn), found);
            EXPECT_EQ(from.model, between.model);
            EXPECT_EQ(from.elementId, between.elementId);
            const PathVertex* ends[] = {&points[i + 1], &bare};
            for (const PathVertex* end : ends) {
                Array<PathVertex> expected, hits;
                const bool stopped = environment.IntersectAllBetween(*start, *end, expected,
                                                                     kShadowMask, 0, kPullIn);
                EXPECT_EQ(environment.IntersectAllFrom(source, *end, hits, kShadowMask, 0, kPullIn),
                          stopped);
                ASSERT_EQ(hits.Size(), expected.Size());
                for (int32_t k = 0; k < hits.Size(); ++k) {
                    EXPECT_EQ(hits[k].model, expected[k].model);
                    EXPECT_EQ(hits[k].elementId, expected[k].elementId);
                    EXPECT_EQ(hits[k].hit.Point(), expected[k].hit.Point());
                }
                ++(stopped ? blocked : open);
            }
        }
    }
    EXPECT_GT(blocked, 0u);
    EXPECT_GT(open, 0u);
}

inline Array<Handle<Model>> SoupScene() {
    Array<Handle<Model>> models;
    models.Append(MeshModel(triangle_soup::MakeSoup(2000, 10.0f, 1.0f, 3)));
    return models;
}
inline Array<Handle<Model>> FarSoupScene() {
    Array<Handle<Model>> models;
    models.Append(MeshModel(triangle_soup::MakeSoup(2000, 10.0f, 1.0f, 3, {1e5f, 1e5f, 1e5f})));
    return models;
}
inline Array<Handle<Model>> CubeAndGridScene() {
    Array<Handle<Model>> models;
    models.Append(MeshModel(Cube({2, 2, 0.5f}, 3.0f)));
    models.Append(MeshModel(Grid({0, 0, 0}, 20, 10.0f)));
    return models;
}
inline Array<Handle<Model>> SpheresAndPlanesScene() {
    Array<Handle<Model>> models;
    models.Append(SphereModel({3, 3, 3}, 2.0f));
    models.Append(SphereModel({7, 6, 5}, 1.5f));
    Transform tilted = Transform::FromEulerAngles(0.3f, 0.2f, 0.0f);
    tilted.translation = {5, 5, 1};
    models.Append(PlaneModel(tilted));
    models.Append(MeshModel(Cube({6, 1, 6}, 2.0f)));
    return models;
}
inline Array<Handle<Model>> PackageScene() {
    Handle<Model> packaged = MeshModel(triangle_soup::MakeSoup(200, 4.0f, 1.0f, 9));
    auto* package = new ModelPackage();
    package->SetPackagedModel(packaged);
    Transform first, second = Transform::FromEulerAngles(0.0f, 0.0f, 1.0f);
    first.translation = {1, 1, 1};
    second.translation = {6, 5, 4};
    package->instanceFrames.Append(first);
    package->instanceFrames.Append(second);
    Array<Handle<Model>> models;
    models.Append(Handle<Model>(package));
    models.Append(SphereModel({5, 5, 5}, 1.0f));
    return models;
}

// Refuses every hit on one triangle of its model.
class RefuseTriangle final : public AcceptanceModifier {
  public:
    explicit RefuseTriangle(int32_t element) : m_element(element) {}
    bool Apply(HitRecord& hit) const override { return hit.element != m_element; }

  private:
    int32_t m_element;
};

// Two unit squares facing +z, at z = 1 (triangles 0, 1) and z = 0 (triangles 2, 3).
inline Soup TwoSquares() {
    Soup squares;
    for (float z : {1.0f, 0.0f}) {
        const auto base = static_cast<uint32_t>(squares.vertices.size());
        squares.vertices.insert(squares.vertices.end(),
                                {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}});
        squares.indices.insert(squares.indices.end(),
                               {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    return squares;
}

}  // namespace vsdk::environment_scenes
