// meshes.cpp: giving a model a triangle-mesh surface and filling its lists from the host.
// Host counts and indices are range-tested in 64 bits; indices that name no vertex are kept.
#include <cstdint>
#include <span>
#include <utility>

#include "foundation/array.h"
#include "foundation/numeric.h"
#include "foundation/point2d.h"
#include "foundation/point3d.h"
#include "geometry/geometry_primitive.h"
#include "geometry/mesh_shape.h"
#include "kernel/kernel.h"
#include "module/linker.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "surfaces/surface.h"
#include "surfaces/triangular_mesh.h"
#include "vsdk.h"

using namespace vsdk;

namespace {

constexpr const char* kMeshModuleName = "Triangular Mesh";
// Array sizes are signed 32-bit: no list holds more entries than this.
constexpr uint64_t kListLimit = INT32_MAX;
const Point3D kDefaultNormal{0.0f, 0.0f, 1.0f};
const Point2D kDefaultMapPoint{0.0f, 0.0f};

Array<Handle<Model>>& ModelsOf(Scene& scene) {
    return scene.models;
}

String SurfaceName(const Scene& scene, const Model& model) {
    return "The surface of \"" + MemberIdentifier(scene, "/Models/", model) + "\"";
}

// Every setter here changes a model's surface, which a running render reads.
template <class Body>
int WithModel(unsigned index, Body body) {
    return WithSceneMember(index, 0, &ModelsOf, [&](Scene& scene, Model& model) {
        if (RefuseWhileRendering([&] { return SurfaceName(scene, model); })) return 0;
        return body(scene, model);
    });
}

// The surface's mesh: its shape when that is a triangle mesh, else null.
MeshShape* MeshOf(const Surface& surface) {
    GeometryPrimitive* shape = surface.GetShape();
    if (shape == nullptr || shape->GetShapeType() != ShapeType::kMesh) return nullptr;
    return static_cast<MeshShape*>(shape);
}

// Runs body(model, mesh) on model index when its surface (an empty one reads as the null
// surface) passes the mesh test.
template <class Body>
int WithMesh(unsigned index, Body body) {
    return WithModel(index, [&](Scene&, Model& model) {
        MeshShape* mesh = MeshOf(*model.surface);
        return mesh == nullptr ? 0 : body(model, *mesh);
    });
}

// After a change of the vertex or index list: the mesh module warns once in the kernel's
// log when triangles now name missing vertices (the shape skips them in every query).
// The module is recognised by its kind and name, as every module is.
void ReportChange(const Model& model) {
    Surface& surface = *model.surface;
    if (surface.GetType() == ModuleType::kSurface &&
        surface.GetName().Equals(TriangularMesh::kName)) {
        static_cast<TriangularMesh&>(surface).ReportSkippedTriangles(ProcessKernel()->GetLog());
    }
}

// Whether a list now holding size entries can take count more.
bool Fits(int32_t size, uint64_t count) {
    return static_cast<uint64_t>(size) + count <= kListLimit;
}

// Gives list new storage of exactly count entries, entry i being entry(i). The new storage
// is filled first, so a failed allocation leaves the list as it was.
template <class T, class Entry>
void ReplaceList(Array<T>& list, uint32_t count, Entry entry) {
    Array<T> fresh;
    fresh.Reallocate(count);
    fresh.SetSize(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i)
        fresh[i] = entry(i);
    list = std::move(fresh);
}

// Whether count host entries of width numbers each are all finite; when not, the kernel's
// log is told and the caller refuses them all. A NaN or infinity would be saved as a text
// no scene file can be read back from.
bool AreFiniteEntries(const Model& model, const char* what, const float* first, uint64_t count,
                      size_t width) {
    if (first == nullptr || AreFinite(std::span<const float>(first, count * width))) return true;
    ProcessKernel()->GetLog() << "Error: " << what << " of model \"" << model.GetLabel()
                              << "\" must be finite numbers; they are left as they were.\n";
    return false;
}

constexpr size_t kPointWidth = 3;
constexpr size_t kMapPointWidth = 2;

Point3D ToPoint(const float p[3]) {
    return {p[0], p[1], p[2]};
}

// A new empty mesh surface, made by name through the kernel's Linker; empty when the
// Linker has no such surface or what it makes is not a mesh.
Handle<Surface> NewMeshSurface(Kernel& kernel) {
    // A kernel without a Linker looks the name up in the shared empty one.
    const int32_t index = kernel.GetLinkerHandle()->Lookup(kMeshModuleName, ModuleType::kSurface);
    Handle<Module> created(kernel.GetLinker().CreateObject(index));
    if (created.IsEmpty() || created->GetType() != ModuleType::kSurface) return Handle<Surface>();
    Handle<Surface> surface = Handle<Surface>::StaticCast(created);
    if (MeshOf(*surface) == nullptr) return Handle<Surface>();
    return surface;
}

// The fan of a polygon of n corners: triangles (0, i, i + 1) for i = 1 ... n - 2.
uint64_t FanIndexCount(unsigned n) {
    return 3 * (static_cast<uint64_t>(n) - 2);
}

}  // namespace

