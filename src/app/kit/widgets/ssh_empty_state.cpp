/*
 * Stacks an icon, a title and, when given, a description and an action in a column that grows to
 * fill a flex parent and centres its content.
 */
#include "app/kit/widgets/ssh_empty_state.h"

#include "gui/text.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

Div ssh_empty_state(std::string_view icon, std::string title, std::optional<std::string> description,
                    std::optional<AnyElement> action, const ui::KelmoTheme& theme) {
    Div box = div()
                  .flex_1()
                  .flex_col()
                  .items_center()
                  .justify_center()
                  .gap(rem(0.5f))
                  .p_y(rem(2.5f))
                  .child(ui::icon(icon, 26, theme.text_faint))
                  .child(div().text_size(rem(0.875f)).font_weight(500).text_color(theme.text).child(std::move(title)));
    // Without a value no child is added and no gap is left; an empty string still counts as a
    // description and takes up a line's gap.
    if (description) {
        box.child(div().text_size(rem(0.75f)).text_color(theme.text_faint).child(std::move(*description)));
    }
    if (action) box.child(div().p_t(rem(0.375f)).child(std::move(*action)));
    return box;
}

}  // namespace kelmo::app
