#pragma once
// Prepares the embedded font files at build time, for two reasons.
//
// Every character is drawn as its own glyph. Shapers apply contextual
// alternates and ligatures by default: Inter turns the "x" of "m8x3a" into
// "×" and "->" into an arrow, JetBrains Mono draws "!=" as one sign. Names,
// ids, paths and code must read as typed, and Qt 6.4 cannot switch OpenType
// features off, so the files lose those features. Kerning (GPOS) stays.
//
// The faces carry family names of their own ("Kelmo " + the family), so an
// installed copy of the same family, which keeps those features, never
// stands in for them.
#include <string>

namespace kelmo::ui::asset_embed {

inline constexpr const char* family_prefix = "Kelmo ";

// True for an OpenType or TrueType file (the only kinds prepared; the WOFF2
// icon fonts and other files are embedded as they are).
bool is_sfnt(const std::string& file);

// Both steps, rewriting the file. Returns an error text, or "" on success.
std::string prepare_font(std::string& font);

}  // namespace kelmo::ui::asset_embed
