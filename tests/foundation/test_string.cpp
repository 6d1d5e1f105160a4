// test_string.cpp: the engine string's comparisons, searches, paths and ownership rules.
#include "foundation/string.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace vsdk {
namespace {

TEST(String, EmptyStringReadsAsEmptyText) {
    String empty;
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_STREQ(empty.CStr(), "");
    EXPECT_TRUE(empty.Equals(""));
    EXPECT_FALSE(empty.Equals("a"));
    EXPECT_TRUE(empty.StartsWith(""));
    EXPECT_TRUE(empty.EndsWith(""));
    EXPECT_EQ(empty.FindChar('a', 0, String::kAll), String::kNotFound);
    EXPECT_EQ(empty.Substring(0, String::kAll).Length(), 0u);
    EXPECT_EQ(String(nullptr).Length(), 0u);
    EXPECT_EQ(String("abc", 0).Length(), 0u);
    EXPECT_STREQ(String("abcdef", 3).CStr(), "abc");
    EXPECT_STREQ(String("ab", 10).CStr(), "ab");
}

TEST(String, CompareCountsTheTerminatorUnlessLimited) {
    // With kAll the terminator takes part: "Names" against "Name" fails at index 4, where 's'
    // meets the NUL. A maxCount of 4 ends before that index, so the same pair matches. The limit
    // does not excuse a short string, though: "Nam" fails at index 3, its own NUL against 'e'.
    struct Case {
        const char* own;
        const char* text;
        uint32_t maxCount;
        uint32_t start;
        bool expected;
    } cases[] = {
        {"Name", "Name", String::kAll, 0, true},
        {"Names", "Name", String::kAll, 0, false},
        {"Name", "Names", String::kAll, 0, false},
        {"Names", "Name", 4, 0, true},
        {"Nam", "Name", 4, 0, false},
        {"abc", "", String::kAll, 3, true},  // start at the length: only "" matches
        {"abc", "c", String::kAll, 3, false},
        {"abc", "", 0, 4, false},  // start past the length fails even with no count
        {"Add Model", "Add ", 4, 0, true},
        {"scene.xml", "xml", 3, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.own) + " vs " + c.text);
        EXPECT_EQ(String(c.own).Compare(c.text, true, false, c.maxCount, c.start), c.expected);
    }
}

TEST(String, CaseFoldingCoversOnlyAsciiCapitals) {
    EXPECT_TRUE(String("ALPHA").Compare("alpha", false, false, String::kAll, 0));
    EXPECT_FALSE(String("ALPHA").Compare("alpha", true, false, String::kAll, 0));
    // 0xC4 and 0xE4 differ by 0x20, just as 'A' and 'a' do, so a fold that merely flipped that bit
    // would wrongly match them.
    EXPECT_FALSE(String("\xC4").Compare("\xE4", false, false, String::kAll, 0));
    EXPECT_TRUE(String("\xC4").Compare("\xC4", false, false, String::kAll, 0));
    EXPECT_FALSE(String("[").Compare("{", false, false, String::kAll, 0));  // 0x5B vs 0x7B
    EXPECT_TRUE(String("scene.xml").EndsWith(".XML", false));
    // A suffix longer than the string must fail before a start is computed, because 3 − 9 would
    // wrap in unsigned arithmetic.
    EXPECT_FALSE(String("xml").EndsWith("scene.xml", false));
}

TEST(String, CompareNeverReadsPastAShorterText) {
    // The comparison stops at the text's NUL: a heap copy of "Name" is exactly 5 bytes, so
    // a comparison that read on for the 6 bytes of "Names" would trip AddressSanitizer.
    char* text = new char[5];
    std::memcpy(text, "Name", 5);
    EXPECT_FALSE(String("Names").Compare(text, true, false, String::kAll, 0));
    EXPECT_FALSE(String("Names").Compare(text, false, false, String::kAll, 0));
    delete[] text;
}

TEST(String, CompareOfABorrowedBufferWithAnInnerTerminatorStopsAtIt) {
    char buffer[8] = "Visible";
    String borrowed = String::Borrowed(buffer);
    borrowed = "Vis";  // fits: written into the borrowed buffer, which keeps its size
    EXPECT_TRUE(borrowed.IsBorrowed());
    // The stored length stays 7 although the text now ends after 3 characters, so from here on
    // Length and the terminator disagree.
    EXPECT_EQ(borrowed.Length(), 7u);
    EXPECT_STREQ(buffer, "Vis");
    // The heap copy is exactly 4 bytes, so a comparison driven by the stored length of 7 would
    // read behind it. Both texts have their NUL at index 3, and that ends the comparison as equal.
    char* text = new char[4];
    std::memcpy(text, "Vis", 4);
    EXPECT_TRUE(borrowed.Compare(text, true, false, String::kAll, 0));
    delete[] text;
}

