// density_store.cpp: the null density store, which every empty cell reads as.
// It keeps nothing, so it is safe to share between modules and threads.
#include "irradiance_estimators/density_store.h"

#include "geometry/geometry_primitive.h"

namespace vsdk {

DensityStore::~DensityStore() = default;

// The parameters stay unnamed because deposits are dropped: a photon that lands on an empty cell
// changes nothing, and callers need no test for that case.
void DensityStore::DepositPhoton(const PhotonHit&, int32_t) {}
void DensityStore::DepositStoredHit(const StoredPhotonHit&) {}
void DensityStore::ComputeIrradiance(const Transform&, float, const std::atomic<bool>*) {}

RGB DensityStore::Estimate(const BSDF&, HitRecord&, const Transform&, const Point3D&, int32_t,
                           uint32_t, bool) const {
    return RGB();
}

uint32_t DensityStore::GetElementCount() const {
    // With a count of zero, a loop bounded by it asks the null store for no element frame.
    return 0;
}

Transform DensityStore::GetElementFrame(int32_t) const {
    return Transform::Identity(Transform::kOrthonormal);
}

Handle<GeometryPrimitive> DensityStore::GetShape() const {
    return {};
}

Array<RGB> DensityStore::GetFrontDirect() const {
    return {};
}

Array<RGB> DensityStore::GetBackDirect() const {
    return {};
}

bool DensityStore::TransferVertexValues(const Array<Point2D>&, Array<Point2D>&) const {
    return false;
}

bool DensityStore::GetInverseFrame(const Transform&, Transform&) const {
    return false;
}

int32_t DensityStore::GetKind() const {
    return kKind;
}

bool DensityStore::Write(std::FILE*) const {
    // Writing nothing counts as success, so an empty cell does not make a save fail. Read matches
    // this by consuming no bytes, which leaves the file position where it was.
    return true;
}

bool DensityStore::Read(std::FILE*) {
    return true;
}

DensityStore& DensityStore::Null() {
    // The language constructs a function-local static once, on the first call, even when several
    // threads arrive together.
    static DensityStore store;
    return store;
}

}  // namespace vsdk
