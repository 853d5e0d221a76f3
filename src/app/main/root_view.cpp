// The root render of every window: per-frame preparation, the window-wide
// animations, the body row with its panes and the layers over it.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/views/chrome/popout_gone.h"
#include "app/views/chrome/window_edges.h"
#include "app/views/ka/inspector/inspector_actions.h"
#include "app/views/ka/dialogs/action_modal_layer.h"
#include "app/views/main_content.h"
#include "app/views/permissions/permissions_page.h"
#include "app/views/table/row_menu.h"
#include "app/views/toast_layer.h"
#include "app/ssh/editor/editor_panel.h"
#include "app/ssh/sftp/sftp_page.h"
#include "app/ssh/ssh_workspace.h"
#include "app/agents/agents_page.h"
#include "app/dock/dock_confirm.h"
#include "app/dock/dock_view.h"
#include "app/kc/helm/helm_actions.h"
#include "app/dock/plugin_runs.h"
#include "app/workspace/pane_layout.h"
#include "app/workspace/workspace.h"
#include "app/onboarding/tour.h"
#include "gui/canvas.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/motion.h"
#include "ui/pointer_position.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using std::chrono::milliseconds;

namespace {

constexpr float kNarrowWidth = 720;
constexpr float kShown = 0.005f;

DefiniteLength zpx(float px) { return rem(px / 16.0f); }

// The thin grip between two panes: it shows on hover and keeps the accent
// colour for the whole drag.
Div pane_handle(Workspace& ws, WorkspaceCx& cx, const ui::KelmoTheme& theme, PaneDrag pane, float slide) {
    const bool sidebar = pane == PaneDrag::Sidebar;
    const char* group = sidebar ? "sb-resizer" : "insp-resizer";
    const bool dragging = ws.pane_drag == pane;
    const Hsla accent = theme.color(22);
    const Hsla idle = dragging ? accent : ui::alpha_times(theme.color(5), 0);
    const Hsla hovered = dragging ? accent : theme.color(9);
    return div()
        .id(sidebar ? "resize-sidebar-handle" : "resize-inspector-handle")
        .w(zpx(slide * 8))
        .h_full()
        .flex_shrink_0()
        .flex()
        .items_center()
        .justify_center()
        .cursor(CursorStyle::ResizeLeftRight)
        .group(group)
        .on_mouse_down(MouseButton::Left,
                       cx.listener([pane](Workspace& w, const MouseDownEvent& e, Window& win, App&, WorkspaceCx& c) {
                           w.press_pane_handle(c, pane, e.position.x, e.click_count);
                           win.stop_propagation();
                       }))
        .child(div()
                   .w(zpx(2.5f))
                   .h(zpx(44))
                   .rounded(zpx(999))
                   .bg(idle)
                   .group_hover(group, [hovered](Style& s) { s.background = hovered; }));
}

// An empty canvas whose paint step follows the pointer window-wide for the
// charts' hover: a move is remembered with its time, a press, release or
// scroll forgets it, and each change redraws. A move also redraws once more
// when the position has aged past its 1.2 s, so a hover fill painted from it
// goes away although the pointer rests.
AnyElement chart_pointer_tracking() {
    return canvas([](Bounds, Window&, App&) {},
                  [](Bounds, Window& w, App&) {
                      w.on_mouse_event([](const MouseEvent& event, DispatchPhase phase, Window& win, App& app) {
                          if (phase != DispatchPhase::Bubble) return;
                          if (auto* move = std::get_if<MouseMoveEvent>(&event)) {
                              ui::set_last_pointer_position(move->position);
                              win.refresh();
                              app.post_after(milliseconds(1220), [id = win.id()](App& a) {
                                  (void)a.update_window(id, [](Window& gone_or_not, App&) { gone_or_not.refresh(); });
                              });
                          } else if (ui::last_pointer_position()) {
                              ui::set_last_pointer_position(std::nullopt);
                              win.refresh();
                          }
                      });
                  })
        .absolute()
        .size(px(0));
}

// Press feedback for the whole window: the window records every press
// before any element sees it; these listeners redraw for it, redraw again
// once a flash drawn from it is older than 1.2 s, and forget it at the next
// release, move or scroll. They run first so an element that stops the
// event cannot hide it.
AnyElement press_feedback_listeners() {
    return canvas([](Bounds, Window&, App&) {},
                  [](Bounds, Window& w, App&) {
                      w.on_mouse_event(
                          [](const MouseEvent& event, DispatchPhase phase, Window& win, App& app) {
                              if (phase != DispatchPhase::Capture) return;
                              if (std::holds_alternative<MouseDownEvent>(event)) {
                                  win.refresh();
                                  app.post_after(milliseconds(1220), [id = win.id()](App& a) {
                                      (void)a.update_window(id, [](Window& gone_or_not, App&) { gone_or_not.refresh(); });
                                  });
                              } else if (win.last_press()) {
                                  win.clear_last_press();
                                  win.refresh();
                              }
                          },
                          true);
                  })
        .absolute()
        .size(px(0));
}

}  // namespace

