// density_store.h: the per-model stores of Density Estimation and the photon hits they take.
// The base store is also the null object: every operation does nothing and answers nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/point2d.h"
#include "foundation/point3d.h"
#include "foundation/rgb.h"
#include "foundation/transform.h"

namespace vsdk {

class BSDF;
class GeometryPrimitive;
struct HitRecord;

/// One accumulator: photon power while shooting, irradiance once computed.
struct DensityRecord {
    /// Photons of bounce level below 1 (straight from the sources).
    RGB direct;
    /// Photons of level 1 or more.
    RGB indirect;
};
static_assert(sizeof(DensityRecord) == 24, "the cache file stores six floats per record");

/// A hit of the main shooting pass, handed straight to the mesh that was hit.
struct PhotonHit {
    RGB power;
    float emissionDensity = 0.0f;
    float level = 0.0f;
    /// The level clamped at 0 and truncated.
    uint16_t wholeLevel = 0;
    const Transform* modelFrame = nullptr;
    /// The hit's local frame; its translation is the hit point.
    const Transform* hitFrame = nullptr;
    const BSDF* bsdf = nullptr;
    /// Toward the ray's origin, in the hit's local frame.
    const Point3D* incoming = nullptr;
    /// The photon arrived on the side the surface normal points to.
    bool front = false;
};

/// A hit of the estimation pass, kept until the meshes exist.
struct StoredPhotonHit {
    float position[3];
    float power[3];
    float level;
    /// 2 × gathered-model index, + 1 for a hit on the front side.
    uint32_t cellCode;
    /// The parent triangle hit.
    int32_t element;
};

/// A store of photon light on one model. Built, deposited into and computed on the
/// initialising thread; afterwards only read, by any number of render threads at once.
class DensityStore {
  public:
    /// The kind the cache file records: 0 for no store.
    static constexpr int32_t kKind = 0;

    DensityStore() = default;
    DensityStore(const DensityStore&) = delete;
    DensityStore& operator=(const DensityStore&) = delete;
    virtual ~DensityStore();

    /// Adds a main-pass photon that hit parent triangle element.
    virtual void DepositPhoton(const PhotonHit& hit, int32_t element);
    virtual void DepositStoredHit(const StoredPhotonHit& hit);
    /// Turns the deposits into irradiance per vertex; photonCount is the photons shot per
    /// source; running (optional) ends the work early once it reads false.
    virtual void ComputeIrradiance(const Transform& frame, float photonCount,
                                   const std::atomic<bool>* running);
    /// Reflected radiance at the hit (frame: its local frame, translation the hit point)
    /// seen along toViewer, on parent triangle element; black for no estimate. flags needs
    /// bit 1 (2). withoutDirect leaves out the direct colour (light straight from the lights
    /// and emitting models). Safe from many threads.
    virtual RGB Estimate(const BSDF& bsdf, HitRecord& hit, const Transform& frame,
                         const Point3D& toViewer, int32_t element, uint32_t flags,
                         bool withoutDirect = false) const;
    /// The number of small triangles.
    virtual uint32_t GetElementCount() const;
    /// The frame at the centre of a small triangle; the identity for the base.
    virtual Transform GetElementFrame(int32_t element) const;
    virtual Handle<GeometryPrimitive> GetShape() const;
    /// The direct colour of every front (back) record, in order.
    virtual Array<RGB> GetFrontDirect() const;
    virtual Array<RGB> GetBackDirect() const;
    /// Carries one value per vertex of the mesh the store was built from onto its own
    /// vertices; false (out unchanged) when there is nothing to carry.
    virtual bool TransferVertexValues(const Array<Point2D>& source, Array<Point2D>& out) const;
    virtual bool GetInverseFrame(const Transform& in, Transform& out) const;
    virtual int32_t GetKind() const;
    /// The store's body in a cache file; the base writes and reads nothing.
    virtual bool Write(std::FILE* file) const;
    virtual bool Read(std::FILE* file);

    /// The shared store that stands for an empty cell.
    static DensityStore& Null();
};

/// The store in cell, or the null store for an empty cell.
inline DensityStore& ReadStore(const Handle<DensityStore>& cell) {
    return cell.IsEmpty() ? DensityStore::Null() : *cell.Get();
}

}  // namespace vsdk
