// face_frames.cpp: the frames of tree hits on meshes, filled without the shape's general path.
// Built with the tree from the models as they stand; the queries only read it afterwards.
#include "environments/face_frames.h"

#include "scene/model.h"
#include "surfaces/surface.h"

namespace vsdk {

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
    return mesh->FlatFrameAt(parameters, model.frame,
                             merged >= 0 && at < m_axes.size() ? &m_axes[at] : nullptr);
}

}  // namespace vsdk
