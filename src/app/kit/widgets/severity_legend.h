#pragma once
// One entry of the checks view's legend: a dot, then "{count} {label}".
#include <cstdint>
#include <string>

#include "gui/color.h"
#include "gui/div.h"

namespace kelmo::app {

struct LegendEntry {
    std::string label;
    std::uint64_t count = 0;
    gui::Hsla color;
};

gui::Div severity_legend_entry(const LegendEntry& entry, gui::Hsla text_color);

}  // namespace kelmo::app
