#pragma once
// The one snapshot that stands for every loaded mesh context: rows copied
// context by context in mesh order (a repeated key gets "context/" in front),
// summed counters, the namespace union, events newest first.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/records/mesh_state.h"
#include "kube/cluster_snapshot.h"
#include "kube/context_list.h"

namespace kelmo::app {

struct JoinedContext {
    std::string name;
    std::size_t index = 0;
    const kube::ClusterSnapshot* snapshot = nullptr;
};

struct MeshJoin {
    kube::ClusterSnapshot snapshot;
    std::shared_ptr<const RowOrigins> origins;
};

MeshJoin join_mesh_snapshots(const std::vector<JoinedContext>& joined);
// The key that a row of context `index` (named `context`) has in the join:
// its own, or with the context's name in front when an earlier context took it.
std::string joined_row_key(const RowOrigins& origins, std::size_t index, std::string_view context, const std::string& key);
// "name: error" per failed context, in index order ("?" for a stale index).
std::vector<std::string> mesh_error_lines(const std::map<std::size_t, std::string>& errors,
                                          const std::vector<kube::ContextInfo>& contexts);

}  // namespace kelmo::app
