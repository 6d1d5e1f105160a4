// global_settings_transfer.cpp: the background, sky and medium-transfer queries of the
// global settings. Render threads call them at once; each writes only its own counter.
#include <cmath>

#include "foundation/math_constants.h"
#include "foundation/point2d.h"
#include "geometry/ray.h"
#include "interaction/path_vertex.h"
#include "interiors/interior.h"
#include "materials/bsdf.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "textures/image_map.h"

namespace vsdk {

namespace {

// The smallest positive normal float. TransferToBackground normalises only directions at least
// this long, because the reciprocal of a zero length is infinite.
constexpr float kSmallestNormal = 1.1754944e-38f;
constexpr float kBackgroundDistance = 10000.0f;

/// The bitmap of the background image that the queries read: the float image, else the
/// grey one when the grey flag is set, else the 8-bit colour one. A missing bitmap has no
/// pixels and reads black.
class SelectedBitmap {
  public:
    // The first source that fits wins. The raw pointers take no share in the image's lifetime, so
    // this object must not outlive the ImageMap. When the grey flag is set but there is no grey
    // image, the sizes stay 0 and the colour image is not tried.
    explicit SelectedBitmap(const ImageMap& image) {
        if (!image.GetFloatImage().IsEmpty()) {
            m_float = image.GetFloatImage().Get();
            m_columns = m_float->Pixels().Columns();
            m_rows = m_float->Pixels().Rows();
        } else if (image.UsesAlpha()) {
            if (!image.GetAlphaImage().IsEmpty()) {
                m_grey = image.GetAlphaImage().Get();
                m_columns = m_grey->Pixels().Columns();
                m_rows = m_grey->Pixels().Rows();
            }
        } else if (!image.GetColorImage().IsEmpty()) {
            m_color = image.GetColorImage().Get();
            m_columns = m_color->Pixels().Columns();
            m_rows = m_color->Pixels().Rows();
        }
    }
    float Columns() const { return static_cast<float>(m_columns); }
    float Rows() const { return static_cast<float>(m_rows); }
    uint32_t ColumnCount() const { return m_columns; }
    uint32_t RowCount() const { return m_rows; }
    RGB Average() const {
        if (m_float) return m_float->Average();
        if (m_grey) return m_grey->Average();
        if (m_color) return m_color->Average();
        return RGB();
    }
    RGB Lookup(float u, float v, float footprint, bool wrapU, bool wrapV) const {
        const Point2D uv{u, v};
        if (m_float) return m_float->Lookup(uv, true, footprint, wrapU, wrapV);
        if (m_grey) return m_grey->Lookup(uv, true, footprint, wrapU, wrapV);
        if (m_color) return m_color->Lookup(uv, true, footprint, wrapU, wrapV);
        return RGB();
    }

