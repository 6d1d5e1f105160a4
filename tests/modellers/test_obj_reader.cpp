// test_obj_reader.cpp: the parsed OBJ model, line reading, the MTL and the OBJ readers.
// Every file is written by the test into its own temporary folder.
#include "modellers/obj/obj_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vsdk {
namespace {

// Gives each test a folder of its own, so the fixed file names used below cannot clash between
// tests run side by side. Libraries and models go through Write into the same folder, which is how
// a "mtllib lib.mtl" line in scene.obj finds its file by name alone.
class WavefrontTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes over the six X in place, so the pattern must be a writable string that
        // ends in them. TempDir already ends with a path separator.
        std::string pattern = testing::TempDir() + "wavefront_XXXXXX";
        // A fatal failure here keeps the test body from running; m_folder is then still empty when
        // TearDown is called.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not turn a passed test into a failed one.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    // Puts text byte for byte into a file of the test's folder and returns its path. Binary mode
    // keeps CR LF as it stands, and the string is written by its length, so NUL bytes get in too.
    // A name used again replaces the earlier file, which the tests that loop over cases rely on.
    std::string Write(const char* name, const std::string& text) const {
        const std::string path = (m_folder / name).string();
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // a reader opens the path.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    /// Reads an OBJ text in the modeller's mode unless told otherwise.
    bool Read(const std::string& text, OBJModel& model, bool groupByMaterial = true,
              uint32_t* failedLine = nullptr) const {
        // The two null pointers are the places for the highest vertex index and the progress.
        // Tests that want those, or the notes, call readOBJFile themselves.
        return readOBJFile(Write("scene.obj", text), model, groupByMaterial, false, false, nullptr,
                           nullptr, failedLine);
    }

    std::filesystem::path m_folder;
};

// Copies a face's corner list, which is a type of its own, into a plain vector.
std::vector<int32_t> Vertices(const OBJFace& face) {
    return {face.vertexIndices.begin(), face.vertexIndices.end()};
}

/// The random choices of the tests that write numbers of every form, from a fixed seed.
class RandomText {
  public:
    explicit RandomText(uint32_t seed) : m_random(seed) {}
    // Both ends are included: Pick(0, 3) == 0 holds about one time in four. Each call moves the
    // generator on, so a Pick added or taken away changes all the texts made after it. The
    // generator's sequence is fixed by the standard, but the distribution's is not, so another
    // standard library may make other texts from the same seed.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    /// count decimal digits.
    std::string Digits(int count) {
        // A count of 0 gives an empty string, and the first digit may be 0; the number tests
        // depend on both.
        std::string text;
        for (int i = 0; i < count; ++i)
            text += static_cast<char>('0' + Pick(0, 9));
        return text;
    }

  private:
    std::mt19937 m_random;
};

TEST(OBJModel, KeepsMaterialFacesAndGroupsInStep) {
    OBJModel model;
    OBJMaterial red;
    red.name = "red";
    EXPECT_EQ(model.addMaterial(red), 0);
    // A name already present is not merged: the second "red" gets index 1. The search then returns
    // the first of them and minds the case of letters, with -1 for no match.
    EXPECT_EQ(model.addMaterial(red), 1);
    EXPECT_EQ(model.findMaterial("red"), 0);
    EXPECT_EQ(model.findMaterial("Red"), -1);

    OBJFace loose;
    loose.smoothingGroup = 4;
    // The face's material was left at its default, so addFace puts it in no material's list.
    model.addFace(loose);
    OBJFace onRed;
    // The material has to be set before addFace, because that call is what enters the face in
    // materialFaces. This is the model's second face, so list 1 receives index 1.
    onRed.material = 1;
    model.addFace(onRed);
    EXPECT_TRUE(model.materialFaces[0].empty());
    EXPECT_EQ(model.materialFaces[1], std::vector<int32_t>{1});
    EXPECT_EQ(model.faces[0].smoothingGroup, 4u);

    // Adding the same face twice keeps both entries in the group's list, while the group's name is
    // recorded once.
    model.addFaceToGroup("default", 0);
    model.addFaceToGroup("default", 0);
    EXPECT_EQ(model.groupNames, std::vector<std::string>{"default"});
    EXPECT_EQ(model.groups["default"], (std::vector<int32_t>{0, 0}));
}

TEST(OBJModel, FaceCornersCarryTheirKinds) {
    OBJFace face;
    // The arguments are vertex, texture and normal index, then whether the last two count. With
    // the texture flag off the 9 is dropped: the texture list stays empty and getVertex hands out
    // -1.
    face.addVertex(4, 9, 7, false, true);
    int32_t vertex = -1, texture = -1, normal = -1;
    // The flags start as the reverse of what is expected, so a getVertex that left them alone
    // would be noticed.
    bool hasTexture = true, hasNormal = false;
    face.getVertex(0, vertex, texture, normal, hasTexture, hasNormal);
    EXPECT_EQ(vertex, 4);
    EXPECT_EQ(texture, -1);
    EXPECT_EQ(normal, 7);
    EXPECT_FALSE(hasTexture);
    EXPECT_TRUE(hasNormal);
    EXPECT_TRUE(face.textureIndices.empty());
}

TEST(OBJModel, CornerListsKeepEveryCornerThroughCopiesAndMoves) {
    // Three corners are held in place, more on the heap: each case crosses that line with a
    // copy, a move and an assignment onto a list of the other kind.
    for (const size_t corners : {size_t{0}, size_t{2}, size_t{3}, size_t{4}, size_t{40}}) {
        SCOPED_TRACE(corners);
        OBJFace face;
        std::vector<int32_t> expected;
        for (size_t i = 0; i < corners; ++i) {
            // Corner i gets vertex 7i + 1, texture one more and normal two more: 1, 2, 3, then 8,
            // 9, 10. Different values in the three lists show up a mix-up between them.
            const auto index = static_cast<int32_t>(7 * i + 1);
            face.addVertex(index, index + 1, index + 2, true, true);
            expected.push_back(index);
        }
        const OBJFace copy = face;
        EXPECT_EQ(copy.vertexIndices, expected);
        OBJFace other;
        // Five corners put this list on the heap, so the assignment below goes from heap to
        // in-place storage for up to three corners and from heap to heap for 4 and 40.
        for (int32_t i = 0; i < 5; ++i)
            other.addVertex(-i, -i, -i, true, true);
        other = copy;
        EXPECT_EQ(other.vertexIndices, expected);
        // Assigning a list to itself must keep its corners; one that frees its storage before
        // copying would lose them. Going through a reference keeps the compiler from warning about
        // a plain self-assignment.
        const OBJFace& same = other;
        other = same;
        EXPECT_EQ(other.vertexIndices, expected);
        OBJFace moved = std::move(face);
        EXPECT_EQ(moved.vertexIndices, expected);
        // A list that was moved from must be empty. That is a promise of this type which the test
        // pins down, not something the language gives.
        EXPECT_TRUE(face.vertexIndices.empty());
        OBJFace target;
        // One corner held in place, so that moving 4 or 40 corners in crosses from in-place
        // storage to the heap.
        target.addVertex(9, 9, 9, true, true);
        target = std::move(moved);
        EXPECT_EQ(target.vertexIndices, expected);
        ASSERT_EQ(target.normalIndices.size(), corners);
        // With no corners, corners - 1 would wrap round to a huge index and expected.back() would
        // have no element to return.
        if (corners > 0) {
            EXPECT_EQ(target.normalIndices[corners - 1], expected.back() + 2);
        }
        // The original goes; the copies stay whole.
        face = OBJFace();
        EXPECT_EQ(copy.textureIndices.size(), corners);
        // A cleared list must be usable again, whether its corners were in place or on the heap:
        // what is pushed next is its sole element.
        target.vertexIndices.clear();
        EXPECT_TRUE(target.vertexIndices.empty());
        target.vertexIndices.push_back(5);
        EXPECT_EQ(target.vertexIndices, std::vector<int32_t>{5});
    }
}

// EXPECT_DEATH runs each block in a child process and looks for the given pattern in what that
// process writes to stderr. The suite's name ends in DeathTest, which makes GoogleTest run it
// ahead of the other suites.
TEST(OBJModelDeathTest, BrokenPreconditionsAbortWithTheirCheck) {
    // Material 0 is named while the model has no materials at all. The pattern fits an assertion
    // written as a negated string literal, whatever its message says.
    EXPECT_DEATH(
        {
            OBJModel model;
            OBJFace face;
            face.material = 0;
            model.addFace(face);
        },
        "failed assertion `!\"");
    // The corners of one face must all have the same kinds: the first has a texture index, the
    // second does not, so the second addVertex aborts.
    EXPECT_DEATH(
        {
            OBJFace face;
            face.addVertex(0, 0, 0, true, false);
            face.addVertex(0, 0, 0, false, false);
        },
        "addVertex");
}

TEST(LineReading, KeepsTerminatorsAndSkipsLeadingBlanks) {
    // The first call takes two blanks, a tab, "v 1" and the CR: 7 bytes, though just 4 are stored.
    // The CR ends the line by itself, so the LF after it comes back as a line of its own.
    // readStatement, tested further down, takes the pair as one end instead.
    std::istringstream file("  \tv 1\r\nlast");
    std::string line;
    size_t consumed = 0;
    ASSERT_TRUE(readLine(file, line, &consumed));
    EXPECT_EQ(line, "v 1\r");
    EXPECT_EQ(consumed, 7u);
    ASSERT_TRUE(readLine(file, line));
    EXPECT_EQ(line, "\n");
    ASSERT_TRUE(readLine(file, line));
    EXPECT_EQ(line, "last");
    // At the end of the file the call fails and empties the string, so no text of the line before
    // is left in it.
    EXPECT_FALSE(readLine(file, line));
    EXPECT_TRUE(line.empty());

    // A line past the limit stops the reading, told apart from the end of the file.
    std::istringstream longFile("  abcd\nabcde\nrest");
    // The limit of 5 counts the stored characters with the terminator but not the skipped blanks:
    // "abcd" and its LF just fit.
    ASSERT_TRUE(readLine(longFile, line, nullptr, 5));
    EXPECT_EQ(line, "abcd\n");
    EXPECT_FALSE(stoppedAtLongLine(longFile));
    EXPECT_FALSE(readLine(longFile, line, &consumed, 5));
    EXPECT_TRUE(line.empty());
    // "abcde" and its LF make 6: consumed still tells how many bytes were taken when the line was
    // given up.
    EXPECT_EQ(consumed, 6u);
    EXPECT_TRUE(stoppedAtLongLine(longFile));
    EXPECT_FALSE(stoppedAtLongLine(file));

    // Both kinds of slash separate folders, and the last one stays on the result so that a file
    // name can be appended directly. A bare name gives an empty string.
    EXPECT_EQ(directoryOf("a/b\\c.obj"), "a/b\\");
    EXPECT_EQ(directoryOf("c.obj"), "");
    EXPECT_EQ(toLowerASCII('Q'), 'q');
    // A byte outside ASCII is returned unchanged, whatever the locale.
    EXPECT_EQ(toLowerASCII('\xc4'), '\xc4');
}

TEST(LineReading, CursorFollowsStreamExtraction) {
    const std::string line = "f 12 -3 +4 x 99999999999 \"Red Glass\" \n";
    LineStream in;
    in.reset(line);
    std::string word;
    int32_t a = 0, b = 0, c = 0;
    in >> word >> a >> b >> c;
    EXPECT_EQ(word, "f");
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, -3);
    EXPECT_EQ(c, 4);
    int32_t bad = 5;
    in >> bad;
    EXPECT_TRUE(in.fail());
    // reset also takes back the failure left by reading "x" as a number; without that the
    // extractions below would all fail.
    in.reset(line);
    in >> word >> a >> b >> c >> word;
    // The blank in front and the blank, LF and quote at the end are dropped. The other quote
    // stays, as it stands inside the text and not at its start.
    EXPECT_EQ(restOfLine(in), "99999999999 \"Red Glass");
    in >> bad;
    EXPECT_TRUE(in.fail());  // out of range

