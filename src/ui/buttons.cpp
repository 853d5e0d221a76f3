/*
 * Builds the round icon button and the labelled pills as element trees, in layers: button_base
 * sets what they share, labelled adds dimensions and text, and each public function adds its
 * colours and hover style. The hover callbacks capture colours by value, so they do not depend on
 * the theme reference after the function returns.
 */
#include "ui/buttons.h"

#include "gui/text.h"
#include "ui/icons.h"
#include "ui/pill.h"
#include "ui/theme.h"

namespace kelmo::ui {

using namespace gui;

namespace {

// Shared by every button: a centred row with the pointing hand.
Div button_base(ElementId id) {
    // Size and colours are left to the callers; a change here reaches all five buttons.
    return div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .rounded(pill_radius())
        .font_family("Suisse Intl")
        .cursor_pointer();
}

// A labelled button: height, side padding and gap in rem.
Div labelled(ElementId id, float height, float pad_x, float gap, std::string label) {
    // Sizes in rem follow the root font size: a height of 1.875 is 30 px at 16 px per rem.
    return button_base(std::move(id)).h(rem(height)).p_x(rem(pad_x)).gap(rem(gap)).child(std::move(label));
}

}  // namespace

Div icon_button(ElementId id, std::string icon_name, const KelmoTheme& theme) {
    // Skips labelled because it has no text or side padding; equal width and height with the pill
    // radius make it round.
    return button_base(std::move(id))
        .size(rem(1.875f))
        .justify_center()
        .text_color(theme.text_faint)
        .hover([bg = theme.fill, fg = theme.text](Style& s) {
            s.background = bg;
            s.text.color = fg;
        })
        .child(icon(icon_name, 15, theme.text_muted));
}

Div primary_button(ElementId id, std::string label, const KelmoTheme& theme) {
    return labelled(std::move(id), 1.875f, 0.875f, 0.375f, std::move(label))
        .bg(theme.text)
        .text_color(theme.background)
        .font_weight(500)
        .text_size(rem(0.8125f))
        .hover([bg = alpha_times(theme.text, 0.84f)](Style& s) { s.background = bg; });
}

Div link_button(ElementId id, std::string label, const KelmoTheme& theme) {
    return labelled(std::move(id), 1.875f, 0.8125f, 0.375f, std::move(label))
        .bg(theme.fill)
        .text_color(theme.text_muted)
        .font_weight(400)
        .text_size(rem(0.8125f))
        .hover([bg = theme.fill_strong, fg = theme.text](Style& s) {
            s.background = bg;
            s.text.color = fg;
        });
}

Div toolbar_button(ElementId id, std::string label, bool active, const KelmoTheme& theme) {
    // The on state swaps ink and console background. Hover fades the solid ink to 0.9, but
    // strengthens the faint off state from 0.08 to 0.15, so both visibly react.
    const Hsla ink = theme.console_text;
    return labelled(std::move(id), 1.625f, 0.625f, 0.3125f, std::move(label))
        .bg(active ? ink : alpha_times(ink, 0.08f))
        .text_color(active ? theme.console_bg : alpha_times(ink, 0.72f))
        .font_weight(500)
        .text_size(rem(0.71875f))
        .hover([bg = alpha_times(ink, active ? 0.9f : 0.15f)](Style& s) { s.background = bg; });
}

Div tab_pill(ElementId id, std::string label, bool active, const KelmoTheme& theme) {
    // Hover changes only the text colour, to the one an active tab already has, so only inactive
    // tabs respond.
    return labelled(std::move(id), 1.75f, 0.6875f, 0.3125f, std::move(label))
        .bg(active ? theme.surface_raised : transparent_black())
        .text_color(active ? theme.text : theme.text_faint)
        .font_weight(active ? 500 : 400)
        .text_size(rem(0.78125f))
        .hover([fg = theme.text](Style& s) { s.text.color = fg; });
}

}  // namespace kelmo::ui
