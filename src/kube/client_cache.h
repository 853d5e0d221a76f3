#pragma once
// The process-wide cache of connected clients: one slot per (context, mode),
// rebuilt when the kubeconfig files or the credential files they name change.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "core/task.h"
#include "kube/kube_client.h"

namespace kelmo::kube {

struct KubeClients {
    std::shared_ptr<KubeClient> client;
    std::string server;
};

core::Task<Result<KubeClients>> client_for_context(std::string context);
core::Task<Result<KubeClients>> stream_client_for_context(std::string context);
core::Task<Result<KubeClients>> connect_context(std::string context, bool streaming);

// Metadata-only digest of the kubeconfig files and the credential files they name.
std::uint64_t kubeconfig_fingerprint(const Kubeconfig& kubeconfig);
// KUBECONFIG's non-empty entries, split by the platform's path-list rule, appended to paths.
std::vector<std::string> append_kubeconfig_entries(std::vector<std::string> paths, std::string_view kubeconfig_value);
std::unordered_map<std::string, std::string> cluster_servers(const std::vector<Named<ClusterBody>>& clusters);

// Clients built so far, for tests of the cache.
std::uint64_t client_builds();

}  // namespace kelmo::kube
