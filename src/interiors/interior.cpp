// interior.cpp: the defaults of the interior kind.
// The null medium is empty: nothing is absorbed, nothing is scattered.
#include "interiors/interior.h"

namespace vsdk {

Interior::Interior() = default;
Interior::~Interior() = default;

Handle<Module> Interior::CloneSimplified() const {
    return IsVoid() ? Handle<Module>() : Clone();
}

bool Interior::GetTransmittance(const Point3D&, const Point3D&, RGB&) const {
    return false;
}

bool Interior::IntegrateVolume(const Point3D&, const Point3D&, RGB&, RandomGenerator*,
                               uint32_t) const {
    return false;
}

uint32_t Interior::EvaluateScattering(const Point3D&, const Point3D&, const Point3D&, RGB&,
                                      uint32_t) const {
    return 0;
}

bool Interior::SampleDistance(const Ray&, ScatteringSample& sample, RGB&, Point3D&) const {
    sample.pdf = 0.0f;
    return false;
}

bool Interior::SampleDirection(const Point3D&, ScatteringSample& sample, RGB&, Point3D&) const {
    sample.pdf = 0.0f;
    return false;
}

float Interior::GetPhasePDF(const Point3D&, const Point3D&) const {
    return 0.0f;
}

float Interior::GetScatteringProbability(const Point3D&, const Point3D&,
                                         const ScatteringSample&) const {
    return 0.0f;
}

}  // namespace vsdk
