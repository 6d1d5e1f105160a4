// face_frames.cpp: the frames of tree hits on meshes, filled without the shape's general path.
// Built with the tree from the models as they stand; the queries only read it afterwards.
#include "environments/face_frames.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "scene/model.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

// Whether placement holds the identity's very numbers (+0 off the diagonal and in the
// translation). Placing a finite corner then adds +0 to each coordinate, which keeps it
// but for turning −0 into +0.
bool IsPlainPlacement(const Transform& placement) {
    static_assert(offsetof(Transform, translation) == sizeof(Transform::m));
    static constexpr float kPlain[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    return std::memcmp(&placement, kPlain, sizeof kPlain) == 0;
}

bool AllFinite(const Array<Point3D>& vertices) {
    for (int32_t i = 0; i < vertices.Size(); ++i) {
        const Point3D& v = vertices[static_cast<uint32_t>(i)];
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    }
    return true;
}

// MeshShape::FlatFrameAt bit for bit under a plain placement, for a mesh of finite vertices
// and barycentric parameters: no matrix product per corner. False (frame unset) for a
// triangle that names no vertex, which the shape's own path answers.
bool PlainFlatFrame(const MeshShape& mesh, const SurfaceParameters& p, const FaceAxes& axes,
                    Transform& frame) {
    const Array<uint32_t>& indices = mesh.GetIndexList();
    const Array<Point3D>& vertices = mesh.GetVertexList();
    const auto t = static_cast<uint32_t>(p.element);
    if (p.element < 0 || t >= static_cast<uint32_t>(indices.Size()) / 3) return false;
    const uint32_t* corner = indices.Data() + 3 * t;
    const auto count = static_cast<uint32_t>(vertices.Size());
    if (corner[0] >= count || corner[1] >= count || corner[2] >= count) return false;
    const Point3D zero{0, 0, 0};
    const Point3D c0 = vertices.Data()[corner[0]] + zero;
    const Point3D c1 = vertices.Data()[corner[1]] + zero;
    const Point3D c2 = vertices.Data()[corner[2]] + zero;
    Point3D x, y;
    axes.Tangents(x, y);
    frame.SetColumn(0, x);
    frame.SetColumn(1, y);
    frame.SetColumn(2, axes.normal);
    frame.translation = c0 * p.u + c1 * p.v + c2 * (1.0f - p.u - p.v);
    return true;
}

}  // namespace

void FaceFrames::Build(const Array<Handle<Model>>& models,
                       const std::vector<SceneElement>& elements, bool keepAxes) {
    Clear();
    const auto modelCount = static_cast<uint32_t>(models.Size());
    // Only the model's own shape: an aggregate around a mesh answers for itself.
    const auto meshOf = [&](int32_t model) -> const MeshShape* {
        if (model < 0 || static_cast<uint32_t>(model) >= modelCount) return nullptr;
        const Handle<Model>& cell = models[static_cast<uint32_t>(model)];
        if (cell.IsEmpty() || cell->surface.IsEmpty()) return nullptr;
        return dynamic_cast<const MeshShape*>((*cell->surface).GetShape());
    };
    m_meshes.assign(modelCount, nullptr);
    m_finiteMeshes.assign(modelCount, 0);
    bool anyFlat = false;
    for (uint32_t i = 0; i < modelCount; ++i) {
        const MeshShape* mesh = meshOf(static_cast<int32_t>(i));
        if (mesh != nullptr && mesh->HasFlatFrames()) {
            m_meshes[i] = mesh;
            anyFlat = true;
        }
    }
    if (elements.size() <= kMostPlacedFaces) {
        m_placed.resize(elements.size());
        for (size_t i = 0; i < elements.size(); ++i) {
            const SceneElement& entry = elements[i];
            const MeshShape* mesh = meshOf(entry.model);
            if (mesh == nullptr) continue;
            mesh->PlaceFace(entry.element, models[static_cast<uint32_t>(entry.model)]->frame,
                            m_placed[i]);
        }
        return;
    }
    if (!keepAxes || !anyFlat) return;
    for (uint32_t i = 0; i < modelCount; ++i)
        m_finiteMeshes[i] = m_meshes[i] != nullptr && AllFinite(m_meshes[i]->GetVertexList());
    m_axes.resize(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        const SceneElement& entry = elements[i];
        if (entry.model < 0 || static_cast<uint32_t>(entry.model) >= modelCount) continue;
        const MeshShape* mesh = m_meshes[static_cast<size_t>(entry.model)];
        if (mesh == nullptr) continue;
        Point3D corners[3];
        mesh->PlaceCorners(entry.element, models[static_cast<uint32_t>(entry.model)]->frame,
                           corners);
        m_axes[i] = MeshShape::AxesFromCorners(corners);
    }
}

void FaceFrames::Clear() {
    m_placed.clear();
    m_placed.shrink_to_fit();
    m_meshes.clear();
    m_meshes.shrink_to_fit();
    m_finiteMeshes.clear();
    m_finiteMeshes.shrink_to_fit();
    m_axes.clear();
    m_axes.shrink_to_fit();
}

Transform FaceFrames::FrameOffPlacedFaces(const Model& model, int32_t modelIndex, int32_t merged,
                                          const SurfaceParameters& parameters) const {
    const MeshShape* mesh = modelIndex >= 0 && static_cast<size_t>(modelIndex) < m_meshes.size()
                                ? m_meshes[static_cast<size_t>(modelIndex)]
                                : nullptr;
    if (mesh == nullptr) {
        return (*model.surface)
            .GetShape()
            ->GetTransformedFrameAtParameter(parameters, model.frame, nullptr);
    }
    const auto at = static_cast<size_t>(merged);
    const FaceAxes* axes = merged >= 0 && at < m_axes.size() ? &m_axes[at] : nullptr;
    // Most scenes leave their meshes where they were modelled.
    Transform frame;
    if (axes != nullptr && parameters.IsTriangle() &&
        m_finiteMeshes[static_cast<size_t>(modelIndex)] != 0 && IsPlainPlacement(model.frame) &&
        PlainFlatFrame(*mesh, parameters, *axes, frame)) {
        return frame;
    }
    return mesh->FlatFrameAt(parameters, model.frame, axes);
}

}  // namespace vsdk
