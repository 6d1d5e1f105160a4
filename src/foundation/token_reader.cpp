// token_reader.cpp: the word and quoted-text reader of the text commands and scene readers.
// The stream is read one character at a time, so what follows a token stays in the stream.
#include "foundation/token_reader.h"

#include <string>

namespace vsdk {

namespace {

bool IsBlank(int c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Consumes blanks; returns the first other character (consumed) or EOF.
int SkipBlanks(std::istream& stream) {
    int c = stream.get();
    while (c != std::char_traits<char>::eof() && IsBlank(c))
        c = stream.get();
    return c;
}

String ToString(const std::string& text) {
    return text.empty() ? String() : String(text.c_str(), static_cast<uint32_t>(text.size()));
}

// Reads up to the next end character (consumed, not kept) or the end of the stream.
String ReadUntil(std::istream& stream, char end) {
    std::string text;
    for (int c = stream.get(); c != std::char_traits<char>::eof() && c != end; c = stream.get())
        text.push_back(static_cast<char>(c));
    return ToString(text);
}

String ReadWord(std::istream& stream) {
    std::string text;
    for (int c = SkipBlanks(stream); c != std::char_traits<char>::eof() && !IsBlank(c);
         c = stream.get()) {
        text.push_back(static_cast<char>(c));
    }
    return ToString(text);
}

String ReadQuoted(std::istream& stream) {
    const int quote = SkipBlanks(stream);
    if (quote == std::char_traits<char>::eof()) return String();
    if (quote != '"' && quote != '\'') {
        stream.unget();
        return String();
    }
    return ReadUntil(stream, static_cast<char>(quote));
}

}  // namespace

char ReadToken(std::istream& stream, String& token, char mode) {
    token = String();
    if (!stream.good()) return mode;
    switch (mode) {
        case kTokenNul:
        case kTokenLine:
            token = ReadUntil(stream, mode);
            return mode;
        case kTokenWord:
            token = ReadWord(stream);
            return mode;
        case kTokenDoubleQuoted:
        case kTokenSingleQuoted:
            token = ReadQuoted(stream);
            return mode;
        case kTokenWordOrQuoted: {
            const int first = SkipBlanks(stream);
            if (first == std::char_traits<char>::eof()) return kTokenWord;
            stream.unget();
            if (first == '"' || first == '\'') {
                token = ReadQuoted(stream);
                return static_cast<char>(first);
            }
            token = ReadWord(stream);
            return kTokenWord;
        }
        default:
            return mode;
    }
}

}  // namespace vsdk
