#include "app/views/ka/inspector/inspector_actions.h"

#include <chrono>

#include "app/views/inspector/resource_yaml.h"
#include "app/views/ka/inspector/read_only_badge.h"
#include "app/workspace/workspace.h"
#include "gui/clipboard.h"
#include "gui/context.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/menu_item.h"
#include "ui/menu_panel.h"
#include "ui/motion.h"

namespace kelmo::app::ka {

using namespace gui;
using std::chrono::milliseconds;

std::string kubectl_get_command(const kube::ResourceRow& row) {
    std::string text = "kubectl get " + std::string(kube::view_id(row.kind)) + " " + row.name;
    if (row.ns) text += " -n " + *row.ns;
    return text + " -o yaml";
}

namespace {

ui::MenuItem item(const char* id, const char* icon, const char* label) {
    ui::MenuItem m;
    m.id = id;
    m.icon = icon;
    m.label = label;
    return m;
}

// Closes the popover, copies and says so.
auto copy_handler(Context<Workspace>& cx, std::string text, const char* toast) {
    return cx.listener([text = std::move(text), toast](Workspace& w, const ClickEvent&, Window&, App&,
                                                       Context<Workspace>& c) {
        w.open_popover = OpenPopover::None;
        write_clipboard_text(c, text);
        w.show_toast(c, toast);
    });
}

}  // namespace

AnyElement render_inspector_actions(Workspace& ws, Window& window, Context<Workspace>& cx) {
    const kube::ResourceRow* selected = ws.selected_resource();
    if (!selected) return div();
    const kube::ResourceRow row = *selected;
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const float fade = ui::tween_value(window, ElementId("insp-act-pop-in"), 0.f, 1.f, ui::ease_out_quick(milliseconds(145)));
    const bool read_only = ws.is_read_only(cx, ws.current_context_name());

    auto panel = ui::menu_panel(div(), theme)
                     .id("insp-actions-popover")
                     .absolute()
                     .top(rem(5.875f))
                     .right(rem(1.25f))
                     .w(rem(14.75f))
                     .opacity(fade)
                     .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
                     .on_mouse_up(MouseButton::Left, [](const MouseUpEvent&, Window& w, App&) { w.stop_propagation(); });
    if (row.kind == kube::ResourceKind::Pods && !read_only)
        panel.child(ui::menu_item(item("act-open-exec", "terminal", "Exec Shell"), theme)
                        .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, Context<Workspace>& c) {
                            w.open_popover = OpenPopover::None;
                            w.select_inspector_tab(c, kTabExec);
                        })));
    panel.child(ui::menu_item(item("act-copy-name", "copy", "Copy Name"), theme)
                    .on_click(copy_handler(cx, row.name, "Copied resource name")));
    panel.child(ui::menu_item(item("act-copy-yaml", "file-code", "Copy YAML"), theme)
                    .on_click(copy_handler(cx, resource_yaml(row, ws.hide_managed_fields), "Copied YAML")));
    panel.child(ui::menu_item(item("act-copy-kubectl", "terminal", "Copy kubectl Command"), theme)
                    .on_click(copy_handler(cx, kubectl_get_command(row), "Copied kubectl command")));
    if (read_only) panel.child(ui::menu_separator(theme)).child(read_only_badge(theme));

    auto close = [](Workspace& w, Context<Workspace>& c) {
        w.open_popover = OpenPopover::None;
        c.notify();
    };
    return div()
        .id("insp-actions-backdrop")
        .absolute()
        .inset(px(0))
        .on_mouse_down(MouseButton::Left, cx.listener([close](Workspace& w, const MouseDownEvent&, Window& win, App&,
                                                              Context<Workspace>& c) {
                           close(w, c);
                           win.stop_propagation();
                       }))
        .on_mouse_down(MouseButton::Right, cx.listener([close](Workspace& w, const MouseDownEvent&, Window& win, App&,
                                                               Context<Workspace>& c) {
                           close(w, c);
                           win.stop_propagation();
                       }))
        .on_mouse_up(MouseButton::Left, [](const MouseUpEvent&, Window& w, App&) { w.stop_propagation(); })
        .child(std::move(panel));
}

}  // namespace kelmo::app::ka
