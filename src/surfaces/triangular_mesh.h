// triangular_mesh.h: the surface module "Triangular Mesh", an indexed triangle mesh in a model.
// One object with two bases: its MeshShape holds the geometry, the Surface part is its handle.
#pragma once

#include <cstdint>

#include "foundation/log_stream.h"
#include "geometry/mesh_shape.h"
#include "module/named_module.h"
#include "module/parameter_table.h"
#include "surfaces/shape_surface.h"

namespace vsdk {

/// A triangle mesh carried by a model. Parameters, in listing order:
///   "Vertex List"   Point3D List (2001)         empty  the live vertex list
///   "Normal List"   Point3D List (2001)         empty  the live normal list
///   "Index List"    Triangle Index List (2002)  empty  the live index list, three per triangle
///   "Smooth"        Boolean                     false  whether the normal list is not empty
///   "AA Tolerance"  Real, degrees               15     smoothing angle of AreSmoothNeighbours
/// A list value handed out by get refers to the mesh's own list: it lives as long as the
/// mesh and sees later changes. A set copies the given list.
///
/// Commands: "./Smoothing/Flat", "./Smoothing/Smooth" and "./Smoothing/Smooth " + degrees,
/// accepted but not listed by GetCommandNames.
///
/// Index lists are taken as given; triangles naming a missing vertex are skipped by every
/// query (see MeshShape), and after each list set or command that leaves such triangles
/// behind a changed list the module writes one "Warning: " line.
///
/// The elements of ray hits are the triangle indices; IntersectAll reports every hit in
/// triangle order. Ray queries and AreSmoothNeighbours only read the mesh and may run on
/// many threads at once.
class TriangularMesh final
    : public NamedModule<TriangularMesh, ShapeSurface<MeshShape, TabledModule<Surface>>> {
  public:
    static constexpr const char* kName = "Triangular Mesh";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kSurface;

    static constexpr float kDefaultAATolerance = 15.0f;

    TriangularMesh() = default;
    /// Pre-sized lists of zeros: vertexCount vertices, normalCount normals, three indices
    /// per triangle; the corner flag clear.
    TriangularMesh(uint32_t vertexCount, uint32_t normalCount, uint32_t triangleCount);

    // Module. Clone (NamedModule's copy) copies the lists, the corner flag, the label, the
    // shape cell and the tolerance; the edge data is rebuilt on demand.

    /// Empty: the smoothing commands are not listed.
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;
    /// A list get hands out the live list.
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    /// A set other than "AA Tolerance" reports skipped triangles to the context's log.
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

    // Surface.

    /// The triangle count.
    float GetIntersectionCost() const override;
    /// MeshShape::ApplyTransform; true.
    bool ApplyTransform(const Transform& frame) override;
    /// Loop subdivision; a per-vertex or per-corner channel follows the new vertices or
    /// corners. True.
    bool Subdivide(Array<Point2D>* channel) override;
    /// Reverses the winding; a channel with one entry per index swaps corners 1 and 2. True.
    bool FlipNormals(Array<Point2D>* channel) override;
    /// Welds vertices closer than tolerance; a per-vertex channel becomes per corner when
    /// anything merged, so every corner keeps its coordinate. True.
    bool WeldVertices(float tolerance, Array<Point2D>* channel) override;
    /// Whether the edge between triangles a and b needs no antialiasing: their nearest
    /// corners have shading normals within the tolerance and do not step apart along
    /// them. Always false with a tolerance of 0.
    bool AreSmoothNeighbours(int32_t a, int32_t b) const override;

    // The mesh module's own operations.

    float GetAATolerance() const { return m_aaTolerance; }
    void SetAATolerance(float degrees) { m_aaTolerance = degrees; }
    /// The corner flag after a list is replaced: set when the normal list is not empty,
    /// its count differs from the vertex count and equals the index count.
    void UpdateCornerFlag();
    /// Writes one "Warning: " line naming the mesh to log when the vertex or index list
    /// changed since the last report and some triangles name missing vertices.
    void ReportSkippedTriangles(LogStream& log);

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    /// The log of the kernel that heads context, else the process log.
    static LogStream& FindLog(ModuleGroup* context);
    /// Replaces the list named name by the list of a List value; false for another type.
    bool SetList(const String& name, const ParameterValue& value);

    float m_aaTolerance = kDefaultAATolerance;
};

}  // namespace vsdk
