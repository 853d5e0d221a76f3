/*
 * Builds both labels as flex items that keep their size in a tight row unless the caller lets them
 * shrink. Sizes are in rem, so they scale with the root font size.
 */
#include "app/kit/widgets/ssh_badge.h"

#include "gui/text.h"
#include "ui/icons.h"
#include "ui/pill.h"

namespace kelmo::app {

using namespace gui;

Div ssh_badge(std::string label, Hsla fill, Hsla text_color, std::string_view icon) {
    Div b = div()
                .flex_row()
                .items_center()
                .gap(rem(0.1875f))
                .h(rem(1.125f))
                .p_x(rem(0.375f))
                .rounded(rem(0.3125f))
                .bg(fill)
                .text_color(text_color)
                .font_family("Suisse Intl")
                .font_weight(700)
                .text_size(rem(0.625f))
                .line_height(rem(0.75f))
                .flex_shrink_0();
    // Added before the label, so it stands to its left; an empty icon adds no child and so no gap.
    if (!icon.empty()) b.child(ui::icon(icon, 10.5f, text_color));
    // In a box of its own, so a badge let shrink ends its word in "…".
    return std::move(b).child(div().min_w(px(0)).truncate().child(std::move(label)));
}

// `size` is taken at a 16 px root, so 8 becomes 0.5 rem.
Div ssh_round_badge(Hsla color, float size) {
    return div().size(rem(size / 16)).rounded(ui::pill_radius()).bg(color).flex_shrink_0();
}

}  // namespace kelmo::app
