#include "app/views/inspector/exec_tab.h"

#include <chrono>

#include "app/views/inspector/terminal_laid_out.h"
#include "app/views/ka/engine/terminal_notices.h"
#include "app/views/inspector/inspector_pieces.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/window.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/identifier.h"
#include "ui/motion.h"
#include "ui/pill.h"
#include "ui/surfaces.h"

namespace kelmo::app {

using namespace gui;
using std::chrono::milliseconds;
using ui::KelmoTheme;
using ui::terminal::GhosttyTerminal;

std::size_t selected_chip_index(const std::vector<ExecChip>& chips, const std::optional<std::string>& container) {
    if (container)
        for (std::size_t i = 0; i < chips.size(); ++i)
            if (chips[i].name == *container) return i;
    return 0;
}

float chip_indicator_left(const std::vector<ExecChip>& chips, std::size_t index) {
    float x = 0;
    for (std::size_t i = 0; i < index && i < chips.size(); ++i) x += chips[i].width + 2;
    return x;
}

namespace {

Hsla status_colour(ExecStatus s, const KelmoTheme& theme) {
    switch (s) {
        case ExecStatus::Connecting: return theme.color(26);
        case ExecStatus::Connected: return theme.color(19);
        case ExecStatus::Disconnected: return theme.color(21);
        default: return theme.color(17);
    }
}

void focus_terminal(Workspace& w, WorkspaceCx& c) {
    w.inspector.exec_focus_pending = true;
    c.notify();
}

// A name whose estimate reached the chip's cap cannot fit in it: it loses its
// middle, as identifiers do, not both ends. A shorter one fits its estimate
// and is drawn whole.
AnyElement chip_label(const ExecChip& chip, const ui::SiblingNames& siblings) {
    if (chip.width < kExecChipMaxWidth) return AnyElement(div().child(chip.name));
    return AnyElement(div().min_w(px(0)).truncate().child(siblings.text(chip.name)));
}

Div container_bar(Workspace& ws, const std::vector<ExecChip>& chips, Window& window, const KelmoTheme& theme,
                  Context<Workspace>& cx) {
    const std::size_t selected = selected_chip_index(chips, ws.inspector.selected_container);
    const auto spec = ui::ease_out_slide(milliseconds(190));
    const float left = chip_indicator_left(chips, selected);
    const float width = chips[selected].width;
    const float x = ui::tween_value(window, ElementId("exec-ctr-bar", 0), left, left, spec);
    const float w = ui::tween_value(window, ElementId("exec-ctr-bar", 1), width, width, spec);
    auto bar = div()
                   .relative_pos()
                   .flex_row()
                   .items_center()
                   .gap(ipx(2))
                   .flex_shrink_0()
                   .child(div()
                              .absolute()
                              .top(px(0))
                              .left(ipx(x))
                              .w(ipx(w))
                              .h(ipx(24))
                              .rounded(ui::pill_radius())
                              .bg(theme.color(16)));
    std::vector<std::string_view> names;
    for (const auto& chip : chips) names.push_back(chip.name);
    const ui::SiblingNames siblings(std::move(names));
    for (std::size_t j = 0; j < chips.size(); ++j) {
        const bool on = j == selected;
        const Hsla full = on ? theme.color(14) : theme.color(16);
        bar.child(div()
                      .id(ElementId("exec-ctr-bar", static_cast<std::int64_t>(j + 10)))
                      .relative_pos()
                      .w(ipx(chips[j].width))
                      .h(ipx(24))
                      .p_x(ipx(7))
                      .rounded(ui::pill_radius())
                      .flex_row()
                      .items_center()
                      .justify_center()
                      .font_family("Suisse Intl")
                      .font_weight(500)
                      .text_size(ipx(12))
                      .whitespace_nowrap()
                      .overflow_hidden()
                      .text_color(on ? full : ui::alpha_times(full, 0.72f))
                      .hover([full](Style& s) { s.text.color = full; })
                      .cursor_pointer()
                      .on_click(cx.listener([name = chips[j].name](Workspace& w, const ClickEvent&, Window&, App&,
                                                                    WorkspaceCx& c) {
                          w.inspector.selected_container = name;
                          w.dock.log_previous = false;  // the previous container's logs belonged to the old choice
                          if (w.inspector_tab == kTabExec) w.start_exec_session(c);
                          else c.notify();
                      }))
                      .child(chip_label(chips[j], siblings)));
    }
    return bar;
}

Div round_button(const char* id, const char* icon, float alpha, const KelmoTheme& theme) {
    const Hsla hover = ui::alpha_times(theme.color(16), 0.12f);
    return div()
        .id(id)
        .size(ipx(24))
        .rounded(ui::pill_radius())
        .flex_row()
        .items_center()
        .justify_center()
        .cursor_pointer()
        .hover([hover](Style& s) { s.background = hover; })
        .child(ui::icon(icon, 12, ui::alpha_times(theme.color(16), alpha)));
}

Div corner_pill(const char* id, const char* icon, const char* label, float height, float pad, float gap,
                const KelmoTheme& theme) {
    return div()
        .id(id)
        .absolute()
        .bottom(ipx(12))
        .right(ipx(12))
        .h(ipx(height))
        .p_x(ipx(pad))
        .rounded(ui::pill_radius())
        .bg(theme.color(16))
        .text_color(theme.color(14))
        .font_family("Suisse Intl")
        .font_weight(500)
        .text_size(ipx(11.5f))
        .flex_row()
        .items_center()
        .gap(ipx(gap))
        .cursor_pointer()
        .occlude()
        .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
        .child(ui::icon(icon, 12, theme.color(14)))
        .child(label);
}

// One half of the pod's Shell / Attach switch; the chosen one takes no click.
Div exec_mode_button(const char* id, const char* label, bool selected, bool attach, const std::string& pod_key,
                     const KelmoTheme& theme, Context<Workspace>& cx) {
    auto button = ui::toolbar_button(id, label, selected, theme).h(ipx(24));
    if (!selected)
        button.on_click(cx.listener([attach, pod_key](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
            if (attach) w.inspector.attach_target = pod_key;
            else w.inspector.attach_target.reset();
            w.select_inspector_tab(c, kTabExec);
            w.start_exec_session(c);  // a new session in the chosen mode
        }));
    return button;
}

}  // namespace

AnyElement render_exec_tab(Workspace& ws, const kube::ResourceRow& row, Window& window, Context<Workspace>& cx) {
    const KelmoTheme theme = KelmoTheme::global(cx);
    const auto& s = ws.inspector;
    const bool ended = s.exec_status == ExecStatus::Exited || s.exec_status == ExecStatus::Disconnected;
    if (s.exec_focus_pending) {
        ws.inspector.exec_focus_pending = false;
        window.on_next_frame([handle = ws.inspector_terminal.read().focus_handle()](Window& w, App&) { handle.focus(w); });
    }
    // A session that waited for the terminal's grid starts once it has one;
    // until then each frame asks for the next.
    if (ws.inspector.exec_start_pending) {
        if (terminal_laid_out(ws.inspector_terminal.read())) ws.start_exec_session(cx);
        else window.on_next_frame([](Window& w, App&) { w.refresh(); });
    }
    const bool scrolled_back = ws.inspector_terminal.read().model().scrolled_back();

    const auto chips = exec_container_chips(row.containers);
    auto header = div()
                      .id("exec-header")
                      .m_t(ipx(10))
                      .m_l(ipx(10))
                      .m_r(ipx(10))
                      .p(ipx(3))
                      .rounded(ui::pill_radius())
                      .bg(theme.color(15))
                      .flex_row()
                      .items_center()
                      .justify_between()
                      .gap(ipx(6))
                      .overflow_hidden();
    // The chips keep their widths and give way first: their slot shrinks and
    // clips them, so the controls on the right always stay whole.
    if (!chips.empty())
        header.child(div().id("exec-ctr-slot").min_w(px(0)).overflow_hidden().child(
            container_bar(ws, chips, window, theme, cx)));
    else
        header.child(div()
                         .p_l(ipx(8))
                         .font_family("Suisse Intl")
                         .font_weight(500)
                         .text_size(ipx(11.5f))
                         .text_color(theme.color(17))
                         .child("Shell"));
    auto terminal = ws.inspector_terminal;
    auto controls = div().flex_row().items_center().gap(ipx(4)).flex_shrink_0();
    if (row.kind == kube::ResourceKind::Pods) {
        // By the row's key, not its name: a pod of the same name in another
        // namespace was never chosen for attaching to its main process.
        const bool attach = s.attach_target && *s.attach_target == row.id;
        controls.child(div()
                           .id("exec-mode")
                           .flex_row()
                           .items_center()
                           .gap(ipx(2))
                           .p(ipx(2))
                           .rounded(ui::pill_radius())
                           .bg(ui::alpha_times(theme.color(16), 0.05f))
                           .child(exec_mode_button("ka-exec-shell", "Shell", !attach, false, row.id, theme, cx))
                           .child(exec_mode_button("ka-exec-attach", "Attach", attach, true, row.id, theme, cx)));
    }
    header.child(
        std::move(controls)
            .child(div()
                       .id("exec-status")
                       .h(ipx(24))
                       .p_x(ipx(8))
                       .rounded(ui::pill_radius())
                       .bg(ui::alpha_times(theme.color(16), 0.06f))
                       .flex_row()
                       .items_center()
                       .gap(ipx(5.5f))
                       .child(div().id("exec-status-dot").size(ipx(6)).rounded_full().bg(status_colour(s.exec_status, theme)))
                       .child(div()
                                  .font_family("Suisse Intl")
                                  .font_weight(500)
                                  .text_size(ipx(11))
                                  .text_color(ui::alpha_times(theme.color(16), 0.78f))
                                  .child(std::string(exec_status_word(s.exec_status)))))
            .child(round_button("exec-clear-btn", "trash", 0.65f, theme)
                       .on_click(cx.listener([terminal](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                           terminal.update([](GhosttyTerminal& t, Context<GhosttyTerminal>& tcx) {
                               t.reset(tcx);
                               tcx.notify();
                           });
                           focus_terminal(w, c);
                       })))
            .child(round_button("exec-reconnect-btn", "refresh", ended ? 1.f : 0.65f, theme)
                       .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                           w.start_exec_session(c);
                       }))));

    auto area = div().flex_1().min_h(px(0)).w_full().relative_pos().overflow_hidden().child(terminal);
    if (scrolled_back)
        area.child(corner_pill("exec-jump-live", "arrow-down", "Live", 26, 10, 4, theme)
                       .on_click(cx.listener([terminal](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                           terminal.update([](GhosttyTerminal& t, Context<GhosttyTerminal>& tcx) {
                               t.model().jump_to_live();
                               tcx.notify();
                           });
                           focus_terminal(w, c);
                       })));
    else if (ended)
        area.child(corner_pill("exec-reconnect-pill", "refresh", "Reconnect", 28, 11, 5, theme)
                       .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                           w.start_exec_session(c);
                       })));
    return ui::outlined_surface(theme).size_full().flex_col().child(std::move(header)).child(std::move(area));
}

}  // namespace kelmo::app
