// token_reader.cpp: the word and quoted-text reader of the text commands and scene readers.
// The stream is read one character at a time, so what follows a token stays in the stream.
#include "foundation/token_reader.h"

#include <algorithm>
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

// Collects the characters of one token, refusing it once it grows past the limit.
class TokenText {
  public:
    explicit TokenText(size_t maxLength) : m_maxLength(maxLength) {}
    // False once the token is too long; the character is then not kept.
    bool Add(int c) {
        if (m_text.size() >= m_maxLength) {
            m_tooLong = true;
            return false;
        }
        m_text.push_back(static_cast<char>(c));
        return true;
    }
    bool TooLong() const { return m_tooLong; }
    String Take() const {
        if (m_tooLong || m_text.empty()) return String();
        return String(m_text.c_str(), static_cast<uint32_t>(m_text.size()));
    }

  private:
    std::string m_text;
    size_t m_maxLength;
    bool m_tooLong = false;
};

// Reads up to the next end character (consumed, not kept) or the end of the stream.
void ReadUntil(std::istream& stream, char end, TokenText& text) {
    for (int c = stream.get(); c != std::char_traits<char>::eof() && c != end; c = stream.get()) {
        if (!text.Add(c)) return;
    }
}

void ReadWord(std::istream& stream, TokenText& text) {
    for (int c = SkipBlanks(stream); c != std::char_traits<char>::eof() && !IsBlank(c);
         c = stream.get()) {
        if (!text.Add(c)) return;
    }
}

void ReadQuoted(std::istream& stream, TokenText& text) {
    const int quote = SkipBlanks(stream);
    if (quote == std::char_traits<char>::eof()) return;
    if (quote != '"' && quote != '\'') {
        stream.unget();
        return;
    }
    ReadUntil(stream, static_cast<char>(quote), text);
}

// Reads one token in mode into text; returns the mode used.
char ReadInMode(std::istream& stream, TokenText& text, char mode) {
    switch (mode) {
        case kTokenNul:
        case kTokenLine:
            ReadUntil(stream, mode, text);
            return mode;
        case kTokenWord:
            ReadWord(stream, text);
            return mode;
        case kTokenDoubleQuoted:
        case kTokenSingleQuoted:
            ReadQuoted(stream, text);
            return mode;
        case kTokenWordOrQuoted: {
            const int first = SkipBlanks(stream);
            if (first == std::char_traits<char>::eof()) return kTokenWord;
            stream.unget();
            if (first == '"' || first == '\'') {
                ReadQuoted(stream, text);
                return static_cast<char>(first);
            }
            ReadWord(stream, text);
            return kTokenWord;
        }
        default:
            return mode;
    }
}

}  // namespace

char ReadToken(std::istream& stream, String& token, char mode) {
    return ReadToken(stream, token, mode, kMaxTokenLength);
}

char ReadToken(std::istream& stream, String& token, char mode, size_t maxLength) {
    token = String();
    if (!stream.good()) return mode;
    TokenText text(std::min<size_t>(maxLength, String::kMaxLength));
    const char used = ReadInMode(stream, text, mode);
    if (text.TooLong()) {
        stream.clear(stream.rdstate() & ~std::ios::eofbit);
        stream.setstate(std::ios::failbit);
        return used;
    }
    token = text.Take();
    return used;
}

}  // namespace vsdk
