// The mesh: one load per context, a collector that applies their results in
// batches, the join into the shown snapshot, and the context check boxes.
#include <fmt/format.h>

#include "app/kc/helm/helm_state.h"
#include "app/mesh/mesh_merge.h"
#include "app/workspace/workspace.h"
#include "core/executor.h"
#include "core/sleep.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace kelmo::app {

using std::chrono::milliseconds;

namespace {

// Measured in summed sleeps, not by a clock: at 60 ms a round it is reached in round 667, at 40020
// ms.
constexpr milliseconds kMeshLoadDeadline{40000};

// The second batch's counters (services aside), which a reload without the
// custom resource definitions has not counted yet.
void carry_over_counts(kube::ClusterSummary& into, const kube::ClusterSummary& from) {
    into.daemonsets_ready = from.daemonsets_ready;
    into.daemonsets = from.daemonsets;
    into.statefulsets_ready = from.statefulsets_ready;
    into.statefulsets = from.statefulsets;
    into.ingresses = from.ingresses;
    into.helm_releases = from.helm_releases;
    into.crds = from.crds;
}

}  // namespace

// Starts a load for each mesh context and returns at once; the spawned task brings the results in.
// Raising the generation makes apply_mesh_results and finish_mesh_load ignore whatever an older
// load still delivers. The loading state is set only when no context has a snapshot yet, so a
// reload leaves the present rows on show.
void Workspace::load_mesh_snapshot(WorkspaceCx& cx) {
    const std::uint64_t generation = ++snapshot_generation;
    loading = mesh.snapshots.empty();
    refresh_in_flight = true;
    cx.notify();
    std::vector<std::pair<std::size_t, core::Receiver<kube::SnapshotResult>>> receivers;
    for (auto i : mesh_contexts) {
        if (i >= contexts.size()) continue;
        // A channel per context keeps the results apart by index, and lets one context end or time
        // out without touching the others.
        auto [ctx_tx, ctx_rx] = core::channel<kube::SnapshotResult>();
        deps.start_load(contexts[i].name, contexts[i].demo, std::move(ctx_tx), {});
        receivers.emplace_back(i, std::move(ctx_rx));
    }
    // Each context's results are taken as they come, about every 60 ms. A
    // context still loading at the deadline ends as an error (its receiver
    // is dropped, which stops its load): a load that never ends would keep
    // the load-in-flight flag set, and the periodic refresh, which waits for
    // that flag, would never reload any context of the mesh again.
    landing_task = cx.spawn([receivers = std::move(receivers), generation](gui::WeakEntity<Workspace> self,
                                                                          gui::AsyncApp) mutable -> core::Task<> {
        // Stays true until a batch has been applied, not merely until the first round has passed.
        bool first = true;
        milliseconds waited{0};
        for (;;) {
            co_await core::sleep_for(milliseconds(60));
            waited += milliseconds(60);
            std::vector<std::pair<std::size_t, kube::SnapshotResult>> batch;
            bool open = false;
            const bool overdue = waited >= kMeshLoadDeadline;
            for (auto it = receivers.begin(); it != receivers.end();) {
                auto& [i, rx] = *it;
                bool still_open = false;
                // Drains the channel, as one context may have sent several results since the last
                // round; they stay in the order sent, so the newest is applied last.
                for (;;) {
                    auto item = rx.try_recv();
                    if (!item.has_value()) {
                        // An empty answer means either "nothing yet" or "sender gone"; only the
                        // second ends this context's load.
                        still_open = !item.is_closed();
                        break;
                    }
                    batch.emplace_back(i, std::move(*item));
                }
                // Checked after the drain, so a result that came in the last round is still
                // applied, and a context that has already closed gets no deadline error.
                if (still_open && overdue) {
                    batch.emplace_back(i, Error(fmt::format("no answer within {} s", kMeshLoadDeadline.count() / 1000)));
                    it = receivers.erase(it);
                    continue;
                }
                open = open || still_open;
                ++it;
            }
            // The whole round goes in as one update, so the rows are joined once for each batch
            // and not once for each context.
            if (!batch.empty()) {
                const bool alive = self.update([&](Workspace& w, WorkspaceCx& c) {
                                           w.apply_mesh_results(c, std::move(batch), generation, first);
                                       });
                // The workspace is gone, so nobody is left to take the results.
                if (!alive) co_return;
                first = false;
            }
            // Reached after the last batch is applied. With no receivers at all, every index being
            // stale, this ends the load in the first round.
            if (!open) {
                self.update([&](Workspace& w, WorkspaceCx& c) { w.finish_mesh_load(c, generation); });
                co_return;
            }
        }
    });
}

