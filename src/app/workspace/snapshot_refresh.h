#pragma once
// The decisions of the snapshot refresh: when an automatic reload is due, and
// what a newer snapshot of the same context takes over from the shown one.
#include <cstdint>
#include <cstddef>
#include <vector>

#include "kube/cluster_snapshot.h"
#include "kube/context_list.h"

namespace kelmo::app {

// Whether the scope holds a real cluster: without mesh, the current context
// is inside the list and not the demo; with mesh, some mesh index is outside
// the list or names a context that is not the demo.
bool scope_has_real_cluster(const std::vector<kube::ContextInfo>& contexts, std::size_t index,
                            const std::vector<std::size_t>& mesh);

struct RefreshInputs {
    std::uint32_t waited_secs = 0;   // the interval the loop waited for
    std::uint32_t current_secs = 0;  // the setting now
    bool live_refresh = true;
    bool loading = false;
    bool in_flight = false;
    bool real_cluster = false;
};
bool refresh_due(const RefreshInputs& in);

// `next` is for the same context as `current`: kinds it lacks keep the shown
// rows, and without a CustomResourceDefinitions list it keeps seven overview
// counters of the shown summary. The rows move over: `current` is about to be
// replaced, and a copy of a big cluster's lists costs a second snapshot.
void carry_over_missing(kube::ClusterSnapshot& current, kube::ClusterSnapshot& next);

}  // namespace kelmo::app
