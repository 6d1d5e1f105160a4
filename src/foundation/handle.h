// handle.h: reference-counted handles to shared objects, modules above all.
// An empty handle reads as the process-wide default object of its type.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "foundation/array.h"

namespace vsdk {

/// The class through which a handle block stores its object. Handles of one family (all
/// module kinds share the root Module) share blocks: a texture module sits in a
/// Handle<Module> and a Handle<Texture> at once. A family declares its members by
/// specialising HandleRootOf next to their forward declarations, so the root never depends
/// on whether a class is complete where a handle to it is used.
template <class T>
struct HandleRootOf {
    using type = T;
};

template <class T>
using HandleRoot = typename HandleRootOf<T>::type;

/// The unit of memory that processor caches keep coherent between threads.
inline constexpr std::size_t kCacheLineSize = 64;

/// A new value-initialised T on cache lines of its own, never freed. For objects that every
/// render thread reads: made on whichever thread asks first, a plain allocation can share a
/// line with that thread's working buffers, and each write there would then stall every
/// other thread's next read.
template <class T>
T* NewOnOwnCacheLines() {
    struct alignas(kCacheLineSize) Padded {
        T object{};
    };
    return &(new Padded())->object;
}

/// The process-wide default object of T, built on first use and never destroyed (so that
/// objects released during process exit can still read it). Types specialise it when their
/// default object is not a default-constructed T.
template <class T>
T& DefaultObject() {
    static T* const object = NewOnOwnCacheLines<T>();
    return *object;
}

/// The control block shared by all handles to one object. The count word holds 4 per
/// reference plus 2 while the block owns the object; a new owning block holds 6, a
/// borrowed one 4. Counting is atomic because handles are copied on render threads.
class HandleBlock {
  public:
    static constexpr uint32_t kReference = 4;
    static constexpr uint32_t kOwned = 2;

    using Destroy = void (*)(void*);

    HandleBlock(void* object, uint32_t countWord, Destroy destroy)
        : m_object(object), m_count(countWord), m_destroy(destroy) {}
    HandleBlock(const HandleBlock&) = delete;
    HandleBlock& operator=(const HandleBlock&) = delete;

    void* Object() const { return m_object; }
    uint32_t CountWord() const { return m_count.load(std::memory_order_relaxed); }
    void AddReference() { m_count.fetch_add(kReference, std::memory_order_relaxed); }
    void Disown() { m_count.fetch_and(~kOwned, std::memory_order_acq_rel); }
    /// Puts object (with its deleter) in the block's place, for every handle on the block,
    /// and makes the block own it; the previous object is deleted when the block owned it.
    /// Configuration only: no handle on the block may be read meanwhile.
    void Replace(void* object, Destroy destroy) {
        void* old = m_object;
        const Destroy oldDestroy = m_destroy;
        const bool owned = (m_count.fetch_or(kOwned, std::memory_order_acq_rel) & kOwned) != 0;
        m_object = object;
        m_destroy = destroy;
        if (owned && old != nullptr && old != object) oldDestroy(old);
    }

    /// Drops one reference; the last one frees the block and, when owned, the object.
    static void Release(HandleBlock* block) {
        if (block == nullptr) return;
        const uint32_t left =
            block->m_count.fetch_sub(kReference, std::memory_order_acq_rel) - kReference;
        if (left >= kReference) return;
        if ((left & kOwned) != 0 && block->m_object != nullptr) block->m_destroy(block->m_object);
        delete block;
    }