// Files each result under its context index, then rejoins. A failure records an error but leaves
// that context's last snapshot alone, so its rows stay in the join beside the error.
void Workspace::apply_mesh_results(WorkspaceCx& cx, std::vector<std::pair<std::size_t, kube::SnapshotResult>> batch,
                                   std::uint64_t generation, bool first) {
    // A newer load has begun since; its own task will deliver and finish.
    if (generation != snapshot_generation) return;
    loading = false;
    for (auto& [i, result] : batch) {
        if (!result) {
            std::string text = result.error().chain();
            const bool had = mesh.errors.contains(i);
            mesh.errors[i] = text;
            // A context that keeps failing is reported once, not at each periodic refresh. The
            // toast comes again only if the error had been cleared in between or this load's
            // generation is the one in asked_load_generation.
            if (!had || generation == asked_load_generation)
                show_toast(cx, fmt::format("Couldn't connect to {}", i < contexts.size() ? context_label(contexts[i].name) : ""),
                           std::move(text), "cluster-error", ToastKind::Failure, [weak = cx.weak_entity()] {
                               weak.update([](Workspace& w, WorkspaceCx& c) { w.reload_snapshot(c); });
                           });
            continue;
        }
        kube::ClusterSnapshot next = std::move(*result);
        // A result may carry only some kinds. Those it lacks keep their earlier rows, so views
        // don't empty halfway through a reload; a kind that is present but empty does replace the
        // old rows.
        if (auto it = mesh.snapshots.find(i); it != mesh.snapshots.end()) {
            const kube::ClusterSnapshot& prev = *it->second;
            for (const auto& [kind, rows] : prev.lists)
                if (!next.lists.contains(kind)) next.lists[kind] = rows;
            if (!next.lists.contains(kube::ResourceKind::Crds)) carry_over_counts(next.summary, prev.summary);
        }
        // Swapped as a whole, never edited in place, since the stored snapshots are shared and
        // const. This has to follow the carrying over, because prev refers into the snapshot
        // released here.
        mesh.snapshots[i] = std::make_shared<const kube::ClusterSnapshot>(std::move(next));
        // The toasts go only with the last error: if contexts 0 and 2 failed, 0 coming back leaves
        // them up and 2 coming back closes them.
        if (mesh.errors.erase(i) && mesh.errors.empty())
            for (auto id : toasts.live_with_key("cluster-error")) dismiss_toast(cx, id);
    }
    merge_mesh_snapshots();
    // A selected row that came back slimmed needs its full copy again.
    request_selection_details(cx);
    record_usage_sample(first);
    cx.notify();
}

// Only the newest load may clear the in-flight flag; an older one ending late would otherwise
// report the running load as done. Loading is cleared here as well, for a load whose channels all
// closed without a result.
void Workspace::finish_mesh_load(WorkspaceCx& cx, std::uint64_t generation) {
    if (generation != snapshot_generation) return;
    loading = false;
    refresh_in_flight = false;
    cx.notify();
}

// Rebuilds the shown snapshot from the contexts that have one so far, in the order of
// mesh_contexts, which also decides who keeps an unprefixed key. The joined entries point into
// mesh.snapshots, so that map must not change before the join returns.
void Workspace::merge_mesh_snapshots() {
    std::vector<JoinedContext> joined;
    for (auto i : mesh_contexts) {
        if (i >= contexts.size()) continue;
        auto it = mesh.snapshots.find(i);
        if (it != mesh.snapshots.end()) joined.push_back({contexts[i].name, i, it->second.get()});
    }
    MeshJoin j = join_mesh_snapshots(joined);
    // Freeing the old join's rows costs about as much as copying them: a worker does it.
    auto old = std::make_shared<kube::ClusterSnapshot>(std::exchange(snapshot, std::move(j.snapshot)));
    // The reset inside the task frees the rows while it runs on the worker, not whenever the task
    // object itself is destroyed.
    core::background_executor().post([old = std::move(old)]() mutable { old.reset(); });
    // Replaced together with the snapshot: the map's keys fit only the rows of the same join.
    mesh.row_origins = std::move(j.origins);
    show_kept_demo_revisions(*this);  // a demo rollback outlives the rejoined rows
    ++snapshot_counter;
    if (mesh.errors.empty()) {
        snapshot_error.reset();
    } else {
        std::string text;
        for (const auto& line : mesh_error_lines(mesh.errors, contexts)) text += (text.empty() ? "" : "\n") + line;
        snapshot_error = std::move(text);
    }
}

