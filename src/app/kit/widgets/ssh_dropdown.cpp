/*
 * Draws the closed part of a dropdown from the caller's `open` flag, which sets both the fill and
 * the chevron's direction. Only the chevron's turn is kept between frames, in the window under an
 * id made from `id`. The icon and label sit in a group on the left, and the chevron is held at the
 * right edge.
 */
#include "app/kit/widgets/ssh_dropdown.h"

#include "gui/text.h"
#include <chrono>

#include "app/kit/widgets/ssh_option_row.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/pill.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

Div ssh_dropdown(std::string id, std::string_view icon, std::string label, bool open, bool placeholder,
                 Window& window, const ui::KelmoTheme& theme) {
    // p runs from 0 to 1 over 140 ms and becomes 0 to 180 degrees at the chevron. This has to come
    // before `id` is moved into the pill.
    const float p = ui::tween_value(window, ElementId(id + "chev"), open ? 1.0f : 0.0f, open ? 1.0f : 0.0f,
                                    ui::ease_out_quick(std::chrono::milliseconds(140)));
    const Hsla hover = theme.fill_strong;
    const Hsla pressed = ssh_pressed_fill(theme);
    // The group may shrink below its text, so a long label is cut short instead of pushing the
    // chevron out.
    Div left = div().flex_row().items_center().gap(rem(7.0f / 16)).min_w(px(0));
    if (!icon.empty()) left.child(ui::icon(icon, 13, theme.text_muted));
    left.child(div()
                                     .text_size(rem(0.78125f))
                                     .truncate()
                                     .text_color(placeholder ? theme.text_faint : theme.text)
                                     .child(std::move(label)));
    return div()
        .id(std::move(id))
        .relative_pos()
        .flex_row()
        .items_center()
        .justify_between()
        .gap(rem(7.0f / 16))
        .w_full()
        .h(rem(2))
        .p_x(rem(0.75f))
        .rounded(ui::pill_radius())
        .bg(open ? theme.fill_strong : theme.fill)
        .cursor_pointer()
        .hover([hover](Style& s) { s.background = hover; })
        .active([pressed](Style& s) { s.background = pressed; })
        .child(ssh_pointer_highlight(pressed, 16))
        .child(std::move(left))
        .child(ui::icon("chevron-down", 12, theme.text_faint).rotate(p * 180));
}

}  // namespace kelmo::app
