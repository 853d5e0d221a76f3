#include "app/mesh/mesh_rekey.h"

#include <optional>

namespace kelmo::app {

namespace {

// The position in `new_contexts` of the old context at `old_index` (first
// exact name match); none when it lies past the old list or is gone.
std::optional<std::size_t> new_position(std::size_t old_index, const std::vector<kube::ContextInfo>& old_contexts,
                                        const std::vector<kube::ContextInfo>& new_contexts) {
    if (old_index >= old_contexts.size()) return std::nullopt;
    const auto& name = old_contexts[old_index].name;
    for (std::size_t i = 0; i < new_contexts.size(); ++i)
        if (new_contexts[i].name == name) return i;
    return std::nullopt;
}

}  // namespace

std::vector<std::size_t> remap_context_indices(const std::vector<std::size_t>& old_indices,
                                               const std::vector<kube::ContextInfo>& old_contexts,
                                               const std::vector<kube::ContextInfo>& new_contexts) {
    std::vector<std::size_t> out;
    out.reserve(old_indices.size());
    for (const auto i : old_indices)
        if (const auto at = new_position(i, old_contexts, new_contexts)) out.push_back(*at);
    return out;
}

void remap_context_snapshots(MeshSnapshots&& old_snapshots, const std::vector<kube::ContextInfo>& old_contexts,
                             const std::vector<kube::ContextInfo>& new_contexts, MeshSnapshots& out) {
    for (auto& [index, snapshot] : old_snapshots)
        if (const auto at = new_position(index, old_contexts, new_contexts)) out[*at] = std::move(snapshot);
    // What stayed behind (gone contexts) is released with the old map.
    old_snapshots.clear();
}

}  // namespace kelmo::app
