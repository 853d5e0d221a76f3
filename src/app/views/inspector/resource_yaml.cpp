/*
 * Arithmetic and string work for a long text of equal-height lines: cutting it up, numbering the
 * lines and choosing which to lay out at a scroll position. Both window functions turn pixels into
 * indices through `line_at`, so a window and the later test of it round the same way. Indices are
 * zero-based and ranges half-open; the printed numbers start at 1.
 */
#include "app/views/inspector/resource_yaml.h"

#include <fmt/format.h>

#include <algorithm>

namespace kelmo::app {

std::vector<std::string> split_text_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // A last piece with no newline keeps its "\r": "a\r\nb\r" gives "a" and "b\r".
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

std::string yaml_gutter(std::size_t lines) { return yaml_gutter(0, lines); }

std::string yaml_gutter(std::size_t first, std::size_t end) {
    std::string out;
    if (end > first) out.reserve((end - first) * 5);
    for (std::size_t i = first + 1; i <= end; ++i) {
        if (i > first + 1) out += '\n';
        out += fmt::format("{:>4}", i);
    }
    return out;
}

namespace {

// Clamped to [0, lines]; the result `lines` means past the last line.
std::size_t line_at(float y, float line_height, std::size_t lines) {
    if (y <= 0 || line_height <= 0) return 0;
    return std::min(lines, static_cast<std::size_t>(y / line_height));
}

}  // namespace

LineWindow line_window(std::size_t lines, float line_height, float top, float offset, float viewport) {
    const float y = offset - top;
    LineWindow w;
    // With 18 px lines, top 12, offset 1812 and viewport 360, y is 1800: first is 1440 / 18 = 80
    // and end is 2520 / 18 + 1 = 141, around the visible [100, 121).
    w.first = line_at(y - viewport, line_height, lines);
    w.end = std::min(lines, line_at(y + 2 * viewport, line_height, lines) + 1);
    return w;
}

bool line_window_covers(LineWindow w, std::size_t lines, float line_height, float top, float offset,
                        float viewport) {
    const float y = offset - top;
    const std::size_t first = line_at(y, line_height, lines);
    const std::size_t end = std::min(lines, line_at(y + viewport, line_height, lines) + 1);
    return w.first <= first && w.end >= end;
}

}  // namespace kelmo::app
