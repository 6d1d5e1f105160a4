// ambient_scattering.cpp: the ambient material's colour-only scattering part.
// Sampling writes nothing but the end of a sequence, so tracers skip the surface at once.
#include "materials/ambient_scattering.h"

namespace vsdk {

int32_t AmbientBSDF::Evaluate(const Point3D&, HitRecord&, const Point3D&, RGB&, int32_t) const {
    return 0;
}

bool AmbientBSDF::CanScatter(const Point3D&, HitRecord&, const Point3D&, int32_t) const {
    return false;
}

bool AmbientBSDF::GetComponentColor(const Point3D& wo, HitRecord& hit, RGB& out,
                                    int32_t component) const {
    return component == ScatteringComponent::kAmbient && ReadCellColor(m_ambient, wo, hit, out);
}

bool AmbientBSDF::Sample(const Point3D&, HitRecord&, ScatteringSample&, Point3D&, RGB&) const {
    return false;
}

bool AmbientBSDF::SampleComponent(const Point3D&, HitRecord&, ScatteringSample& sample, Point3D&,
                                  RGB&) const {
    sample.sampleIndex = -1;
    return false;
}

float AmbientBSDF::GetPDF(const Point3D&, HitRecord&, const ScatteringSample&, const Point3D&,
                          bool) const {
    return 0.0f;
}

int32_t AmbientBSDF::GetKind() const {
    return ScatteringKind::kAmbient;
}

int32_t AmbientBSDF::GetActiveComponents() const {
    return m_ambient.IsEmpty() ? 0 : ScatteringComponent::kAmbient;
}

Handle<TextureEvaluator> AmbientBSDF::GetComponentEvaluator(int32_t component) const {
    return component == ScatteringComponent::kAmbient ? m_ambient : Handle<TextureEvaluator>();
}

bool AmbientBSDF::IsUniform() const {
    return m_ambient->IsUniform();
}

}  // namespace vsdk
