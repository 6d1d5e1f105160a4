// test_array.cpp: growth, insertion, removal and ownership of the engine's arrays.
#include "foundation/array.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/handle.h"
#include "foundation/string.h"

namespace vsdk {
namespace {

// Copies only the elements within the size; spare slots up to the capacity are not included.
std::vector<int> Contents(const Array<int>& a) {
    return std::vector<int>(a.begin(), a.end());
}

// Appends one at a time, so the capacity follows the growth rule: three values leave 3 slots and
// no spare, four leave 7. Several tests rely on these numbers.
Array<int> Make(std::initializer_list<int> values) {
    Array<int> a;
    for (int v : values)
        a.Append(v);
    return a;
}

// A full array grows from capacity c to 2c + 1, hence 0, 1, 3, 7. The second half passes 0 as
// Insert's last argument, which makes each growth exact.
TEST(Array, AppendsGrowTwiceThePlusOne) {
    Array<int> a;
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 4; ++i) {
        a.Append(i);
        capacities.push_back(a.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 3, 3, 7}));

    Array<int> exact;
    for (int i = 0; i < 3; ++i)
        exact.Insert(static_cast<uint32_t>(exact.Size()), i, 0);
    EXPECT_EQ(exact.Capacity(), 3u);
    EXPECT_EQ(Contents(exact), (std::vector<int>{0, 1, 2}));
}

TEST(Array, InsertingAnElementOfTheArrayItselfInsertsItsOldValue) {
    for (bool full : {false, true}) {
        SCOPED_TRACE(full);
        Array<int> a = Make({10, 20, 30});
        if (!full) {  // leave spare slots
            // Growing by one slot and removing it again restores the contents but keeps the larger
            // capacity.
            a.InsertRange(3, 1, nullptr);
            a.Remove(3, 1);
        }
        ASSERT_EQ(a.Capacity() == 3u, full);
        // The argument refers to a slot of the array itself. Moving the tail up puts 20 into slot
        // 2, so reading the item after the move would insert 20 instead of 30; a full array
        // replaces its storage as well.
        a.Insert(1, a[2]);
        EXPECT_EQ(Contents(a), (std::vector<int>{10, 30, 20, 30}));
    }
}

TEST(Array, InsertRangeWithAndWithoutItems) {
    Array<int> a = Make({1, 2, 3});
    a.InsertRange(1, 0, nullptr);
    EXPECT_EQ(Contents(a), (std::vector<int>{1, 2, 3}));

    const int items[] = {7, 8};
    a.InsertRange(3, 2, items);  // grows to 2 + 3 + 3
    EXPECT_EQ(a.Capacity(), 8u);
    EXPECT_EQ(Contents(a), (std::vector<int>{1, 2, 3, 7, 8}));

    // In place with null items the slots keep what they held after the move upwards.
    a.InsertRange(0, 1, nullptr);
    EXPECT_EQ(Contents(a), (std::vector<int>{1, 1, 2, 3, 7, 8}));

    Array<String> strings;
    strings.InsertRange(0, 2, nullptr);  // grown: default (empty) elements
    EXPECT_EQ(strings.Size(), 2);
    EXPECT_EQ(strings[1].Length(), 0u);
}

TEST(Array, InsertRangeFromItsOwnStorageTakesTheOldValues) {
    // In the third case the values 1, 2, 3 come from slots 1 to 3. Opening the gap at 2 leaves
    // slot 1 in place but moves slots 2 and 3 to 5 and 6, so the source has to be read in two
    // parts.
    struct Case {
        uint32_t index, from, count;
        std::vector<int> expected;
    } cases[] = {
        {3, 0, 2, {0, 1, 2, 0, 1, 3, 4}},     // source before the index
        {1, 2, 2, {0, 2, 3, 1, 2, 3, 4}},     // source after the index
        {2, 1, 3, {0, 1, 1, 2, 3, 2, 3, 4}},  // source across the index
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Array<int> a;
        // Room for 16 elements keeps every insertion in place, where source and gap share the same
        // storage.
        a.Initialize(0, 16);
        for (int i = 0; i < 5; ++i)
            a.Append(i);
        a.InsertRange(c.index, c.count, a.Data() + c.from);
        EXPECT_EQ(Contents(a), c.expected);
    }
}

