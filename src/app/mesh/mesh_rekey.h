#pragma once
// Carries the mesh over a reload of the kubeconfig files: contexts are kept
// by name, so one still listed keeps its place and its snapshot wherever it
// moved, and one that is gone (or renamed) leaves both.
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "kube/cluster_snapshot.h"
#include "kube/context_list.h"

namespace kelmo::app {

using MeshSnapshots = std::unordered_map<std::size_t, std::shared_ptr<const kube::ClusterSnapshot>>;

// The new position of each old one, in the old order; positions past the old
// list and names the new list lacks add nothing.
std::vector<std::size_t> remap_context_indices(const std::vector<std::size_t>& old_indices,
                                               const std::vector<kube::ContextInfo>& old_contexts,
                                               const std::vector<kube::ContextInfo>& new_contexts);

// Moves every snapshot whose context is still listed into `out` under its new
// position (a later one replaces an earlier one there); the rest are released.
void remap_context_snapshots(MeshSnapshots&& old_snapshots, const std::vector<kube::ContextInfo>& old_contexts,
                             const std::vector<kube::ContextInfo>& new_contexts, MeshSnapshots& out);

}  // namespace kelmo::app
