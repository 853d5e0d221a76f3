/*
 * Stacks header and body in a panel that fills its parent. The inner box may shrink below its
 * content's height and clips what is left over, so a long body has to do its own scrolling.
 */
#include "app/kit/widgets/ssh_card.h"

#include "gui/text.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

Div ssh_card(AnyElement header, AnyElement body, const ui::KelmoTheme& theme) {
    return ui::panel_surface(theme)
        .size_full()
        .flex_col()
        .p(rem(14.0f / 16))
        .gap(rem(10.0f / 16))
        .child(std::move(header))
        .child(div()
                   .flex_1()
                   .min_h(px(0))
                   .rounded(rem(11.0f / 16))
                   .bg(theme.surface_raised)
                   .flex_col()
                   .overflow_hidden()
                   .child(std::move(body)));
}

// 1 px high at a 16 px root.
Div ssh_divider(const ui::KelmoTheme& theme) { return div().h(rem(0.0625f)).m_x(rem(1)).bg(theme.border); }

}  // namespace kelmo::app
