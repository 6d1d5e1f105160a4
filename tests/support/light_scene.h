// light_scene.h: small lit scenes for the direct-light estimator tests.
// Lambert floors, point and area emitters, panes and walls, and an environment that brute-forces.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "direct_light_estimators/refraction_enhanced.h"
#include "environments/environment.h"
#include "foundation/log_stream.h"
#include "foundation/math_constants.h"
#include "geometry/ray.h"
#include "interaction/hit_record.h"
#include "interaction/path_vertex.h"
#include "kernel/kernel.h"
#include "lights/emittance.h"
#include "lights/light.h"
#include "materials/material.h"
#include "module/linker.h"
#include "sampling/random_generator.h"
#include "scene/model.h"
#include "scene/render_world.h"
#include "surfaces/triangular_mesh.h"

namespace vsdk::test_support {

class RecordingLog : public LogStream {
  public:
    LogStream& operator<<(const char* text) override {
        written += text;
        return *this;
    }
    LogStream& operator<<(uint32_t value) override {
        written += std::to_string(value);
        return *this;
    }
    LogStream& operator<<(int32_t value) override {
        written += std::to_string(value);
        return *this;
    }
    std::string written;
};

/// A material that is its own scattering function, answering a fixed component set.
class TestMaterial : public Material, public BSDF {
  public:
    const BSDF& GetBSDF() const override { return *this; }
    BSDF& GetBSDF() override { return *this; }
};

/// ρ/π on the viewer's side.
class LambertMaterial final : public TestMaterial {
  public:
    explicit LambertMaterial(const RGB& albedo) : m_albedo(albedo) {}
    int32_t GetActiveComponents() const override { return ScatteringComponent::kDiffuse; }
    bool CanScatter(const Point3D& wo, HitRecord&, const Point3D& wi, int32_t mask) const override {
        return (mask & ScatteringComponent::kDiffuse) != 0 && wo.z * wi.z > 0.0f;
    }
    int32_t Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                     int32_t mask) const override {
        if (!CanScatter(wo, hit, wi, mask)) return 0;
        out = m_albedo * (std::fabs(wi.z) / Length(wi) / kPi);
        return ScatteringComponent::kDiffuse;
    }
    bool GetComponentColor(const Point3D&, HitRecord&, RGB& out, int32_t component) const override {
        if (component != ScatteringComponent::kDiffuse) return false;
        out = m_albedo;
        return true;
    }

  private:
    RGB m_albedo;
};

/// Thin glass: light passes straight through, filtered by a colour.
class PaneMaterial final : public TestMaterial {
  public:
    explicit PaneMaterial(const RGB& transmission) : m_transmission(transmission) {}
    int32_t GetActiveComponents() const override {
        return ScatteringComponent::kStraightTransmission;
    }
    int32_t Evaluate(const Point3D&, HitRecord&, const Point3D&, RGB& out,
                     int32_t mask) const override {
        if ((mask & ScatteringComponent::kStraightTransmission) == 0) return 0;
        out = m_transmission;
        return ScatteringComponent::kStraightTransmission;
    }

  private:
    RGB m_transmission;
};

/// A refracting surface of index eta, or a translucent sheet.
class ColoredComponentMaterial final : public TestMaterial {
  public:
    ColoredComponentMaterial(int32_t component, const RGB& color, float eta = 0.0f)
        : m_component(component), m_color(color), m_eta(eta) {}
    int32_t GetActiveComponents() const override { return m_component; }
    bool GetComponentColor(const Point3D&, HitRecord&, RGB& out, int32_t component) const override {
        if (component != m_component) return false;
        out = m_color;
        return true;
    }
    float GetRefractiveIndex(Handle<DispersionIndices>*) const override { return m_eta; }

  private:
    int32_t m_component;
    RGB m_color;
    float m_eta;
};

/// An isotropic point emitter of intensity I with inverse-square fall-off.
class PointEmitter final : public Emitter {
  public:
    explicit PointEmitter(const RGB& intensity) : m_intensity(intensity) {}
    bool EvaluateEmission(HitRecord&, const Point3D& v, RGB& out) const override {
        out = m_intensity * (m_multiplier / LengthSquared(v));
        return true;
    }
    bool Illuminates(HitRecord&, const Point3D&) const override { return true; }
    bool GetIntensity(HitRecord&, RGB& out) const override {
        out = m_intensity * m_multiplier;
        return true;
    }
    int GetEmitterKind() const override { return EmitterKind::kOmni; }
    bool IsUniform() const override { return true; }
    bool IsBlack() const override { return m_intensity.IsBlack() || m_multiplier == 0.0f; }

  private:
    RGB m_intensity;
};

