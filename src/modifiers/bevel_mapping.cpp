// bevel_mapping.cpp: the "Bevel Mapping" module: shading normals bent along mesh creases.
// At the edge the normal is halfway to the neighbour's face; the bend fades over the band.
#include "modifiers/bevel_mapping.h"

#include <cfloat>
#include <cmath>

#include "geometry/mesh_shape.h"
#include "interaction/hit_record.h"
#include "modifiers/mesh_edge_queries.h"
#include "modifiers/perturbed_normal.h"

namespace vsdk {

namespace {

constexpr ParameterSpec kThickness{"Thickness", ParameterType::kReal, nullptr, {}, {0, 1, 1}};
constexpr ParameterSpec kSmoothingAngle{
    "Smoothing Angle", ParameterType::kReal, nullptr, kAngleOptions, {0, 0, 1}};
constexpr const char* kGroupNames[] = {BevelMapping::kName};

}  // namespace

bool BevelMapping::IsVoid() const {
    return m_thickness <= 0.0f;
}

String BevelMapping::GetParameterGroupName(uint32_t group) const {
    return group == 0 ? GetLabel() : String();
}

bool BevelMapping::Apply(HitRecord& hit) const {
    if (!(m_thickness > 0.0f)) return false;
    const MeshEdge* edges[3];
    const MeshShape* mesh = GetHitTriangleEdges(hit, edges);
    if (mesh == nullptr) return false;
    const int32_t f = hit.element;
    const float c = static_cast<float>(std::cos(m_smoothingAngle * kRadiansPerDegree));
    const Point3D q = GetModelSpacePoint(hit);
    const Array<Point3D>& vertices = mesh->GetVertexList();
    const Array<uint32_t>& indices = mesh->GetIndexList();
    const uint32_t base = 3 * static_cast<uint32_t>(f);

    float nearest = FLT_MAX;
    int32_t neighbour = -1;
    for (uint32_t k = 0; k < 3; ++k) {
        const MeshEdge& edge = *edges[k];
        if (edge.IsOpen() || std::fabs(Dot(edge.plane0.normal, edge.plane1.normal)) >= c) continue;
        const float d = SquaredLineDistance(q, vertices[indices[base + k]],
                                            vertices[indices[base + (k + 1) % 3]]);
        // Ties keep the earlier edge.
        if (d < nearest) {
            nearest = d;
            neighbour = OtherFace(edge, f);
        }
    }
    if (neighbour < 0) return false;
    const float distance = std::sqrt(nearest);
    const float thickness = m_thickness * 0.01f;
    if (!(distance < thickness)) return false;
    const float w = (thickness - distance) / thickness;
    const Point3D n = hit.modelFrame.TransformVector(mesh->GetFaceNormal(neighbour));
    const float length = Length(n);
    const Point3D nw = length >= FLT_MIN ? n / length : n;
    return ApplyPerturbedNormal(hit, hit.shadingFrame.Column(2) + nw * w);
}

const ParameterTable& BevelMapping::GetParameterTable() const {
    static constexpr ParameterSpec kParameters[] = {
        Bound(kThickness, BindMember<ParameterRule::kReal, &BevelMapping::m_thickness>),
        Bound(kSmoothingAngle, BindAngle<&BevelMapping::m_smoothingAngle>)};
    static constexpr ParameterTable kTable(kParameters, kGroupNames);
    return kTable;
}

}  // namespace vsdk
