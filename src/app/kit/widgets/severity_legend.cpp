/*
 * Lays out a 7 px dot and one string in a row, so a count of 3 with the label "high" reads "3
 * high"; a zero count is still shown.
 */
#include "app/kit/widgets/severity_legend.h"

#include "gui/text.h"
#include <fmt/format.h>

#include "app/kit/widgets/ssh_badge.h"

namespace kelmo::app {

using namespace gui;

Div severity_legend_entry(const LegendEntry& entry, Hsla text_color) {
    return div()
        .flex_row()
        .items_center()
        .gap(rem(5.0f / 16))
        .text_size(rem(0.75f))
        .text_color(text_color)
        .child(ssh_round_badge(entry.color, 7))
        .child(fmt::format("{} {}", entry.count, entry.label));
}

}  // namespace kelmo::app
