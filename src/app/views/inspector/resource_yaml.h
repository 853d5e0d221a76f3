#pragma once
// The YAML tab's line helpers; the object's text itself is kube::resource_yaml.
#include <string>
#include <string_view>
#include <vector>

#include "kube/describe/object_yaml.h"

namespace kelmo::app {

using kube::resource_yaml;
// Lines end at "\n" (a "\r" before it is dropped); a final "\n" starts no line.
std::vector<std::string> split_text_lines(std::string_view text);
// "   1\n   2\n...": numbers right-aligned in four characters.
std::string yaml_gutter(std::size_t lines);
// The gutter of lines [first, end) alone (numbered from first + 1).
std::string yaml_gutter(std::size_t first, std::size_t end);

// The lines of a long text a scrolled view lays out: those in view and one
// viewport's worth above and below, so a wheel step between two frames
// never shows a gap. `top` is the padding above the first line.
struct LineWindow {
    std::size_t first = 0, end = 0;
    friend bool operator==(const LineWindow&, const LineWindow&) = default;
};
LineWindow line_window(std::size_t lines, float line_height, float top, float offset, float viewport);
// True when the lines [w.first, w.end) cover what the viewport shows.
bool line_window_covers(LineWindow w, std::size_t lines, float line_height, float top, float offset, float viewport);

inline constexpr std::size_t kYamlShownLines = 1200;

}  // namespace kelmo::app
