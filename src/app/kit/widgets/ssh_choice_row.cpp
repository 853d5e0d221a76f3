/*
 * Puts a check box, a name that neither wraps nor shrinks, and the caller's detail in one row. The
 * row keeps no state: `ticked` is only drawn, so a click shows once the caller renders again with
 * the new value. The hover colour is copied into its callback, which therefore does not depend on
 * `theme` outliving the call.
 */
#include "app/kit/widgets/ssh_choice_row.h"

#include "app/kit/widgets/ssh_controls.h"
#include "gui/text.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

DefiniteLength rem_px(float px) { return rem(px / 16); }

}  // namespace

Div ssh_choice_row(ElementId id, bool ticked, std::string name, AnyElement detail, const ui::KelmoTheme& theme) {
    return div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(rem_px(10))
        .p_x(rem_px(8))
        .p_y(rem_px(6))
        .rounded(rem_px(8))
        .cursor_pointer()
        .hover([fill = theme.fill_subtle](Style& s) { s.background = fill; })
        .child(ssh_checkbox(ticked, theme))
        .child(div()
                   .flex_shrink_0()
                   .whitespace_nowrap()
                   .text_size(rem_px(12.5f))
                   .font_weight(500)
                   .text_color(theme.text)
                   .child(std::move(name)))
        .child(std::move(detail));
}

}  // namespace kelmo::app
