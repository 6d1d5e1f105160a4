// ambient_scattering.cpp: the ambient material's colour-only scattering part.
// Sampling writes nothing but the end of a sequence, so tracers skip the surface at once.
#include "materials/ambient_scattering.h"

namespace vsdk {

bool AmbientBSDF::Sample(const Point3D&, HitRecord&, ScatteringSample&, Point3D&, RGB&) const {
    return false;
}

bool AmbientBSDF::SampleComponent(const Point3D&, HitRecord&, ScatteringSample& sample, Point3D&,
                                  RGB&) const {
    sample.sampleIndex = -1;
    return false;
}

}  // namespace vsdk