  private:
    const Bitmap<RGB>* m_float = nullptr;
    const Bitmap<unsigned char>* m_grey = nullptr;
    const Bitmap<RGB8>* m_color = nullptr;
    uint32_t m_columns = 0;
    uint32_t m_rows = 0;
};

/// The interior of the vertex's model, or null when the hit is on no model.
const Handle<Interior>* ModelInterior(const PathVertex& vertex) {
    // The result is the address of the model's own cell, so it is non-null even when that cell is
    // empty. The transfer methods depend on the difference: inside a model without an interior
    // they hand over the empty handle and Transfer changes nothing, rather than falling back to
    // the global medium.
    return vertex.model != nullptr ? &vertex.model->interior : nullptr;
}

}  // namespace

RGB GlobalSettings::CorrectLightflow(RGB color) const {
    // Decode works in place on the by-value parameter, so the caller's colour stays as it was.
    if (m_linearLightflow) GetMaterialColorDecoding().Decode(color);
    return color;
}

RGB GlobalSettings::GetSkyAmbientColor() const {
    switch (m_backgroundType) {
        case kSkyColor:
            return m_backgroundColor * m_skyIntensity;
        case kSkyProbe:
        case kHemisphericalSky:
        case kSphericalSky:
            return SelectedBitmap(m_backgroundImage).Average() * m_skyIntensity;
        case kPhysicalSky:
            // A single sample at theta 0, the direction GetSkyRadiance reaches along the frame's z
            // axis, stands for the whole sky here, while the image skies use the bitmap average.
            return m_sky.GetRadiance(0.0f, 0.0f) * m_skyIntensity;
        default:
            return RGB();
    }
}

RGB GlobalSettings::GetBackgroundAtPixel(float x, float y, uint32_t width, uint32_t height) const {
    const SelectedBitmap bitmap(m_backgroundImage);
    // Every division is in floating point: an image of no pixels or one pixel never traps.
    const auto halfWidth = static_cast<float>(width / 2);
    const auto halfHeight = static_cast<float>(height / 2);
    RGB color = m_backgroundColor;
    switch (m_backgroundType) {
        case kBackgroundCenteredImage: {
            // The image is drawn at one bitmap pixel per screen pixel around the view's centre,
            // with a and b running from -1 to 1 across it. In a view 400 wide, an image 200 wide
            // at x = 250 gives a = (250 - 200) / 100 = 0.5 and so u = 0.75.
            const float a = (x - halfWidth) / static_cast<float>(bitmap.ColumnCount() / 2);
            const float b = (y - halfHeight) / static_cast<float>(bitmap.RowCount() / 2);
            // The strict tests also reject the infinity or NaN that a half size of 0 produces, so
            // an image less than two pixels wide or high leaves the plain background colour.
            if (a > -1.0f && a < 1.0f && b > -1.0f && b < 1.0f) {
                color = bitmap.Lookup((a + 1.0f) * 0.5f, (b + 1.0f) * 0.5f, 0.0f, true, true);
            }
            break;
        }
        case kBackgroundTiledImage:
            // Coordinates go past 1 and rely on the wrap flags to repeat the image: with 64
            // columns, x = 160 gives u = 2.5, the middle of the third tile.
            color = bitmap.Lookup(x / bitmap.Columns(), y / bitmap.Rows(), 0.0f, true, true);
            break;
        case kBackgroundFitImage: {
            const float area = bitmap.Columns() * bitmap.Rows();
            const float footprint =
                static_cast<float>(width) * static_cast<float>(height) / (area * area);
            color = bitmap.Lookup(x / static_cast<float>(width), y / static_cast<float>(height),
                                  footprint, true, true);
            break;
        }
        default:
            break;
    }
    return CorrectLightflow(color);
}

RGB GlobalSettings::GetSkyRadiance(const Point3D& direction) const {
    // The cases below work in the sky frame's axes, so turning m_skyFrame turns the sky. w is not
    // normalised; the cases divide by its length or use atan2, which ignores scale.
    const Point3D w = m_skyFrame.InverseTransformVector(direction);
    const float x = w.x;
    const float y = w.y;
    const float z = w.z;
    RGB color;
    switch (m_backgroundType) {
        case kSkyColor:
            color = m_backgroundColor * m_skyIntensity;
            break;
        case kSkyProbe: {
            // An angular map around the frame's y axis.
            const float s = x * x + z * z;
            float u = 0.5f;
            float v = 0.5f;
            // A direction along the y axis, or a zero one, has no side to lean to and would divide
            // by zero in r, so it keeps the centre of the image.
            if (s != 0.0f) {
                const double length = std::sqrt(static_cast<double>(y) * y + s);
                // The distance from the image centre is the angle to +y divided by a full turn.
                // Direction (1, 0, 0) has an angle of a quarter turn, so r = 0.25, u = 0.25 and v
                // = 0.5.
                const auto r = static_cast<float>(std::acos(y / length) / std::sqrt(double{s}) *
                                                  kInverseTwoPi);
                u = 0.5f - x * r;
                v = 0.5f - z * r;
            }
            color =
                SelectedBitmap(m_backgroundImage).Lookup(u, v, 0.0f, false, false) * m_skyIntensity;
            break;
        }
        case kHemisphericalSky:
        case kSphericalSky: {
            auto phi = static_cast<float>(std::atan2(double{y}, double{x}));
            // atan2 returns -pi to pi; the negative half moves up by a full turn so that u below
            // stays within 0 to 1.
            if (phi < 0.0f) phi += kTwoPi;
            const auto theta = static_cast<float>(
                std::atan2(double{z}, std::sqrt(static_cast<double>(x) * x + double{y} * y)));
            const float u = phi * -kInverseTwoPi + 1.0f;
            // theta is the elevation above the xy plane. The hemispherical image spends its full
            // height on zenith to horizon, the spherical one on zenith to nadir. For (0, 1, 1),
            // theta is pi/4, so v is 0.5 or 0.25, and u is 0.75 in both. Below the horizon the
            // hemispherical v exceeds 1, and the lookup does not wrap v.
            const float v = m_backgroundType == kHemisphericalSky ? theta * -kTwoOverPi + 1.0f
                                                                  : theta * -kInversePi + 0.5f;
            color =
                SelectedBitmap(m_backgroundImage).Lookup(u, v, 0.0f, true, false) * m_skyIntensity;
            break;
        }
        case kPhysicalSky: {
            const float length = std::sqrt(x * x + y * y + z * z);
            // A zero direction makes this 0/0, and the NaN fails every comparison. The limit below
            // is therefore written as a negated test; theta > 1.569051f would let the NaN through
            // to the sky.
            float theta = std::acos(z / length);
            // Below the horizon the sky shows its horizon colour; a zero direction too.
            if (!(theta <= 1.569051f)) theta = 1.569051f;
            // Taking off a quarter turn makes phi 0 along the frame's y axis rather than its x
            // axis.
            const auto phi = static_cast<float>(std::atan2(double{y}, double{x}) - kHalfPiDouble);
            color = m_sky.GetRadiance(theta, phi) * m_skyIntensity;
            break;
        }
        default:
            break;
    }
    return CorrectLightflow(color);
}

// Multiplies transmittance and adds to inscattered, so callers must initialise both and can chain
// segments. Either pointer may be null to skip that half. The transmittance is applied before the
// thread and depth checks, so reaching the recursion limit stops only the in-scattering.
void GlobalSettings::Transfer(const Handle<Interior>& medium, const Point3D& from,
                              const Point3D& to, RGB* transmittance, RGB* inscattered,
                              RandomGenerator* generator, uint32_t thread) {
    if (medium.IsEmpty()) return;
    RGB c;
    if (transmittance != nullptr && medium->GetTransmittance(from, to, c)) {
        *transmittance = *transmittance * c;
    }
    if (inscattered == nullptr) return;
    if (thread >= static_cast<uint32_t>(m_recursionCounters.Size())) return;
    int32_t& counter = m_recursionCounters[thread];
    // A depth of 0 or less adds no in-scattering at all.
    if (m_transferRecursionDepth <= 0 || counter >= m_transferRecursionDepth) return;
    // The counter stays raised while the medium integrates, so a Transfer made from in there on
    // the same thread sees the greater depth. With a limit of 1, such a nested call finds 1 >= 1
    // and adds nothing.
    ++counter;
    if (medium->IntegrateVolume(from, to, c, generator, thread)) *inscattered += c;
    --counter;
}

void GlobalSettings::TransferToHit(const Point3D& from, const PathVertex& hit, RGB* transmittance,
                                   RGB* inscattered, RandomGenerator* generator, uint32_t thread) {
    const Point3D& point = hit.hit.Point();
    const Handle<Interior>* interior = ModelInterior(hit);
    // The start lies behind the hit surface: the light travels inside the model.
    const bool inside = interior && Dot(point - from, hit.hit.shadingFrame.Column(2)) > 0.0f;
    // With the point at the origin and column 2 of the shading frame at (0, 0, 1), a start at (0,
    // 0, -1) gives a dot product of 1 and selects the interior. A start at (0, 0, 2) gives -2 and
    // selects the global medium, as does a grazing 0.
    Transfer(inside ? *interior : m_globalMedium, from, point, transmittance, inscattered,
             generator, thread);
}

void GlobalSettings::TransferFromHit(const PathVertex& hit, const Point3D& to, RGB* transmittance,
                                     RGB* inscattered, RandomGenerator* generator,
                                     uint32_t thread) {
    const Point3D& point = hit.hit.Point();
    const Handle<Interior>* interior = ModelInterior(hit);
    // The sign is opposite to that in TransferToHit because the segment now leaves the hit:
    // heading against column 2 means entering the model.
    const bool inside = interior && Dot(to - point, hit.hit.shadingFrame.Column(2)) < 0.0f;
    Transfer(inside ? *interior : m_globalMedium, point, to, transmittance, inscattered, generator,
             thread);
}

void GlobalSettings::TransferBetweenHits(const PathVertex& a, const PathVertex& b,
                                         RGB* transmittance, RGB* inscattered,
                                         RandomGenerator* generator, uint32_t thread) {
    const Point3D d = b.hit.Point() - a.hit.Point();
    const Handle<Interior>* medium = &m_globalMedium;
    // The segment lies in a's interior when it leaves a against its normal, or in b's when it
    // arrives at b from behind. When both hold, a's interior is used; when neither does, the
    // global medium.
    if (ModelInterior(a) && Dot(d, a.hit.shadingFrame.Column(2)) < 0.0f) {
        medium = ModelInterior(a);
    } else if (ModelInterior(b) && Dot(d, b.hit.shadingFrame.Column(2)) > 0.0f) {
        medium = ModelInterior(b);
    }
    Transfer(*medium, a.hit.Point(), b.hit.Point(), transmittance, inscattered, generator, thread);
}

void GlobalSettings::TransferToBackground(const Ray& ray, RGB* transmittance, RGB* inscattered,
                                          RandomGenerator* generator, uint32_t thread) {
    Point3D direction = ray.direction;
    const float length = Length(direction);
    // Unit length makes the segment span kBackgroundDistance whatever the ray's scale: (0, 0, 2)
    // becomes (0, 0, 1) and ends 10000 units away. A zero direction is kept, which makes the
    // segment's two ends equal.
    if (length >= kSmallestNormal) direction = direction * (1.0f / length);
    Transfer(m_globalMedium, ray.origin, ray.origin + direction * kBackgroundDistance,
             transmittance, inscattered, generator, thread);
}

}  // namespace vsdk
