#pragma once
// What a field shows instead of its content: bullets for masked text, a
// return glyph for each line break of multi-line text. The map pairs each
// character's content offset with where its replacement starts, so clicks,
// the cursor and the input method translate between the two.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo::ui::input {

struct DisplayPair {
    std::size_t content = 0;
    std::size_t display = 0;
    friend bool operator==(const DisplayPair&, const DisplayPair&) = default;
};

using DisplayMap = std::vector<DisplayPair>;

inline constexpr std::string_view mask_glyph = "\u2022";
inline constexpr std::string_view line_break_glyph = "\u21b5";

struct DisplayText {
    std::string text;
    DisplayMap map;  // one pair per character, then (content end, display end)
};

// Every character as a bullet.
DisplayText masked_display(std::string_view content);
// Line feeds as the return glyph, everything else unchanged.
DisplayText line_break_display(std::string_view content);

enum class MapFrom { Content, Display };

// An offset of one column mapped to the other: the pair holding it exactly,
// else the pair before the first one past it (the first pair when none
// lies before). 0 for an empty map.
std::size_t map_offset(const DisplayMap& map, std::size_t offset, MapFrom from);

}  // namespace kelmo::ui::input
