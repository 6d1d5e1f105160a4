// oriented_box.cpp: slab clipping, side frames, parameters, areas and the box's topology.
// Slab parameters stay exact fractions in double; only the two survivors are divided.
#include "geometry/oriented_box.h"

#include <algorithm>
#include <cmath>

namespace vsdk {

namespace {

/// A slab parameter numerator / denominator with a positive denominator (the slabs the ray
/// runs parallel to are settled before any fraction is formed).
struct Fraction {
    double numerator;
    double denominator;

    float Value() const { return static_cast<float>(numerator / denominator); }
};

// Cross-multiplying keeps the order because both denominators are positive: 1/2 > 1/3 becomes 1·3
// > 1·2. A NaN makes the test false.
bool IsGreater(const Fraction& a, const Fraction& b) {
    return a.numerator * b.denominator > b.numerator * a.denominator;
}

bool IsLess(const Fraction& a, const Fraction& b) {
    return a.numerator * b.denominator < b.numerator * a.denominator;
}

/// Where the ray's line enters and leaves the box, as fractions of its direction.
struct Slabs {
    Fraction entry;
    Fraction exit;
    /// exit ≥ entry: the line meets the box (a NaN anywhere counts as a miss).
    bool crossed;
};

// Keeps the latest entry and the earliest exit over the three local slabs. Origin and direction go
// through the same inverse, so the parameters hold for the original ray too. Origin (-1, 1, 1) and
// direction (1, 0, 0) on a 2×2×2 box under the identity give entry 1/1 and exit 3/1.
Slabs ClipSlabs(const Transform& frame, const Point3D& size, const Ray& ray) {
    const Point3D d = frame.InverseTransformVector(ray.direction);
    const Point3D o = frame.InverseTransformPoint(ray.origin);
    Slabs slabs{};
    // Set once an axis has filled entry and exit. The zeroed fractions have denominator 0, so
    // comparing against them would test 0 > 0 and the first axis would not be stored.
    bool constrained = false;
    for (int k = 0; k < 3; ++k) {
        const double ok = o[k], dk = d[k], sk = size[k];
        // Tested before the parallel case, where a NaN origin would fail both range comparisons
        // and pass as lying inside the slab.
        if (std::isnan(ok) || std::isnan(dk)) return slabs;
        if (dk == 0.0) {
            // Parallel to this slab: the line lies in it everywhere (its faces included) or
            // nowhere. Cross-multiplying two zero denominators would call any two such
            // parameters equal and keep a slab the line misses.
            if (ok < 0.0 || ok > sk) return slabs;
            continue;
        }
        Fraction entry, exit;
        if (dk > 0.0) {
            entry = {-ok, dk};
            exit = {sk - ok, dk};
        } else {
            // Moving towards -k the line enters at sk and leaves at 0, and both signs are flipped
            // to keep the denominator positive: ok = 5, dk = -1, sk = 2 give entry 3/1 and exit
            // 5/1.
            entry = {ok - sk, -dk};
            exit = {ok, -dk};
        }
        // Strict comparisons keep the earlier axis on a tie.
        if (!constrained || IsGreater(entry, slabs.entry)) slabs.entry = entry;
        if (!constrained || IsLess(exit, slabs.exit)) slabs.exit = exit;
        constrained = true;
    }
    // A direction of length zero meets nothing.
    if (!constrained) return slabs;
    // Equality counts, so a line touching just an edge still crosses. Entry 3/1 against exit 2/1
    // tests 2 >= 3, a miss.
    slabs.crossed = slabs.exit.numerator * slabs.entry.denominator >=
                    slabs.entry.numerator * slabs.exit.denominator;
    return slabs;
}

/// Length of the face normals' cross products: the area factor of a side under the frame.
float AreaScale(const Transform& frame, int a, int b) {
    return Length(Cross(frame.Column(a), frame.Column(b)));
}

/// q / s, or 0 on a side of length 0.
float SideRatio(float q, float s) {
    return s == 0.0f ? 0.0f : q / s;
}

/// 1 − q / s, or 0 on a side of length 0.
float ReversedSideRatio(float q, float s) {
    return s == 0.0f ? 0.0f : 1.0f - q / s;
}

// Indexed by topology face, not by side: row 0 holds the corners with bit 0 clear, the plane z =
// 0, which is side 2. The order within a row is the winding, so it must be kept.
constexpr int kFaceCorners[OrientedBox::kSideCount][OrientedBox::kFaceCornerCount] = {
    {0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {4, 6, 7, 5}, {6, 2, 3, 7}, {0, 1, 3, 2},
};

bool IsSide(int side) {
    return side >= 0 && side < OrientedBox::kSideCount;
}

}  // namespace

OrientedBox::OrientedBox(const Transform& frame, const Point3D& size)
    : FlaggedShape(frame), m_size(size) {}

// Both parameters are checked against the ray's range separately, and slots of crossings past the
// returned count are not written. From the middle of a 2×2×2 box along +x they are -1 and 1, so
// the exit lands in crossings[0].
int OrientedBox::ClipRay(const Ray& ray, float crossings[2]) const {
    const Slabs slabs = ClipSlabs(GetFrame(), m_size, ray);
    if (!slabs.crossed) return 0;
    const float parameters[2] = {slabs.entry.Value(), slabs.exit.Value()};
    int count = 0;
    for (const float t : parameters) {
        if (ray.Accepts(t)) crossings[count++] = t;
    }
    return count;
}

int OrientedBox::NearestSide(const Point3D& q) const {
    // The order matches the side numbers. For size (2, 2, 2) and q = (2, 1, 0.5) the values are
    // -2, -1, -0.5, 0, -1, -1.5, so side 3 wins.
    const float distances[kSideCount] = {-q.x,           -q.y,           -q.z,
                                         q.x - m_size.x, q.y - m_size.y, q.z - m_size.z};
    int side = 0;
    for (int i = 1; i < kSideCount; ++i) {
        if (distances[i] > distances[side]) side = i;
    }
    return side;
}

// Columns 0 and 1 follow the directions in which u and v grow in GetPosition, so the two must
// change together, along with PointToParameters. The signs keep the triple right-handed when the
// box frame is, for example Z × Y = -X on side 0.
Transform OrientedBox::SideFrame(int side, const Point3D& translation) const {
    const Transform& frame = GetFrame();
    const Point3D x = frame.Column(0), y = frame.Column(1), z = frame.Column(2);
    Transform result;
    switch (side) {
        case 0:
            result.SetColumn(0, z);
            result.SetColumn(1, y);
            result.SetColumn(2, -x);
            break;
        case 1:
            result.SetColumn(0, x);
            result.SetColumn(1, z);
            result.SetColumn(2, -y);
            break;
        case 2:
            result.SetColumn(0, x);
            result.SetColumn(1, -y);
            result.SetColumn(2, -z);
            break;
        case 3:
            result.SetColumn(0, -z);
            result.SetColumn(1, y);
            result.SetColumn(2, x);
            break;
        case 4:
            result.SetColumn(0, x);
            result.SetColumn(1, -z);
            result.SetColumn(2, y);
            break;
        default:
            result.SetColumn(0, x);
            result.SetColumn(1, y);
            result.SetColumn(2, z);
            break;
    }
    result.translation = translation;
    // The columns may be permuted, so an identity frame becomes a rotation.
    result.type = std::max(frame.type, int32_t{Transform::kOrthonormal});
    return result;
}

Transform OrientedBox::GetFrameAtPoint(const Point3D& point, int& side) const {
    side = NearestSide(GetFrame().InverseTransformPoint(point));
    return SideFrame(side, point);
}

void OrientedBox::TransformBounds(Point3D& min, Point3D& max) const {
    GetFrame().TransformBox(min, max);
}

void OrientedBox::TransformSphere(Point3D& centre, float& radius) const {
    const Transform& frame = GetFrame();
    if (frame.type <= Transform::kOrthonormal) {
        centre = frame.TransformPoint(centre);
        return;
    }
    // Bounds the cube around the sphere instead. A unit sphere at the origin under a uniform scale
    // of 2 gives the box ±2 and a radius of √12 ≈ 3.46, enclosing but larger than 2.
    Point3D min = centre - Point3D{radius, radius, radius};
    Point3D max = centre + Point3D{radius, radius, radius};
    TransformBounds(min, max);
    centre = (min + max) * 0.5f;
    radius = Length(max - centre);
}

Point3D OrientedBox::GetPosition(const SurfaceParameters& p) const {
    const float sx = m_size.x, sy = m_size.y, sz = m_size.z;
    Point3D local;
    switch (p.element) {
        case 0:
            local = {0.0f, p.v * sy, p.u * sz};
            break;
        case 1:
            local = {p.u * sx, 0.0f, p.v * sz};
            break;
        case 2:
            // Reversed so that v grows along -Y, as in SideFrame: sy = 4 and v = 0.25 give y = 3,
            // which PointToParameters turns back into 1 - 3/4 = 0.25.
            local = {p.u * sx, (1.0f - p.v) * sy, 0.0f};
            break;
        case 3:
            local = {sx, p.v * sy, (1.0f - p.u) * sz};
            break;
        case 4:
            local = {p.u * sx, sy, (1.0f - p.v) * sz};
            break;
        case 5:
            local = {p.u * sx, p.v * sy, sz};
            break;
        default:
            return {0, 0, 0};
    }
    return GetFrame().TransformPoint(local);
}

Point3D OrientedBox::GetNormalAtParameter(const SurfaceParameters& p) const {
    if (!IsSide(p.element)) return {0, 0, 0};
    // Sides 0–2 face the negative axes, 3–5 the positive ones.
    const Point3D axis = GetFrame().Column(p.element % 3);
    return p.element < 3 ? -axis : axis;
}

Transform OrientedBox::GetFrameAtParameter(const SurfaceParameters& p) const {
    if (!IsSide(p.element)) return Transform();
    return SideFrame(p.element, GetPosition(p));
}

float OrientedBox::GetArea(const SurfaceParameters& p) const {
    if (GetFrame().type <= Transform::kOrthonormal) return GetElementArea(p.element);
    return GeometryPrimitive::GetArea(p);
}

float OrientedBox::GetTotalArea() const {
    if (GetFrame().type <= Transform::kOrthonormal)
        return 2.0f * (m_size.x * m_size.y + m_size.x * m_size.z + m_size.y * m_size.z);
    return GeometryPrimitive::GetTotalArea();
}

float OrientedBox::GetElementArea(int side) const {
    if (!IsSide(side)) return 0.0f;
    const bool rigid = GetFrame().type <= Transform::kOrthonormal;
    // Opposite sides share an area, so sides 0 and 3 both take the first case. A unit cube whose
    // frame scales y by 2 and z by 3 gets 1·1·6 = 6 there.
    switch (side % 3) {
        case 0:
            return m_size.y * m_size.z * (rigid ? 1.0f : AreaScale(GetFrame(), 1, 2));
        case 1:
            return m_size.x * m_size.z * (rigid ? 1.0f : AreaScale(GetFrame(), 0, 2));
        default:
            return m_size.x * m_size.y * (rigid ? 1.0f : AreaScale(GetFrame(), 0, 1));
    }
}

bool OrientedBox::GetBounds(Point3D& min, Point3D& max) const {
    min = {0, 0, 0};
    max = m_size;
    TransformBounds(min, max);
    return true;
}

bool OrientedBox::GetBoundingSphere(Point3D& centre, float& radius) const {
    centre = m_size * 0.5f;
    // Must run while centre is still local: its distance from the corner at the origin is half the
    // diagonal. Size (2, 4, 4) gives centre (1, 2, 2) and radius 3.
    radius = Length(centre);
    TransformSphere(centre, radius);
    return true;
}

bool OrientedBox::IntersectNearest(const Ray& ray, Transform& frame) const {
    int side;
    return IntersectNearestElement(ray, frame, side);
}

bool OrientedBox::IntersectNearestElement(const Ray& ray, Transform& frame, int& element) const {
    float crossings[2];
    const int count = ClipRay(ray, crossings);
    if (count == 0) return false;
    // crossings[1] holds a value just when count is 2, hence the order of the conditions.
    const float t = count == 2 && crossings[1] < crossings[0] ? crossings[1] : crossings[0];
    frame = GetFrameAtPoint(ray.origin + ray.direction * t, element);
    return true;
}

int OrientedBox::IntersectAll(const Ray& ray, Array<Transform>& frames) const {
    float crossings[2];
    const int count = ClipRay(ray, crossings);
    if (frames.Capacity() < static_cast<uint32_t>(count))
        frames.Reallocate(static_cast<uint32_t>(count));
    // A miss empties the array, unlike PlaneShape::IntersectAll, which keeps the earlier contents.
    frames.SetSize(count);
    int side;
    for (int i = 0; i < count; ++i)
        frames[static_cast<uint32_t>(i)] =
            GetFrameAtPoint(ray.origin + ray.direction * crossings[i], side);
    return count;
}

int OrientedBox::IntersectAllElements(const Ray& ray, Array<Transform>& frames,
                                      Array<int>& elements) const {
    float crossings[2];
    const int count = ClipRay(ray, crossings);
    const auto size = static_cast<uint32_t>(count);
    if (frames.Capacity() < size) frames.Reallocate(size);
    if (elements.Capacity() < size) elements.Reallocate(size);
    frames.SetSize(count);
    elements.SetSize(count);
    for (uint32_t i = 0; i < size; ++i)
        frames[i] = GetFrameAtPoint(ray.origin + ray.direction * crossings[i], elements[i]);
    return count;
}

// Counts boundary crossings alone: a segment lying wholly inside the box is not occluded, whereas
// IntersectsVolume accepts it.
bool OrientedBox::IsOccluded(const Ray& ray) const {
    float crossings[2];
    return ClipRay(ray, crossings) > 0;
}

bool OrientedBox::IntersectsVolume(const Ray& ray) const {
    const Slabs slabs = ClipSlabs(GetFrame(), m_size, ray);
    if (!slabs.crossed) return false;
    if (ray.Accepts(slabs.entry.Value()) || ray.Accepts(slabs.exit.Value())) return true;
    // Entry behind the origin and exit ahead of it: the ray starts inside. A start on the
    // boundary (entry exactly 0) counts as inside, so that a segment lying within the box
    // is never skipped by a pre-test.
    return slabs.entry.numerator <= 0.0 && slabs.exit.numerator > 0.0;
}

Transform OrientedBox::GetFrameAtPoint(const Point3D& point) const {
    int side;
    return GetFrameAtPoint(point, side);
}

// Takes the same six values as NearestSide and keeps the largest, in local units. With size (2, 2,
// 2) the centre gives -1, and local (3, 3, 1) gives 1 although the nearest edge is √2 away.
float OrientedBox::GetSignedDistance(const Point3D& point) const {
    const Point3D q = GetFrame().InverseTransformPoint(point);
    return std::max({-q.x, -q.y, -q.z, q.x - m_size.x, q.y - m_size.y, q.z - m_size.z});
}

int OrientedBox::GetVertexCount() const {
    return kCornerCount;
}

Point3D OrientedBox::GetVertex(int index) const {
    if (index < 0 || index >= kCornerCount) return {0, 0, 0};
    // Bits 2, 1 and 0 select the far end in x, y and z: index 6 is binary 110, so (sx, sy, 0).
    const Point3D local{(index & 4) ? m_size.x : 0.0f, (index & 2) ? m_size.y : 0.0f,
                        (index & 1) ? m_size.z : 0.0f};
    return GetFrame().TransformPoint(local);
}

int OrientedBox::GetVerticesPerFace(int) const {
    return kFaceCornerCount;
}

int OrientedBox::GetFaceVertexIndices(int face, int* out) const {
    if (!IsSide(face)) return 0;
    for (int i = 0; i < kFaceCornerCount; ++i)
        out[i] = kFaceCorners[face][i];
    return kFaceCornerCount;
}

int OrientedBox::GetFaceVertices(int face, Point3D* out) const {
    if (!IsSide(face)) return 0;
    for (int i = 0; i < kFaceCornerCount; ++i)
        out[i] = GetVertex(kFaceCorners[face][i]);
    return kFaceCornerCount;
}

int OrientedBox::GetElementCount() const {
    return kSideCount;
}

Point3D OrientedBox::GetCenter() const {
    return GetFrame().TransformPoint(m_size * 0.5f);
}

// Expects a point that is already local; unlike GetFrameAtPoint, it applies no inverse transform.
// The coordinate across the side is dropped and the results are not clamped. Size (2, 4, 8) and q
// = (1, 3, 0) pick side 2 with u = 1/2 and v = 1 - 3/4 = 0.25.
SurfaceParameters OrientedBox::PointToParameters(const Point3D& q) const {
    const float sx = m_size.x, sy = m_size.y, sz = m_size.z;
    const int side = NearestSide(q);
    switch (side) {
        case 0:
            return {SideRatio(q.z, sz), SideRatio(q.y, sy), side, 0};
        case 1:
            return {SideRatio(q.x, sx), SideRatio(q.z, sz), side, 0};
        case 2:
            return {SideRatio(q.x, sx), ReversedSideRatio(q.y, sy), side, 0};
        case 3:
            return {ReversedSideRatio(q.z, sz), SideRatio(q.y, sy), side, 0};
        case 4:
            return {SideRatio(q.x, sx), ReversedSideRatio(q.z, sz), side, 0};
        default:
            return {SideRatio(q.x, sx), SideRatio(q.y, sy), side, 0};
    }
}

}  // namespace vsdk