    const std::string numbers = "1.5e2 -.25 inf";
    in.reset(numbers);
    double x = 0, y = 0, z = 7;
    in >> x >> y;
    EXPECT_EQ(x, 150.0);
    EXPECT_EQ(y, -0.25);
    // Reading -.25 stopped at a blank, so the end of the text has not been reached yet.
    EXPECT_FALSE(in.eof());
    in >> z;
    EXPECT_TRUE(in.fail());
    EXPECT_TRUE(in.outOfRange());

    // Numbers a double cannot hold are out of range; those too small to tell from 0 fail
    // as a stream would, but are not.
    struct Case {
        const char* text;
        bool outOfRange;
    };
    for (const Case& c : {Case{"1e999", true}, Case{"-1e400", true}, Case{"NaN", true},
                          Case{"-Infinity", true}, Case{"1e-400", false}, Case{"x", false}}) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        in.reset(text);
        in >> x;
        EXPECT_TRUE(in.fail());
        // Both kinds of failure set fail(). outOfRange() is what tells a number that was
        // understood but cannot be held, such as 1e999, from text like "x" that is no number.
        EXPECT_EQ(in.outOfRange(), c.outOfRange);
    }
    // The same distinction for integers: 99999999999 has eleven digits and is past the 32-bit
    // range.
    in.reset(line);
    in >> word >> a >> b >> c >> word >> bad;
    EXPECT_TRUE(in.outOfRange());
}

/// A stream buffer over text that hands it out window bytes at a time; 0 gives no get area
/// at all, so that every byte comes through a call.
class WindowBuffer : public std::streambuf {
  public:
    WindowBuffer(std::string text, size_t window) : m_text(std::move(text)), m_window(window) {}

  protected:
    // Gives the next byte without taking it, as the stream library requires. With a window it
    // opens a new get area once the last is used up; with window 0 it returns the byte and leaves
    // the area unset, so uflow has to do the moving on.
    int_type underflow() override {
        if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
        // to_int_type maps every char to a value other than eof(), so a byte of 0xFF in the text
        // is not mistaken for its end.
        if (m_at >= m_text.size()) return traits_type::eof();
        if (m_window == 0) return traits_type::to_int_type(m_text[m_at]);
        const size_t count = std::min(m_window, m_text.size() - m_at);
        // The get area points straight into m_text, so the text must not change and the buffer
        // must stay where it is while a stream reads from it. The last window may be shorter than
        // the rest.
        char* start = m_text.data() + m_at;
        setg(start, start, start + count);
        m_at += count;
        return traits_type::to_int_type(*gptr());
    }
    int_type uflow() override {
        // With a window the base class does the right thing: it calls underflow and steps over one
        // byte. Without one there is no get pointer to step, so m_at is advanced here.
        if (m_window != 0) return std::streambuf::uflow();
        if (m_at >= m_text.size()) return traits_type::eof();
        return traits_type::to_int_type(m_text[m_at++]);
    }

  private:
    std::string m_text;
    size_t m_window;
    // With a window, the end of the bytes handed out so far, which is ahead of the reader; without
    // one, the next byte to read.
    size_t m_at = 0;
};

// What a stream reads, statement by statement (copied, or left in place where it can be):
// each statement, the bytes it took and its line ends, then whether the reading stopped at a
// long line.
std::vector<std::string> ReadAll(std::istream& file, size_t limit, bool inPlace = false) {
    std::vector<std::string> read;
    std::string storage;
    std::string_view line;
    size_t consumed = 0;
    uint32_t lineEnds = 0;
    // Both ways of reading leave their text in line, so the loop below need not know which was
    // used. The copied form has to set the view again after each call, because the string may have
    // moved its storage.
    const auto next = [&] {
        if (inPlace) return readStatementInPlace(file, storage, line, &consumed, &lineEnds, limit);
        const bool got = readStatement(file, storage, &consumed, &lineEnds, limit);
        line = storage;
        return got;
    };
    while (next()) {
        // The view may point into the stream's buffer or into storage, both of which the next call
        // may overwrite, so the text is copied into a string before going on.
        read.push_back(std::string(line) + "|" + std::to_string(consumed) + "|" +
                       std::to_string(lineEnds));
    }
    // The call that failed adds an entry too: what it left in line, the bytes it took and the
    // reason it stopped. Bytes at the end of a file that gave no statement are compared this way.
    read.push_back(std::string(line) + "|" + std::to_string(consumed) + "|" +
                   (stoppedAtLongLine(file) ? "long" : "end"));
    return read;
}

TEST(LineReading, WindowsOfAnySizeReadTheSameStatements) {
    // A text with NUL bytes is built with its length given, since a string made from a bare
    // literal would stop at the first one.
    const std::vector<std::string> texts = {
        "  \tv 1\r\nlast",
        "f 1 \\\n  2 \\\n3\nv 1",
        "\t \t\n  \n\nv 2\r\rf 1 2 3\n",
        std::string("v \\\0v 1\0 \0", 11),
        "abcdef\nabcdefg\nrest",
        "ab \\\ncdef\nrest\n",
        "              v 1 2 3 4 5 6 7\n",
    };
    for (const std::string& text : texts) {
        // Limits of 3 and 7 stop the reading inside some of these texts. At 7, "abcdef" with its
        // LF still fits, and "abcdefg" with its LF makes 8 and does not.
        for (const size_t limit : {size_t{0}, size_t{3}, size_t{7}, size_t{64}}) {
            SCOPED_TRACE("limit " + std::to_string(limit) + ", text " + text);
            // A string stream holds the whole text in one get area, so its reading has no window
            // edges and serves as the reference.
            std::istringstream whole(text);
            const std::vector<std::string> expected = ReadAll(whole, limit);
            // A window of one byte parts a backslash from the line end after it and a CR from its
            // LF; 2, 3 and 5 put the edge at changing places in a line.
            for (const size_t window : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{5}}) {
                SCOPED_TRACE("window " + std::to_string(window));
                // A buffer cannot be rewound, so each reading gets a new one. It is declared
                // before the stream that uses it, and so outlives it.
                WindowBuffer buffer(text, window);
                std::istream file(&buffer);
                EXPECT_EQ(ReadAll(file, limit), expected);
            }
        }
    }
}

