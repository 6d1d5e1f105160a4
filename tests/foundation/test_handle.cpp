// test_handle.cpp: counting, ownership, default objects and cell-range copies of handles.
#include "foundation/handle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace vsdk {
namespace {

// Counts live instances so that a test sees exactly when an object is deleted.
struct Tracked {
    static int live;
    int value = 0;
    Tracked() { ++live; }
    explicit Tracked(int v) : value(v) { ++live; }
    virtual ~Tracked() { --live; }
};
int Tracked::live = 0;

struct Base {
    virtual ~Base() = default;
    virtual int Kind() const { return 0; }
};
struct Derived : Base {
    int Kind() const override { return 1; }
};

}  // namespace

template <>
struct HandleRootOf<Derived> {
    using type = Base;
};

namespace {

class HandleTest : public ::testing::Test {
  protected:
    void SetUp() override { Tracked::live = 0; }
    void TearDown() override { EXPECT_EQ(Tracked::live, 0); }
};

TEST_F(HandleTest, EmptyHandlesReadTheSharedDefaultObject) {
    Handle<Tracked> a, b(nullptr);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_TRUE(b.IsEmpty());
    const int before = Tracked::live;
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a.Get(), Handle<Tracked>::Default());
    EXPECT_TRUE(a.IsEmpty());  // reading never fills the cell
    EXPECT_EQ(a.GetCountWord(), 0u);
    Tracked::live = before;  // the default object lives for the whole process
}

// The render thread that reads a default object first makes it, then keeps writing its own
// small buffers: none of them may share a cache line with the object every thread reads.
TEST_F(HandleTest, DefaultObjectsShareNoCacheLineWithLaterAllocations) {
    struct Small {
        int value = 0;
    };
    std::uintptr_t object = 0;
    std::vector<std::unique_ptr<char[]>> buffers;
    std::thread([&] {
        object = reinterpret_cast<std::uintptr_t>(&DefaultObject<Small>());
        buffers.reserve(64);
        for (int i = 0; i < 64; ++i)
            buffers.emplace_back(new char[8]);
    }).join();
    EXPECT_EQ(object % kCacheLineSize, 0u);
    for (const std::unique_ptr<char[]>& buffer : buffers) {
        const auto start = reinterpret_cast<std::uintptr_t>(buffer.get());
        EXPECT_FALSE(start + 8 > object && start < object + kCacheLineSize);
    }
}

TEST_F(HandleTest, CountWordsFollowCopiesAndReleases) {
    auto* object = new Tracked(7);
    Handle<Tracked> first(object);
    EXPECT_EQ(first.GetCountWord(), 6u);
    {
        Handle<Tracked> second = first;
        Handle<Tracked> third;
        third = first;
        EXPECT_EQ(first.GetCountWord(), 14u);
        EXPECT_TRUE(first.IsShared());
    }
    EXPECT_EQ(first.GetCountWord(), 6u);
    EXPECT_FALSE(first.IsShared());
    EXPECT_EQ(Tracked::live, 1);
    first.Reset();
    EXPECT_EQ(Tracked::live, 0);
}

// Render threads copy the same handle at once; a lost update would leave the count off.
TEST_F(HandleTest, ConcurrentCopiesAndReleasesLeaveTheCountAsItWas) {
    const Handle<Tracked> shared(new Tracked);
    const uint32_t before = shared.GetCountWord();
    ASSERT_EQ(before, 6u);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                Handle<Tracked> copy = shared;
                copy.Reset();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shared.GetCountWord(), before);
    EXPECT_EQ(Tracked::live, 1);
}

TEST_F(HandleTest, SelfAssignmentKeepsTheOnlyReference) {
    Handle<Tracked> only(new Tracked);
    Handle<Tracked>& alias = only;
    only = alias;
    EXPECT_EQ(only.GetCountWord(), 6u);
    EXPECT_EQ(Tracked::live, 1);
    Handle<Tracked> same = only;
    same = only;
    EXPECT_EQ(only.GetCountWord(), 10u);
}

TEST_F(HandleTest, BorrowedAndDisownedBlocksNeverDeleteTheObject) {
    Tracked object;
    {
        Handle<Tracked> borrowed = Handle<Tracked>::Borrow(&object);
        EXPECT_EQ(borrowed.GetCountWord(), 4u);
        EXPECT_FALSE(borrowed.IsShared());
    }
    EXPECT_EQ(Tracked::live, 1);

    auto* heap = new Tracked;
    {
        Handle<Tracked> owning(heap);
        owning.Disown();
        EXPECT_EQ(owning.GetCountWord(), 4u);
    }
    EXPECT_EQ(Tracked::live, 2);
    delete heap;
}

