// test_module_list.cpp: what edits of handle lists do to references and lifetimes.
#include <gtest/gtest.h>

#include "foundation/array.h"
#include "foundation/handle.h"

namespace vsdk {
namespace {

struct Counted {
    static int live;
    Counted() { ++live; }
    ~Counted() { --live; }
};
int Counted::live = 0;

class ModuleListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Counted::live = 0;
        for (int i = 0; i < 3; ++i)
            list.Append(Handle<Counted>(new Counted));
    }
    Array<Handle<Counted>> list;  // capacity 3 after three appends
};

TEST_F(ModuleListTest, RemovingTheLastMemberKeepsItAliveUntilTheSpareSlotsGo) {
    list.Remove(2, 1);
    EXPECT_EQ(list.Size(), 2);
    EXPECT_EQ(Counted::live, 3);
    list.ReleaseSpareSlots();
    EXPECT_EQ(Counted::live, 2);
    EXPECT_TRUE(list.Data()[2].IsEmpty());
    EXPECT_EQ(list.Capacity(), 3u);
}

TEST_F(ModuleListTest, RemovingTheFirstMemberReleasesItAtOnce) {
    const Handle<Counted> moved = list[2];
    list.Remove(0, 1);
    EXPECT_EQ(Counted::live, 2);
    // The moved member is in slot 1 and still in its old slot 2: two list references.
    EXPECT_EQ(moved.GetCountWord(), 14u);
    list.ReleaseSpareSlots();
    EXPECT_EQ(moved.GetCountWord(), 10u);
}

TEST_F(ModuleListTest, InsertRangeWithoutItemsBringsAStaleMemberBack) {
    const HandleBlock* removed = list[2].GetBlock();
    list.Remove(2, 1);
    list.InsertRange(2, 1, nullptr);
    EXPECT_EQ(list[2].GetBlock(), removed);
    list.Remove(2, 1);
    list.ReleaseSpareSlots();
    list.InsertRange(2, 1, nullptr);
    EXPECT_TRUE(list[2].IsEmpty());
}

TEST_F(ModuleListTest, AppendingOverAStaleSlotReleasesIt) {
    list.Remove(2, 1);
    list.Append(Handle<Counted>(new Counted));
    EXPECT_EQ(Counted::live, 3);  // the stale member went when its slot was overwritten
}

TEST_F(ModuleListTest, InsertingACellOfTheListItselfMakesItAMemberTwice) {
    list.Remove(2, 1);
    list.ReleaseSpareSlots();  // room for one more
    list.Insert(0, list[1]);
    EXPECT_EQ(list[0], list[2]);
    EXPECT_EQ(list[0].GetCountWord(), 10u);
}

TEST_F(ModuleListTest, ReleasingSpareSlotsOfAFullListChangesNothing) {
    list.ReleaseSpareSlots();
    EXPECT_EQ(Counted::live, 3);
    Array<Handle<Counted>> empty;
    empty.ReleaseSpareSlots();
    EXPECT_EQ(empty.Capacity(), 0u);
}

}  // namespace
}  // namespace vsdk
