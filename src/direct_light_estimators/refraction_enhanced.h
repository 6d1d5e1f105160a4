// refraction_enhanced.h: the "Refraction Enhanced" direct-light estimator.
// Shadows filter through transparent surfaces; emitting meshes light as area lights.
#pragma once

#include <array>
#include <cstdint>

#include "direct_light_estimators/area_light_cache.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "foundation/array.h"
#include "foundation/handle.h"
#include "geometry/mesh_shape.h"
#include "interaction/path_vertex.h"
#include "module/named_module.h"
#include "module/parameter_table.h"
#include "sampling/random_generator.h"

namespace vsdk {

class BSDF;
class Emitter;
class Emittance;
class Environment;
class Kernel;
class Light;

/// The working record of one render thread's shadow queries; only that thread touches it.
/// Records start on their own cache lines, so threads never write a shared line.
struct alignas(64) ShadowScratch {
    /// A shading position made for points that are not surface hits (inside a medium).
    PathVertex from;
    /// The light point of the current shadow query.
    PathVertex to;
    /// The test points of the area-light visibility classifications.
    PathVertex facePoint;
    /// The drawn point of an area-light sample; every draw writes all of it, so it is never
    /// reset between faces.
    HitRecord lightSample;
    /// The light's own surface for the emitters a surface estimate asks about light
    /// positions (see SurfacePoint::LightHit).
    HitRecord lightHit;
    /// The surfaces met between the shaded point and the light point.
    Array<PathVertex> hits;
    /// The generator of callers that bring none.
    RandomGenerator generator;
    /// The stand-in model of a medium point, carrying the point's medium.
    Handle<Model> mediumModel;
};

/// An emitting model seen as one sphere, for area lights sampled without the cache.
struct AreaLightSphere {
    Handle<Model> model;
    /// The centre of the shape's box, placed by the model's frame.
    Point3D centre{0, 0, 0};
    /// Half the box diagonal in the shape's own units.
    float radius = 0.0f;
    /// The element to sample; −1 draws one per sample.
    int32_t element = -1;
};

/// Sums the light of the environment's lights, with hard or soft shadows that filter through
/// transparent (and, when asked, refracting and translucent) surfaces, and of the emitting
/// models as area lights. Parameters:
///   "Enabled", "PseudoCaustics" (false), "PseudoTranslucencies" (false),
///   "Area Light Evaluation" (true), "Optimized Area Lights" (true),
///   "Accurate Soft Shadows" (false), all Boolean; "Antialiasing", a Real or one of the
///   level names ("Low", 0.25): the solid angle of one soft-shadow ray in 1/3600 sr;
///   "./Evaluation/" + "Diffuse", "Specular", "Translucent", "Transmitted" (Boolean, true):
///   the scattering components evaluated.
/// The set-up takes the world's environment and builds the area-light records; the
/// estimates then run on any number of threads, each with its own index below the thread
/// count set before the initialisation.
class RefractionEnhanced final
    : public NamedModule<RefractionEnhanced, TabledModule<DirectLightEstimator>>,
      public KernelEntryPoint {
  public:
    static constexpr const char* kName = "Refraction Enhanced";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kDirectLightEstimator;

    RefractionEnhanced();
    /// Not copied: Clone answers no module.
    RefractionEnhanced(const RefractionEnhanced&) = delete;
    ~RefractionEnhanced() override;

    bool InitializeInWorld(const RenderWorld& world) override;
    bool Shutdown() override;

    bool IsInitialized() const override;
    bool Estimate(const Point3D& viewPoint, PathVertex& vertex, RGB& out,
                  RandomGenerator* generator, uint32_t thread) const override;
    /// The lights, and the emitting models while "Area Light Evaluation" is on.
    uint32_t GetSampledSources() const override {
        return kSamplesLights | (m_areaLightEvaluation ? kSamplesEmittingModels : 0u);
    }
    bool EstimateInMedium(const MediumPoint& point, RGB& out, RandomGenerator* generator,
                          uint32_t thread) const override;
    /// Takes effect at the next initialisation; 0 counts as 1.
    void SetThreadCount(uint32_t count) override;

    /// The light let through between from's hit point and to's: false when an opaque shadow
    /// caster blocks it, else true with the transmittance (which may be black).
    bool TraceShadowTransmittance(const Environment& environment, const PathVertex& from,
                                  const PathVertex& to, RGB& transmittance, bool pseudoCaustics,
                                  uint32_t thread) const;
    /// TraceShadowTransmittance from the vertex a prepared source starts from (see
    /// Environment::PrepareSegmentSource), for the many segments of one shaded point.
    bool TraceShadowTransmittance(const Environment& environment, const SegmentSource& from,
                                  const PathVertex& to, RGB& transmittance, bool pseudoCaustics,
                                  uint32_t thread) const;

    float GetAntialiasing() const { return m_antialiasing; }
    uint32_t GetRayDensity() const { return m_rayDensity; }
    uint32_t GetEvaluationMask() const { return m_evaluationMask; }
    const AreaLightCache& GetAreaLightCache() const { return m_cache; }
    const Array<AreaLightSphere>& GetAreaLightSpheres() const { return m_spheres; }

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    /// Everything one surface estimate shares between its light sources.
    struct SurfacePoint {
        // Member by member: a braced aggregate would be cleared whole before its members
        // are written.
        SurfacePoint(const Environment& environment_, PathVertex& vertex_, const Model& model_,
                     const BSDF& bsdf_, int32_t activeComponents_, const Point3D& viewPoint_,
                     const Point3D& wo_, ShadowScratch& scratch_, RandomGenerator& generator_,
                     uint32_t thread_)
            : environment(environment_),
              vertex(vertex_),
              model(model_),
              bsdf(bsdf_),
              activeComponents(activeComponents_),
              viewPoint(viewPoint_),
              wo(wo_),
              scratch(scratch_),
              generator(generator_),
              thread(thread_) {}

        /// The light's own surface when an emitter is asked about a light position: the
        /// default record at the estimate's first ask, then as the emitters left it. An
        /// estimate whose area faces are all sampled or hidden asks none, so the record is
        /// reset only when asked for.
        HitRecord& LightHit() {
            if (!lightHitReset) {
                scratch.lightHit = HitRecord::Default();
                lightHitReset = true;
            }
            return scratch.lightHit;
        }

        const Environment& environment;
        PathVertex& vertex;
        const Model& model;
        const BSDF& bsdf;
        int32_t activeComponents;
        Point3D viewPoint;
        /// viewPoint − P in the hit's shading frame, not normalised.
        Point3D wo;
        ShadowScratch& scratch;
        RandomGenerator& generator;
        uint32_t thread;
        /// The start of the point's shadow segments.
        SegmentSource source;
        /// Whether LightHit has reset the scratch's record in this estimate.
        bool lightHitReset = false;
        /// What the point's face classifications learnt of pairs of faces.
        FacePairVerdict facePair;
    };

    /// The test rays that classify a face's visibility before n light samples: ⌊0.4 n + ½⌋
    /// up to 15 samples, ⌊n^⅔ + ½⌋ beyond, at least 1.
    static uint32_t CountVisibilityTests(uint32_t n);
    uint32_t VisibilityTests(uint32_t n) const {
        return n < kTabledTestCounts ? m_visibilityTests[n] : CountVisibilityTests(n);
    }

    static const Emitter& EmitterOf(const Handle<Emittance>& emittance);
    /// The samples spent on a sphere seen from point: ⌊√(N · sin² of its angular radius)⌋ + 1.
    uint32_t SampleCount(const Point3D& point, const Point3D& centre, float radius) const;

    /// "Antialiasing": a level's name when the value is one, else the Real.
    bool AntialiasingValue(ParameterValue& value) const;
    /// A level's name (an unknown one keeps the value) or a number.
    bool ReadAntialiasing(const ParameterValue& value);
    void SetAntialiasing(float value);
    void BuildAreaLightSpheres(LogStream& log);
    /// Fills m_placedFaces and m_sphereFaces from the cache and the spheres.
    void PlaceAreaLightFaces();
    /// The thread's scratch record, or null (asserting) for an index beyond the count.
    ShadowScratch* ScratchOf(uint32_t thread) const;

    RGB LightContribution(SurfacePoint& point, const Light& light) const;
    bool LightVisibility(SurfacePoint& point, const Point3D& lightPosition, RGB& transmittance,
                         const RGB& shadowColor, bool caustics, float radius) const;
    RGB EstimateSphereLight(SurfacePoint& point, const Light& light) const;
    bool EstimateAreaLight(SurfacePoint& point, uint32_t sphere, RGB& out) const;
    bool EstimateCachedAreaFace(SurfacePoint& point, uint32_t face, RGB& out) const;
    RGB EstimateSphereLightInMedium(const MediumPoint& point, ShadowScratch& scratch,
                                    RandomGenerator& generator, const Light& light,
                                    uint32_t thread) const;

    Handle<Environment> m_environment;
    /// The active scene's settings, whose media attenuate shadow rays with volume transfer.
    Handle<GlobalSettings> m_settings;
    Array<AreaLightSphere> m_spheres;
    uint32_t m_threadCount = 1;
    uint32_t m_evaluationMask = 30;
    float m_antialiasing = 0.25f;
    uint32_t m_rayDensity = 14400;
    bool m_initialized = false;
    bool m_pseudoCaustics = false;
    bool m_pseudoTranslucencies = false;
    bool m_volumeTransfer = false;
    bool m_areaLightEvaluation = true;
    bool m_optimizedAreaLights = true;
    bool m_accurateSoftShadows = false;
    // One record per render thread; each thread writes only its own.
    mutable FixedArray<ShadowScratch> m_scratch;
    AreaLightCache m_cache;
    /// The area lights' faces under their models' frames, their axes orthonormal, built with
    /// the cache so that a light sample only moves a face's frame to its point: one per
    /// cached face in the cache's order, then the faces of each sphere's model from
    /// m_sphereFaces[sphere] (−1 for a model whose faces are not placed).
    Array<PlacedFace> m_placedFaces;
    Array<int32_t> m_sphereFaces;
    /// CountVisibilityTests of the sample counts up to the default ray density's and beyond,
    /// made once: the power would otherwise be taken for every face at every shaded point.
    static constexpr uint32_t kTabledTestCounts = 256;
    std::array<uint16_t, kTabledTestCounts> m_visibilityTests{};
};

}  // namespace vsdk
