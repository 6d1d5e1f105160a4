// light_sampler.h: where the light subpaths of a path-space engine start, and their densities.
// Rebuilt between renders; its queries are const, so engine copies may share one sampler.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/point3d.h"
#include "foundation/transform.h"
#include "module/module_fwd.h"

namespace vsdk {

struct EmissionSample;
struct PathNode;
struct PathVertex;

/// One portal triangle an aimed light sends its light through.
struct PortalTriangle {
    Point3D corners[3];
    /// An estimate of the solid angle the triangle subtends from the light.
    float weight = 0.0f;
    float area = 0.0f;
};

/// How an omni light outside the scene is aimed at it, and a soft light's sphere.
struct LightAimRecord {
    /// Cone and disk: z from the light toward the scene box centre (translation the light
    /// for the cone, the box centre for the disk); identity otherwise.
    Transform frame;
    /// Cone: its solid angle 2π(1 − cos θmax); disk: 1/(π r²).
    float densityFactor = 0.0f;
    /// Cone and disk: the largest distance of a box corner from the frame's z axis.
    float radius = 0.0f;
    /// Cone: 1 − cos θmax; disk: cos θmax.
    float coneParameter = 0.0f;
    /// The "Radius" of a soft light.
    float sphereRadius = 0.0f;
    Array<PortalTriangle> triangles;
    /// The sum of the portal triangles' weights.
    float totalWeight = 0.0f;
};

/// The sources are the emitting models of the environment (uniform over their elements) and
/// its usable lights, each chosen with the same probability. A sampler that was never
/// rebuilt has no sources; an empty sampler handle reads as such a shared default sampler.
class LightSampler {
  public:
    /// The aiming kinds in bits 0–2 of a light's flags; bit 3 spreads it over a sphere.
    static constexpr uint32_t kNotAimed = 0;
    static constexpr uint32_t kCone = 1;
    static constexpr uint32_t kDisk = 2;
    static constexpr uint32_t kPortals = 4;
    static constexpr uint32_t kAimMask = 7;
    static constexpr uint32_t kSoftLight = 8;
    static constexpr uint32_t kRecordShift = 4;

    /// What SampleLightVertex produced.
    enum SampleResult : int32_t { kNoLightPoint = 0, kPointOnly = 1, kPointAndRay = 2 };

    LightSampler() = default;
    LightSampler(const LightSampler&) = delete;
    LightSampler& operator=(const LightSampler&) = delete;
    virtual ~LightSampler() = default;

    /// Collects the sources of the environment in environmentCell; the scene's global
    /// settings decide whether sky portals emit.
    virtual void Rebuild(Handle<Scene>& sceneCell, Handle<Environment>& environmentCell);
    /// Draws a light point (and, with rayNode, an emission ray from start along
    /// rayNode.direction) with record's generator.
    virtual int32_t SampleLightVertex(EmissionSample& record, PathVertex& vertex,
                                      PathNode& pointNode, PathNode* rayNode, Point3D& start) const;
    /// The area density of a light point on an emitting model.
    virtual float GetLightPointPdf(const PathVertex& vertex) const;
    /// The solid-angle density of emitting from vertex along direction (any length).
    virtual float GetEmissionPdf(const PathVertex& vertex, const Point3D& direction,
                                 const EmissionSample& record) const;

    uint32_t GetSourceCount() const { return uint32_t(m_models.Size() + m_lights.Size()); }
    const Array<Handle<Model>>& GetModels() const { return m_models; }
    const Array<Handle<Light>>& GetLights() const { return m_lights; }
    const Array<uint32_t>& GetLightFlags() const { return m_lightFlags; }
    const Array<LightAimRecord>& GetAimRecords() const { return m_aimRecords; }

  private:
    /// The aim record of light i when it has one.
    const LightAimRecord* AimRecordOf(uint32_t light) const;

    Handle<Environment> m_environment;
    Array<Handle<Model>> m_models;
    Array<Handle<Light>> m_lights;
    Array<int32_t> m_modelIndices;
    Array<uint32_t> m_lightFlags;
    Array<LightAimRecord> m_aimRecords;
};

}  // namespace vsdk
