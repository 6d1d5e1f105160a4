// shooting_fixture.h: what the tests of the photon-shooting estimators share: a kernel with a
// recorded log and an active scene, the environment over it, and points to estimate at.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "environments/environment_preparation.h"
#include "environments/octree_environment.h"
#include "foundation/point3d.h"
#include "geometry/ray.h"
#include "interaction/path_vertex.h"
#include "irradiance_estimators/photon_map.h"
#include "kernel/kernel.h"
#include "module/linker.h"
#include "scene/scene.h"
#include "support/estimator_scene.h"
#include "support/light_scene.h"

namespace vsdk::shooting_test {

/// 100 points spread evenly over the unit sphere.
inline std::vector<Point3D> SpherePoints() {
    std::vector<Point3D> points;
    for (int i = 0; i < 100; ++i) {
        const double z = 1.0 - (i + 0.5) / 50.0;
        const double r = std::sqrt(1.0 - z * z);
        const double phi = i * 2.399963229728653;
        points.emplace_back(static_cast<float>(r * std::cos(phi)),
                            static_cast<float>(r * std::sin(phi)), static_cast<float>(z));
    }
    return points;
}

/// The centres of an n × n grid over [−half, half]².
inline std::vector<Point3D> GridPoints(float half, int n = 10) {
    std::vector<Point3D> points;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            points.emplace_back(half * ((2 * i + 1) / float(n) - 1),
                                half * ((2 * j + 1) / float(n) - 1), 0.0f);
    }
    return points;
}

/// A statistic and its standard error.
struct Estimate {
    double value = 0.0;
    double error = 0.0;
};

/// The mean of values, with the sample deviation over √n as its error.
inline Estimate MeanOf(const std::vector<double>& values) {
    const auto n = static_cast<double>(values.size());
    double sum = 0.0;
    for (const double v : values)
        sum += v;
    const double mean = sum / n;
    double squares = 0.0;
    for (const double v : values)
        squares += (v - mean) * (v - mean);
    return {mean, std::sqrt(squares / (n - 1.0) / n)};
}

/// The green power of all a map's photons; each photon comes or not by chance, so the sum's
/// error is √(Σ p²).
inline Estimate TotalPowerOf(const PhotonMap& map) {
    Estimate total;
    for (int32_t i = 1; i <= map.GetStoredCount(); ++i) {
        const double p = map.GetPhoton(i).power[1];
        total.value += p;
        total.error += p * p;
    }
    total.error = std::sqrt(total.error);
    return total;
}

/// Whether a and b agree within k of their joint standard error.
inline bool Agree(const Estimate& a, const Estimate& b, double k = 4.0) {
    return std::fabs(a.value - b.value) <= k * std::hypot(a.error, b.error);
}

/// An Estimator of a kernel of its own, whose log is recorded and whose active scene
/// the test fills; the photon map's process-wide settings are put back afterwards.
template <class Estimator>
class ShootingTest : public testing::Test {
  protected:
    ShootingTest()
        : kernel(Handle<Linker>(new Linker()),
                 Handle<LogStream>(log = new test_support::RecordingLog())),
          scene(new Scene()) {
        kernel.Adopt(estimator);
        kernel.SetActiveScene(scene);
    }
    ~ShootingTest() override {
        PhotonMap::SetThreadCount(1);
        PhotonMap::SetSearchRadius(1000.0f);
    }

    /// The octree over the scene, or an environment that tests every model (which needs no
    /// scene box: the box is then a point at the origin).
    void Prepare(bool bruteForce = false) {
        if (bruteForce) {
            environment = Handle<Environment>(new test_support::TestEnvironment());
            environment->BuildScene(scene->models, &scene->lights, false);
        } else {
            environment = Handle<Environment>(new OctreeEnvironment());
            ASSERT_TRUE(PrepareEnvironment(*scene, environment));
        }
        kernel.SetActiveEnvironment(environment);
    }
    /// The kernel's world as a render fills it, for the estimator's set-up.
    RenderWorld World() { return FillRenderWorld(&kernel, 0); }
    void WhiteSky() { test_support::SetWhiteSky(*scene); }
    Handle<Model> AddFloor(float half, float albedo = 0.5f) {
        return test_support::AddDiffuseFloor(*scene, half, albedo);
    }
    /// The vertex an environment query from from toward p finds.
    PathVertex HitToward(const Point3D& from, const Point3D& p) {
        PathVertex vertex;
        vertex.hit = HitRecord::Default();
        EXPECT_TRUE(environment->IntersectNearest(Ray::FromOrigin(from, p - from), vertex, 0));
        return vertex;
    }

    test_support::RecordingLog* log;  // owned by the kernel
    Kernel kernel;
    Handle<Scene> scene;
    Handle<Environment> environment;
    Estimator estimator;
};

}  // namespace vsdk::shooting_test
