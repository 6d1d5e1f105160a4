// array.h: the engine's arrays, a fixed counted block and a growable list with spare slots.
// Storage is owned or borrowed; new storage is default elements that values are assigned to.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/zeroed_storage.h"

namespace vsdk {

namespace detail {
/// New storage of count default elements, null for 0. Element types with a zero default come
/// zeroed from the system, so a large block is not written before it is used.
template <class T>
T* NewBlock(uint32_t count) {
    if (count == 0) return nullptr;
    if constexpr (HasZeroDefault<T>::value) {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
        return static_cast<T*>(AllocateZeroedOrFail(size_t{count} * sizeof(T)));
    } else {
        return new T[count];
    }
}
/// As NewBlock, but null when the memory cannot be had.
template <class T>
T* TryNewBlock(uint32_t count) noexcept {
    if (count == 0) return nullptr;
    if constexpr (HasZeroDefault<T>::value) {
        return static_cast<T*>(AllocateZeroed(size_t{count} * sizeof(T)));
    } else {
        return new (std::nothrow) T[count];
    }
}
/// Releases storage from NewBlock or TryNewBlock of count elements.
template <class T>
void DeleteBlock(T* block, uint32_t count) noexcept {
    if constexpr (HasZeroDefault<T>::value) {
        FreeZeroed(block, size_t{count} * sizeof(T));
    } else {
        delete[] block;
    }
}
/// Assigns n elements from src to dst, choosing the direction so that overlapping runs copy
/// correctly: backwards when the source lies below the destination.
template <class T>
void AssignRun(T* dst, const T* src, uint32_t n) {
    if (n == 0 || dst == src) return;
    if (src < dst) {
        for (uint32_t i = n; i-- > 0;)
            dst[i] = src[i];
    } else {
        for (uint32_t i = 0; i < n; ++i)
            dst[i] = src[i];
    }
}
}  // namespace detail

/// A counted block of elements, owned or borrowed. A borrowed array is a view that is never
/// freed, grown or shrunk; an operation that would need more elements than a borrowed view
/// holds makes the array own new storage instead and leaves the view untouched.
template <class T>
class FixedArray {
  public:
    FixedArray() noexcept = default;
    /// A borrowed view of count elements at data.
    static FixedArray View(T* data, uint32_t count) {
        FixedArray view;
        view.SetBorrowed(data, count);
        return view;
    }
    /// Releases the current storage (unless borrowed) and becomes a view of count elements
    /// at data.
    void SetBorrowed(T* data, uint32_t count) {
        DestroyStorage();
        m_data = count ? data : nullptr;
        m_word = count ? (count << 1) | 1u : 0;
    }
    /// A copy of an owned array owns a copy; a copy of a borrowed array shares the view.
    FixedArray(const FixedArray& other) {
        if (other.IsBorrowed()) {
            m_word = other.m_word;
            m_data = other.m_data;
        } else {
            Allocate(other.Count());
            detail::AssignRun(m_data, other.m_data, other.Count());
        }
    }
    FixedArray(FixedArray&& other) noexcept
        : m_word(std::exchange(other.m_word, 0)), m_data(std::exchange(other.m_data, nullptr)) {}
    ~FixedArray() { DestroyStorage(); }

    /// Assigns the source's elements in place when this array is borrowed (and large
    /// enough) or has the source's count; otherwise into new storage of the source's count.
    FixedArray& operator=(const FixedArray& source) {
        if (this == &source) return *this;
        const uint32_t count = source.Count();
        if (count == Count() || (IsBorrowed() && count <= Count())) {
            detail::AssignRun(m_data, source.m_data, count);
            return *this;
        }
        T* block = detail::NewBlock<T>(count);
        for (uint32_t i = 0; i < count; ++i)
            block[i] = source.m_data[i];
        DestroyStorage();
        m_data = block;
        m_word = count << 1;
        return *this;
    }
    FixedArray& operator=(FixedArray&& source) noexcept {
        if (this != &source && !IsBorrowed() && !source.IsBorrowed()) {
            std::swap(m_word, source.m_word);
            std::swap(m_data, source.m_data);
            return *this;
        }
        return *this = static_cast<const FixedArray&>(source);
    }

