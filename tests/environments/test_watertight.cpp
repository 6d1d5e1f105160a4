// test_watertight.cpp: rays aimed at the shared edges and vertices of closed meshes, which
// must meet the surface in every environment, ray by ray and in batches, from near and far.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "environment_scenes.h"
#include "environments/kd_tree_environment.h"
#include "environments/octree_environment.h"
#include "environments/raw_environment.h"

namespace vsdk {
namespace {

using namespace environment_scenes;
using triangle_soup::Soup;

struct Vec {
    double x, y, z;
};
Vec Of(const Point3D& p) {
    return {p.x, p.y, p.z};
}
Vec operator+(const Vec& a, const Vec& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(const Vec& a, const Vec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(const Vec& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double DotV(const Vec& a, const Vec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec CrossV(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec Unit(const Vec& a) {
    return a * (1.0 / std::sqrt(DotV(a, a)));
}
Point3D ToFloat(const Vec& a) {
    return {static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z)};
}

/// A closed mesh with welded vertices and a point inside it.
struct Closed {
    const char* name;
    Soup soup;
    Point3D inside;
};

// A UV sphere: rings of quads split along one diagonal, fans at the poles.
Closed Sphere(const Point3D& centre, float radius, uint32_t rings, uint32_t segments) {
    Closed closed{"sphere", {}, centre};
    Soup& s = closed.soup;
    const double pi = std::acos(-1.0);
    s.vertices.push_back(centre + Point3D{0, 0, radius});
    for (uint32_t i = 1; i < rings; ++i) {
        const double theta = pi * i / rings;
        for (uint32_t j = 0; j < segments; ++j) {
            const double phi = 2 * pi * j / segments;
            s.vertices.push_back(centre +
                                 ToFloat(Vec{std::sin(theta) * std::cos(phi),
                                             std::sin(theta) * std::sin(phi), std::cos(theta)} *
                                         radius));
        }
    }
    s.vertices.push_back(centre + Point3D{0, 0, -radius});
    const auto at = [segments](uint32_t ring, uint32_t j) {
        return 1 + (ring - 1) * segments + j % segments;
    };
    const auto south = static_cast<uint32_t>(s.vertices.size() - 1);
    for (uint32_t j = 0; j < segments; ++j) {
        s.indices.insert(s.indices.end(), {0, at(1, j), at(1, j + 1)});
        for (uint32_t i = 1; i + 1 < rings; ++i) {
            s.indices.insert(s.indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            s.indices.insert(s.indices.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
        s.indices.insert(s.indices.end(), {at(rings - 1, j), south, at(rings - 1, j + 1)});
    }
    return closed;
}

// A tube along z closed by fans at both ends; long thin quads split along a diagonal.
Closed Tube(const Point3D& base, float radius, float length, uint32_t around, uint32_t along) {
    Closed closed{"tube", {}, base + Point3D{0, 0, length / 2}};
    Soup& s = closed.soup;
    const double pi = std::acos(-1.0);
    for (uint32_t i = 0; i <= along; ++i) {
        for (uint32_t j = 0; j < around; ++j) {
            const double phi = 2 * pi * j / around;
            s.vertices.push_back(base + ToFloat(Vec{radius * std::cos(phi), radius * std::sin(phi),
                                                    double{length} * i / along}));
        }
    }
    const auto bottom = static_cast<uint32_t>(s.vertices.size());
    s.vertices.push_back(base);
    s.vertices.push_back(base + Point3D{0, 0, length});
    const auto at = [around](uint32_t i, uint32_t j) { return i * around + j % around; };
    for (uint32_t j = 0; j < around; ++j) {
        for (uint32_t i = 0; i < along; ++i) {
            s.indices.insert(s.indices.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1)});
            s.indices.insert(s.indices.end(), {at(i, j), at(i + 1, j + 1), at(i + 1, j)});
        }
        s.indices.insert(s.indices.end(), {bottom, at(0, j + 1), at(0, j)});
        s.indices.insert(s.indices.end(), {bottom + 1, at(along, j), at(along, j + 1)});
    }
    return closed;
}

/// A ray, and whether it was aimed from inside the closed mesh.
struct AimedRay {
    Point3D origin;
    Point3D direction;
    bool inside;
};

// Points beside shared edges (offsets of 1e-7 to 1e-5 of the edge's length, to either side,
// and on it) and beside shared vertices; each approached head on, obliquely and grazing, from
// inside and from outside near by and 1e4 to 1e6 away.
std::vector<AimedRay> AimedRays(const Closed& closed, uint32_t seed) {
    const Soup& s = closed.soup;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> edges;
    for (uint32_t f = 0; f < s.TriangleCount(); ++f) {
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t a = s.indices[3 * f + k], b = s.indices[3 * f + (k + 1) % 3];
            if (a > b) std::swap(a, b);
            edges[{a, b}].push_back(f);
        }
    }
    const auto normal = [&s](uint32_t f) {
        const Vec a = Of(s.vertices[s.indices[3 * f]]);
        return Unit(CrossV(Of(s.vertices[s.indices[3 * f + 1]]) - a,
                           Of(s.vertices[s.indices[3 * f + 2]]) - a));
    };
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>>> list(edges.begin(),
                                                                                      edges.end());
    std::mt19937 random(seed);
    std::vector<AimedRay> rays;
    const double offsets[] = {0.0, 1e-7, -1e-7, 1e-6, -1e-6, 1e-5, -1e-5};
    const Vec inside = Of(closed.inside);
    for (int pick = 0; pick < 24; ++pick) {
        const auto& [edge, faces] = list[random() % list.size()];
        EXPECT_EQ(faces.size(), 2u) << "the mesh is closed";
        const Vec p = Of(s.vertices[edge.first]), q = Of(s.vertices[edge.second]);
        const Vec n = Unit(normal(faces[0]) + normal(faces[1]));
        const double length = std::sqrt(DotV(q - p, q - p));
        const Vec along = Unit(q - p), across = Unit(CrossV(n, along));
        // Even picks go beside the edge's middle part, odd ones beside its first vertex.
        const bool atVertex = pick % 2 == 1;
        const double s0 = atVertex ? 0.0 : 0.2 + 0.6 * (random() % 1000) / 1000.0;
        for (const double offset : offsets) {
            const Vec side =
                atVertex ? Unit(across * std::cos(pick) + along * std::sin(pick)) : across;
            const Vec target = p + (q - p) * s0 + side * (offset * length);
            // Inward directions: head on, 60 degrees off and grazing at 1e-2.
            for (const double angle : {0.0, 1.0471975511965976, 1.5607963267948966}) {
                const Vec d = Unit(n * -std::cos(angle) + side * std::sin(angle));
                rays.push_back({ToFloat(target - d * 0.5), ToFloat(d), false});
                for (const double far : {1e4, 1e5, 1e6})
                    rays.push_back({ToFloat(target - d * far), ToFloat(d), false});
                // From just below the surface, out through the target at the same angle.
                rays.push_back({ToFloat(target + d * (1e-3 * std::cos(angle) + 1e-4)),
                                ToFloat(d * -1.0), true});
            }
            // And out through it from the inner point.
            rays.push_back({ToFloat(inside), ToFloat(target - inside), true});
        }
    }
    return rays;
}

// The double-precision reference of one ray: whether it must meet the mesh (its origin lies
// inside, or it passes in and out over a clear chord) and where it does first.
bool MustHit(const Soup& soup, const AimedRay& ray, double& t) {
    const std::vector<triangle_soup::Hit> hits =
        triangle_soup::AllHits(soup, ray.origin, ray.direction, HUGE_VAL);
    if (hits.empty()) return false;
    double first = HUGE_VAL, last = -HUGE_VAL;
    for (const triangle_soup::Hit& hit : hits) {
        first = std::min(first, hit.t);
        last = std::max(last, hit.t);
    }
    t = first;
    const double length = std::sqrt(static_cast<double>(LengthSquared(ray.direction)));
    // An odd count of crossings: the origin lies inside.
    return hits.size() % 2 == 1 || (last - first) * length > 1e-3;
}

struct Subject {
    const char* name;
    Environment* (*make)();
    // The Raw Environment tests from the ray's own origin, in floats: from far away its
    // answers are no nearer than that origin's rounding.
    bool far;
};

bool IsFar(const Point3D& origin, const Point3D& inside) {
    return LengthSquared(origin - inside) > 1e4f;
}

class Watertight : public ::testing::TestWithParam<Subject> {};

TEST_P(Watertight, RaysAtSharedEdgesAndVerticesOfClosedMeshesAllHit) {
    for (const Closed& closed :
         {Sphere({3, -2, 5}, 1.5f, 32, 64), Tube({-1, 2, -3}, 0.75f, 4, 48, 16)}) {
        SCOPED_TRACE(closed.name);
        Array<Handle<Model>> models;
        models.Append(MeshModel(closed.soup));
        std::unique_ptr<Environment> environment(GetParam().make());
        ASSERT_TRUE(environment->BuildScene(models, nullptr, false));
        const std::vector<AimedRay> rays = AimedRays(closed, 11);
        uint32_t candidates = 0, checked = 0, misses = 0, farther = 0;
        std::string first;
        for (const AimedRay& aimed : rays) {
            double t = 0.0;
            if (!GetParam().far && IsFar(aimed.origin, closed.inside)) continue;
            ++candidates;
            if (!MustHit(closed.soup, aimed, t)) continue;
            ++checked;
            const Ray ray = Ray::FromOrigin(aimed.origin, aimed.direction);
            const Answer answer = Nearest(*environment, ray, 0);
            const double tolerance = triangle_soup::FarTolerance(4.0, aimed.direction, t) +
                                     triangle_soup::Tolerance(aimed.origin, aimed.direction, t);
            const bool miss = !answer.hit;
            const bool wrong = answer.hit && std::fabs(answer.t - t) > tolerance;
            if ((miss || wrong) && first.empty()) {
                first = "origin (" + std::to_string(aimed.origin.x) + ", " +
                        std::to_string(aimed.origin.y) + ", " + std::to_string(aimed.origin.z) +
                        ") t " + std::to_string(t) +
                        (miss ? ": miss" : ": found " + std::to_string(answer.t));
            }
            misses += miss ? 1 : 0;
            farther += wrong ? 1 : 0;
        }
        EXPECT_GT(checked, candidates * 3 / 4);
        EXPECT_EQ(misses, 0u) << first;
        EXPECT_EQ(farther, 0u) << first;

        // The same from one origin in batches: from the inner point, nearest and blocked, and
        // from far away.
        for (const double far : {0.0, 1e4, 1e6}) {
            SCOPED_TRACE(far);
            if (far > 0.0 && !GetParam().far) continue;
            const Point3D origin =
                closed.inside + Point3D{0.6f, 0.8f, 0.0f} * static_cast<float>(far);
            std::vector<Point3D> directions, targets;
            std::vector<double> expected;
            uint32_t aims = 0;
            for (const AimedRay& aimed : rays) {
                // The near rays outside end their first half on their targets.
                if (aimed.inside || IsFar(aimed.origin, closed.inside)) continue;
                ++aims;
                const Point3D aim = aimed.origin + aimed.direction * 0.5f;
                AimedRay ray{origin, aim - origin, far == 0.0};
                double t = 0.0;
                if (!MustHit(closed.soup, ray, t)) continue;
                directions.push_back(ray.direction);
                targets.push_back(origin + ray.direction * static_cast<float>(2 * t));
                expected.push_back(t);
            }
            ASSERT_GT(directions.size(), aims * 3 / 4);
            const auto count = static_cast<uint32_t>(directions.size());
            std::vector<PathVertex> vertices(count);
            EXPECT_EQ(environment->IntersectNearestBatch(count, origin, directions.data(),
                                                         vertices.data(), 0),
                      count);
            uint32_t wrong = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const Ray ray = Ray::FromOrigin(origin, directions[i]);
                const double tolerance =
                    triangle_soup::FarTolerance(4.0, directions[i], expected[i]) +
                    triangle_soup::Tolerance(origin, directions[i], expected[i]);
                if (vertices[i].hit.element < 0 ||
                    std::fabs(ParameterOf(ray, vertices[i].hit.Point()) - expected[i]) > tolerance)
                    ++wrong;
            }
            EXPECT_EQ(wrong, 0u);
            std::vector<uint8_t> blocked(count, 0);
            EXPECT_EQ(
                environment->IsOccludedBatch(count, origin, targets.data(), blocked.data(), 0),
                count);
        }
        environment->Shutdown();
    }
}

// Bounce rays from points of a convex mesh, near its edges and vertices, leaving just above
// the hit triangle's plane: nothing lies outside to be met, so any hit is the start triangle
// or a neighbour met again at the start.
TEST_P(Watertight, BounceRaysFromAConvexMeshMeetNothing) {
    const Closed closed = Sphere({3, -2, 5}, 1.5f, 32, 64);
    Array<Handle<Model>> models;
    models.Append(MeshModel(closed.soup));
    std::unique_ptr<Environment> environment(GetParam().make());
    ASSERT_TRUE(environment->BuildScene(models, nullptr, false));
    const std::vector<AimedRay> rays = AimedRays(closed, 5);
    uint32_t bounces = 0, selfHits = 0;
    for (const AimedRay& aimed : rays) {
        if (aimed.inside || IsFar(aimed.origin, closed.inside)) continue;
        PathVertex start;
        if (!environment->IntersectNearest(Ray::FromOrigin(aimed.origin, aimed.direction), start,
                                           0))
            continue;
        const Vec n = Unit(Of(start.hit.GeometricNormal()));
        const Vec tangent = Unit(CrossV(n, Of(aimed.direction)));
        for (const double elevation : {1e-6, 1e-5, 1e-4, 1e-3}) {
            for (const double turn :
                 {0.0, 1.5707963267948966, 3.141592653589793, 4.71238898038469}) {
                const Vec across = Unit(CrossV(n, tangent));
                const Vec d = Unit((tangent * std::cos(turn) + across * std::sin(turn)) *
                                       std::cos(elevation) +
                                   n * std::sin(elevation));
                PathVertex out;
                ++bounces;
                if (environment->IntersectNearestOffset(
                        start, Ray::FromOrigin(start.hit.Point(), ToFloat(d)), out, 0, 1e-3f))
                    ++selfHits;
            }
        }
    }
    EXPECT_GT(bounces, 1000u);
    EXPECT_EQ(selfHits, 0u);
    environment->Shutdown();
}

INSTANTIATE_TEST_SUITE_P(
    Environments, Watertight,
    ::testing::Values(
        Subject{"octree", []() -> Environment* { return new OctreeEnvironment(); }, true},
        Subject{"kd_tree", []() -> Environment* { return new KDTreeEnvironment(); }, true},
        Subject{"raw", []() -> Environment* { return new RawEnvironment(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vsdk
