#include "app/views/inspector/inspector_view.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <span>

#include "app/views/inspector/inspector_pieces.h"
#include "app/views/inspector/inspector_tabs.h"
#include "app/views/inspector/overview_tab.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/window.h"
#include "ui/buttons.h"
#include "ui/chips.h"
#include "ui/icons.h"
#include "ui/identifier.h"
#include "ui/motion.h"
#include "ui/pill.h"
#include "ui/place_recorder.h"
#include "ui/selectable_text.h"
#include "ui/status_tone.h"
#include "ui/surfaces.h"

namespace kelmo::app {

using namespace gui;
using std::chrono::milliseconds;
using ui::KelmoTheme;

std::string_view inspector_kind_icon(kube::ResourceKind kind) {
    static constexpr std::array<std::string_view, 36> kIcons{
        "gauge",      "server",        "folder",       "activity",       "cube",        "layers",
        "stack-2",    "database",      "box-multiple", "bolt",           "clock",       "network",
        "route",      "plug-connected", "shield",      "file-text",      "lock",        "radar",
        "database",   "box",           "package",      "circle-dot",     "shield",      "shield",
        "link",       "link",          "helm",         "grid-dots",      "logo:argocd", "arrows-exchange",
        "layout-grid", "table",        "hierarchy-2",  "shield-check",   "key",         "arrows-exchange"};
    const auto b = kube::kind_byte(kind);
    return b < kIcons.size() ? kIcons[b] : std::string_view("box");
}

namespace {

// The title's name gives way first, down to this (or its whole width when
// narrower); only then is the namespace beside it cut.
constexpr float kTitleNameFloor = 120;

float title_name_px(App& app, std::string_view name) {
    TextRun run;
    run.len = name.size();
    run.font = Font{"Suisse Intl", 500, false};
    return std::ceil(app.text_system().measure_width(name, 15.5f, std::span<const TextRun>(&run, 1))) + 1;
}

constexpr float kNsChipFloor = 44;
constexpr std::string_view kHeadRoom = "insp-head-room";
constexpr std::string_view kHeadButtons = "insp-head-buttons-room";

// Below the title when the row cannot hold the title's floors beside the
// status and the buttons (the pane at its least width, a narrow popout):
// side by side they would be drawn over each other.
struct HeadRoom {
    bool stacked = false;
    std::optional<float> chip_max;  // what the name's floor leaves the namespace
};

HeadRoom head_room(Window& window, float name_floor, bool has_ns) {
    const auto room = ui::last_place(window, kHeadRoom);
    const auto buttons = ui::last_place(window, kHeadButtons);
    if (!room || !buttons) return {};
    const float scale = window.rem_size() / 16.f;
    const float head = room->size.width / scale, beside = 8 + buttons->size.width / scale;
    const float title = 16 + 7 + name_floor + (has_ns ? 7 + kNsChipFloor : 0);
    HeadRoom r;
    r.stacked = head < title + beside;
    // A namespace longer than the room gives way too: its tiny shrink alone
    // would push it under the status or past the pane's edge.
    if (has_ns) r.chip_max = std::max(kNsChipFloor, head - (r.stacked ? 0 : beside) - (16 + 7 + 7 + name_floor));
    return r;
}

Div header_row(Workspace& ws, const kube::ResourceRow& row, const KelmoTheme& theme, Window& window,
               Context<Workspace>& cx) {
    const float name_floor = row.ns ? std::min(title_name_px(cx, row.name), kTitleNameFloor) : 0;
    const HeadRoom room = head_room(window, name_floor, row.ns.has_value());
    auto title = div()
                     .flex_row()
                     .items_center()
                     .gap(ipx(7))
                     .flex_1()
                     .min_w(px(0))
                     .child(ui::icon_or_logo(inspector_kind_icon(row.kind), 16, theme.color(7)))
                     .child(div()
                                .font_weight(500)
                                .text_size(ipx(15.5f))
                                .text_color(theme.color(5))
                                .id("insp-title")
                                .truncate()
                                .min_w(ipx(name_floor))
                                .child(ui::selectable_text("insp-title-" + row.id, row.name, inspector_selection(theme))
                                           .elide_middle()));
    // The namespace keeps its word while the name has more than its floor to
    // give (its shrink is too small to cut a letter before then); past that it
    // gives way too, down to a few letters. Both keep their ends.
    if (row.ns) {
        auto chip = ui::tag_chip(ui::identifier(*row.ns), theme).id("insp-ns").flex_shrink(1e-4f).min_w(ipx(kNsChipFloor)).truncate();
        if (room.chip_max) chip.max_w(ipx(*room.chip_max));
        title.child(std::move(chip));
    }

    auto actions = ui::icon_button("inspector-actions-btn", "dots", theme);
    if (ws.open_popover == OpenPopover::InspectorActions) actions.bg(theme.color(11));
    actions.on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, Context<Workspace>& c) {
        w.open_popover = w.open_popover == OpenPopover::InspectorActions ? OpenPopover::None : OpenPopover::InspectorActions;
        c.notify();
    }));
    auto buttons = div()
                       .id("insp-head-buttons")
                       .relative_pos()
                       .flex_row()
                       .items_center()
                       .gap(ipx(4))
                       .flex_shrink_0()
                       .child(ui::status_pill(row.status, ui::status_tone(row.status, theme), theme));
    // A popout window already shows one object on its own.
    if (!ws.popout_target)
        buttons.child(ui::icon_button("popout-inspector-btn", "arrow-up-right", theme)
                          .on_click(cx.listener([id = row.id](Workspace& w, const ClickEvent&, Window&, App&, Context<Workspace>& c) {
                              // Looked up at the click: a copy of the object every frame costs.
                              if (w.inspector_row && w.inspector_row->id == id) {
                                  const kube::ResourceRow shown = *w.inspector_row;
                                  w.open_popout(c, shown, w.inspector_tab);
                              }
                          })));
    buttons.child(std::move(actions))
                       .child(ui::icon_button("close-inspector-btn", "x", theme)
                                  .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window& win, App&,
                                                           Context<Workspace>& c) { w.close_inspector(win, c); })))
                       .child(ui::place_recorder(kHeadButtons));
    auto head = div().id("insp-head").relative_pos().child(ui::place_recorder(kHeadRoom));
    if (room.stacked)
        return std::move(head)
            .flex_col()
            .gap(ipx(4))
            .child(div().flex_row().items_center().w_full().min_w(px(0)).h(ipx(30)).child(std::move(title)))
            .child(div().flex_row().justify_end().child(std::move(buttons)));
    return std::move(head)
        .flex_row()
        .items_center()
        .justify_between()
        .h(ipx(30))
        .gap(ipx(8))
        .child(std::move(title))
        .child(std::move(buttons));
}

