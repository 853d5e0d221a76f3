/*
 * Lays out a search icon and the given input in a raised pill of fixed height, with the input
 * taking the width left over.
 */
#include "app/kit/widgets/ssh_search_field.h"

#include "gui/text.h"
#include "ui/icons.h"
#include "ui/pill.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

// A `width` of 240 becomes 15 rem, so the box scales with the root font size.
Div ssh_search_field(const Entity<ui::input::KelmoInput>& input, float width, const ui::KelmoTheme& theme) {
    return div()
        .flex_row()
        .items_center()
        .gap(rem(6.0f / 16))
        .w(rem(width / 16))
        .h(rem(2))
        .p_x(rem(11.0f / 16))
        .rounded(ui::pill_radius())
        .bg(theme.surface_raised)
        .child(ui::icon("search", 13, theme.text_faint))
        .child(div().flex_1().min_w(px(0)).child(input));
}

}  // namespace kelmo::app
