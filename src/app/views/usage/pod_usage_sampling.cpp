/*
 * Runs the loop that keeps the selected pod's usage record current. A render calls
 * ensure_pod_usage, which starts a fetch on the background executor and a refresh task that waits
 * for its outcome. That task applies the outcome, sleeps, then asks for a redraw, and the redraw
 * leads back to ensure_pod_usage. The loop therefore stops by itself once the tab or the selection
 * no longer calls for usage. Both sides share the PodUsageState of the workspace, found by its
 * entity id.
 */
#include "app/views/usage/pod_usage_sampling.h"

#include "app/workspace/workspace.h"
#include "core/oneshot.h"
#include "core/sleep.h"
#include "gui/app.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "kube/metrics/usage_collection.h"

namespace kelmo::app {

using kube::PodUsage;
using kube::UsageRange;

namespace {

// Checks each level before reading it, since indexing a const JSON object with a missing key is
// not allowed. A pod not yet scheduled has no nodeName and yields nothing.
std::optional<std::string> node_name(const kube::ResourceRow& row) {
    const nlohmann::ordered_json& o = row.object;
    if (!o.is_object() || !o.contains("spec") || !o["spec"].is_object()) return std::nullopt;
    const auto& spec = o["spec"];
    if (!spec.contains("nodeName") || !spec["nodeName"].is_string()) return std::nullopt;
    return spec["nodeName"].get<std::string>();
}

core::Task<> usage_fetch_task(UsageCollector collect, kube::UsageRequest request,
                              core::OneshotSender<Result<PodUsage>> tx) {
    // An empty std::function tests false, so the real collector runs unless one was set.
    auto work = collect ? collect(std::move(request)) : kube::collect_usage_metrics(std::move(request));
    Result<PodUsage> outcome = co_await std::move(work);
    tx.send(std::move(outcome));  // a gone receiver drops it
}

core::Task<> usage_refresh_task(gui::WeakEntity<Workspace> self, core::OneshotReceiver<Result<PodUsage>> rx,
                                PodUsageKey key, UsageRange range, std::chrono::milliseconds wait) {
    // There are two layers of failure: an empty optional means the sender went away without
    // sending, while a Result holding an error is a fetch that failed and is applied like any
    // other outcome.
    std::optional<Result<PodUsage>> outcome = co_await rx;
    if (!outcome) {
        // The fetch ended without an outcome: let the next render try again.
        (void)self.update([&](Workspace&, WorkspaceCx& cx) {
            // Clears the mark only if it still belongs to this fetch; a newer one for another pod
            // or range may have replaced it during the wait.
            auto& s = pod_usage_state(cx);
            if (s.usage_in_flight && s.usage_in_flight->first == key && s.usage_in_flight->second == range)
                s.usage_in_flight.reset();
            cx.notify();
        });
        co_return;
    }
    (void)self.update([&](Workspace& w, WorkspaceCx& cx) { apply_pod_usage(w, cx, key, range, std::move(*outcome)); });
    // Without this wait and the redraw after it, nothing here would prompt the next fetch on an
    // idle window.
    co_await core::sleep_for(wait);
    (void)self.update([](Workspace&, WorkspaceCx& cx) { cx.notify(); });
}

// A record is fresh only for the same pod and the range now chosen, so switching either makes a
// fetch due at once. The cast drops fractions: an age of 14.9 s counts as 14 and is fresh, 15.0 s
// is due.
bool fresh(const PodUsageState& s, const PodUsageKey& key, std::chrono::nanoseconds now) {
    if (!s.pod_usage || !s.pod_usage->usage || s.pod_usage->key != key || s.pod_usage->range != s.usage_range)
        return false;
    return std::chrono::duration_cast<std::chrono::seconds>(now - s.pod_usage->applied_at) < kUsageFreshFor;
}

const kube::ResourceRow* selected_pod(const Workspace& ws) {
    const kube::ResourceRow* row = ws.selected_resource();
    return row && row->kind == kube::ResourceKind::Pods ? row : nullptr;
}

}  // namespace

// Creates the state on first use, and the release hook with it, so the hook is registered once per
// created state. Readers that must not create anything use find_pod_usage_state.
PodUsageState& pod_usage_state(gui::App& app, gui::EntityId workspace) {
    if (!app.has_global<PodUsageStates>()) app.set_global(PodUsageStates{});
    auto& slot = app.global<PodUsageStates>().by_workspace[workspace];
    if (!slot) {
        slot = std::make_shared<PodUsageState>();
        // The record, its history and its refresh tasks go with the workspace.
        app.observe_release(workspace, [&app, workspace] {
            if (auto* states = app.try_global<PodUsageStates>()) states->by_workspace.erase(workspace);
        }).detach();
    }
    return *slot;
}

PodUsageState& pod_usage_state(WorkspaceCx& cx) { return pod_usage_state(cx.app(), cx.entity_id()); }

const PodUsageState* find_pod_usage_state(gui::App& app, gui::EntityId workspace) {
    const auto* states = app.try_global<PodUsageStates>();
    if (!states) return nullptr;
    const auto& all = states->by_workspace;
    auto it = all.find(workspace);
    return it == all.end() ? nullptr : it->second.get();
}

PodUsageKey pod_usage_key(const Workspace& ws, const kube::ResourceRow& pod) {
    // A row without a namespace is keyed under "default", and the fetch request takes its
    // namespace from this same key.
    return PodUsageKey{ws.row_context_name(pod.id), pod.ns.value_or("default"), pod.name};  // a mesh row's own cluster
}

void ensure_pod_usage(Workspace& ws, WorkspaceCx& cx) {
    // These exits come before the state is looked up, so a workspace that shows no pod usage does
    // not get one made here.
    if (ws.ssh_mode || ws.inspector_tab != kTabOverview) return;
    const kube::ResourceRow* row = selected_pod(ws);
    if (!row) return;
    PodUsageState& s = pod_usage_state(cx);
    const PodUsageKey key = pod_usage_key(ws, *row);
    if (fresh(s, key, cx.app().now())) return;
    // Only a fetch for the same pod and range holds this one back. After a switch a second fetch
    // starts and takes over the mark, while the earlier one runs on.
    if (s.usage_in_flight && s.usage_in_flight->first == key && s.usage_in_flight->second == s.usage_range) return;

    kube::UsageRequest request;
    request.context = key.context;
    request.demo = ws.context_is_demo(key.context);
    request.ns = key.ns;
    request.pod = key.pod;
    request.node = node_name(*row);
    for (const auto& c : row->containers) request.containers.push_back(c.name);
    // Passes on what an earlier fetch learned about this context's endpoint; with no entry the
    // hint stays unset.
    if (auto t = s.prometheus_targets.find(key.context); t != s.prometheus_targets.end())
        request.endpoint_hint = t->second;
    request.range = s.usage_range;

    // Marked before the tasks start, so renders that follow see the fetch and do not start
    // another.
    s.usage_in_flight = std::pair{key, s.usage_range};
    ++s.fetches_started;
    auto [tx, rx] = core::oneshot<Result<PodUsage>>();
    core::spawn(core::background_executor(), usage_fetch_task(s.collector, std::move(request), std::move(tx))).detach();
    // Each fetch adds a handle, so finished ones are dropped here to keep the list from growing
    // for as long as the window is open.
    std::erase_if(s.refreshes, [](const auto& h) { return h.is_finished(); });
    s.refreshes.push_back(cx.spawn([rx = std::move(rx), key, range = s.usage_range, wait = s.refresh_after](
                                       gui::WeakEntity<Workspace> self, gui::AsyncApp) mutable -> core::Task<> {
        // Moves the captures into the parameters of a named coroutine, which live in that
        // coroutine's own frame rather than in the closure.
        auto refresh = usage_refresh_task(std::move(self), std::move(rx), std::move(key), range, wait);
        co_await std::move(refresh);
    }));
}

void apply_pod_usage(Workspace&, WorkspaceCx& cx, const PodUsageKey& key, UsageRange range,
                     Result<PodUsage> outcome) {
    PodUsageState& s = pod_usage_state(cx);
    // Any outcome ends the recorded fetch, even an earlier pod's: the next
    // render then fetches the selected pod again if the record is not its own.
    s.usage_in_flight.reset();
    // Must run before the outcome is moved from below. A success without an endpoint also makes an
    // entry, which records that the context was searched; a failure leaves any earlier entry as it
    // was.
    if (outcome) s.prometheus_targets[key.context] = kube::EndpointHint{true, outcome->endpoint};
    if (!outcome) {
        // A failure is stored as an empty record with the current time. It counts as fresh for 15
        // s, so a failing fetch is not repeated on each render.
        s.pod_usage = AppliedPodUsage{key, cx.app().now(), range, PodUsage{}};
        cx.notify();
        return;
    }
    PodUsage usage = std::move(*outcome);
    // Without an endpoint the history is built here from the samples of successive fetches, kept
    // per pod and container.
    if (!usage.endpoint) {
        for (auto& c : usage.containers) {
            auto& ring = s.usage_history[{key, c.name}];
            // A sample is kept only when both figures are present, so CPU and memory stay paired.
            // At the cap of 240 the oldest go first; at 15 s apart that spans 3600 s, one hour.
            if (c.cpu && c.memory) {
                ring.emplace_back(*c.cpu, *c.memory);
                while (ring.size() > kUsageHistoryCap) ring.pop_front();
            }
            // The whole ring is copied out even when this fetch added nothing, so one missing
            // sample does not blank the bars.
            c.cpu_history.clear();
            c.memory_history.clear();
            for (const auto& [cpu, memory] : ring) {
                c.cpu_history.push_back(cpu);
                c.memory_history.push_back(memory);
            }
        }
    }
    s.pod_usage = AppliedPodUsage{key, cx.app().now(), range, std::move(usage)};
    cx.notify();
}

const PodUsage* pod_usage_of(const PodUsageState* s, const Workspace& ws, const kube::ResourceRow& pod) {
    if (!s || !s->pod_usage || !s->pod_usage->usage) return nullptr;
    if (s->pod_usage->key != pod_usage_key(ws, pod)) return nullptr;
    return &*s->pod_usage->usage;
}

// Compares the pod but not the range, so a fetch for any range of this pod counts as loading.
bool pod_usage_loading(const PodUsageState* s, const Workspace& ws, const kube::ResourceRow& pod) {
    if (!s) return false;
    const PodUsage* u = pod_usage_of(s, ws, pod);
    if (u && !u->containers.empty()) return false;
    const PodUsageKey key = pod_usage_key(ws, pod);
    return s->usage_in_flight && s->usage_in_flight->first == key && s->prometheus_targets.count(key.context) > 0;
}

}  // namespace kelmo::app