TEST(LineReading, StatementsLeftInPlaceMatchTheCopiedOnes) {
    const std::vector<std::string> texts = {
        "  \tv 1\r\nlast",
        "v 1\rv 2\r\r\nf 1 2 3\r",
        "f 1 \\\n  2 \\\r\n3\nv 1\\",
        std::string("v 1\0v 2\n\0\0 \\\0", 13),
        "\t \t\n  \n\nv 2\r\rf 1 2 3\n",
        "abcdef\nabcdefg\nrest",
        "ab \\\ncdef\nrest\n",
        "              v 1 2 3 4 5 6 7\n",
        "v 1\\ \nv 2 \\\n",
    };
    for (const std::string& text : texts) {
        for (const size_t limit : {size_t{0}, size_t{3}, size_t{7}, size_t{64}}) {
            SCOPED_TRACE("limit " + std::to_string(limit) + ", text " + text);
            std::istringstream whole(text);
            const std::vector<std::string> expected = ReadAll(whole, limit);
            // A second stream over the same text, because the first is used up. Reading in place
            // is compared with reading by copy, first without window edges and then with them.
            std::istringstream wholeInPlace(text);
            EXPECT_EQ(ReadAll(wholeInPlace, limit, true), expected);
            for (const size_t window : {size_t{0}, size_t{1}, size_t{2}, size_t{4}, size_t{9}}) {
                SCOPED_TRACE("window " + std::to_string(window));
                WindowBuffer buffer(text, window);
                std::istream file(&buffer);
                EXPECT_EQ(ReadAll(file, limit, true), expected);
            }
        }
    }
}

TEST(LineReading, LineEndsAreFoundAtEveryPlaceOfALongLine) {
    // Lines of every length up to a few words of the search, each kind of end at each place,
    // read in place from a file of two lines: the first ends at its first end byte.
    for (const char end : {'\n', '\r', '\0'}) {
        for (size_t length = 0; length < 40; ++length) {
            std::string text = "v";
            for (size_t i = 1; i < length; ++i)
                text += static_cast<char>('0' + i % 10);
            // For length 0 the substring is empty and the line is its end byte alone, which still
            // counts as a statement of one byte.
            const std::string first = text.substr(0, length) + end;
            // The byte after the end shows up a search that runs too far: it would come out in
            // line or in consumed.
            text = first + "x";
            SCOPED_TRACE("length " + std::to_string(length) + ", end " + std::to_string(end));
            std::istringstream file(text);
            std::string storage;
            std::string_view line;
            size_t consumed = 0;
            ASSERT_TRUE(readStatementInPlace(file, storage, line, &consumed));
            EXPECT_EQ(line, first);
            EXPECT_EQ(consumed, first.size());
        }
    }
}

TEST(LineReading, NumbersReadAsTheCLibraryReadsThem) {
    // Decimals of every shape: signs, leading zeros, no whole or no fraction digits, many
    // digits, exponents; each followed by the end, a blank or another character.
    RandomText random(20261226);
    // Cases that a quick conversion gets wrong. 9007199254740993 is 2^53 + 1, halfway between two
    // doubles, and rounds to the even one, 9007199254740992. 4.9e-324 and 1.7976931348623157e308
    // are the smallest and largest positive doubles. In "1.5e" and "2.5E+" the exponent has no
    // digits, so the number ends before the letter; "7e-0x" has one and ends before the x.
    std::vector<std::string> numbers = {"1e-3",
                                        "-.5",
                                        "1.",
                                        "+2",
                                        "-0.0",
                                        "1.350000",
                                        "0.1",
                                        "9007199254740993",
                                        "9007199254740992.5",
                                        "123456789012345678",
                                        "1234567890123456789",
                                        "12345678901234567890",
                                        "0.0000000000000000000000123",
                                        "4.9e-324",
                                        "1.7976931348623157e308",
                                        "1.5e",
                                        "2.5E+",
                                        "7e-0x"};
    // Signs, leading zeros and exponents are each added some of the time. Three quarters of the
    // digit runs are short as in real files, and the rest have up to 25 digits, more than a double
    // can tell apart.
    for (int i = 0; i < 20000; ++i) {
        std::string number = random.Pick(0, 3) == 0 ? "-" : random.Pick(0, 5) == 0 ? "+" : "";
        if (random.Pick(0, 4) == 0)
            number += std::string(static_cast<size_t>(random.Pick(1, 4)), '0');
        const std::string whole =
            random.Digits(random.Pick(0, 3) == 0 ? random.Pick(0, 25) : random.Pick(1, 6));
        const std::string fraction =
            random.Digits(random.Pick(0, 3) == 0 ? random.Pick(0, 25) : random.Pick(0, 8));
        number += whole;
        // Without whole digits the point is added in any case, but the fraction may be empty too.
        // Such a text can be a lone ".", which strtod does not read; the loop below handles that.
        if (random.Pick(0, 4) != 0 || whole.empty()) number += "." + fraction;
        if (random.Pick(0, 5) == 0) {
            number += random.Pick(0, 1) == 0 ? "e" : "E";
            number += random.Pick(0, 2) == 0 ? "-" : random.Pick(0, 1) == 0 ? "+" : "";
            // The exponent's bound keeps the values inside the range of a double: at most 25
            // digits after leading zeros stay below 1e25, so the largest is under 1e275, and the
            // smallest that is not 0 is 1e-275. The check below that reading does not fail depends
            // on it.
            number += std::to_string(random.Pick(0, 250));
        }
        numbers.push_back(number);
    }
    for (const std::string& number : numbers) {
        // The end of the text, a blank before another number, a line end, and a letter that must
        // not be taken into the number.
        for (const char* after : {"", " 7", "\n", "x"}) {
            const std::string text = number + after;
            SCOPED_TRACE(text);
            char* stop = nullptr;
            // strtod takes its decimal point from the current locale, which is "C" unless the
            // program sets another.
            const double expected = std::strtod(text.c_str(), &stop);
            LineStream in;
            in.reset(text);
            double value = 0.25;
            in >> value;
            // strtod leaves stop at the start when it found no number. The reader must fail as
            // well, and there is no value or position to compare.
            if (stop == text.c_str()) {
                EXPECT_TRUE(in.fail());
                continue;
            }
            ASSERT_FALSE(in.fail());
            // Comparing bits finds a difference in the last place and tells -0.0 from 0.0, which
            // == holds to be equal.
            EXPECT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(expected));
            // Both must take the same number of characters: for "1.5e" followed by "x" that is 3,
            // up to the end of "1.5".
            EXPECT_EQ(in.position(), static_cast<size_t>(stop - text.c_str()));
            // As with a standard stream, eof is set when the number runs up to the end of the
            // text, and not when a character stopped it.
            EXPECT_EQ(in.eof(), *stop == '\0');
        }
    }
    // Integers up to the 32-bit range and past it, as the C library reads them.
    std::vector<std::string> integers = {"2147483647",
                                         "-2147483648",
                                         "2147483648",
                                         "-2147483649",
                                         "+5",
                                         "+-5",
                                         "-",
                                         "+",
                                         "--5",
                                         "0000000000000000000012",
                                         "99999999999999999999999",
                                         "-0",
                                         "4294967296"};
    // Up to 12 digits, where the 32-bit range ends within 10, so integers that fit and ones that
    // do not both come up.
    for (int i = 0; i < 2000; ++i)
        integers.push_back((random.Pick(0, 1) == 0 ? "-" : "") + random.Digits(random.Pick(1, 12)));
    for (const std::string& integer : integers) {
        for (const char* after : {"", "/3", " "}) {
            const std::string text = integer + after;
            SCOPED_TRACE(text);
            // A plus before a minus is taken, as the reader always did.
            const size_t plus = text[0] == '+' ? 1 : 0;
            char* stop = nullptr;
            // strtoll sets errno when a number is too large but does not reset it, so an earlier
            // failure would otherwise count against this number.
            errno = 0;
            const long long expected = std::strtoll(text.c_str() + plus, &stop, 10);
            // strtoll itself skips blanks and accepts a plus. Looking at the first character after
            // the plus already taken rules both out, so the comparison covers a minus or a digit
            // there.
            const bool hasDigits =
                stop != text.c_str() + plus &&
                (text[plus] == '-' || std::isdigit(static_cast<unsigned char>(text[plus])));
            LineStream in;
            in.reset(text);
            int32_t value = 11;
            in >> value;
            if (!hasDigits) {
                EXPECT_TRUE(in.fail());
                // Text without digits is no number, which is a different failure from one that is
                // too large.
                EXPECT_FALSE(in.outOfRange());
                continue;
            }
            const bool fits = errno == 0 && expected >= INT32_MIN && expected <= INT32_MAX;
            EXPECT_EQ(in.fail(), !fits);
            EXPECT_EQ(in.outOfRange(), !fits);
            // The position is past all the digits even for a number that does not fit, so a reader
            // that goes on starts behind it.
            EXPECT_EQ(in.position(), static_cast<size_t>(stop - text.c_str()));
            // The value is compared when it fits; what the variable holds after a failure is left
            // open.
            if (fits) {
                EXPECT_EQ(value, expected);
            }
        }
    }
}

