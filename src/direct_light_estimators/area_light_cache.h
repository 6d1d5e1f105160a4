// area_light_cache.h: the emitting triangles of a scene, in world space, ready for area lights.
// Built once before a render; render threads only read it and classify faces against points.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/point3d.h"
#include "geometry/plane_shape.h"
#include "module/module.h"

namespace vsdk {

class ClearanceHull;
class Environment;
class LogStream;
class RandomGenerator;
struct SegmentSource;
struct PathVertex;

/// One emitting triangle of a model, with everything that does not depend on the point it
/// lights. Its corners run so that (B − A) × (C − A) points to the emitting side of a
/// one-sided face; plane is the face's plane, signed distances positive on that side.
struct CachedAreaFace {
    /// Keeps the emitting model alive while the record exists.
    Handle<Model> model;
    Point3D centroid{0, 0, 0};
    /// The largest distance from the centroid to a corner.
    float boundingRadius = 0.0f;
    /// Above 0 in every cached record.
    float area = 0.0f;
    /// The model's position in the environment's gathered-model list.
    int32_t lightIndex = -1;
    /// The face's scene-wide element id; −1 when the environment numbers none for the model.
    int32_t elementId = -1;
    int32_t faceIndex = -1;
    uint8_t twoSided = 0;
    /// Whether the next record is a face of the same model sharing an edge with this one:
    /// a point's classifications of the two may ask one hull about both.
    uint8_t pairsWithNext = 0;
    int32_t vertexCount = 3;
    Point3D vertices[3];
    /// Holds the inverse of the face frame (origin A, third axis along the face normal).
    PlaneShape plane;
    /// The plane's frame inverted back: the axes of every test point on the face.
    Transform testFrame;
};

/// How much of a face a point sees.
enum class FaceVisibility : int32_t {
    /// A one-sided face seen from behind its plane.
    BackFacing = 0,
    /// Every test ray was stopped by an opaque shadow caster.
    Occluded = 1,
    /// No test ray was stopped (also when none was asked for).
    Unoccluded = 2,
    /// Some test rays were stopped and some not, or a stopper lets light through.
    Mixed = 3,
};

/// What the classifications from one shading point learnt of a pair of neighbouring faces
/// at once. Kept by the caller, new for each point, and handed to that point's
/// classifications in face order.
struct FacePairVerdict {
    /// The pair's first face; −1 while no pair has been asked about.
    int32_t first = -1;
    /// Whether one hull about both faces cleared them.
    bool clear = false;
};

/// The emitting triangles of an environment's gathered models, in gathering order.
class AreaLightCache {
  public:
    /// Rebuilds the records from the environment's gathered models, writing progress and
    /// the models and faces it cannot use to log.
    void Build(const Environment& environment, LogStream& log);
    /// Releases every record and its model reference.
    void Clear();

    uint32_t Count() const { return static_cast<uint32_t>(m_faces.Size()); }
    /// face must be below Count().
    const CachedAreaFace& operator[](uint32_t face) const { return m_faces[face]; }

    /// Classifies face as seen from shading's hit point with samples test rays to random
    /// points of the face, stopping at the first ray that contradicts the earlier ones.
    /// Transmitting stoppers are those with straight transmission, or specular refraction
    /// with pseudoCaustics, or translucency with pseudoTranslucencies. light is the test
    /// points' vertex: new at the first call, then written by these classifications alone,
    /// which set everything in it that differs from a new vertex. Safe on many threads: each
    /// caller brings its generator, light vertex and thread index.
    FaceVisibility ClassifyVisibility(const Environment& environment, RandomGenerator& generator,
                                      uint32_t face, const PathVertex& shading, uint32_t samples,
                                      bool pseudoCaustics, bool pseudoTranslucencies,
                                      PathVertex& light, uint32_t thread) const;
    /// The same for the shading vertex of source, made by Environment::PrepareSegmentSource:
    /// an estimate that classifies several faces from one point prepares it once. With pair,
    /// a face that pairs with the next has the hull check ask about both (the next face's
    /// classification then takes that answer): a hull that cannot clear both rarely clears
    /// either, so each is left to its test rays. The classes, draws and ray counts are the
    /// same with pair or without.
    FaceVisibility ClassifyVisibility(const Environment& environment, RandomGenerator& generator,
                                      uint32_t face, const SegmentSource& source, uint32_t samples,
                                      bool pseudoCaustics, bool pseudoTranslucencies,
                                      PathVertex& light, uint32_t thread,
                                      FacePairVerdict* pair = nullptr) const;

    /// Whether a classification first asks the environment whether anything at all lies
    /// between the point and the face (on by default). Off, every face is classified by its
    /// test rays alone: the answers, the draws and the ray counts are the same either way.
    void SetChecksHulls(bool checks) { m_checksHulls = checks; }

  private:
    /// Whether a hull check clears every test ray to face from source, asking about the
    /// pair face begins where pair is given (see ClassifyVisibility).
    bool ClearsTestRays(const Environment& environment, uint32_t face, const SegmentSource& source,
                        uint32_t samples, uint32_t thread, FacePairVerdict* pair) const;

    Array<CachedAreaFace> m_faces;
    bool m_checksHulls = true;
};

/// Makes hull hold every segment the owner queries of face's test rays from source can ask
/// about (in an environment whose queries start model hits off their surfaces); false when
/// they cannot be bounded so: the source is no model hit of environment, or the point lies
/// too close to the face's plane or its own to tell the sides the segments' ends take.
bool MakeFaceTestHull(const Environment& environment, const CachedAreaFace& face,
                      const SegmentSource& source, ClearanceHull& hull);

/// MakeFaceTestHull for the test rays of both first and second; false also when the two share
/// no edge.
bool MakeFacePairHull(const Environment& environment, const CachedAreaFace& first,
                      const CachedAreaFace& second, const SegmentSource& source,
                      ClearanceHull& hull);

/// Places a vertex holding the default record on a cached face's model, as an environment
/// hit on that model would record it (the point and frames are the caller's to set).
void PrepareFaceVertex(const CachedAreaFace& face, PathVertex& vertex);

}  // namespace vsdk
