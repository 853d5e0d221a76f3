/*
 * Shows a drain that has been started, drawn from drain_progress in the workspace. draining_dialog
 * picks the title and subtitle from the state of the run, then adds a progress bar and one
 * status_row per pod, or just the blocked pods when options have to be changed first. It only
 * reads the progress; the buttons' actions belong to the card around it.
 */
#include "app/views/ka/dialogs/drain_progress_view.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/workspace/dialog_contents.h"
#include "app/workspace/workspace.h"
#include "gui/animation.h"
#include "gui/gui.h"
#include "gui/window.h"
#include "ui/icons.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Fixed colours, not theme ones, so these states look the same in light and dark.
constexpr Hsla kGreen{0.3948f, 0.7622f, 0.3627f, 1};
constexpr Hsla kAmber{0.0987f, 0.7103f, 0.4196f, 1};
constexpr Hsla kRed{0.9947f, 0.7512f, 0.5902f, 1};

// One status row: the icon (a spinner without one), the pod key, the status.
AnyElement status_row(ElementId id, const std::string& name, std::string status, Hsla color,
                      std::optional<std::string_view> icon, Window& window) {
    // Both arms are wrapped in AnyElement because the icon and the spinner may be different types
    // and ?: needs a common one.
    auto mark = icon ? AnyElement(ui::icon(*icon, 12.5f, color)) : AnyElement(ui::spinner(12.5f, color, window));
    return AnyElement(div()
                          .id(std::move(id))
                          .flex_row()
                          .items_center()
                          .gap(rem(0.5f))
                          .child(std::move(mark))
                          // The pod keeps its whole name; a long status ends in an ellipsis on one line.
                          .child(div()
                                     .flex_shrink_0()
                                     .whitespace_nowrap()
                                     .font_family("Consolas")
                                     .text_size(rem(0.75f))
                                     .child(name))
                          .child(div().flex_1())
                          .child(div()
                                     .min_w(px(0))
                                     .whitespace_nowrap()
                                     .overflow_hidden()
                                     .text_ellipsis()
                                     .text_size(rem(0.75f))
                                     .text_color(color)
                                     .child(std::move(status))));
}

}  // namespace

void draining_dialog(ActionModalContent& c, Workspace& ws, Window& window, const ui::KelmoTheme& theme) {
    c.width = 440;
    const auto& progress = ws.action_dialogs.drain_progress;
    // Without progress there is only a title: no body, and the primary button stays at None.
    if (!progress) {
        c.title = "Drain";
        return;
    }
    const auto& p = *progress;
    const std::uint64_t evicted = p.count(PodDrainPhase::Evicted), failed = p.count(PodDrainPhase::Failed);
    const std::uint64_t total = p.pods.size();
    const bool blocked = !p.blocked.empty();
    // The first match wins: blocked pods outrank an error, and an error outranks an unfinished
    // run. Failed pods are mentioned only after the run has finished, as "Drained … with errors".
    if (blocked) c.title = fmt::format("Can't drain {}", p.node);
    else if (p.error) c.title = fmt::format("Drain of {} failed", p.node);
    else if (!p.finished) c.title = fmt::format("Draining {}", p.node);
    else if (failed > 0) c.title = fmt::format("Drained {} with errors", p.node);
    else c.title = fmt::format("Drained {}", p.node);
    // Until there is a plan the node counts as still being cordoned. After that, a total of 0
    // means there was nothing to evict.
    if (blocked) c.subtitle = "These pods need an option. The node stays cordoned.";
    else if (p.error) c.subtitle = *p.error;
    else if (!p.plan) c.subtitle = "Cordoning\u2026";
    else if (total > 0) c.subtitle = fmt::format("{} of {} evicted", evicted, total);
    else c.subtitle = "No pods to evict.";

    auto body = div().flex_col().gap(rem(0.75f));
    if (!blocked) {
        // Failed pods count as dealt with, so the bar can be ahead of the subtitle: with 10 pods,
        // 6 evicted and 1 failed, it stands at 0.7 while the text says "6 of 10 evicted". Without
        // pods there is nothing to divide by, and the bar is full once the drain has stopped and
        // empty before.
        float fraction = total > 0 ? static_cast<float>(evicted + failed) / static_cast<float>(total) : p.stopped() ? 1.f : 0.f;
        fraction = std::clamp(fraction, 0.f, 1.f);
        const float eased = tween_value(window, ElementId("ka-drain-bar"), 0, fraction,
                                        TweenSpec{std::chrono::milliseconds(240), 0.16f, 1, 0.3f, 1});
        body.child(div()
                       .w_full()
                       .h(px(6))
                       .rounded_full()
                       .bg(theme.color(2))
                       .child(div().h_full().w(relative(eased)).rounded_full().bg(failed == 0 ? kGreen : kRed)));
    }
    // The height limit, 300 px at a 16 px root, makes a long pod list scroll inside the card.
    auto list = div().id("ka-drain-list").flex_col().gap(rem(0.375f)).max_h(rem(18.75f)).overflow_y_scroll();
    if (blocked) {
        for (std::size_t i = 0; i < p.blocked.size(); ++i)
            list.child(status_row(ElementId("ka-drain-b", i), p.blocked[i].first, p.blocked[i].second, kRed, "circle-x", window));
    } else {
        // The counter runs over all pods whatever their phase, so a phase change alone doesn't
        // alter a row's id. The separate prefixes keep blocked, planned and skipped rows from
        // sharing one.
        std::size_t i = 0;
        for (const auto& [key, state] : p.pods) {
            ElementId id("ka-drain-p", i++);
            switch (state.phase) {
                case PodDrainPhase::Queued: list.child(status_row(id, key, "Queued", theme.color(7), "clock", window)); break;
                case PodDrainPhase::Evicting: list.child(status_row(id, key, "Evicting", theme.color(6), std::nullopt, window)); break;
                // Waiting on a disruption budget shows a spinner like Evicting does, in amber, and
                // with the message cut to its first line because a row has only one.
                case PodDrainPhase::Budget:
                    list.child(status_row(id, key, "Budget: " + first_line_clipped(state.message), kAmber, std::nullopt, window));
                    break;
                case PodDrainPhase::Evicted: list.child(status_row(id, key, "Evicted", kGreen, "circle-check", window)); break;
                case PodDrainPhase::Failed:
                    list.child(status_row(id, key, first_line_clipped(state.message), kRed, "circle-x", window));
                    break;
            }
        }
        // Skipped pods come from the plan, not from the pod map, so they are listed last and don't
        // count in the total or the bar.
        if (p.plan)
            for (std::size_t s = 0; s < p.plan->skipped.size(); ++s)
                list.child(status_row(ElementId("ka-drain-s", s), p.plan->skipped[s].first,
                                      "Skipped \u00b7 " + p.plan->skipped[s].second, theme.color(7), "minus", window));
    }
    body.child(std::move(list));
    c.body = AnyElement(std::move(body));
    // Only a blocked drain offers a primary button. In the other states it stays at None, leaving
    // just Close or Hide.
    if (blocked) {
        c.primary_label = "Change options";
        c.primary_variant = SshButtonVariant::Primary;
        c.primary = ActionModalContent::Primary::Enabled;
    }
    // "Hide" tells the user that the drain is still running when the dialog is closed.
    c.cancel_label = p.stopped() ? "Close" : "Hide";
    c.width = 480;
}

}  // namespace kelmo::app
