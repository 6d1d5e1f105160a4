// face_frames.cpp: the frames of tree hits on meshes, filled without the shape's general path.
// Built with the tree from the models as they stand; the queries only read it afterwards.
#include "environments/face_frames.h"

#include <algorithm>

#include "scene/model.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

// Merged triangles a thread places at a time.
constexpr size_t kFacesPerChunk = 16384;

}  // namespace

template <class Elements>
void FaceFrames::Build(const Array<Handle<Model>>& models, const Elements& elements, bool keepFaces,
                       uint32_t threads) {
    Clear();
    const auto modelCount = static_cast<uint32_t>(models.Size());
    // Only the model's own shape: an aggregate around a mesh answers for itself. Looked up
    // once a model.
    std::vector<const MeshShape*> shapes(modelCount, nullptr);
    m_meshes.assign(modelCount, nullptr);
    for (uint32_t i = 0; i < modelCount; ++i) {
        const Handle<Model>& cell = models[i];
        if (cell.IsEmpty() || cell->surface.IsEmpty()) continue;
        shapes[i] = dynamic_cast<const MeshShape*>((*cell->surface).GetShape());
        if (shapes[i] != nullptr && shapes[i]->HasFlatFrames()) m_meshes[i] = shapes[i];
    }
    const auto meshOf = [&](int32_t model) -> const MeshShape* {
        if (model < 0 || static_cast<uint32_t>(model) >= modelCount) return nullptr;
        return shapes[static_cast<uint32_t>(model)];
    };
    if (elements.size() <= kMostPlacedFaces) {
        m_placed.resize(elements.size());
        for (size_t i = 0; i < elements.size(); ++i) {
            const SceneElement entry = elements[i];
            const MeshShape* mesh = meshOf(entry.model);
            if (mesh == nullptr) continue;
            mesh->PlaceFace(entry.element, models[static_cast<uint32_t>(entry.model)]->frame,
                            m_placed[i]);
        }
        return;
    }
    if (!keepFaces) return;
    m_faces.resize(elements.size());
    // Each face written once, by the thread of its chunk.
    BuildThreads workers(threads);
    const auto chunks =
        static_cast<uint32_t>((elements.size() + kFacesPerChunk - 1) / kFacesPerChunk);
    workers.ForChunks(chunks, [&](uint32_t chunk) {
        const size_t end = std::min(elements.size(), (size_t{chunk} + 1) * kFacesPerChunk);
        // The placed faces' axes are made four at a time; a last group short of four repeats
        // its first face.
        const Point3D* corners[4];
        FaceAxes* axes[4];
        int grouped = 0;
        for (size_t i = size_t{chunk} * kFacesPerChunk; i < end; ++i) {
            const SceneElement entry = elements[i];
            Face& face = m_faces[i];
            face = Face();
            const MeshShape* mesh = meshOf(entry.model);
            // PlaceFace's placed faces (a skipped triangle's too), without the frame it
            // builds: the axes are kept instead.
            if (mesh == nullptr ||
                !(mesh->HasFlatFrames() || mesh->IsTriangleSkipped(entry.element))) {
                continue;
            }
            mesh->PlaceCorners(entry.element, models[static_cast<uint32_t>(entry.model)]->frame,
                               face.corners);
            face.placed = 1;
            corners[grouped] = face.corners;
            axes[grouped] = &face.axes;
            if (++grouped == 4) {
                MeshShape::AxesFromCornersOfFour(corners, axes);
                grouped = 0;
            }
        }
        if (grouped == 0) return;
        for (int k = grouped; k < 4; ++k) {
            corners[k] = corners[0];
            axes[k] = axes[0];
        }
        MeshShape::AxesFromCornersOfFour(corners, axes);
    });
}

template void FaceFrames::Build(const Array<Handle<Model>>&, const ElementMap&, bool, uint32_t);
template void FaceFrames::Build(const Array<Handle<Model>>&, const ElementRuns&, bool, uint32_t);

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