TEST(LineReading, BackslashJoinsTheNextLine) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> statements;
        // The line ends inside each statement. Readers add these up for line numbers, so a
        // statement joined from three lines has to count 3.
        std::vector<uint32_t> lineEnds;
    };
    // A backslash and the end after it become one blank, and the blanks opening the next line are
    // dropped. So "f 1 ", a blank, "2 ", a blank and "3" make "f 1  2  3". A CR LF counts as one
    // end and leaves its CR in the text. A backslash inside a line or before a NUL stays as
    // written, and one at the end of the file turns into a blank.
    const std::vector<Case> cases = {
        {"plain", "f 1 2 3\nv 1\n", {"f 1 2 3\n", "v 1\n"}, {1, 1}},
        {"joined", "f 1 \\\n  2 \\\n3\nv 1", {"f 1  2  3\n", "v 1"}, {3, 0}},
        {"CR LF", "f 1 \\\r\n2\r\nv 1\r\n", {"f 1  2\r", "v 1\r"}, {2, 1}},
        {"CR alone", "f 1\\\r2\rv 1\r", {"f 1 2\r", "v 1\r"}, {2, 1}},
        {"at the end of the file", "v 1 \\", {"v 1  "}, {0}},
        {"before the end of the file", "v 1 \\\n", {"v 1  "}, {1}},
        {"inside a line", "map_Kd a\\b.png\n", {"map_Kd a\\b.png\n"}, {1}},
        {"before a NUL", std::string("v \\\0v 1", 7), {std::string("v \\\0", 4), "v 1"}, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream file(c.text);
        std::string line;
        std::vector<std::string> statements;
        std::vector<uint32_t> ends;
        size_t total = 0, consumed = 0;
        uint32_t lineEnds = 0;
        while (readStatement(file, line, &consumed, &lineEnds)) {
            statements.push_back(line);
            ends.push_back(lineEnds);
            // The sum must come to the whole text, so blanks, backslashes and the LF of a CR LF
            // are counted although they are not stored.
            total += consumed;
        }
        EXPECT_EQ(statements, c.statements);
        EXPECT_EQ(ends, c.lineEnds);
        EXPECT_EQ(total, c.text.size());
        EXPECT_FALSE(stoppedAtLongLine(file));
    }
    // The limit holds for the whole statement: "ab  " and "cd\n" come to 7 characters.
    std::istringstream file("ab \\\ncd\nrest\n");
    std::string line = "old";
    // The end of the first line was already passed when the limit was hit, and it is reported
    // although the statement failed.
    uint32_t lineEnds = 0;
    EXPECT_FALSE(readStatement(file, line, nullptr, &lineEnds, 6));
    EXPECT_TRUE(line.empty());
    EXPECT_TRUE(stoppedAtLongLine(file));
    EXPECT_EQ(lineEnds, 1u);
}

TEST_F(WavefrontTest, MaterialLibraryStatements) {
    const std::string path = Write("lib.mtl",
                                   "# comment\n   \n"
                                   "NEWMTL Red Glass\n"
                                   "Kd 0.8 0.2 0.2\nKs 1 1 1\nNs 10\nd 0.25\nillum 2\nNi 1.5\n"
                                   "map_bump -bm 0.3 bump map.png\n"
                                   "map_refl -type sphere env.jpg\n"
                                   "map_Kd -s 1 1 1 wood.png\n"
                                   "Tr 0.5\n"
                                   "Ke 0 0 0\nnewmtl \"blue\"\n"
                                   "map_bump -BM 2 b.png\n"
                                   "ns 25");
    std::vector<std::unique_ptr<OBJMaterial>> materials;
    // The last argument selects strict reading. Without it "Ke", which the reader does not know,
    // is passed over and the materials after it are still read.
    ASSERT_TRUE(readMTLFile(path, materials, false));
    ASSERT_EQ(materials.size(), 2u);
    const OBJMaterial& red = *materials[0];
    // Keywords are read in any case, and a name runs to the end of its line, so "Red Glass" keeps
    // its blank; the quotes round "blue" are removed.
    EXPECT_EQ(red.name, "Red Glass");
    // Exact comparison is right here: the reader and the compiler both turn 0.2 into the double
    // nearest to it.
    EXPECT_EQ(red.diffuse[1], 0.2);
    EXPECT_EQ(red.specular[2], 1.0);
    EXPECT_EQ(red.shininess, 10.0);
    // The library also says "Tr 0.5" for this material, but a "d" was given and wins.
    EXPECT_EQ(red.dissolve, 0.25);
    EXPECT_EQ(red.illumination, 2.0);
    EXPECT_EQ(red.refractionIndex, 1.5);
    EXPECT_EQ(red.bumpMultiplier, 0.3);
    EXPECT_EQ(red.bumpMap, "bump map.png");
    EXPECT_EQ(red.reflectionMap, "env.jpg");
    EXPECT_EQ(red.diffuseMap, "wood.png");
    const OBJMaterial& blue = *materials[1];
    EXPECT_EQ(blue.name, "blue");
    EXPECT_EQ(blue.bumpMap, "b.png");
    EXPECT_EQ(blue.bumpMultiplier, 2.0);
    EXPECT_EQ(blue.shininess, 25.0);

    materials.clear();
    // Strict reading stops at "Ke", before the second newmtl.
    EXPECT_FALSE(readMTLFile(path, materials, true));
    EXPECT_EQ(materials.size(), 1u);  // what came before the unknown keyword stays
    EXPECT_FALSE(readMTLFile((m_folder / "missing.mtl").string(), materials, false));
}

TEST_F(WavefrontTest, MaterialLibraryKeepsWhatItCanUse) {
    // Statements before the first material are skipped, not the library; values that are
    // not finite as floats leave their fields as they were.
    const std::string path = Write("early.mtl",
                                   "Ka 1 1 1\nillum 2\nnewmtl a\nKd 0.5 0.25 1\nKd 1e300 0 0\n"
                                   "Ks 1 nan 1\nNs 1e999\nd 0.5\nnewmtl b\nKd 0 1 0\n");
    std::vector<std::unique_ptr<OBJMaterial>> materials;
    std::vector<std::string> warnings;
    ASSERT_TRUE(readMTLFile(path, materials, false, &warnings));
    ASSERT_EQ(materials.size(), 2u);
    const OBJMaterial& a = *materials[0];
    // Kd 1e300 0 0 is refused as a whole: 1e300 fits a double but not a float, and the two zeros
    // beside it are not taken either. In the same way the leading 1 of "Ks 1 nan 1" leaves
    // specular at 0.
    EXPECT_EQ(a.diffuse[0], 0.5);
    EXPECT_EQ(a.diffuse[2], 1.0);
    EXPECT_EQ(a.specular[0], 0.0);
    EXPECT_EQ(a.shininess, 0.0);
    EXPECT_EQ(a.dissolve, 0.5);
    EXPECT_EQ(materials[1]->diffuse[1], 1.0);
    // One message for each refused statement, in the order of the file, naming the material and
    // the keyword.
    const std::vector<std::string> expected = {
        "Error: Material \"a\" in " + path +
            ": \"Kd\" takes only finite values; it is left as it was.\n",
        "Error: Material \"a\" in " + path +
            ": \"Ks\" takes only finite values; it is left as it was.\n",
        "Error: Material \"a\" in " + path +
            ": \"Ns\" takes only finite values; it is left as it was.\n"};
    EXPECT_EQ(warnings, expected);
    // A strict read still refuses what comes before the first material.
    materials.clear();
    EXPECT_FALSE(readMTLFile(path, materials, true));
    EXPECT_TRUE(materials.empty());
}

TEST_F(WavefrontTest, TransparencyCountsOnlyWithoutDissolve) {
    struct Case {
        const char* statements;
        double dissolve;
    };
    // "Tr" gives 1 minus its value, so 0.25 becomes 0.75, and a "d" with a number wins whether it
    // comes before or after. An unreadable value leaves the default of 1. The numbers are exact in
    // binary, so the subtraction can be compared with ==.
    const Case cases[] = {
        {"Tr 0.25\n", 0.75},
        {"Tr 0\n", 1.0},
        {"d 0.5\nTr 0.25\n", 0.5},
        {"Tr 0.25\nd 0.5\n", 0.5},
        // A "d" without a number gives none.
        {"Tr 0.25\nd\n", 0.75},
        {"Tr x\n", 1.0},
        {"Tr \\\n 0.375\n", 0.625},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        const std::string path =
            Write("tr.mtl", std::string("newmtl a\n") + c.statements + "newmtl b\nTr 0.5\n");
        std::vector<std::unique_ptr<OBJMaterial>> materials;
        ASSERT_TRUE(readMTLFile(path, materials, true));
        ASSERT_EQ(materials.size(), 2u);
        EXPECT_EQ(materials[0]->dissolve, c.dissolve);
        // The next material starts without a "d" of its own.
        EXPECT_EQ(materials[1]->dissolve, 0.5);
    }
}

