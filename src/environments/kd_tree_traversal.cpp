// kd_tree_traversal.cpp: the stackless walk from leaf to leaf through the neighbour links.
// Each query thread stamps triangles in its own mailbox so a shared triangle is tested once.
#include <cfloat>
#include <cmath>

#include "environments/kd_tree.h"

namespace vsdk {

namespace {

float Axis(const Point3D& p, int k) {
    return k == 0 ? p.x : (k == 1 ? p.y : p.z);
}
void SetAxis(Point3D& p, int k, float value) {
    (k == 0 ? p.x : (k == 1 ? p.y : p.z)) = value;
}
bool IsFinite(const Point3D& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
// A walk cannot visit more leaves than this without a fault in the links.
constexpr uint32_t kMaxSteps = 1u << 24;

}  // namespace

KDTree::KDTree(const Handle<GeometryPrimitive>& held) : Aggregate(held) {}
KDTree::~KDTree() = default;

const KDTree& KDTree::Root() const {
    const KDTree* node = this;
    while (node->parent != nullptr)
        node = node->parent;
    return *node;
}

const KDTree* KDTree::Descend(const Point3D& point) const {
    const KDTree* node = this;
    while (node->childCount != 0)
        node = Axis(point, static_cast<int>(node->splitAxis)) > node->splitPosition
                   ? node->children[1].get()
                   : node->children[0].get();
    return node;
}

uint32_t KDTree::CountNodes() const {
    return childCount == 0 ? 1 : 1 + children[0]->CountNodes() + children[1]->CountNodes();
}
uint32_t KDTree::CountLeaves() const {
    return childCount == 0 ? 1 : children[0]->CountLeaves() + children[1]->CountLeaves();
}
uint32_t KDTree::GetDepth() const {
    return childCount == 0 ? 0 : 1 + std::max(children[0]->GetDepth(), children[1]->GetDepth());
}

bool KDTree::IsInside(const Point3D& point, float tolerance) const {
    for (int k = 0; k < 3; ++k) {
        const float p = Axis(point, k);
        if (!(p >= Axis(boxMin, k) - tolerance && p <= Axis(boxMax, k) + tolerance)) return false;
    }
    return true;
}

int KDTree::GetShapeType() const {
    return ShapeType::kKDTree;
}

bool KDTree::FindEntry(const Point3D& origin, const Point3D& direction, Point3D& entry) const {
    if (IsInside(origin, kTolerance)) {
        entry = origin;
        return true;
    }
    // Slab clipping in double precision, fractions compared by cross-multiplication.
    double nearNum = 0, nearDen = 0, farNum = 0, farDen = 0;
    for (int k = 0; k < 3; ++k) {
        const double a = double(Axis(origin, k)) - Axis(boxMin, k);
        const double w = double(Axis(boxMax, k)) - Axis(boxMin, k);
        const double c = Axis(direction, k);
        double n0, f0, d;
        if (c > 0) {
            n0 = -a;
            f0 = w - a;
            d = c;
        } else {
            n0 = a - w;
            f0 = a;
            d = -c;
        }
        if (k == 0 || n0 * nearDen > nearNum * d) {
            nearNum = n0;
            nearDen = d;
        }
        if (k == 0 || f0 * farDen < farNum * d) {
            farNum = f0;
            farDen = d;
        }
    }
    if (!(farNum * nearDen >= farDen * nearNum) || nearDen == 0) return false;
    const double t = nearNum / nearDen;
    entry = {float(origin.x + t * direction.x), float(origin.y + t * direction.y),
             float(origin.z + t * direction.z)};
    return true;
}

bool KDTree::Walk(const Ray& ray, bool anyHit, SurfaceParameters& hit, Point3D& point,
                  ElementMailbox* mailbox, HitFilter filter, const void* context) const {
    const KDTree& root = Root();
    if (!root.cache || root.cache->records.empty()) return false;
    const Point3D& O = ray.origin;
    const Point3D& D = ray.direction;
    if (!IsFinite(O) || !IsFinite(D) || (D.x == 0 && D.y == 0 && D.z == 0)) return false;
    Point3D entry;
    if (!root.FindEntry(O, D, entry)) return false;
    const TriangleRecord* records = root.cache->records.data();
    const Point3D relative = O - root.recordOrigin;
    const bool bounded = ray.openEnd == 0;
    const KDTree* endLeaf =
        bounded && root.IsInside(ray.end, kTolerance) ? root.Descend(ray.end) : nullptr;
    float tMax = bounded ? 1.0f : FLT_MAX;
    if (mailbox != nullptr) mailbox->BeginPass(static_cast<uint32_t>(root.cache->records.size()));
    bool recorded = false;
    const KDTree* leaf = root.Descend(entry);
    for (uint32_t step = 0; leaf != nullptr && step < kMaxSteps; ++step) {
        for (const int32_t e : leaf->elements) {
            if (mailbox != nullptr && !mailbox->Take(static_cast<uint32_t>(e))) continue;
            float t, u, v, facing;
            if (!IntersectRecord(records[e], relative, D, tMax, t, u, v, facing)) continue;
            if (filter != nullptr && !filter(context, e, t, facing)) continue;
            hit = {1.0f - u - v, u, e, SurfaceParameters::kTriangleFlag};
            if (anyHit) return true;
            tMax = t;
            recorded = true;
        }
        if (recorded) {
            point = O + D * tMax;
            // Confirmed on the closed leaf box: a nearer triangle would lie in a leaf
            // already walked.
            if (leaf->IsInside(point, 0.0f)) return true;
        }
        // The walk ends here; the recorded hit is the nearest of all tested.
        if (leaf == endLeaf) return recorded;
        int exit;
        float a[3], s[3];
        for (int k = 0; k < 3; ++k) {
            const float d = Axis(D, k);
            a[k] = d > 0 ? Axis(leaf->boxMax, k) - Axis(entry, k)
                         : Axis(entry, k) - Axis(leaf->boxMin, k);
            s[k] = d > 0 ? d : -d;
        }
        if (s[0] * a[1] > a[0] * s[1])
            exit = s[0] * a[2] > a[0] * s[2] ? 0 : 2;
        else
            exit = s[1] * a[2] > a[1] * s[2] ? 1 : 2;
        const float t = a[exit] / s[exit];
        const bool up = Axis(D, exit) > 0;
        for (int k = 0; k < 3; ++k)
            if (k != exit) SetAxis(entry, k, Axis(entry, k) + Axis(D, k) * t);
        SetAxis(entry, exit, up ? Axis(leaf->boxMax, exit) : Axis(leaf->boxMin, exit));
        const KDTree* next = leaf->links[2 * exit + (up ? 1 : 0)];
        leaf = next == nullptr ? nullptr : next->Descend(entry);
    }
    return recorded;
}

bool KDTree::IntersectNearest(const Ray& ray, SurfaceParameters& hit, Point3D& point,
                              int32_t thread, HitFilter filter, const void* context) const {
    const KDTree& root = Root();
    ElementMailbox* mailbox = nullptr;
    if (thread >= 0 && root.cache && static_cast<size_t>(thread) < root.cache->mailboxes.size())
        mailbox = &root.cache->mailboxes[thread];
    hit.element = -1;
    return Walk(ray, false, hit, point, mailbox, filter, context);
}

bool KDTree::IsOccluded(const Ray& ray, SurfaceParameters& hit, int32_t thread) const {
    const KDTree& root = Root();
    ElementMailbox* mailbox = nullptr;
    if (thread >= 0 && root.cache && static_cast<size_t>(thread) < root.cache->mailboxes.size())
        mailbox = &root.cache->mailboxes[thread];
    Point3D point;
    return Walk(ray, true, hit, point, mailbox, nullptr, nullptr);
}

uint32_t KDTree::IsOccludedBatch(uint32_t count, const Point3D& origin, const Point3D* targets,
                                 uint8_t* results, int32_t thread) const {
    uint32_t blocked = 0;
    SurfaceParameters hit;
    for (uint32_t i = 0; i < count; ++i) {
        const Ray segment = Ray::Segment(origin, targets[i]);
        results[i] = IsOccluded(segment, hit, thread) ? 1 : 0;
        blocked += results[i];
    }
    return blocked;
}

uint32_t KDTree::IntersectNearestBatch(uint32_t count, const Point3D& origin,
                                       const Point3D* directions, SurfaceParameters* results,
                                       int32_t thread, HitFilter filter,
                                       const void* context) const {
    uint32_t hits = 0;
    Point3D point;
    for (uint32_t i = 0; i < count; ++i) {
        Ray ray;
        ray.origin = origin;
        ray.direction = directions[i];
        ray.end = origin + directions[i];
        ray.openEnd = 1;
        if (IntersectNearest(ray, results[i], point, thread, filter, context)) ++hits;
    }
    return hits;
}

bool KDTree::IntersectNearest(const Ray& ray, Transform& frame) const {
    int element = 0;
    return IntersectNearestElement(ray, frame, element);
}

bool KDTree::IntersectNearestElement(const Ray& ray, Transform& frame, int& element) const {
    SurfaceParameters hit{0.0f, 0.0f, -1, 0};
    Point3D point;
    if (!IntersectNearest(ray, hit, point, -1)) return false;
    frame = GetFrameAtParameter(hit);
    frame.translation = point;
    element = hit.element;
    return true;
}

bool KDTree::IsOccluded(const Ray& ray) const {
    SurfaceParameters hit;
    return IsOccluded(ray, hit, -1);
}

}  // namespace vsdk