TEST(Array, RemoveInPlaceOrReStored) {
    Array<int> a = Make({1, 2, 3, 4});  // capacity 7
    a.Remove(1, 0);
    EXPECT_EQ(a.Size(), 4);
    a.Remove(0, 1);
    EXPECT_EQ(Contents(a), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(a.Capacity(), 7u);
    EXPECT_EQ(a.Data()[3], 4);  // the vacated slot keeps its stale value
    // A last argument of 0 allows no spare slots, so the remaining elements move to storage of
    // exactly their number. Removing everything this way frees the storage.
    a.Remove(0, 1, 0);
    EXPECT_EQ(a.Capacity(), 2u);
    EXPECT_EQ(Contents(a), (std::vector<int>{3, 4}));
    a.Remove(0, 2, 0);
    EXPECT_EQ(a.Capacity(), 0u);
    EXPECT_EQ(a.Data(), nullptr);
}

TEST(Array, ResizeAndAllocationEdges) {
    FixedArray<int> f;
    f.Allocate(3);
    for (int i = 0; i < 3; ++i)
        f[i] = i + 1;
    f.Resize(3, 0);  // same count: nothing happens, even with keep 0
    EXPECT_EQ(f[2], 3);
    f.Resize(5, 100);  // keep larger than both counts keeps the smaller one whole
    EXPECT_EQ(f.Count(), 5u);
    EXPECT_EQ(f[0], 1);
    EXPECT_EQ(f[2], 3);
    // Only the first element is promised to survive here, because keep is 1.
    f.Resize(2, 1);
    EXPECT_EQ(f[0], 1);
    f.Reallocate(0);
    EXPECT_EQ(f.Count(), 0u);
    EXPECT_EQ(f.Data(), nullptr);

    // A view cannot be resized: the call leaves its count and its borrowed memory as they were.
    int storage[2] = {5, 6};
    FixedArray<int> view = FixedArray<int>::View(storage, 2);
    view.Resize(4, 2);
    EXPECT_EQ(view.Count(), 2u);
    EXPECT_TRUE(view.IsBorrowed());
}

TEST(Array, AssignSharesABorrowedSourceAndCopiesAnOwnedOne) {
    int storage[3] = {1, 2, 3};
    Array<int> view;
    view.SetBorrowed(storage, 3);
    // Borrowing sets the storage and capacity only; the size has to be set separately before the
    // elements count as contents.
    view.SetSize(3);
    ASSERT_TRUE(view.IsBorrowed());

    Array<int> shared;
    // Assigning from a borrowed array copies the pointer, not the elements, so a write through
    // either array reaches the caller's storage.
    shared = view;
    EXPECT_TRUE(shared.IsBorrowed());
    EXPECT_EQ(shared.Capacity(), 3u);
    shared[0] = 9;
    EXPECT_EQ(storage[0], 9);

    Array<int> owned = Make({1, 2, 3, 4});
    Array<int> copy;
    copy = owned;
    EXPECT_FALSE(copy.IsBorrowed());
    // The copy is sized by the source's 4 elements, not by its capacity of 7.
    EXPECT_EQ(copy.Capacity(), 4u);
    EXPECT_EQ(Contents(copy), Contents(owned));

    Array<int> target;
    target.Initialize(0, 4);
    const int* before = target.Data();
    target.CopyFrom(owned);
    EXPECT_EQ(target.Data(), before);  // capacity equal to the size: copied in place
    EXPECT_EQ(Contents(target), Contents(owned));
}

TEST(Array, CopyToWritesOverTheStartAndKeepsTheTail) {
    struct Case {
        const char* name;
        std::vector<int> destination;
        bool exact;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"longer destination keeps its tail", {7, 8, 9, 10}, false, {1, 2, 9, 10}},
        {"exact cuts the size", {7, 8, 9, 10}, true, {1, 2}},
        {"shorter destination grows", {7}, false, {1, 2}},
        {"empty destination gets room", {}, false, {1, 2}},
    };
    const Array<int> source = Make({1, 2});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array<int> destination;
        for (int v : c.destination)
            destination.Append(v);
        source.CopyTo(destination, c.exact);
        EXPECT_EQ(Contents(destination), c.expected);
        if (c.exact) {  // the elements beyond the size are still there
            // Exact copying only lowers the size. Raising it again brings the old slot back
            // without writing to it.
            destination.SetSize(4);
            EXPECT_EQ(destination[3], 10);
        }
    }
}

TEST(Array, GrowingABorrowedArrayMakesItOwnNewStorage) {
    int storage[2] = {1, 2};
    Array<int> view;
    view.SetBorrowed(storage, 2);
    view.SetSize(2);
    // No borrowed slot is free, so the array moves its elements to storage of its own before
    // appending.
    view.Append(3);
    EXPECT_FALSE(view.IsBorrowed());
    EXPECT_EQ(Contents(view), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(storage[0], 1);
    EXPECT_EQ(storage[1], 2);

    int small[2] = {0, 0};
    FixedArray<int> target = FixedArray<int>::View(small, 2);
    FixedArray<int> source;
    source.Allocate(4);
    for (int i = 0; i < 4; ++i)
        source[i] = i + 10;
    target = source;  // larger than the view: owned copy, the view is untouched
    EXPECT_FALSE(target.IsBorrowed());
    EXPECT_EQ(target[3], 13);
    EXPECT_EQ(small[1], 0);
}

// Each reference adds 4 to the count word, and a single one reads 6. With a handle and a list slot
// it is 10.
TEST(Array, HandleListsMoveReferencesAndKeepSpareOnes) {
    Handle<int> a(new int(1)), b(new int(2));
    {
        Array<Handle<int>> list;
        list.Append(a);
        list.Append(b);
        EXPECT_EQ(a.GetCountWord(), 10u);
        // Slot 0 takes over b's reference and lets a's go. Then b is held by its handle, slot 0
        // and the stale slot 1: 6 + 4 + 4 = 14.
        list.Remove(0, 1);
        // a lost its slot; b moved down and its old slot keeps a stale reference.
        EXPECT_EQ(a.GetCountWord(), 6u);
        EXPECT_EQ(b.GetCountWord(), 14u);
        // Self-assignment must neither release nor add references, including the one in the spare
        // slot.
        list = list;
        EXPECT_EQ(b.GetCountWord(), 14u);
    }
    // Destroying the list releases the spare slots too.
    EXPECT_EQ(b.GetCountWord(), 6u);
}

}  // namespace
}  // namespace vsdk
