// edge_emphasis.cpp: the "Edge Emphasis" module: the outline of triangle meshes.
// Edges of the hit triangle count to their lines, edges around its corners to their segments.
#include "modifiers/edge_emphasis.h"

#include <cfloat>
#include <cmath>

#include "geometry/mesh_shape.h"
#include "interaction/hit_record.h"
#include "modifiers/mesh_edge_queries.h"

namespace vsdk {

namespace {

constexpr ParameterSpec kColor{"Color", ParameterType::kRGB, nullptr, {}, {0, 0, 1}};
constexpr ParameterSpec kUmbra{"Umbra", ParameterType::kReal, nullptr, {}, {0, 2, 1}};
constexpr ParameterSpec kPenumbraRatio{
    "Penumbra Ratio", ParameterType::kReal, nullptr, {}, {0, 3, 1}};
constexpr ParameterSpec kInnerEdgeRatio{
    "Inner Edge Ratio", ParameterType::kReal, nullptr, {}, {0, 4, 1}};
constexpr ParameterSpec kInnerEdgeAngle{
    "Inner Edge Angle", ParameterType::kReal, nullptr, kAngleOptions, {0, 1, 1}};
constexpr const char* kGroupNames[] = {"Edge Outline"};

/// How an edge is drawn: not at all, as an outline, or as a crease.
enum class EdgeClass { kNone, kOutline, kCrease };

struct OutlineTest {
    Point3D eye;
    float creaseCosine;
    float creaseRatio;

    EdgeClass Classify(const MeshEdge& edge) const {
        // The eye sees one face from the front and the other from behind: a silhouette.
        if (edge.IsOpen() || edge.plane0.Evaluate(eye) * edge.plane1.Evaluate(eye) < 0.0f)
            return EdgeClass::kOutline;
        if (creaseRatio > 0.0f &&
            std::fabs(Dot(edge.plane0.normal, edge.plane1.normal)) < creaseCosine) {
            return EdgeClass::kCrease;
        }
        return EdgeClass::kNone;
    }
    /// Narrows creases by √ratio.
    void Take(EdgeClass kind, float squared, float& nearest) const {
        if (kind == EdgeClass::kOutline) nearest = std::fmin(nearest, squared);
        if (kind == EdgeClass::kCrease) nearest = std::fmin(nearest, squared / creaseRatio);
    }
};

int CornerOf(const Array<uint32_t>& indices, int32_t face, uint32_t vertex) {
    const uint32_t base = 3 * static_cast<uint32_t>(face);
    if (indices[base] == vertex) return 0;
    return indices[base + 1] == vertex ? 1 : 2;
}

}  // namespace

EdgeEmphasis::EdgeEmphasis() {
    SetLabel(kName);
}

bool EdgeEmphasis::IsVoid() const {
    return m_umbra <= 0.0f;
}

bool EdgeEmphasis::Modify(HitRecord& hit, RGB& radiance) const {
    if (!(m_umbra > 0.0f)) return false;
    const MeshEdge* edges[3];
    const MeshShape* mesh = GetHitTriangleEdges(hit, edges);
    if (mesh == nullptr) return false;
    const int32_t f = hit.element;
    const OutlineTest test{hit.modelFrame.InverseTransformPoint(hit.rayOrigin),
                           static_cast<float>(std::cos(m_innerEdgeAngle * kRadiansPerDegree)),
                           m_innerEdgeRatio};
    const Point3D q = GetModelSpacePoint(hit);
    const Array<Point3D>& vertices = mesh->GetVertexList();
    const Array<uint32_t>& indices = mesh->GetIndexList();
    const auto corner = [&](int32_t face, int k) {
        return indices[3 * static_cast<uint32_t>(face) + static_cast<uint32_t>(k)];
    };

    float nearest = FLT_MAX;
    for (int k = 0; k < 3; ++k) {
        const EdgeClass kind = test.Classify(*edges[k]);
        if (kind == EdgeClass::kNone) continue;
        test.Take(kind,
                  SquaredLineDistance(q, vertices[corner(f, k)], vertices[corner(f, (k + 1) % 3)]),
                  nearest);
    }
    // The fans around the corners. A walk also ends where it would step back to the
    // triangle it came from (an inconsistently oriented pair) and after as many steps as
    // there are triangles (edges of more than two faces), so that it always ends.
    const int32_t stepLimit = mesh->GetTriangleCount();
    for (int k = 0; k < 3; ++k) {
        const uint32_t v = corner(f, k);
        int32_t previous = f;
        int32_t g = OtherFace(*edges[k], f);
        for (int32_t steps = 0; g >= 0 && g != f && steps < stepLimit; ++steps) {
            const int j = CornerOf(indices, g, v);
            const MeshEdge* around[3];
            if (!GetFaceEdges(*mesh, g, around)) break;
            const MeshEdge& edge = *around[j];
            const EdgeClass kind = test.Classify(edge);
            if (kind != EdgeClass::kNone) {
                test.Take(kind,
                          SquaredSegmentDistance(q, vertices[v], vertices[corner(g, (j + 1) % 3)]),
                          nearest);
            }
            const int32_t next = OtherFace(edge, g);
            if (next == previous) break;
            previous = g;
            g = next;
        }
    }

    const float distance = nearest < FLT_MAX ? std::sqrt(nearest) : FLT_MAX;
    const float umbra = m_umbra * 0.01f;
    const float penumbra = m_umbra * m_penumbraRatio * 0.01f;
    if (!(distance < umbra + penumbra)) return false;
    if (distance < umbra) {
        radiance = m_color;
    } else {
        const float t = (distance - umbra) / penumbra;
        radiance = m_color * (1.0f - t) + radiance * t;
    }
    return true;
}

const ParameterTable& EdgeEmphasis::GetParameterTable() const {
    using T = EdgeEmphasis;
    static constexpr ParameterSpec kParameters[] = {
        Bound(kColor, BindMember<ParameterRule::kColor, &T::m_color>),
        Bound(kUmbra, BindMember<ParameterRule::kReal, &T::m_umbra>),
        Bound(kPenumbraRatio, BindMember<ParameterRule::kReal, &T::m_penumbraRatio>),
        Bound(kInnerEdgeRatio, BindMember<ParameterRule::kReal, &T::m_innerEdgeRatio>),
        Bound(kInnerEdgeAngle, BindAngle<&T::m_innerEdgeAngle>)};
    static constexpr ParameterTable kTable(kParameters, kGroupNames);
    return kTable;
}

}  // namespace vsdk
