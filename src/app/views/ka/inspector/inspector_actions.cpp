/*
 * Builds the actions popover for the selected row, afresh at each render: a backdrop over the
 * whole area and a menu panel on it. Kind and read-only state decide which entries appear, and the
 * write entries built here are left out for a read-only context. Most clicks go through closing,
 * which shuts the popover, runs the operation on the workspace and asks for a redraw; the replica
 * buttons use their own listener. Handlers run after the render is over, so they hold copies of
 * what they need and receive the workspace as an argument.
 */
#include "app/views/ka/inspector/inspector_actions.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "app/views/inspector/inspector_pieces.h"
#include "app/views/inspector/resource_yaml.h"
#include "app/views/ka/engine/action_starters.h"
#include "app/views/ka/inspector/read_only_badge.h"
#include "app/views/ka/menus/plugin_menu.h"
#include "app/views/ka/kubectl_type.h"
#include "app/workspace/open_popover.h"
#include "app/workspace/workspace.h"
#include "gui/clipboard.h"
#include "gui/context.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/menu_item.h"
#include "ui/menu_panel.h"
#include "ui/motion.h"
#include "ui/pill.h"

namespace kelmo::app::ka {

using namespace gui;
using kube::ResourceKind;
using std::chrono::milliseconds;
using ui::KelmoTheme;

// The app:: qualifier is needed: inside this namespace the plain name finds this function, which
// hides the one taking a type word.
std::string kubectl_get_command(const kube::ResourceRow& row, const kube::ApiResourceEntry* listed_type) {
    return app::kubectl_get_command(kubectl_type_word(row, listed_type), row);
}

namespace {

// Fills only id, icon and label; a caller that needs more, such as the destructive mark on Delete,
// sets it afterwards.
ui::MenuItem item(const char* id, const char* icon, const char* label) {
    ui::MenuItem m;
    m.id = id;
    m.icon = icon;
    m.label = label;
    return m;
}

bool kind_in(ResourceKind kind, std::initializer_list<ResourceKind> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Closes the popover before the operation, so what it raises is drawn without it.
template <class F>
auto closing(Context<Workspace>& cx, F run) {
    // The listener owns run and may call it long after this frame, so run must capture by value.
    // notify comes last, so the redraw is asked for once both the closed popover and the
    // operation's changes are in place.
    return cx.listener([run = std::move(run)](Workspace& w, const ClickEvent&, Window& win, App&, Context<Workspace>& c) {
        w.open_popover = OpenPopover::None;
        run(w, win, c);
        c.notify();
    });
}

// The text is fixed when the menu is built, not when it is clicked. toast is kept as a bare
// pointer, so pass a string literal or something that lives as long as the handler.
auto copy_handler(Context<Workspace>& cx, std::string text, const char* toast) {
    return closing(cx, [text = std::move(text), toast](Workspace& w, Window&, Context<Workspace>& c) {
        write_clipboard_text(c, text);
        w.show_toast(c, toast);
    });
}

Div scale_button(const char* id, const char* icon, const KelmoTheme& theme) {
    // Taken out of the theme here so the hover handler holds the color itself and no reference to
    // theme.
    const Hsla hover = theme.color(12);
    return div()
        .id(id)
        .size(ipx(22))
        .rounded(ui::pill_radius())
        .bg(theme.color(11))
        .flex_row()
        .items_center()
        .justify_center()
        .cursor_pointer()
        .hover([hover](Style& s) { s.background = hover; })
        .child(ui::icon(icon, 11, theme.color(5)));
}

// The count comes from the row, so a second press before the snapshot
// brings the new count asks for the same number again. The popover stays open.
Div replicas_row(const kube::ResourceRow& row, std::string ns, const KelmoTheme& theme, Context<Workspace>& cx) {
    // A row without a desired count is treated as 1, so its buttons ask for 0 and 2. At 0 the
    // minus button asks for 0 again, since the target is clamped and never goes negative.
    const std::int32_t count = row.desired.value_or(1);
    auto scale = [&](std::int32_t to) {
        // The target number is captured at build time, while the acting context is looked up from
        // the row key at the click.
        return cx.listener([kind = row.kind, key = row.id, ns, name = row.name, to](
                               Workspace& w, const ClickEvent&, Window&, App&, Context<Workspace>& c) {
            scale_resource(w, c, row_acting_context(w, key), kind, ns, name, to);
            c.notify();
        });
    };
    auto right = div()
                     .flex_row()
                     .items_center()
                     .gap(ipx(3))
                     .child(scale_button("scale-dec-btn", "minus", theme).on_click(scale(std::max(0, count - 1))))
                     .child(div()
                                .id("scale-count")
                                .w(ipx(22))
                                .flex_row()
                                .justify_center()
                                .font_family("Suisse Intl")
                                .text_size(ipx(12))
                                .font_weight(500)
                                .text_color(theme.color(5))
                                .child(std::to_string(count)))
                     .child(scale_button("scale-inc-btn", "plus", theme).on_click(scale(count + 1)));
    return div()
        .id("act-replicas")
        .flex_row()
        .items_center()
        .justify_between()
        .h(ipx(30))
        .p_l(ipx(10))
        .p_r(ipx(4))
        .rounded(ipx(10))
        .child(div()
                   .flex_row()
                   .items_center()
                   .gap(ipx(9.5f))
                   .child(ui::icon("layers", 15, theme.color(5)))
                   .child(div().text_size(ipx(13.5f)).text_color(theme.color(5)).child("Replicas")))
        .child(std::move(right));
}

}  // namespace

// Does no filtering of its own: the caller's list decides what is offered. Each handler captures
// the action and the row's key, not the row, and leaves the rest to run_row_action.
std::vector<AnyElement> action_entries(const std::vector<ActionKind>& actions, const kube::ResourceRow& row,
                                       const KelmoTheme& theme, Context<Workspace>& cx) {
    std::vector<AnyElement> out;
    out.reserve(actions.size());
    for (ActionKind a : actions) {
        const ActionInfo& info = action_info(a);
        ui::MenuItem m;
        m.id = ElementId(std::string(info.id));
        m.icon = std::string(info.icon);
        m.label = std::string(info.label);
        out.emplace_back(ui::menu_item(std::move(m), theme)
                             .on_click(closing(cx, [a, key = row.id](Workspace& w, Window& win, Context<Workspace>& c) {
                                 w.run_row_action(win, c, a, key);
                             })));
    }
    return out;
}

AnyElement render_inspector_actions(Workspace& ws, Window& window, Context<Workspace>& cx) {
    const kube::ResourceRow* selected = ws.selected_resource();
    if (!selected) return div();
    // A copy, so that nothing below depends on the selection staying put. The popout and delete
    // handlers capture it and act on the row the menu was drawn for, even if another is selected
    // by then.
    const kube::ResourceRow row = *selected;
    const KelmoTheme theme = KelmoTheme::global(cx);
    // Fades the panel in from 0 to 1 over 145 ms; the value is keyed by this id.
    const float fade = ui::tween_value(window, ElementId("insp-act-pop-in"), 0.f, 1.f, ui::ease_out_quick(milliseconds(145)));
    // Everything here acts on the selected row's own cluster, whatever menu was opened last.
    const bool read_only = ws.is_read_only(cx, ws.row_context_name(row.id));
    const bool writable = !read_only;
    // Used by the scale and restart calls only; the row handed to the other entries keeps its own,
    // possibly absent, namespace.
    const std::string ns = row.ns.value_or("default");
    const auto k = row.kind;

    // The panel lies inside the backdrop, whose handler may close the popover on a press. Stopping
    // left presses, releases and clicks here keeps a press between the entries from closing the
    // menu.
    auto panel = ui::menu_panel(div(), theme)
                     .id("insp-actions-popover")
                     .absolute()
                     .top(rem(5.875f))
                     .right(rem(1.25f))
                     .w(rem(14.75f))
                     .opacity(fade)
                     .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
                     .on_mouse_up(MouseButton::Left, [](const MouseUpEvent&, Window& w, App&) { w.stop_propagation(); })
                     .on_click([](const ClickEvent&, Window& w, App&) { w.stop_propagation(); });
    // Reading logs changes nothing, so this entry does not ask for writable. It only switches the
    // tab, and so follows whatever is selected at the click.
    if (kind_in(k, {ResourceKind::Pods, ResourceKind::Deployments, ResourceKind::DaemonSets, ResourceKind::StatefulSets,
                    ResourceKind::ReplicaSets, ResourceKind::Jobs, ResourceKind::Services}))
        panel.child(ui::menu_item(item("act-open-logs", "file-text", "View Logs"), theme)
                        .on_click(closing(cx, [](Workspace& w, Window&, Context<Workspace>& c) {
                            w.select_inspector_tab(c, kTabLogs);
                        })));
    // Unlike logs, a shell can change things in the container, so it is withheld in a read-only
    // context.
    if (k == ResourceKind::Pods && writable)
        panel.child(ui::menu_item(item("act-open-exec", "terminal", "Exec Shell"), theme)
                        .on_click(closing(cx, [](Workspace& w, Window&, Context<Workspace>& c) {
                            w.select_inspector_tab(c, kTabExec);
                        })));
    // Left out where popout_target is set. The tab passed on is the one open at the click, not at
    // the time of drawing.
    if (!ws.popout_target)
        panel.child(ui::menu_item(item("act-open-popout", "arrow-up-right", "Open in Popout Window"), theme)
                        .on_click(closing(cx, [row](Workspace& w, Window&, Context<Workspace>& c) {
                            w.open_popout(c, row, w.inspector_tab);
                        })));
    if (writable && (k == ResourceKind::Deployments || k == ResourceKind::StatefulSets))
        panel.child(replicas_row(row, ns, theme, cx));
    if (writable && is_restartable_kind(k))
        panel.child(ui::menu_item(item("rollout-restart-btn", "rotate-clockwise-2", "Rollout Restart"), theme)
                        .on_click(closing(cx, [k, key = row.id, ns, name = row.name](Workspace& w, Window&,
                                                                                     Context<Workspace>& c) {
                            restart_resource(w, c, row_acting_context(w, key), k, ns, name);
                        })));
    // The read-only flag goes into the selection of actions, because action_entries draws whatever
    // it is given.
    panel.children(action_entries(actions_for_row(row, read_only), row, theme, cx));
    panel.child(ui::menu_item(item("act-copy-name", "copy", "Copy Name"), theme)
                    .on_click(copy_handler(cx, row.name, "Copied resource name")));
    // The YAML is produced at every render of the menu, with managed fields shown or hidden as the
    // workspace is set at that moment.
    panel.child(ui::menu_item(item("act-copy-yaml", "file-code", "Copy YAML"), theme)
                    .on_click(copy_handler(cx, resource_yaml(row, ws.hide_managed_fields), "Copied YAML")));
    panel.child(ui::menu_item(item("act-copy-kubectl", "terminal", "Copy kubectl Command"), theme)
                    .on_click(copy_handler(cx, row_kubectl_command(ws, row), "Copied kubectl command")));
    panel.children(render_plugin_menu_items(ws, row, cx));
    // Delete comes after the plugin entries, behind its own separator. The click leads to
    // confirm_row_delete; the popover is already closed by then.
    if (writable && is_deletable_kind(k)) {
        auto del = item("delete-res-btn", "trash", "Delete");
        del.destructive = true;
        panel.child(ui::menu_separator(theme))
            .child(ui::menu_item(std::move(del), theme)
                       .on_click(closing(cx, [row](Workspace& w, Window& win, Context<Workspace>& c) {
                           w.confirm_row_delete(win, c, row);
                       })));
    }
    if (read_only) panel.child(ui::menu_separator(theme)).child(read_only_badge(theme));

    // A press on the group-by pill opens its menu at once.
    auto close = [](Workspace& w, const MouseDownEvent& e, Window& win, App&, Context<Workspace>& c) {
        // The helper picks the next popover from the current one and the press position, so the
        // result need not be None. Propagation stops afterwards, which keeps the same press from
        // also acting on what lies under the backdrop.
        w.open_popover = popover_after_backdrop_press(w.open_popover, win, e);
        win.stop_propagation();
        c.notify();
    };
    // Fills its positioned parent, so a left or right press outside the panel lands here. The left
    // release is swallowed as well, so it does not arrive elsewhere without its press.
    return div()
        .id("insp-actions-backdrop")
        .absolute()
        .inset(px(0))
        .on_mouse_down(MouseButton::Left, cx.listener(close))
        .on_mouse_down(MouseButton::Right, cx.listener(close))
        .on_mouse_up(MouseButton::Left, [](const MouseUpEvent&, Window& w, App&) { w.stop_propagation(); })
        .child(std::move(panel));
}

}  // namespace kelmo::app::ka
