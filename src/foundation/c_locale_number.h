// c_locale_number.h: decimal text read the same way whatever the process's locale.
// Scene texts and option strings always use '.' as the decimal point.
#pragma once

namespace vsdk {

/// atof in the "C" locale: leading white space, an optional sign, the longest number prefix;
/// 0 when nothing can be read.
double ParseDoubleC(const char* text);

}  // namespace vsdk