  private:
    void* m_object;
    std::atomic<uint32_t> m_count;
    Destroy m_destroy;
};

/// The untyped part of a handle cell: empty, or one reference to a shared block.
class HandleCell {
  public:
    HandleCell() noexcept = default;
    HandleCell(const HandleCell& other) noexcept : m_block(other.m_block) {
        if (m_block) m_block->AddReference();
    }
    HandleCell(HandleCell&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    ~HandleCell() { HandleBlock::Release(m_block); }

    /// The new reference is added before the old one goes, so assigning a handle to itself
    /// or to a cell holding the same block never frees the object.
    HandleCell& operator=(const HandleCell& other) noexcept {
        HandleBlock* block = other.m_block;
        if (block) block->AddReference();
        Adopt(block);
        return *this;
    }
    HandleCell& operator=(HandleCell&& other) noexcept {
        if (this != &other) Adopt(std::exchange(other.m_block, nullptr));
        return *this;
    }

    void Reset() { Adopt(nullptr); }
    bool IsEmpty() const { return m_block == nullptr; }
    bool IsShared() const { return m_block != nullptr && m_block->CountWord() > 7; }
    /// The block's count word (0 for an empty cell).
    uint32_t GetCountWord() const { return m_block ? m_block->CountWord() : 0; }
    const HandleBlock* GetBlock() const { return m_block; }
    /// From now on the last release frees only the block, never the object.
    void Disown() {
        if (m_block) m_block->Disown();
    }
    /// Two cells refer to the same thing when they hold the same block.
    bool operator==(const HandleCell& other) const { return m_block == other.m_block; }

  protected:
    /// Stores block (whose reference the caller hands over) and releases the old one.
    void Adopt(HandleBlock* block) {
        HandleBlock* old = m_block;
        m_block = block;
        HandleBlock::Release(old);
    }

    HandleBlock* m_block = nullptr;
};

template <class T>
class Handle;

namespace detail {
// A handle to a member of a family derives from the handle to the family root, so a cell of
// a Handle<Scene> list is itself a Handle<Module> cell (read through it, an empty cell is
// the plain default module).
template <class T>
using HandleBase =
    std::conditional_t<std::is_same_v<HandleRoot<T>, T>, HandleCell, Handle<HandleRoot<T>>>;
}  // namespace detail

/// A typed handle cell. Reading an empty cell gives the default object of T and writes
/// nothing; GetOrCreate fills it with a new default object that the cell then owns.
template <class T>
class Handle : public detail::HandleBase<T> {
  public:
    using Root = HandleRoot<T>;

    Handle() noexcept = default;
    /// Takes ownership of object; null gives an empty handle.
    explicit Handle(T* object) {
        if (object != nullptr) this->m_block = NewBlock(object, kOwnedReference);
    }
    /// A reference to an object that something else owns and deletes.
    static Handle Borrow(T* object) {
        Handle handle;
        handle.m_block = NewBlock(object, HandleBlock::kReference);
        return handle;
    }
    /// A cell of type T sharing the block of a cell of the same family. The caller has
    /// checked (by the module's kind code) that the object really is a T.
    template <class U>
    static Handle StaticCast(const Handle<U>& other) {
        static_assert(std::is_same_v<HandleRoot<U>, Root>, "handles of unrelated families");
        Handle handle;
        static_cast<HandleCell&>(handle) = static_cast<const HandleCell&>(other);
        return handle;
    }

    Handle(const Handle& other) noexcept = default;
    Handle(Handle&& other) noexcept = default;
    template <class U>
    requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*> &&
             std::is_same_v<HandleRoot<U>, Root>) Handle(const Handle<U>& other)
    noexcept {  // NOLINT: upcasts convert implicitly
        static_cast<HandleCell&>(*this) = static_cast<const HandleCell&>(other);
    }
    ~Handle() = default;

    Handle& operator=(const Handle& other) noexcept = default;
    Handle& operator=(Handle&& other) noexcept = default;
    Handle& operator=(T* object) { return *this = Handle(object); }

    T* Get() const {
        if (this->m_block == nullptr) return Default();
        return static_cast<T*>(static_cast<Root*>(this->m_block->Object()));
    }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }

    /// Fills an empty cell with a new default-constructed T that the cell then owns.
    T* GetOrCreate() {
        if (this->m_block == nullptr) this->m_block = NewBlock(new T(), kOwnedReference);
        return Get();
    }

    /// Replaces the object behind this cell's block, so that every cell sharing the block
    /// sees object; the block owns it from then on and deletes the previous object if it
    /// owned that. An empty cell gets a new owning block instead.
    void ReplaceObject(T* object) {
        if (this->m_block == nullptr) {
            *this = Handle(object);
            return;
        }
        this->m_block->Replace(static_cast<void*>(static_cast<Root*>(object)), &DeleteRoot);
    }

    static T* Default() { return &DefaultObject<T>(); }

  private:
    static constexpr uint32_t kOwnedReference = HandleBlock::kReference + HandleBlock::kOwned;

    static void DeleteRoot(void* p) { delete static_cast<Root*>(p); }
    static HandleBlock* NewBlock(T* object, uint32_t countWord) {
        return new HandleBlock(static_cast<void*>(static_cast<Root*>(object)), countWord,
                               &DeleteRoot);
    }
};

/// Exchanges two cells; every count word ends as it was.
template <class T>
void SwapHandles(Handle<T>& a, Handle<T>& b) {
    Handle<T> temporary = b;
    b = a;
    a = temporary;
}

/// Assigns n cells from src to dst, each with counting; overlapping ranges copy correctly.
template <class T>
void CopyHandles(Handle<T>* dst, const Handle<T>* src, uint32_t n) {
    detail::AssignRun(dst, src, n);
}

}  // namespace vsdk
