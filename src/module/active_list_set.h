// active_list_set.h: a fixed set of module lists, one per kind, each with its active member.
// A list is found by its kind at compile time or by its position at run time.
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

#include "foundation/array.h"
#include "foundation/handle.h"

namespace vsdk {

/// The members of one list of modules of kind T and its active member (empty: none).
template <class T>
struct ActiveList {
    Array<Handle<T>> members;
    Handle<T> active;
};

/// One ActiveList per kind, in the order of Kinds; no kind stands twice.
template <class... Kinds>
class ActiveListSet {
  public:
    static constexpr std::size_t kCount = sizeof...(Kinds);

    ActiveListSet() = default;
    ActiveListSet(const ActiveListSet&) = default;
    ActiveListSet& operator=(const ActiveListSet&) = default;
    /// Releases the active members, then the lists, each from the last kind to the first:
    /// the order in which members declared one by one in the order of Kinds are released.
    ~ActiveListSet() { ReleaseInReverse(std::make_index_sequence<kCount>()); }

    template <class T>
    ActiveList<T>& List() {
        return std::get<ActiveList<T>>(m_lists);
    }
    template <class T>
    const ActiveList<T>& List() const {
        return std::get<ActiveList<T>>(m_lists);
    }

    /// Calls visit(members, active) with the list at index, the last list for an index past
    /// the end; visit answers the same type for every kind.
    template <class Visit>
    decltype(auto) VisitAt(std::size_t index, Visit&& visit) {
        return VisitFrom<0>(index, visit);
    }

    /// Calls visit(list) with every ActiveList, in order.
    template <class Visit>
    void ForEach(Visit&& visit) {
        std::apply([&](auto&... list) { (visit(list), ...); }, m_lists);
    }

  private:
    template <std::size_t I, class Visit>
    decltype(auto) VisitFrom(std::size_t index, Visit& visit) {
        auto& list = std::get<I>(m_lists);
        if constexpr (I + 1 == kCount) {
            return visit(list.members, list.active);
        } else {
            if (index == I) return visit(list.members, list.active);
            return VisitFrom<I + 1>(index, visit);
        }
    }

    template <std::size_t... I>
    void ReleaseInReverse(std::index_sequence<I...>) {
        (std::get<kCount - 1 - I>(m_lists).active.Reset(), ...);
        (Release(std::get<kCount - 1 - I>(m_lists).members), ...);
    }
    /// Empties members, releasing every cell (the spare slots' too) before returning.
    template <class T>
    static void Release(Array<Handle<T>>& members) {
        const Array<Handle<T>> released(std::move(members));
    }

    std::tuple<ActiveList<Kinds>...> m_lists;
};

}  // namespace vsdk
