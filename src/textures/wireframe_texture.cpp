// wireframe_texture.cpp: the edge filter, the nearest selected edge and the module.
// Silhouettes are judged from the eye point (the ray origin in object space).
#include "textures/wireframe_texture.h"

#include <cmath>

#include "foundation/math_constants.h"
#include "geometry/mesh_shape.h"
#include "interaction/hit_record.h"
#include "textures/procedural_texture.h"

namespace vsdk {

namespace {

// Tested as a pair in FilterEdge: with both bits set, a sharp edge needs no inner or outer test.
constexpr uint32_t kHardBits =
    WireframeEvaluator::kHardInnerEdges | WireframeEvaluator::kHardOuterEdges;

// The first number of a row's pair is an index into this list: {1, 2} puts "Open Edges" third in
// "Edge Selection". Reordering the names would move the rows.
constexpr const char* kGroupNames[] = {"Wireframe Options", "Edge Selection"};

}  // namespace

/// What the filter needs per search: the shape, the point, the eye and the hard-edge cosine.
struct WireframeEvaluator::EdgeFilter {
    const GeometryPrimitive* shape;
    uint32_t selection;
    Point3D point;
    // Model space, like the point; read only when hasEye is set.
    Point3D eye;
    bool hasEye;
    // Cosine of the threshold angle: the default of 30 degrees gives about 0.866.
    float cosine;
    int best;
};

// Called back by FindNearestEdge for an edge. The selection bits are alternatives: one matching
// kind is enough, and the cheap mask test comes first. The result is true on every path, so a
// rejected edge differs from an accepted one only in leaving squaredRadius as it was.
bool WireframeEvaluator::FilterEdge(int edge, float& squaredRadius, void* data) {
    const EdgeFilter& filter = *static_cast<EdgeFilter*>(data);
    const GeometryPrimitive& shape = *filter.shape;
    const uint32_t selection = filter.selection;
    bool accepted = (selection & kAllEdges) != 0;
    // Without an eye point the silhouette bit selects nothing, but the other bits still count.
    if (!accepted && (selection & kSilhouetteEdges) != 0 && filter.hasEye)
        accepted = shape.TestPointAgainstEdgeFaces(edge, filter.eye);
    if (!accepted && (selection & kOpenEdges) != 0) accepted = shape.GetEdgeFaceCount(edge) == 1;
    if (!accepted) {
        // Neither soft nor hard edges are wanted, so the sharpness test is spared.
        if ((selection & (kSoftEdges | kHardBits)) == 0) return true;
        const bool sharp = shape.IsEdgeSharperThan(edge, filter.cosine);
        if ((selection & kSoftEdges) != 0 && !sharp) {
            accepted = true;
        } else if (!sharp || (selection & kHardBits) == 0) {
            // Rejects a soft edge when soft ones are not selected, and a sharp edge when no hard
            // bit is set. Past this point the edge is sharp and at least one hard bit is set.
            return true;
        } else if ((selection & kHardBits) == kHardBits) {
            accepted = true;
        } else if ((selection & kHardInnerEdges) != 0) {
            accepted = shape.IsInnerEdge(edge);
        } else {
            accepted = shape.IsOuterEdge(edge);
        }
    }
    if (!accepted) return true;
    Point3D a, b;
    if (!shape.GetEdgeVertices(edge, &a, &b)) return true;
    const float distance = SquaredDistanceToSegment(filter.point, a, b);
    // Squared distances are compared, which spares a root per edge. The strict test keeps the
    // earlier of two equally near edges.
    if (distance < squaredRadius) {
        squaredRadius = distance;
        static_cast<EdgeFilter*>(data)->best = edge;
    }
    return true;
}

// Searches for the nearest selected edge within thickness plus fadeout, then turns its distance
// into a colour. The inner colour is set first, so the early returns leave a valid result.
void WireframeEvaluator::Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const {
    const float reach = m_thickness + m_fadeout;
    const float squaredReach = reach * reach;
    out = m_inner;
    if (hit.shape == nullptr) return;
    // The wireframe works in the model's space: the placement keeps "Local" set.
    const Point3D& point = GetSourcePoint(hit);
    // The fields are filled by position, so their order must match EdgeFilter.
    EdgeFilter filter{
        hit.shape,
        m_selection,
        point,
        hit.modelFrame.InverseTransformPoint(hit.rayOrigin),
        hit.frameSet != 0,
        static_cast<float>(std::cos(static_cast<double>(m_threshold) * kPiDouble / 180.0)),
        -1};
    float best = squaredReach;
    hit.shape->FindNearestEdge(point, direction, best, &WireframeEvaluator::FilterEdge, &filter);
    // Still at the starting bound: no selected edge is near enough. With thickness and fadeout
    // both 0 the bound is 0, which no squared distance can undercut, so the inner colour stays.
    if (!(best < squaredReach)) return;
    if (best < m_thickness * m_thickness) {
        out = m_wire;
        return;
    }
    // With thickness 0.01, fadeout 0.02 and a distance of 0.015, t = 0.005 / 0.02 = 0.25: three
    // quarters wire colour. A fadeout of 0 does not reach this division, because the reach then
    // equals the thickness and the test above has returned.
    const float t = (std::sqrt(best) - m_thickness) / m_fadeout;
    out = m_wire * (1.0f - t) + m_inner * t;
}

// Bare coordinates bring no shape whose edges could be searched, so the result is black, not the
// inner colour.
void WireframeEvaluator::EvaluateAt(float, float, float, RGB& out) const {
    out = RGB{};
}

// An even mix, whatever the thickness or the selection; the default colours give 0.5 grey.
void WireframeEvaluator::GetAverageColor(RGB& out) const {
    out = (m_inner + m_wire) * 0.5f;
}

// A black inner colour is required in either case. The wire colour may then be anything if
// thickness and fadeout are 0, since no wire shows.
bool WireframeEvaluator::IsBlack() const {
    const RGB black{};
    if (!(m_inner == black)) return false;
    return (m_thickness <= 0.0f && m_fadeout <= 0.0f) || m_wire == black;
}

// Equal colours make the edge distance irrelevant, as a blend of the two is the same colour again.
bool WireframeEvaluator::IsUniform() const {
    return m_inner == m_wire;
}

// Holds for every selection, even one without silhouette edges.
bool WireframeEvaluator::IsViewDependent() const {
    return true;
}

template <>
const ParameterTable& WireframeTexture::GetParameterTable() const {
    using T = WireframeTexture;
    using E = WireframeEvaluator;
    using enum ParameterRule;
    constexpr uint32_t kBoolean = ParameterType::kBoolean;
    // The edge switches share m_selection: each row is bound to its own bit through BindMaskBits
    // and so has no member of its own to name.
    static constexpr ParameterSpec kParameters[] = {
        PartRow<T, kRGBOnly, &T::m_inner>("Inner Color", ParameterType::kRGB, {0, 0}),
        PartRow<T, kRGBOnly, &T::m_wire>("Wire Color", ParameterType::kRGB, {0, 1}),
        PartRow<T, kReal, &T::m_thickness>("Thickness", ParameterType::kReal, {0, 2}),
        PartRow<T, kReal, &T::m_fadeout>("Fadeout", ParameterType::kReal, {0, 3}),
        {"All Edges",
         kBoolean,
         nullptr,
         {},
         {1, 0},
         true,
         BindMaskBits<&T::m_selection, uint32_t{E::kAllEdges}, T>},
        {"Silhouette Edges",
         kBoolean,
         nullptr,
         {},
         {1, 1},
         true,
         BindMaskBits<&T::m_selection, uint32_t{E::kSilhouetteEdges}, T>},
        {"Open Edges",
         kBoolean,
         nullptr,
         {},
         {1, 2},
         true,
         BindMaskBits<&T::m_selection, uint32_t{E::kOpenEdges}, T>},
        {"Soft Edges",
         kBoolean,
         nullptr,
         {},
         {1, 3},
         true,
         BindMaskBits<&T::m_selection, uint32_t{E::kSoftEdges}, T>},
        {"Hard Inner Edges",
         kBoolean,
         nullptr,
         {},
         {1, 4},
         true,
         BindMaskBits<&T::m_selection, uint32_t{E::kHardInnerEdges}, T>},
        {"Hard Outer Edges",
         kBoolean,
         nullptr,
         {},
         {1, 5},
         true,
         BindMaskBits<&T::m_selection, uint32_t{E::kHardOuterEdges}, T>},
        PartRow<T, kReal, &T::m_threshold>("Hard Edge Threshold", ParameterType::kReal, {0, 4}),
        // Both hard bits: true when either is set.
        {"Hard Edges",
         kBoolean,
         nullptr,
         {},
         {},
         false,
         BindMaskBits<&T::m_selection, kHardBits, T>},
    };
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

}  // namespace vsdk
