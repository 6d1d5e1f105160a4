// direct_light_estimator.h: the kind base of the estimators of direct light.
// The view point is where the vertex is seen from; the outgoing direction is derived from it.
#pragma once

#include <cstdint>

#include "foundation/point3d.h"
#include "foundation/rgb.h"
#include "kernel/module.h"

namespace vsdk {

struct PathVertex;

/// A direct-light estimator. The null estimator estimates nothing and starts enabled.
class DirectLightEstimator : public Module {
  public:
    DirectLightEstimator();
    ~DirectLightEstimator() override;

    uint32_t GetType() const override;
    String GetName() const override;
    bool SetEnabled(int enabled) override;
    bool IsEnabled() const override;

    virtual bool IsInitialized() const;
    virtual bool Estimate(const Point3D& viewPoint, PathVertex& vertex, RGB& out, uint32_t flags,
                          uint32_t thread);
    virtual bool EstimateAmbient(const Point3D& point, RGB& out);
    virtual void SetThreadCount(uint32_t count);
    /// Estimate for each vertex that was hit (element ≠ −1); a false answer makes the output
    /// black. Answers the number of true answers.
    virtual uint32_t EstimateBatch(uint32_t count, const Point3D& viewPoint, PathVertex* vertices,
                                   RGB* const* outputs, uint32_t flags, uint32_t thread);

  private:
    int32_t m_enabled = 1;
};

}  // namespace vsdk
