// thin_glass_scattering.h: the scattering part of the thin glass material: a thin plate.
// Mirror reflection and straight transmission with the plate's inter-reflections and absorption.
#pragma once

#include "materials/bsdf.h"

namespace vsdk {

/// Specular reflection (32) and straight transmission (128) of a plate whose colour is its
/// transmittance along the normal; each face reflects by Fresnel for the relative index.
class ThinGlassBSDF : public BSDF {
  public:
    int32_t Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                     int32_t mask) const override;
    bool CanScatter(const Point3D& wo, HitRecord& hit, const Point3D& wi,
                    int32_t mask) const override;
    bool GetComponentColor(const Point3D& wo, HitRecord& hit, RGB& out,
                           int32_t component) const override;
    bool Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample, Point3D& direction,
                RGB& weight) const override;
    bool SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                         Point3D& direction, RGB& weight) const override;
    float GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                 const Point3D& wi, bool onlySampled) const override;
    float GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                   const ScatteringSample& sample) const override;
    int32_t GetKind() const override;
    int32_t GetActiveComponents() const override;
    Handle<TextureEvaluator> GetComponentEvaluator(int32_t component) const override;
    bool IsUniform() const override;
    float GetGlossyShare() const override;
    float GetGlossyShareMasked(int32_t mask) const override;
    float GetGlossyShareAt(HitRecord& hit) const override;
    float GetGlossyShareAtMasked(HitRecord& hit, int32_t mask) const override;
    /// Stores the outer index; the dispersion is ignored. True.
    bool SetOuterMedium(float index, const Handle<DispersionIndices>* dispersion) override;

    /// The plate's reflectance and transmittance of each channel of color for direction wo:
    /// color becomes the reflectance. Channels that are not positive keep their value as
    /// reflectance and transmit nothing.
    void ComputeSheetTerms(RGB& color, RGB& transmittance, const Point3D& wo) const;

  protected:
    Handle<TextureEvaluator> m_evaluator;
    float m_innerIndex = 1.52f;
    float m_outerIndex = 1.0f;

  private:
    /// The decoded channel colour's reflectance and transmittance, and their luminances by
    /// the requested mask.
    void Terms(const Point3D& wo, HitRecord& hit, int32_t mask, RGB& r, RGB& t, float& yr,
               float& yt) const;
};

}  // namespace vsdk
