/*
 * Draws a lock icon beside the word "Read-only" in one shared theme color, as a row with no id and
 * no click handler.
 */
#include "app/views/ka/inspector/read_only_badge.h"

#include "gui/text.h"
#include "ui/icons.h"

namespace kelmo::app::ka {

using namespace gui;

Div read_only_badge(const ui::KelmoTheme& theme) {
    return div()
        .flex_row()
        .items_center()
        .gap(rem(0.5625f))
        .h(rem(1.875f))
        .p_x(rem(0.625f))
        .child(ui::icon("lock", 13.5f, theme.color(7)))
        .child(div().text_size(rem(0.78125f)).text_color(theme.color(7)).child("Read-only"));
}

}  // namespace kelmo::app::ka
