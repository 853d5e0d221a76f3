#include "kube/describe/describe_object.h"
#include "app/views/inspector/inspector_bodies.h"
#include "app/views/inspector/inspector_pieces.h"
#include "app/workspace/workspace.h"
#include "gui/clipboard.h"
#include "gui/context.h"
#include "gui/window.h"
#include "ui/buttons.h"
#include "ui/pill.h"
#include "ui/selectable_text.h"
#include "ui/surfaces.h"

namespace kelmo::app {

using namespace gui;

AnyElement render_describe_tab(Workspace& ws, const kube::ResourceRow& row, Window&, Context<Workspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    std::string text = kube::describe_object(row, ws.snapshot);
    auto toolbar = inspector_text_toolbar(theme)
                       .child(ui::toolbar_button("copy-describe-btn", "Copy", false, theme)
                                  .on_click(cx.listener([text](Workspace& w, const ClickEvent&, Window&, App&,
                                                               Context<Workspace>& c) {
                                      write_clipboard_text(c, text);
                                      w.show_toast(c, "Copied describe output");
                                  })));
    return ui::outlined_surface(theme)
        .size_full()
        .flex_col()
        .child(std::move(toolbar))
        .child(div()
                   .id("describe-scroll")
                   .flex_1()
                   .min_h(px(0))
                   .overflow_scroll()
                   .p(ipx(14))
                   .font_family("Consolas")
                   .text_size(ipx(11.5f))
                   .line_height(ipx(18))
                   .whitespace_nowrap()
                   .text_color(theme.color(16))
                   .child(div().flex_shrink_0().child(ui::selectable_text(
                       "describe-" + row.id, std::move(text), ui::alpha_times(theme.color(22), 0.38f)))));
}

}  // namespace kelmo::app
