// tree_environment.h: what the tree environments (octree, kd-tree) share: the embedded Raw
// Environment for the unmeshed models, per-thread ray counts, the cell limit and the log.
#pragma once

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "environments/environment.h"
#include "environments/raw_environment.h"
#include "foundation/large_page_allocator.h"
#include "module/kernel_member.h"
#include "module/named_module.h"
#include "module/parameter_table.h"

namespace vsdk {

/// A merged triangle's origin: the gathered model and the triangle within its mesh.
struct SceneElement {
    int32_t model = -1;
    int32_t element = -1;
};

/// The merged triangles' origins, element by element: on large pages, as hits reach
/// them at random.
using ElementMap = std::vector<SceneElement, LargePageAllocator<SceneElement>>;

/// The merged triangles' origins in runs, for a merge that takes whole models in turn: each
/// run the consecutive triangles of one model from one of them on, so that a one-model mesh
/// keeps one run where an ElementMap keeps eight bytes a triangle. Reads as an ElementMap.
class ElementRuns {
  public:
    size_t size() const { return m_size; }
    void clear() {
        m_runs.clear();
        m_size = 0;
    }
    /// Appends count triangles of model, from its triangle element on.
    void Append(int32_t model, int32_t element, uint32_t count) {
        if (count == 0) return;
        const bool extends = !m_runs.empty() && m_runs.back().origin.model == model &&
                             int64_t{m_runs.back().origin.element} +
                                     static_cast<int64_t>(m_size - m_runs.back().first) ==
                                 int64_t{element};
        if (!extends) m_runs.push_back({m_size, {model, element}});
        m_size += count;
    }
    /// The origin of merged triangle i (below size()).
    SceneElement operator[](size_t i) const {
        // The last run first: a one-model mesh has no other.
        auto run = m_runs.end() - 1;
        if (i < run->first) {
            run = std::upper_bound(m_runs.begin(), m_runs.end(), i,
                                   [](size_t at, const Run& r) { return at < r.first; }) -
                  1;
        }
        return {run->origin.model, run->origin.element + static_cast<int32_t>(i - run->first)};
    }
    /// The merged triangles [first, end) of model where the runs go in model order; first
    /// equals end when model has none.
    void ModelRange(int32_t model, size_t& first, size_t& end) const {
        const auto range = std::equal_range(m_runs.begin(), m_runs.end(), model, Less{});
        first = end = 0;
        if (range.first == range.second) return;
        first = range.first->first;
        end = range.second == m_runs.end() ? m_size : range.second->first;
    }

  private:
    struct Run {
        size_t first = 0;
        SceneElement origin;
    };
    struct Less {
        bool operator()(const Run& run, int32_t model) const { return run.origin.model < model; }
        bool operator()(int32_t model, const Run& run) const { return model < run.origin.model; }
    };
    std::vector<Run> m_runs;
    size_t m_size = 0;
};

/// The rays one query thread cast and found.
struct RayCounts {
    uint64_t rayTests = 0;
    uint64_t rayHits = 0;
    uint64_t shadowRayTests = 0;
    uint64_t shadowRayHits = 0;

