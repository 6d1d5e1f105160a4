// path_vertex.h: one point of a light path: a surface, camera, light or medium vertex.
// Plain data copied by value, hit record included; the pointers are not owned.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "interaction/hit_record.h"

namespace vsdk {

class Interior;
class Light;
class Model;

/// Filled by environment queries (surface vertices), the eye-subpath start (camera
/// vertices: the lens point in the hit's local point), the light sampler (light points)
/// and the medium sampling (medium vertices). A query that hits nothing leaves the vertex
/// as it was, so callers test model before they read hit.
struct PathVertex {
    /// The medium a medium vertex lies in; null for every other kind.
    Interior* medium = nullptr;
    /// The model of a surface vertex or of a light point on an emitting model.
    Model* model = nullptr;
    /// The Light of a light point that starts on a light object.
    Light* light = nullptr;
    /// The surface interaction; a new vertex holds the default record.
    HitRecord hit;
    /// The model's index in the environment's model list; for a light point on a light
    /// object, the light's index in the light sampler's list.
    int32_t modelIndex = -1;
    /// The environment-wide id of the surface element; −1 on no element.
    int32_t elementId = -1;
};

static_assert(std::is_trivially_destructible_v<PathVertex>, "a lazy vertex is never destroyed");

/// A vertex made on first use, for queries that need one only now and then. A
/// std::optional clears all of its bytes when it is declared, which would cost every query
/// as much as making the vertex.
class LazyVertex {
  public:
    LazyVertex() {}
    LazyVertex(const LazyVertex&) = delete;
    LazyVertex& operator=(const LazyVertex&) = delete;

    /// The vertex, new (holding the default record) on the first call.
    PathVertex& Get() {
        if (!m_made) {
            new (m_room) PathVertex();
            m_made = true;
        }
        return *std::launder(reinterpret_cast<PathVertex*>(m_room));
    }

  private:
    alignas(PathVertex) unsigned char m_room[sizeof(PathVertex)];
    bool m_made = false;
};

/// Makes vertex a new vertex holding the default record. Field by field: assigning
/// PathVertex() and then the default record would clear and copy the large record twice.
void ResetVertex(PathVertex& vertex);

/// Records a point that only emits (a light point or the camera) at frame: both frames from
/// it, the geometric normal the normalised cross product of its tangents when it has them,
/// and the secondary-ray origins.
void RecordEmittingPoint(const Transform& frame, HitRecord& hit);
/// The start of a subpath (camera vertex or light point) at frame: RecordEmittingPoint, then
/// the geometric normal follows the shading one unless the hit keeps a separate one.
void RecordPathStart(const Transform& frame, HitRecord& hit);

}  // namespace vsdk
