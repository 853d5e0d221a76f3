// The top bar's context and namespace pickers: a transparent backdrop that
// closes on any outside press, holding a menu panel that fades in.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "app/views/overview/mesh_labels.h"
#include "app/kit/chrome_style.h"
#include "app/views/chrome/topbar_popovers.h"
#include "app/views/ka/inspector/inspector_actions.h"
#include "app/views/ka/menus/menu_check_row.h"
#include "app/views/table/row_menu.h"
#include "kube/catalog/column_sets.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/menu_item.h"
#include "ui/menu_panel.h"
#include "ui/motion.h"
#include "ui/scroll_area.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using std::chrono::milliseconds;

namespace {

// One curve serves the three pickers built here; each uses the tweened value as its panel's
// opacity, from 0 to 1 in 145 ms.
constexpr auto kPopIn = ui::ease_out_quick(milliseconds(145));

// Each picker returns this layer with its panel as the child, so a press that the panel doesn't
// stop bubbles up to the handlers here.
Div backdrop(const char* id, WorkspaceCx& cx) {
    // The backdrop closes on any press; a press on the group-by pill opens its menu at once. Both
    // hold on the pill: its rule is the more specific and holds (popover_after_backdrop_press).
    auto close = [](Workspace& w, const MouseDownEvent& e, Window& win, App&, WorkspaceCx& c) {
        // The next state comes from the event, so the result can be another popover and not just
        // None; the old value is passed in because the rule needs to know what was open.
        w.open_popover = popover_after_backdrop_press(w.open_popover, win, e);
        // The press is used up by closing, so it must not also act on elements further up.
        win.stop_propagation();
        c.notify();
    };
    return div()
        .id(id)
        .absolute()
        .inset(px(0))
        .occlude()
        .on_mouse_down(MouseButton::Left, cx.listener(close))
        .on_mouse_down(MouseButton::Right, cx.listener(close))
        .on_mouse_up(MouseButton::Left, [](const MouseUpEvent&, Window& w, App&) { w.stop_propagation(); });
}

// Left presses, releases and clicks inside stop at the panel; a right press
// goes on to the backdrop and closes the popover.
Div stop_inside(Div panel) {
    return std::move(panel)
        .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
        .on_mouse_up(MouseButton::Left, [](const MouseUpEvent&, Window& w, App&) { w.stop_propagation(); })
        .on_click([](const ClickEvent&, Window& w, App&) { w.stop_propagation(); });
}

// Shared by the context and namespace pickers, which hang 48 below the top at a computed left
// edge. The group-by picker builds its own panel because it is placed from the right. `opacity` is
// the fade's current value, so the panel has to be rebuilt while the tween runs.
Div panel(const char* id, const PopoverPlacement& at, float opacity, const ui::KelmoTheme& theme) {
    return ui::menu_panel(
        stop_inside(div().id(id).absolute().top(zpx(48)).left(zpx(at.left)).w(zpx(at.width)).opacity(opacity).flex_col()),
        theme);
}

// Draws one row per entry of ws.contexts and, under the scrolling list, the two read-only
// switches. Rows refer to contexts by their position, which is also what context_index and
// mesh_contexts hold.
AnyElement context_picker(Workspace& ws, Window& window, WorkspaceCx& cx, float layout_width) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    gui::App& app = cx;
    const float p = ui::tween_value(window, ElementId("ctx-pop-in"), 0, 1, kPopIn);
    std::vector<AnyElement> rows;
    for (std::size_t i = 0; i < ws.contexts.size(); ++i) {
        ui::MenuItem item;
        item.id = ElementId("ctx-opt", static_cast<std::int64_t>(i));
        item.label = ws.context_label(ws.contexts[i].name);
        item.leading = render_context_icon(ws, i, 19, theme);
        // Below two mesh contexts the tick follows context_index; from two on it follows
        // membership of the mesh. With context_index 0 and mesh {1, 3}, rows 1 and 3 are ticked
        // and row 0 is not.
        const bool ticked = ws.mesh_contexts.size() < 2
                                ? i == ws.context_index
                                : std::find(ws.mesh_contexts.begin(), ws.mesh_contexts.end(), i) != ws.mesh_contexts.end();
        // The lock when read-only, then the mesh check box, which takes its own clicks.
        auto trailing = div().flex_row().items_center().gap(zpx(6));
        if (ws.is_read_only(app, ws.contexts[i].name)) trailing.child(ui::icon("lock", 12, theme.color(kMuted)));
        trailing.child(ws.render_context_option(cx, i, ticked, theme));
        item.trailing_element = std::move(trailing);
        // The index is captured by value because the handler runs long after the loop has ended.
        // The popover is closed before select_context takes over.
        rows.emplace_back(ui::menu_item(std::move(item), theme)
                              .on_click(cx.listener([i](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                                  w.open_popover = OpenPopover::None;
                                  w.select_context(c, i);
                              })));
    }
    // When set, this shows the first switch as on whatever the preferences say, and leaves both
    // switches without a click handler.
    const bool lock = ws.action_dialogs.all_read_only;
    const std::string current = ws.current_context_name();
    const auto& prefs = read_only_switches(app).prefs;
    // is_read_only is asked by the context's real name; context_label() is for display only.
    const bool here_on = lock || prefs.is_read_only(current);
    const bool default_on = prefs.default_on;