AnyElement Workspace::render(Window& window, WorkspaceCx& cx) {
    // The SSH demo's one-shot steps land on the next frame, in Kubernetes mode too.
    ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& sc) { s.apply_demo_state(window, sc); });
    rebuild_table_rows();
    resolve_popout_target(cx);
    keep_helm_release_selected(*this, cx);
    reload_plugins_if_changed(*this);
    // Zoom: every rem-based size follows the animated factor.
    const float z = ui::tween_value(window, ElementId("app-zoom"), zoom, zoom, ui::ease_out_quick(milliseconds(140)));
    window.set_rem_size(16.0f * z);
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);

    const float width_at_zoom_1 = window.viewport_size().width / (window.rem_size() / 16.0f);
    const bool narrow = width_at_zoom_1 < kNarrowWidth;
    if (narrow && !was_narrow) sidebar_visible = false;
    was_narrow = narrow;

    // The Release tab belongs to Helm releases only.
    if (inspector_tab == 6)
        if (const auto* row = selected_resource(); row && row->kind != kube::ResourceKind::HelmReleases)
            inspector_tab = 0;
    const kube::ResourceRow* selected = ssh_mode ? nullptr : selected_resource();
    if (selected && (!inspector_row || inspector_row->id != selected->id || inspector_row_counter_ != snapshot_counter)) {
        inspector_row = *selected;
        inspector_row_counter_ = snapshot_counter;
    }

    const bool has_sidebar = (static_cast<bool>(sidebar_content) && ssh_mode) || (!ssh_mode && !popout_target);
    const bool inspecting = (selected != nullptr) || (popout_target && !popout_resolved && popout_row);

    // A wide window narrower than the panes and the main minimum: the
    // sidebar collapses once, as its own control would (decided before the
    // slide is sampled, so it starts this frame), and an inspector that
    // still does not fit lies over the main content's right part.
    const float gap = 16.0f * theme.radius_sm;
    const bool docked_panes = !narrow && !popout_target && !ssh_mode;
    PaneLayoutInput panes;
    panes.body_width = std::max(width_at_zoom_1 - 2 * gap, 0.f);
    panes.sidebar_width = sidebar_width;
    panes.inspecting = docked_panes && inspecting;
    panes.inspector_width = inspector_width;
    // The permissions page asks what its list and the selection's rows need whole, so the sidebar goes first.
    if (docked_panes && view == kube::ResourceKind::Permissions)
        panes.main_min = permission_page_min_width(*this, cx);
    if (ssh_mode && !narrow && !popout_target) {
        // The SSH side's host editor stands at the right like the inspector (inside the SSH page).
        const SshWorkspace& ssh = ssh_workspace.read();
        panes.inspecting = ssh.host_draft.has_value() && ssh.view == SshView::Hosts;
        panes.inspector_width = kHostEditorPanelWidth + kHostEditorSpacer - kPaneHandleWidth;
        // A file open beside the SFTP list: its rows keep their columns, so the sidebar goes first.
        if (ssh.view == SshView::Sftp)
            panes.main_min = std::max(kMainMinWidth, sftp_page_min_width(ssh, window.viewport_size().width));
    }
    PaneRoom& room = extras.get<PaneRoom>();
    const bool crowded = pane_layout(panes).crowded;
    if (crowded && has_sidebar && !room.was_crowded) sidebar_visible = false;
    room.was_crowded = crowded;

    // The SSH side has no sidebar while its vault is not open.
    const bool sidebar_shown =
        sidebar_visible && (!ssh_mode || std::holds_alternative<vault::StatusUnlocked>(ssh_workspace.read().vault_status));
    const float s = ui::tween_value(window, ElementId("sidebar-slide"), sidebar_shown ? 1.f : 0.f,
                                    sidebar_shown ? 1.f : 0.f, ui::ease_out_slide(milliseconds(190)));
    const float i = ui::tween_value(window, ElementId("inspector-slide"), inspecting ? 1.f : 0.f,
                                    inspecting ? 1.f : 0.f, ui::ease_out_slide(milliseconds(190)));
    if (i <= kShown && !selected && !popout_target) inspector_row.reset();
    const bool show_inspector =
        inspector_row && i > kShown && static_cast<bool>(inspector_content) && !popout_gone(*this);

    std::optional<ToastLayer> toast_layer;
    if (!toasts.empty()) toast_layer = build_toast_layer(*this, window, cx);

    panes.sidebar_slide = has_sidebar && !narrow && s > kShown ? s : 0;
    panes.inspector_slide = show_inspector && docked_panes ? i : 0;
    const PaneLayout layout = pane_layout(panes);
    room.main_width = narrow || popout_target ? panes.body_width : layout.main_width;
    const float main_width = room.main_width;

    auto body = div()
                    .id("kelmo-body")
                    .flex_row()
                    .flex_1()
                    .min_h(px(0))
                    .relative_pos()
                    .p_l(rem(theme.radius_sm))
                    .p_r(rem(theme.radius_sm))
                    .p_b(rem(theme.radius_sm));
    if (has_sidebar && !narrow && s > kShown) {
        body.child(div()
                       .id("sidebar-pane")
                       .w(zpx(s * sidebar_width))
                       .h_full()
                       .flex_shrink_0()
                       .overflow_hidden()
                       .opacity(std::pow(s, 0.75f))
                       .child(sidebar_content ? sidebar_content(*this, window, cx) : render_sidebar(window, cx)));
        body.child(pane_handle(*this, cx, theme, PaneDrag::Sidebar, s));
    }
    auto main_box = div().id("main-content").min_w(px(0)).h_full();
    // Lain over by the inspector, the main content keeps its minimum width.
    if (layout.inspector_over && docked_panes) main_box.w(zpx(main_width)).flex_shrink(1);
    else main_box.flex_1();
    body.child(std::move(main_box).child(render_main_content(*this, window, cx)));
    if (show_inspector && !narrow && !popout_target) {
        // The inner box keeps its width, so the content never reflows while the pane slides.
        auto pane = div()
                        .id("inspector-pane")
                        .w(zpx(i * inspector_width))
                        .h_full()
                        .flex_shrink_0()
                        .overflow_hidden()
                        .opacity(std::pow(i, 0.75f))
                        .child(div()
                                   .w(zpx(inspector_width))
                                   .h_full()
                                   .flex_shrink_0()
                                   .child(inspector_content(*this, window, cx)));
        if (layout.inspector_over) {
            // The same pane and handle, lifted over the main content at the right edge.
            body.child(div()
                           .id("inspector-side")
                           .absolute()
                           .top(px(0))
                           .right(zpx(gap))
                           .bottom(zpx(gap))
                           .flex_row()
                           .occlude()
                           .bg(theme.background)
                           .shadow({BoxShadow{hsla(0, 0, 0, theme.dark ? 0.45f : 0.14f), {-6, 0}, 18, -8}})
                           .child(pane_handle(*this, cx, theme, PaneDrag::Inspector, i))
                           .child(std::move(pane)));
        } else {
            body.child(pane_handle(*this, cx, theme, PaneDrag::Inspector, i));
            body.child(std::move(pane));
        }
    } else if (show_inspector) {
        body.child(div()
                       .id("inspector-over")
                       .absolute()
                       .top(px(0))
                       .right(zpx(gap))
                       .bottom(zpx(gap))
                       .left(zpx(gap))
                       .occlude()
                       .opacity(std::pow(i, 0.75f))
                       .m_t(zpx((1 - i) * 24))
                       .child(inspector_content(*this, window, cx)));
    }
    // A popped-out window whose object is gone says so in the inspector's place.
    if (popout_gone(*this)) body.child(render_popout_gone(*this, window, cx));
    // A narrow window lays the sidebar over the body above a scrim; a press on the scrim closes it.
    if (has_sidebar && narrow && s > kShown) {
        body.child(div()
                       .id("sidebar-scrim")
                       .absolute()
                       .inset(px(0))
                       .bg(hsla(0, 0, 0, std::min(0.32f * s, 1.f)))
                       .on_mouse_down(MouseButton::Left, cx.listener([](Workspace& w, const MouseDownEvent&, Window& win,
                                                                        App&, WorkspaceCx& c) {
                           w.sidebar_visible = false;
                           win.stop_propagation();
                           c.notify();
                       })));
        body.child(div()
                       .id("sidebar-over")
                       .absolute()
                       .top(px(0))
                       .bottom(zpx(gap))
                       .left(zpx(gap))
                       .w(zpx(std::min(sidebar_width, 280.f)))
                       .m_l(zpx(-(1 - s) * 280))
                       .occlude()
                       .child(sidebar_content ? sidebar_content(*this, window, cx) : render_sidebar(window, cx)));
    }

    auto root = ui::root_surface(cx)
                    .id("kelmo-root")
                    .flex_col()
                    .relative_pos()
                    .key_context(ssh_mode ? "KelmoWorkspace ssh_mode" : "KelmoWorkspace")
                    .track_focus(focus_handle)
                    .on_mouse_move(cx.listener([](Workspace& w, const MouseMoveEvent& e, Window&, App&,
                                                  WorkspaceCx& c) { w.drag_pane(c, e.position.x); }))
                    .on_mouse_up(MouseButton::Left, cx.listener([](Workspace& w, const MouseUpEvent&, Window&, App&,
                                                                   WorkspaceCx& c) {
                        w.release_pane(c);
                        w.end_row_press();
                    }))
                    .when(!popout_target, [&](Div d) { return std::move(d).child(render_topbar(window, cx)); })
                    .child(std::move(body));
    // Popout windows too: a plugin or shell started there runs in this window's dock.
    if (!ssh_mode) root.child(render_dock(*this, window, cx));
    root.child(chart_pointer_tracking());
    root.child(press_feedback_listeners());
    // Every key and press anywhere in the window, in either mode, is activity of the SSH side (its auto-lock).
    auto activity = [weak = ssh_workspace.downgrade()](App& app) {
        (void)weak.update([&](SshWorkspace& s, gui::Context<SshWorkspace>&) { s.last_activity = app.now(); });
    };
    root.capture_key_down([activity](const KeyDownEvent&, Window&, App& app) { activity(app); });
    // Presses go to a window listener: the bars occlude the root's own hitbox.
    root.child(canvas([](Bounds, Window&, App&) {},
                      [activity](Bounds, Window& w, App&) {
                          w.on_mouse_event(
                              [activity](const MouseEvent& event, DispatchPhase, Window&, App& app) {
                                  if (std::holds_alternative<MouseDownEvent>(event)) activity(app);
                              },
                              true);
                      })
                   .absolute()
                   .size(px(0)));
    // A left release the root does not see (over a bar that covers it, or
    // outside the window) still ends a pane drag.
    root.child(canvas([](Bounds, Window&, App&) {},
                      [weak = cx.weak_entity()](Bounds, Window& w, App&) {
                          w.on_mouse_event([weak](const MouseEvent& event, DispatchPhase phase, Window& win, App&) {
                              const auto* up = std::get_if<MouseUpEvent>(&event);
                              if (phase != DispatchPhase::Capture || !up || up->button != MouseButton::Left) return;
                              const bool outside = !Bounds{{0, 0}, win.viewport_size()}.contains(up->position);
                              (void)weak.update([&](Workspace& ws, WorkspaceCx& c) {
                                  ws.release_pane(c);
                                  if (outside) ws.end_row_press();
                              });
                          });
                      })
                   .absolute()
                   .size(px(0)));
    root = with_action_handlers(std::move(root), cx);
    if (main && !popout_target) root.children(window_edge_bands(window));
    // The one open popover, then the action dialog.
    if (open_popover != OpenPopover::None) root.child(render_topbar_popovers(window, cx));
    if (auto confirm = render_dock_confirm(*this, window, cx)) root.child(std::move(*confirm));
    // The toasts' height: the SSH sheets and the transfer cards stay clear of the stack.
    const float lift = toast_layer ? toast_layer->lift : 0;
    // A palette closed by a click or an entry hands back the keys it still holds: to a sheet's input or a
    // waiting prompt. The focused handle itself, not the last frame's path: an entry that opened a sheet
    // gave its input the keys already.
    if (!palette_open && palette_input.read().focus_handle().is_focused(window)) give_back_palette_keys(window);
    // The dialog layer of the side shown, over the whole window.
    if (!ssh_mode) {
        root.child(render_action_modal_layer(*this, window, cx));
    } else if (auto sheets = ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& c) {
                   return s.render_session_sheets(window, c, lift);
               })) {
        root.child(std::move(*sheets));
    }
    // The layers below are drawn in popout windows too: the settings key, the
    // palette's rows and the start-up switches open them in any window. A
    // popout never starts on the tour (its construction drops it); it shows
    // the tour only when asked to.
    if (palette_open) root.child(render_palette(window, cx));
    // The settings cover the tour, the agents page covers the settings.
    if (tour) root.child(render_tour(*this, window, cx));
    if (settings_state.settings_open) root.child(render_settings(window, cx));
    // The approval overlay, when anyone waits, takes the agents page's place.
    if (auto agents_page = render_agents_page(*this, window, cx)) root.child(std::move(*agents_page));
    // SFTP transfer cards stand above the toasts and move with the stack's height.
    root.child(ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& c) {
        return render_sftp_transfers(s, lift, window, c);
    }));
    if (toast_layer) root.child(std::move(toast_layer->element));
    return root;
}

}  // namespace kelmo::app
