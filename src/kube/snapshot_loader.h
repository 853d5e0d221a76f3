#pragma once
// One snapshot load of a context: two concurrent batches of lists, a first
// partial snapshot after the first and the complete one after the second,
// all sent into a channel the caller owns.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/channel.h"
#include "core/result.h"
#include "core/task.h"
#include "kube/cluster_snapshot.h"
#include "kube/kube_api.h"

namespace kelmo::kube {

using SnapshotResult = Result<ClusterSnapshot>;
using SnapshotSender = core::Sender<SnapshotResult>;
// The rows a load before left, by kind (see SnapshotDeps::previous).
using PreviousRows = std::map<ResourceKind, RowList>;

// What one load may hold: each listed object (and a kubelet's summary) at
// most `object_bytes`, and all its answers together `total_bytes`; a list
// past either fails with its own error text, and the load goes on.
struct SnapshotLimits {
    std::size_t object_bytes = kListedObjectLimit;
    std::size_t total_bytes = kSnapshotAnswerLimit;
};

struct SnapshotDeps {
    // The context's connected API (the client cache in the program, a fake in tests).
    std::function<core::Task<Result<std::shared_ptr<KubeApi>>>(std::string context)> connect;
    // The demo cluster's complete snapshot.
    std::function<ClusterSnapshot()> demo_snapshot;
    SnapshotLimits limits;
    // The rows shown for this context from the load before, by kind: an
    // object listed again word for word takes the object held there over,
    // so a refresh holds the unchanged objects' texts once. Each kind's rows
    // are let go as soon as its list is read.
    PreviousRows previous;
};

// The program's connection: the client cache's ordinary client of the context.
core::Task<Result<std::shared_ptr<KubeApi>>> connect_with_client_cache(std::string context);

core::Task<void> load_snapshot(std::string context, SnapshotSender sender, bool demo, SnapshotDeps deps);

// How many kinds a complete load lists (its two batches).
std::size_t snapshot_list_count();

}  // namespace kelmo::kube
