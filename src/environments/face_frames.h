// face_frames.h: the frames of tree hits on flat meshes, filled without asking the shape.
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

/// For each gathered model whose shape is a mesh with flat frames, that mesh; and, when
/// kept, the axes of each merged triangle (24 bytes a triangle) and, for up to
/// kMostPlacedCorners merged triangles, their placed corners (36 bytes more). A hit's frame
/// is its placed corners' weighted sum and the face's axes, the same bits as the shape's
/// own frame at the hit; what is not kept is worked out at the hit, still without the
/// shape's general path.
class FaceFrames {
  public:
    /// Scenes with more merged triangles place each hit's corners when it is met.
    static constexpr size_t kMostPlacedCorners = size_t(1) << 16;

    /// Reads the models and merged triangles (element i belongs to elements[i]) as they
    /// stand now: a locked tree may outlive a move of its models.
    void Build(const Array<Handle<Model>>& models, const std::vector<SceneElement>& elements,
               bool keepAxes);
    void Clear();

    /// The shape's frame at parameters (on its triangle parameters.element) of gathered
    /// model modelIndex under its placement; merged is the triangle's index among the
    /// merged ones, or −1 for a triangle that is not (a placed instance's).
    Transform FrameAt(const Model& model, int32_t modelIndex, int32_t merged,
                      const SurfaceParameters& parameters) const;

  private:
    std::vector<const MeshShape*> m_meshes;
    std::vector<FaceAxes> m_axes;
    /// Three per merged triangle, when kept.
    std::vector<Point3D> m_corners;
};

}  // namespace vsdk