TEST_F(HandleTest, ReplacingTheObjectReachesEverySharerAndOwnsTheNewOne) {
    Tracked borrowedObject(1);
    Handle<Tracked> first = Handle<Tracked>::Borrow(&borrowedObject);
    Handle<Tracked> second = first;
    first.ReplaceObject(new Tracked(2));  // the lender keeps its object
    EXPECT_EQ(second->value, 2);
    EXPECT_EQ(Tracked::live, 2);
    EXPECT_EQ(second.GetCountWord(), 2 * HandleBlock::kReference + HandleBlock::kOwned);
    second.ReplaceObject(new Tracked(3));  // an owned object goes
    EXPECT_EQ(first->value, 3);
    EXPECT_EQ(Tracked::live, 2);
    first.Reset();
    second.Reset();
    EXPECT_EQ(Tracked::live, 1);

    Handle<Tracked> empty;
    empty.ReplaceObject(new Tracked(4));
    EXPECT_EQ(empty.GetCountWord(), HandleBlock::kReference + HandleBlock::kOwned);
}

TEST_F(HandleTest, GetOrCreateFillsAnEmptyCellOnce) {
    Tracked* const shared = Handle<Tracked>::Default();
    Tracked::live = 0;  // the default object lives for the whole process
    Handle<Tracked> cell;
    Tracked* created = cell.GetOrCreate();
    EXPECT_NE(created, shared);
    EXPECT_EQ(cell.GetOrCreate(), created);
    EXPECT_EQ(cell.GetCountWord(), 6u);
    EXPECT_EQ(Tracked::live, 1);
}

TEST_F(HandleTest, CellsOfOneFamilyShareABlock) {
    Handle<Derived> derived(new Derived);
    Handle<Base> base = derived;
    EXPECT_EQ(base, derived);
    EXPECT_EQ(base->Kind(), 1);
    EXPECT_EQ(derived.GetCountWord(), 10u);
    Handle<Derived> back = Handle<Derived>::StaticCast(base);
    EXPECT_EQ(back.Get(), derived.Get());
    EXPECT_EQ(derived.GetCountWord(), 14u);
    // A cell of the family member is a cell of the root: an empty one reads as the root's
    // default object.
    Handle<Derived> empty;
    Handle<Base>* asRoot = &empty;
    EXPECT_EQ(asRoot->Get(), Handle<Base>::Default());
    EXPECT_EQ(asRoot->Get()->Kind(), 0);
    *asRoot = base;
    EXPECT_EQ(empty.Get(), derived.Get());
}

TEST_F(HandleTest, SwapHandlesTradesBlocksWithoutChangingCounts) {
    Handle<Tracked> a(new Tracked(1)), b(new Tracked(2));
    Handle<Tracked> extra = a;
    SwapHandles(a, b);
    EXPECT_EQ(a->value, 2);
    EXPECT_EQ(b->value, 1);
    EXPECT_EQ(a.GetCountWord(), 6u);
    EXPECT_EQ(b.GetCountWord(), 10u);
    SwapHandles(a, a);
    Handle<Tracked> c = a;
    SwapHandles(a, c);
    EXPECT_EQ(a.GetCountWord(), 10u);
}

TEST_F(HandleTest, CopyHandlesOverOverlappingRangesMatchesACopyThroughATemporary) {
    for (int shift : {1, -1}) {
        SCOPED_TRACE(shift);
        Handle<Tracked> cells[6];
        for (int i = 0; i < 5; ++i)
            cells[i + (shift < 0 ? 1 : 0)] = new Tracked(i);
        std::vector<const HandleBlock*> expected;
        for (auto& cell : cells)
            expected.push_back(cell.GetBlock());
        // Shifting four cells by one: dst = src + shift.
        Handle<Tracked>* src = shift > 0 ? cells : cells + 1;
        Handle<Tracked>* dst = src + shift;
        std::vector<const HandleBlock*> sources;
        for (int i = 0; i < 4; ++i)
            sources.push_back(src[i].GetBlock());
        CopyHandles(dst, src, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(dst[i].GetBlock(), sources[i]);
        for (auto& cell : cells)
            cell.Reset();
    }
}

}  // namespace
}  // namespace vsdk
