#pragma once
// Small calls on top of KubeClient that several views share: delete with a
// grace period and propagation policy, and the proxy paths of nodes and
// services.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/task.h"
#include "kube/kube_api.h"

namespace kelmo::kube {

class KubeClient;

struct DeleteOptions {
    std::optional<std::int64_t> grace_period_seconds;
    std::optional<std::string> propagation_policy;  // "Foreground", "Background" or "Orphan"
};

// The DeleteOptions body the API server reads.
std::string delete_options_body(const DeleteOptions& options);
// DELETE of an object path (already encoded); the answer's JSON or its Status text.
core::Task<ApiResponse> delete_object(std::shared_ptr<KubeClient> client, std::string path, DeleteOptions options);

enum class PatchType { Merge, StrategicMerge, Json, Apply };

// The Content-Type of a patch type.
const char* patch_content_type(PatchType type);
// PATCH of an object path (already encoded) under a field manager (none when
// empty; server-side apply needs one); force takes over conflicting fields on apply.
core::Task<ApiResponse> patch_object(std::shared_ptr<KubeClient> client, std::string path, PatchType type, std::string body,
                                     std::string field_manager, bool force = false);

// GET through the API server's proxy to a node's kubelet or to a service;
// rest is the path below the proxy ("/stats/summary", "/metrics?x=1"), sent
// as given. A service port may be a name or a number, optionally "https:".
std::string node_proxy_path(std::string_view node, std::string_view rest);
std::string service_proxy_path(std::string_view ns, std::string_view service, std::string_view port, std::string_view rest);

}  // namespace kelmo::kube
