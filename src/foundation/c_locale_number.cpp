// c_locale_number.cpp: atof in the "C" locale through one locale object made on first use.
// A process whose locale writes ',' as the decimal point still reads "22.5" as 22.5.
#include "foundation/c_locale_number.h"

#include <locale.h>
#include <stdlib.h>

namespace vsdk {

double ParseDoubleC(const char* text) {
    if (text == nullptr) return 0.0;
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // Without the locale object the C library's own reading is the best left.
    return c != static_cast<locale_t>(0) ? strtod_l(text, nullptr, c) : atof(text);
}

}  // namespace vsdk