TEST(String, CompareStringUsesBothStoredLengths) {
    const String name("Visible");
    EXPECT_TRUE(name.CompareString(String("Visible"), true, false, String::kAll, 0));
    EXPECT_FALSE(name.CompareString(String("Visibl"), true, false, String::kAll, 0));
    EXPECT_FALSE(name.CompareString(String("Visibles"), true, false, String::kAll, 0));
    // The limit of 3 covers "Vis" on both sides and leaves the differing lengths 7 and 3 out of
    // the result.
    EXPECT_TRUE(name.CompareString(String("Vis"), true, false, 3, 0));
    EXPECT_TRUE(name.CompareString(String("ble"), true, false, String::kAll, 4));
    // The third argument drops this string's own terminator from the comparison. From index 4 only
    // the three letters "ble" are compared, so "blex" matches as well, while "bl" still fails
    // because its NUL meets 'e'.
    EXPECT_TRUE(name.CompareString(String("ble"), true, true, String::kAll, 4));
    EXPECT_TRUE(name.CompareString(String("blex"), true, true, String::kAll, 4));
    EXPECT_FALSE(name.CompareString(String("bl"), true, true, String::kAll, 4));
}

TEST(String, OrderIsUnsignedBytesThenLength) {
    EXPECT_TRUE(String() < String("a"));
    EXPECT_TRUE(String("a") < String("ab"));
    EXPECT_TRUE(String("ab") < String("b"));
    // Order does not fold case: 'B' is 0x42 and 'a' is 0x61.
    EXPECT_TRUE(String("B") < String("a"));
    EXPECT_FALSE(String("a") < String("a"));
    // As an unsigned byte 0xE4 is 228 and sorts after 'a' (97). Read as a signed char it would be
    // −28 and sort first.
    EXPECT_TRUE(String("a") < String("\xE4"));
}

TEST(String, FindCharSearchesBothWaysWithInclusiveBounds) {
    const String path("./A/B");
    EXPECT_EQ(path.FindChar('/', 2, String::kAll), 3u);
    // A first bound above the second makes the search run backward, and kAll stands for the end of
    // the text. The slashes are at 1 and 3, so the backward search meets 3 first, where a forward
    // one from 0 would give 1.
    EXPECT_EQ(path.FindChar('/', String::kAll, 0), 3u);
    EXPECT_EQ(path.FindChar('.', 4, 0), 0u);
    EXPECT_EQ(path.FindChar('/', 4, 2), 3u);
    // The last index belongs to the range: 'A' at 2 is found with the bound 2 and not with the
    // bound 1.
    EXPECT_EQ(path.FindChar('A', 0, 2), 2u);
    EXPECT_EQ(path.FindChar('A', 0, 1), String::kNotFound);
    EXPECT_EQ(path.FindChar('/', 5, String::kAll), String::kNotFound);
    EXPECT_EQ(path.FindChar('x', String::kAll, 0), String::kNotFound);
    // The backward search may not go below 5, but the last character is at 4, so the range holds
    // nothing.
    EXPECT_EQ(path.FindChar('/', String::kAll, 5), String::kNotFound);
}