/// A uniform diffuse surface emitter of radiance L: the light arriving at a receiver a
/// vector v (emitter frame) away is L cos / |v|², per unit of emitting area.
class AreaEmitter final : public Emitter {
  public:
    explicit AreaEmitter(const RGB& radiance) : m_radiance(radiance) {}
    bool EvaluateEmission(HitRecord& hit, const Point3D& v, RGB& out) const override {
        if (!Illuminates(hit, v)) return false;
        const float length = Length(v);
        out = m_radiance * (m_multiplier * std::fabs(v.z) / (length * length * length));
        return true;
    }
    bool Illuminates(HitRecord&, const Point3D& v) const override {
        return ((m_flags & EmitterFlags::kFrontSide) && v.z > 0.0f) ||
               ((m_flags & EmitterFlags::kBackSide) && v.z < 0.0f);
    }
    bool GetIntensity(HitRecord&, RGB& out) const override {
        out = m_radiance * m_multiplier;
        return true;
    }
    int GetEmitterKind() const override { return EmitterKind::kDiffuse; }
    bool IsUniform() const override { return true; }
    bool IsBlack() const override { return m_radiance.IsBlack() || m_multiplier == 0.0f; }

  private:
    RGB m_radiance;
};

/// An emittance around one of the emitters above.
template <class E>
class TestEmittance final : public Emittance {
  public:
    template <class... Args>
    explicit TestEmittance(Args&&... args) : m_emitter(std::forward<Args>(args)...) {}
    const Emitter& GetEmitter() const override { return m_emitter; }
    Emitter& GetEmitter() override { return m_emitter; }

  private:
    E m_emitter;
};

inline Handle<Emittance> PointEmittance(const RGB& intensity = {1, 1, 1}) {
    return Handle<Emittance>(new TestEmittance<PointEmitter>(intensity));
}
inline Handle<Emittance> AreaEmittance(const RGB& radiance = {1, 1, 1}) {
    return Handle<Emittance>(new TestEmittance<AreaEmitter>(radiance));
}

inline Handle<Light> MakeLight(const Handle<Emittance>& emittance, const Point3D& position) {
    Handle<Light> light(new Light());
    light->emittance = emittance;
    light->frame.translation = position;
    return light;
}

/// A triangular-mesh model with the given corners and triangles.
inline Handle<Model> MeshModel(const std::vector<Point3D>& vertices,
                               const std::vector<uint32_t>& indices,
                               const Handle<Material>& material = {},
                               const Handle<Emittance>& emittance = {}, const char* label = "") {
    auto* mesh = new TriangularMesh(static_cast<uint32_t>(vertices.size()), 0,
                                    static_cast<uint32_t>(indices.size() / 3));
    Array<Point3D>& v = *mesh->GetVertexData();
    for (size_t i = 0; i < vertices.size(); ++i)
        v[static_cast<uint32_t>(i)] = vertices[i];
    Array<uint32_t>& t = *mesh->GetIndexData();
    for (size_t i = 0; i < indices.size(); ++i)
        t[static_cast<uint32_t>(i)] = indices[i];
    Handle<Model> model(new Model());
    model->surface = Handle<Surface>(mesh);
    model->material = material;
    model->emittance = emittance;
    model->SetLabel(label);
    return model;
}

/// A unit sphere at the origin of 128 × 64 latitude-longitude quads, its faces toward the
/// centre seen from inside: the closed sphere of the photon benches.
inline Handle<Model> MeshSphere(const Handle<Material>& material) {
    constexpr int kAround = 128, kUp = 64;
    std::vector<Point3D> points;
    for (int j = 0; j <= kUp; ++j) {
        const double theta = M_PI * j / kUp;
        for (int i = 0; i < kAround; ++i) {
            const double phi = 2 * M_PI * i / kAround;
            points.emplace_back(static_cast<float>(std::sin(theta) * std::cos(phi)),
                                static_cast<float>(std::sin(theta) * std::sin(phi)),
                                static_cast<float>(std::cos(theta)));
        }
    }
    std::vector<uint32_t> indices;
    for (int j = 0; j < kUp; ++j) {
        for (int i = 0; i < kAround; ++i) {
            const uint32_t a = j * kAround + i, b = j * kAround + (i + 1) % kAround;
            const uint32_t c = a + kAround, d = b + kAround;
            indices.insert(indices.end(), {a, b, d, a, d, c});
        }
    }
    return MeshModel(points, indices, material);
}

