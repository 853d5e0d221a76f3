#include "app/views/cluster_tools/choice_pills.h"

#include "gui/context.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/pill.h"

namespace kelmo::app {

using namespace gui;

Div choice_pills(const char* id_name, std::span<const ChoicePill> options, std::uint8_t current, WorkspaceCx& cx,
                 ChoicePick pick, const ui::KelmoTheme& theme) {
    auto bar = div()
                   .flex_row()
                   .items_center()
                   .flex_shrink_0()
                   .h(rem(2))
                   .p(rem(0.1875f))
                   .gap(rem(0.125f))
                   .rounded(ui::pill_radius())
                   .bg(theme.fill);  // slot 11, the subtle fill of chips and pill tracks
    for (std::size_t i = 0; i < options.size(); ++i) {
        const ChoicePill option = options[i];
        // Labels keep one line; a window too narrow for the bar scrolls it (the page's business).
        auto pill = div()
                        .id(ElementId(id_name, static_cast<std::int64_t>(i)))
                        .h_full()
                        .flex()
                        .flex_shrink_0()
                        .items_center()
                        .whitespace_nowrap()
                        .p_x(rem(0.6875f))
                        .rounded(ui::pill_radius())
                        .text_size(rem(0.75f))
                        .on_click(cx.listener([pick, value = option.value](Workspace& w, const ClickEvent&, Window&,
                                                                           App&, WorkspaceCx& c) { pick(w, c, value); }))
                        .child(option.label);
        if (option.value == current)
            pill.bg(theme.surface_raised).text_color(theme.text).font_weight(500);
        else
            pill.text_color(theme.text_faint).font_weight(400).cursor_pointer().hover([ink = theme.text](Style& s) {
                s.text.color = ink;
            });
        bar.child(std::move(pill));
    }
    return bar;
}

}  // namespace kelmo::app