Div tab_track(Workspace& ws, const kube::ResourceRow& row, Window& window, const KelmoTheme& theme,
              Context<Workspace>& cx) {
    const auto tabs = inspector_tabs(row, ws.exec_allowed(cx, row));
    const TabPill target = tab_pill_target(tabs, ws.inspector_tab);
    const auto spec = ui::ease_out_slide(milliseconds(190));
    const float x = ui::tween_value(window, ElementId("insp-tab-x"), target.x, target.x, spec);
    const float w = ui::tween_value(window, ElementId("insp-tab-w"), target.w, target.w, spec);
    auto strip = div()
                     .relative_pos()
                     .flex_row()
                     .items_center()
                     .gap(ipx(4))
                     .child(div()
                                .id("insp-tab-pill")
                                .absolute()
                                .left(ipx(x))
                                .top(px(0))
                                .w(ipx(w))
                                .h(ipx(28))
                                .rounded(ui::pill_radius())
                                .bg(theme.color(3)));
    for (const auto& t : tabs) strip.child(inspector_tab_button(t, ws.inspector_tab, theme, cx));
    strip.flex_shrink_0();
    // Narrower than its tabs, the track scrolls sideways rather than cut the last ones.
    return div()
        .id("insp-tab-track")
        .min_w(px(0))
        .overflow_x_scroll()
        .wheel_scrolls_sideways()
        .p(ipx(3))
        .rounded(ui::pill_radius())
        .bg(theme.color(11))
        .child(std::move(strip));
}

}  // namespace

AnyElement render_inspector(Workspace& ws, const kube::ResourceRow& row, Window& window, Context<Workspace>& cx) {
    const KelmoTheme theme = KelmoTheme::global(cx);
    const float fade = ui::tween_value(window, ElementId("insp-tab-body", ws.inspector_tab), 0.f, 1.f,
                                       ui::ease_out_quick(milliseconds(140)));
    return ui::panel_surface(theme)
        .id("inspector")
        .size_full()
        .flex_shrink_0()
        .flex_col()
        .p(ipx(14))
        .gap(ipx(10))
        .child(div().flex_col().gap(ipx(8)).child(header_row(ws, row, theme, window, cx)).child(tab_track(ws, row, window, theme, cx)))
        .child(div()
                   .id("insp-body")
                   .flex_1()
                   .min_h(px(0))
                   .opacity(fade)
                   .child(render_inspector_body(ws, row, window, cx)));
}

AnyElement render_inspector_pane(Workspace& ws, Window& window, Context<Workspace>& cx) {
    if (!ws.inspector_row) return div();
    // A context that became read-only takes the terminal away at once.
    if (ws.inspector_tab == kTabExec && !ws.exec_allowed(cx, *ws.inspector_row)) {
        ws.stop_exec_session();
        ws.inspector_tab = kTabOverview;
    }
    return render_inspector(ws, *ws.inspector_row, window, cx);
}

}  // namespace kelmo::app
