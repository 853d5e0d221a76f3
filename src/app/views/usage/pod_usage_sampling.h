#pragma once
// Keeping the selected pod's usage record fresh while the inspector's
// Overview tab shows it: a fetch when the last outcome is 15 s old, one at
// a time, applied on the UI thread.
#include <chrono>

#include "app/views/usage/pod_usage_state.h"
#include "core/result.h"
#include "kube/metrics/usage_records.h"
#include "kube/resource_row.h"

namespace kelmo::gui {
class App;
template <class T>
class Context;
}

namespace kelmo::app {

class Workspace;

// The workspace window's usage state, made on first use; none before.
PodUsageState& pod_usage_state(gui::App& app, gui::EntityId workspace);
PodUsageState& pod_usage_state(gui::Context<Workspace>& cx);
const PodUsageState* find_pod_usage_state(gui::App& app, gui::EntityId workspace);
PodUsageKey pod_usage_key(const Workspace& ws, const kube::ResourceRow& pod);

// Called once a render with the selection known; starts a fetch when due.
void ensure_pod_usage(Workspace& ws, gui::Context<Workspace>& cx);
void apply_pod_usage(Workspace& ws, gui::Context<Workspace>& cx, const PodUsageKey& key, kube::UsageRange range,
                     Result<kube::PodUsage> outcome);

// The record shown for the pod, when the last outcome is the pod's.
const kube::PodUsage* pod_usage_of(const PodUsageState* s, const Workspace& ws, const kube::ResourceRow& pod);
// The pod has no record with containers yet, its fetch runs, and the
// context was searched for Prometheus before (no placeholder on a first fetch).
bool pod_usage_loading(const PodUsageState* s, const Workspace& ws, const kube::ResourceRow& pod);

}  // namespace kelmo::app