/// The axis-aligned rectangle [x0, x1] × [y0, y1] at height z, two triangles whose normal
/// points down (facingDown) or up.
inline Handle<Model> Rectangle(float x0, float x1, float y0, float y1, float z, bool facingDown,
                               const Handle<Material>& material = {},
                               const Handle<Emittance>& emittance = {}, const char* label = "") {
    std::vector<uint32_t> indices = facingDown ? std::vector<uint32_t>{0, 2, 1, 0, 3, 2}
                                               : std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
    return MeshModel({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, indices, material,
                     emittance, label);
}

/// Answers nearest hits by testing every gathered model; counts the queries it is asked.
class TestEnvironment final : public Environment {
  public:
    bool IntersectNearest(const Ray& ray, PathVertex& vertex, uint32_t) const override {
        if (counting) ++nearestQueries;
        return Nearest(ray, vertex);
    }
    bool IsOccluded(const Ray& ray, uint32_t) const override {
        PathVertex ignored;
        return Nearest(ray, ignored);
    }
    bool IntersectAllBetween(const PathVertex& a, const PathVertex& b, Array<PathVertex>& hits,
                             int32_t mask, uint32_t thread, float epsilon) const override {
        if (counting) ++shadowQueries;
        return Environment::IntersectAllBetween(a, b, hits, mask, thread, epsilon);
    }

    /// Off for timing: shared counters would tie the threads together.
    bool counting = true;
    mutable std::atomic<uint32_t> nearestQueries{0};
    mutable std::atomic<uint32_t> shadowQueries{0};

  private:
    bool Nearest(const Ray& ray, PathVertex& vertex) const {
        const Array<Handle<Model>>& models = GetGatheredModels();
        float best = 0.0f;
        int32_t bestModel = -1, bestElement = -1;
        Transform bestFrame;
        for (int32_t i = 0; i < models.Size(); ++i) {
            const Model& model = *models[static_cast<uint32_t>(i)];
            const GeometryPrimitive& shape = *model.surface->GetShape();
            const Ray local = ray.ToFrame(model.frame);
            Transform frame;
            int element = 0;
            if (!shape.IntersectNearestElement(local, frame, element)) continue;
            const float t = Dot(frame.translation - local.origin, local.direction) /
                            LengthSquared(local.direction);
            if (bestModel >= 0 && t >= best) continue;
            best = t;
            bestModel = i;
            bestElement = element;
            bestFrame = model.frame.Compose(frame);
        }
        if (bestModel < 0) return false;
        const auto index = static_cast<uint32_t>(bestModel);
        Model* model = GetGatheredModels()[index].Get();
        vertex = PathVertex();
        vertex.model = model;
        vertex.modelIndex = bestModel;
        vertex.elementId = GetFirstElementIds()[index] + bestElement;
        vertex.hit = HitRecord::Default();
        vertex.hit.shape = model->surface->GetShape();
        vertex.hit.modelFrame = model->frame;
        vertex.hit.element = bestElement;
        vertex.hit.SetFrame(bestFrame, ray.origin);
        return true;
    }
};

/// A hit on model at p with normal +z, seen from viewer.
inline PathVertex FloorVertex(Model* model, const Point3D& p, const Point3D& viewer = {0, 0, 5}) {
    PathVertex vertex;
    vertex.model = model;
    vertex.modelIndex = 0;
    vertex.elementId = 0;
    vertex.hit = HitRecord::Default();
    vertex.hit.element = 0;
    Transform frame;
    frame.translation = p;
    vertex.hit.SetFrame(frame, viewer);
    return vertex;
}

/// A private Mersenne Twister stream, one per test thread.
class SeededGenerator final : public RandomGenerator {
  public:
    explicit SeededGenerator(uint32_t seed) : m_engine(seed) {}
    float NextFloat() override {
        float value;
        if (PopQueued(value)) return value;
        return static_cast<float>(static_cast<double>(m_engine()) * (1.0 / 4294967296.0));
    }

  private:
    std::mt19937 m_engine;
};

/// A kernel with a recording log whose active environment is a TestEnvironment over the
/// models and lights added; a test hands it the estimators it checks (GetKernel().Adopt).
class LightScene {
  public:
    LightScene()
        : m_linker(new Linker()),
          m_log(new RecordingLog()),
          m_kernel(m_linker, Handle<LogStream>(m_log)),
          m_environment(new TestEnvironment()),
          m_environmentHandle(m_environment) {}
    LightScene(const LightScene&) = delete;
    LightScene& operator=(const LightScene&) = delete;

    Handle<Model> Add(const Handle<Model>& model) {
        models.Append(model);
        return model;
    }
    Handle<Light> Add(const Handle<Light>& light) {
        lights.Append(light);
        return light;
    }
    /// Gathers the scene into the environment and makes it the kernel's active one.
    void Build() {
        m_environment->BuildScene(models, &lights, false);
        m_kernel.SetActiveEnvironment(m_environmentHandle);
    }
    const std::string& Log() const { return m_log->written; }
    void ClearLog() { m_log->written.clear(); }
    Kernel& GetKernel() { return m_kernel; }
    /// The kernel's world as a render fills it, with the defaults asked for (WorldCell bits).
    RenderWorld World(uint32_t defaults = 0) { return FillRenderWorld(&m_kernel, defaults); }
    TestEnvironment& GetEnvironment() { return *m_environment; }

    Array<Handle<Model>> models;
    Array<Handle<Light>> lights;

  private:
    Handle<Linker> m_linker;
    RecordingLog* m_log;  // owned by the kernel's log handle
    Kernel m_kernel;
    TestEnvironment* m_environment;  // owned by m_environmentHandle
    Handle<Environment> m_environmentHandle;
};

}  // namespace vsdk::test_support
