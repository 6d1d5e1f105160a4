// token_reader.h: reading one word or quoted text from a character stream.
// Blanks are exactly tab, line feed, carriage return and space; quotes have no escapes.
#pragma once

#include <cstddef>
#include <istream>

#include "foundation/string.h"

namespace vsdk {

/// The reading modes of ReadToken.
/// Everything up to the next NUL, or up to the next line feed (neither kept).
inline constexpr char kTokenNul = '\0';
inline constexpr char kTokenLine = '\n';
inline constexpr char kTokenWord = ' ';
inline constexpr char kTokenDoubleQuoted = '"';
inline constexpr char kTokenSingleQuoted = '\'';
/// A quoted text when the next non-blank character is a quote, else a word.
inline constexpr char kTokenWordOrQuoted = '$';

/// Reads one token from stream into token and returns the mode actually used: for
/// kTokenWordOrQuoted the word or quote mode it chose, otherwise mode itself.
/// - Word: leading blanks are skipped; the word runs to the next blank, which is consumed,
///   or to the end of the stream.
/// - Quoted (either quote mode): leading blanks are skipped; an opening double quote or
///   apostrophe starts a text that runs to the next occurrence of that same character
///   (consumed, not part of the text) or to the end of the stream. Any other first
///   character is left in the stream and the token is empty.
/// - NUL and line: blanks are not skipped; the token runs to the next mode character
///   (consumed, not part of the token) or to the end of the stream.
/// token always takes a new value: the empty string when nothing was read, also when the
/// stream was not usable at entry. Any other mode character gives an empty token.
char ReadToken(std::istream& stream, String& token, char mode);

/// The longest token kept: far beyond any real name, text or line, yet small enough that a
/// small compressed file cannot make a reader hold gigabytes.
inline constexpr size_t kMaxTokenLength = size_t{64} << 20;

/// ReadToken keeping at most maxLength characters (at most String::kMaxLength). A longer
/// token is not kept: reading stops after maxLength + 1 of its characters, token is empty
/// and the stream's failbit is set, with eofbit clear, so that the caller can tell it from
/// an end of input.
char ReadToken(std::istream& stream, String& token, char mode, size_t maxLength);

}  // namespace vsdk
