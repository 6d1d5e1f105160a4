// surface_instance.cpp: binding a "Surface Instance" by label and forwarding to its target.
// An empty target cell reads as the shared null surface, so queries need no test for it.
#include "surfaces/surface_instance.h"

#include "foundation/log_stream.h"
#include "module/kernel_log.h"
#include "module/kernel_lookup.h"
#include "module/process_state.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = "Surface Instance";
constexpr const char* kModuleVersion = "1.02";

/// The surface that surface stands for when it is a bound instance, else null.
const Surface* InstancedSurface(const Surface& surface) {
    // GetInstancedSurfaceCell only hands out the cell; nothing is written here.
    Handle<Surface>* cell = const_cast<Surface&>(surface).GetInstancedSurfaceCell();
    return cell == nullptr || cell->IsEmpty() ? nullptr : cell->Get();
}

}  // namespace

SurfaceInstance::SurfaceInstance(Kernel* kernel) : m_kernel(kernel) {}
SurfaceInstance::~SurfaceInstance() = default;

String SurfaceInstance::GetName() const {
    return kModuleName;
}
String SurfaceInstance::GetVersion() const {
    return kModuleVersion;
}

Handle<Module> SurfaceInstance::Clone() const {
    return Handle<Module>(new SurfaceInstance(*this));
}

String SurfaceInstance::GetLabel() const {
    if (!m_target.IsEmpty() && !m_target->GetLabelRefConst().IsEmpty()) return m_target->GetLabel();
    return GetName();
}

void SurfaceInstance::SetLabel(const String& label) {
    LogStream& log = m_kernel != nullptr ? GetKernelLog(*m_kernel) : *GetProcessLog();
    for (const Handle<Surface>& entry : GetActiveSurfaceInstances(m_kernel)) {
        if (!entry->MatchesLabel(label) || WouldReferToItself(*entry)) continue;
        m_target = entry;
        return;
    }
    m_target.Reset();
    log << "Warning: Surface \"" << label << "\" does not exist - can not create instance!\n";
}

bool SurfaceInstance::MatchesLabel(const String& text) const {
    if (!m_target.IsEmpty() && !m_target->GetLabelRefConst().IsEmpty())
        return m_target->MatchesLabel(text);
    return text == kModuleName;
}

String& SurfaceInstance::GetLabelRef() {
    return m_target.GetOrCreate()->GetLabelRef();
}
const String& SurfaceInstance::GetLabelRefConst() const {
    return m_target->GetLabelRefConst();
}

Handle<Surface>* SurfaceInstance::GetInstancedSurfaceCell() {
    return &m_target;
}
GeometryPrimitive* SurfaceInstance::GetShape() const {
    return m_target->GetShape();
}

bool SurfaceInstance::SetShape(const Handle<GeometryPrimitive>& shape) {
    return !m_target.IsEmpty() && m_target->SetShape(shape);
}

bool SurfaceInstance::GetBounds(Point3D& min, Point3D& max) const {
    return m_target->GetBounds(min, max);
}

bool SurfaceInstance::IntersectNearest(const Ray& ray, Transform& frame, int32_t& element) const {
    return m_target->IntersectNearest(ray, frame, element);
}

uint32_t SurfaceInstance::IntersectAll(const Ray& ray, Array<Transform>& frames,
                                       Array<int32_t>& elements) const {
    return m_target->IntersectAll(ray, frames, elements);
}

bool SurfaceInstance::IsOccluded(const Ray& ray) const {
    return m_target->IsOccluded(ray);
}
float SurfaceInstance::GetIntersectionCost() const {
    return m_target->GetIntersectionCost();
}

bool SurfaceInstance::ApplyTransform(const Transform& t) {
    return !m_target.IsEmpty() && m_target->ApplyTransform(t);
}

bool SurfaceInstance::Subdivide(Array<Point2D>* channel) {
    return !m_target.IsEmpty() && m_target->Subdivide(channel);
}

bool SurfaceInstance::FlipNormals(Array<Point2D>* channel) {
    return !m_target.IsEmpty() && m_target->FlipNormals(channel);
}

bool SurfaceInstance::WeldVertices(float tolerance, Array<Point2D>* channel) {
    return !m_target.IsEmpty() && m_target->WeldVertices(tolerance, channel);
}

bool SurfaceInstance::AreSmoothNeighbours(int32_t a, int32_t b) const {
    return m_target->AreSmoothNeighbours(a, b);
}

bool SurfaceInstance::WouldReferToItself(const Surface& surface) const {
    // Follows the chain of targets from surface; the slow walker catches a cycle that does
    // not pass through this instance, so the walk always ends.
    const Surface* slow = &surface;
    const Surface* fast = &surface;
    while (fast != nullptr) {
        if (fast == this) return true;
        fast = InstancedSurface(*fast);
        if (fast == nullptr) return false;
        if (fast == this) return true;
        fast = InstancedSurface(*fast);
        slow = InstancedSurface(*slow);
        if (fast != nullptr && fast == slow) return false;
    }
    return false;
}

}  // namespace vsdk
