// surface_instance.h: "Surface Instance", a surface standing for another surface of the scene.
// Setting its label binds the active scene's surface of that label; it stores no label itself.
#pragma once

#include <cstdint>

#include "surfaces/surface.h"

namespace vsdk {

/// A surface that forwards every query and edit to its target, a surface of the active
/// scene's "./Instances/Surface/" list chosen by label. Without a target it answers like
/// the null surface and refuses every edit. The target is a reference: it stays bound when
/// that surface leaves the scene or is relabelled, until a label is set again.
///
/// Binding needs a kernel (for its active scene and its log). Not registered at start-up,
/// an instance gets its kernel from whoever constructs it; without one it binds nothing and
/// writes its warnings to the process log.
class SurfaceInstance final : public Surface {
  public:
    explicit SurfaceInstance(Kernel* kernel = nullptr);
    ~SurfaceInstance() override;

    Kernel* GetKernel() const { return m_kernel; }
    void SetKernel(Kernel* kernel) { m_kernel = kernel; }

    String GetName() const override;
    String GetVersion() const override;
    Handle<Module> Clone() const override;
    /// The target's label, or "Surface Instance" without a labelled target.
    String GetLabel() const override;
    /// Binds the first surface of the active scene that matches label and logs a warning
    /// (unbinding) when none does.
    void SetLabel(const String& label) override;
    bool MatchesLabel(const String& text) const override;
    /// The target's label storage; without a target the cell is first given a new null
    /// surface of its own, so the shared null surface is never written.
    String& GetLabelRef() override;
    /// The target's label, the shared null surface's without a target.
    const String& GetLabelRefConst() const override;

    Handle<Surface>* GetInstancedSurfaceCell() override;
    GeometryPrimitive* GetShape() const override;
    bool SetShape(const Handle<GeometryPrimitive>& shape) override;
    bool GetBounds(Point3D& min, Point3D& max) const override;
    bool IntersectNearest(const Ray& ray, Transform& frame, int32_t& element) const override;
    uint32_t IntersectAll(const Ray& ray, Array<Transform>& frames,
                          Array<int32_t>& elements) const override;
    bool IsOccluded(const Ray& ray) const override;
    float GetIntersectionCost() const override;
    bool ApplyTransform(const Transform& t) override;
    bool Subdivide(Array<Point2D>* channel) override;
    bool FlipNormals(Array<Point2D>* channel) override;
    bool WeldVertices(float tolerance, Array<Point2D>* channel) override;
    bool AreSmoothNeighbours(int32_t a, int32_t b) const override;

  private:
    /// Whether binding surface would make this instance its own target, directly or through
    /// a chain of instances: its queries would never end.
    bool WouldReferToItself(const Surface& surface) const;

    Kernel* m_kernel = nullptr;
    Handle<Surface> m_target;
};

}  // namespace vsdk
