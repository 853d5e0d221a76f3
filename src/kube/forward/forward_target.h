#pragma once
// Which pod and container port a pod forward ends at: a Pod directly, a
// Service through its selector and port list, any other kind with a label
// selector at /spec/selector through that selector. Every run reads the
// cluster afresh.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"
#include "core/task.h"
#include "kube/kubeconfig.h"
#include "kube/resource_kind.h"

namespace kelmo::kube {

class KubeClient;
struct PodForwardRequest;

// (pod name, container port).
using ForwardTarget = std::pair<std::string, std::uint16_t>;

// A Service port's target: a number (kept wide so bad values can be told
// apart) or a container port name.
using ServicePortTarget = std::variant<std::int64_t, std::string>;

core::Task<Result<ForwardTarget>> resolve_forward_target(std::shared_ptr<KubeClient> client, PodForwardRequest request);

// The running pod to use: ready first, then oldest, then by name.
std::optional<Json> pick_forward_pod(const std::vector<Json>& pods);
Result<ServicePortTarget> service_target_port(const Json& service, std::uint16_t port);
Result<std::uint16_t> container_port_for(const Json& pod, const ServicePortTarget& target);
std::string selector_map_string(const std::map<std::string, std::string>& labels);
Result<std::string> label_selector_string(const Json& selector);

// Running and not being deleted.
bool pod_is_running(const Json& pod);
// Its status holds the condition Ready = True (members of another type read as absent).
bool pod_is_ready(const Json& pod);
// The API path of a namespaced object of a built-in kind; none for kinds
// without API coordinates.
std::optional<std::string> namespaced_object_path(ResourceKind kind, const std::string& ns, const std::string& name);

// One GET: the object, none for a 404 when absent_ok, or the server's
// message (the client's description when there was no answer).
core::Task<Result<std::optional<Json>>> read_object(std::shared_ptr<KubeClient> client, std::string path, bool absent_ok);
core::Task<Result<std::vector<Json>>> list_pods(std::shared_ptr<KubeClient> client, std::string ns, std::string selector);

}  // namespace kelmo::kube
