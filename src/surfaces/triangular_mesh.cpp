// triangular_mesh.cpp: the "Triangular Mesh" module: list parameters, smoothing commands, edits.
// Edits keep the model's texture coordinates in step; ray queries are the MeshShape's own scans.
#include "surfaces/triangular_mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>
#include <vector>

#include "module/kernel_log.h"
#include "module/kernel_lookup.h"
#include "module/module_group.h"
#include "module/process_state.h"

namespace vsdk {

namespace {

// Puts an indexed triangle mesh behind named parameters, smoothing commands and surface edits.
// Parameter sets and commands go through the list setters and normal builders of the MeshShape
// base, then warn about triangles that name missing vertices, in the log of the context's kernel.
// Surface edits receive no context, so they warn in the process log. Subdividing and welding also
// rewrite the texture channel. They judge its layout by comparing its size with the list sizes, so
// this must happen before the geometry changes.
constexpr const char* kVertexList = "Vertex List";
constexpr const char* kNormalList = "Normal List";
constexpr const char* kIndexList = "Index List";
constexpr const char* kSmooth = "Smooth";
constexpr const char* kAATolerance = "AA Tolerance";

constexpr const char* kVertexListHelp = "The 3d vertex list.";
constexpr const char* kNormalListHelp =
    "The 3d normal list. Note that the list is non-empty only if the mesh is smooth.";
constexpr const char* kIndexListHelp =
    "The index list (used for triangle indexing to the shared nodes).";
constexpr const char* kSmoothHelp =
    "This parameter indicates whether the mesh is smooth (possess normals) or not. Warning: if "
    "you turn it off and then on again, the surface will probably not return to its previous "
    "configuration.";
constexpr const char* kAAToleranceHelp =
    "The minium angle (in degrees) between adjacent triangles that specifies the threshold for "
    "performing antialiasing on between triangle edges. When set to zero, all edges will be "
    "antialiazed (useful for wireframe renders).";

/// The smoothing commands: this prefix, then "Flat", "Smooth" or "Smooth " + degrees.
constexpr const char* kSmoothingPrefix = "./Smoothing/";
// The character count of the prefix: 2 for "./", 9 for "Smoothing" and 1 for the last slash. It
// must change with the prefix, or the command is cut in the wrong place.
constexpr uint32_t kSmoothingPrefixLength = 12;
constexpr const char* kFlat = "Flat";
constexpr const char* kSmoothAngle = "Smooth ";
// Counts the trailing space too, so that number parsing starts at the first digit.
constexpr uint32_t kSmoothAngleLength = 7;
constexpr float kRadiansPerDegree = 0.017453292f;

/// Two nearest corners step apart when (m + n)² exceeds a quarter of their squared
/// distance plus this slack.
constexpr float kStepQuarter = 0.25f;
// Keeps tiny gaps from counting as steps. When both normals point straight along the gap, m and n
// equal its length, so the test is 4d² > 0.25d² + 0.00004, which needs a distance above about
// 0.0033 scene units.
constexpr float kStepSlack = 0.00004f;

/// How an edit reads the model's texture coordinates: one per vertex, one per index
/// position (corner k of triangle t at 3t + k), or neither (left alone).
enum class ChannelLayout { kPerVertex, kPerCorner, kOther };

// The per-vertex test comes first and wins a tie: a single triangle with 3 vertices and 3 indices
// counts as per vertex. A null channel or another size gives kOther, which the callers leave
// untouched. Pass the counts from before the edit, since the channel still matches those.
ChannelLayout ClassifyChannel(const Array<Point2D>* channel, int32_t vertexCount,
                              int32_t indexCount) {
    if (channel == nullptr) return ChannelLayout::kOther;
    if (channel->Size() == vertexCount) return ChannelLayout::kPerVertex;
    if (channel->Size() == indexCount) return ChannelLayout::kPerCorner;
    return ChannelLayout::kOther;
}

Point2D Midpoint(const Point2D& a, const Point2D& b) {
    return (a + b) * 0.5f;
}

/// Replaces the channel's contents by entries (the channel may be a borrowed view).
void StoreChannel(Array<Point2D>& channel, const std::vector<Point2D>& entries) {
    // The entries are gathered in an array of its own first, and the channel then takes them over
    // through CopyFrom in one step.
    Array<Point2D> stored;
    stored.Initialize(static_cast<int32_t>(entries.size()), 0);
    for (uint32_t i = 0; i < entries.size(); ++i)
        stored[i] = entries[i];
    channel.CopyFrom(stored);
}

}  // namespace

TriangularMesh::TriangularMesh(uint32_t vertexCount, uint32_t normalCount, uint32_t triangleCount) {
    // One buffer serves both lists, so it is sized for the longer of the two.
    const std::vector<Point3D> zeros(std::max(vertexCount, normalCount), Point3D{0, 0, 0});
    const std::vector<uint32_t> indices(3 * static_cast<size_t>(triangleCount), 0u);
    SetVertexList(zeros.data(), vertexCount);
    SetNormalList(zeros.data(), normalCount);
    // The corner flag is not updated here, so normals that happen to number three per triangle are
    // not taken as corner normals until UpdateCornerFlag runs.
    SetIndexList(indices.data(), static_cast<uint32_t>(indices.size()));
}

Array<String> TriangularMesh::GetCommandNames(ModuleGroup*) {
    return Array<String>();
}

// Returns false for a command it does not know, before anything changes. As an example,
// "./Smoothing/Smooth 30" leaves "Smooth 30", which is read as 30 degrees and passed on as about
// 0.5236 radians.
bool TriangularMesh::ExecuteCommand(const String& command, ModuleGroup* context) {
    if (!command.StartsWith(kSmoothingPrefix)) return false;
    const String sub = command.Substring(kSmoothingPrefixLength, String::kAll);
    // A deeper path would read as "./" + sub, which names no smoothing command.
    if (sub.FindChar('/', 0, String::kAll) != String::kNotFound) return false;

    if (sub.Equals(kFlat)) {
        SetNormalList(nullptr, 0);
    } else if (sub.Equals(kSmooth)) {
        ComputeVertexNormals();
    } else if (sub.StartsWith(kSmoothAngle)) {
        float degrees = 0.0f;
        // Only a leading number is required: "Smooth 30 deg" reads as 30, while "Smooth " with
        // nothing after it converts nothing and is refused.
        if (std::sscanf(sub.CStr() + kSmoothAngleLength, "%f", &degrees) != 1) return false;
        SmoothWithCreaseAngle(degrees * kRadiansPerDegree);
    } else {
        return false;
    }
    ReportSkippedTriangles(FindLog(context));
    return true;
}

const ParameterTable& TriangularMesh::GetParameterTable() const {
    // The names here must be the ones GetParameter and SetParameter compare against, hence the
    // shared constants.
    static constexpr ParameterSpec kParameters[] = {
        {kVertexList, ParameterType::kPoint3DList, kVertexListHelp},
        {kNormalList, ParameterType::kPoint3DList, kNormalListHelp},
        {kIndexList, ParameterType::kTriangleIndexList, kIndexListHelp},
        {kSmooth, ParameterType::kBoolean, kSmoothHelp},
        {kAATolerance, ParameterType::kReal, kAAToleranceHelp},
    };
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

bool TriangularMesh::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    // The list getters hand out the live lists; the vertex and index ones count as a change,
    // since the caller may write through them.
    if (name.Equals(kVertexList)) {
        value = ParameterValue::List(GetVertexData());
    } else if (name.Equals(kNormalList)) {
        value = ParameterValue::List(GetNormalData());
    } else if (name.Equals(kIndexList)) {
        value = ParameterValue::List(GetIndexData());
    } else if (name.Equals(kSmooth)) {
        // Derived from the normal list and not stored, so setting "Normal List" directly also
        // changes what "Smooth" reads.
        value = ParameterValue::Boolean(!GetNormalList().IsEmpty());
    } else if (name.Equals(kAATolerance)) {
        value = ParameterValue::Real(m_aaTolerance);
    } else {
        return false;
    }
    return true;
}

bool TriangularMesh::SetParameter(const String& name, const ParameterValue& value,
                                  ModuleGroup* context) {
    // Handled apart and returned at once: the tolerance touches no list, so neither the corner
    // flag nor the skipped-triangle report can be affected.
    if (name.Equals(kAATolerance)) {
        // Integer and Boolean values read as numbers, a text by its whole, any other type as 0.
        return ReadAnyReal(value, m_aaTolerance);
    }
    if (name.Equals(kSmooth)) {
        bool smooth = false;
        // An unreadable value is refused before the normals are touched.
        if (!ReadAnySwitch(value, smooth)) return false;
        if (!smooth) {
            SetNormalList(nullptr, 0);
        } else if (GetNormalList().IsEmpty()) {
            // Computed only when there are no normals yet, so switching on a mesh that is already
            // smooth keeps the normals it was given.
            ComputeVertexNormals();
        }
    } else if (!SetList(name, value)) {
        return false;
    }
    // The flag compares the sizes of all three lists, so it is worked out again after each one is
    // set. Lists arriving one at a time may pass through mismatched sizes; the last set settles
    // it.
    UpdateCornerFlag();
    ReportSkippedTriangles(FindLog(context));
    return true;
}

bool TriangularMesh::SetList(const String& name, const ParameterValue& value) {
    const bool vertices = name.Equals(kVertexList), normals = name.Equals(kNormalList);
    if (!vertices && !normals && !name.Equals(kIndexList)) return false;
    // The pointer is untyped and the name alone picks the cast below. The caller must therefore
    // supply Point3D elements for the vertex and normal lists and uint32_t elements for the index
    // list.
    if (value.GetType() != ParameterType::kList) return false;
    const void* list = value.GetList();
    if (vertices || normals) {
        const auto* points = static_cast<const Array<Point3D>*>(list);
        // A null list counts as an empty one, so it clears the list and still succeeds.
        const Point3D* data = points ? points->Data() : nullptr;
        const auto count = static_cast<uint32_t>(points ? points->Size() : 0);
        if (vertices) {
            SetVertexList(data, count);
        } else {
            SetNormalList(data, count);
        }
        return true;
    }
    const auto* indices = static_cast<const Array<uint32_t>*>(list);
    SetIndexList(indices ? indices->Data() : nullptr,
                 static_cast<uint32_t>(indices ? indices->Size() : 0));
    return true;
}

float TriangularMesh::GetIntersectionCost() const {
    return static_cast<float>(GetTriangleCount());
}

bool TriangularMesh::ApplyTransform(const Transform& frame) {
    MeshShape::ApplyTransform(frame);
    ReportSkippedTriangles(*GetProcessLog());
    return true;
}

bool TriangularMesh::Subdivide(Array<Point2D>* channel) {
    // Both counts and the triangle count are taken before SubdivideLoop replaces the lists; the
    // channel still has the old layout and is read by the old numbers.
    const int32_t vertexCount = GetVertexList().Size();
    const ChannelLayout layout = ClassifyChannel(channel, vertexCount, GetIndexList().Size());
    const int triangleCount = GetTriangleCount();
    Array<uint32_t> lowerEnds, higherEnds;
    const bool perVertex = layout == ChannelLayout::kPerVertex;
    // The edge ends are requested only for a per-vertex channel; corner coordinates can be derived
    // from each old triangle alone.
    SubdivideLoop(perVertex ? &lowerEnds : nullptr, perVertex ? &higherEnds : nullptr);
    ReportSkippedTriangles(*GetProcessLog());
    if (layout == ChannelLayout::kOther) return true;

    const Array<Point2D>& old = *channel;
    std::vector<Point2D> entries;
    if (perVertex) {
        // Each new vertex slot takes the midpoint of its edge's ends; unowned slots are
        // never referenced and get the origin.
        entries.assign(old.begin(), old.end());
        // The old entries stay in front, so new vertex k gets entry vertexCount + k. With 4 old
        // vertices, the first midpoint lands at entry 4.
        for (int32_t k = 0; k < lowerEnds.Size(); ++k) {
            const uint32_t a = lowerEnds[static_cast<uint32_t>(k)];
            const uint32_t b = higherEnds[static_cast<uint32_t>(k)];
            // Also the bounds check for the two reads from the old channel below.
            const bool owned =
                a < static_cast<uint32_t>(vertexCount) && b < static_cast<uint32_t>(vertexCount);
            entries.push_back(owned ? Midpoint(old[a], old[b]) : Point2D{0.0f, 0.0f});
        }
    } else {
        // The corner order of the four children that subdivision makes of each triangle.
        entries.reserve(12 * static_cast<size_t>(triangleCount));
        for (int t = 0; t < triangleCount; ++t) {
            const uint32_t base = 3 * static_cast<uint32_t>(t);
            const Point2D p0 = old[base], p1 = old[base + 1], p2 = old[base + 2];
            const Point2D m01 = Midpoint(p0, p1), m12 = Midpoint(p1, p2), m20 = Midpoint(p2, p0);
            // Four children of three corners give 12 entries per triangle, in the order of the new
            // index list. For corners (0,0), (1,0), (0,1) the first child gets (0,0), (0.5,0),
            // (0,0.5) and the last, middle one gets the three midpoints. Another order here would
            // attach coordinates to the wrong corners.
            for (const Point2D& entry : {p0, m01, m20, p1, m12, m01, p2, m20, m12, m01, m12, m20})
                entries.push_back(entry);
        }
    }
    StoreChannel(*channel, entries);
    return true;
}

bool TriangularMesh::FlipNormals(Array<Point2D>* channel) {
    FlipOrientation();
    ReportSkippedTriangles(*GetProcessLog());
    if (channel != nullptr && channel->Size() == GetIndexList().Size()) {
        for (int t = 0; t < GetTriangleCount(); ++t) {
            const uint32_t base = 3 * static_cast<uint32_t>(t);
            // Follows the reversed winding while corner 0 stays in place: for triangle 2, entries
            // 7 and 8 change places and entry 6 remains.
            std::swap((*channel)[base + 1], (*channel)[base + 2]);
        }
    }
    return true;
}

bool TriangularMesh::WeldVertices(float tolerance, Array<Point2D>* channel) {
    const ChannelLayout layout =
        ClassifyChannel(channel, GetVertexList().Size(), GetIndexList().Size());
    // Copied before welding rewrites the indices; afterwards there would be no way to tell which
    // vertex a corner used.
    const std::vector<uint32_t> oldIndices(GetIndexList().begin(), GetIndexList().end());
    const uint32_t groups = MeshShape::WeldVertices(tolerance, nullptr);
    ReportSkippedTriangles(*GetProcessLog());
    // With no merge, each vertex still has its own coordinate. A per-corner channel needs no
    // change either, because it does not depend on vertex numbers.
    if (layout != ChannelLayout::kPerVertex || groups == 0) return true;

    // Vertices are now shared by corners that had coordinates of their own: store one per
    // corner, taken from the vertex each corner used before.
    const Array<Point2D>& old = *channel;
    const auto oldCount = static_cast<uint32_t>(old.Size());
    std::vector<Point2D> entries;
    entries.reserve(oldIndices.size());
    // If vertices 2 and 5 merge but had u = 0 and u = 1 at a texture seam, their corners keep 0
    // and 1. The channel grows or shrinks to the index count, and an index past the old channel
    // gets the origin.
    for (const uint32_t index : oldIndices)
        entries.push_back(index < oldCount ? old[index] : Point2D{0.0f, 0.0f});
    StoreChannel(*channel, entries);
    return true;
}

// Compares shading normals at the closest pair of corners, then checks that the two triangles are
// not parallel layers. The default 15 degrees gives c of about 0.966, so the normals' dot product
// must exceed that.
bool TriangularMesh::AreSmoothNeighbours(int32_t a, int32_t b) const {
    const auto c =
        static_cast<float>(std::cos(static_cast<double>(m_aaTolerance) * std::numbers::pi / 180.0));
    // Catches a tolerance of 0, and also angles so small that the cosine rounds to 1 as a float,
    // such as 0.01 degrees.
    if (c >= 1.0f) return false;

    const Triangle first = GetTriangle(a), second = GetTriangle(b);
    float nearest = FLT_MAX;
    int i = 0, j = 0;
    for (int ia = 0; ia < 3; ++ia) {
        for (int jb = 0; jb < 3; ++jb) {
            const float distance = LengthSquared(second.GetVertex(jb) - first.GetVertex(ia));
            // Strictly less, so the first of several equally close pairs is kept. Triangles
            // sharing an edge have two pairs at distance 0, and the first one found decides.
            if (distance < nearest) {
                nearest = distance;
                i = ia;
                j = jb;
            }
        }
    }
    const Point3D na = GetCornerNormal(a, i), nb = GetCornerNormal(b, j);
    if (c >= Dot(na, nb)) return false;

    // Corners that part along their normals belong to offset sheets, not to one surface.
    const Point3D d = second.GetVertex(j) - first.GetVertex(i);
    // How far the gap runs along each normal. For equal normals the test below means more than a
    // quarter of the gap's length, about 14.5 degrees out of the tangent plane. A shared corner
    // gives 0 for both and passes, as does a gap lying within the plane.
    const float m = Dot(na, d), n = Dot(nb, d);
    if (m * n > 0.0f && (m + n) * (m + n) > kStepQuarter * LengthSquared(d) + kStepSlack)
        return false;
    return true;
}

// With 4 vertices and 6 indices, 6 normals are read per corner and 4 per vertex. When vertex and
// index counts are equal, the per-vertex reading wins.
void TriangularMesh::UpdateCornerFlag() {
    const int32_t count = GetNormalList().Size();
    SetCornerNormalFlag(count != 0 && count != GetVertexList().Size() &&
                        count == GetIndexList().Size());
}

void TriangularMesh::ReportSkippedTriangles(LogStream& log) {
    // Taking the count also settles the report, so calling again without a list change stays
    // silent.
    const uint32_t skipped = TakeSkippedTriangleReport();
    if (skipped == 0) return;
    log << "Warning: Triangular Mesh \"" << GetLabel() << "\": " << skipped << " of "
        << static_cast<uint32_t>(GetTriangleCount())
        << " triangles name vertices past the vertex list - they are skipped\n";
}

// Uses the first kernel among the group's members; a null context or a group without one falls
// back to the process log.
LogStream& TriangularMesh::FindLog(ModuleGroup* context) {
    if (context != nullptr) {
        for (Module* member : context->Members()) {
            if (Kernel* kernel = AsKernel(member)) return GetKernelLog(*kernel);
        }
    }
    return *GetProcessLog();
}

}  // namespace vsdk
