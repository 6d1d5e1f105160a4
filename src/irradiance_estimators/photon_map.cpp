// photon_map.cpp: storing, balancing, the nearest-photon search, and the cache body.
// The photon storage uses malloc/realloc so that a failed growth can drop a photon.
#include "irradiance_estimators/photon_map.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "foundation/math_constants.h"
#include "foundation/platform.h"
#include "foundation/threading.h"
#include "geometry/left_balanced_tree.h"

namespace vsdk {

namespace {

constexpr float kEmptyBound = 1e8f;
constexpr float kStartRadius = 1000.0f;
constexpr float kMaxRadius = 10000.0f;
constexpr float kRadiusGrowth = 1.414f;
constexpr double kThetaScale = 81.48733086305042;  // 256 / π
constexpr double kPhiScale = 40.74366543152521;    // 128 / π
constexpr int32_t kMaxByte = 255;

/// cos and sin of the 256 polar and azimuth steps. Built on first use: a function-local
/// static is initialised once even when the first estimates start on several threads.
struct DirectionTables {
    std::array<float, 256> cosTheta, sinTheta, cosPhi, sinPhi;
    DirectionTables() {
        for (int i = 0; i < 256; ++i) {
            const double theta = i * 0.00390625 * std::numbers::pi;
            const double phi = 2.0 * theta;
            cosTheta[i] = static_cast<float>(std::cos(theta));
            sinTheta[i] = static_cast<float>(std::sin(theta));
            cosPhi[i] = static_cast<float>(std::cos(phi));
            sinPhi[i] = static_cast<float>(std::sin(phi));
        }
    }
};

const DirectionTables& Tables() {
    static const DirectionTables tables;
    return tables;
}

Point3D Direction(const DirectionTables& t, uint8_t phi, uint8_t theta) {
    return Point3D(t.sinTheta[theta] * t.cosPhi[phi], t.sinTheta[theta] * t.sinPhi[phi],
                   t.cosTheta[theta]);
}

/// A direction's z as acos takes it; a direction that is not a number reads as straight up.
double ClampedCosine(float z) {
    return z >= -1.0f ? (z <= 1.0f ? z : 1.0) : (z < -1.0f ? -1.0 : 1.0);
}

/// An angle in steps, truncated toward zero (a NaN from atan2 of NaNs reads 0).
int32_t TruncatedAngle(double steps) {
    return std::isfinite(steps) ? static_cast<int32_t>(steps) : 0;
}

/// A step count is first taken from polynomials (A&S 4.4.46 and 4.4.49, within 2.2e-8 rad
/// over every float, so below 2e-6 steps); only one this close to a whole step is taken
/// again with the library functions. The bytes are theirs at a fraction of the cost.
constexpr double kStepMargin = 1e-4;

/// The whole steps of a non-negative estimate; −1 when it lies within the margin of a step.
int32_t SafeSteps(double steps) {
    const auto whole = static_cast<int32_t>(steps);
    const double fraction = steps - whole;
    return fraction > kStepMargin && fraction < 1.0 - kStepMargin ? whole : -1;
}

/// Coefficients, highest power first: acos(a) = √(1 − a) · p(a) for a in [0, 1], and
/// atan(q) = q · p(q²) for q in [0, 1].
constexpr double kArcCosine[] = {-0.0012624911, 0.0066700901, -0.0170881256, 0.0308918810,
                                 -0.0501743046, 0.0889789874, -0.2145988016, 1.5707963050};
constexpr double kArcTangent[] = {0.0028662257,  -0.0161657367, 0.0429096138,
                                  -0.0752896400, 0.1065626393,  -0.1420889944,
                                  0.1999355085,  -0.3333314528, 1.0};

template <size_t N>
double Polynomial(const double (&coefficients)[N], double x) {
    double p = 0.0;
    for (const double c : coefficients)
        p = p * x + c;
    return p;
}

/// acos(c) for c in [−1, 1].
double ApproximateArcCosine(double c) {
    const double a = std::fabs(c);
    const double r = std::sqrt(1.0 - a) * Polynomial(kArcCosine, a);
    return c < 0.0 ? std::numbers::pi - r : r;
}

/// atan(q) for q in [0, 1].
double ApproximateArcTangent(double q) {
    return q * Polynomial(kArcTangent, q * q);
}

/// acos(z) × 256/π truncated, as the library computes it in double precision.
int32_t ThetaSteps(float z) {
    const double c = ClampedCosine(z);
    const int32_t fast = SafeSteps(ApproximateArcCosine(c) * kThetaScale);
    return fast >= 0 ? fast : TruncatedAngle(std::acos(c) * kThetaScale);
}

/// atan2(y, x) × 128/π truncated toward zero, as the library computes it in double precision.
int32_t PhiSteps(float x, float y) {
    const double dx = x;
    const double dy = y;
    const double ax = std::fabs(dx);
    const double ay = std::fabs(dy);
    // Zero, infinite and NaN components keep the library's own rules.
    if (ax > 0.0 && ay > 0.0 && std::isfinite(ax) && std::isfinite(ay)) {
        const double turn = ay > ax ? std::numbers::pi / 2 - ApproximateArcTangent(ax / ay)
                                    : ApproximateArcTangent(ay / ax);
        const int32_t fast = SafeSteps((dx < 0.0 ? std::numbers::pi - turn : turn) * kPhiScale);
        if (fast >= 0) return dy < 0.0 ? -fast : fast;
    }
    return TruncatedAngle(std::atan2(dy, dx) * kPhiScale);
}

/// The candidates of one nearest-photon search: every photon offered inside the limit is
/// kept, unordered, until the buffer fills; then only the wanted nearest stay and the limit
/// becomes the farthest of them. A search whose limit starts a little beyond the wanted
/// distance, as the estimates' do, then costs one selection instead of a heap's sifting.
class PhotonCandidates {
  public:
    struct Entry {
        float distance;  // squared
        const Photon* photon;
    };

