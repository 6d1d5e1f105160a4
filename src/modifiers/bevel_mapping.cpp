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

constexpr const char* kModuleName = BevelMapping::kName;
constexpr const char* kModuleVersion = BevelMapping::kVersion;
constexpr const char* kThickness = "Thickness";
constexpr const char* kSmoothingAngle = "Smoothing Angle";

constexpr const char* kAngleOptions[] = {"0",  "5",  "10", "15", "20", "25", "30", "35", "40", "45",
                                         "50", "55", "60", "65", "70", "75", "80", "85", "90"};

constexpr ParameterSpec kParameters[] = {
    {kThickness, ParameterType::kReal, nullptr, {}, {0, 1, 1}},
    {kSmoothingAngle, ParameterType::kReal, nullptr, kAngleOptions, {0, 0, 1}},
};
constexpr const char* kGroupNames[] = {kModuleName};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

constexpr double kRadiansPerDegree = 0.017453292519943295;

}  // namespace

String BevelMapping::GetName() const {
    return kModuleName;
}

String BevelMapping::GetVersion() const {
    return kModuleVersion;
}

bool BevelMapping::IsVoid() const {
    return m_thickness <= 0.0f;
}

Handle<Module> BevelMapping::Clone() const {
    return Handle<Module>(new BevelMapping(*this));
}

bool BevelMapping::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (name.Equals(kThickness)) {
        value = ParameterValue::Real(m_thickness);
    } else if (name.Equals(kSmoothingAngle)) {
        value = ParameterValue::Real(m_smoothingAngle);
    } else {
        return false;
    }
    return true;
}

bool BevelMapping::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    if (name.Equals(kThickness)) {
        m_thickness = value.GetReal();
    } else if (name.Equals(kSmoothingAngle)) {
        m_smoothingAngle = ReadAngleValue(value);
    } else {
        return false;
    }
    return true;
}

String BevelMapping::GetParameterGroupName(uint32_t group) const {
    return group == 0 ? GetLabel() : String();
}

bool BevelMapping::Apply(HitRecord& hit) const {
    if (!(m_thickness > 0.0f)) return false;
    const MeshShape* mesh = GetHitMesh(hit);
    if (mesh == nullptr) return false;
    const int32_t f = hit.element;
    const MeshEdge* edges[3];
    if (!GetFaceEdges(*mesh, f, edges)) return false;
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
    return kParameterTable;
}

}  // namespace vsdk
