// tracer_doubles.h: analytic stand-ins for what the Standard Ray Tracer renders with: an
// environment of spheres and planes, a material with ambient and Lambert parts, a point
// light estimator, a recording log and a kernel fixture holding them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cameras/pinhole_camera.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "foundation/log_stream.h"
#include "interaction/path_vertex.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "kernel/kernel.h"
#include "materials/bsdf.h"
#include "materials/material.h"
#include "ray_tracers/standard_ray_tracer.h"
#include "sampling/random_generator.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/render_world.h"
#include "scene/scene.h"

namespace vsdk::tracer_doubles {

constexpr double kPi = 3.14159265358979323846;

/// Keeps everything written to it.
class RecordingLog final : public LogStream {
  public:
    LogStream& operator<<(const char* item) override {
        text += item;
        return *this;
    }
    LogStream& operator<<(char c) override {
        text += c;
        return *this;
    }
    LogStream& operator<<(uint32_t n) override {
        text += std::to_string(n);
        return *this;
    }
    LogStream& operator<<(int32_t n) override {
        text += std::to_string(n);
        return *this;
    }
    LogStream& operator<<(float f) override {
        text += FormatGeneral(f).CStr();
        return *this;
    }
    using LogStream::operator<<;
    std::string text;
};

/// An ambient colour (component 1) and a Lambert reflector sampled cosine-weighted.
class TestBSDF final : public BSDF {
  public:
    RGB ambient;
    RGB diffuse;

    bool GetComponentColor(const Point3D&, HitRecord&, RGB& out, int32_t component) const override {
        if (component != ScatteringComponent::kAmbient) return false;
        out = ambient;
        return true;
    }
    bool SampleComponent(const Point3D& wo, HitRecord&, ScatteringSample& sample,
                         Point3D& direction, RGB& weight) const override {
        const uint32_t count = sample.diffuseSamples;
        if ((sample.componentMask & ScatteringComponent::kDiffuse) == 0 || count == 0 ||
            diffuse.r + diffuse.g + diffuse.b == 0.0f) {
            sample.sampleIndex = -1;
            return false;
        }
        const float u = sample.random->NextFloat();
        const float v = sample.random->NextFloat();
        const float r = std::sqrt(u);
        const float phi = 6.2831855f * v;
        const float z = std::sqrt(std::max(0.0f, 1.0f - u));
        direction = {r * std::cos(phi), r * std::sin(phi), wo.z >= 0.0f ? z : -z};
        weight = diffuse * (1.0f / static_cast<float>(count));
        sample.sampledComponents = ScatteringComponent::kDiffuse;
        sample.sampleCount = count;
        const auto next = static_cast<uint32_t>(sample.sampleIndex + 1);
        sample.sampleIndex = next < count ? static_cast<int32_t>(next) : -1;
        return true;
    }
};

class TestMaterial final : public Material {
  public:
    TestMaterial(const RGB& ambient, const RGB& diffuse) {
        m_scattering.ambient = ambient;
        m_scattering.diffuse = diffuse;
    }
    const BSDF& GetBSDF() const override { return m_scattering; }
    BSDF& GetBSDF() override { return m_scattering; }
    const TestBSDF& Scattering() const { return m_scattering; }

  private:
    TestBSDF m_scattering;
};

/// Spheres and planes intersected in closed form; element i is shape i.
class AnalyticEnvironment final : public Environment {
  public:
    struct Shape {
        bool sphere;
        Point3D centre;  // a point of the plane
        float radius;
        Point3D normal;  // the plane's
        Handle<Model> model;
    };

    void AddSphere(const Point3D& centre, float radius, const Handle<Material>& material) {
        m_shapes.push_back({true, centre, radius, {0, 0, 1}, MakeModel(material)});
    }
    void AddPlane(const Point3D& point, const Point3D& normal, const Handle<Material>& material) {
        m_shapes.push_back({false, point, 0.0f, normal, MakeModel(material)});
    }
    bool IsInitialized() const override { return true; }
    /// Called with the number of queries so far before each query.
    std::function<void(uint32_t)> onQuery;

    bool IntersectNearest(const Ray& ray, PathVertex& vertex, uint32_t) const override {
        if (onQuery) onQuery(m_queries++);
        double best = ray.openEnd ? 1e30 : 1.0;
        int found = -1;
        for (size_t i = 0; i < m_shapes.size(); ++i) {
            const double t = Hit(m_shapes[i], ray);
            if (t > 1e-6 && t < best) {
                best = t;
                found = static_cast<int>(i);
            }
        }
        if (found < 0) return false;
        const Shape& shape = m_shapes[static_cast<size_t>(found)];
        const Point3D point = ray.origin + ray.direction * static_cast<float>(best);
        const Point3D normal = shape.sphere ? Normalize(point - shape.centre) : shape.normal;
        vertex.hit = HitRecord::Default();
        vertex.hit.SetFrame(Transform::FromOriginAndDirection(point, normal), ray.origin);
        vertex.model = shape.model.Get();
        vertex.modelIndex = found;
        vertex.elementId = found;
        return true;
    }