    uint32_t Count() const { return m_word >> 1; }
    bool IsBorrowed() const { return (m_word & 1u) != 0; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T& operator[](uint32_t index) { return m_data[index]; }
    const T& operator[](uint32_t index) const { return m_data[index]; }

    /// Construction-time allocation of count default elements; does not look at earlier
    /// storage.
    void Allocate(uint32_t count) {
        m_data = detail::NewBlock<T>(count);
        m_word = count << 1;
    }
    /// Destroys the storage (unless borrowed) and allocates count default elements.
    void Reallocate(uint32_t count) {
        DestroyStorage();
        Allocate(count);
    }
    /// As Reallocate, but when the memory cannot be had the array keeps its storage and the
    /// answer is false.
    bool TryReallocate(uint32_t count) {
        T* block = detail::TryNewBlock<T>(count);
        if (count != 0 && block == nullptr) return false;
        DestroyStorage();
        m_data = block;
        m_word = count << 1;
        return true;
    }
    /// Changes the count, keeping the first min(keep, count, old count) elements. A borrowed
    /// array and a count equal to the current one are left alone.
    void Resize(uint32_t count, uint32_t keep) {
        if (IsBorrowed() || count == Count()) return;
        if (keep == 0) {
            Reallocate(count);
            return;
        }
        T* block = detail::NewBlock<T>(count);
        uint32_t kept = keep < count ? keep : count;
        if (Count() < kept) kept = Count();
        for (uint32_t i = 0; i < kept; ++i)
            block[i] = m_data[i];
        DestroyStorage();
        m_data = block;
        m_word = count << 1;
    }
    /// Replaces the contents with count elements copied from items (which may lie inside
    /// the current storage).
    void CopyItems(uint32_t count, const T* items) {
        T* block = detail::NewBlock<T>(count);
        for (uint32_t i = 0; i < count; ++i)
            block[i] = items[i];
        DestroyStorage();
        m_data = block;
        m_word = count << 1;
    }

  protected:
    void DestroyStorage() {
        if (!IsBorrowed()) detail::DeleteBlock(m_data, Count());
    }
    /// Adopts a new block of capacity elements: an owned array frees its old storage; a
    /// borrowed view large enough exchanges the contents element by element and keeps its
    /// view; a view too small is left alone and the array owns the block.
    void ExchangeStorage(T*& block, uint32_t capacity) {
        if (IsBorrowed() && capacity <= Count()) {
            for (uint32_t i = 0; i < capacity; ++i)
                std::swap(m_data[i], block[i]);
            detail::DeleteBlock(block, capacity);
        } else {
            DestroyStorage();
            m_data = block;
            m_word = capacity << 1;
        }
        block = nullptr;
    }

    uint32_t m_word = 0;  // count × 2, bit 0 borrowed
    T* m_data = nullptr;
};

/// The growable array: a fixed array whose count is the capacity, plus the used size. Spare
/// slots hold default elements or stale copies left by removals.
template <class T>
class Array : public FixedArray<T> {
    using Base = FixedArray<T>;

  public:
    Array() noexcept = default;
    Array(const Array& other) : Base() { Assign(other); }
    Array(Array&& other) noexcept
        : Base(std::move(other)), m_size(std::exchange(other.m_size, 0)) {}
    ~Array() = default;

    Array& operator=(const Array& source) { return Assign(source); }
    Array& operator=(Array&& source) noexcept {
        if (this != &source && !this->IsBorrowed() && !source.IsBorrowed()) {
            std::swap(this->m_word, source.m_word);
            std::swap(this->m_data, source.m_data);
            std::swap(m_size, source.m_size);
            return *this;
        }
        return Assign(source);
    }

    int32_t Size() const { return m_size; }
    uint32_t Capacity() const { return this->Count(); }
    void SetSize(int32_t size) { m_size = size; }
    bool IsEmpty() const { return m_size == 0; }
    T* begin() { return this->m_data; }
    T* end() { return this->m_data + m_size; }
    const T* begin() const { return this->m_data; }
    const T* end() const { return this->m_data + m_size; }

    /// Construction-time allocation of size + spare default elements, size used.
    void Initialize(int32_t size, uint32_t spare) {
        this->Allocate(static_cast<uint32_t>(size) + spare);
        m_size = size;
    }

    /// A borrowed source is shared as a view of its used part; an owned one is copied into
    /// storage of exactly its size.
    Array& Assign(const Array& source) {
        if (this == &source) return *this;
        const auto size = static_cast<uint32_t>(source.m_size);
        if (source.IsBorrowed()) {
            this->DestroyStorage();
            this->m_data = size ? source.m_data : nullptr;
            this->m_word = size ? (size << 1) | 1u : 0;
        } else {
            T* block = detail::NewBlock<T>(size);
            for (uint32_t i = 0; i < size; ++i)
                block[i] = source.m_data[i];
            this->DestroyStorage();
            this->m_data = block;
            this->m_word = size << 1;
        }
        m_size = source.m_size;
        return *this;
    }

    /// Always copies the source's used part: in place when this array is borrowed or its
    /// capacity equals the source's size, else into new storage of exactly that size.
    void CopyFrom(const Array& source) {
        if (this == &source) return;
        const auto size = static_cast<uint32_t>(source.m_size);
        Base::operator=(Base::View(const_cast<T*>(source.m_data), size));
        m_size = source.m_size;
    }

