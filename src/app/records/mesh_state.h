#pragma once
// The mesh's part of the workspace: the last snapshot and the last error of
// each joined context (by context index), and which context each shown row
// came from.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "kube/cluster_snapshot.h"

namespace kelmo::app {

using RowOrigins = std::unordered_map<std::string, std::size_t>;

struct MeshState {
    std::unordered_map<std::size_t, std::shared_ptr<const kube::ClusterSnapshot>> snapshots;
    std::map<std::size_t, std::string> errors;  // ascending context index
    std::shared_ptr<const RowOrigins> row_origins = std::make_shared<const RowOrigins>();
};

}  // namespace kelmo::app
