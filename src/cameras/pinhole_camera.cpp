// pinhole_camera.cpp: the "Pinhole Camera" module: ray generation, projection, parameters.
// Renders only read the camera; draws go to the caller's generator, or the shared one if null.
#include "cameras/pinhole_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "foundation/accumulation_buffer.h"
#include "foundation/c_locale_number.h"
#include "foundation/log_stream.h"
#include "foundation/math_constants.h"
#include "foundation/numeric.h"
#include "module/kernel_lookup.h"
#include "module/parameter_table.h"
#include "module/process_state.h"
#include "sampling/random_generator.h"

namespace vsdk {

namespace {

/// Parameters in millimetres against frame and film sizes in scene units (metres).
constexpr double kMillimetre = 0.001;
constexpr float kMillimetresPerUnit = 1000.0f;
/// "Focal Length" counts multiples of the standard 25 mm film.
constexpr double kStandardFocalLength = 0.025;
constexpr float kStandardFilmHeight = 0.025f;

// A polygon needs three sides; ReadBlades raises smaller counts to this.
constexpr uint32_t kMinimumBlades = 3;
/// The most strata per lens axis: 4096² rays a pixel already take hours; more would only
/// make a render that no stop between pixels can end.
constexpr int32_t kMaxLensSamples = 4096;
/// Image sizes are reported as int32_t.
constexpr uint32_t kMaxImageSize = 2147483647u;
/// Room for a refusal line quoting a resolution text of up to kQuotedTextLength characters.
constexpr int kQuotedTextLength = 40;
constexpr size_t kLineSize = 256;
/// Room for "PxL" with two 32-bit sides.
constexpr size_t kResolutionTextSize = 32;

// Shared by the parameter row and GetParameterGroupItem, so the name listed for a parallel camera
// is one the table can look up.
constexpr const char* kViewArea = "View Area";

// Both a preset and the answer GetFNumber gives for no lens; "Infinite" is accepted when written
// but reads back as "Pinhole".
constexpr const char* kPinhole = "Pinhole";
constexpr const char* kInfinite = "Infinite";

constexpr const char* kProjectionNames[] = {"Planar", "Cylindrical", "Spherical", "Parallel"};
constexpr const char* kDiaphragmNames[] = {"Circular", "Polygonal"};
constexpr const char* kResolutionPresets[] = {
    "200x200", "320x200",  "320x240",   "500x500",   "512x384",   "640x480",  "768x576",
    "800x600", "1024x768", "1280x1024", "1600x1200", "2048x1536", "2816x2112"};
constexpr const char* kFNumberPresets[] = {"1",   "1.4", "2",  "2.8", "4",
                                           "5.6", "8",   "16", "22",  kPinhole};

constexpr const char* kFocalLengthHelp =
    "The focal length of the camera in mm. The greater it is the smaller the view field of "
    "the camera.";
constexpr const char* kFilmHeightHelp =
    "The height of the film in mm. Note that the width of the film is set indirectly based on "
    "camera resolution.";
constexpr const char* kFNumberHelp =
    "The f-number corresponds to focal length - lens diameter ratio. It is related to focal "
    "blur and flux arriving at film.\n(Note: rendering computes flux density thus exposure "
    "will be automatically adjusted and not dependent on f-number.\nThe less the f-number is "
    "the more focal blur the image will have - infinite f-number corresponds to zero blur.)";
constexpr const char* kResolutionHelp =
    "The resolution of the generated image in the format PxL (P: pixels, L: lines).";
constexpr const char* kFrameHelp =
    "The position and orientation of the camera is set according to this homogeneous 3x4 "
    "matrix. Edit with caution! Note that z-axis points from the camera towards the view.";
constexpr const char* kFocusDistanceHelp =
    "The distance along the z-axis where the target of the camera lies (this is just target "
    "descriptive parameter - used when the camera obeys the thin-lens model).";
constexpr const char* kLensRadiusHelp =
    "The radius of the lens (in mm) used to simulate a thin-lens modeled camera (if this value "
    "is zero, then the camera is considered to obey the pinhole model).";
constexpr const char* kLensSamplesHelp =
    "The samples (squared) taken on the lens when the thin-lens model of the camera is used. "
    "If this value is A then there are actually AxA stratified samples taken on the lens.";
constexpr const char* kBladesHelp =
    "The order of the polygonal lens (lens type must be polygonal for this parameter to have "
    "effect - minimum value that makes sense is 3).";
constexpr const char* kDiaphragmHelp = "The generic shape of the lens.";
constexpr const char* kProjectionHelp =
    "Corresponds to the kind of the (virtual) camera and how the incoming light is flushed on "
    "the film.";

// The group constants below are positions in this list, so the two must change together.
constexpr const char* kGroupNames[] = {"Film", "Lens", "Geometry"};
constexpr uint8_t kFilmGroup = 0;
constexpr uint8_t kLensGroup = 1;
constexpr uint8_t kGeometryGroup = 2;
/// In the film group of a parallel camera the view area replaces the film height.
constexpr uint32_t kFilmHeightItem = 1;

/// Whether a camera may take width × height pixels; the bounds keep every buffer and pixel
/// index of a render within 32 bits.
bool WithinImageLimits(uint64_t width, uint64_t height) {
    // The sides are bounded before they are multiplied, so the 64-bit product cannot wrap for huge
    // inputs.
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

void ReportRefusedResolution(const char* text, LogStream& log) {
    char line[kLineSize];
    // The precision cuts the quoted text at kQuotedTextLength characters, so a long text cannot
    // push the reason for the refusal out of the line buffer.
    std::snprintf(line, sizeof line,
                  "Error: Resolution \"%.*s\" is refused: it must be PxL with each side 1 to %u "
                  "and at most %llu pixels; the camera keeps its resolution.\n",
                  kQuotedTextLength, text, kMaxImageSide,
                  static_cast<unsigned long long>(kMaxImagePixels));
    log << line;
}

/// The fixed segment answered for a projection code that no operation knows.
Ray UnknownProjectionRay() {
    return Ray::Segment({0, 0, 0}, {1, 0, 0});
}

/// The ray from origin through end, open beyond end.
Ray RayThrough(const Point3D& origin, const Point3D& end) {
    Ray ray;
    ray.origin = origin;
    ray.end = end;
    // The direction is not normalised: origin + direction is exactly end. For a thin-lens ray that
    // is the point in focus.
    ray.direction = end - origin;
    ray.openEnd = 1;
    return ray;
}

/// A numeric reading scaled in double precision, so that millimetre values convert exactly
/// as far as a float allows.
float Scaled(const ParameterValue& value, double scale) {
    const double number = value.GetType() == ParameterType::kInteger
                              ? static_cast<double>(value.GetInteger())
                              : static_cast<double>(value.GetReal());
    return static_cast<float>(number * scale);
}

// Within [-below, above], bounds included.
bool InSpan(float value, float below, float above) {
    // A NaN fails both comparisons and so counts as outside.
    return value >= -below && value <= above;
}

uint32_t ReadLensSamples(const ParameterValue& value) {
    // 0 and negative counts become 1 and 5000 becomes 4096. The lower bound keeps the stratum
    // arithmetic in GenerateSampleRay from dividing by zero; the upper one keeps the squared
    // count, 16777216 at most, within int32_t.
    return static_cast<uint32_t>(std::clamp(value.GetInteger(), 1, kMaxLensSamples));
}

/// After "Lens Samples" took value: a count above the bound is told.
void ReportClampedLensSamples(const ParameterValue& value, LogStream& log) {
    const int32_t samples = value.GetInteger();
    if (samples <= kMaxLensSamples) return;
    char line[kLineSize];
    std::snprintf(line, sizeof line, "Warning: Lens Samples %d above %d taken as %d.\n", samples,
                  kMaxLensSamples, kMaxLensSamples);
    log << line;
}

uint32_t ReadBlades(const ParameterValue& value) {
    const int32_t blades = value.GetInteger();
    // The comparison is signed, so -1 becomes 3 instead of turning into a huge unsigned count.
    return blades < static_cast<int32_t>(kMinimumBlades) ? kMinimumBlades
                                                         : static_cast<uint32_t>(blades);
}

/// The frame reader among the overloads of Camera::GetFrame.
constexpr const Transform& (Camera::*kFrameReader)() const = &Camera::GetFrame;

/// How a row reaches a length member kept in scene units and read and written in
/// millimetres; Update brings what follows from the length up to date.
template <float PinholeCamera::*Member, void (PinholeCamera::*Update)()>
struct BoundMillimetres {
    static bool Get(const ParameterSpec&, const Module& module, ParameterValue& value) {
        const auto& camera = static_cast<const PinholeCamera&>(module);
        // A stored 0.05 reads as 50.
        value = ParameterValue::Real(kMillimetresPerUnit * (camera.*Member));
        return true;
    }
    static bool Set(const ParameterSpec&, Module& module, const ParameterValue& value) {
        auto& camera = static_cast<PinholeCamera&>(module);
        // The member is written before Update runs, because Update derives the dependent value
        // from it. Writing 50 stores 0.05.
        camera.*Member = Scaled(value, kMillimetre);
        (camera.*Update)();
        return true;
    }
    static void Copy(const ParameterSpec&, Module& to, const Module& from) {
        auto& camera = static_cast<PinholeCamera&>(to);
        // The stored value is copied without a trip through millimetres, so no rounding creeps in;
        // the dependent value is then derived anew in the target.
        camera.*Member = static_cast<const PinholeCamera&>(from).*Member;
        (camera.*Update)();
    }
};

// One binding for each pair of member and update function, built at compile time so that the
// constexpr parameter table can hold it.
template <float PinholeCamera::*Member, void (PinholeCamera::*Update)()>
inline constexpr ParameterBinding BindMillimetres{&BoundMillimetres<Member, Update>::Get,
                                                  &BoundMillimetres<Member, Update>::Set,
                                                  &BoundMillimetres<Member, Update>::Copy};

}  // namespace

// Lends the context's log to the setters that the table calls, since their signatures carry no
// log. RefusalLog picks it up while the write is running.
bool PinholeCamera::SetParameter(const String& name, const ParameterValue& value,
                                 ModuleGroup* context) {
    LogStream& log = FindContextLog(context);
    m_writeLog = &log;
    const bool set = NamedModule::SetParameter(name, value, context);
    // Cleared once the write is over, so that a later direct SetResolution reports to the process
    // log and not to the log of a past context.
    m_writeLog = nullptr;
    // The clamping reader has no log at hand, so the warning is given here, and only after the
    // write was accepted.
    if (set && name.Equals("Lens Samples")) ReportClampedLensSamples(value, log);
    return set;
}

LogStream& PinholeCamera::RefusalLog() const {
    return m_writeLog != nullptr ? *m_writeLog : *GetProcessLog();
}

bool PinholeCamera::SetResolutionText(const ParameterValue& value) {
    uint32_t width = 0;
    uint32_t height = 0;
    // A refused text leaves the camera as it was. An accepted one has passed the same limits that
    // SetResolution checks again, so nothing is reported twice.
    if (!pinhole_camera::ReadResolution(value, width, height, RefusalLog())) return false;
    SetResolution(static_cast<int32_t>(width), static_cast<int32_t>(height));
    return true;
}

bool PinholeCamera::SetFNumber(const ParameterValue& value) {
    if (value.GetType() == ParameterType::kString) {
        const String& text = value.GetString();
        if (text.Equals(kPinhole) || text.Equals(kInfinite)) {
            // An f-number of 0 stands for no lens; UpdateLensRadius turns it into a radius of 0.
            m_fNumber = 0.0f;
        } else {
            float number = 0.0f;
            // Returning before the assignment keeps the old f-number, and with it the old lens
            // radius, when the text is not a number.
            if (!ReadAnyReal(value, number)) return false;
            m_fNumber = number;
        }
    } else {
        float number = 0.0f;
        if (!ReadAnyReal(value, number)) return false;
        m_fNumber = number;
    }
    UpdateLensRadius();
    return true;
}

// Reports the base size without super-sampling: a 640x480 camera with 2x2 super-sampling still
// reads "640x480", while GetWidth answers 1280.
bool PinholeCamera::GetResolutionText(ParameterValue& value) const {
    char text[kResolutionTextSize];
    std::snprintf(text, sizeof text, "%ux%u", m_baseWidth, m_baseHeight);
    value = ParameterValue(text);
    return true;
}

bool PinholeCamera::GetFNumber(ParameterValue& value) const {
    // Zero reads as the text "Pinhole", which SetFNumber turns back into zero, so a value read can
    // be written back.
    value = m_fNumber != 0.0f ? ParameterValue::Real(m_fNumber) : ParameterValue(kPinhole);
    return true;
}

bool PinholeCamera::SetStandardFocalLength(const ParameterValue& value) {
    // The value counts multiples of 25 mm: 2 gives a focal length of 0.05 and sets the film height
    // to 0.025. Both lengths are stored before the film width and the lens radius are derived from
    // them.
    m_focalLength = Scaled(value, kStandardFocalLength);
    m_filmHeight = kStandardFilmHeight;
    UpdateFilmWidth();
    UpdateLensRadius();
    return true;
}

// The film height in scene units, without the millimetre scaling of the film rows: a parallel
// camera compares point coordinates directly with its film.
float PinholeCamera::GetViewArea() const {
    return m_filmHeight;
}

void PinholeCamera::SetViewArea(float size) {
    m_filmHeight = m_focalLength = size;
    UpdateFilmWidth();
}

const ParameterTable& PinholeCamera::GetParameterTable() const {
    using enum ParameterRule;
    using P = PinholeCamera;
    // The number pair in a row is its group and its place within that group, which differs from
    // the row order: in the film group Resolution comes first, Film Height second and Focal Length
    // third. GetParameterGroupSize and GetParameterGroupItem rely on these places. The table is
    // static, so all pinhole cameras share it.
    static constexpr ParameterSpec kParameters[] = {
        {"Focal Length (mm)",
         ParameterType::kReal,
         kFocalLengthHelp,
         {},
         {kFilmGroup, 2},
         true,
         BindMillimetres<&P::m_focalLength, &P::UpdateLensRadius>},
        {"Film Height (mm)",
         ParameterType::kReal,
         kFilmHeightHelp,
         {},
         {kFilmGroup, 1},
         true,
         BindMillimetres<&P::m_filmHeight, &P::UpdateFilmWidth>},
        {"Resolution",
         ParameterType::kString,
         kResolutionHelp,
         kResolutionPresets,
         {kFilmGroup, 0},
         true,
         BindValue<&P::GetResolutionText, &P::SetResolutionText>},
        // A value of another type reads as the identity.
        {"Frame",
         ParameterType::kTransform,
         kFrameHelp,
         {},
         {},
         true,
         BindAccessors<kTransform, kFrameReader, &Camera::SetFrame>},
        {"Focus Distance",
         ParameterType::kReal,
         kFocusDistanceHelp,
         {},
         {kLensGroup, 1},
         true,
         BindMember<kReal, &P::m_focusDistance>},
        // A Real, or the String "Pinhole" for no lens: the type follows the value.
        {"f-number",
         ParameterType::kEmpty,
         kFNumberHelp,
         kFNumberPresets,
         {kLensGroup, 0},
         true,
         BindValue<&P::GetFNumber, &P::SetFNumber>},
        AtLeast({"Lens Samples",
                 ParameterType::kInteger,
                 kLensSamplesHelp,
                 {},
                 {kLensGroup, 2},
                 true,
                 BindReadMember<kInteger, &ReadLensSamples, &P::m_lensSamples>},
                0),
        {"Blades",
         ParameterType::kInteger,
         kBladesHelp,
         {},
         {kGeometryGroup, 2},
         true,
         BindReadMember<kInteger, &ReadBlades, &P::m_blades>},
        {"Diaphragm",
         ParameterType::kString,
         kDiaphragmHelp,
         kDiaphragmNames,
         {kGeometryGroup, 1},
         true,
         BindMember<kChoice, &P::m_diaphragm>},
        // Integer codes are accepted too; anything else would reach the ray builders unknown.
        {"Projection",
         ParameterType::kString,
         kProjectionHelp,
         kProjectionNames,
         {kGeometryGroup, 0},
         true,
         BindMember<kChoiceOrCode, &P::m_projection>},
        {kViewArea,
         ParameterType::kReal,
         nullptr,
         {},
         {},
         false,
         BindAccessors<kReal, &P::GetViewArea, &P::SetViewArea>},
        {"Lens Radius",
         ParameterType::kReal,
         kLensRadiusHelp,
         {},
         {},
         false,
         BindMillimetres<&P::m_lensRadius, &P::UpdateFNumber>},
        // Write-only: a multiple of the standard focal length.
        {"Focal Length",
         ParameterType::kEmpty,
         nullptr,
         {},
         {},
         false,
         BindValue<nullptr, &P::SetStandardFocalLength>},
    };
    static constexpr ParameterTable kTable(kParameters, kGroupNames);
    return kTable;
}

uint32_t PinholeCamera::GetParameterGroupSize(uint32_t group) const {
    // Dropping one from the film group hides its last place, which is Focal Length. A new film row
    // placed after it would be hidden in its stead.
    const uint32_t size = TabledModule::GetParameterGroupSize(group);
    // A parallel camera has no focal length of its own: its film is the view area.
    return group == kFilmGroup && m_projection == kParallel ? size - 1 : size;
}

String PinholeCamera::GetParameterGroupItem(uint32_t group, uint32_t item) const {
    // The third film item still answers when a parallel camera shows two.
    if (group == kFilmGroup && m_projection == kParallel && item == kFilmHeightItem) {
        return kViewArea;
    }
    return TabledModule::GetParameterGroupItem(group, item);
}

int32_t PinholeCamera::GetWidth() const {
    return static_cast<int32_t>(m_width);
}

int32_t PinholeCamera::GetHeight() const {
    return static_cast<int32_t>(m_height);
}

void PinholeCamera::SetResolution(int32_t width, int32_t height) {
    // A side below 1 is ignored without a message, whereas a size beyond the limits is reported by
    // CheckResolution. Either way the camera keeps its resolution.
    if (width < 1 || height < 1 || !pinhole_camera::CheckResolution(width, height, RefusalLog()))
        return;
    // Base and effective size are set together, which resets super-sampling to 1x1.
    m_width = m_baseWidth = static_cast<uint32_t>(width);
    m_height = m_baseHeight = static_cast<uint32_t>(height);
    UpdateFilmWidth();
}

void PinholeCamera::GetSuperSampling(int32_t& x, int32_t& y) const {
    // The effective size is a whole multiple of the base size, so the division is exact.
    x = static_cast<int32_t>(m_width / m_baseWidth);
    y = static_cast<int32_t>(m_height / m_baseHeight);
}

void PinholeCamera::SetSuperSampling(int32_t x, int32_t y) {
    if (x < 1 || y < 1) return;
    // The products are formed in 64 bits, so an oversized one is noticed before it is narrowed to
    // 32. Factors multiply the base size, not the current one: setting 2 twice gives 2, not 4. The
    // film size stays as it is, since it follows from the base resolution.
    const uint64_t width = static_cast<uint64_t>(x) * m_baseWidth;
    const uint64_t height = static_cast<uint64_t>(y) * m_baseHeight;
    if (width > kMaxImageSize || height > kMaxImageSize) return;
    m_width = static_cast<uint32_t>(width);
    m_height = static_cast<uint32_t>(height);
}

Ray PinholeCamera::GenerateRay(float x, float y) const {
    return GeneratePinholeRay(x, y);
}

Ray PinholeCamera::GenerateLensRay(float& x, float& y, RandomGenerator* generator,
                                   Point3D* lensPoint) const {
    RandomGenerator processStream;
    // Without a generator from the caller the draws come from the process-wide stream.
    RandomGenerator& source = generator ? *generator : processStream;
    // The jittered position is written back through the references, so the caller learns where in
    // the pixel the ray went.
    x += source.NextFloat();
    y += source.NextFloat();
    if (!HasThinLens()) {
        if (lensPoint) *lensPoint = GetFrame().translation;
        return GeneratePinholeRay(x, y);
    }
    // Drawn after x and y: the order of the draws decides which image a given seed produces. With
    // a lens a ray takes four draws, without one only two.
    const float u = source.NextFloat();
    const float v = source.NextFloat();
    return GenerateThinLensRay(x, y, u, v, lensPoint);
}

// The measure matches the surface of focus of each projection. For a point at (3, 12, 4) in the
// camera's axes the planar depth is 4, along Z; the cylindrical one is 5, the distance from the Y
// axis; the spherical one is 13, the distance from the centre. Planar and parallel depths are
// negative behind the camera.
float PinholeCamera::GetPointDepth(const Point3D& point) const {
    const Transform& frame = GetFrame();
    switch (m_projection) {
        case kPlanar:
        case kParallel:
            return Dot(point - frame.translation, frame.Column(2));
        case kCylindrical: {
            const Point3D local = frame.InverseTransformPoint(point);
            return std::sqrt(local.x * local.x + local.z * local.z);
        }
        case kSpherical:
            return Length(point - frame.translation);
        default:
            return 0.0f;
    }
}

// Without a lens there is a single sample, the ray through the pixel centre.
int32_t PinholeCamera::GetLensSampleCount() const {
    return HasThinLens() ? static_cast<int32_t>(m_lensSamples * m_lensSamples) : 1;
}

Ray PinholeCamera::GenerateSampleRay(int32_t sample, float x, float y,
                                     RandomGenerator* generator) const {
    // The image position is fixed at the pixel centre; only the lens point varies between samples,
    // unlike in GenerateLensRay.
    const float centreX = x + 0.5f;
    const float centreY = y + 0.5f;
    if (!HasThinLens()) return GeneratePinholeRay(centreX, centreY);
    RandomGenerator processStream;
    RandomGenerator& source = generator ? *generator : processStream;
    const uint32_t index = static_cast<uint32_t>(sample);
    // Splits the sample number into a cell of the lens grid. With 4 samples per axis, sample 6
    // falls in column 2 and row 1, so u starts at 0.5 and v at 0.25, and a draw in [0, 1) moves
    // each by less than 0.25. A sample at or beyond GetLensSampleCount would give a row outside
    // the grid.
    const uint32_t column = index % m_lensSamples;
    const uint32_t row = index / m_lensSamples;
    const float strata = static_cast<float>(m_lensSamples);
    const float u = (static_cast<float>(column) + source.NextFloat()) / strata;
    const float v = (static_cast<float>(row) + source.NextFloat()) / strata;
    return GenerateThinLensRay(centreX, centreY, u, v, nullptr);
}

Point3D PinholeCamera::SampleLensPoint(RandomGenerator* generator) const {
    // No draw is taken without a lens, so the generator's stream does not advance.
    if (!HasThinLens()) return GetFrame().translation;
    RandomGenerator processStream;
    RandomGenerator& source = generator ? *generator : processStream;
    const float u = source.NextFloat();
    const float v = source.NextFloat();
    return LensPoint(u, v);
}

float PinholeCamera::GetFocusDistance() const {
    return m_focusDistance;
}

bool PinholeCamera::GetFilmSize(float& width, float& height, float& focalLength) const {
    width = m_filmWidth;
    height = m_filmHeight;
    focalLength = m_focalLength;
    return true;
}

bool PinholeCamera::IsPerspective() const {
    return m_projection != kParallel;
}

bool PinholeCamera::IsVisible(const Point3D& point) const {
    Point2D unused;
    // Asking Project itself keeps the two answers from ever disagreeing.
    return Project(point, unused);
}

bool PinholeCamera::Project(const Point3D& point, Point2D& image) const {
    const Point3D p = GetFrame().InverseTransformPoint(point);
    const float w = static_cast<float>(m_width);
    const float h = static_cast<float>(m_height);
    // The integer half, as in FilmX and Direction, so that a projected point lands where the ray
    // through it starts.
    const float centreX = static_cast<float>(m_width / 2);
    const float centreY = static_cast<float>(m_height / 2);
    const float left = FilmLeft();
    const float bottom = FilmBottom();
    switch (m_projection) {
        case kPlanar: {
            // Written as a negation so that a NaN depth is refused along with points beside or
            // behind the camera.
            if (!(p.z > 0.0f)) return false;
            // Similar triangles carry the point onto the film. With a focal length of 0.05, a
            // point at x = 1 and z = 10 lands at 0.005; on a film 0.032 wide with 640 pixels that
            // is (0.005 + 0.016) * 640 / 0.032 = 420.
            const float a = p.x * m_focalLength / p.z;
            const float b = p.y * m_focalLength / p.z;
            if (!InFilm(a, b)) return false;
            image = {(a + left) * w / m_filmWidth, (b + bottom) * h / m_filmHeight};
            return true;
        }
        case kCylindrical: {
            // A point on the cylinder's axis has no angle about it, and the division below would
            // be by zero.
            if (p.x == 0.0f && p.z == 0.0f) return false;
            const float phi = std::atan2(p.x, p.z);
            const float row =
                m_focalLength / std::sqrt(p.x * p.x + p.z * p.z) * p.y * (h / m_filmHeight) +
                centreY;
            // Only the height can miss the film, because the width covers the full turn.
            if (!(row >= 0.0f && row < h)) return false;
            image = {phi * w * kInverseTwoPi + centreX, row};
            return true;
        }
        case kSpherical: {
            const float phi = std::atan2(p.x, p.z);
            const float theta = std::atan2(p.y, std::sqrt(p.x * p.x + p.z * p.z));
            // Every direction has a place on the sphere; a point that is not a number has none.
            if (!std::isfinite(phi) || !std::isfinite(theta)) return false;
            image = {phi * w * kInverseTwoPi + centreX, h * 0.5f * theta * kTwoOverPi + centreY};
            return true;
        }
        case kParallel:
            // Nothing is divided by depth: the camera-space x and y are already film positions.
            if (!(p.z > 0.0f) || !InFilm(p.x, p.y)) return false;
            image = {(p.x + left) * w / m_filmWidth, (p.y + bottom) * h / m_filmHeight};
            return true;
        default:
            return false;
    }
}

bool PinholeCamera::ProjectThroughLens(const Point3D& point, Point3D& lensPoint,
                                       Point2D& image) const {
    // Without a lens the result does not depend on lensPoint, which stays untouched. A parallel
    // camera goes on, since it must report the origin of its ray.
    if (m_lensRadius <= 0.0f && m_projection != kParallel) return Project(point, image);
    const Transform& frame = GetFrame();
    const Point3D p = frame.InverseTransformPoint(point);
    switch (m_projection) {
        case kPlanar: {
            if (!(p.z > 0.0f)) return false;
            // Where the line from the lens point through p meets the plane of focus, scaled
            // back to the film.
            const Point3D offset = lensPoint - frame.translation;
            // The lens point is expressed in the camera's X and Y axes, where p already is.
            const float lx = Dot(offset, frame.Column(0));
            const float ly = Dot(offset, frame.Column(1));
            const float q = m_focusDistance;
            // With q = 2, a focal length of 0.05, lx = 0.1 and a point at x = 1, z = 4, the line
            // crosses the plane of focus at 0.55 and the film at 0.01375, against 0.0125 through
            // the centre. At p.z = q the lens offset cancels out, so points in focus land in the
            // same place from every lens point.
            const float a = ((p.x - lx) * q / p.z + lx) * m_focalLength / q;
            const float b = ((p.y - ly) * q / p.z + ly) * m_focalLength / q;
            if (!InFilm(a, b)) return false;
            image = {(a + FilmLeft()) * static_cast<float>(m_width) / m_filmWidth,
                     (b + FilmBottom()) * static_cast<float>(m_height) / m_filmHeight};
            return true;
        }
        case kCylindrical:
        case kSpherical: {
            if (m_projection == kCylindrical && p.x == 0.0f && p.z == 0.0f) return false;
            // Squared distance from the camera: horizontal for the cylinder, full for the sphere,
            // as in GetPointDepth.
            float d = p.x * p.x + p.z * p.z;
            if (m_projection == kSpherical) d += p.y * p.y;
            // The lens centre itself lies at no distance to focus from.
            if (!(d > 0.0f)) return false;
            // Moves along the line from the lens point through the point by the ratio of focus
            // distance to the point's distance, then projects the result from the centre. A point
            // lying at the focus distance has ratio 1 and is projected as it is.
            const Point3D focused =
                lensPoint + (point - lensPoint) * m_focusDistance / std::sqrt(d);
            return Project(focused, image);
        }
        case kParallel: {
            if (!Project(point, image)) return false;
            // Each parallel ray has its own origin: the one that reaches the point.
            lensPoint = frame.translation + frame.Column(0) * p.x + frame.Column(1) * p.y;
            return true;
        }
        default:
            return false;
    }
}

void PinholeCamera::SetFocusDistance(float distance) {
    m_focusDistance = distance;
}

// A width set here lasts until the resolution or the film height is next set, as both derive it
// again from the pixel aspect.
void PinholeCamera::SetFilmSize(float width, float height, float focalLength) {
    m_filmWidth = width;
    m_filmHeight = height;
    m_focalLength = focalLength;
    // The f-number is kept, so a new focal length changes the lens radius.
    UpdateLensRadius();
}

// Spreads rays evenly over the image and converts that to a density over directions, or over film
// area for the parallel camera. The film bounds are not tested here: a point outside the image can
// still get a positive density.
float PinholeCamera::GetDirectionDensity(const Point3D& point) const {
    const Transform& frame = GetFrame();
    const Point3D d = point - frame.translation;
    const float r2 = LengthSquared(d);
    switch (m_projection) {
        case kPlanar: {
            const float c = Dot(d, frame.Column(2)) / std::sqrt(r2);
            if (!(c > 0.0f)) return 0.0f;
            // A film patch at an angle with cosine c is focal length / c away and tilted by c, so
            // it covers c³ / focal length² of solid angle per unit of area. Along the axis c is 1
            // and the density is focal length² over the film area.
            return m_focalLength * m_focalLength / (c * c * c * m_filmWidth * m_filmHeight);
        }
        case kCylindrical:
        case kSpherical: {
            const float a = Dot(d, frame.Column(1));
            // The cosine of the elevation above the horizontal plane, taken from the share of d
            // that runs along the Y axis.
            const float s = std::sqrt(1.0f - a * a / r2);
            if (m_projection == kCylindrical) {
                // The film is a cylinder whose radius is the focal length. Even steps in height
                // cover less solid angle as the elevation grows, hence the cube of the cosine.
                return m_focalLength / (s * s * s * kTwoPi * m_filmHeight);
            }
            // The image is even in both angles, over a full turn by a half turn; the cosine
            // accounts for the circles of equal elevation shrinking towards the poles.
            return 1.0f / (s * kTwoPi * kPi);
        }
        case kParallel:
            return 1.0f / (m_filmWidth * m_filmHeight);
        default:
            return 0.0f;
    }
}

bool PinholeCamera::HasThinLens() const {
    // A parallel camera counts as having no lens whatever its radius, so its rays are always the
    // plain ones.
    return !(m_lensRadius <= 0.0f) && m_projection != kParallel;
}

// The rays put the film centre at the integer half of the image (FilmX, FilmY), and a
// projected point must land where the ray through it starts: an exact half would put the two
// half a pixel apart at an odd size, and a 1x1 image's rays would cover only a quarter of
// the film the projection accepts. Even sizes keep the exact half, so their answers stay
// bit for bit.
float PinholeCamera::FilmLeft() const {
    if (m_width % 2 == 0) return m_filmWidth * 0.5f;
    // At width 5 the centre is pixel position 2, so two fifths of the film lie to the left of it
    // and three fifths to the right.
    return static_cast<float>(m_width / 2) * m_filmWidth / static_cast<float>(m_width);
}

float PinholeCamera::FilmBottom() const {
    if (m_height % 2 == 0) return m_filmHeight * 0.5f;
    return static_cast<float>(m_height / 2) * m_filmHeight / static_cast<float>(m_height);
}

bool PinholeCamera::InFilm(float a, float b) const {
    const float left = FilmLeft();
    const float bottom = FilmBottom();
    // The span is measured from the centre that the rays use, so at odd sizes it reaches further
    // on the positive side.
    return InSpan(a, left, m_filmWidth - left) && InSpan(b, bottom, m_filmHeight - bottom);
}

float PinholeCamera::FilmX(float x) const {
    // The inverse of the film mapping in Project: at 640 pixels and a film width of 0.032, x = 420
    // gives 0.005. The effective width is used, so super-sampling makes the pixels finer without
    // widening the view.
    return (x - static_cast<float>(m_width / 2)) * m_filmWidth / static_cast<float>(m_width);
}

float PinholeCamera::FilmY(float y) const {
    return (y - static_cast<float>(m_height / 2)) * m_filmHeight / static_cast<float>(m_height);
}

// The result is left unnormalised on purpose for its callers: it has length 1 along Z for the
// planar camera, horizontally for the cylinder and overall for the sphere. Scaling it by the focus
// distance therefore reaches the plane, cylinder or sphere of focus.
Point3D PinholeCamera::Direction(float x, float y) const {
    const Transform& frame = GetFrame();
    const Point3D axisX = frame.Column(0);
    const Point3D axisY = frame.Column(1);
    const Point3D axisZ = frame.Column(2);
    if (m_projection == kPlanar) {
        return axisX * (FilmX(x) / m_focalLength) + axisY * (FilmY(y) / m_focalLength) + axisZ;
    }
    // The image width spans the full turn about Y.
    const float w = static_cast<float>(m_width);
    // The inverse of the angle mapping in Project: at width 1000, x = 750 is a quarter turn
    // towards +X, and x = 500 looks along Z.
    const float phi = (x - static_cast<float>(m_width / 2)) * kPi / (w * 0.5f);
    if (m_projection == kCylindrical) {
        return axisX * std::sin(phi) + axisY * (FilmY(y) / m_focalLength) + axisZ * std::cos(phi);
    }
    // Spherical: the image height spans the half turn from below to above.
    const float h = static_cast<float>(m_height);
    // At height 100, y = 50 is the horizon, y = 75 is 45 degrees towards +Y, and y = 0 is straight
    // down the Y axis.
    const float theta = (y - static_cast<float>(m_height / 2)) * kHalfPi / (h * 0.5f);
    const float cosTheta = std::cos(theta);
    return axisX * (cosTheta * std::sin(phi)) + axisY * std::sin(theta) +
           axisZ * (cosTheta * std::cos(phi));
}

Ray PinholeCamera::GeneratePinholeRay(float x, float y) const {
    const Transform& frame = GetFrame();
    switch (m_projection) {
        case kPlanar:
        case kCylindrical:
        case kSpherical:
            return RayThrough(frame.translation, frame.translation + Direction(x, y));
        case kParallel: {
            // The film is the view area: every ray runs along Z from its own film point.
            const Point3D origin =
                frame.translation + frame.Column(0) * FilmX(x) + frame.Column(1) * FilmY(y);
            // The Z axis has unit length because SetFrame makes the frame orthonormal, so the end
            // lies one unit from the film.
            return RayThrough(origin, origin + frame.Column(2));
        }
        default:
            return UnknownProjectionRay();
    }
}

Point3D PinholeCamera::LensPoint(float u, float v) const {
    const Transform& frame = GetFrame();
    if (m_projection == kPlanar && m_diaphragm == kCircular) {
        // The square root spreads points evenly by area: a quarter of the values of v fall within
        // half the radius, which holds a quarter of the disc. Without it they would crowd at the
        // centre.
        const float r = m_lensRadius * std::sqrt(v);
        const float alpha = kTwoPi * u;
        return frame.translation + frame.Column(0) * (r * std::cos(alpha)) +
               frame.Column(1) * (r * std::sin(alpha));
    }
    if (m_projection == kPlanar && m_diaphragm == kPolygonal) {
        const Point2D p = SampleRegularPolygon(u, v, m_blades, m_lensRadius);
        return frame.translation + frame.Column(0) * p.x + frame.Column(1) * p.y;
    }
    // A lens around a camera that looks every way: a sphere in world axes. The clamp only
    // keeps a stratum beyond the last (outside the contract) from giving a NaN.
    const float z = 2.0f * v - 1.0f;
    const float s = m_lensRadius * std::sqrt(std::max(0.0f, 1.0f - z * z));
    const float angle = kTwoPi * u;
    return frame.translation + Point3D{s * std::cos(angle), s * std::sin(angle), m_lensRadius * z};
}

Ray PinholeCamera::GenerateThinLensRay(float x, float y, float u, float v,
                                       Point3D* lensPoint) const {
    // HasThinLens excludes only the parallel projection, so an unknown code can arrive here;
    // LensPoint would treat it like the sphere.
    if (m_projection != kPlanar && m_projection != kCylindrical && m_projection != kSpherical) {
        return UnknownProjectionRay();
    }
    const Point3D lens = LensPoint(u, v);
    if (lensPoint) *lensPoint = lens;
    // The point that the pinhole ray through (x, y) reaches at the focus distance.
    const Point3D focus = GetFrame().translation + Direction(x, y) * m_focusDistance;
    // All lens points drawn for one image position aim at the same focus point, so what lies there
    // stays sharp and the rest blurs with the lens radius.
    return RayThrough(lens, focus);
}

void PinholeCamera::UpdateLensRadius() {
    // The f-number is focal length over lens diameter, hence the half: 0.05 at f-number 2 gives a
    // radius of 0.0125. Zero or a negative f-number means no lens, and the test keeps the division
    // from running on it.
    m_lensRadius = m_fNumber > 0.0f ? m_focalLength / m_fNumber * 0.5f : 0.0f;
}

void PinholeCamera::UpdateFNumber() {
    // The reverse of UpdateLensRadius: a radius of 0.0125 at focal length 0.05 gives 2. A radius
    // of zero or below becomes 0, which reads as "Pinhole". Each direction is run only after its
    // own source value was written, so the two do not chase each other.
    m_fNumber = m_lensRadius > 0.0f ? m_focalLength / m_lensRadius * 0.5f : 0.0f;
}

void PinholeCamera::UpdateFilmWidth() {
    // Keeps the pixels square at the base resolution: 640x480 with a film height of 0.024 gives a
    // width of 0.032. It must run after each change of film height or base size. The base height
    // must not be zero, which SetResolution ensures by refusing it.
    m_filmWidth = static_cast<float>(m_baseWidth) * m_filmHeight / static_cast<float>(m_baseHeight);
}

namespace pinhole_camera {

bool CheckResolution(int64_t width, int64_t height, LogStream& log) {
    // The sign is tested before the casts, since a negative side would turn into a huge unsigned
    // one.
    if (width >= 1 && height >= 1 &&
        WithinImageLimits(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) {
        return true;
    }
    char text[kLineSize];
    // The numbers are put back into PxL form, so the message reads the same as for a refused text.
    std::snprintf(text, sizeof text, "%lldx%lld", static_cast<long long>(width),
                  static_cast<long long>(height));
    ReportRefusedResolution(text, log);
    return false;
}

bool ReadResolution(const ParameterValue& value, uint32_t& width, uint32_t& height,
                    LogStream& log) {
    const char* text = value.GetString().CStr();
    const std::optional<std::pair<int32_t, int32_t>> sides = ParseWholeIntegerPair(text);
    // The result is tested for presence before it is read, and for sign before the casts. A zero
    // side passes here and is refused by WithinImageLimits.
    if (!sides || sides->first < 0 || sides->second < 0 ||
        !WithinImageLimits(static_cast<uint64_t>(sides->first),
                           static_cast<uint64_t>(sides->second))) {
        ReportRefusedResolution(text, log);
        return false;
    }
    // Written only on success; after a refusal the caller's width and height still hold their old
    // values.
    width = static_cast<uint32_t>(sides->first);
    height = static_cast<uint32_t>(sides->second);
    return true;
}

}  // namespace pinhole_camera

}  // namespace vsdk
