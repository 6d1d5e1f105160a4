// face_frames.cpp: the frames of tree hits on meshes, filled without the shape's general path.
// Built with the tree from the models as they stand; the queries only read it afterwards.
#include "environments/face_frames.h"

#include "scene/model.h"
#include "surfaces/surface.h"

namespace vsdk {

void FaceFrames::Build(const Array<Handle<Model>>& models,
                       const ElementMap& elements, bool keepFaces) {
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
    for (uint32_t i = 0; i < modelCount; ++i) {
        const MeshShape* mesh = meshOf(static_cast<int32_t>(i));
        if (mesh != nullptr && mesh->HasFlatFrames()) m_meshes[i] = mesh;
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
    if (!keepFaces) return;
    m_faces.resize(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        const SceneElement& entry = elements[i];
        const MeshShape* mesh = meshOf(entry.model);
        if (mesh == nullptr) continue;
        PlacedFace placed;
        mesh->PlaceFace(entry.element, models[static_cast<uint32_t>(entry.model)]->frame, placed);
        if (!placed.placed) continue;
        Face& face = m_faces[i];
        for (int k = 0; k < 3; ++k)
            face.corners[k] = placed.corners[k];
        // The axes the placed face's frame was built from.
        face.axes = MeshShape::AxesFromCorners(placed.corners);
        face.placed = 1;
    }
}

void FaceFrames::Clear() {
    m_placed.clear();
    m_placed.shrink_to_fit();
    m_faces.clear();
    m_faces.shrink_to_fit();
    m_meshes.clear();
    m_meshes.shrink_to_fit();
}

Transform FaceFrames::FrameOffKeptFaces(const Model& model, int32_t modelIndex, int32_t merged,
                                        const SurfaceParameters& parameters) const {
    const auto at = static_cast<size_t>(merged);
    if (merged >= 0 && at < m_faces.size() && m_faces[at].placed != 0) {
        const Face& face = m_faces[at];
        PlacedFace placed;
        for (int k = 0; k < 3; ++k)
            placed.corners[k] = face.corners[k];
        placed.frame = FrameOnFace(face, parameters);
        placed.placed = true;
        return MeshShape::FrameOnPlacedFace(placed, parameters);
    }
    const MeshShape* mesh = modelIndex >= 0 && static_cast<size_t>(modelIndex) < m_meshes.size()
                                ? m_meshes[static_cast<size_t>(modelIndex)]
                                : nullptr;
    if (mesh == nullptr) {
        return (*model.surface)
            .GetShape()
            ->GetTransformedFrameAtParameter(parameters, model.frame, nullptr);
    }
    return mesh->FlatFrameAt(parameters, model.frame, nullptr);
}

}  // namespace vsdk