  private:
    static Handle<Model> MakeModel(const Handle<Material>& material) {
        Handle<Model> model(new Model());
        model->material = material;
        return model;
    }
    static double Hit(const Shape& s, const Ray& ray) {
        const double dx = ray.direction.x, dy = ray.direction.y, dz = ray.direction.z;
        const double ox = ray.origin.x - s.centre.x, oy = ray.origin.y - s.centre.y,
                     oz = ray.origin.z - s.centre.z;
        if (!s.sphere) {
            const double den = dx * s.normal.x + dy * s.normal.y + dz * s.normal.z;
            if (den == 0.0) return -1.0;
            return -(ox * s.normal.x + oy * s.normal.y + oz * s.normal.z) / den;
        }
        const double a = dx * dx + dy * dy + dz * dz;
        const double b = ox * dx + oy * dy + oz * dz;
        const double c = ox * ox + oy * oy + oz * oz - double{s.radius} * s.radius;
        const double disc = b * b - a * c;
        if (disc < 0.0) return -1.0;
        const double root = std::sqrt(disc);
        const double near = (-b - root) / a;
        return near > 1e-6 ? near : (-b + root) / a;
    }

    std::vector<Shape> m_shapes;
    mutable uint32_t m_queries = 0;
};

/// A point light with inverse-square falloff over the test material's Lambert part.
class PointLightEstimator final : public DirectLightEstimator {
  public:
    PointLightEstimator(const Point3D& position, const RGB& intensity)
        : m_position(position), m_intensity(intensity) {}
    bool Estimate(const Point3D&, PathVertex& vertex, RGB& out, RandomGenerator*,
                  uint32_t) const override {
        const auto* material = dynamic_cast<const TestMaterial*>(vertex.model->material.Get());
        if (material == nullptr) return false;
        const Point3D toLight = m_position - vertex.hit.Point();
        const float d = Length(toLight);
        const float cosine = Dot(vertex.hit.shadingFrame.Column(2), toLight) / d;
        if (cosine <= 0.0f) return false;
        out = material->Scattering().diffuse * m_intensity *
              static_cast<float>(cosine / (kPi * d * d));
        return true;
    }

  private:
    Point3D m_position;
    RGB m_intensity;
};

/// An estimator whose set-up waits until another thread has asked for its progress or
/// stopped it, so that such a call is certain to meet each set-up. The handshake is relaxed
/// on purpose: it orders nothing, so the race detector still sees how the tracer's own cells
/// are shared.
template <class Kind>
class PolledEstimator final : public Kind {
  public:
    static constexpr uint32_t kMaxSpins = 1u << 26;
    static constexpr float kProgress = 0.25f;
    static constexpr const char* kPhase = "Polled Set-up";

    bool InitializeInWorld(const RenderWorld&) override {
        for (uint32_t spin = 0; spin < maxSpins; ++spin) {
            if (m_asked.exchange(false, std::memory_order_relaxed)) {
                ++met;
                return true;
            }
            std::this_thread::yield();
        }
        return true;
    }
    float GetProgress(String* phase) override {
        if (phase != nullptr) *phase = kPhase;
        m_asked.store(true, std::memory_order_relaxed);
        return kProgress;
    }
    bool Stop() override {
        m_asked.store(true, std::memory_order_relaxed);
        return true;
    }

    /// How long a set-up waits, in yields.
    uint32_t maxSpins = kMaxSpins;
    /// Set-ups that met a poll or a stop; read after the render thread is joined.
    uint32_t met = 0;

  private:
    std::atomic<bool> m_asked{false};
};

/// A kernel with a scene, a 64 × 48 pinhole camera and an analytic environment; the tracer
/// belongs to it.
class TracerFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        m_log = new RecordingLog();
        kernel = std::make_unique<Kernel>(Handle<Linker>(), Handle<LogStream>(m_log));
        kernel->Adopt(tracer);
        scene = Handle<Scene>(new Scene());
        kernel->SetActiveScene(scene);
        EnsureGlobalSettings(scene->globalSettings);
        camera = Handle<Camera>(new PinholeCamera());
        camera->SetResolution(64, 48);
        scene->activeCamera = camera;
        environment = new AnalyticEnvironment();
        kernel->SetActiveEnvironment(Handle<Environment>(environment));
        tracer.SetParameter("Image Filename", ParameterValue(""), nullptr);
    }

    GlobalSettings& Settings() { return *scene->globalSettings; }
    void SetSetting(const char* name, const ParameterValue& value) {
        ASSERT_TRUE(Settings().SetParameter(name, value, nullptr)) << name;
    }
    void Set(const char* name, const ParameterValue& value) {
        ASSERT_TRUE(tracer.SetParameter(name, value, nullptr)) << name;
    }
    const std::string& LogText() const { return m_log->text; }
    /// The centre ray of pixel (x, y), as the camera makes it.
    Ray CentreRay(uint32_t x, uint32_t y) const {
        return camera->GenerateSampleRay(0, static_cast<float>(x), static_cast<float>(y), nullptr);
    }

    std::unique_ptr<Kernel> kernel;
    Handle<Scene> scene;
    Handle<Camera> camera;
    AnalyticEnvironment* environment = nullptr;
    StandardRayTracer tracer;
    AccumulationBuffer image;

  private:
    RecordingLog* m_log = nullptr;
};

}  // namespace vsdk::tracer_doubles