    auto here_row = ka::menu_check_row(lock, theme, "ka-ro-here",
                                       fmt::format("Read-only for {}", ws.context_label(current)), here_on, window);
    auto default_row = ka::menu_check_row(lock, theme, "ka-ro-default", "Read-only by default", default_on, window);
    if (!lock) {
        // This handler carries no drawn value: toggle_read_only reads the preference at the time
        // of the click and inverts it.
        here_row.on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
            w.toggle_read_only(c);
        }));
        // The value as drawn goes along, and toggle_read_only_default stores its opposite. A click
        // therefore gives what the user saw as the other state, even if the preference changed
        // after this frame.
        default_row.on_click(
            cx.listener([default_on](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                w.toggle_read_only_default(c, default_on);
            }));
    }
    // The switches are siblings of the scroll area, not rows in it, so they stay in sight however
    // long the context list is.
    auto body = panel("context-popover", context_popover_placement(layout_width), p, theme)
                    .child(ui::scroll_area("ctx-scroll", 372, std::move(rows), theme))
                    .child(div()
                               .flex_col()
                               .gap(px(1))
                               .child(ui::menu_separator(theme))
                               .child(std::move(here_row))
                               .child(std::move(default_row)));
    return backdrop("popover-backdrop", cx).child(std::move(body));
}

// The "All namespaces" row sits above the scroll area and stands for an empty namespace_selection.
// Each other row stores its namespace's name.
AnyElement namespace_picker(Workspace& ws, Window& window, WorkspaceCx& cx, float layout_width) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const float p = ui::tween_value(window, ElementId("ns-pop-in"), 0, 1, kPopIn);
    ui::MenuItem all;
    all.id = "ns-opt-all";
    all.label = "All namespaces";
    all.check_mark = !ws.namespace_selection;
    auto all_row = ui::menu_item(std::move(all), theme)
                       .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                           // An empty selection means all namespaces; there is no special name for
                           // it.
                           w.namespace_selection.reset();
                           w.open_popover = OpenPopover::None;
                           c.notify();
                       }));
    std::vector<AnyElement> rows;
    const auto names = ws.snapshot.namespace_names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        ui::MenuItem item;
        item.id = ElementId("ns-opt", static_cast<std::int64_t>(i));
        item.label = names[i];
        // An empty selection equals no name, so then just the "All namespaces" row has its mark.
        item.check_mark = ws.namespace_selection == names[i];
        rows.emplace_back(ui::menu_item(std::move(item), theme)
                              .on_click(cx.listener(
                                  [name = names[i]](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                                      // The name is captured, not the row's index, so a snapshot
                                      // that arrives between drawing and click can't turn the
                                      // choice into a different namespace.
                                      w.namespace_selection = name;
                                      w.open_popover = OpenPopover::None;
                                      c.notify();
                                  })));
    }
    auto body = panel("ns-popover", namespace_popover_placement(layout_width), p, theme)
                    .child(std::move(all_row))
                    .child(ui::menu_separator(theme))
                    .child(ui::scroll_area("ns-scroll", 340, std::move(rows), theme));
    return backdrop("ns-popover-backdrop", cx).child(std::move(body));
}

// Column groupings share one tag and are told apart by title, so a renamed "Node" or "Type" column
// would fall back to "layers".
const char* group_by_icon(const kube::GroupBy& g) {
    using Tag = kube::GroupBy::Tag;
    switch (g.tag) {
        case Tag::Cluster: return "cube";
        case Tag::Deployment: return "box-multiple";
        case Tag::Namespace: return "folder";
        case Tag::Status: return "circle-dot";
        case Tag::Column: return g.title == "Node" ? "server" : g.title == "Type" ? "circle-dot" : "layers";
        default: return "layers";
    }
}

