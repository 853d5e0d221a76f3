#pragma once
// One snapshot of a 5,000-pod, 500-deployment, 100-node cluster with
// services, config maps and secrets, loaded once from the test API server.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/channel.h"
#include "core/task.h"
#include "kube/snapshot_loader.h"
#include "support/kube_api_server.h"

namespace kelmo::bench {

using Json = nlohmann::ordered_json;
using kelmo::kube::ClusterSnapshot;

struct Cluster {
    kelmo::test::KubeApiServer server;
    ClusterSnapshot snapshot;

    Cluster() {
        for (int n = 0; n < 100; ++n)
            server.add({{"apiVersion", "v1"},
                        {"kind", "Node"},
                        {"metadata", {{"name", "node-" + std::to_string(n)}, {"uid", "n" + std::to_string(n)}}},
                        {"status", {{"capacity", {{"cpu", "8"}, {"memory", "32Gi"}}},
                                    {"conditions", Json::array({{{"type", "Ready"}, {"status", "True"}}})}}}});
        for (int d = 0; d < 500; ++d) {
            const std::string app = "app-" + std::to_string(d);
            const std::string ns = "ns-" + std::to_string(d % 20);
            server.add({{"apiVersion", "apps/v1"},
                        {"kind", "Deployment"},
                        {"metadata", {{"name", app}, {"namespace", ns}, {"uid", "d" + std::to_string(d)}}},
                        {"spec", {{"replicas", 10},
                                  {"selector", {{"matchLabels", {{"app", app}}}}},
                                  {"template", {{"metadata", {{"labels", {{"app", app}}}}},
                                                {"spec", {{"containers", Json::array({{{"name", "c"}, {"image", "img:1"},
                                                    {"envFrom", Json::array({{{"configMapRef", {{"name", app + "-config"}}}}})}}})}}}}}}},
                        {"status", {{"readyReplicas", d % 17 == 0 ? 7 : 10}, {"replicas", 10}}}});
            server.add({{"apiVersion", "v1"},
                        {"kind", "Service"},
                        {"metadata", {{"name", app}, {"namespace", ns}}},
                        {"spec", {{"selector", {{"app", app}}}, {"ports", Json::array({{{"port", 80}}})}}}});
            server.add({{"apiVersion", "v1"},
                        {"kind", "ConfigMap"},
                        {"metadata", {{"name", app + "-config"}, {"namespace", ns}}},
                        {"data", {{"MODE", "prod"}}}});
            server.add({{"apiVersion", "v1"},
                        {"kind", "Secret"},
                        {"metadata", {{"name", app + "-token"}, {"namespace", ns}}},
                        {"type", "Opaque"},
                        {"data", {{"token", "c2VjcmV0"}}}});
        }
        for (int p = 0; p < 5000; ++p) {
            const std::string app = "app-" + std::to_string(p / 10);
            server.add({{"apiVersion", "v1"},
                        {"kind", "Pod"},
                        {"metadata",
                         {{"name", app + "-7d9f-" + std::to_string(p)},
                          {"namespace", "ns-" + std::to_string((p / 10) % 20)},
                          {"labels", {{"app", app}}},
                          {"ownerReferences", Json::array({{{"kind", "ReplicaSet"}, {"name", app + "-7d9f"}, {"controller", true}}})},
                          {"creationTimestamp", "2026-01-01T00:00:00Z"}}},
                        {"spec", {{"nodeName", "node-" + std::to_string(p % 100)},
                                  {"containers", Json::array({{{"name", "c"}, {"image", "img:1"},
                                                                {"resources", {{"requests", {{"cpu", "100m"}, {"memory", "128Mi"}}}}}}})}}},
                        {"status", {{"phase", p % 97 == 0 ? "Pending" : "Running"},
                                    {"containerStatuses", Json::array({{{"name", "c"}, {"ready", p % 97 != 0}, {"restartCount", p % 13},
                                                                        {"state", {{"running", Json::object()}}}}})}}}});
        }
        auto dir = std::filesystem::temp_directory_path() / ("kelmo-bench-engines-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ::setenv("KUBECONFIG", server.write_kubeconfig((dir / "config").string()).c_str(), 1);
        kelmo::kube::SnapshotDeps deps;
        deps.connect = kelmo::kube::connect_with_client_cache;
        auto [tx, rx] = kelmo::core::channel<kelmo::kube::SnapshotResult>();
        kelmo::core::block_on(kelmo::kube::load_snapshot("kelmo-test", std::move(tx), false, deps));
        while (auto r = rx.try_recv()) {
            if (!r.has_value()) break;
            if ((*r).ok()) snapshot = std::move(**r);
        }
    }
};

inline Cluster& big_cluster() {
    static Cluster c;
    return c;
}

}  // namespace kelmo::bench
