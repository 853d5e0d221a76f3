#pragma once
// The Unicode test behind double-click word selection in text and in the
// terminal: a character with the Alphabetic or the Numeric property.
#include <cstdint>

namespace kelmo::ui {

// Alphabetic covers letters and also the combining vowel signs of scripts
// such as Thai or Devanagari, so a word written in them stays one word.
bool alphabetic_or_numeric(char32_t cp);

}  // namespace kelmo::ui
