/*
 * Starts a node drain as a detached job and follows it from the window. The job sends events into
 * a channel; a relay task held by the progress record empties that channel at intervals and passes
 * each batch on, and the record is then updated event by event. An event that ends the drain also
 * reloads the snapshot. Dropping the record stops the following, not the drain.
 */
#include "app/views/ka/engine/drain_runner.h"

#include <fmt/format.h>

#include "app/workspace/workspace.h"
#include "core/channel.h"
#include "core/runtime.h"
#include "core/sleep.h"
#include "gui/async_app.h"
#include "gui/context.h"

namespace kelmo::app {

namespace {

using namespace kube::drain_event;
// Pause before each pass of the relay. Events that arrive within it share one update and one
// repaint.
constexpr std::chrono::milliseconds kRelayPass{120};

core::Task<> relay_drain_events(gui::WeakEntity<Workspace> self, core::Receiver<kube::DrainEvent> events) {
    for (;;) {
        co_await core::sleep_for(kRelayPass);
        std::vector<kube::DrainEvent> batch;
        bool closed = false;
        for (;;) {
            // Takes what is queued without waiting. An empty queue ends only this pass, while a
            // closed channel also ends the relay once the batch gathered so far is delivered.
            auto next = events.try_recv();
            if (!next) {
                closed = next.is_closed();
                break;
            }
            batch.push_back(std::move(next).value());
        }
        if (!batch.empty() || closed) {
            const bool alive = self.update([&](Workspace& w, gui::Context<Workspace>& c) {
                apply_drain_events(w, c, std::move(batch));
            });
            // A false result means that the workspace could no longer be updated, so there is
            // nobody left to relay to.
            if (!alive) co_return;
        }
        if (closed) co_return;
    }
}

// Replaces the pod's whole state, message included: a pod that goes from Budget back to Evicting
// loses its budget message.
void set_pod(DrainProgress& p, const std::string& key, PodDrainPhase phase, std::string message = {}) {
    p.pods[key] = PodDrainState{phase, std::move(message)};
}

// The toast of a message that ends the drain.
struct DrainEnd {
    std::string text;
    bool failed = false;
};

// The change of one message; its toast when it ends the drain.
std::optional<DrainEnd> apply_one(DrainProgress& p, kube::DrainEvent& event) {
    // The event is visited through a mutable reference so that its plan and messages can be moved
    // out, which means an event can be applied only once.
    return std::visit(
        [&](auto& e) -> std::optional<DrainEnd> {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Cordoned>) {
                p.cordoned = true;
            } else if constexpr (std::is_same_v<E, Plan>) {
                // The keys must be read before the plan is moved into the record.
                for (const auto& key : e.plan.evict) set_pod(p, key, PodDrainPhase::Queued);
                p.plan = std::move(e.plan);
            } else if constexpr (std::is_same_v<E, NeedsOption>) {
                p.blocked = std::move(e.blocked);
                return DrainEnd{fmt::format("Drain of `{}` stopped: some pods need an option", p.node), true};
            } else if constexpr (std::is_same_v<E, Evicting>) {
                set_pod(p, e.pod, PodDrainPhase::Evicting);
            } else if constexpr (std::is_same_v<E, Budget>) {
                set_pod(p, e.pod, PodDrainPhase::Budget, std::move(e.message));
            } else if constexpr (std::is_same_v<E, Evicted>) {
                set_pod(p, e.pod, PodDrainPhase::Evicted);
            } else if constexpr (std::is_same_v<E, PodFailed>) {
                set_pod(p, e.pod, PodDrainPhase::Failed, std::move(e.message));
            } else if constexpr (std::is_same_v<E, Finished>) {
                // The pair holds the evicted count first, then the failed one. With 5 evicted and
                // 2 failed it is (5, 2), and the drain ends as a failure "for 2 pods".
                p.finished = std::pair(e.evicted, e.failed);
                if (e.failed == 0) return DrainEnd{fmt::format("Drained `{}`", p.node)};
                return DrainEnd{fmt::format("Drain of `{}` failed for {} pods", p.node, e.failed), true};
            } else if constexpr (std::is_same_v<E, Failed>) {
                p.error = e.error;
                return DrainEnd{fmt::format("Drain failed: {}", e.error), true};
            }
            return std::nullopt;
        },
        event);
}

}  // namespace

void start_drain(Workspace& ws, gui::Context<Workspace>& cx, ActingContext context, std::string node,
                 kube::DrainOptions options) {
    auto& d = ws.action_dialogs;
    auto [tx, rx] = core::channel<kube::DrainEvent>();
    // Nobody keeps the job: it goes on to its end even when a newer drain or
    // a closed window has stopped listening, and its sends then go nowhere.
    auto job = kube::drain_node(std::move(context.name), node, std::move(options), std::move(tx), context.demo,
                                d.drain_timing);
    core::spawn(core::background_executor(), std::move(job)).detach();
    // Dropping the earlier record cancels its relay only.
    d.drain_progress.reset();
    DrainProgress progress;
    progress.node = std::move(node);
    progress.relay = cx.spawn([rx = std::move(rx)](gui::WeakEntity<Workspace> self, gui::AsyncApp) mutable -> core::Task<> {
        auto relaying = relay_drain_events(std::move(self), std::move(rx));
        co_await std::move(relaying);
    });
    // Events are applied to whichever record is set here, so the new one has to be in place before
    // the relay delivers its first batch; the relay's opening sleep comes before that.
    d.drain_progress = std::move(progress);
    cx.notify();
}

void apply_drain_events(Workspace& ws, gui::Context<Workspace>& cx, std::vector<kube::DrainEvent> batch) {
    auto& d = ws.action_dialogs;
    for (auto& event : batch) {
        // Without a record there is nothing to update, and the rest of the batch is dropped.
        if (!d.drain_progress) break;
        auto end = apply_one(*d.drain_progress, event);
        if (!end) continue;
        const bool draining_open = d.action_modal && std::holds_alternative<dialog::Draining>(d.action_modal->dialog);
        if (!draining_open) ws.show_toast(cx, end->text, std::nullopt, std::nullopt, end->failed ? ToastKind::Failure : ToastKind::Done);
        // Reloaded with or without a toast and after failures too, since the cordon and some
        // evictions may already have taken effect.
        ws.load_snapshot(cx);
    }
    cx.notify();
}

}  // namespace kelmo::app
