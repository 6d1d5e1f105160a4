// camera.cpp: the defaults of the camera kind.
// Concrete cameras override what they implement; the frame operations serve all of them.
#include "cameras/camera.h"

namespace vsdk {

// Gives each operation of a camera a neutral answer, so that a concrete camera overrides only what
// it supports. The two sampling forms fall back on GenerateRay and the lens projection on Project,
// so overriding those two already gives a camera without a lens working rays and projections. With
// no aperture, the lens point is the frame's origin. Setters for resolution, film and focus ignore
// their values here.
Camera::Camera() = default;
Camera::~Camera() = default;

int32_t Camera::GetWidth() const {
    return 0;
}
int32_t Camera::GetHeight() const {
    return 0;
}
void Camera::SetResolution(int32_t, int32_t) {}

void Camera::GetSuperSampling(int32_t& x, int32_t& y) const {
    x = 1;
    y = 1;
}

void Camera::SetSuperSampling(int32_t, int32_t) {}

Ray Camera::GenerateRay(float, float) const {
    return Ray::Segment({0, 0, 0}, {1, 1, 1});
}

// Neither x nor y is jittered and the generator is not touched, so both positions come back as
// they went in.
Ray Camera::GenerateLensRay(float& x, float& y, RandomGenerator*, Point3D* lensPoint) const {
    if (lensPoint) *lensPoint = GetFrame().translation;
    return GenerateRay(x, y);
}

float Camera::GetDirectionDensity(const Point3D&) const {
    return 0.0f;
}
int32_t Camera::GetLensSampleCount() const {
    return 1;
}
Ray Camera::GenerateSampleRay(int32_t, float x, float y, RandomGenerator*) const {
    return GenerateRay(x, y);
}
Point3D Camera::SampleLensPoint(RandomGenerator*) const {
    return GetFrame().translation;
}
float Camera::GetFocusDistance() const {
    return 1.0f;
}
bool Camera::GetFilmSize(float&, float&, float&) const {
    return false;
}
bool Camera::IsPerspective() const {
    return true;
}
bool Camera::IsVisible(const Point3D&) const {
    return false;
}
bool Camera::Project(const Point3D&, Point2D&) const {
    return false;
}

bool Camera::ProjectThroughLens(const Point3D& point, Point3D&, Point2D& image) const {
    return Project(point, image);
}

float Camera::GetPointDepth(const Point3D&) const {
    return 0.0f;
}
const Transform& Camera::GetFrame() const {
    return m_frame;
}
Transform& Camera::GetFrame() {
    return m_frame;
}

void Camera::SetFrame(const Transform& t) {
    m_frame = t;
    m_frame.Orthonormalize(2);
}

void Camera::TransformBy(const Transform& t) {
    // Going through the virtual SetFrame removes scale and shear that t brings in, and lets an
    // override see moves too.
    SetFrame(t.Compose(GetFrame()));
}

void Camera::SetFocusDistance(float) {}
void Camera::SetFilmSize(float, float, float) {}

}  // namespace vsdk
