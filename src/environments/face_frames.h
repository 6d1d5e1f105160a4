// face_frames.h: the frames of tree hits on meshes, filled without the shape's general path.
// Built with the tree from the models as they stand; the queries only read it afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "environments/tree_environment.h"
#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/transform.h"
#include "geometry/mesh_shape.h"

namespace vsdk {

class Model;

/// What a tree keeps to fill its hits' frames: up to kMostPlacedFaces merged triangles,
/// each one's placed face (92 bytes a triangle); past that, for each gathered model whose
/// shape is a mesh with flat frames, that mesh and, when kept, each merged triangle's axes
/// (24 bytes). A hit's frame is then its placed corners' weighted sum and the face's axes,
/// the same bits as the shape's own frame at the hit; what is not kept is worked out at the
/// hit, still without the shape's general path.
class FaceFrames {
  public:
    /// Scenes with more merged triangles place each hit's corners when it is met.
    static constexpr size_t kMostPlacedFaces = size_t(1) << 16;

    /// Reads the models and merged triangles (element i belongs to elements[i]) as they
    /// stand now: a locked tree may outlive a move of its models.
    void Build(const Array<Handle<Model>>& models, const std::vector<SceneElement>& elements,
               bool keepAxes);
    void Clear();

    /// The shape's frame at parameters (on its triangle parameters.element) of gathered
    /// model modelIndex under its placement; merged is the triangle's index among the
    /// merged ones, or −1 for a triangle that is not (a placed instance's).
    Transform FrameAt(const Model& model, int32_t modelIndex, int32_t merged,
                      const SurfaceParameters& parameters) const {
        const auto at = static_cast<size_t>(merged);
        if (merged >= 0 && at < m_placed.size() && m_placed[at].placed)
            return MeshShape::FrameOnPlacedFace(m_placed[at], parameters);
        return FrameOffPlacedFaces(model, modelIndex, merged, parameters);
    }

  private:
    /// FrameAt for a triangle without a placed face.
    Transform FrameOffPlacedFaces(const Model& model, int32_t modelIndex, int32_t merged,
                                  const SurfaceParameters& parameters) const;

    std::vector<PlacedFace> m_placed;
    std::vector<const MeshShape*> m_meshes;
    /// Per gathered model: 1 when its flat mesh's vertices are all finite.
    std::vector<uint8_t> m_finiteMeshes;
    std::vector<FaceAxes> m_axes;
};

}  // namespace vsdk
