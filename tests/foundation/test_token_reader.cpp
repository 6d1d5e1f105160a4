// test_token_reader.cpp: ReadToken's modes on small texts, and what each leaves in the stream.
// The word-or-quoted mode is what every scene reader uses; the others are read directly.
#include "foundation/token_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>

namespace vsdk {
namespace {

struct TokenCase {
    const char* name;
    // A std::string can carry a NUL inside: the NUL row passes the length 5 explicitly, where a
    // plain literal would end after "a\nb".
    std::string input;
    char mode;
    std::string token;
    // In '$' mode this tells how the token was written: the enclosing quote character, or a blank
    // for a bare word. The other rows get their own mode back.
    char returned;
    std::string rest;
};

// The iterators read the stream buffer directly and skip no blanks, so the remainder is compared
// character for character.
std::string Rest(std::istream& stream) {
    stream.clear();
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

TEST(TokenReader, ModesReadTheirTokenAndLeaveTheRest) {
    // The rest shows which ending is consumed. A word takes the one blank that ends it, so
    // "</Root>\n<x" leaves "<x", while quoted text takes its closing quote and leaves the blank
    // after it. A quote opens quoted text only at the start of the token, which is why Name="x y"
    // breaks at its inner blank.
    const TokenCase cases[] = {
        {"quoted text then a word", "  \"a b\" c", '$', "a b", '"', " c"},
        {"attribute without blanks is one word", "Name=\"x y\"", '$', "Name=\"x", ' ', "y\""},
        {"two apostrophes", "''", '$', "", '\'', ""},
        {"two double quotes", "\"\"", '$', "", '"', ""},
        {"apostrophes enclose double quotes", "'say \"hi\"' x", '$', "say \"hi\"", '\'', " x"},
        {"quotes span lines", "\"a\nb\"", '$', "a\nb", '"', ""},
        {"word up to the end", "\t\r\nword", '$', "word", ' ', ""},
        {"closing tag is one word", "</Root>\n<x", '$', "</Root>", ' ', "<x"},
        {"only blanks", " \n ", '$', "", ' ', ""},
        {"unclosed quote reads to the end", "\"abc", '$', "abc", '"', ""},
        {"form feed is no blank", "\fa b", ' ', "\fa", ' ', "b"},
        {"quote mode puts a non-quote back", "  abc", '"', "", '"', "abc"},
        {"line keeps leading blanks", "  ab\ncd", '\n', "  ab", '\n', "cd"},
        {"empty line", "\nrest", '\n', "", '\n', "rest"},
        {"line without its end", "last", '\n', "last", '\n', ""},
        {"NUL mode crosses lines", std::string("a\nb\0c", 5), '\0', "a\nb", '\0', "c"},
        {"unknown mode reads nothing", "abc", '#', "", '#', "abc"},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream stream(c.input);
        // The token starts with a value, so a reader that returned without touching it would fail
        // the rows that expect an empty one.
        String token("old");
        EXPECT_EQ(ReadToken(stream, token, c.mode), c.returned);
        EXPECT_EQ(std::string(token.CStr(), token.Length()), c.token);
        EXPECT_EQ(Rest(stream), c.rest);
    }
}

TEST(TokenReader, EmptyQuotesAndUnusableStreamsGiveEmptyTokens) {
    std::istringstream quotes("\"\"");
    String token("old");
    ReadToken(quotes, token, kTokenWordOrQuoted);
    EXPECT_EQ(token.CStr()[0], '\0');
    EXPECT_TRUE(token.IsEmpty());

    std::istringstream failed("word");
    failed.setstate(std::ios::failbit);
    // On a stream that has already failed, nothing is read: the mode itself comes back and the
    // token is still emptied.
    EXPECT_EQ(ReadToken(failed, token, kTokenWordOrQuoted), kTokenWordOrQuoted);
    EXPECT_TRUE(token.IsEmpty());
}

// An endless input: one opening character, then the same letter for ever. It counts what it
// hands out, so a test sees how far a reader went.
class EndlessInput final : public std::streambuf {
  public:
    EndlessInput(char first, char letter) : m_first(first) {
        std::fill(std::begin(m_window), std::end(m_window), letter);
    }
    // The window counts as handed out when it is set, so its unread part is subtracted: after 1001
    // letters of the first 4096, 3095 are left and the result is 1001.
    uint64_t Taken() const { return m_handedOut - static_cast<uint64_t>(egptr() - gptr()); }

  protected:
    // The stream calls this once the current window is used up. It must return the next character
    // without consuming it, so the read position is left at the start of the new window.
    int_type underflow() override {
        char* begin = m_window;
        // An opening character of 0 means there is none. Otherwise it is served once, since
        // m_handedOut is no longer 0 at the next call.
        if (m_handedOut == 0 && m_first != 0) {
            // The opening character stands alone in the first window.
            m_opening = m_first;
            begin = &m_opening;
            setg(begin, begin, begin + 1);
            m_handedOut = 1;
            return traits_type::to_int_type(m_opening);
        }
        // The same 4096 letters are offered again each time; reading does not change them, so no
        // refill is needed.
        setg(begin, begin, begin + sizeof m_window);
        m_handedOut += sizeof m_window;
        return traits_type::to_int_type(*begin);
    }

  private:
    char m_first;
    char m_opening = 0;
    char m_window[4096];
    uint64_t m_handedOut = 0;
};

TEST(TokenReader, TokensPastTheLimitAreRefusedAfterOneCharacterMore) {
    constexpr size_t kLimit = 1000;
    struct Case {
        const char* name;
        char first;
        char letter;
        char mode;
        // Characters taken before the token's own: blanks skipped, an opening quote.
        uint64_t before;
    };
    const Case cases[] = {
        {"word", 0, 'w', kTokenWord, 0},
        {"word or quoted, word", 0, 'w', kTokenWordOrQuoted, 0},
        {"word or quoted, quoted", '"', 'q', kTokenWordOrQuoted, 1},
        {"quoted text with blanks", '\'', ' ', kTokenSingleQuoted, 1},
        {"line", 0, 'l', kTokenLine, 0},
        {"NUL", 0, 'n', kTokenNul, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndlessInput input(c.first, c.letter);
        std::istream stream(&input);
        String token("old");
        ReadToken(stream, token, c.mode, kLimit);
        EXPECT_TRUE(token.IsEmpty());
        EXPECT_TRUE(stream.fail());
        // Failure without end of input lets a caller tell a refused token from a text that simply
        // ran out.
        EXPECT_FALSE(stream.eof());
        // One character past the limit is needed to know that the token is too long: 1001 are
        // taken for a bare word and 1002 for a quoted one, whose opening quote counts in before.
        EXPECT_EQ(input.Taken(), c.before + kLimit + 1);
    }
    // A token of exactly the limit is kept whole.
    std::istringstream exact(std::string(kLimit, 'e') + " rest");
    String token;
    // Here character 1001 is the blank that ends the word, so a token of 1000 is complete and the
    // stream stays good.
    ReadToken(exact, token, kTokenWord, kLimit);
    EXPECT_EQ(token.Length(), kLimit);
    EXPECT_TRUE(exact.good());
}

TEST(TokenReader, TheUsualLimitEndsAnEndlessToken) {
    EndlessInput input(0, 'x');
    std::istream stream(&input);
    String token("old");
    // No limit is passed, so the default applies; the count below shows it to be kMaxTokenLength.
    ReadToken(stream, token, kTokenWordOrQuoted);
    EXPECT_TRUE(token.IsEmpty());
    EXPECT_TRUE(stream.fail());
    EXPECT_EQ(input.Taken(), kMaxTokenLength + 1);
}

}  // namespace
}  // namespace vsdk
