/*
 * Builds one selectable row from left to right: icon, text column, check mark. The theme's text
 * colour at low alpha supplies the resting, hover and pressed fills, so one set of rules serves
 * dark and light, with the dark alphas a little higher. The pressed colour also feeds the pointer
 * highlight.
 */
#include "app/kit/widgets/ssh_option_row.h"

#include "gui/text.h"
#include "ui/charts.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

Hsla ssh_pressed_fill(const ui::KelmoTheme& theme) { return ui::alpha_times(theme.text, theme.dark ? 0.17f : 0.12f); }

AnyElement ssh_pointer_highlight(Hsla color, float radius) {
    return ui::pointer_glow(color, radius);
}

Div ssh_option_row(ElementId id, std::string_view icon, std::optional<Hsla> icon_color, std::string label,
                   std::optional<std::string> description, bool selected, const ui::KelmoTheme& theme) {
    const bool dark = theme.dark;
    // An unselected row has a fully transparent fill, so whatever lies behind it shows through.
    const Hsla fill = selected ? ui::alpha_times(theme.text, dark ? 0.11f : 0.07f) : transparent_black();
    const Hsla hover = ui::alpha_times(theme.text, dark ? 0.08f : 0.05f);
    const Hsla pressed = ssh_pressed_fill(theme);
    // The column takes the free width, and its zero minimum lets it shrink below the text's own
    // width; without that a long label would push the row wider instead of being cut.
    Div text = div()
                   .flex_col()
                   .flex_1()
                   .min_w(px(0))
                   .child(div()
                              .text_size(rem(0.8125f))
                              .line_height(rem(1))
                              .text_color(theme.text)
                              .truncate()
                              .child(std::move(label)));
    if (description) {
        text.child(div()
                                         .text_size(rem(0.71875f))
                                         .line_height(rem(0.9375f))
                                         .text_color(theme.text_faint)
                                         .truncate()
                                         .child(std::move(*description)));
    }
    // The highlight goes in before icon and text so that they stay on top of it. Its radius of 10
    // px equals the row's corner, 0.625 rem at 16 px; change both together.
    Div row = div()
                  .id(std::move(id))
                  .relative_pos()
                  .flex_row()
                  .items_center()
                  .gap(rem(0.625f))
                  .p_x(rem(0.625f))
                  .p_y(rem(0.375f))
                  .rounded(rem(0.625f))
                  .bg(fill)
                  .cursor_pointer()
                  .hover([hover](Style& s) { s.background = hover; })
                  .active([pressed](Style& s) { s.background = pressed; })
                  .child(ssh_pointer_highlight(pressed, 10))
                  .child(ui::icon_or_logo(icon, 15, icon_color.value_or(theme.text)))
                  .child(std::move(text));
    // Added last: the growing text column before it pushes the check to the right edge.
    if (selected) row.child(ui::icon("check", 14, theme.text));
    return row;
}

}  // namespace kelmo::app
