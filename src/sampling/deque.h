// deque.h: a double-ended array with free room at both ends, the generators' value queue.
// It grows by exactly its growth step: queues hold a handful of values and stay small.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <utility>

namespace vsdk {

/// Elements occupy items[frontGap … frontGap + count − 1] of capacity slots. Storage is
/// owned, or borrowed from the caller; borrowed storage is never freed or reallocated, so
/// pushing beyond its capacity is outside the contract. A copy owns a copy of the elements.
template <class T>
class Deque {
  public:
    Deque() noexcept = default;
    /// An empty deque over the caller's storage of capacity elements.
    static Deque Borrow(T* storage, uint32_t capacity) {
        Deque deque;
        deque.m_items = capacity ? storage : nullptr;
        deque.m_capacity = capacity;
        deque.m_borrowed = true;
        return deque;
    }
    Deque(const Deque& other) : m_growthStep(other.m_growthStep) { CopyElements(other); }
    Deque(Deque&& other) noexcept { Swap(other); }
    Deque& operator=(const Deque& other) {
        if (this != &other) {
            Deque copy(other);
            Swap(copy);
        }
        return *this;
    }
    Deque& operator=(Deque&& other) noexcept {
        if (this != &other) {
            Deque taken(std::move(other));
            Swap(taken);
        }
        return *this;
    }
    ~Deque() = default;

    uint32_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t FrontGap() const { return m_frontGap; }
    bool IsBorrowed() const { return m_borrowed; }
    uint32_t GetGrowthStep() const { return m_growthStep; }
    void SetGrowthStep(uint32_t step) { m_growthStep = step; }
    /// Element index counted from the front.
    const T& operator[](uint32_t index) const { return m_items[m_frontGap + index]; }

    void PushBack(const T& value) {
        if (m_frontGap + m_count == m_capacity) {
            if (m_frontGap != 0) {
                for (uint32_t i = 0; i < m_count; ++i)
                    m_items[i] = m_items[m_frontGap + i];
                m_frontGap = 0;
            } else {
                Reallocate(m_count + m_growthStep, 0);
            }
        }
        m_items[m_frontGap + m_count] = value;
        ++m_count;
    }

    void PushFront(const T& value) {
        if (m_frontGap == 0) {
            if (m_count == m_capacity) {
                Reallocate(m_count + m_growthStep, m_growthStep);
            } else {
                // Free room only at the back: move the elements to the end, last one first.
                const uint32_t gap = m_capacity - m_count;
                for (uint32_t i = m_count; i-- > 0;)
                    m_items[gap + i] = m_items[i];
                m_frontGap = gap;
            }
        }
        --m_frontGap;
        m_items[m_frontGap] = value;
        ++m_count;
    }

    /// Removes and returns the first element; the deque must not be empty.
    T PopFront() {
        assert(m_count > 0);
        T value = std::move(m_items[m_frontGap]);
        ++m_frontGap;
        --m_count;
        return value;
    }

    /// Empties the deque; the capacity stays.
    void Clear() {
        m_count = 0;
        m_frontGap = 0;
    }

  private:
    /// Moves the elements into new owned storage of capacity slots, starting at frontGap.
    void Reallocate(uint32_t capacity, uint32_t frontGap) {
        assert(!m_borrowed && "borrowed storage is never reallocated");
        auto storage = std::make_unique<T[]>(capacity);
        for (uint32_t i = 0; i < m_count; ++i)
            storage[frontGap + i] = std::move(m_items[m_frontGap + i]);
        m_owned = std::move(storage);
        m_items = m_owned.get();
        m_capacity = capacity;
        m_frontGap = frontGap;
        m_borrowed = false;
    }
    void CopyElements(const Deque& other) {
        if (other.m_count == 0) return;
        m_owned = std::make_unique<T[]>(other.m_count);
        for (uint32_t i = 0; i < other.m_count; ++i)
            m_owned[i] = other[i];
        m_items = m_owned.get();
        m_capacity = other.m_count;
        m_count = other.m_count;
    }
    void Swap(Deque& other) noexcept {
        std::swap(m_owned, other.m_owned);
        std::swap(m_items, other.m_items);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_count, other.m_count);
        std::swap(m_growthStep, other.m_growthStep);
        std::swap(m_frontGap, other.m_frontGap);
        std::swap(m_borrowed, other.m_borrowed);
    }

    std::unique_ptr<T[]> m_owned;
    T* m_items = nullptr;  // m_owned's block, or the borrowed storage
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    uint32_t m_growthStep = 1;
    uint32_t m_frontGap = 0;
    bool m_borrowed = false;
};

}  // namespace vsdk
