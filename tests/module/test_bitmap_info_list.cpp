// test_bitmap_info_list.cpp: bitmap cache entries and the list edits the kernel makes on them.
// Sharing is observed through handle count words: 6 for a lone owner, 4 more per holder.
#include "module/bitmap_info_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vsdk {
namespace {

// Exercises bitmap cache entries and the array edits made on them, mainly by counting who still
// holds each colour bitmap. A fixture fills a list with four entries and keeps a second handle to
// every colour, so an untouched entry shows a count word of 10. An edit that leaves a stale copy
// in a spare slot raises the count to 14, and one that drops the entry lowers it to 6. The tests
// on single entries cover sharing and the orphan rule, which the clean-up test then applies to a
// whole list.
constexpr uint32_t kLoneOwner = 6;
constexpr uint32_t kReference = HandleBlock::kReference;

// The entry is the lone owner of three new bitmaps, so it starts out orphaned until a test takes
// another handle to one of them.
BitmapInfoEntry MakeEntry(const char* name) {
    BitmapInfoEntry entry;
    entry.name = name;
    entry.file = String(name) + ".png";
    entry.info.color = Handle<Bitmap<RGB8>>(new Bitmap<RGB8>());
    entry.info.alpha = Handle<Bitmap<unsigned char>>(new Bitmap<unsigned char>());
    entry.info.image = Handle<Bitmap<RGB>>(new Bitmap<RGB>());
    return entry;
}

std::vector<std::string> Names(const Array<BitmapInfoEntry>& list) {
    std::vector<std::string> names;
    for (const BitmapInfoEntry& entry : list)
        names.emplace_back(entry.name.CStr());
    return names;
}

// A list of entries A, B, C, D whose colour bitmaps the fixture also holds, so that their
// count words show where each entry's references are.
class BitmapInfoList : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"A", "B", "C", "D"}) {
            list.Append(MakeEntry(name));
            // The handle is copied out of the stored entry, after the temporary one has gone, so
            // the list and the fixture are the two holders left.
            colors.push_back(list[list.Size() - 1].info.color);
        }
    }

    uint32_t ColorCount(uint32_t i) const { return colors[i].GetCountWord(); }

    Array<BitmapInfoEntry> list;
    std::vector<Handle<Bitmap<RGB8>>> colors;
};

TEST(BitmapInfoEntry, NewEntryIsEmptyAndOrphaned) {
    const BitmapInfoEntry entry;
    EXPECT_TRUE(entry.name.IsEmpty());
    EXPECT_TRUE(entry.file.IsEmpty());
    EXPECT_TRUE(entry.info.color.IsEmpty());
    EXPECT_TRUE(entry.info.alpha.IsEmpty());
    EXPECT_TRUE(entry.info.image.IsEmpty());
    EXPECT_EQ(entry.info.flags, 0);
    EXPECT_TRUE(entry.IsOrphaned());
}

TEST(BitmapInfoEntry, AssignmentSharesTheBitmapsAndCopiesTheFlag) {
    BitmapInfoEntry source = MakeEntry("wood");
    source.info.flags = 1;
    BitmapInfoEntry target = MakeEntry("stone");
    // This second handle keeps the old bitmap alive through the assignment, so that its count can
    // still be read afterwards.
    const Handle<Bitmap<RGB8>> oldColor = target.info.color;
    ASSERT_EQ(oldColor.GetCountWord(), kLoneOwner + kReference);

    target = source;
    EXPECT_STREQ(target.name.CStr(), "wood");
    EXPECT_STREQ(target.file.CStr(), "wood.png");
    EXPECT_EQ(target.info.flags, 1);
    EXPECT_TRUE(target.info.color == source.info.color);
    EXPECT_TRUE(target.info.alpha == source.info.alpha);
    EXPECT_TRUE(target.info.image == source.info.image);
    EXPECT_EQ(source.info.image.GetCountWord(), kLoneOwner + kReference);
    EXPECT_EQ(oldColor.GetCountWord(), kLoneOwner) << "the old bitmap lost the entry's reference";
    EXPECT_FALSE(source.IsOrphaned());

    // Self-assignment must not release the bitmaps before taking them again; the count stays at
    // 10, one reference each for source and target.
    target = target;
    EXPECT_EQ(source.info.color.GetCountWord(), kLoneOwner + kReference);
}

