// left_balanced_tree.h: what the heap-ordered kd-trees share: the median rule and the
// bounded candidate heap of their k-nearest searches.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

namespace vsdk {

/// The median position of the range lo … hi in a left-balanced tree: as many entries go
/// left of it as the left subtree of a complete tree of that size holds, so the nodes fill
/// heap positions 1 … n without gaps.
inline uint32_t LeftBalancedMedian(uint32_t lo, uint32_t hi) {
    const uint32_t n = hi - lo + 1;
    uint32_t half = 1;  // the largest power of two with 2 · half ≤ n (1 for n < 4)
    while (4 * half <= n)
        half *= 2;
    return 3 * half <= n ? lo + 2 * half - 1 : hi - half + 1;
}

/// The candidates of one k-nearest search: up to `wanted` entries whose squared distance is
/// below the limit. Once full it becomes a max-heap and the limit shrinks to its farthest
/// entry, so a farther candidate never pushes out a nearer one. Entries count from 1.
template <class Payload>
class NearestCandidates {
  public:
    /// Starts a search; the buffers grow only when wanted exceeds every earlier search. room
    /// bounds the candidates the search can offer (a tree's entries): the buffers never
    /// outgrow it, however many are wanted.
    void Reset(uint32_t wanted, float squaredLimit, uint32_t room = UINT32_MAX) {
        const size_t entries = static_cast<size_t>(std::min(wanted, room)) + 1;
        if (m_distances.size() < entries) {
            m_distances.resize(entries);
            m_payloads.resize(entries);
        }
        m_wanted = wanted;
        m_found = 0;
        m_isHeap = false;
        m_distances[0] = squaredLimit;
    }

    /// The current squared search limit.
    float Limit() const { return m_distances[0]; }
    uint32_t Count() const { return m_found; }
    uint32_t Wanted() const { return m_wanted; }
    /// Whether the candidates ever filled up (the limit is then the farthest kept).
    bool IsFull() const { return m_isHeap; }
    const Payload& Get(uint32_t entry) const { return m_payloads[entry]; }
    float GetDistance(uint32_t entry) const { return m_distances[entry]; }

    /// Offers a candidate; only one strictly inside the limit is taken.
    void Offer(float squaredDistance, const Payload& payload) {
        if (!(squaredDistance < m_distances[0])) return;
        if (m_found < m_wanted) {
            assert(m_found + 1 < m_distances.size() && "more candidates offered than room");
            ++m_found;
            m_distances[m_found] = squaredDistance;
            m_payloads[m_found] = payload;
            return;
        }
        if (m_wanted == 0) return;
        if (!m_isHeap) {
            for (uint32_t i = m_found / 2; i >= 1; --i)
                SiftDown(i);
            m_isHeap = true;
            m_distances[0] = m_distances[1];
            if (!(squaredDistance < m_distances[0])) return;
        }
        m_distances[1] = squaredDistance;
        m_payloads[1] = payload;
        SiftDown(1);
        m_distances[0] = m_distances[1];
    }

  private:
    void SiftDown(uint32_t entry) {
        const float distance = m_distances[entry];
        const Payload payload = m_payloads[entry];
        uint32_t parent = entry;
        for (uint32_t child = 2 * parent; child <= m_found; child = 2 * parent) {
            if (child < m_found && m_distances[child] < m_distances[child + 1]) ++child;
            if (!(distance < m_distances[child])) break;
            m_distances[parent] = m_distances[child];
            m_payloads[parent] = m_payloads[child];
            parent = child;
        }
        m_distances[parent] = distance;
        m_payloads[parent] = payload;
    }

    uint32_t m_wanted = 0;
    uint32_t m_found = 0;
    bool m_isHeap = false;
    std::vector<float> m_distances;  // entry 0 is the squared limit
    std::vector<Payload> m_payloads;
};

}  // namespace vsdk
