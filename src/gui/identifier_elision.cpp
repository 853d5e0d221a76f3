#include "gui/identifier_elision.h"

#include <algorithm>
#include <vector>

#include "gui/text_system.h"

namespace kelmo::gui {

namespace {

// Start of every code point, and the end.
std::vector<std::size_t> code_point_starts(std::string_view s) {
    std::vector<std::size_t> out;
    out.reserve(s.size() + 1);
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) out.push_back(i);
    out.push_back(s.size());
    return out;
}

}  // namespace

bool is_identifier_separator(char c) {
    return c == '-' || c == '.' || c == '/' || c == ':' || c == '_' || c == '@' || c == ' ';
}

std::optional<MiddleCut> identifier_cut(const ShapedText& line, float width, float ellipsis_width,
                                        std::size_t keep_from, std::size_t keep_to) {
    constexpr float kSlop = 0.01f;
    const std::string& s = line.text();
    const float total = line.size().width;
    if (total <= width + kSlop) return std::nullopt;
    const std::size_t n = s.size();
    const float room = width - ellipsis_width;
    if (room <= 0) return MiddleCut{0, n};

    const std::vector<std::size_t> starts = code_point_starts(s);
    auto x = [&](std::size_t b) { return b >= n ? total : line.x_for_index(b); };
    auto end_width = [&](std::size_t b) { return total - x(b); };
    // The first code point start from `lo` whose end fits `limit`.
    auto end_within = [&](float limit, std::size_t lo) {
        for (std::size_t b : starts)
            if (b >= lo && end_width(b) <= limit + kSlop) return b;
        return n;
    };

    std::size_t keep = n;
    if (keep_from < n)
        keep = *std::prev(std::upper_bound(starts.begin(), starts.end(), keep_from));  // onto a code point
    if (end_width(keep) > room + kSlop) {
        // Too wide even alone: its separator goes first, then its start, unless its end is shared.
        if (keep < n && is_identifier_separator(s[keep])) ++keep;
        std::size_t to = keep_to < n ? *std::prev(std::upper_bound(starts.begin(), starts.end(), keep_to)) : n;
        if (to <= keep || to >= n) return MiddleCut{0, end_within(room, keep)};
        // The start through the parting part, and what room is left for the shared end.
        if (x(to) <= room + kSlop) {
            std::size_t tail = end_within(room - x(to), to);
            for (std::size_t i = tail; i < n; ++i) {
                if (!is_identifier_separator(s[i])) continue;
                if (end_width(i) >= 0.5f * end_width(tail)) tail = i;
                break;
            }
            return MiddleCut{to, tail};
        }
        // The parting part between two ellipses, as much of it as fits.
        const float inner = room - ellipsis_width;
        std::size_t head = keep;
        for (std::size_t b : starts)
            if (b > keep && b <= to && x(b) - x(keep) <= inner + kSlop) head = b;
        return MiddleCut{head, n, keep};
    }

    std::size_t tail = end_within(std::max(0.6f * room, end_width(keep)), 0);
    // The end starts at a separator ("-abcde") when that keeps half of it.
    for (std::size_t i = tail; i < keep; ++i) {
        if (!is_identifier_separator(s[i])) continue;
        if (end_width(i) >= 0.5f * end_width(tail)) tail = i;
        break;
    }
    const float head_room = room - end_width(tail);
    std::size_t head = 0;
    for (std::size_t b : starts) {
        if (b > tail || x(b) > head_room + kSlop) break;
        head = b;
    }
    // The start ends just after a separator ("checkout-") when that keeps half of it.
    for (std::size_t i = head; i-- > 0;) {
        if (!is_identifier_separator(s[i])) continue;
        if (x(i + 1) >= 0.5f * x(head)) head = i + 1;
        break;
    }
    while (head > 0 && s[head - 1] == ' ') --head;
    return MiddleCut{head, tail};
}

std::string elided_text(std::string_view text, MiddleCut cut) {
    std::string out = cut.start > 0 ? "\u2026" : "";
    const std::size_t head = std::min(cut.head, text.size()), start = std::min(cut.start, head);
    out += text.substr(start, head - start);
    out += "\u2026";
    if (cut.tail < text.size()) out += text.substr(cut.tail);
    return out;
}

}  // namespace kelmo::gui