TEST_F(WavefrontTest, MaterialLibraryLinesNameOneLibraryOrSeveral) {
    Write("a.mtl", "newmtl red\n");
    Write("b.mtl", "newmtl blue\n");
    Write("my lib.mtl", "newmtl spaced\n");
    // This file makes a wrong split visible: if "my lib.mtl" were read as two words, "my" would be
    // found and its material would appear.
    Write("my", "newmtl wrong\n");
    struct Case {
        const char* line;
        std::vector<std::string> materials;
        std::vector<std::string> missing;
    };
    // Libraries are read in the order named, and one named twice adds its materials twice. One
    // that is missing in the middle does not keep those after it from being read.
    const std::vector<Case> cases = {
        {"mtllib a.mtl\n", {"red"}, {}},
        {"mtllib a.mtl b.mtl\n", {"red", "blue"}, {}},
        {"mtllib b.mtl \t a.mtl b.mtl\n", {"blue", "red", "blue"}, {}},
        {"mtllib \"a.mtl\" \"b.mtl\"\n", {"red", "blue"}, {}},
        {"mtllib a.mtl \\\nb.mtl\n", {"red", "blue"}, {}},
        // A file of the whole name is one library, whatever files its words name.
        {"mtllib my lib.mtl\n", {"spaced"}, {}},
        {"mtllib a.mtl none.mtl b.mtl\n", {"red", "blue"}, {"none.mtl"}},
        {"mtllib none.mtl\n", {}, {"none.mtl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        OBJModel model;
        OBJReadNotes notes;
        ASSERT_TRUE(readOBJFile(Write("libs.obj", c.line), model, true, false, false, nullptr,
                                nullptr, nullptr, &notes));
        std::vector<std::string> names;
        for (const OBJMaterial& material : model.materials)
            names.push_back(material.name);
        EXPECT_EQ(names, c.materials);
        // Libraries are looked for beside the OBJ file, and the note carries that full path rather
        // than the word in the line.
        std::vector<std::string> missing;
        for (const std::string& path : c.missing)
            missing.push_back((m_folder / path).string());
        EXPECT_EQ(notes.missingLibraries, missing);
    }
}

TEST_F(WavefrontTest, MapStatementsReadTheirOptionsBeforeTheFileName) {
    using Map = std::string OBJMaterial::*;
    using Placement = OBJMapPlacement OBJMaterial::*;
    // Each case names the fields to look at by member pointers, so one loop can check every kind
    // of map. A placement that ended up with another map would leave the expected one plain.
    struct Case {
        const char* statement;
        Map map;
        Placement placement;
        const char* name;
        OBJMapPlacement expected;
        double bumpMultiplier;
    };
    // The placement of a map without options: scale 1 and offset 0 on all axes. A statement that
    // gives fewer than three numbers leaves the remaining axes at these values.
    const OBJMapPlacement plain;
    // An option takes arguments as long as they fit it, and the first word that does not fit
    // starts the file name. In "-s 1 1 1.png" the scale gets two numbers and the name is "1.png";
    // in "-clamp alpha.png" the word is neither "on" nor "off", so it is the name. A "-bm" on a
    // map that is no bump map is read past and leaves the multiplier at 1.
    const std::vector<Case> cases = {
        {"map_Kd -s 2 3 wood.png",
         &OBJMaterial::diffuseMap,
         &OBJMaterial::diffusePlacement,
         "wood.png",
         {{2, 3, 1}, {0, 0, 0}},
         1.0},
        {"map_Kd -o 0.25 -0.5 1 -s 4 wood.png",
         &OBJMaterial::diffuseMap,
         &OBJMaterial::diffusePlacement,
         "wood.png",
         {{4, 1, 1}, {0.25, -0.5, 1}},
         1.0},
        // Every option of the format with its arguments; the name keeps its blank.
        {"map_Ka -clamp on -blendu off -blendv on -cc on -mm 0.1 0.9 -t 1 1 0 -texres 256 "
         "-boost 2 -imfchan r -bm 3 my wood.png",
         &OBJMaterial::ambientMap, &OBJMaterial::ambientPlacement, "my wood.png", plain, 1.0},
        // A word that is not wholly a number starts the name.
        {"map_Ks -s 1 1 1.png", &OBJMaterial::specularMap, &OBJMaterial::specularPlacement, "1.png",
         plain, 1.0},
        {"map_Ks -S 2 \"two words.png\"",
         &OBJMaterial::specularMap,
         &OBJMaterial::specularPlacement,
         "two words.png",
         {{2, 1, 1}, {0, 0, 0}},
         1.0},
        {"bump -bm 0.3 -imfchan l bump map.png", &OBJMaterial::bumpMap, &OBJMaterial::bumpPlacement,
         "bump map.png", plain, 0.3},
        {"BUMP -o 0.5 b.png",
         &OBJMaterial::bumpMap,
         &OBJMaterial::bumpPlacement,
         "b.png",
         {{1, 1, 1}, {0.5, 0, 0}},
         1.0},
        {"map_Bump -BM 2 b.png", &OBJMaterial::bumpMap, &OBJMaterial::bumpPlacement, "b.png", plain,
         2.0},
        {"map_d -clamp alpha.png", &OBJMaterial::dissolveMap, &OBJMaterial::dissolvePlacement,
         "alpha.png", plain, 1.0},
        {"map_refl -type cube_top -s 2 env.jpg",
         &OBJMaterial::reflectionMap,
         &OBJMaterial::reflectionPlacement,
         "env.jpg",
         {{2, 1, 1}, {0, 0, 0}},
         1.0},
        // A word the format has no option for is a name.
        {"map_Kd -halo wood.png", &OBJMaterial::diffuseMap, &OBJMaterial::diffusePlacement,
         "-halo wood.png", plain, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        const std::string path = Write("map.mtl", std::string("newmtl m\n") + c.statement + "\n");
        std::vector<std::unique_ptr<OBJMaterial>> materials;
        ASSERT_TRUE(readMTLFile(path, materials, true));
        ASSERT_EQ(materials.size(), 1u);
        const OBJMaterial& m = *materials[0];
        // The member pointer picks the map named by the case out of the material just read.
        EXPECT_EQ(m.*c.map, c.name);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ((m.*c.placement).scale[i], c.expected.scale[i]) << i;
            EXPECT_EQ((m.*c.placement).offset[i], c.expected.offset[i]) << i;
        }
        EXPECT_EQ(m.bumpMultiplier, c.bumpMultiplier);
    }
}

TEST_F(WavefrontTest, MapOptionsTheEngineCannotApplyAreNamedOnce) {
    const std::string path = Write("options.mtl",
                                   "newmtl a\nmap_Kd -clamp on a.png\nmap_Ka -mm 0 2 a.png\n"
                                   "newmtl b\nmap_Kd -CLAMP ON -o 1e999 0 b.png\n"
                                   "newmtl quiet\nmap_Kd -clamp off -blendu on -blendv on -cc off "
                                   "-texres 64 -boost 1 -bm 2 q.png\nmap_bump -imfchan l q.png\n");
    std::vector<std::unique_ptr<OBJMaterial>> materials;
    std::vector<std::string> warnings;
    ASSERT_TRUE(readMTLFile(path, materials, false, &warnings));
    // An option that cannot be applied, or whose number is refused, does not cost the material its
    // map: the file names are still read.
    ASSERT_EQ(materials.size(), 3u);
    EXPECT_EQ(materials[1]->diffuseMap, "b.png");
    EXPECT_EQ(materials[1]->diffusePlacement.offset[0], 0.0);
    EXPECT_EQ(materials[2]->diffuseMap, "q.png");
    EXPECT_EQ(materials[2]->bumpMultiplier, 1.0);  // "-bm" belongs to bump maps
    // The refused offset is reported at its material. The options not applied are gathered into
    // one line for the library: "-clamp" is named once though two materials use it, and the
    // settings of the "quiet" material are not named at all.
    const std::vector<std::string> expected = {
        "Error: Material \"b\" in " + path +
            ": \"-o\" takes only finite values; it is left as it was.\n",
        "Warning: Material library " + path +
            " uses map options that are not applied: -clamp, -mm\n"};
    EXPECT_EQ(warnings, expected);
}

TEST_F(WavefrontTest, FacesAndTheirCornerPatterns) {
    OBJModel model;
    ASSERT_TRUE(
        Read("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
             "vt 0 0\nvt 1 0\nvn 0 0 1\n"
             "f 1 2 3 4\nf -1 -2 -3\nf 1/1 2/2 3/2\nf 1//1 2//1 3//1\nf 1/2/1 2/1/1 3/1/1\n"
             "f 1 2/2 3/3\n",
             model));
    // The list holds all six faces, including the last, which ends up without corners.
    ASSERT_EQ(model.faces.size(), 6u);
    // Numbers in the file start at 1 and indices at 0. Negative ones count back from the last
    // vertex so far: with four vertices, -1 is index 3 and -3 is index 1.
    EXPECT_EQ(Vertices(model.faces[0]), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Vertices(model.faces[1]), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_TRUE(model.faces[2].hasTextureIndices);
    EXPECT_FALSE(model.faces[2].hasNormalIndices);
    EXPECT_EQ(model.faces[2].textureIndices, (std::vector<int32_t>{0, 1, 1}));
    EXPECT_FALSE(model.faces[3].hasTextureIndices);
    EXPECT_TRUE(model.faces[3].hasNormalIndices);
    EXPECT_TRUE(model.faces[4].hasTextureIndices && model.faces[4].hasNormalIndices);
    EXPECT_EQ(model.faces[4].textureIndices[0], 1);
    // The first "/" sets the vertex/texture pattern: the first corner cannot be read.
    EXPECT_TRUE(model.faces[5].vertexIndices.empty());
    // Coordinates that a line leaves out are 0, including the fourth of a vertex.
    EXPECT_EQ(model.vertices[0].w, 0.0);
    EXPECT_EQ(model.textureCoordinates[1].z, 0.0);
    // No usemtl or group: one unnamed grey material holds every face.
    ASSERT_EQ(model.materials.size(), 1u);
    EXPECT_EQ(model.materials[0].name, "");
    EXPECT_EQ(model.materials[0].diffuse[0], 0.5);
    EXPECT_EQ(model.materialFaces[0].size(), 6u);
}

TEST_F(WavefrontTest, BadIndicesFailAtTheirLine) {
    struct Case {
        const char* text;
        uint32_t line;
    };
    // Bad vertex numbers are 0, one above the number of vertices in the whole file, and one
    // counting back past the first: -4 with three vertices before it.
    const Case cases[] = {
        {"f 1 2 3\n", 1},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\n\nf 1 2 9\n", 5},
        {"v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 0 1 2\r\n", 4},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 1 2\n", 4},
        // Vertices further on count, but not up to the face's number.
        {"f 1 2 3\nv 0 0 0\nv 1 0 0\n", 1},
        {"v 0 0 0\nf 1 2 3\nv 1 0 0\n", 2},
        {"v 0 \\\n0 0\nv 1 0 0\nv 0 1 0\nf 1 \\\n 2 9\n", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OBJModel model;
        uint32_t line = 0;
        EXPECT_FALSE(Read(c.text, model, true, &line));
        EXPECT_EQ(line, c.line);
        EXPECT_TRUE(model.faces.empty());
    }
    // An index beyond the integers is as bad as any; a line cut short reads as written.
    OBJModel model;
    uint32_t line = 0;
    EXPECT_FALSE(Read("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999999\n", model, true, &line));
    EXPECT_EQ(line, 4u);
    // A texture number past the 32-bit range fails the file, unlike one that merely has no line,
    // which costs the face its coordinates as the next test shows.
    EXPECT_FALSE(Read("v 0 0 0\nf 1/-2147483649 1/1 1/1\n", model, true, &line));
    EXPECT_EQ(line, 2u);
    OBJModel cut;
    ASSERT_TRUE(Read("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3", cut));
    EXPECT_EQ(cut.faces[0].vertexIndices.size(), 3u);
}

TEST_F(WavefrontTest, CornersNameLinesAnywhereInTheFile) {
    // The corners of each face, as the face holds them; no list for a kind it does not have.
    struct Face {
        std::vector<int32_t> vertices, textures, normals;
    };
    struct Case {
        const char* name;
        std::string text;
        std::vector<Face> faces;
        // How many faces lost their coordinates or normals, and the line of the first of them, or
        // 0 if there was none.
        uint32_t lost, firstLost;
    };
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // Positive numbers may name lines further on; negative ones count back from the face's own
    // line. With one "vt" before it, "-1" is index 0, and after a second "vt" it is index 1. A
    // number without a line costs the whole face that kind, while its other kind stays. "//-2"
    // with one normal before it is lost although another normal follows, and a face that loses
    // both kinds counts once.
    const std::vector<Case> cases = {
        {"coordinates and normals after the face",
         triangle + "f 1/1/2 2/2/1 3/3/1\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nvn 1 0 0\n",
         {{{0, 1, 2}, {0, 1, 2}, {1, 0, 0}}},
         0,
         0},
        {"vertices after the face", "f 3 2 1\n" + triangle, {{{2, 1, 0}, {}, {}}}, 0, 0},
        {"numbers counted back from the lines before",
         triangle + "vt 0 0\nf 1/-1 2/2 3/-1\nvt 1 0\nf 1/-1 2/-2 3/1\n",
         {{{0, 1, 2}, {0, 1, 0}, {}}, {{0, 1, 2}, {1, 0, 0}, {}}},
         0,
         0},
        {"a coordinate no line defines",
         triangle + "vn 0 0 1\nf 1/1/1 2/9/1 3/1/1\nvt 0 0\nf 1/1/1 2/1/1 3/1/1\n",
         {{{0, 1, 2}, {}, {0, 0, 0}}, {{0, 1, 2}, {0, 0, 0}, {0, 0, 0}}},
         1,
         5},
        {"numbers 0 and before the first line",
         triangle + "vt 0 0\nvn 0 0 1\nf 1/1/0 2/1/1 3/1/1\nf 1/-2/1 2/1/1 3/1/1\n"
                    "f 1//-1 2//-2 3//1\nvn 1 0 0\n",
         {{{0, 1, 2}, {0, 0, 0}, {}}, {{0, 1, 2}, {}, {0, 0, 0}}, {{0, 1, 2}, {}, {}}},
         3,
         6},
        {"both kinds lost",
         triangle + "f 1/1/1 2/2/2 3/3/3\nvt 0 0\nvn 0 0 1\n",
         {{{0, 1, 2}, {}, {}}},
         1,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OBJModel model;
        OBJReadNotes notes;
        int32_t maxVertex = 0;
        ASSERT_TRUE(readOBJFile(Write("ahead.obj", c.text), model, true, false, false, &maxVertex,
                                nullptr, nullptr, &notes));
        ASSERT_EQ(model.faces.size(), c.faces.size());
        for (size_t i = 0; i < c.faces.size(); ++i) {
            SCOPED_TRACE(i);
            const OBJFace& face = model.faces[i];
            EXPECT_EQ(face.vertexIndices, c.faces[i].vertices);
            EXPECT_EQ(face.hasTextureIndices, !c.faces[i].textures.empty());
            EXPECT_EQ(face.textureIndices, c.faces[i].textures);
            EXPECT_EQ(face.hasNormalIndices, !c.faces[i].normals.empty());
            EXPECT_EQ(face.normalIndices, c.faces[i].normals);
        }
        // The highest vertex index that a face uses, counted from 0.
        EXPECT_EQ(maxVertex, 2);
        EXPECT_EQ(notes.lostCoordinates, c.lost);
        EXPECT_EQ(notes.firstLostCoordinates, c.firstLost);
    }
    // A face that fails takes the faces after it along; those before stay.
    OBJModel model;
    uint32_t line = 0;
    EXPECT_FALSE(
        Read("v 0 0 0\nf 1 2 3\nf 1 2 4\ng g\nf 1 1 1\nv 0 1 0\nv 1 0 0\n", model, true, &line));
    EXPECT_EQ(line, 3u);
    ASSERT_EQ(model.faces.size(), 1u);
    EXPECT_EQ(model.faces[0].vertexIndices, (std::vector<int32_t>{0, 1, 2}));
    // The material lists must shrink along with the faces; an index left behind would point past
    // the end of model.faces.
    for (const std::vector<int32_t>& faces : model.materialFaces)
        EXPECT_TRUE(faces.empty() || faces == std::vector<int32_t>{0});
}

TEST_F(WavefrontTest, ContinuedLinesReadAsOneAndKeepTheirNumbers) {
    OBJModel model;
    OBJReadNotes notes;
    ASSERT_TRUE(readOBJFile(Write("joined.obj",
                                  "v 0 \\\n 0 0\nv 1 0 0\r\nv \\\r\n0 1 0\r\n"
                                  "f 1 2 \\\n3\nf 1 2\nusemtl a \\\nb\n"
                                  "vt 0 0\nf 1/1 \\\n2/1 3/9\n"),
                            model, true, false, false, nullptr, nullptr, nullptr, &notes));
    ASSERT_EQ(model.vertices.size(), 3u);
    EXPECT_EQ(model.vertices[2].y, 1.0);
    ASSERT_EQ(model.faces.size(), 3u);
    EXPECT_EQ(model.faces[0].vertexIndices, (std::vector<int32_t>{0, 1, 2}));
    // Two blanks: the one written before the backslash and the one that takes the place of the
    // line end.
    EXPECT_EQ(model.materials.back().name, "a  b");
    EXPECT_EQ(notes.firstShortFace, 8u);
    EXPECT_EQ(notes.firstLostCoordinates, 12u);
}

TEST_F(WavefrontTest, PositionsReadAsTheCLibraryReadsTheirNumbers) {
    // A file of many "v" lines, long enough to cross the read buffer's windows: numbers of
    // every decimal form, one to four a line, with blanks or tabs, each kind of line end and
    // comments; the last line has no end. Each coordinate is the C library's reading of its
    // text, bit for bit; those a line leaves out are 0.
    RandomText random(20261227);
    // Makes one number whose value stays within a float, since the reader refuses larger ones:
    // with an exponent at most 6 whole digits, so below 1e36, and without one at most 25 digits.
    const auto number = [&] {
        std::string text = random.Pick(0, 3) == 0 ? "-" : random.Pick(0, 5) == 0 ? "+" : "";
        const bool exponent = random.Pick(0, 5) == 0;
        const std::string whole = random.Digits(exponent                 ? random.Pick(0, 6)
                                                : random.Pick(0, 3) == 0 ? random.Pick(0, 25)
                                                                         : 1);
        const std::string fraction =
            random.Digits(random.Pick(0, 3) == 0 ? random.Pick(0, 25) : random.Pick(0, 8));
        text += whole;
        if (whole.empty() || fraction.empty() || random.Pick(0, 4) != 0) text += "." + fraction;
        // Turns a lone "." into ".5", so that each word written is a number and the coordinates
        // keep their places.
        if (whole.empty() && fraction.empty()) text += "5";
        if (exponent)
            text += (random.Pick(0, 1) == 0 ? "e" : "E") + std::to_string(random.Pick(-30, 30));
        return text;
    };
    // The comment holds numbers on purpose: they must not be read as further coordinates of a line
    // that has fewer than four.
    const char* const ends[] = {"\n", "\r\n", "\r", " # a comment 1 2\n", "\t\n"};
    std::string text;
    std::vector<std::array<double, 4>> expected;
    constexpr int kLines = 6000;
    for (int line = 0; line < kLines; ++line) {
        text += random.Pick(0, 1) == 0 ? "v" : "\tv";
        std::array<double, 4> coordinates = {0.0, 0.0, 0.0, 0.0};
        const int count = random.Pick(1, 4);
        for (int i = 0; i < count; ++i) {
            const std::string word = number();
            text += (random.Pick(0, 2) == 0 ? "\t" : " ") + word;
            // The expected value comes from the word alone, without the blanks and ends that
            // surround it in the file.
            coordinates[static_cast<size_t>(i)] = std::strtod(word.c_str(), nullptr);
        }
        if (line + 1 < kLines) text += ends[random.Pick(0, 4)];
        expected.push_back(coordinates);
    }
    OBJModel model;
    ASSERT_TRUE(Read(text, model));
    ASSERT_EQ(model.vertices.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const OBJVector& v = model.vertices[i];
        // All four are compared, so that a coordinate left out is checked to be 0 and not a value
        // left from the line before.
        const double read[4] = {v.x, v.y, v.z, v.w};
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(std::bit_cast<uint64_t>(read[k]), std::bit_cast<uint64_t>(expected[i][k]))
                << "line " << i + 1 << ", coordinate " << k;
        }
    }
}

TEST_F(WavefrontTest, NumbersThatAreNotFiniteFailAtTheirLine) {
    // Positions, normals and texture coordinates are all checked, the fourth number of a line
    // included. 1e300 and -3.5e38 fit a double but lie past the largest float, about 3.4e38.
    for (const char* line :
         {"v 1 nan 0\n", "vn 0 0 inf\n", "vt 1e999 0\n", "v 0 0 1e300\n", "vt 0 0 0 -3.5e38\n"}) {
        SCOPED_TRACE(line);
        OBJModel model;
        uint32_t failed = 0;
        const std::string path = Write("n.obj", std::string("v 0 0 0\n") + line + "f 1 1 1\n");
        OBJReadNotes notes;
        EXPECT_FALSE(
            readOBJFile(path, model, true, false, false, nullptr, nullptr, &failed, &notes));
        EXPECT_EQ(failed, 2u);
        // This note tells the caller that the line failed because of a number and not because of a
        // face's index.
        EXPECT_TRUE(notes.notFinite);
    }
    // Within the float range, however far out, and numbers too small to tell from 0 are read.
    OBJModel model;
    // Reading 1e-400 fails in LineStream without being out of range, and the line is accepted all
    // the same.
    ASSERT_TRUE(Read("v 3e38 -3e38 1e-300\nv 1 1e-400 1\n", model));
    EXPECT_EQ(model.vertices[0].x, 3e38);
    // Coordinates are kept as doubles; a float would have turned this one into 0.
    EXPECT_EQ(model.vertices[0].z, 1e-300);
}

TEST_F(WavefrontTest, NotesTellWhyNothingWasBuilt) {
    struct Case {
        const char* name;
        std::string text;
        // firstShort and firstCut are lines of the file, or 0 if there is none. A face is short
        // when fewer than three corners could be read, and cut when something other than a comment
        // stopped its corners.
        uint32_t faces, shortFaces, firstShort, cutFaces, firstCut, pointsAndLines;
        bool binary;
    };
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // In "f 1 2 x 3" the x stops the corners at two, so the face is both cut and short; in "f 1 2
    // 3 ?" three were read, so it is built and just counts as cut. A literal is split where an
    // escape would swallow the next character: E is a hexadecimal digit after \x7f, and 1 an octal
    // one after \0.
    const std::vector<Case> cases = {
        {"empty", "", 0, 0, 0, 0, 0, 0, false},
        {"points and lines", triangle + "p 1 2\nl 1 2 3\n", 0, 0, 0, 0, 0, 2, false},
        {"short", triangle + "f 1 2\nf\n", 0, 2, 4, 0, 0, 0, false},
        {"word", triangle + "f 1 2 x 3\n", 0, 1, 4, 1, 4, 0, false},
        {"mixed kinds", triangle + "vt 0 0\nf 1/1 2 3/1\n", 0, 1, 5, 1, 5, 0, false},
        {"comment after corners", triangle + "f 1 2 3 # done\n", 1, 0, 0, 0, 0, 0, false},
        {"cut after three", triangle + "f 1 2 3 ?\n", 1, 0, 0, 1, 4, 0, false},
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0",
                     10),
         0, 0, 0, 0, 0, 0, true},
        {"UTF-16",
         std::string("v\0 \0"
                     "1\0\n\0",
                     8),
         0, 0, 0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OBJModel model;
        OBJReadNotes notes;
        // Each of these files reads successfully, even the binary ones: the notes are the way to
        // learn why the model is empty.
        ASSERT_TRUE(readOBJFile(Write("why.obj", c.text), model, true, false, false, nullptr,
                                nullptr, nullptr, &notes));
        EXPECT_EQ(notes.faces, c.faces);
        EXPECT_EQ(notes.shortFaces, c.shortFaces);
        EXPECT_EQ(notes.firstShortFace, c.firstShort);
        EXPECT_EQ(notes.cutFaces, c.cutFaces);
        EXPECT_EQ(notes.firstCutFace, c.firstCut);
        EXPECT_EQ(notes.pointsAndLines, c.pointsAndLines);
        EXPECT_EQ(notes.binary, c.binary);
    }
}

TEST_F(WavefrontTest, SmoothingGroupsAndGroupNames) {
    OBJModel model;
    ASSERT_TRUE(
        Read("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ns 4\nf 1 2 3\ns OFF\nf 1 2 3\ns\n"
             "f 1 2 3\ng wheel left\nvn 0 0 1\n",
             model));
    ASSERT_EQ(model.faces.size(), 4u);
    EXPECT_EQ(model.faces[0].smoothingGroup, 0u);
    // A group number holds for the faces after it until the next "s". "OFF" in any case and an "s"
    // without a number both go back to 0.
    EXPECT_EQ(model.faces[1].smoothingGroup, 4u);
    EXPECT_EQ(model.faces[2].smoothingGroup, 0u);
    EXPECT_EQ(model.faces[3].smoothingGroup, 0u);
    // The whole rest of the line is one group name, blank included, and the group brings a
    // material marked as its own.
    EXPECT_EQ(model.materials.back().name, "wheel left");
    EXPECT_TRUE(model.materials.back().groupMaterial);
    // Normals count their own lines, whatever came before the group.
    EXPECT_EQ(model.normals.size(), 1u);
}

TEST_F(WavefrontTest, GroupsAndMaterialsMeetByMode) {
    Write("lib.mtl", "newmtl red\nKd 0.8 0.2 0.2\nnewmtl blue\nKd 0 0 1\n");
    const std::string text =
        "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
        "g box\nusemtl red\nf 1 2 3\nusemtl blue\nf 1 2 3\nusemtl red\nf 1 2 3\n";
    {
        // Kept by group, a "usemtl" inside a group starts a material of the group's own, named
        // with a running number and copied from the one it names. The second "usemtl red" makes
        // box#3 and does not return to box#1.
        OBJModel model;
        ASSERT_TRUE(Read(text, model, false));
        ASSERT_EQ(model.materials.size(), 5u);
        const char* names[] = {"red", "blue", "box#1", "box#2", "box#3"};
        // The index of the library material each one was copied from; the library's own have -1.
        const int32_t sources[] = {-1, -1, 0, 1, 0};
        for (size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(model.materials[i].name, names[i]);
            EXPECT_EQ(model.materials[i].sourceMaterial, sources[i]);
            EXPECT_EQ(model.materialFaces[i].size(), i < 2 ? 0u : 1u);
        }
        // box#2 has the blue of the library's second material, so values are copied and not just
        // the index.
        EXPECT_EQ(model.materials[3].diffuse[2], 1.0);
    }
    {
        // Kept by material, the faces go to the library materials across all uses: red gets faces
        // 0 and 2, blue gets 1. The group still adds its material, which stays without faces.
        OBJModel model;
        ASSERT_TRUE(Read(text, model, true));
        ASSERT_EQ(model.materials.size(), 3u);
        EXPECT_EQ(model.materials[2].name, "box");
        EXPECT_TRUE(model.materialFaces[2].empty());
        EXPECT_EQ(model.materialFaces[0], (std::vector<int32_t>{0, 2}));
        EXPECT_EQ(model.materialFaces[1], (std::vector<int32_t>{1}));
    }
    {
        OBJModel model;
        ASSERT_TRUE(
            Read("mtllib lib.mtl\nv 0 0 0\ng part#7\nusemtl red\nf 1 1 1\nusemtl blue\n"
                 "f 1 1 1\nusemtl nothing\nusemtl nothing\n",
                 model, false));
        // A group name that already ends in a number keeps it, and the count goes on from there:
        // part#7, then part#8. The unknown names used afterwards leave both as they were.
        EXPECT_EQ(model.materials[2].name, "part#7");
        EXPECT_EQ(model.materials[3].name, "part#8");
        EXPECT_EQ(model.materials[3].diffuse[2], 1.0);
    }
    {
        // A missing library adds nothing; an unknown usemtl makes one grey material.
        OBJModel model;
        ASSERT_TRUE(
            Read("mtllib none.mtl\nv 0 0 0\nusemtl odd\nf 1 1 1\nusemtl odd\nf 1 1 1\n", model));
        ASSERT_EQ(model.materials.size(), 1u);
        EXPECT_EQ(model.materials[0].name, "odd");
        EXPECT_EQ(model.materialFaces[0].size(), 2u);
    }
}

TEST_F(WavefrontTest, AwkwardLinesReadAsTheirPlainForm) {
    // Each block holds three positions, a texture coordinate and a normal, and faces that name
    // them counted back, so that blocks read one after another repeat the same model shifted.
    struct Face {
        std::vector<int32_t> vertices, textures, normals;
        uint32_t smoothingGroup;
    };
    struct Case {
        const char* name;
        std::string text;
        // The positions of one block; the fourth number is 0 where the text has none.
        std::vector<OBJVector> vertices;
        std::vector<Face> faces;
    };
    const std::string kKinds = "vt .25 .5\nvn 0 0 1\n";
    const std::vector<Case> cases = {
        {"CR LF and CR alone",
         "v 1 2 3\r\nv 4 5 6\r\nv 7 8 9\rvt .25 .5\r\nvn 0 0 1\rf -3 -2 -1\r\n",
         {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}},
         {{{0, 1, 2}, {}, {}, 0}}},
        {"tabs and blanks",
         "\tv\t1 \t2\t3\n  v 4  5 6 \n\t v 7 8 9\t\n" + kKinds + "\t f\t-3/-1\t-2/-1   -1/-1 \t\n",
         {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}},
         {{{0, 1, 2}, {0, 0, 0}, {}, 0}}},
        {"comments",
         "# a comment\nv 1 2 3 # after\n#v 9 9 9\nv 4 5 6#\nv 7 8 9\n" + kKinds +
             "f -3//-1 -2//-1 -1//-1 # after\n  # indented\n",
         {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}},
         {{{0, 1, 2}, {}, {0, 0, 0}, 0}}},
        {"numbers of every form",
         "v 1e-3 -.5 1.\nv +2 -0.0 1.350000\nv 2.5E+1 0.1000000000000000000000000001 7 4\n" +
             kKinds + "s 3\nf -1/-1/-1 -3/-1/-1 -2/-1/-1\n",
         {{1e-3, -0.5, 1.0, 0}, {2.0, -0.0, 1.35, 0}, {25.0, 0.1, 7.0, 4.0}},
         {{{2, 0, 1}, {0, 0, 0}, {0, 0, 0}, 3}}},
        {"a long polygon",
         "v 1 2 3\nv 4 5 6\nv 7 8 9\n" + kKinds + "f" +
             [] {
                 std::string corners;
                 // Corner i is written as -(1 + i % 3). With three positions before the face that
                 // is index 3 - (1 + i % 3), or 2 - i % 3: 2, 1, 0 and round again, 150 times.
                 for (int i = 0; i < 150; ++i)
                     corners += " -" + std::to_string(1 + i % 3);
                 return corners;
             }() +
             "\n",
         {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}},
         {{[] {
               std::vector<int32_t> corners;
               for (int i = 0; i < 150; ++i)
                   corners.push_back(2 - i % 3);
               return corners;
           }(),
           {},
           {},
           0}}},
        {"continued lines and a last line without its end",
         "v 1 2 \\\n3\nv 4 5 6\nv 7 8 9\n" + kKinds + "f -3 \\\r\n-2 -1",
         {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}},
         {{{0, 1, 2}, {}, {}, 0}}},
    };
    // The ASSERTs in here leave the lambda and not the test, and they come first because the loops
    // index by these sizes.
    const auto check = [](const OBJModel& model, const Case& c, size_t copies) {
        ASSERT_EQ(model.vertices.size(), 3 * copies);
        ASSERT_EQ(model.faces.size(), c.faces.size() * copies);
        ASSERT_EQ(model.textureCoordinates.size(), copies);
        ASSERT_EQ(model.normals.size(), copies);
        for (size_t copy = 0; copy < copies; ++copy) {
            SCOPED_TRACE("copy " + std::to_string(copy));
            // Copy k adds 3k to its vertex indices and k to its texture and normal indices. In
            // copy 2, vertex 1 becomes 7 and texture 0 becomes 2. A number counted back from the
            // wrong line would break this.
            const auto shift = static_cast<int32_t>(copy);
            for (size_t i = 0; i < 3; ++i) {
                // Bit for bit: -0.0 stays negative.
                const auto bits = [](const OBJVector& v) {
                    return std::vector<uint64_t>{
                        std::bit_cast<uint64_t>(v.x), std::bit_cast<uint64_t>(v.y),
                        std::bit_cast<uint64_t>(v.z), std::bit_cast<uint64_t>(v.w)};
                };
                EXPECT_EQ(bits(model.vertices[3 * copy + i]), bits(c.vertices[i]))
                    << "vertex " << i;
            }
            EXPECT_EQ(model.textureCoordinates[copy].x, 0.25);
            EXPECT_EQ(model.normals[copy].z, 1.0);
            for (size_t f = 0; f < c.faces.size(); ++f) {
                const OBJFace& face = model.faces[copy * c.faces.size() + f];
                const Face& expected = c.faces[f];
                // Works on its own copy of the list, so the case can be used again for the next
                // block. An empty list stays empty.
                const auto shifted = [](std::vector<int32_t> indices, int32_t by) {
                    for (int32_t& index : indices)
                        index += by;
                    return indices;
                };
                EXPECT_EQ(face.vertexIndices, shifted(expected.vertices, 3 * shift));
                EXPECT_EQ(face.hasTextureIndices, !expected.textures.empty());
                EXPECT_EQ(face.textureIndices, shifted(expected.textures, shift));
                EXPECT_EQ(face.hasNormalIndices, !expected.normals.empty());
                EXPECT_EQ(face.normalIndices, shifted(expected.normals, shift));
                EXPECT_EQ(face.smoothingGroup, expected.smoothingGroup);
            }
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            OBJModel model;
            OBJReadNotes notes;
            ASSERT_TRUE(readOBJFile(Write("awkward.obj", c.text), model, true, false, false,
                                    nullptr, nullptr, nullptr, &notes));
            check(model, c, 1);
            // Trailing blanks, a CR and comments after the corners must not be taken for something
            // that cut the face.
            EXPECT_EQ(notes.cutFaces, 0u);
        }
        // Blocks enough to cross the reader's buffer windows at every place of a line, each
        // shifted by blanks; the last one keeps the case's end.
        std::string text;
        size_t copies = 0;
        for (; text.size() < 300000; ++copies) {
            std::string block = c.text;
            // Without an end of its own a block would run into the next one, and the "v" there
            // would be read as part of this block's face.
            if (block.back() != '\n' && block.back() != '\r') block += "\n";
            // Zero to six blanks in front move the blocks against the reader's windows, so that
            // window edges fall at different places of the same lines.
            text += std::string(copies % 7, ' ') + block;
        }
        // Added without a line end, so the long file also closes the way the case does; the count
        // below takes in this block.
        text += c.text;
        ++copies;
        OBJModel model;
        ASSERT_TRUE(readOBJFile(Write("blocks.obj", text), model, true, false, false, nullptr,
                                nullptr, nullptr, nullptr));
        check(model, c, copies);
    }
}

TEST_F(WavefrontTest, ProgressAndMissingFiles) {
    const std::string path = Write("p.obj", "v 0 0 0\nv 1 0 0\n");
    OBJModel model;
    // Progress and index start at values the reader would not leave, so the checks show that it
    // set them.
    std::atomic<float> progress{0.5f};
    int32_t maxIndex = 7;
    ASSERT_TRUE(readOBJFile(path, model, true, true, false, &maxIndex, &progress));
    EXPECT_EQ(progress.load(), 1.0f);
    // No face uses a vertex here, so the highest index is 0 in place of the 7.
    EXPECT_EQ(maxIndex, 0);
    EXPECT_FALSE(readOBJFile((m_folder / "none.obj").string(), model, true, true, false, &maxIndex,
                             &progress));
    // A file that cannot be opened sets the progress back to 0, though the reading before had left
    // it at 1.
    EXPECT_EQ(progress.load(), 0.0f);
    // A file with no statements at all is read successfully.
    EXPECT_TRUE(Read("# only a comment\n\n", model));
}

}  // namespace
}  // namespace vsdk