TEST(BitmapInfoEntry, OrphanedWhenEveryBitmapIsHeldByTheEntryAlone) {
    Bitmap<RGB> borrowed;
    BitmapInfoEntry entry = MakeEntry("x");
    EXPECT_TRUE(entry.IsOrphaned());
    {
        const Handle<Bitmap<unsigned char>> texture = entry.info.alpha;
        EXPECT_FALSE(entry.IsOrphaned()) << "a texture still uses the alpha";
    }
    EXPECT_TRUE(entry.IsOrphaned());
    entry.info.image = Handle<Bitmap<RGB>>::Borrow(&borrowed);
    EXPECT_TRUE(entry.IsOrphaned()) << "one borrowed reference is still only the entry's";
}

TEST_F(BitmapInfoList, SwapExchangesEntriesCompletely) {
    // The flag is set on one side alone, so the checks below can tell that it travels with its
    // entry.
    list[0].info.flags = 1;
    list[0].Swap(list[2]);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"C", "B", "A", "D"}));
    EXPECT_STREQ(list[0].file.CStr(), "C.png");
    EXPECT_EQ(list[0].info.flags, 0);
    EXPECT_EQ(list[2].info.flags, 1);
    EXPECT_TRUE(list[0].info.color == colors[2]);
    EXPECT_TRUE(list[2].info.color == colors[0]);
    EXPECT_EQ(ColorCount(0), kLoneOwner + kReference) << "the temporary copy is gone";
    EXPECT_EQ(ColorCount(2), kLoneOwner + kReference);

    list[1].Swap(list[1]);
    EXPECT_STREQ(list[1].name.CStr(), "B");
    EXPECT_EQ(ColorCount(1), kLoneOwner + kReference);
}

TEST_F(BitmapInfoList, RemoveInPlaceKeepsBitmapsInSpareSlotsUntilReleased) {
    const uint32_t capacity = list.Capacity();
    // The third argument of -1 asks for removal in place: the size drops to 3 while the storage,
    // and what the last slot holds, stays.
    list.Remove(3, 1, -1);
    EXPECT_EQ(list.Size(), 3);
    EXPECT_EQ(list.Capacity(), capacity);
    EXPECT_EQ(ColorCount(3), kLoneOwner + kReference) << "the spare slot still holds D";

    // Removing from the middle moves the tail down; the vacated slot keeps a stale copy.
    list.Remove(0, 1, -1);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(ColorCount(0), kLoneOwner);
    // The slots now read B, C, C, D with a size of 2. C is held by the fixture, by slot 1 and by
    // the stale slot 2, which makes 6 + 2 * 4 = 14.
    EXPECT_EQ(ColorCount(2), kLoneOwner + 2 * kReference);

    list.ReleaseSpareSlots();
    EXPECT_EQ(ColorCount(2), kLoneOwner + kReference);
    EXPECT_EQ(ColorCount(3), kLoneOwner);
    // Indexing here goes past the size on purpose, up to the capacity, because the spare slots are
    // what is being checked.
    for (uint32_t slot = 2; slot < list.Capacity(); ++slot) {
        EXPECT_TRUE(list[slot].name.IsEmpty());
        EXPECT_TRUE(list[slot].info.color.IsEmpty());
    }
    EXPECT_EQ(Names(list), (std::vector<std::string>{"B", "C"}));
}

TEST_F(BitmapInfoList, RemoveWithSpareCountRestoresAtOnce) {
    // Two entries stay and one spare slot is asked for, so the capacity becomes 2 + 1 = 3. The
    // removed bitmaps are let go without a call to ReleaseSpareSlots.
    list.Remove(1, 2, 1);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "D"}));
    EXPECT_EQ(list.Capacity(), 3u);
    EXPECT_EQ(ColorCount(1), kLoneOwner);
    EXPECT_EQ(ColorCount(2), kLoneOwner);
    EXPECT_EQ(ColorCount(3), kLoneOwner + kReference);
}

TEST_F(BitmapInfoList, AppendingToAFullListGrowsByItsSize) {
    Array<BitmapInfoEntry> full;
    // A spare count of 0 makes the storage exactly as large as its content, so the next insertion
    // has to grow it.
    full.InsertRange(0, 4, list.Data(), 0);
    ASSERT_EQ(full.Capacity(), 4u);

    full.InsertRange(static_cast<uint32_t>(full.Size()), 1, nullptr, -1);
    EXPECT_EQ(full.Size(), 5);
    EXPECT_EQ(full.Capacity(), 9u) << "1 + 4 + 4";
    EXPECT_EQ(Names(full), (std::vector<std::string>{"A", "B", "C", "D", ""}));
    EXPECT_TRUE(full[4].info.color.IsEmpty()) << "growth makes new entries";
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(ColorCount(i), kLoneOwner + 2 * kReference) << "old storage released";

    // If the spare of 0 were applied here, the capacity would shrink from 9 to the size of 5.
    full.InsertRange(0, 0, nullptr, 0);
    full.Remove(0, 0, 0);
    EXPECT_EQ(full.Capacity(), 9u) << "a count of 0 changes nothing, whatever the spare";
}

