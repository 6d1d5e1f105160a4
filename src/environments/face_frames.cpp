// face_frames.cpp: the frames of tree hits on flat meshes, filled without asking the shape.
// Built with the tree from the models as they stand; the queries only read it afterwards.
#include "environments/face_frames.h"

#include <algorithm>

#include "scene/model.h"
#include "surfaces/surface.h"

namespace vsdk {

void FaceFrames::Build(const Array<Handle<Model>>& models,
                       const std::vector<SceneElement>& elements, bool keepAxes) {
    Clear();
    const auto modelCount = static_cast<uint32_t>(models.Size());
    m_meshes.assign(modelCount, nullptr);
    bool anyFlat = false;
    for (uint32_t i = 0; i < modelCount; ++i) {
        if (models[i].IsEmpty() || models[i]->surface.IsEmpty()) continue;
        // Only the model's own shape: an aggregate around a mesh answers for itself.
        const auto* mesh = dynamic_cast<const MeshShape*>((*models[i]->surface).GetShape());
        if (mesh != nullptr && mesh->HasFlatFrames()) {
            m_meshes[i] = mesh;
            anyFlat = true;
        }
    }
    if (!keepAxes || !anyFlat) return;
    m_axes.resize(elements.size());
    const bool keepCorners = elements.size() <= kMostPlacedCorners;
    if (keepCorners) m_corners.resize(3 * elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        const SceneElement& entry = elements[i];
        if (entry.model < 0 || static_cast<uint32_t>(entry.model) >= modelCount) continue;
        const MeshShape* mesh = m_meshes[static_cast<size_t>(entry.model)];
        if (mesh == nullptr) continue;
        Point3D corners[3];
        mesh->PlaceCorners(entry.element, models[static_cast<uint32_t>(entry.model)]->frame,
                           corners);
        m_axes[i] = MeshShape::AxesFromCorners(corners);
        if (keepCorners) std::copy(corners, corners + 3, m_corners.begin() + 3 * i);
    }
}

void FaceFrames::Clear() {
    m_meshes.clear();
    m_meshes.shrink_to_fit();
    m_axes.clear();
    m_axes.shrink_to_fit();
    m_corners.clear();
    m_corners.shrink_to_fit();
}

Transform FaceFrames::FrameAt(const Model& model, int32_t modelIndex, int32_t merged,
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
    if (merged >= 0 && 3 * at < m_corners.size())
        return MeshShape::FrameOnFace(m_axes[at], &m_corners[3 * at], parameters);
    Point3D corners[3];
    mesh->PlaceCorners(parameters.element, model.frame, corners);
    const FaceAxes axes =
        merged >= 0 && at < m_axes.size() ? m_axes[at] : MeshShape::AxesFromCorners(corners);
    return MeshShape::FrameOnFace(axes, corners, parameters);
}

}  // namespace vsdk
