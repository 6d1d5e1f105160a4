// test_active_list_set.cpp: the per-kind module lists with active members behind the kernel.
#include "module/active_list_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/module.h"

namespace vsdk {
namespace {
// Checks that a set of per-kind lists frees, shares and visits its modules in a fixed way. Modules
// of two made-up kinds carry a label, and their destructors append it to a vector that outlives
// the set, so the order of the labels is the order of destruction. The sharing test reads the same
// record to show when the last owner has gone. The visiting tests pass no record and look at types
// and sizes instead.
template <uint32_t Type>
class RecordedKind;
}  // namespace

// A specialization has to stand in a namespace that encloses the primary template, so the unnamed
// namespace is closed around it. It also has to come before the first use of a handle to these
// kinds, hence the forward declaration above.
template <uint32_t Type>
struct HandleRootOf<RecordedKind<Type>> {
    using type = Module;
};

namespace {

// A module kind of its own per type code; each writes its label to a shared record when it
// is freed.
template <uint32_t Type>
class RecordedKind : public Module {
  public:
    explicit RecordedKind(std::vector<std::string>* freed = nullptr, const char* label = "")
        : m_freed(freed) {
        SetLabel(label);
    }
    ~RecordedKind() override {
        // The label lives in the Module base, which is still whole while this destructor body
        // runs.
        if (m_freed) m_freed->push_back(GetLabel().CStr());
    }
    uint32_t GetType() const override { return Type; }

  private:
    std::vector<std::string>* m_freed;
};

using FirstKind = RecordedKind<60>;
using SecondKind = RecordedKind<61>;
using TwoLists = ActiveListSet<FirstKind, SecondKind>;

TEST(ActiveListSet, ReleasesActiveMembersThenListsFromTheLastKind) {
    // Separately declared members (first list, second list, first active, second active)
    // would be freed in the reverse order: the set must free its modules the same way.
    std::vector<std::string> freed;
    {
        TwoLists lists;
        lists.List<FirstKind>().members.Append(Handle<FirstKind>(new FirstKind(&freed, "m1")));
        lists.List<SecondKind>().members.Append(Handle<SecondKind>(new SecondKind(&freed, "m2")));
        lists.List<FirstKind>().active = Handle<FirstKind>(new FirstKind(&freed, "a1"));
        lists.List<SecondKind>().active = Handle<SecondKind>(new SecondKind(&freed, "a2"));
    }
    EXPECT_EQ(freed, (std::vector<std::string>{"a2", "a1", "m2", "m1"}));
}

TEST(ActiveListSet, CopiesShareTheModules) {
    std::vector<std::string> freed;
    {
        TwoLists copy;
        {
            TwoLists lists;
            lists.List<FirstKind>().members.Append(
                Handle<FirstKind>(new FirstKind(&freed, "shared")));
            lists.List<FirstKind>().active = lists.List<FirstKind>().members[0];
            // The one module now has four handles, a member and an active one in each set. Leaving
            // the scope drops two of them, so nothing may be recorded yet.
            copy = lists;
        }
        EXPECT_TRUE(freed.empty());
        ASSERT_EQ(copy.List<FirstKind>().members.Size(), 1);
        EXPECT_EQ(copy.List<FirstKind>().active, copy.List<FirstKind>().members[0]);
    }
    EXPECT_EQ(freed, (std::vector<std::string>{"shared"}));
}

TEST(ActiveListSet, VisitsTheListAtAPositionAndTheLastPastTheEnd) {
    TwoLists lists;
    lists.List<SecondKind>().members.Append(Handle<SecondKind>(new SecondKind(nullptr, "b")));
    const auto kindAt = [&](std::size_t index) {
        return lists.VisitAt(index, [](auto& members, auto&) {
            return members.Size() > 0 ? members[0]->GetType() : 0u;
        });
    };
    struct Case {
        std::size_t index;
        uint32_t kind;
    };
    // The empty first list answers 0. Position 1 is the last list, and positions 2 and 100 fall
    // back to it, giving 61.
    for (const Case c : {Case{0, 0u}, Case{1, 61u}, Case{2, 61u}, Case{100, 61u}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(kindAt(c.index), c.kind);
    }
}

TEST(ActiveListSet, VisitsEveryListInKindOrder) {
    TwoLists lists;
    std::vector<std::size_t> sizes;
    lists.List<FirstKind>().members.Append(Handle<FirstKind>(new FirstKind(nullptr, "a")));
    lists.List<FirstKind>().members.Append(Handle<FirstKind>(new FirstKind(nullptr, "b")));
    lists.ForEach(
        [&](auto& list) { sizes.push_back(static_cast<std::size_t>(list.members.Size())); });
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 0}));
}

}  // namespace
}  // namespace vsdk