// Lists the groupings the current view offers and marks the one in ws.group_by. Unlike the other
// two pickers, its row handlers don't set open_popover themselves; they leave the whole change to
// set_group_by.
AnyElement group_by_picker(Workspace& ws, Window& window, WorkspaceCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const float p = ui::tween_value(window, ElementId("group-by-pop-in"), 0, 1, kPopIn);
    auto choices = kube::group_by_choices(ws.view);
    // Grouping by cluster is offered only when at least two contexts are meshed. It goes in second
    // place, which relies on group_by_choices returning at least one entry, as begin() + 1 must be
    // a valid position.
    if (ws.mesh_contexts.size() >= 2)
        choices.insert(choices.begin() + 1, kube::GroupBy::of(kube::GroupBy::Tag::Cluster));
    std::vector<AnyElement> rows;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const auto& g = choices[i];
        ui::MenuItem item;
        item.id = ElementId("grp-opt", static_cast<std::int64_t>(i));
        item.label = std::string(g.label());
        item.icon = group_by_icon(g);
        item.check_mark = g == ws.group_by;
        rows.push_back(ui::menu_item(std::move(item), theme)
                           .on_click(cx.listener([g](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                               w.set_group_by(c, g);
                           })));
    }
    // A selected object means the inspector takes up the right side, so the panel moves left by
    // its width: an inspector 400 wide gives 428, none gives 20.
    const float right = ws.selected_key ? ws.inspector_width + 28 : 20;
    auto body = ui::menu_panel(stop_inside(div()
                                               .id("group-by-popover")
                                               .absolute()
                                               .top(zpx(96))
                                               .right(zpx(right))
                                               .w(zpx(216))
                                               .opacity(p)
                                               .flex_col()),
                               theme)
                    .child(ui::menu_section_label("Group by", theme))
                    .child(ui::scroll_area("grp-scroll", 320, std::move(rows), theme));
    return backdrop("group-by-backdrop", cx).child(std::move(body));
}

}  // namespace

// The panel wants a left edge of 164 and a width of 340, and keeps 8 free on both sides by moving
// left first and shrinking second. At w = 1200 it gets {164, 340}; at 400 it moves to {52, 340};
// at 300 it shrinks to {8, 284}. The outer max keeps the width from going negative in a tiny
// window.
PopoverPlacement context_popover_placement(float w) {
    const float width = std::max(0.f, std::min(340.f, w - 16));
    return {std::max(8.f, std::min(164.f, w - width - 8)), width};
}

// The same steps with a left edge of 330 and a width of 240: w = 500 gives {252, 240}, and w = 200
// gives {8, 184}.
PopoverPlacement namespace_popover_placement(float w) {
    const float width = std::max(0.f, std::min(240.f, w - 16));
    return {std::max(8.f, std::min(330.f, w - width - 8)), width};
}

// The match is exact and case-sensitive. The inspector, row and profile menus have no name here,
// so they give nullopt too.
std::optional<OpenPopover> popover_from_name(std::string_view name) {
    if (name == "context") return OpenPopover::Context;
    if (name == "namespace") return OpenPopover::Namespace;
    if (name == "group") return OpenPopover::GroupBy;
    return std::nullopt;
}

// open_popover is a single value, so at most one popover is drawn. With none open the result is an
// empty element.
AnyElement Workspace::render_topbar_popovers(Window& window, WorkspaceCx& cx) {
    // A rem size of 16 is zoom 1. At a rem size of 20 a viewport of 1250 px is 1000 layout px, the
    // unit the placement functions work in.
    const float layout_width = window.viewport_size().width / (window.rem_size() / 16.f);
    switch (open_popover) {
        case OpenPopover::Context: return context_picker(*this, window, cx, layout_width);
        case OpenPopover::Namespace: return namespace_picker(*this, window, cx, layout_width);
        case OpenPopover::GroupBy: return group_by_picker(*this, window, cx);
        case OpenPopover::InspectorActions: return ka::render_inspector_actions(*this, window, cx);
        case OpenPopover::RowMenu: {
            // The row menu can have nothing to show even while its state is set; an empty element
            // then takes its place.
            auto menu = render_row_menu(*this, window, cx);
            return menu ? std::move(*menu) : AnyElement{};
        }
        case OpenPopover::Profile: return render_profile_menu(window, cx);
        default: return AnyElement{};
    }
}

}  // namespace kelmo::app
