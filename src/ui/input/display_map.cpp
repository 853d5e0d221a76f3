/*
 * Rewrites content character by character into what a field shows, noting where each replacement
 * starts so that offsets can be carried across in both directions.
 */
#include "ui/input/display_map.h"

#include <algorithm>

#include "ui/input/edit_model.h"

namespace kelmo::ui::input {

namespace {

template <class Replace>
DisplayText build(std::string_view content, Replace replace) {
    DisplayText out;
    for (std::size_t i = 0; i < content.size();) {
        const std::size_t n = std::min(utf8_char_len(static_cast<unsigned char>(content[i])), content.size() - i);
        out.map.push_back({i, out.text.size()});
        out.text.append(replace(content.substr(i, n)));
        i += n;
    }
    // The closing pair gives the position after the last character a place: "aé" masked yields
    // (0,0), (1,3), (3,6), as a bullet is three bytes long.
    out.map.push_back({content.size(), out.text.size()});
    return out;
}

}  // namespace

DisplayText masked_display(std::string_view content) {
    return build(content, [](std::string_view) { return mask_glyph; });
}

DisplayText line_break_display(std::string_view content) {
    return build(content, [](std::string_view ch) { return ch == "\n" ? line_break_glyph : ch; });
}

// Both columns grow from pair to pair, so the binary search works on either: with the pairs of
// masked "aé", display 4, inside the second bullet, gives content 1.
std::size_t map_offset(const DisplayMap& map, std::size_t offset, MapFrom from) {
    if (map.empty()) return 0;
    const auto key = [from](const DisplayPair& p) { return from == MapFrom::Content ? p.content : p.display; };
    const auto other = [from](const DisplayPair& p) { return from == MapFrom::Content ? p.display : p.content; };
    auto past = std::upper_bound(map.begin(), map.end(), offset,
                                 [&](std::size_t v, const DisplayPair& p) { return v < key(p); });
    // The pair just before `past` holds the offset itself or is the last one before it.
    return other(past == map.begin() ? map.front() : *std::prev(past));
}

}  // namespace kelmo::ui::input
