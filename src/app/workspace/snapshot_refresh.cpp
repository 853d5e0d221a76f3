/*
 * Decides whether an automatic reload may run and fills the gaps of a newer snapshot from the
 * shown one.
 */
#include "app/workspace/snapshot_refresh.h"

namespace kelmo::app {

bool scope_has_real_cluster(const std::vector<kube::ContextInfo>& contexts, std::size_t index,
                            const std::vector<std::size_t>& mesh) {
    auto real = [&](std::size_t i) { return i >= contexts.size() || !contexts[i].demo; };
    // A mesh of fewer than two entries doesn't count as one, and the single index decides.
    if (mesh.size() >= 2) {
        for (auto i : mesh)
            if (real(i)) return true;
        return false;
    }
    return index < contexts.size() && !contexts[index].demo;
}

bool refresh_due(const RefreshInputs& in) {
    return in.waited_secs != 0 && in.current_secs != 0 && in.live_refresh && !in.loading && !in.in_flight &&
           in.real_cluster;
}

void carry_over_missing(kube::ClusterSnapshot& current, kube::ClusterSnapshot& next) {
    // Must be read before the loop: the merge may move the shown Crds list into next, after which
    // a missing list would look like a fetched one and the old counters would be lost.
    const bool had_crds = next.lists.contains(kube::ResourceKind::Crds);
    for (auto& [kind, rows] : current.lists)
        if (!next.lists.contains(kind)) next.lists.emplace(kind, std::move(rows));
    if (had_crds) return;
    const auto& from = current.summary;
    auto& to = next.summary;
    to.daemonsets_ready = from.daemonsets_ready;
    to.daemonsets = from.daemonsets;
    to.statefulsets_ready = from.statefulsets_ready;
    to.statefulsets = from.statefulsets;
    to.ingresses = from.ingresses;
    to.helm_releases = from.helm_releases;
    to.crds = from.crds;
}

}  // namespace kelmo::app
