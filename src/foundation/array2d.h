// array2d.h: the two-dimensional array behind bitmaps, images and float matrices.
// Element (r, c) lies at data[r × (columns + row padding) + c].
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/array.h"

namespace vsdk {

/// A fixed array with rows, columns and row padding. Storage is owned or borrowed as for
/// FixedArray; a default Array2D has no storage and zero dimensions.
template <class T>
class Array2D : public FixedArray<T> {
    using Base = FixedArray<T>;

  public:
    Array2D() noexcept = default;
    /// A copy of an owned array owns a copy with the same shape; a copy of a borrowed array
    /// shares its storage.
    Array2D(const Array2D& other) = default;
    Array2D(Array2D&& other) noexcept
        : Base(std::move(other)),
          m_rows(std::exchange(other.m_rows, 0)),
          m_columns(std::exchange(other.m_columns, 0)),
          m_rowPadding(std::exchange(other.m_rowPadding, 0)) {}

    /// Copies the source's rows × columns values compactly (no padding) and takes its
    /// shape: into the existing storage when it is borrowed and large enough or has exactly
    /// that many elements, otherwise into new storage.
    Array2D& operator=(const Array2D& source) {
        if (this == &source) return *this;
        const uint32_t count = source.m_rows * source.m_columns;
        const bool inPlace =
            count == this->Count() || (this->IsBorrowed() && count <= this->Count());
        // The source may view this array's own storage, so the old block stays alive until
        // the copy is made.
        T* block = inPlace ? this->m_data : detail::NewBlock<T>(count);
        for (uint32_t r = 0; r < source.m_rows; ++r) {
            for (uint32_t c = 0; c < source.m_columns; ++c) {
                block[r * source.m_columns + c] = source.At(r, c);
            }
        }
        if (!inPlace) this->ExchangeStorage(block, count);
        m_rows = source.m_rows;
        m_columns = source.m_columns;
        m_rowPadding = 0;
        return *this;
    }
    Array2D& operator=(Array2D&& source) noexcept {
        if (this != &source && !this->IsBorrowed() && !source.IsBorrowed()) {
            Swap(source);
            return *this;
        }
        return *this = static_cast<const Array2D&>(source);
    }

    /// A borrowed view of rows × (columns + padding) elements at data.
    static Array2D View(T* data, uint32_t rows, uint32_t columns, uint32_t rowPadding = 0) {
        Array2D view;
        view.SetBorrowed(data, rows, columns, rowPadding);
        return view;
    }
    /// Releases the current storage (unless borrowed) and becomes a view.
    void SetBorrowed(T* data, uint32_t rows, uint32_t columns, uint32_t rowPadding = 0) {
        Base::SetBorrowed(data, rows * (columns + rowPadding));
        m_rows = rows;
        m_columns = columns;
        m_rowPadding = rowPadding;
    }

    /// Owned storage of rows × columns default elements, no padding.
    void Resize2D(uint32_t rows, uint32_t columns) {
        this->Reallocate(rows * columns);
        m_rows = rows;
        m_columns = columns;
        m_rowPadding = 0;
    }

    /// Exchanges storage and shape when both own their storage, else the elements one by
    /// one (over the common element count) and the shapes.
    void Swap(Array2D& other) {
        if (!this->IsBorrowed() && !other.IsBorrowed()) {
            std::swap(this->m_word, other.m_word);
            std::swap(this->m_data, other.m_data);
        } else {
            const uint32_t n = this->Count() < other.Count() ? this->Count() : other.Count();
            for (uint32_t i = 0; i < n; ++i)
                std::swap(this->m_data[i], other.m_data[i]);
        }
        std::swap(m_rows, other.m_rows);
        std::swap(m_columns, other.m_columns);
        std::swap(m_rowPadding, other.m_rowPadding);
    }

    uint32_t Rows() const { return m_rows; }
    uint32_t Columns() const { return m_columns; }
    uint32_t RowPadding() const { return m_rowPadding; }
    uint32_t Stride() const { return m_columns + m_rowPadding; }
    void SetShape(uint32_t rows, uint32_t columns, uint32_t rowPadding = 0) {
        m_rows = rows;
        m_columns = columns;
        m_rowPadding = rowPadding;
    }

    T& At(uint32_t row, uint32_t column) { return this->m_data[row * Stride() + column]; }
    const T& At(uint32_t row, uint32_t column) const {
        return this->m_data[row * Stride() + column];
    }

  private:
    uint32_t m_rows = 0;
    uint32_t m_columns = 0;
    uint32_t m_rowPadding = 0;
};

}  // namespace vsdk
