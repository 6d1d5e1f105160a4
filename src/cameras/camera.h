// camera.h: the kind base of the cameras and the null camera.
// Image positions are in pixels; the frame places the camera in the scene.
#pragma once

#include <cstdint>

#include "foundation/point2d.h"
#include "foundation/point3d.h"
#include "foundation/transform.h"
#include "geometry/ray.h"
#include "module/kind_module.h"
#include "module/module.h"

namespace vsdk {

class RandomGenerator;

/// A camera: image geometry and the primary rays through it. The null camera has no image
/// and generates the fixed segment from (0, 0, 0) to (1, 1, 1).
class Camera : public KindModule<ModuleType::kCamera, "Null Camera"> {
  public:
    /// The type word and version of every built-in camera module.
    static constexpr uint32_t kType = ModuleType::kCamera;
    static constexpr const char* kVersion = "1.02";

    Camera();
    ~Camera() override;

    virtual int32_t GetWidth() const;
    virtual int32_t GetHeight() const;
    virtual void SetResolution(int32_t width, int32_t height);
    virtual void GetSuperSampling(int32_t& x, int32_t& y) const;
    virtual void SetSuperSampling(int32_t x, int32_t y);
    /// The primary ray through image position (x, y).
    virtual Ray GenerateRay(float x, float y) const;
    /// The ray through (x, y) from a point of the lens drawn with generator; lensPoint, when
    /// given, receives that point. A camera may jitter x and y and writes back the position
    /// it used. A null generator draws from the process-wide Mersenne Twister, one stream
    /// shared by every caller: a render thread passes a generator of its own.
    virtual Ray GenerateLensRay(float& x, float& y, RandomGenerator* generator,
                                Point3D* lensPoint) const;
    /// The density of the camera's ray directions towards a world point; renderers divide
    /// a sample by it. The null camera answers 0.
    virtual float GetDirectionDensity(const Point3D& point) const;
    virtual int32_t GetLensSampleCount() const;
    /// Lens sample `sample` (below GetLensSampleCount) of the pixel whose corner is (x, y);
    /// the generator, null for the process-wide one, jitters the sample.
    virtual Ray GenerateSampleRay(int32_t sample, float x, float y,
                                  RandomGenerator* generator) const;
    /// A point of the aperture drawn with generator (null: the process-wide one).
    virtual Point3D SampleLensPoint(RandomGenerator* generator) const;
    virtual float GetFocusDistance() const;
    virtual bool GetFilmSize(float& width, float& height, float& focalLength) const;
    virtual bool IsPerspective() const;
    /// Whether Project would place the point on the image.
    virtual bool IsVisible(const Point3D& point) const;
    /// The image position of a world point; image is written only when the answer is true.
    virtual bool Project(const Point3D& point, Point2D& image) const;
    /// The image position of point seen from lensPoint. The lens point is in-out: a camera
    /// whose rays do not share a lens (the parallel projection) replaces it by the origin of
    /// the ray that reaches point.
    virtual bool ProjectThroughLens(const Point3D& point, Point3D& lensPoint, Point2D& image) const;
    /// The depth of a point as the camera's projection measures it.
    virtual float GetPointDepth(const Point3D& point) const;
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
