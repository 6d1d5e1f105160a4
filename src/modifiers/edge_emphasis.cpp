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

constexpr const char* kModuleName = EdgeEmphasis::kName;
constexpr const char* kModuleVersion = EdgeEmphasis::kVersion;
constexpr const char* kColor = "Color";
constexpr const char* kUmbra = "Umbra";
constexpr const char* kPenumbraRatio = "Penumbra Ratio";
constexpr const char* kInnerEdgeRatio = "Inner Edge Ratio";
constexpr const char* kInnerEdgeAngle = "Inner Edge Angle";

constexpr const char* kAngleOptions[] = {"0",  "5",  "10", "15", "20", "25", "30", "35", "40", "45",
                                         "50", "55", "60", "65", "70", "75", "80", "85", "90"};

constexpr ParameterSpec kParameters[] = {
    {kColor, ParameterType::kRGB, nullptr, {}, {0, 0, 1}},
    {kUmbra, ParameterType::kReal, nullptr, {}, {0, 2, 1}},
    {kPenumbraRatio, ParameterType::kReal, nullptr, {}, {0, 3, 1}},
    {kInnerEdgeRatio, ParameterType::kReal, nullptr, {}, {0, 4, 1}},
    {kInnerEdgeAngle, ParameterType::kReal, nullptr, kAngleOptions, {0, 1, 1}},
};
constexpr const char* kGroupNames[] = {"Edge Outline"};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

constexpr double kRadiansPerDegree = 0.017453292519943295;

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
    SetLabel(kModuleName);
}

String EdgeEmphasis::GetName() const {
    return kModuleName;
}

String EdgeEmphasis::GetVersion() const {
    return kModuleVersion;
}

bool EdgeEmphasis::IsVoid() const {
    return m_umbra <= 0.0f;
}

Handle<Module> EdgeEmphasis::Clone() const {
    return Handle<Module>(new EdgeEmphasis(*this));
}

bool EdgeEmphasis::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    switch (kParameterTable.IndexOf(name)) {
        case 0:
            value = ParameterValue(m_color);
            return true;
        case 1:
            value = ParameterValue::Real(m_umbra);
            return true;
        case 2:
            value = ParameterValue::Real(m_penumbraRatio);
            return true;
        case 3:
            value = ParameterValue::Real(m_innerEdgeRatio);
            return true;
        case 4:
            value = ParameterValue::Real(m_innerEdgeAngle);
            return true;
        default:
            return false;
    }
}

bool EdgeEmphasis::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    switch (kParameterTable.IndexOf(name)) {
        case 0:
            m_color = value.GetRGB();
            return true;
        case 1:
            m_umbra = value.GetReal();
            return true;
        case 2:
            m_penumbraRatio = value.GetReal();
            return true;
        case 3:
            m_innerEdgeRatio = value.GetReal();
            return true;
        case 4:
            m_innerEdgeAngle = ReadAngleValue(value);
            return true;
        default:
            return false;
    }
}

bool EdgeEmphasis::Modify(HitRecord& hit, RGB& radiance) const {
    if (!(m_umbra > 0.0f)) return false;
    const MeshShape* mesh = GetHitMesh(hit);
    if (mesh == nullptr) return false;
    const int32_t f = hit.element;
    const MeshEdge* edges[3];
    if (!GetFaceEdges(*mesh, f, edges)) return false;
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
    return kParameterTable;
}

}  // namespace vsdk
