#include <fmt/format.h>

#include "app/views/inspector/inspector_bodies.h"
#include "app/views/inspector/inspector_events.h"
#include "app/views/inspector/inspector_pieces.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/window.h"
#include "ui/chips.h"
#include "ui/selectable_text.h"
#include "ui/status_tone.h"
#include "ui/surfaces.h"

namespace kelmo::app {

using namespace gui;

Div event_card(const kube::ResourceRow& event, std::size_t index, const ui::KelmoTheme& theme,
               const kube::ResourceRow& selected) {
    return ui::inset_surface(theme)
        .id(ElementId("insp-ev-card", static_cast<std::int64_t>(index)))
        .p(ipx(12))
        .flex_col()
        .gap(ipx(5))
        .child(div()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .child(ui::status_pill(event.status, ui::status_tone(event.status, theme), theme))
                   .child(div().font_family("Consolas").text_size(ipx(11)).text_color(theme.color(7)).child(event.age)))
        .child(div()
                   .text_size(ipx(12))
                   .text_color(theme.color(5))
                   .child(ui::selectable_text("insp-ev-" + selected.id + "-" + std::to_string(index),
                                              event.message.value_or(event.name), inspector_selection(theme))));
}

AnyElement render_events_tab(Workspace& ws, const kube::ResourceRow& row, Window&, Context<Workspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    auto events = events_for_selection(ws.snapshot.rows(kube::ResourceKind::Events), row);
    // In a table of several clusters another cluster's object of that name is another object.
    if (const auto cluster = ws.row_cluster(row.id))
        std::erase_if(events, [&](const kube::ResourceRow* e) { return ws.row_cluster(e->id) != cluster; });
    auto scroll = div().id("insp-events-scroll").size_full().overflow_y_scroll().flex_col().gap(ipx(8));
    if (events.empty())
        return std::move(scroll).child(ui::inset_surface(theme).p(ipx(18)).text_color(theme.color(7)).child(
            fmt::format("No recent events recorded for `{}`.", row.name)));
    auto list = div().flex_col().gap(ipx(6));
    for (std::size_t i = 0; i < events.size(); ++i) list.child(event_card(*events[i], i, theme, row));
    return std::move(scroll).child(std::move(list));
}

}  // namespace kelmo::app