    /// Starts a search. room bounds the photons the search can offer: the buffer never
    /// outgrows it, however many are wanted.
    void Reset(uint32_t wanted, float squaredLimit, uint32_t room) {
        m_wanted = wanted;
        m_capacity =
            static_cast<uint32_t>(std::min<uint64_t>(uint64_t{wanted} + wanted / 4 + 1, room));
        if (m_entries.size() < m_capacity) m_entries.resize(m_capacity);
        m_found = 0;
        m_limit = squaredLimit;
        m_trimmed = false;
    }

    float Limit() const { return m_limit; }
    uint32_t Count() const { return m_found; }
    const Entry* begin() const { return m_entries.data(); }
    const Entry* end() const { return m_entries.data() + m_found; }

    /// Offers a photon; only one strictly inside the limit is taken.
    void Offer(float squaredDistance, const Photon* photon) {
        if (!(squaredDistance < m_limit)) return;
        m_entries[m_found++] = {squaredDistance, photon};
        if (m_found == m_capacity) KeepWanted();
    }

    /// Keeps only the wanted nearest (when more were found); the limit becomes the farthest
    /// of them.
    void KeepWanted() {
        if (m_found <= m_wanted) return;
        Entry* first = m_entries.data();
        std::nth_element(first, first + (m_wanted - 1), first + m_found,
                         [](const Entry& a, const Entry& b) { return a.distance < b.distance; });
        m_found = m_wanted;
        m_limit = first[m_wanted - 1].distance;
        m_trimmed = true;
    }

    /// The squared distance of the farthest kept: the limit once a selection was made.
    float Farthest() const {
        if (m_trimmed) return m_limit;
        float farthest = 0.0f;
        for (const Entry& entry : *this)
            farthest = std::max(farthest, entry.distance);
        return farthest;
    }