TEST_F(BitmapInfoList, InsertingItemsOfTheListItself) {
    list.Remove(2, 2, 4);  // A, B with four spare slots
    ASSERT_EQ(list.Capacity(), 6u);
    // The items straddle the insertion point: B moves, yet is inserted as it was.
    list.InsertRange(1, 2, &list[0]);
    // The source was A, B and the insertion point 1, so the old B moves to slot 3 while slots 1
    // and 2 receive A and B.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "A", "B", "B"}));
    EXPECT_EQ(list.Capacity(), 6u);
    EXPECT_EQ(ColorCount(0), kLoneOwner + 2 * kReference);
    EXPECT_EQ(ColorCount(1), kLoneOwner + 2 * kReference);

    // Here the whole source lies behind the insertion point and moves up by two. Both copies must
    // still be B, and the six entries now fill the capacity exactly.
    list.InsertRange(0, 2, &list[2]);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"B", "B", "A", "A", "B", "B"}));
}

TEST_F(BitmapInfoList, InsertingWithoutItemsInPlaceKeepsWhatTheSlotsHeld) {
    list.Remove(3, 1, -1);
    list.InsertRange(static_cast<uint32_t>(list.Size()), 1, nullptr);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "B", "C", "D"}))
        << "an unreleased spare slot comes back with its old entry";
    // B, C and D move up by one and nothing overwrites slot 1, which therefore still holds B; the
    // name appears twice.
    list.InsertRange(1, 1, nullptr);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "B", "B", "C", "D"}));
}

TEST_F(BitmapInfoList, CleanUpRemovesOrphansByExchangeWithTheLast) {
    // A and C become orphans; B's colour and D's alpha are still used elsewhere.
    colors[0].Reset();
    colors[2].Reset();
    // D's colour is now held by its entry alone, so the alpha handle taken next is the one thing
    // that keeps D from being an orphan.
    colors[3].Reset();
    const Handle<Bitmap<unsigned char>> textureAlpha = list[3].info.alpha;
    list.Append(BitmapInfoEntry());  // a failed load: empty handles, orphaned too

    EXPECT_EQ(RemoveOrphanedBitmapInfoEntries(list), 3u);
    // The order is not kept: D, moved by exchange, takes the first place, while B stays where it
    // was.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"D", "B"}));
    // A copy of B left in a spare slot would show as 14 here.
    EXPECT_EQ(ColorCount(1), kLoneOwner + kReference);
    EXPECT_EQ(textureAlpha.GetCountWord(), kLoneOwner + kReference);
    for (uint32_t slot = 2; slot < list.Capacity(); ++slot) {
        SCOPED_TRACE(testing::Message() << "spare slot " << slot);
        EXPECT_TRUE(list[slot].name.IsEmpty());
        EXPECT_TRUE(list[slot].info.color.IsEmpty());
        EXPECT_TRUE(list[slot].info.alpha.IsEmpty());
        EXPECT_TRUE(list[slot].info.image.IsEmpty());
    }
    // B and D are still used elsewhere, so a second pass finds nothing to remove.
    EXPECT_EQ(RemoveOrphanedBitmapInfoEntries(list), 0u);
}

TEST_F(BitmapInfoList, FindComparesNamesCaseSensitively) {
    EXPECT_EQ(FindBitmapInfoEntry(list, "C"), 2);
    EXPECT_EQ(FindBitmapInfoEntry(list, "c"), -1);
    list.Remove(2, 1, -1);
    // With C removed, D has moved down from index 3 to 2, so an index found earlier does not
    // survive a removal.
    EXPECT_EQ(FindBitmapInfoEntry(list, "D"), 2);
    EXPECT_EQ(FindBitmapInfoEntry(list, "D.png"), -1);
    EXPECT_EQ(FindBitmapInfoEntry(Array<BitmapInfoEntry>(), "A"), -1);
}

}  // namespace
}  // namespace vsdk
