/*
 * Draws the agents page as a card over a shaded window, with a header that stays put and a
 * scrolling body for the chosen tab. Nothing is loaded while drawing: the page shows what
 * AgentsState and the backend hold, and its controls change that state and then ask for a redraw.
 * A click on a tab goes through refresh_agents_state, which reloads the data as well as switching.
 * The approval overlay is asked first on every frame and replaces the page while it has something
 * to show.
 */
#include "app/agents/agents_page.h"

#include <algorithm>
#include <chrono>

#include "app/agents/agent_page_pieces.h"
#include "app/agents/agents_page_handlers.h"
#include "app/agents/approval_card.h"
#include "app/kit/widgets/ssh_button.h"
#include "app/kit/widgets/ssh_controls.h"
#include "app/workspace/workspace.h"
#include "gui/gui.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Turns a size at zoom 1 into rem, taking 16 pixels to the rem, so it grows with the window's
// zoom: rpx(12) is 0.75 rem, which is 12 pixels at a rem of 16 and 18 at a rem of 24.
DefiniteLength rpx(float pixels) { return rem(pixels / 16.0f); }

// The page's tabs are a segmented control of its own, not the shared tab pill.
Div segment_tab(const char* id, const char* label, bool selected, const ui::KelmoTheme& th) {
    // Returned without a click handler; the caller adds it, which needs the id set here.
    return div()
        .id(id)
        .flex_row()
        .items_center()
        .h(rem(1.75f))
        .p_x(rem(0.6875f))
        .gap(rem(0.3125f))
        .rounded(px(kFullyRound))
        .cursor_pointer()
        .font_family("Suisse Intl")
        .text_size(rem(0.78125f))
        .font_weight(selected ? 500 : 400)
        .text_color(selected ? th.text : th.text_faint)
        .when(selected, [&](Div d) { return std::move(d).bg(th.color(4)); })
        .child(label);
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Draws the log entries in the order they were read, or a hint on how to cause the first one when
// there are none.
AnyElement activity_content(const AgentsState& agents, const ui::KelmoTheme& th) {
    if (agents.activity.empty())
        return div()
            .flex_col()
            .items_center()
            .gap(rpx(6))
            .p_y(rpx(40))
            .child(ui::icon("robot", 22, th.text_faint))
            .child(div().text_size(rpx(13)).text_color(th.text).child("No agent activity yet"))
            .child(div().text_size(rpx(12)).text_color(th.text_faint).child("Try `kelmo status` in a terminal"));
    // Read once before the loop, so all rows measure their age from the same moment.
    const auto now = unix_now();
    std::vector<AnyElement> rows;
    for (const auto& e : agents.activity) rows.push_back(render_activity_row(e, now, th));
    return agent_card(std::move(rows), th);
}

// Copies just the switch under the policy lock. The lock is released again before the page goes
// on, and the toggle's handler takes it anew through edit_policy.
bool policy_enabled(const AgentsState& agents) {
    std::lock_guard guard(agents.backend->policy_lock);
    return agents.backend->policy.enabled;
}

// Puts together the title row, the tab controls and the content first, then moves them into the
// card, and the card into the shade. Each piece is used once and is empty after its move.
AnyElement render_page(Workspace& w, Window& window, Context<Workspace>& cx) {
    const ui::KelmoTheme th = ui::KelmoTheme::global(cx.app());
    auto& agents = w.agents;
    const bool access_tab = !agents.activity_tab;
    // The height cap is counted in zoom-1 pixels, so a zoomed window's card still fits inside it.
    const float viewport = window.viewport_size().height / (window.rem_size() / 16.0f);

    auto title_row =
        div()
            .flex_row()
            .items_center()
            .justify_between()
            .gap(rpx(12))
            .child(div()
                       .flex_col()
                       .gap(rpx(3))
                       .min_w(px(0))
                       .child(div().text_size(rpx(16)).font_weight(500).text_color(th.text).child("Agents"))
                       .child(div().text_size(rpx(12.5f)).text_color(th.text_faint).child(
                           "Coding agents use your hosts and clusters through Kelmo. They never see keys.")))
            .child(div()
                       .flex_row()
                       .items_center()
                       .gap(rpx(8))
                       .flex_shrink_0()
                       .child(div().text_size(rpx(12.5f)).text_color(th.text_muted).child("Agent access"))
                       .child(ssh_toggle("agents-enabled", policy_enabled(agents), window, th)
                                  .on_click(cx.listener([](Workspace& ws, const ClickEvent&, Window&, App&,
                                                           Context<Workspace>& c) {
                                      // Saves the policy as part of the switch, and drops the hour
                                      // grants when access goes off.
                                      ws.agents.toggle_access();
                                      c.notify();
                                  }))));

    // Makes a tab with its handler. Clicking the tab that is already selected is not ignored: it
    // reloads the activity, the contexts and the scan, so it works as a refresh.
    auto tab = [&](const char* id, const char* label, bool selected, AgentsTab which) {
        return segment_tab(id, label, selected, th)
            .on_click(cx.listener([which](Workspace& ws, const ClickEvent&, Window&, App&, Context<Workspace>& c) {
                // `which` is captured by value because the handler runs long after this function
                // has returned.
                refresh_agents_state(ws, which, c);
            }));
    };
    auto controls = div()
                        .flex_row()
                        .items_center()
                        .justify_between()
                        .child(div()
                                   .flex_row()
                                   .items_center()
                                   .gap(rpx(2))
                                   .p(rpx(2))
                                   .rounded(px(kFullyRound))
                                   .bg(th.fill_subtle)
                                   .child(tab("agents-tab-access", "Access", access_tab, AgentsTab::Access))
                                   .child(tab("agents-tab-activity", "Activity", !access_tab, AgentsTab::Activity)))
                        .child(ssh_button("agents-close", "Done", {}, SshButtonVariant::Secondary, true, th)
                                   .on_click(cx.listener([](Workspace& ws, const ClickEvent&, Window&, App&,
                                                            Context<Workspace>& c) { close_agents_page(ws, c); })));

    // Only the selected tab is built, so the Access tab takes no copy of the policy while Activity
    // is showing.
    AnyElement content = access_tab ? render_agents_access(w, window, cx) : activity_content(agents, th);
    // The body takes the height left under the header and scrolls once the card reaches its cap;
    // its zero minimum height is what lets it shrink below its content. The cap never drops under
    // 320, so a counted height of 400 gives 320 rather than 250. Mouse presses stop at the card,
    // otherwise the shade's handler would close the page on a click inside it.
    auto card = div()
                    .id("agents-page-card")
                    .w(rpx(700))
                    .max_h(rpx(std::max(viewport - 150.0f, 320.0f)))
                    .bg(th.color(4))
                    .border(1)
                    .border_color(th.border)
                    .rounded(rem(th.radius))
                    .flex_col()
                    .overflow_hidden()
                    .on_mouse_down(MouseButton::Left,
                                   [](const MouseDownEvent&, Window& win, App&) { win.stop_propagation(); })
                    .child(div()
                               .flex_col()
                               .gap(rpx(14))
                               .p_t(rpx(18))
                               .p_x(rpx(18))
                               .p_b(rpx(12))
                               .child(std::move(title_row))
                               .child(std::move(controls)))
                    .child(div()
                               .id("agents-page-scroll")
                               .flex_1()
                               .min_h(px(0))
                               .overflow_y_scroll()
                               .flex_col()
                               .p_x(rpx(18))
                               .p_b(rpx(18))
                               .child(std::move(content)));

    Hsla shade = ui::alpha_times(th.color(14), 0.36f);
    // Covers the whole window and takes the mouse, so nothing under the page reacts. A left press
    // beside the card closes the page.
    return div()
        .id("agents-page")
        .absolute()
        .inset(px(0))
        .occlude()
        .bg(shade)
        .flex_row()
        .items_start()
        .justify_center()
        .p_t(rpx(72))
        .on_mouse_down(MouseButton::Left, cx.listener([](Workspace& ws, const MouseDownEvent&, Window& win, App&,
                                                         Context<Workspace>& c) {
                           // The press that closes the page must do nothing else on its way up.
                           win.stop_propagation();
                           close_agents_page(ws, c);
                       }))
        .child(std::move(card));
}

}  // namespace

std::optional<AnyElement> render_agents_page(Workspace& w, Window& window, Context<Workspace>& cx) {
    // Has to be called even when the page is closed and nothing is pending, since that call is
    // also what gives the focus back after the last request.
    if (auto approval = render_approval_overlay(w, window, cx)) return approval;
    if (!w.agents.page_open) return std::nullopt;
    return render_page(w, window, cx);
}

}  // namespace kelmo::app
