// test_token_reader.cpp: ReadToken's modes on small texts, and what each leaves in the stream.
// The word-or-quoted mode is what every scene reader uses; the others are read directly.
#include "foundation/token_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace vsdk {
namespace {

struct TokenCase {
    const char* name;
    std::string input;
    char mode;
    std::string token;
    char returned;
    std::string rest;
};

std::string Rest(std::istream& stream) {
    stream.clear();
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

TEST(TokenReader, ModesReadTheirTokenAndLeaveTheRest) {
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
    EXPECT_EQ(ReadToken(failed, token, kTokenWordOrQuoted), kTokenWordOrQuoted);
    EXPECT_TRUE(token.IsEmpty());
}

}  // namespace
}  // namespace vsdk