    /// Writes the used part over the start of destination, raising its capacity first when
    /// too small (its earlier elements kept); elements beyond this size stay. The
    /// destination's size becomes this size when that is larger, or always with exact. A
    /// borrowed view too small to grow receives what fits.
    void CopyTo(Array& destination, bool exact) const {
        if (this == &destination) return;
        uint32_t size = static_cast<uint32_t>(m_size);
        if (destination.Capacity() < size)
            destination.Resize(size, static_cast<uint32_t>(destination.m_size));
        if (destination.Capacity() < size) size = destination.Capacity();
        detail::AssignRun(destination.m_data, this->m_data, size);
        const auto copied = static_cast<int32_t>(size);
        if (exact || destination.m_size < copied) destination.m_size = copied;
    }

    /// Inserts one element at index (index = size appends). A full array grows to
    /// capacity + 1 + (growBy = -1 ? capacity : growBy). item may lie inside the array.
    void Insert(uint32_t index, const T& item, int32_t growBy = -1) {
        const auto size = static_cast<uint32_t>(m_size);
        const uint32_t capacity = this->Count();
        T* data = this->m_data;
        if (size < capacity) {
            const T* source = &item;
            if (source >= data + index && source < data + size) ++source;
            for (uint32_t i = size; i > index; --i)
                data[i] = data[i - 1];
            data[index] = *source;
            ++m_size;
            return;
        }
        const uint32_t newCapacity =
            capacity + 1 + (growBy == -1 ? capacity : static_cast<uint32_t>(growBy));
        T* block = detail::NewBlock<T>(newCapacity);
        block[index] = item;
        for (uint32_t i = 0; i < index; ++i)
            block[i] = data[i];
        for (uint32_t i = index; i < size; ++i)
            block[i + 1] = data[i];
        this->ExchangeStorage(block, newCapacity);
        ++m_size;
    }
    void Append(const T& item) { Insert(static_cast<uint32_t>(m_size), item); }

    /// Inserts count elements at index, copied from items, or default (after growth) or
    /// left-over elements (in place) when items is null.
    void InsertRange(uint32_t index, uint32_t count, const T* items, int32_t growBy = -1) {
        if (count == 0) return;
        const auto size = static_cast<uint32_t>(m_size);
        const uint32_t capacity = this->Count();
        T* data = this->m_data;
        if (capacity - size < count) {
            const uint32_t newCapacity =
                count + size + (growBy == -1 ? size : static_cast<uint32_t>(growBy));
            T* block = detail::NewBlock<T>(newCapacity);
            if (items) {
                for (uint32_t i = 0; i < count; ++i)
                    block[index + i] = items[i];
            }
            for (uint32_t i = 0; i < index; ++i)
                block[i] = data[i];
            for (uint32_t i = index; i < size; ++i)
                block[i + count] = data[i];
            this->ExchangeStorage(block, newCapacity);
            m_size += static_cast<int32_t>(count);
            return;
        }
        // Items inside our own storage are taken as they were before the move.
        FixedArray<T> snapshot;
        if (items && items + count > data && items < data + capacity) {
            snapshot.CopyItems(count, items);
            items = snapshot.Data();
        }
        for (uint32_t i = size; i-- > index;)
            data[i + count] = data[i];
        if (items) {
            for (uint32_t i = 0; i < count; ++i)
                data[index + i] = items[i];
        }
        m_size += static_cast<int32_t>(count);
    }

    /// Removes count elements at index. With spare = -1 (or the spare count the removal
    /// leaves anyway) the tail moves down in place and the vacated slots keep their old
    /// values; otherwise the array is re-stored with exactly spare spare slots.
    void Remove(uint32_t index, uint32_t count, int32_t spare = -1) {
        if (count == 0) return;
        const auto size = static_cast<uint32_t>(m_size);
        const uint32_t capacity = this->Count();
        T* data = this->m_data;
        if (spare == -1 || static_cast<uint32_t>(spare) == capacity - size + count) {
            for (uint32_t i = index; i + count < size; ++i)
                data[i] = data[i + count];
            m_size -= static_cast<int32_t>(count);
            return;
        }
        const uint32_t newCapacity = static_cast<uint32_t>(spare) + size - count;
        T* block = detail::NewBlock<T>(newCapacity);
        for (uint32_t i = 0; i < index; ++i)
            block[i] = data[i];
        for (uint32_t i = index + count; i < size; ++i)
            block[i - count] = data[i];
        this->ExchangeStorage(block, newCapacity);
        m_size -= static_cast<int32_t>(count);
    }

    /// Releases the references left in the spare slots of a handle list and empties those
    /// slots, in slot order; size and capacity stay. A module whose last reference this was
    /// is deleted during the call.
    void ReleaseSpareSlots() requires requires(T& cell) { cell.Reset(); }
    {
        const uint32_t capacity = this->Count();
        for (uint32_t i = static_cast<uint32_t>(m_size); i < capacity; ++i)
            this->m_data[i].Reset();
    }

  private:
    int32_t m_size = 0;
};

}  // namespace vsdk
