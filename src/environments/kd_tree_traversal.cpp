// kd_tree_traversal.cpp: the stackless walk from leaf to leaf through the neighbour links.
// Each query thread stamps triangles in its own mailbox so a shared triangle is tested once.
#include <algorithm>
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
// Float steps of rounding a packet's relative hit points may carry.
constexpr float kRoundingUlps = 8.0f;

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

const KDTree* KDTree::Advance(Point3D& entry, const Point3D& D) const {
    float a[3], s[3];
    for (int k = 0; k < 3; ++k) {
        const float d = Axis(D, k);
        a[k] = d > 0 ? Axis(boxMax, k) - Axis(entry, k) : Axis(entry, k) - Axis(boxMin, k);
        s[k] = d > 0 ? d : -d;
    }
    // Ratios compared by cross-multiplication; ties go to the later axis.
    int exit;
    if (s[0] * a[1] > a[0] * s[1])
        exit = s[0] * a[2] > a[0] * s[2] ? 0 : 2;
    else
        exit = s[1] * a[2] > a[1] * s[2] ? 1 : 2;
    const float t = a[exit] / s[exit];
    const bool up = Axis(D, exit) > 0;
    for (int k = 0; k < 3; ++k)
        if (k != exit) SetAxis(entry, k, Axis(entry, k) + Axis(D, k) * t);
    SetAxis(entry, exit, up ? Axis(boxMax, exit) : Axis(boxMin, exit));
    const KDTree* next = links[2 * exit + (up ? 1 : 0)];
    return next == nullptr ? nullptr : next->Descend(entry);
}

bool KDTree::Walk(const Ray& ray, bool anyHit, SurfaceParameters& hit, Point3D& point,
                  ElementMailbox* mailbox, HitFilter filter, const void* context) const {
    const KDTree& root = Root();
    if (!root.cache || root.cache->records.empty()) return false;
    if (!IsFinite(ray.origin) || !IsFinite(ray.direction) ||
        (ray.direction.x == 0 && ray.direction.y == 0 && ray.direction.z == 0)) {
        return false;
    }
    Point3D entry;
    if (!root.FindEntry(ray.origin, ray.direction, entry)) return false;
    if (mailbox != nullptr) mailbox->BeginPass(static_cast<uint32_t>(root.cache->records.size()));
    return WalkFrom(root.Descend(entry), entry, ray, anyHit, hit, point, mailbox, filter, context);
}

