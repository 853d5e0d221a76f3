/*
 * Decides whether a code point counts as part of a word, using ICU's Unicode property data.
 */
#include "ui/word_char.h"

#include <unicode/uchar.h>

namespace kelmo::ui {

bool alphabetic_or_numeric(char32_t cp) {
    const auto c = static_cast<UChar32>(cp);
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0 ||
           u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace kelmo::ui
