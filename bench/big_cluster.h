/*
 * Fills a local test server with objects, runs the application's own snapshot loader against it
 * and keeps the result for the benchmarks to share.
 */
#pragma once
// One snapshot of a 5,000-pod, 500-deployment, 100-node cluster with
// services, config maps and secrets, loaded once from the test API server.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/channel.h"
#include "core/task.h"
#include "big_cluster_objects.h"
#include "kube/snapshot_loader.h"
#include "support/kube_api_server.h"

namespace kelmo::bench {

using Json = nlohmann::ordered_json;
using kelmo::kube::ClusterSnapshot;

struct Cluster {
    kelmo::test::KubeApiServer server;
    ClusterSnapshot snapshot;

    Cluster() {
        add_big_cluster_objects(server, 5000);
        // The process id keeps runs at the same time from overwriting each other's config.
        auto dir = std::filesystem::temp_directory_path() / ("kelmo-bench-engines-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ::setenv("KUBECONFIG", server.write_kubeconfig((dir / "config").string()).c_str(), 1);
        kelmo::kube::SnapshotDeps deps;
        deps.connect = kelmo::kube::connect_with_client_cache;
        auto [tx, rx] = kelmo::core::channel<kelmo::kube::SnapshotResult>();
        kelmo::core::block_on(kelmo::kube::load_snapshot("kelmo-test", std::move(tx), false, deps));
        // The load has finished by now, so this only empties the queue. The last good result wins,
        // and failed ones are passed over.
        while (auto r = rx.try_recv()) {
            if (!r.has_value()) break;
            if ((*r).ok()) snapshot = std::move(**r);
        }
    }
};

// Built on the first call, which pays for the whole load; later calls return the same object, so
// copy the snapshot before changing it.
inline Cluster& big_cluster() {
    static Cluster c;
    return c;
}

}  // namespace kelmo::bench