bool KDTree::WalkFrom(const KDTree* leaf, Point3D entry, const Ray& ray, bool anyHit,
                      SurfaceParameters& hit, Point3D& point, ElementMailbox* mailbox,
                      HitFilter filter, const void* context) const {
    const KDTree& root = Root();
    const TriangleRecord* records = root.cache->records.data();
    const Point3D& O = ray.origin;
    const Point3D& D = ray.direction;
    const Point3D relative = O - root.recordOrigin;
    const bool bounded = ray.openEnd == 0;
    const KDTree* endLeaf =
        bounded && root.IsInside(ray.end, kTolerance) ? root.Descend(ray.end) : nullptr;
    float tMax = bounded ? 1.0f : FLT_MAX;
    bool recorded = false;
    for (uint32_t step = 0; leaf != nullptr && step < kMaxSteps; ++step) {
        for (const int32_t e : leaf->elements) {
            if (mailbox != nullptr && !mailbox->Take(static_cast<uint32_t>(e))) continue;
            float t, u, v, facing;
            if (!IntersectRecord(records[e], relative, D, tMax, t, u, v, facing)) continue;
            if (filter != nullptr && !filter(context, e, u, v, facing)) continue;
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
        leaf = leaf->Advance(entry, D);
    }
    return recorded;
}

bool KDTree::IntersectNearest(const Ray& ray, SurfaceParameters& hit, Point3D& point,
                              int32_t thread, HitFilter filter, const void* context) const {
    hit.element = -1;
    return Walk(ray, false, hit, point, GetMailbox(thread), filter, context);
}

bool KDTree::IsOccluded(const Ray& ray, SurfaceParameters& hit, int32_t thread) const {
    Point3D point;
    return Walk(ray, true, hit, point, GetMailbox(thread), nullptr, nullptr);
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

ElementMailbox* KDTree::GetMailbox(int32_t thread) const {
    const KDTree& root = Root();
    if (thread < 0 || !root.cache || static_cast<size_t>(thread) >= root.cache->mailboxes.size())
        return nullptr;
    return &root.cache->mailboxes[static_cast<size_t>(thread)];
}

uint32_t KDTree::IntersectNearestBatch(uint32_t count, const Point3D& origin,
                                       const Point3D* directions, SurfaceParameters* results,
                                       int32_t thread) const {
    const KDTree& root = Root();
    for (uint32_t i = 0; i < count; ++i)
        results[i].element = -1;
    if (!root.cache || root.cache->records.empty() || !IsFinite(origin)) return 0;
    uint32_t hits = 0;
    const bool packets = count > 3 && thread >= 0 &&
                         static_cast<size_t>(thread) < root.packets.size() &&
                         root.IsInside(origin, kTolerance);
    if (packets) {
        for (uint32_t start = 0; start < count; start += kPacketRays) {
            const uint32_t n = std::min(kPacketRays, count - start);
            if (n > 3) {
                hits += TracePacket(n, origin, directions + start, results + start,
                                    static_cast<uint32_t>(thread));
                continue;
            }
            for (uint32_t i = start; i < start + n; ++i) {
                Point3D point;
                hits += IntersectNearest(Ray::FromOrigin(origin, directions[i]), results[i], point,
                                         thread)
                            ? 1
                            : 0;
            }
        }
        return hits;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Point3D point;
        if (IntersectNearest(Ray::FromOrigin(origin, directions[i]), results[i], point, thread))
            ++hits;
    }
    return hits;
}

uint32_t KDTree::TracePacket(uint32_t count, const Point3D& origin, const Point3D* directions,
                             SurfaceParameters* results, uint32_t thread) const {
    const KDTree& root = Root();
    PacketScratch& scratch = *root.packets[thread];
    ElementMailbox& mailbox = root.cache->mailboxes[thread];
    const uint32_t elementCount = static_cast<uint32_t>(root.cache->records.size());
    mailbox.Reserve(elementCount);
    const TriangleRecord* records = root.cache->records.data();
    const Point3D relative = origin - root.recordOrigin;
    // Hit points are computed relative to the records' origin; a leaf box taken there is
    // widened by their rounding, so no hit falls between two leaves.
    const Point3D half = (root.boxMax - root.boxMin) * 0.5f;
    const float magnitude = std::max({std::fabs(relative.x), std::fabs(relative.y),
                                      std::fabs(relative.z), half.x, half.y, half.z});
    const float margin = kRoundingUlps * FLT_EPSILON * magnitude;
    const Point3D widen{margin, margin, margin};

    uint32_t* rays = scratch.rays.data();
    uint32_t m = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Point3D& d = directions[i];
        if (!IsFinite(d) || (d.x == 0 && d.y == 0 && d.z == 0)) continue;
        rays[m++] = i;
        scratch.entries[i] = origin;
    }
    uint32_t hits = 0;
    PacketScratch::Run* runs = scratch.runs.data();
    uint32_t pending = 0;
    if (m > 0) runs[pending++] = {root.Descend(origin), 0, m};
    while (pending > 0) {
        const PacketScratch::Run run = runs[--pending];
        const KDTree& leaf = *run.leaf;
        uint32_t* group = rays + run.begin;
        uint32_t continuing = 0;
        if (leaf.elements.empty()) {
            continuing = run.count;
        } else {
            const auto* elements = reinterpret_cast<const uint32_t*>(leaf.elements.data());
            const auto listed = static_cast<uint32_t>(leaf.elements.size());
            const Point3D low = leaf.boxMin - root.recordOrigin - widen;
            const Point3D high = leaf.boxMax - root.recordOrigin + widen;
            uint32_t g = 0;
            for (; g + 4 < run.count; g += 4) {
                const uint32_t four[4] = {group[g], group[g + 1], group[g + 2], group[g + 3]};
                LeafHit found[4];
                const Point3D* const d4[4] = {&directions[four[0]], &directions[four[1]],
                                              &directions[four[2]], &directions[four[3]]};
                LeafHit* const h4[4] = {&found[0], &found[1], &found[2], &found[3]};
                IntersectLeafFourRays(elements, listed, records, mailbox, relative, d4, h4, low,
                                      high, four, group, continuing);
                for (int k = 0; k < 4; ++k) {
                    if (found[k].element < 0) continue;
                    results[four[k]] = {found[k].w0, found[k].w1, found[k].element, found[k].flags};
                    ++hits;
                }
            }
            for (; g < run.count; ++g) {
                const uint32_t ray = group[g];
                const Point3D& D = directions[ray];
                float tMax = FLT_MAX, bestU = 0, bestV = 0;
                int32_t best = -1;
                for (const int32_t e : leaf.elements) {
                    if ((mailbox.stamps[e] & ElementMailbox::kExcluded) != 0) continue;
                    float t, u, v, facing;
                    if (!IntersectRecord(records[e], relative, D, tMax, t, u, v, facing)) continue;
                    tMax = t;
                    bestU = u;
                    bestV = v;
                    best = e;
                }
                const Point3D p = best >= 0 ? relative + D * tMax : low;
                if (best >= 0 && p.x >= low.x - kTolerance && p.x <= high.x + kTolerance &&
                    p.y >= low.y - kTolerance && p.y <= high.y + kTolerance &&
                    p.z >= low.z - kTolerance && p.z <= high.z + kTolerance) {
                    results[ray] = {1.0f - bestU - bestV, bestU, best,
                                    SurfaceParameters::kTriangleFlag};
                    ++hits;
                } else {
                    group[continuing++] = ray;
                }
            }
        }
        // Every ray left moves on; rays entering the same leaf form the next runs.
        for (uint32_t i = 0; i < continuing; ++i)
            scratch.next[group[i]] = leaf.Advance(scratch.entries[group[i]], directions[group[i]]);
        const KDTree* const* next = scratch.next.data();
        std::sort(group, group + continuing,
                  [next](uint32_t a, uint32_t b) { return next[a] < next[b]; });
        for (uint32_t i = 0; i < continuing;) {
            const KDTree* target = next[group[i]];
            uint32_t j = i + 1;
            while (j < continuing && next[group[j]] == target)
                ++j;
            if (target != nullptr && j - i > 3) {
                runs[pending++] = {target, run.begin + i, j - i};
            } else if (target != nullptr) {
                // Too few to share a leaf test: each goes on alone, with stamps.
                for (uint32_t k = i; k < j; ++k) {
                    const uint32_t ray = group[k];
                    Point3D point;
                    mailbox.BeginPass(elementCount);
                    if (WalkFrom(target, scratch.entries[ray],
                                 Ray::FromOrigin(origin, directions[ray]), false, results[ray],
                                 point, &mailbox, nullptr, nullptr)) {
                        ++hits;
                    }
                }
            }
            i = j;
        }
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
