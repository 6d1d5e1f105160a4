// photon_map.h: the photon store of the photon-based irradiance estimators.
// Photons are appended while shooting, balanced once into a heap-ordered kd-tree, then read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/point3d.h"
#include "foundation/rgb.h"

namespace vsdk {

/// One stored photon; the same 28 bytes in memory and in a cache file.
struct Photon {
    float position[3];
    float power[3];
    /// Direction of travel: azimuth in steps of 2π/256, polar angle from +z in steps of π/256.
    uint8_t phi;
    uint8_t theta;
    /// 0 x, 1 y, 2 z; meaningful for photons with a child.
    uint8_t splitAxis;
    /// kDirectPhoton for a photon stored where it first met a surface after leaving a light
    /// or an emitting model, with kEmitterPhoton for an emitting model; 0 otherwise (files
    /// written before the marks read as 0).
    uint8_t flags;
};
/// Photon::flags: the light came straight from a light source that the direct-light
/// estimators also sample.
inline constexpr uint8_t kDirectPhoton = 1;
/// Photon::flags, beside kDirectPhoton: that source was an emitting model, not a light.
inline constexpr uint8_t kEmitterPhoton = 2;

/// The photons marked kDirectPhoton that an estimate leaves out: none, all, or those that
/// came from a light (not from an emitting model).
enum class DirectPhotons : uint8_t { kKeep, kLeaveOut, kLeaveOutLights };
static_assert(sizeof(Photon) == 28);

/// Photons in one flat array (index 0 unused). After Balance photon i is node i of a
/// left-balanced kd-tree with children 2i and 2i + 1.
///
/// Estimates run on many render threads at once, each with its own thread index and so its
/// own process-wide lookup record, which holds the search radius the thread's next estimate
/// starts from: the reach of its last one, on any map. Everything else runs while no estimate
/// does.
class PhotonMap {
  public:
    /// The capacity Init takes for 0.
    static constexpr int32_t kDefaultCapacity = 10000;
    /// The most photons Store keeps (470 MB of records): a huge shooting request fills the
    /// map up to here and no further.
    static constexpr int32_t kMaxStored = 1 << 24;
    /// The least capacity Read gives a map.
    static constexpr int32_t kReadCapacity = 100;
    /// The body's size before the photons: bounds, count and half count.
    static constexpr size_t kHeaderBytes = 32;

    PhotonMap();

    /// Empty, with room for capacity photons (0: the default). Running out of memory here
    /// ends the process: no owner can work without its map.
    void Init(int32_t capacity);
    /// Appends one photon (direction: the unit direction of travel; flags: Photon::flags);
    /// false, with the map unchanged, when the storage could not grow or holds the store
    /// limit's photons.
    bool Store(const RGB& power, const Point3D& position, const Point3D& direction,
               uint8_t flags = 0);
    /// The most photons Store keeps from now on, clamped to 0 … kMaxStored (kMaxStored
    /// unless set: a lower one lets a test fill a map with few photons). Init keeps it.
    void SetStoreLimit(int32_t limit);
    int32_t GetStoreLimit() const { return m_limit; }
    /// Multiplies the power of the stored photons first … last (1-based) by factor; before
    /// Balance, which reorders them.
    void ScalePower(int32_t first, int32_t last, float factor);
    /// Builds the kd-tree order; once, after shooting.
    void Balance();
    /// Irradiance at position on a surface of unit normal from the count nearest photons
    /// that arrived from the normal's side, using thread's lookup record. out is always
    /// written: black for a thread index without a record. The photons that direct leaves
    /// out count for the radius but add no power: the estimate is then the irradiance of the
    /// light that was scattered at least once (or came from the sky or a source not left out).
    void IrradianceEstimate(RGB& out, const Point3D& position, const Point3D& normal, int32_t count,
                            uint32_t thread, DirectPhotons direct = DirectPhotons::kKeep) const;
    /// Replaces the process-wide lookup records by n (at least 1) empty ones, which start
    /// from thread 0's search radius.
    static void SetThreadCount(uint32_t n);
    /// Writes the body at the file's position: bounds, count, half count, photons.
    bool Write(std::FILE* file) const;
    /// Reads a body at the file's position. A body that is short, has a count beyond the
    /// bytes left, a half count other than count / 2 or a split axis above 2 is refused:
    /// false and an empty map.
    bool Read(std::FILE* file);

    int32_t GetStoredCount() const { return m_stored; }
    int32_t GetHalfCount() const { return m_half; }
    int32_t GetCapacity() const { return m_capacity; }
    /// Photon index, 1 … stored count.
    const Photon& GetPhoton(int32_t index) const { return m_photons.get()[index]; }
    const Point3D& GetBoundsMin() const { return m_boundsMin; }
    const Point3D& GetBoundsMax() const { return m_boundsMax; }

    /// The direction of travel a photon's bytes stand for.
    static Point3D DecodeDirection(uint8_t phi, uint8_t theta);
    /// The search radius thread 0's next estimate starts from.
    static float GetSearchRadius();
    /// Sets the radius every thread's next estimate starts from.
    static void SetSearchRadius(float radius);

  private:
    struct FreeDeleter {
        void operator()(Photon* photons) const { std::free(photons); }
    };

    void MakeEmpty();
    /// Allocates capacity + 1 records; false when the size does not fit or memory is out.
    bool Allocate(int32_t capacity);
    /// A photon's position and index, partitioned in place of the photon itself: the
    /// selection then walks contiguous memory.
    struct BalanceEntry {
        float position[3];
        int32_t index;
    };
    /// The arrays one Balance works on.
    struct BalanceBuild {
        BalanceEntry* list;
        int32_t* tree;
        /// The split axis of each node that has a child.
        uint8_t* axes;
        /// Builds node from the list range start … end inside the box, on up to threads
        /// threads.
        void Node(int32_t node, int32_t start, int32_t end, Point3D boxMin, Point3D boxMax,
                  int32_t threads) const;
    };

    Point3D m_boundsMin;
    Point3D m_boundsMax;
    int32_t m_capacity = 0;
    int32_t m_stored = 0;
    int32_t m_half = 0;
    int32_t m_limit = kMaxStored;
    std::unique_ptr<Photon, FreeDeleter> m_photons;
};

}  // namespace vsdk
