/*
 * Shows the oldest waiting request as a card over the window and takes its answer from a button or
 * a key. While requests wait, the card holds the keyboard focus; the first frame with none left
 * hands it back to where it was. Drawing therefore changes state: it moves the focus and notes
 * when the front request appeared. That time decides when Enter and Escape begin to count.
 */
#include "app/agents/approval_card.h"

#include <algorithm>
#include <chrono>

#include "app/agents/agent_event_loop.h"
#include "app/agents/agent_page_pieces.h"
#include "app/kit/widgets/ssh_badge.h"
#include "app/kit/widgets/ssh_text_blocks.h"
#include "app/workspace/workspace.h"
#include "gui/gui.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// One pixel at zoom 1 in rem, so the 480 pixel card is 30 rem wide.
constexpr float kPx = 1.0f / 16.0f;
DefiniteLength rpx(float pixels) { return rem(pixels * kPx); }

// Passes the app's own clock, the one card_front_since and the key check also use, so the times
// can be compared.
void answer_now(Workspace& w, ApprovalAnswer answer, WorkspaceCx& cx) {
    answer_pending_approval(w.agents, answer, cx.app().now());
    cx.notify();
}

}  // namespace

// Made-up requests for showing the card without an agent. "kube" gives the cluster form with a
// detail of several lines; any other value gives the command form.
PendingApproval sample_agent_approval(const std::string& value) {
    PendingApproval p;
    p.agent_id = "claude";
    p.agent_name = "Claude Code";
    p.agent_kind = 0;
    p.write = true;
    p.id = 0;
    if (value == "kube") {
        p.kube = true;
        p.question = "Apply to prod-eu?";
        p.detail = "Deployment api (prod)\nService api (prod)\nConfigMap api-config (prod)";
        // The escapes are the UTF-8 bytes of a middle dot. A hex escape takes in every hex digit
        // that follows, so the space after it is needed.
        p.target_line = "prod-eu \xC2\xB7 prod";
    } else {
        p.question = "Run on web-01?";
        p.detail = "sudo -n systemctl restart nginx && journalctl -u nginx --since '1 min ago' --no-pager";
        p.target_line = "deploy@10.0.1.21 via bastion";
    }
    return p;
}

std::optional<AnyElement> render_approval_overlay(Workspace& w, Window& window, WorkspaceCx& cx) {
    auto& agents = w.agents;
    if (agents.pending.empty()) {
        // The focus goes back where it was before the first request came.
        if (agents.restore_focus) {
            // The saved handle is dropped right after use, so later frames with nothing pending
            // leave the focus alone.
            agents.restore_focus->focus(window);
            agents.restore_focus.reset();
        }
        return std::nullopt;
    }
    ui::KelmoTheme th = ui::KelmoTheme::global(cx.app());
    // Only the front request is drawn. The reference is used within this frame alone; the buttons
    // are given the request's id.
    const PendingApproval& r = agents.pending.front();
    const std::size_t n = agents.pending.size();
    if (!agents.card_focus.is_focused(window)) {
        // Saved only when nothing is saved yet. If the focus wanders off while the card is up, the
        // card takes it back without forgetting where it was before the first request.
        if (!agents.restore_focus) agents.restore_focus = window.focused();
        agents.card_focus.focus(window);
    }
    // Set on the first frame that shows a front request and left as it is on redraws; setting it
    // each time would keep pushing back the moment the keys start to count.
    if (!agents.card_front_since) agents.card_front_since = cx.app().now();

    auto agent_line = div().flex_row().items_center().gap(rpx(8)).child(agent_icon(r.agent_kind, 18, th)).child(
        div().text_size(rpx(13)).font_weight(500).text_color(th.text).child(r.agent_name));
    // Counts the others, not the one shown: three pending requests give "2 more waiting".
    if (n >= 2)
        agent_line.child(div().flex_grow()).child(
            div().text_size(rpx(11.5f)).text_color(th.text_faint).child(std::to_string(n - 1) + " more waiting"));

    auto target = div()
                      .flex_row()
                      .items_center()
                      .gap(rpx(6))
                      .text_size(rpx(12))
                      .text_color(th.text_faint)
                      .child(ui::icon(r.kube ? "brand-kubernetes" : "server", 13, th.text_faint))
                      .child(div().min_w(px(0)).truncate().child(r.target_line));
    if (r.write)
        target.child(div().flex_grow()).child(
            ssh_badge("Write", hsla(0.1305f, 0.917f, 0.527f, 1), hsla(0, 0, 0.0667f, 1)));

    auto card = div()
                    .id("agents-approval-card")
                    .w(rpx(480))
                    .bg(th.color(4))
                    .border(1)
                    .border_color(th.border)
                    .rounded(rem(th.radius))
                    .p(rpx(18))
                    .flex_col()
                    .gap(rpx(14))
                    .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& win, App&) { win.stop_propagation(); })
                    .child(std::move(agent_line))
                    .child(div().text_size(rpx(16)).line_height(rpx(21)).font_weight(500).text_color(th.text).child(r.question))
                    .child(ssh_code_block(r.detail, std::nullopt, th))
                    .child(std::move(target))
                    .child(div()
                               .flex_row()
                               .gap(rpx(8))
                               .child(approval_answer_button(r.id, "Deny", false, ApprovalAnswer::Deny, th, cx))
                               .child(approval_answer_button(r.id, "Allow for 1 hour", false, ApprovalAnswer::AllowHour, th, cx))
                               .child(approval_answer_button(r.id, "Allow once", true, ApprovalAnswer::AllowOnce, th, cx)));

    Hsla shade = th.color(14);
    // Scales the theme colour's own opacity, so an opaque colour ends at 0.36, and keeps the
    // result in the valid range.
    shade.a = std::clamp(shade.a * 0.36f, 0.0f, 1.0f);
    // Unlike the agents page, the shade has no click handler: a click beside the card neither
    // answers nor dismisses the request.
    return div()
        .id("agents-approval")
        .key_context("KelmoAgentApproval")
        .track_focus(agents.card_focus)
        .absolute()
        .inset(px(0))
        .occlude()
        .bg(shade)
        .flex_row()
        .items_start()
        .justify_center()
        .p_t(rpx(110))
        .on_key_down(cx.listener([](Workspace& ws, const KeyDownEvent& e, Window& win, App& app, WorkspaceCx& c) {
            const auto& key = e.keystroke.key;
            // Other keys return before the event is stopped, so they travel on as usual.
            if (key != "enter" && key != "escape") return;
            // Stopped before the check below, so an Enter or Escape that is ignored here doesn't
            // act on something else either.
            win.stop_propagation();
            // A key (or its repeat) that came just as a new request reached the front was meant for something else.
            if (e.is_held || !approval_keys_armed(ws.agents, app.now())) return;
            // Enter gives the narrowest approval, for this one request; the hour's grant needs its
            // button.
            answer_now(ws, key == "enter" ? ApprovalAnswer::AllowOnce : ApprovalAnswer::Deny, c);
        }))
        .child(std::move(card));
}

}  // namespace kelmo::app
