// pinhole_camera.h: the camera module "Pinhole Camera": four projections and a thin lens.
// Sizes are scene units (parameters in mm); the film centre is the integer half of the image.
#pragma once

#include <cstdint>

#include "cameras/camera.h"
#include "foundation/log_stream.h"
#include "module/named_module.h"
#include "module/parameter_table.h"

namespace vsdk {

/// A camera at the frame's translation looking along its Z axis, the film's x along X and
/// y along Y. Parameters:
///   "Focal Length (mm)"  Real     25     the focal length, in mm
///   "Film Height (mm)"   Real     25     the film height; the film width follows the
///                                        aspect of "Resolution"
///   "Resolution"         String   "200x200"  "PxL"; both numbers 1 to kMaxImageSide and
///                                        their product at most kMaxImagePixels, anything
///                                        after them is ignored; super-sampling goes back
///                                        to 1 × 1
///   "Frame"              Transform identity  orthonormalised keeping Z
///   "Focus Distance"     Real     1      the distance along Z that is in focus
///   "f-number"           Real     "Pinhole" (String) for 0; "Pinhole" or "Infinite" set 0
///   "Lens Samples"       Integer  3      strata per lens axis, 0 read as 1, negative
///                                        refused, above 4096 taken as 4096 with a
///                                        "Warning: " line
///   "Blades"             Integer  6      the order of the polygonal aperture, at least 3
///   "Diaphragm"          String   "Circular" or "Polygonal"
///   "Projection"         String   "Planar", "Cylindrical", "Spherical" or "Parallel"; the
///                                 Integer codes 0 … 3 are accepted too
/// Hidden: "View Area" (Real, the film height and focal length at once, in scene units),
/// "Lens Radius" (Real, mm; sets the f-number) and the write-only "Focal Length" (a multiple
/// of 25 mm that also resets the film height to 25 mm).
/// Negative "Blades" read as the minimum. A "Resolution" or
/// SetResolution with a zero size is refused, as is a super-sampling factor below 1; one
/// beyond the image limits is refused with an "Error: " line, keeping the resolution.
class PinholeCamera final : public NamedModule<PinholeCamera, TabledModule<Camera>> {
  public:
    static constexpr const char* kName = "Pinhole Camera";

    /// The projection codes, as "Projection" stores them.
    static constexpr int32_t kPlanar = 0;
    static constexpr int32_t kCylindrical = 1;
    static constexpr int32_t kSpherical = 2;
    static constexpr int32_t kParallel = 3;
    /// The diaphragm codes.
    static constexpr int32_t kCircular = 0;
    static constexpr int32_t kPolygonal = 1;

    PinholeCamera() = default;

    // Module.
    /// Refusals and warnings of the write go to the log of the kernel among the context,
    /// or to the process log when it holds none.
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;
    uint32_t GetParameterGroupSize(uint32_t group) const override;
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override;

    // Camera.
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    /// Ignored unless both sizes are at least 1; a size beyond the image limits is refused
    /// on the process log (on the write's log when a parameter write sets it).
    void SetResolution(int32_t width, int32_t height) override;
    void GetSuperSampling(int32_t& x, int32_t& y) const override;
    /// Ignored unless both factors are at least 1.
    void SetSuperSampling(int32_t x, int32_t y) override;
    Ray GenerateRay(float x, float y) const override;
    /// Draws the x jitter, the y jitter, then (for a thin lens) u and v on the aperture.
    Ray GenerateLensRay(float& x, float& y, RandomGenerator* generator,
                        Point3D* lensPoint) const override;
    /// Per steradian, or per unit film area for the parallel projection.
    float GetDirectionDensity(const Point3D& point) const override;
    int32_t GetLensSampleCount() const override;
    /// Stratum (sample mod n, sample div n) of the n × n lens strata, jittered by two draws;
    /// a pinhole draws nothing and answers the ray through the pixel centre.
    Ray GenerateSampleRay(int32_t sample, float x, float y,
                          RandomGenerator* generator) const override;
    Point3D SampleLensPoint(RandomGenerator* generator) const override;
    float GetFocusDistance() const override;
    bool GetFilmSize(float& width, float& height, float& focalLength) const override;
    bool IsPerspective() const override;
    bool IsVisible(const Point3D& point) const override;
    bool Project(const Point3D& point, Point2D& image) const override;
    bool ProjectThroughLens(const Point3D& point, Point3D& lensPoint,
                            Point2D& image) const override;
    float GetPointDepth(const Point3D& point) const override;
    void SetFocusDistance(float distance) override;
    void SetFilmSize(float width, float height, float focalLength) override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    /// Where a refusal goes: the log of the parameter write in progress, else the process
    /// log.
    LogStream& RefusalLog() const;
    bool HasThinLens() const;
    /// Film coordinates (scene units from the film centre) of an image position.
    float FilmX(float x) const;
    float FilmY(float y) const;
    /// The film offsets of image position 0 (left edge, bottom edge), which Project shares
    /// with the rays, and whether film coordinates (a, b) lie on the film, edges included.
    float FilmLeft() const;
    float FilmBottom() const;
    bool InFilm(float a, float b) const;
    /// The world direction of the pinhole ray through an image position (perspective only).
    Point3D Direction(float x, float y) const;
    Ray GeneratePinholeRay(float x, float y) const;
    Point3D LensPoint(float u, float v) const;
    Ray GenerateThinLensRay(float x, float y, float u, float v, Point3D* lensPoint) const;
    /// The lens radius that the focal length and the f-number give.
    void UpdateLensRadius();
    /// The f-number that the focal length and the lens radius give.
    void UpdateFNumber();
    /// The film width that the film height and the resolution's aspect give.
    void UpdateFilmWidth();

    // Parameter values that no plain member holds.
    bool GetResolutionText(ParameterValue& value) const;
    bool SetResolutionText(const ParameterValue& value);
    bool GetFNumber(ParameterValue& value) const;
    bool SetFNumber(const ParameterValue& value);
    /// "Focal Length": a multiple of the standard focal length, the film back to standard.
    bool SetStandardFocalLength(const ParameterValue& value);
    float GetViewArea() const;
    void SetViewArea(float size);

    float m_filmWidth = 0.025f;
    float m_filmHeight = 0.025f;
    float m_focalLength = 0.025f;
    float m_focusDistance = 1.0f;
    float m_fNumber = 0.0f;
    float m_lensRadius = 0.0f;
    uint32_t m_blades = 6;
    uint32_t m_lensSamples = 3;
    uint32_t m_width = 200;
    uint32_t m_height = 200;
    uint32_t m_baseWidth = 200;
    uint32_t m_baseHeight = 200;
    int32_t m_projection = kPlanar;
    int32_t m_diaphragm = kCircular;
    /// The log of the parameter write in progress; null between writes.
    LogStream* m_writeLog = nullptr;
};

namespace pinhole_camera {
/// Whether a camera takes a resolution of width × height: each side 1 to kMaxImageSide and
/// at most kMaxImagePixels pixels. False with one "Error: " line naming it on log otherwise.
bool CheckResolution(int64_t width, int64_t height, LogStream& log);
/// Reads a "Resolution" text into width and height. False, with one "Error: " line naming
/// the text on log, for a text that is not "PxL" or a size CheckResolution refuses.
bool ReadResolution(const ParameterValue& value, uint32_t& width, uint32_t& height, LogStream& log);
}  // namespace pinhole_camera

}  // namespace vsdk