TEST(String, PathRemainderAndHead) {
    // Only a path that begins with "./" is split; "A/B" comes back whole with an empty head. The
    // remainder gets its "./" back only while a further slash follows: "./A/B/C" splits into "A"
    // and "./B/C", but "./A/B" into "A" and plain "B".
    struct Case {
        const char* path;
        const char* remainder;
        const char* head;
    } cases[] = {
        {"Name", "Name", ""},      {"./", "", ""},
        {"./A", "A", ""},          {"./A/B", "B", "A"},
        {"./A/B/C", "./B/C", "A"}, {"./A/B/C/D", "./B/C/D", "A"},
        {"./A/", "", "A"},         {"./A/B/", "./B/", "A"},
        {"./A//B", ".//B", "A"},   {".//B", "B", ""},
        {"A/B", "A/B", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(String(c.path).GetPathRemainder().CStr(), c.remainder);
        // An empty head does not tell why it is empty: "Name", "./A" and ".//B" all give one, the
        // last because its first segment is empty.
        EXPECT_STREQ(GetPathHead(String(c.path)).CStr(), c.head);
    }
}

TEST(String, SubstringTrimAndConcatenation) {
    const String parser("parser");
    // Both arguments are indices, and the last one is included: 2 to 3 in "parser" is "rs". A last
    // index beyond the end is cut back, so 4 to 100 gives "er".
    EXPECT_STREQ(parser.Substring(2, 3).CStr(), "rs");
    EXPECT_STREQ(parser.Substring(4, 100).CStr(), "er");
    EXPECT_STREQ(parser.Substring(6, 7).CStr(), "");
    // Reversed bounds give the empty string here, whereas FindChar takes them as a backward
    // search.
    EXPECT_STREQ(parser.Substring(2, 1).CStr(), "");

    // The first argument is a set of characters, removed in whatever order they occur. The blank
    // between 'a' and 'b' stays, because trimming stops at the first character outside the set.
    EXPECT_STREQ(String("  a b \t").Trim(" \t", true, true).CStr(), "a b");
    EXPECT_STREQ(String("   ").Trim(" ", true, true).CStr(), "");
    // Trimming only the end of an all-blank text has to stop at the start of the string, with
    // nothing left to halt it earlier.
    EXPECT_STREQ(String("   ").Trim(" ", false, true).CStr(), "");
    EXPECT_STREQ(String(" x ").Trim(" ", true, false).CStr(), "x ");
    EXPECT_STREQ(String(" x ").Trim(nullptr, true, true).CStr(), " x ");
    EXPECT_STREQ(String("\"word\"\r\n").Trim(" \t\n\r\"", true, true).CStr(), "word");

    const String label("Lamp");
    EXPECT_STREQ(("./" + label + "/").CStr(), "./Lamp/");
    // A null operand joins as empty text. The cast selects the const char* overload.
    EXPECT_STREQ((label + static_cast<const char*>(nullptr)).CStr(), "Lamp");
    EXPECT_STREQ((label + String()).CStr(), "Lamp");
    // This is 2^32 − 1, the longest result at ten digits; a signed conversion would print −1.
    EXPECT_STREQ(FormatUnsigned(4294967295u).CStr(), "4294967295");
    EXPECT_STREQ(FormatUnsigned(0).CStr(), "0");
}

TEST(String, AssignmentReusesABufferOfTheSameSize) {
    String owned("abc");
    // The address is kept because only it can show that the buffer was reused; the text would be
    // equal after a reallocation too.
    const char* buffer = owned.CStr();
    const String sameSize("xyz");
    owned = sameSize;
    EXPECT_EQ(owned.CStr(), buffer);
    EXPECT_STREQ(owned.CStr(), "xyz");
    const String larger("wxyz");
    owned = larger;
    EXPECT_STREQ(owned.CStr(), "wxyz");
    EXPECT_FALSE(owned.IsBorrowed());
    // Assigning a string to itself must not release the buffer before reading from it.
    owned = owned;
    EXPECT_STREQ(owned.CStr(), "wxyz");
    owned = static_cast<const char*>(nullptr);
    EXPECT_EQ(owned.Length(), 0u);
}

TEST(String, CopiesOfBorrowedStringsShareAndAssignmentsOwn) {
    char buffer[] = "shared";
    String borrowed = String::Borrowed(buffer);
    String copy(borrowed);
    EXPECT_TRUE(copy.IsBorrowed());
    // Copy construction shares the pointer, so the caller's buffer has to outlive the copy as well
    // as the first borrower. Assignment below makes a separate buffer instead.
    EXPECT_EQ(copy.CStr(), buffer);
    String owned("xx");
    owned = borrowed;
    EXPECT_FALSE(owned.IsBorrowed());
    EXPECT_NE(owned.CStr(), buffer);
    EXPECT_STREQ(owned.CStr(), "shared");
    EXPECT_EQ(borrowed.GetPathRemainder().CStr(), buffer);  // no "./": a borrowed copy
}

TEST(String, ALargerTextNeverOverflowsABorrowedBuffer) {
    char buffer[4] = "abc";
    String borrowed = String::Borrowed(buffer);
    // The borrowed buffer has room for 3 characters and the NUL. Since 11 do not fit, the string
    // gives up the borrow and owns new memory, leaving the caller's bytes alone.
    borrowed = String("longer text");
    EXPECT_FALSE(borrowed.IsBorrowed());
    EXPECT_STREQ(borrowed.CStr(), "longer text");
    EXPECT_STREQ(buffer, "abc");

    String other = String::Borrowed(buffer);
    // The same rule has to hold for assignment from a plain text, not only from another String.
    other = "much longer text";
    EXPECT_FALSE(other.IsBorrowed());
    EXPECT_STREQ(other.CStr(), "much longer text");
    EXPECT_STREQ(buffer, "abc");

    String unchanged = String::Borrowed(buffer);
    unchanged = "";  // an empty text leaves a borrowed string as it is
    EXPECT_STREQ(unchanged.CStr(), "abc");
}

TEST(String, RoomAndWritableAccess) {
    String room = String::WithRoom(3);
    EXPECT_EQ(room.Length(), 3u);
    // Only the three letters are copied, so the terminator at index 3 must already have been set
    // by WithRoom.
    std::memcpy(room.Data(), "abc", 3);
    EXPECT_STREQ(room.CStr(), "abc");
    String empty;
    EXPECT_NE(empty.Data(), nullptr);
    EXPECT_STREQ(empty.CStr(), "");
    EXPECT_EQ(String::WithRoom(0).Length(), 0u);
}

// A text of 2^31 letters 'a' and its NUL in the address space, backed by one mebibyte of
// memory mapped again and again, so that no test needs gigabytes.
class HugeText {
  public:
    static constexpr size_t kChunk = size_t{1} << 20;
    static constexpr size_t kLength = size_t{1} << 31;

    HugeText() {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        // The extra page holds the terminator. Anonymous memory starts out as zeros, so its first
        // byte is the NUL behind the last letter.
        m_size = kLength + page;
        // The whole range is reserved first without access. The later MAP_FIXED calls replace
        // whatever lies at their address, so they must land inside memory this object already
        // owns.
        void* base =
            ::mmap(nullptr, m_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) return;
        // The base is stored before the steps that can still fail, so that the destructor releases
        // the reservation even when the constructor returns early with m_ready false.
        m_base = static_cast<char*>(base);
        const int letters = ::memfd_create("letters", 0);
        if (letters < 0 || ::ftruncate(letters, static_cast<off_t>(kChunk)) != 0) return;
        void* chunk = ::mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_SHARED, letters, 0);
        if (chunk == MAP_FAILED) return;
        // The letters are written once through a shared mapping. They stay in the memory file
        // after this view is unmapped, and each later view shows them.
        std::memset(chunk, 'a', kChunk);
        ::munmap(chunk, kChunk);
        bool mapped = true;
        // The same chunk is mapped 2^31 / 2^20 = 2048 times, side by side and read-only.
        for (size_t offset = 0; mapped && offset < kLength; offset += kChunk) {
            mapped = ::mmap(m_base + offset, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED, letters,
                            0) != MAP_FAILED;
        }
        ::close(letters);
        // The last page: the NUL after the letters.
        mapped = mapped && ::mmap(m_base + kLength, page, PROT_READ,
                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
        m_ready = mapped;
    }
    ~HugeText() {
        // One call releases the range with all the views laid over it.
        if (m_base != nullptr) ::munmap(m_base, m_size);
    }
    // A copy would unmap the same range a second time.
    HugeText(const HugeText&) = delete;
    HugeText& operator=(const HugeText&) = delete;

    bool Ready() const { return m_ready; }
    /// The text of the last count letters.
    char* Last(size_t count) const { return m_base + (kLength - count); }

  private:
    char* m_base = nullptr;
    size_t m_size = 0;
    bool m_ready = false;
};

TEST(String, LengthsBeyondThirtyOneBitsGiveTheEmptyStringNeverAWrongSize) {
    EXPECT_TRUE(String::FitsLength(String::kMaxLength));
    EXPECT_FALSE(String::FitsLength(uint64_t{String::kMaxLength} + 1));
    // Cut to 32 bits this value would be 0 and seem to fit, hence the 64-bit argument.
    EXPECT_FALSE(String::FitsLength(uint64_t{1} << 32));
    EXPECT_TRUE(String::WithRoom(uint32_t{String::kMaxLength} + 1).IsEmpty());
    String reallocated("abc");
    // Adding one for the terminator in 32 bits would wrap this length to 0. The old text "abc" is
    // not kept when the request is refused.
    reallocated.Reallocate(0xFFFFFFFFu);
    EXPECT_TRUE(reallocated.IsEmpty());

    const HugeText huge;
    // A machine that cannot provide the mapping says nothing about String, so the test is skipped,
    // not failed.
    if (!huge.Ready()) GTEST_SKIP() << "no room for a 2 GiB mapping";
    const char* tooLong = huge.Last(HugeText::kLength);
    EXPECT_TRUE(String(tooLong).IsEmpty());
    EXPECT_TRUE(String(tooLong, String::kAll).IsEmpty());
    EXPECT_TRUE(String::Borrowed(huge.Last(HugeText::kLength)).IsEmpty());

    // The longest string borrows fine; anything joined to it is too long.
    const String longest = String::Borrowed(huge.Last(String::kMaxLength));
    EXPECT_EQ(longest.Length(), String::kMaxLength);
    EXPECT_TRUE((longest + "b").IsEmpty());
    EXPECT_TRUE(("b" + longest).IsEmpty());
    // With a limit of 2^31 − 1 the sum is 2^32 − 2, which still fits 32 bits. A check for
    // wrap-around alone would let it pass.
    EXPECT_TRUE((longest + longest).IsEmpty());
    // A short piece of the same mapping joins normally, 1 + 3 = 4, so it is the length that is
    // refused above.
    EXPECT_EQ((String("a") + String::Borrowed(huge.Last(3))).Length(), 4u);
}

}  // namespace
}  // namespace vsdk
