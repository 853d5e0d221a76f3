#pragma once
// Coloured glyphs for files and folders, chosen from the name (or, for path
// rules, the full path) by ordered regular-expression rules, drawn from the
// embedded icon fonts. Names come from remote hosts: patterns run with a
// backtracking limit, and each (kind, path) is scanned once per process.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "gui/color.h"
#include "gui/div.h"

namespace kelmo::ui {

struct KelmoTheme;

enum class FileIconKind : std::uint8_t { File = 0, Folder = 1 };

struct FileIconGlyph {
    std::uint32_t code_point = 0;
    std::uint8_t font = 0;  // index into file_icon_font_family
    float size = 16;        // px for a 16 px icon
    float top = 2;          // px for a 16 px icon; 2 is neutral
    friend bool operator==(const FileIconGlyph&, const FileIconGlyph&) = default;
};

struct FileIconRule {
    std::string_view pattern;  // "(?i)" at the start: case-insensitive
    FileIconGlyph glyph;
    std::uint8_t dark = 255, light = 255;  // colour indices; 255 = the caller's colour
    bool path_rule = false;                // tested against the full path
};

struct FileIconMatch {
    std::size_t rule = 0;  // index into the kind's rule list
    FileIconGlyph glyph;
    std::uint8_t dark = 255, light = 255;
};

inline constexpr std::uint8_t kNoFileIconColor = 255;

std::string_view file_icon_font_family(std::uint8_t font);
// Colour index 0..29 for a mode; nullopt past the list.
std::optional<gui::Hsla> file_icon_color(std::uint8_t index, bool dark);
std::span<const FileIconRule> file_icon_rules(FileIconKind kind);

// Compiles the rule tables unless they exist (once per process; other
// callers wait for the first).
void warm_file_icon_tables();
std::optional<FileIconMatch> lookup_file_icon(std::string_view name, std::string_view path, FileIconKind kind);
// A box of `size` px holding the glyph; nullopt when no rule matches (the
// caller draws its own fallback). `fallback` colours rules without a colour.
std::optional<gui::Div> file_icon(std::string_view name, std::string_view path, FileIconKind kind, float size,
                                  gui::Hsla fallback, const KelmoTheme& theme);

}  // namespace kelmo::ui