// Adds or removes one context and rebuilds the state that hangs on the set. It works on a copy of
// the list, so the early returns leave the mesh as it was.
void Workspace::toggle_mesh_context(WorkspaceCx& cx, std::size_t index) {
    cx.notify();
    if (index >= contexts.size()) return;
    // Fewer than two contexts is no mesh; the list then starts from the single current context.
    const bool was_mesh = mesh_contexts.size() >= 2;
    std::vector<std::size_t> list = was_mesh ? mesh_contexts : std::vector<std::size_t>{context_index};
    if (auto it = std::find(list.begin(), list.end(), index); it != list.end()) {
        // The last context can't be unchecked, as something has to be shown.
        if (list.size() == 1) return;
        list.erase(it);
        // Back to a single cluster: unchecking 2 in {0, 2} leaves {0}, and select_context takes
        // over from there.
        if (list.size() == 1) return select_context(cx, list.front());
    } else {
        list.push_back(index);
    }
    auto snapshots = std::move(mesh.snapshots);
    // Going from one context to a mesh, the rows already loaded become that context's part and
    // needn't wait for the new load. The name check keeps a snapshot of some other context from
    // being filed under this index.
    if (!was_mesh && context_index < contexts.size() && snapshot.summary.context == contexts[context_index].name) {
        snapshots[context_index] = std::make_shared<const kube::ClusterSnapshot>(std::move(snapshot));
        snapshot = kube::ClusterSnapshot{};
    }
    std::erase_if(snapshots, [&](const auto& e) { return std::find(list.begin(), list.end(), e.first) == list.end(); });
    // An error left behind by an unchecked context would otherwise keep showing in the joined
    // error text.
    std::erase_if(mesh.errors, [&](const auto& e) { return std::find(list.begin(), list.end(), e.first) == list.end(); });
    mesh.snapshots = std::move(snapshots);
    mesh.row_origins = std::make_shared<const RowOrigins>();
    mesh_contexts = list;
    // A new context is added at the end, so the first one, and with it the current context,
    // changes only when it is itself unchecked.
    context_index = list.front();
    // Joined keys depend on who is in the mesh: once "a" leaves, "b/default/web" turns into
    // "default/web". Selections and checks made under the old keys can't be carried over.
    selected_key.reset();
    selected_cluster.reset();
    action_cluster.reset();
    checked_rows.clear();
    stop_logs();
    stop_exec_session();
    usage_samples.clear();
    reset_cluster_state();
    for (auto id : toasts.live_with_key("cluster-error")) dismiss_toast(cx, id);
    // Shows the contexts already loaded right away, ahead of the load started below.
    merge_mesh_snapshots();
    // Saved by name, because an index means nothing once the kubeconfig lists its contexts in
    // another order.
    settings.mesh_contexts.clear();
    for (auto i : list)
        if (i < contexts.size()) settings.mesh_contexts.push_back(contexts[i].name);
    settings.save();
    load_snapshot(cx);
}

// The box holds no state of its own: it draws the checked value it is given, and a click goes
// through toggle_mesh_context.
gui::AnyElement Workspace::render_context_option(WorkspaceCx& cx, std::size_t index, bool checked,
                                                 const ui::KelmoTheme& theme) {
    using namespace gui;
    // The drawn box is 0.9375 rem wide, centred in a 1.5 rem area that takes the clicks.
    auto inner = div().size(rem(0.9375f)).rounded(rem(0.28125f)).flex().items_center().justify_center();
    if (checked)
        inner.bg(theme.color(22)).child(ui::icon("check", 11, hsla(0, 0, 1, 1)));
    else
        inner.border(1.5f).border_color(ui::alpha_times(theme.color(5), 0.3f));
    return div()
        .id(ElementId("ctx-mesh", static_cast<std::int64_t>(index)))
        .size(rem(1.5f))
        .flex()
        .items_center()
        .justify_center()
        .rounded(rem(0.375f))
        .cursor_pointer()
        .hover([bg = ui::alpha_times(theme.color(5), 0.06f)](Style& s) { s.background = bg; })
        .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
        .on_click(cx.listener([index](Workspace& ws, const ClickEvent&, Window& w, App&, WorkspaceCx& c) {
            // Stopped here, as the press is above, so that a click on the box doesn't also reach
            // the elements around it.
            w.stop_propagation();
            ws.toggle_mesh_context(c, index);
        }))
        .child(std::move(inner));
}

}  // namespace kelmo::app