extern "C" {

VSDK_API int VSDK_SetModelTriangularMesh(unsigned m) {
    return WithModel(m, [](Scene&, Model& model) {
        Handle<Surface> mesh = NewMeshSurface(*ProcessKernel());
        if (mesh.IsEmpty()) return 0;
        model.surface = mesh;
        return 1;
    });
}

VSDK_API int VSDK_PreAllocateModelTriangularMesh(unsigned m, unsigned nv, unsigned nn,
                                                 unsigned nt) {
    return WithModel(m, [=](Scene&, Model& model) {
        const uint64_t indexCount = 3 * static_cast<uint64_t>(nt);
        if (nn != 0 && nn != nv && nn != indexCount) return 0;
        if (nv > kListLimit || nn > kListLimit || indexCount > kListLimit) return 0;
        Handle<Surface> surface = NewMeshSurface(*ProcessKernel());
        if (surface.IsEmpty()) return 0;
        // Slots start as zeros, so a slot the host forgets reads as the origin, and every
        // triangle as vertex 0 three times.
        MeshShape& mesh = *MeshOf(*surface);
        const Point3D origin{0.0f, 0.0f, 0.0f};
        ReplaceList(*mesh.GetVertexData(), nv, [&](uint32_t) { return origin; });
        ReplaceList(*mesh.GetNormalData(), nn, [&](uint32_t) { return origin; });
        ReplaceList(*mesh.GetIndexData(), static_cast<uint32_t>(indexCount),
                    [](uint32_t) { return 0u; });
        model.surface = surface;
        return 1;
    });
}

VSDK_API int VSDK_SetMeshVertexList(unsigned m, unsigned n, const float points[][3]) {
    return WithMesh(m, [=](Model& model, MeshShape& mesh) {
        if (n > kListLimit || (n != 0 && points == nullptr)) return 0;
        if (n != 0 && !AreFiniteEntries(model, "Vertices", points[0], n, kPointWidth)) return 0;
        ReplaceList(*mesh.GetVertexData(), n, [&](uint32_t i) { return ToPoint(points[i]); });
        ReportChange(model);
        return 1;
    });
}

VSDK_API int VSDK_SetMeshNormalList(unsigned m, unsigned n, const float normals[][3]) {
    return WithMesh(m, [=](Model& model, MeshShape& mesh) {
        if (n > kListLimit || (n != 0 && normals == nullptr)) return 0;
        if (n != 0 && !AreFiniteEntries(model, "Normals", normals[0], n, kPointWidth)) return 0;
        ReplaceList(*mesh.GetNormalData(), n, [&](uint32_t i) { return ToPoint(normals[i]); });
        return 1;
    });
}

VSDK_API int VSDK_SetMeshIndexList(unsigned m, unsigned n, const int indices[]) {
    return WithMesh(m, [=](Model& model, MeshShape& mesh) {
        if (n > kListLimit || (n != 0 && indices == nullptr)) return 0;
        // A negative index becomes one past every vertex list, so its triangle is skipped.
        ReplaceList(*mesh.GetIndexData(), n,
                    [&](uint32_t i) { return static_cast<uint32_t>(indices[i]); });
        ReportChange(model);
        return 1;
    });
}

VSDK_API int VSDK_SetMapChannel(unsigned m, unsigned n, const float points[][2]) {
    return WithModel(m, [=](Scene&, Model& model) {
        if (n > kListLimit || (n != 0 && points == nullptr)) return 0;
        if (n != 0 && !AreFiniteEntries(model, "Map points", points[0], n, kMapPointWidth))
            return 0;
        ReplaceList(*model.mapChannel.GetOrCreate(), n, [&](uint32_t i) {
            return Point2D{points[i][0], points[i][1]};
        });
        return 1;
    });
}

VSDK_API int VSDK_SetMeshVertex(unsigned m, unsigned j, const float p[3]) {
    return WithMesh(m, [=](Model& model, MeshShape& mesh) {
        if (p == nullptr || j >= static_cast<uint32_t>(mesh.GetVertexList().Size())) return 0;
        if (!AreFiniteEntries(model, "Vertices", p, 1, kPointWidth)) return 0;
        (*mesh.GetVertexData())[j] = ToPoint(p);
        ReportChange(model);
        return 1;
    });
}

VSDK_API int VSDK_SetMeshNormal(unsigned m, unsigned j, const float v[3]) {
    return WithMesh(m, [=](Model& model, MeshShape& mesh) {
        if (v == nullptr || j >= static_cast<uint32_t>(mesh.GetNormalList().Size())) return 0;
        if (!AreFiniteEntries(model, "Normals", v, 1, kPointWidth)) return 0;
        (*mesh.GetNormalData())[j] = Normalize(ToPoint(v));
        return 1;
    });
}

VSDK_API int VSDK_SetMeshTriangle(unsigned m, unsigned t, const int v[3]) {
    return WithMesh(m, [=](Model& model, MeshShape& mesh) {
        // In 64 bits, so that no t wraps round to an entry inside the list.
        const uint64_t first = 3 * static_cast<uint64_t>(t);
        if (v == nullptr || first + 2 >= static_cast<uint64_t>(mesh.GetIndexList().Size()))
            return 0;
        const auto vertexCount = static_cast<uint32_t>(mesh.GetVertexList().Size());
        for (int k = 0; k < 3; ++k) {
            if (static_cast<uint32_t>(v[k]) >= vertexCount) return 0;
        }
        Array<uint32_t>& indices = *mesh.GetIndexData();
        for (uint32_t k = 0; k < 3; ++k)
            indices[static_cast<uint32_t>(first) + k] = static_cast<uint32_t>(v[k]);
        ReportChange(model);
        return 1;
    });
}

VSDK_API int VSDK_AddMeshIndexedFace(unsigned m, unsigned n, const int v[], int base) {
    return WithMesh(m, [=](Model& model, MeshShape& mesh) {
        if (n <= 2) return 1;
        if (v == nullptr || !Fits(mesh.GetIndexList().Size(), FanIndexCount(n))) return 0;
        // Unsigned, so that any index and base subtract without overflow; what names no
        // vertex is skipped by the mesh.
        auto shifted = [&](unsigned i) {
            return static_cast<uint32_t>(v[i]) - static_cast<uint32_t>(base);
        };
        Array<uint32_t>& indices = *mesh.GetIndexData();
        for (unsigned i = 1; i + 1 < n; ++i) {
            indices.Append(shifted(0));
            indices.Append(shifted(i));
            indices.Append(shifted(i + 1));
        }
        ReportChange(model);
        return 1;
    });
}

VSDK_API int VSDK_AddMeshFace(unsigned m, unsigned n, const float p[][3], const float normals[][3],
                              const float uv[][2]) {
    return WithMesh(m, [=](Model& model, MeshShape& mesh) {
        if (n <= 2 || p == nullptr) return 0;
        const uint64_t added = FanIndexCount(n);
        const int32_t channelSize = model.mapChannel.IsEmpty() ? 0 : model.mapChannel->Size();
        if (!Fits(mesh.GetVertexList().Size(), added) ||
            !Fits(mesh.GetNormalList().Size(), added) || !Fits(mesh.GetIndexList().Size(), added) ||
            !Fits(channelSize, added))
            return 0;
        if (!AreFiniteEntries(model, "Vertices", p[0], n, kPointWidth) ||
            (normals && !AreFiniteEntries(model, "Normals", normals[0], n, kPointWidth)) ||
            (uv && !AreFiniteEntries(model, "Map points", uv[0], n, kMapPointWidth)))
            return 0;
        Array<Point3D>& vertices = *mesh.GetVertexData();
        Array<Point3D>& normalList = *mesh.GetNormalData();
        Array<uint32_t>& indices = *mesh.GetIndexData();
        Array<Point2D>& channel = *model.mapChannel.GetOrCreate();
        for (unsigned i = 1; i + 1 < n; ++i) {
            const unsigned corners[3] = {0, i, i + 1};
            const auto first = static_cast<uint32_t>(vertices.Size());
            for (uint32_t k = 0; k < 3; ++k)
                indices.Append(first + k);
            for (const unsigned c : corners)
                vertices.Append(ToPoint(p[c]));
            for (const unsigned c : corners)
                normalList.Append(normals ? Normalize(ToPoint(normals[c])) : kDefaultNormal);
            for (const unsigned c : corners)
                channel.Append(uv ? Point2D{uv[c][0], uv[c][1]} : kDefaultMapPoint);
        }
        ReportChange(model);
        return 1;
    });
}

}  // extern "C"
