// face_frames.h: the frames of tree hits on meshes, filled without the shape's general path.
// Built with the tree from the models as they stand; the queries only read it afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "environments/build_threads.h"
#include "environments/tree_environment.h"
#include "environments/triangle_record.h"
#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/large_page_allocator.h"
#include "foundation/transform.h"
#include "geometry/mesh_shape.h"

namespace vsdk {

class Model;

/// What a tree keeps to fill its hits' frames: up to kMostPlacedFaces merged triangles,
/// each one's placed face (92 bytes a triangle); past that, while the tree keeps its triangle
/// records, each merged triangle's placed corners and face axes on one cache line (64 bytes);
/// and for each gathered model whose shape is a mesh with flat frames, that mesh. A hit's
/// frame is then its placed corners' weighted sum and the face's axes, the same bits as the
/// shape's own frame at the hit; what is not kept is worked out at the hit, still without the
/// shape's general path.
class FaceFrames {
  public:
    /// Scenes with more merged triangles keep the smaller faces, and only beside triangle
    /// records.
    static constexpr size_t kMostPlacedFaces = size_t(1) << 16;

    /// Reads the models and merged triangles (element i belongs to elements[i], an
    /// ElementMap or ElementRuns) as they stand now: a locked tree may outlive a move of its
    /// models. The kept faces are made on up to threads threads, the same on any number.
    template <class Elements>
    void Build(const Array<Handle<Model>>& models, const Elements& elements, bool keepFaces,
               uint32_t threads = 1);
    void Clear();

    /// The shape's frame at parameters (on its triangle parameters.element) of gathered
    /// model modelIndex under its placement; merged is the triangle's index among the
    /// merged ones, or −1 for a triangle that is not (a placed instance's).
    Transform FrameAt(const Model& model, int32_t modelIndex, int32_t merged,
                      const SurfaceParameters& parameters) const {
        const auto at = static_cast<size_t>(merged);
        if (merged >= 0 && at < m_placed.size() && m_placed[at].placed)
            return MeshShape::FrameOnPlacedFace(m_placed[at], parameters);
        if (merged >= 0 && at < m_faces.size() && m_faces[at].placed != 0 &&
            parameters.IsTriangle()) {
            return FrameOnFace(m_faces[at], parameters);
        }
        return FrameOffKeptFaces(model, modelIndex, merged, parameters);
    }

    /// Points a tree's hit tables at what a fill reads first for a hit on merged triangle i:
    /// elements[i] (none for null: origins kept in runs), then the entry of i that FrameAt
    /// reads (none where nothing is kept).
    void SetHitTables(HitTables& tables, const SceneElement* elements) const {
        tables.Set(0, elements, sizeof(SceneElement));
        if (!m_placed.empty()) {
            tables.Set(1, m_placed.data(), sizeof(PlacedFace));
        } else {
            tables.Set(1, m_faces.empty() ? nullptr : m_faces.data(), sizeof(Face));
        }
    }

    /// Asks for the lines FrameAt will read for merged, so that a caller that looks the
    /// triangle up elsewhere first waits for both at once.
    // Always inline: to the compiler a function that only prefetches has no effect, and it
    // drops a call to one it has not inlined.
    [[gnu::always_inline]] void Prefetch(int32_t merged) const {
        const auto at = static_cast<size_t>(merged);
        if (merged < 0) return;
        if (at < m_placed.size()) {
            const auto* bytes = reinterpret_cast<const char*>(&m_placed[at]);
            __builtin_prefetch(bytes);
            __builtin_prefetch(bytes + sizeof(PlacedFace) - 1);
        } else if (at < m_faces.size()) {
            __builtin_prefetch(&m_faces[at]);
        }
    }

  private:
    /// One merged triangle's placed corners and face axes; placed is 0 when its frame turns
    /// with the point (shading normals) or it lies on no mesh.
    struct alignas(64) Face {
        Point3D corners[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        FaceAxes axes;
        uint32_t placed = 0;
    };
    static_assert(sizeof(Face) == 64, "a face fills one cache line");

    /// MeshShape::FrameOnPlacedFace of the face for barycentric parameters.
    static Transform FrameOnFace(const Face& face, const SurfaceParameters& p) {
        Point3D x, y;
        face.axes.Tangents(x, y);
        Transform frame;
        frame.SetColumn(0, x);
        frame.SetColumn(1, y);
        frame.SetColumn(2, face.axes.normal);
        frame.translation =
            face.corners[0] * p.u + face.corners[1] * p.v + face.corners[2] * (1.0f - p.u - p.v);
        return frame;
    }
    /// FrameAt for a triangle without a kept face, or for parameters of the unit square.
    Transform FrameOffKeptFaces(const Model& model, int32_t modelIndex, int32_t merged,
                                const SurfaceParameters& parameters) const;

    std::vector<PlacedFace> m_placed;
    /// On large pages: hits reach their faces at random through megabytes. Build writes
    /// every face.
    std::vector<Face, UnfilledLargePageAllocator<Face>> m_faces;
    std::vector<const MeshShape*> m_meshes;
};

}  // namespace vsdk