  private:
    uint32_t m_wanted = 0;
    uint32_t m_capacity = 0;
    std::vector<Entry> m_entries;  // the first m_found in use
    uint32_t m_found = 0;
    float m_limit = 0.0f;
    bool m_trimmed = false;
};

/// One thread's nearest-photon search; a cache line of its own, as every search writes it.
struct alignas(64) PhotonQuery {
    Point3D position;
    PhotonCandidates candidates;
    /// Where the thread's next estimate starts: the reach of its last one.
    float radius = kStartRadius;
};

/// The first search reaches beyond the start radius by a margin of this over √count: the
/// last estimate's reach is only a guess for the next point, the count-th distance varies
/// from point to point by about 1/(2√count) of itself on an evenly lit surface, and a search
/// that falls short costs a second one.
constexpr float kMarginScale = 1.3f;

/// The radius the 1.414-fold growth from start stops at: the first at or beyond kMaxRadius.
float LastRadius(float start) {
    while (start < kMaxRadius)
        start *= kRadiusGrowth;
    return start;
}

/// The radius after a search of radius found fewer than count photons: where count would
/// lie on a surface as dense, with the margin; twice as far when it found none.
float WiderRadius(float radius, uint32_t found, int32_t count, float margin) {
    if (found == 0) return 2.0f * radius;
    return radius * std::sqrt(static_cast<float>(count) / static_cast<float>(found)) * margin;
}

/// The process-wide lookup records; replaced only while no estimate runs.
std::vector<PhotonQuery>& Queries() {
    static std::vector<PhotonQuery> queries(1);
    return queries;
}

/// More levels than a tree of any photon count has.
constexpr int kMaxDepth = 32;

/// Offers the photons of the tree to the query's candidates: each node after its subtrees,
/// the subtree on the query's side of the split first, the other only when its cell comes
/// inside the limit once the first is done. Every photon of a cell lies at least as far as
/// the cell (the same float differences, squared and summed in the same order), so the
/// photons passed over are ones the limit would refuse.
void Search(const Photon* photons, int32_t stored, int32_t half, PhotonQuery& query) {
    const float at[3] = {query.position.x, query.position.y, query.position.z};
    PhotonCandidates& candidates = query.candidates;
    const auto offer = [&](const Photon& photon) {
        const float dx = photon.position[0] - at[0];
        const float dy = photon.position[1] - at[1];
        const float dz = photon.position[2] - at[2];
        candidates.Offer(dx * dx + dy * dy + dz * dz, &photon);
    };
    // The distance from the query to the current cell along each axis.
    float gap[3] = {0.0f, 0.0f, 0.0f};
    // The nodes above the current one: the query's signed distance to the split plane, and
    // once the second subtree is entered, the gap on the split axis it replaced.
    struct Ancestor {
        int32_t node;
        float plane;
        float outerGap;
        bool secondDone;
    };
    std::array<Ancestor, kMaxDepth> path;
    int depth = 0;
    int32_t node = 1;
    for (;;) {
        while (node <= half) {
            const Photon& photon = photons[node];
            const float d = at[photon.splitAxis] - photon.position[photon.splitAxis];
            path[static_cast<size_t>(depth++)] = {node, d, 0.0f, false};
            node = d > 0.0f ? 2 * node + 1 : 2 * node;
        }
        if (node <= stored) offer(photons[node]);
        node = 0;
        while (depth > 0) {
            Ancestor& above = path[static_cast<size_t>(depth - 1)];
            const Photon& photon = photons[above.node];
            const int axis = photon.splitAxis;
            if (!above.secondDone) {
                above.secondDone = true;
                const int32_t second = above.plane > 0.0f ? 2 * above.node : 2 * above.node + 1;
                if (second <= stored) {
                    const float inner = gap[axis];
                    gap[axis] = std::fabs(above.plane);
                    if (gap[0] * gap[0] + gap[1] * gap[1] + gap[2] * gap[2] < candidates.Limit()) {
                        above.outerGap = inner;
                        node = second;
                        break;
                    }
                    gap[axis] = inner;
                }
            } else {
                gap[axis] = above.outerGap;
            }
            offer(photon);
            --depth;
        }
        if (node == 0) return;
    }
}

/// Ranges of photons below this many are balanced on the thread that reached them.
constexpr int32_t kParallelBalance = 1 << 16;
/// A node's axis byte for a leaf: the photon keeps its own.
constexpr uint8_t kKeepAxis = 0xFF;
/// The most threads a balance uses.
constexpr int32_t kMaxBalanceThreads = 8;

/// Threads for balancing count photons: one for small maps, else up to the processors.
int32_t BalanceThreads(int32_t count) {
    if (count < 2 * kParallelBalance) return 1;
    return std::clamp(GetProcessorCount(), 1, kMaxBalanceThreads);
}

/// Runs body(first, last) over 1 … count split into threads ranges, each on its own thread
/// where one can be started.
template <class Body>
void ForEachRange(int32_t count, int32_t threads, const Body& body) {
    std::array<Thread, kMaxBalanceThreads> helpers;
    const int64_t share = (int64_t{count} + threads - 1) / threads;
    for (int32_t t = 1; t < threads; ++t) {
        const auto first = static_cast<int32_t>(1 + t * share);
        const auto last = static_cast<int32_t>(std::min<int64_t>(count, (t + 1) * share));
        if (first > last) break;
        if (!helpers[static_cast<size_t>(t)].Start([&body, first, last] { body(first, last); }))
            body(first, last);
    }
    body(1, static_cast<int32_t>(std::min<int64_t>(count, share)));
    for (Thread& helper : helpers)
        helper.Join();
}

template <class T>
bool ReadValue(std::FILE* file, T& value) {
    return std::fread(&value, sizeof value, 1, file) == 1;
}

template <class T>
void WriteValue(std::FILE* file, const T& value) {
    std::fwrite(&value, sizeof value, 1, file);
}

/// The bytes from the file's position to its end, or −1 when the file cannot tell.
long BytesLeft(std::FILE* file) {
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return end < here ? -1 : end - here;
}

}  // namespace

PhotonMap::PhotonMap() {
    MakeEmpty();
}

void PhotonMap::MakeEmpty() {
    m_boundsMin = Point3D(kEmptyBound, kEmptyBound, kEmptyBound);
    m_boundsMax = Point3D(-kEmptyBound, -kEmptyBound, -kEmptyBound);
    m_stored = 0;
    m_half = 0;
}

bool PhotonMap::Allocate(int32_t capacity) {
    m_photons.reset();
    m_capacity = 0;
    const size_t records = static_cast<size_t>(capacity) + 1;
    if (records > std::numeric_limits<size_t>::max() / sizeof(Photon)) return false;
    auto* photons = static_cast<Photon*>(std::calloc(records, sizeof(Photon)));
    if (photons == nullptr) return false;
    m_photons.reset(photons);
    m_capacity = capacity;
    return true;
}

void PhotonMap::Init(int32_t capacity) {
    MakeEmpty();
    if (capacity <= 0) capacity = kDefaultCapacity;
    if (!Allocate(capacity)) {
        std::fputs("Out of memory initializing photon map\n", stderr);
        std::exit(-1);
    }
    Tables();
}

void PhotonMap::SetStoreLimit(int32_t limit) {
    m_limit = std::clamp(limit, 0, kMaxStored);
}

void PhotonMap::ScalePower(int32_t first, int32_t last, float factor) {
    first = std::max(first, 1);
    last = std::min(last, m_stored);
    for (int32_t i = first; i <= last; ++i) {
        float* power = m_photons.get()[i].power;
        power[0] *= factor;
        power[1] *= factor;
        power[2] *= factor;
    }
}

bool PhotonMap::Store(const RGB& power, const Point3D& position, const Point3D& direction,
                      uint8_t flags) {
    if (m_stored >= m_limit) return false;
    if (m_stored >= m_capacity) {
        // Below the limit here, so the capacity is too, and doubling it cannot overflow.
        const int32_t capacity = m_capacity == 0 ? 1 : std::min(2 * m_capacity, m_limit);
        const size_t bytes = (static_cast<size_t>(capacity) + 1) * sizeof(Photon);
        auto* grown = static_cast<Photon*>(std::realloc(m_photons.get(), bytes));
        if (grown == nullptr) return false;
        (void)m_photons.release();
        m_photons.reset(grown);
        m_capacity = capacity;
    }
    Photon& photon = m_photons.get()[++m_stored];
    for (int axis = 0; axis < 3; ++axis) {
        photon.position[axis] = position[axis];
        m_boundsMin[axis] = std::min(m_boundsMin[axis], position[axis]);
        m_boundsMax[axis] = std::max(m_boundsMax[axis], position[axis]);
    }
    photon.power[0] = power.r;
    photon.power[1] = power.g;
    photon.power[2] = power.b;
    const int32_t theta = ThetaSteps(direction.z);
    const int32_t phi = PhiSteps(direction.x, direction.y);
    photon.theta = static_cast<uint8_t>(std::min(theta, kMaxByte));
    photon.phi = static_cast<uint8_t>(static_cast<uint32_t>(std::min(phi, kMaxByte)) & 0xFFu);
    // Written as 0 so that bodies of equal maps are equal bytes.
    photon.splitAxis = 0;
    photon.flags = flags & (kDirectPhoton | kEmitterPhoton);
    return true;
}

void PhotonMap::Balance() {
    if (m_stored >= 2) {
        Photon* photons = m_photons.get();
        const int32_t threads = BalanceThreads(m_stored);
        std::vector<BalanceEntry> list(static_cast<size_t>(m_stored) + 1);
        std::vector<int32_t> tree(static_cast<size_t>(m_stored) + 1, 0);
        ForEachRange(m_stored, threads, [&](int32_t first, int32_t last) {
            for (int32_t i = first; i <= last; ++i) {
                BalanceEntry& entry = list[static_cast<size_t>(i)];
                std::copy(photons[i].position, photons[i].position + 3, entry.position);
                entry.index = i;
            }
        });
        // Split axes by node, set with the tree order: writing them into the photons while
        // selecting would touch a random photon per node. Leaves keep their own byte.
        std::vector<uint8_t> axes(static_cast<size_t>(m_stored) + 1, kKeepAxis);
        BalanceBuild build{list.data(), tree.data(), axes.data()};
        build.Node(1, 1, m_stored, m_boundsMin, m_boundsMax, threads);
        std::vector<BalanceEntry>().swap(list);
        const auto setAxis = [&axes](Photon& photon, int32_t node) {
            const uint8_t axis = axes[static_cast<size_t>(node)];
            if (axis != kKeepAxis) photon.splitAxis = axis;
        };
        // Gather into new storage: independent reads, so the memory works in parallel. When
        // that cannot be had, permute in place, following each cycle with one photon held.
        Photon* gathered = static_cast<Photon*>(
            std::malloc((static_cast<size_t>(m_capacity) + 1) * sizeof(Photon)));
        if (gathered != nullptr) {
            ForEachRange(m_stored, threads, [&](int32_t first, int32_t last) {
                for (int32_t i = first; i <= last; ++i) {
                    gathered[i] = photons[tree[static_cast<size_t>(i)]];
                    setAxis(gathered[i], i);
                }
            });
            m_photons.reset(gathered);
        } else {
            for (int32_t i = 1; i <= m_stored; ++i) {
                if (tree[static_cast<size_t>(i)] == 0) continue;
                const Photon held = photons[i];
                int32_t j = i;
                for (;;) {
                    const int32_t k = tree[static_cast<size_t>(j)];
                    tree[static_cast<size_t>(j)] = 0;
                    if (k == i) {
                        photons[j] = held;
                        break;
                    }
                    photons[j] = photons[k];
                    j = k;
                }
            }
            for (int32_t i = 1; i <= m_stored; ++i)
                setAxis(photons[i], i);
        }
    }
    m_half = m_stored / 2;
}

void PhotonMap::BalanceBuild::Node(int32_t node, int32_t start, int32_t end, Point3D boxMin,
                                   Point3D boxMax, int32_t threads) const {
    const auto median = static_cast<int32_t>(
        LeftBalancedMedian(static_cast<uint32_t>(start), static_cast<uint32_t>(end)));
    const Point3D extent = boxMax - boxMin;
    // Ties go to the later axis.
    const int axis =
        (extent.x > extent.y && extent.x > extent.z) ? 0 : (extent.y > extent.z ? 1 : 2);
    std::nth_element(list + start, list + median, list + end + 1,
                     [axis](const BalanceEntry& a, const BalanceEntry& b) {
                         return a.position[axis] < b.position[axis];
                     });
    const BalanceEntry& chosen = list[median];
    axes[node] = static_cast<uint8_t>(axis);
    tree[node] = chosen.index;
    const float split = chosen.position[axis];
    // The two subtrees own disjoint ranges, nodes and photons: a large one may be built on
    // a thread of its own, with the same result.
    auto left = [&, boxMax](int32_t share) mutable {
        if (median - 1 < start) return;
        if (median - 1 == start) {
            tree[2 * node] = list[start].index;
            return;
        }
        boxMax[axis] = split;
        Node(2 * node, start, median - 1, boxMin, boxMax, share);
    };
    auto right = [&, boxMin](int32_t share) mutable {
        if (median + 1 > end) return;
        if (median + 1 == end) {
            tree[2 * node + 1] = list[end].index;
            return;
        }
        boxMin[axis] = split;
        Node(2 * node + 1, median + 1, end, boxMin, boxMax, share);
    };
    if (threads > 1 && end - start >= kParallelBalance) {
        const int32_t leftShare = threads / 2;
        Thread helper;
        if (helper.Start([&left, leftShare] { left(leftShare); })) {
            right(threads - leftShare);
            helper.Join();
            return;
        }
    }
    left(1);
    right(1);
}

Point3D PhotonMap::DecodeDirection(uint8_t phi, uint8_t theta) {
    return Direction(Tables(), phi, theta);
}

float PhotonMap::GetSearchRadius() {
    return Queries().front().radius;
}

void PhotonMap::SetSearchRadius(float radius) {
    for (PhotonQuery& query : Queries())
        query.radius = radius;
}

void PhotonMap::SetThreadCount(uint32_t n) {
    const float radius = GetSearchRadius();
    Queries() = std::vector<PhotonQuery>(std::max(n, 1u));
    SetSearchRadius(radius);
}

void PhotonMap::IrradianceEstimate(RGB& out, const Point3D& position, const Point3D& normal,
                                   int32_t count, uint32_t thread, DirectPhotons direct) const {
    out = RGB();
    std::vector<PhotonQuery>& queries = Queries();
    if (count < 1 || thread >= queries.size()) return;
    PhotonQuery& query = queries[thread];
    // A radius of 0 (a query at a lone photon) would never grow.
    const float start = query.radius >= FLT_MIN ? query.radius : kStartRadius;
    // Only the count nearest answer, and they are found from any radius up to the one the
    // 1.414-fold growth from the start stops at; a search there that finds fewer answers with
    // what it found. Below that each search may reach as far as helps most.
    float last = 0.0f;  // that radius, once needed
    bool retried = false;
    const float margin = 1.0f + kMarginScale / std::sqrt(static_cast<float>(count));
    float radius = start * margin;
    if (!(radius < kMaxRadius)) {
        last = LastRadius(start);
        radius = std::min(radius, last);
    }
    query.position = position;
    for (;;) {
        // A search offers each photon at most once: however large the count, the lookup
        // buffers stay within the map's size.
        query.candidates.Reset(static_cast<uint32_t>(count), radius * radius,
                               static_cast<uint32_t>(m_stored));
        if (m_stored > 0) Search(m_photons.get(), m_stored, m_half, query);
        const uint32_t found = query.candidates.Count();
        if (found >= static_cast<uint32_t>(count)) break;
        if (last == 0.0f) last = LastRadius(start);
        if (!(radius < last)) break;
        // A guess from the density helps once. When it falls short again, or when every
        // photon is in already, the photons run out here: a guess near 1 would creep toward
        // the last radius one search after another, so the radius grows at least as before.
        float wider = static_cast<int32_t>(found) == m_stored
                          ? last
                          : WiderRadius(radius, found, count, margin);
        if (retried) wider = std::max(wider, radius * kRadiusGrowth);
        retried = true;
        radius = std::min(last, wider);
    }
    PhotonCandidates& kept = query.candidates;
    kept.KeepWanted();
    // The disc reaches the count-th nearest photon, the farthest kept; with fewer the radius.
    float reach = kept.Limit();
    if (static_cast<int32_t>(kept.Count()) == count) {
        reach = kept.Farthest();
        radius = std::sqrt(reach);
    }
    query.radius = radius;
    // Summed in double: the candidates hold the same photons in an order that hangs on the
    // start radius, and the rounding of a float sum would show it.
    double sum[3] = {0.0, 0.0, 0.0};
    const DirectionTables& tables = Tables();
    for (const PhotonCandidates::Entry& entry : kept) {
        const Photon& photon = *entry.photon;
        if ((photon.flags & kDirectPhoton) != 0 &&
            (direct == DirectPhotons::kLeaveOut ||
             (direct == DirectPhotons::kLeaveOutLights && (photon.flags & kEmitterPhoton) == 0)))
            continue;
        if (Dot(Direction(tables, photon.phi, photon.theta), normal) < 0.0f) {
            for (int c = 0; c < 3; ++c)
                sum[c] += photon.power[c];
        }
    }
    const float scale = kInversePi / reach;
    out = RGB(static_cast<float>(sum[0]) * scale, static_cast<float>(sum[1]) * scale,
              static_cast<float>(sum[2]) * scale);
}

bool PhotonMap::Write(std::FILE* file) const {
    for (int axis = 0; axis < 3; ++axis)
        WriteValue(file, m_boundsMin[axis]);
    for (int axis = 0; axis < 3; ++axis)
        WriteValue(file, m_boundsMax[axis]);
    WriteValue(file, static_cast<uint32_t>(m_stored));
    WriteValue(file, static_cast<uint32_t>(m_half));
    if (m_stored > 0) {
        std::fwrite(m_photons.get() + 1, sizeof(Photon), static_cast<size_t>(m_stored), file);
    }
    return true;
}

bool PhotonMap::Read(std::FILE* file) {
    float bounds[6];
    uint32_t stored = 0;
    uint32_t half = 0;
    bool good = true;
    for (float& bound : bounds)
        good = good && ReadValue(file, bound);
    good = good && ReadValue(file, stored) && ReadValue(file, half);
    // The body may come from an untrusted cache file: its count must fit the bytes that
    // follow and the tree its count.
    const long left = good ? BytesLeft(file) : -1;
    good = good && left >= 0 &&
           stored <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) &&
           static_cast<uint64_t>(stored) * sizeof(Photon) <= static_cast<uint64_t>(left) &&
           half == stored / 2;
    MakeEmpty();
    const auto count = static_cast<int32_t>(good ? stored : 0);
    if (!good || !Allocate(std::max(count, kReadCapacity))) {
        m_photons.reset();
        m_capacity = 0;
        return false;
    }
    Photon* photons = m_photons.get();
    if (std::fread(photons + 1, sizeof(Photon), stored, file) != stored) {
        MakeEmpty();
        return false;
    }
    for (uint32_t i = 1; i <= stored; ++i) {
        if (photons[i].splitAxis > 2) {
            MakeEmpty();
            return false;
        }
        // Only the direct marks have a meaning; files from before them carry 0 there.
        photons[i].flags &= kDirectPhoton | kEmitterPhoton;
    }
    m_boundsMin = Point3D(bounds[0], bounds[1], bounds[2]);
    m_boundsMax = Point3D(bounds[3], bounds[4], bounds[5]);
    m_stored = count;
    m_half = static_cast<int32_t>(half);
    Tables();
    return true;
}

}  // namespace vsdk
