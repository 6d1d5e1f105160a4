// camera.h: the kind base of the cameras and the null camera.
// Image positions are in pixels; the frame places the camera in the scene.
#pragma once

#include <cstdint>

#include "foundation/point2d.h"
#include "foundation/point3d.h"
#include "foundation/transform.h"
#include "geometry/ray.h"
#include "kernel/module.h"

namespace vsdk {

class RandomGenerator;

/// A camera: image geometry and the primary rays through it. The null camera has no image
/// and generates the fixed segment from (0, 0, 0) to (1, 1, 1).
class Camera : public Module {
public:
    Camera();
    ~Camera() override;

    uint32_t GetType() const override;
    String GetName() const override;

    virtual int32_t GetWidth() const;
    virtual int32_t GetHeight() const;
    virtual void SetResolution(int32_t width, int32_t height);
    virtual void GetSuperSampling(int32_t& x, int32_t& y) const;
    virtual void SetSuperSampling(int32_t x, int32_t y);
    /// The primary ray through image position (x, y).
    virtual Ray GenerateRay(float x, float y) const;
    /// The ray through (x, y) from a point of the lens drawn with generator; lensPoint, when
    /// given, receives that point.
    virtual Ray GenerateLensRay(float& x, float& y, RandomGenerator& generator,
                                Point3D* lensPoint) const;
    virtual float GetDepth(const Point3D& point) const;
    virtual int32_t GetLensSampleCount() const;
    virtual Ray GenerateSampleRay(int32_t sample, float x, float y) const;
    virtual Point3D SampleLensPoint() const;
    virtual float GetFocusDistance() const;
    virtual bool GetFilmSize(float& width, float& height, float& focalLength) const;
    virtual bool IsPerspective() const;
    virtual bool IsVisible(const Point3D& point) const;
    virtual bool Project(const Point3D& point, Point2D& image) const;
    virtual bool ProjectThroughLens(const Point3D& point, const Point3D& lensPoint,
                                    Point2D& image) const;
    virtual float GetPixelScale() const;
    virtual const Transform& GetFrame() const;
    virtual Transform& GetFrame();
    /// Copies t into the frame and makes it orthonormal, keeping its third axis.
    virtual void SetFrame(const Transform& t);
    /// Moves the camera by t: the frame becomes t ∘ frame.
    virtual void TransformBy(const Transform& t);
    virtual void SetFocusDistance(float distance);
    virtual void SetFilmSize(float width, float height, float focalLength);

private:
    Transform m_frame;
};

}  // namespace vsdk
