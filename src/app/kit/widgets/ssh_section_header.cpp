/*
 * Lays out a header as two boxes pushed to opposite ends: title with optional count, and the
 * actions. Both boxes may shrink, and the outer row wraps when they do not fit side by side.
 */
#include "app/kit/widgets/ssh_section_header.h"

#include "gui/text.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

Div ssh_section_header(std::string title, std::optional<std::string> count, std::vector<AnyElement> actions,
                       const ui::KelmoTheme& theme) {
    // Where the actions do not fit beside the title they wrap below it: a single row drew them over the
    // title (a page beside the open host editor in the smallest window).
    Div left = div().flex_row().items_baseline().gap(rem(0.625f)).min_w(px(0)).overflow_hidden().child(div()
                                                                                         .font_family("Suisse Intl")
                                                                                         .line_height(rem(1.625f))
                                                                                         .text_size(rem(1.3125f))
                                                                                         .font_weight(500)
                                                                                         .truncate()
                                                                                         .text_color(theme.text)
                                                                                         .child(std::move(title)));
    // The count shares the title's baseline, so the smaller text lines up with the foot of the
    // large title rather than its middle.
    if (count) {
        left.child(
            div().text_size(rem(0.78125f)).text_color(theme.text_faint).child(std::move(*count)));
    }
    Div right = div().flex_row().flex_wrap().items_center().justify_end().gap(rem(0.5f)).min_w(px(0));
    // Each action is moved out of the vector and keeps its place in the order. With no actions the
    // right box stays empty and the title still sits at the left.
    for (auto& a : actions) right.child(std::move(a));
    // The minimum height of 2 rem keeps a header without actions from being lower than that. Once
    // wrapped, the two lines stand 0.5 rem apart.
    return div()
        .flex_row()
        .items_center()
        .justify_between()
        .flex_wrap()
        .gap(rem(0.75f))
        .gap_y(rem(0.5f))
        .min_h(rem(2))
        .child(std::move(left))
        .child(std::move(right));
}

}  // namespace kelmo::app