    RayCounts& operator+=(const RayCounts& other) {
        rayTests += other.rayTests;
        rayHits += other.rayHits;
        shadowRayTests += other.shadowRayTests;
        shadowRayHits += other.shadowRayHits;
        return *this;
    }
};

/// The base of tree environment Derived, whose per-thread record Data is a RayCounts with
/// the scratch of its batch queries. Derived states kName, kVersion, kLeastObjectsPerCell
/// (the least "Max Objects per Cell" it stores) and, for this base (a friend):
///   void ResizeThreadData();  m_threads to m_threadCount records, the parts' thread counts
///   bool TreeOccludes(const Ray& ray, uint32_t thread) const;
///   bool WalksBatches() const;  whether the tree answers the batch queries itself
///   uint32_t TreeOccludedBatch(count, origin, targets, results, thread) const;
///   bool TreeClearsHull(const ClearanceHull& hull) const;  whether the tree's triangles all
///     certainly miss hull
/// Every query asks the tree first; the models that are not meshes wait in m_unmeshed.
template <class Derived, class Data>
class TreeEnvironment : public TabledModule<Environment>,
                        public KernelMember,
                        public KernelEntryPoint {
  public:
    static constexpr uint32_t kType = ModuleType::kEnvironment;

    String GetName() const override { return Derived::kName; }
    String GetVersion() const override { return Derived::kVersion; }

    /// Stores the count (0 means 1) and resizes the per-thread data at once; the counts of
    /// the threads dropped here are kept, summed, on thread 0.
    void SetThreadCount(uint32_t count) override {
        m_threadCount = count == 0 ? 1 : count;
        const RayCounts kept = SumRayCounts();
        Self().ResizeThreadData();
        static_cast<RayCounts&>(m_threads[0]) = kept;
    }
    bool IsOccluded(const Ray& ray, uint32_t thread) const override {
        if (!ThreadIsValid(thread)) return false;
        Data& data = m_threads[thread];
        ++data.shadowRayTests;
        // Both trees and the embedded environment miss an untraceable ray by themselves.
        const bool occluded =
            Self().TreeOccludes(ray, thread) ||
            (m_unmeshed.GetModelCount() > 0 && m_unmeshed.IsOccluded(ray, thread));
        if (occluded) ++data.shadowRayHits;
        return occluded;
    }
    uint32_t IsOccludedBatch(uint32_t count, const Point3D& origin, const Point3D* targets,
                             uint8_t* results, uint32_t thread) const override {
        if (!ThreadIsValid(thread)) return 0;
        if (!Self().WalksBatches()) {
            return Environment::IsOccludedBatch(count, origin, targets, results, thread);
        }
        Data& data = m_threads[thread];
        data.shadowRayTests += count;
        uint32_t occluded = Self().TreeOccludedBatch(count, origin, targets, results, thread);
        if (occluded < count)
            occluded += m_unmeshed.OccludeRemaining(count, origin, targets, results, thread);
        data.shadowRayHits += occluded;
        return occluded;
    }

    /// Answered by the tree alone: with models outside it, never clear. Each owner query
    /// between model hits that a clear answer stands for counts one ray test and no hit.
    bool ClearsHull(const ClearanceHull& hull, uint32_t segments, uint32_t thread) const override {
        if (!ThreadIsValid(thread) || m_unmeshed.GetModelCount() > 0 ||
            !Self().TreeClearsHull(hull)) {
            return false;
        }
        m_threads[thread].rayTests += segments;
        return true;
    }
    void CountClearSegments(uint32_t segments, uint32_t thread) const override {
        if (ThreadIsValid(thread)) m_threads[thread].rayTests += segments;
    }
    const RawEnvironment& GetUnmeshed() const { return m_unmeshed; }
    int32_t GetMaxObjectsPerCell() const { return m_maxObjectsPerCell; }
    /// Stores count, Derived::kLeastObjectsPerCell at the least and kMostObjectsPerCell at
    /// the most (with a warning).
    void SetMaxObjectsPerCell(int32_t count) {
        if (count > kMostObjectsPerCell) {
            char line[kWarningSize];
            std::snprintf(line, sizeof line,
                          "Warning: Max Objects per Cell %d above %d taken as %d.\n", count,
                          kMostObjectsPerCell, kMostObjectsPerCell);
            HomeLog() << line;
        }
        m_maxObjectsPerCell = std::clamp(count, Derived::kLeastObjectsPerCell, kMostObjectsPerCell);
    }

    /// Cells of more objects are no subdivision at all; the builds multiply the limit, which
    /// must stay far from the int range.
    static constexpr int32_t kMostObjectsPerCell = 1000000;
    static constexpr size_t kWarningSize = 96;

  protected:
    TreeEnvironment() : m_threads(1) {
        SetLabel(Derived::kName);
        m_unmeshed.SetThreadCount(1);
    }

    /// The "Max Objects per Cell" row, bound to the accessors above.
    static constexpr ParameterSpec MaxObjectsPerCellRow() {
        return {"Max Objects per Cell",
                ParameterType::kInteger,
                "This indicates the maximum number of objects per cell after decomposition of "
                "all meshes. The less this number is, the faster will be the intersection "
                "computations but also the memory consumed will be much higher. Note that this "
                "value can not be less than 15.\n",
                {},
                {},
                true,
                BindAccessors<ParameterRule::kInteger, &TreeEnvironment::GetMaxObjectsPerCell,
                              &TreeEnvironment::SetMaxObjectsPerCell>};
    }

    bool ThreadIsValid(uint32_t thread) const {
        const bool valid = thread < m_threads.size();
        assert(valid && "query thread index beyond the thread count");
        return valid;
    }
    RayCounts SumRayCounts() const {
        RayCounts sum;
        for (const Data& data : m_threads)
            sum += data;
        return sum;
    }
    void ResetRayCounts() {
        for (Data& data : m_threads)
            static_cast<RayCounts&>(data) = RayCounts();
    }
    /// Asks for what filling the found hits of a batch reads first, each hit's map entry and
    /// face (hits[i].element for count hits, negative for none), so that their misses overlap
    /// rather than follow one another hit after hit.
    // Always inline, as FaceFrames::Prefetch: a call to a function that only prefetches is
    // dropped unless it is inlined.
    template <class Hit>
    [[gnu::always_inline]] void PrefetchFills(const Hit* hits, uint32_t count) const {
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t element = hits[i].element;
            if (element < 0) continue;
            // A tree that keeps its origins in runs reads them without a miss.
            if (static_cast<size_t>(element) < m_elementMap.size())
                __builtin_prefetch(&m_elementMap[static_cast<size_t>(element)]);
            Self().m_faceFrames.Prefetch(element);
        }
    }
    /// The box holding both boxes.
    static void MergeBounds(const Point3D& aMin, const Point3D& aMax, const Point3D& bMin,
                            const Point3D& bMax, Point3D& min, Point3D& max) {
        min = {std::fmin(aMin.x, bMin.x), std::fmin(aMin.y, bMin.y), std::fmin(aMin.z, bMin.z)};
        max = {std::fmax(aMax.x, bMax.x), std::fmax(aMax.y, bMax.y), std::fmax(aMax.z, bMax.z)};
    }

    ElementMap m_elementMap;
    uint32_t m_threadCount = 1;
    int32_t m_maxObjectsPerCell = 20;
    /// Whether some model may refuse a hit, so that the tree's candidates need judging.
    bool m_judgesHits = true;
    RawEnvironment m_unmeshed;
    // Per-thread statistics and batch scratch: each thread writes only its own entry.
    mutable std::vector<Data> m_threads;

  private:
    const Derived& Self() const { return static_cast<const Derived&>(*this); }
    Derived& Self() { return static_cast<Derived&>(*this); }
};

}  // namespace vsdk
