// xml_format.h: the small text steps that the scene-file reader and writer share.
// Values are quoted with double quotes, or with apostrophes when they hold a double quote.
#pragma once

#include <ostream>

#include "foundation/string.h"
#include "modellers/xml/xml_reader.h"

namespace vsdk {

/// The quote that can enclose text: '"', '\'' when text holds a double quote, or 0 when it
/// holds both kinds.
char ChooseQuote(const String& text);
/// Writes text between its quote; a text holding both kinds is written between double
/// quotes with its double quotes turned into apostrophes. False in that case.
bool WriteText(std::ostream& stream, const String& text);
/// Skips the attribute's name (by its length) and the equals sign, then reads its value.
void ReadAttribute(XMLReader& reader, const char* name, String& value);

}  // namespace vsdk
