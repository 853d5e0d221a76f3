#include "app/views/ka/menus/menu_check_row.h"

#include "app/kit/widgets/ssh_controls.h"
#include "gui/text.h"
#include "ui/theme.h"

namespace kelmo::app::ka {

using namespace gui;

Div menu_check_row(bool disabled, const ui::KelmoTheme& theme, ElementId id, std::string label, bool checked,
                   Window& window) {
    // The switch keys its animation by the row, so two rows never share one.
    ElementId toggle_id = id;
    toggle_id.name += "-switch";
    // The switch asks for the pointing hand itself; a disabled row must not.
    auto toggle = ssh_toggle(std::move(toggle_id), checked, window, theme).flex_shrink_0();
    if (disabled) toggle.cursor(CursorStyle::Default);
    auto row = div()
                   .id(std::move(id))
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .gap(rem(0.625f))
                   .h(rem(2.0f))
                   .p_x(rem(0.625f))
                   .rounded(rem(0.625f))
                   .child(div()
                              .min_w(px(0))
                              .truncate()
                              .text_size(rem(0.84375f))
                              .text_color(theme.text)
                              .child(std::move(label)))
                   .child(std::move(toggle));
    if (!disabled) {
        const Hsla hover = ui::alpha_times(theme.text, theme.dark ? 0.08f : 0.05f);
        row.cursor_pointer().hover([hover](Style& s) { s.background = hover; });
    }
    return row;
}

}  // namespace kelmo::app::ka
