#pragma once
// Per-line helpers of the code editor: characters of a UTF-8 line (an
// invalid byte counts as one character, so outside text keeps every
// invariant), display columns with tab stops every 4, the painted text of a
// line and its colour runs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/text_system.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app::code_editor {

inline constexpr std::size_t kTabStop = 4;

// End (byte offset) of the character that begins at `at`: a well-formed
// UTF-8 sequence, else the single byte.
std::size_t next_char_end(std::string_view text, std::size_t at);
// Start of the character that ends at `at` (`at` > 0).
std::size_t prev_char_start(std::string_view text, std::size_t at);
// The code point that begins at `at`; an invalid byte gives U+FFFD.
std::uint32_t code_point_at(std::string_view text, std::size_t at);

std::size_t char_count(std::string_view text);
// Byte offset where character `col` begins; past the end: the length.
std::size_t byte_of_col(std::string_view line, std::size_t col);
// The code points of a line, one per character.
std::vector<std::uint32_t> line_chars(std::string_view line);

std::size_t display_col(std::string_view line, std::size_t col);
// The line's display width (display_col at its character count).
std::size_t display_width(std::string_view line);
// The line itself when it holds no tab, else tabs turned to spaces up to the
// next stop. `out` receives the expansion only when one is needed.
std::string_view expand_tabs_for_display(std::string_view line, std::string& out);
std::string leading_spaces(std::string_view text);
// Leading U+0020 characters.
std::size_t count_leading_spaces(std::string_view text);

// Unicode Alphabetic or Numeric (ui::alphabetic_or_numeric, as the text
// selection), "-" and "_".
bool is_word_char(std::uint32_t cp);

gui::Font editor_font();
// Runs over the painted text (see expand_tabs_for_display); YAML colours when
// `colouring`, else only a comment colour for "#", ";", "//" and "--" lines.
std::vector<gui::TextRun> line_runs(std::string_view painted, bool colouring, const ui::KelmoTheme& theme);

// The painted text with every invalid UTF-8 byte shown as U+FFFD (which
// keeps one display column per character); the input when it is valid.
std::string_view paintable_text(std::string_view painted, std::string& out);

}  // namespace kelmo::app::code_editor
