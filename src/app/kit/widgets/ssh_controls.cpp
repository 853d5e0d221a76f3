/*
 * Builds the controls afresh from the values passed in, so the caller owns the on or checked state
 * and renders again when it changes. Only the switch keeps something between frames: its knob
 * position, held in the window under an id derived from its own. Hover colours are copied into
 * their callbacks, so those do not hold on to the theme.
 */
#include "app/kit/widgets/ssh_controls.h"

#include "gui/text.h"
#include <algorithm>
#include <chrono>

#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/pill.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

Length rem_px(float px) { return rem(px / 16); }
const Hsla kSwitchGreen = rgb(0x16a34a);

// The knob's tween lives under the toggle's own id with "-knob" appended.
ElementId knob_id(const ElementId& id) {
    // Changes a copy, so the toggle's own id stays as the caller gave it.
    ElementId k = id;
    k.name += "-knob";
    return k;
}

}  // namespace

Div ssh_toggle(ElementId id, bool on, Window& window, const ui::KelmoTheme& theme) {
    const float target = on ? 1.0f : 0.0f;
    // One t drives both the knob and the track colour, so they move together. The knob's id has to
    // be made before `id` is moved into the element below. The knob goes from left 2 to 16, and
    // being 16 wide in a track of 34 it keeps a 2 px margin at either end.
    const float t = ui::tween_value(window, knob_id(id), target, target, ui::ease_out_quick(std::chrono::milliseconds(140)));
    const Hsla off = ui::alpha_times(theme.text, 0.16f);
    return div()
        .id(std::move(id))
        .w(rem_px(34))
        .h(rem_px(20))
        .rounded(ui::pill_radius())
        .flex_shrink_0()
        .cursor_pointer()
        .relative_pos()
        .bg(ui::mix_hsla(off, kSwitchGreen, t))
        .child(div()
                   .absolute()
                   .top(rem_px(2))
                   .left(rem_px(2 + 14 * t))
                   .size(rem_px(16))
                   .rounded(ui::pill_radius())
                   .bg(white()));
}

// Has no id or pointer style of its own, so the element around it, such as a choice row, takes the
// click.
Div ssh_checkbox(bool checked, const ui::KelmoTheme& theme) {
    Div box = div()
                  .size(rem_px(16))
                  .rounded(rem_px(5))
                  .flex()
                  .items_center()
                  .justify_center()
                  .content_center()
                  .flex_shrink_0();
    if (checked) return std::move(box).bg(kSwitchGreen).child(ui::icon("check", 11, white()));
    return std::move(box).border(1).border_color(theme.border_strong).bg(theme.surface_raised);
}

Div ssh_icon_button(ElementId id, std::string_view icon, const ui::KelmoTheme& theme) {
    return div()
        .id(std::move(id))
        .size(rem_px(28))
        .flex()
        .items_center()
        .justify_center()
        .content_center()
        .rounded(ui::pill_radius())
        .flex_shrink_0()
        .cursor_pointer()
        .hover([bg = theme.fill](Style& s) { s.background = bg; })
        .child(ui::icon(icon, 14, theme.text_muted));
}

// Margin and padding together set the content 16 px in, level with the ends of ssh_divider, while
// the hover fill reaches 10 px further out.
Div ssh_row(ElementId id, const ui::KelmoTheme& theme) {
    return div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(rem(10.0f / 16))
        .h(rem_px(44))
        .m_x(rem_px(6))
        .p_x(rem_px(10))
        .rounded(rem_px(9))
        .hover([bg = theme.fill_subtle](Style& s) { s.background = bg; });
}

}  // namespace kelmo::app
