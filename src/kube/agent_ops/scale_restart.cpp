/*
 * Scales a workload or restarts its rollout with a single merge patch. Both operations first
 * resolve the kind the user typed and refuse a type that can't take the operation, so a wrong kind
 * never reaches the patch. The reply pairs a line of text with JSON data that starts with the same
 * head for both.
 */
#include "kube/agent_ops/scale_restart.h"

#include <chrono>

#include "core/rfc3339.h"
#include "kube/agent_ops/api_failure.h"
#include "kube/agent_ops/type_paths.h"
#include "kube/kube_client.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

// A merge patch changes only the members it names, so the rest of the object stays as it is.
constexpr const char* kMergePatch = "application/merge-patch+json";

// The namespace is null for a cluster-scoped type, even when the caller passed one.
Json result_head(const ApiResourceInfo& type, const std::string& name, const std::string& ns) {
    Json data = Json::object();
    data["kind"] = type.kind;
    data["name"] = name;
    data["namespace"] = type.namespaced ? Json(ns) : Json(nullptr);
    return data;
}

}  // namespace

// Nanoseconds are the finest fraction that can appear; Auto then decides how many digits are
// written.
std::string restart_time_text() {
    const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    return core::format_rfc3339(core::UtcTime(now), core::Rfc3339Fraction::Auto, core::Rfc3339Zone::NumericOffset);
}

// Relies on the scalable mark from discovery, so a custom resource with a scale subresource passes
// as well.
core::Task<OpResult<ApiResourceInfo>> resolve_scale_target(std::shared_ptr<KubeClient> client, std::string context,
                                                           std::string kind) {
    auto call_25 = resolve_resource_type(std::move(client), std::move(context), std::move(kind));
    auto type = co_await std::move(call_25);
    if (!type) co_return std::move(type).error();
    if (!type->scalable) co_return plain_error(type->plural + " can't be scaled (it has no scale subresource)");
    co_return std::move(*type);
}

// Checks the group along with the kind, so a custom resource that is also called Deployment in
// another group is refused.
core::Task<OpResult<ApiResourceInfo>> resolve_restart_target(std::shared_ptr<KubeClient> client, std::string context,
                                                             std::string kind) {
    auto call_26 = resolve_resource_type(std::move(client), std::move(context), std::move(kind));
    auto type = co_await std::move(call_26);
    if (!type) co_return std::move(type).error();
    const bool ok = type->group == "apps" &&
                    (type->kind == "Deployment" || type->kind == "StatefulSet" || type->kind == "DaemonSet");
    if (!ok) co_return plain_error("restart works on deployments, statefulsets and daemonsets, not " + type->plural);
    co_return std::move(*type);
}

core::Task<OpResult<OpReply>> agent_scale(std::shared_ptr<KubeClient> client, std::string context, std::string kind,
                                          std::string ns, std::string name, std::int32_t replicas) {
    // The client is copied, not moved, because the patch below still needs it.
    auto call_27 = resolve_scale_target(client, context, kind);
    auto type = co_await std::move(call_27);
    if (!type) co_return std::move(type).error();
    // For 3 replicas the body is {"spec":{"replicas":3}}. It goes to the object's path plus
    // "/scale", so the server changes the count through the subresource.
    Json patch = {{"spec", {{"replicas", replicas}}}};
    auto call_28 = send_api_request(client, "PATCH", object_path(*type, ns, name) + "/scale", patch.dump(),
                                            kMergePatch, kJsonAccept);
    auto answer = co_await std::move(call_28);
    if (auto* failure = std::get_if<ApiFailure>(&answer))
        co_return map_api_error(*failure, object_description(*type, name));
    // The data repeats the requested count, not one read from the answer, and says nothing about
    // whether the pods are running yet.
    Json data = result_head(*type, name, ns);
    data["replicas"] = replicas;
    co_return OpReply{type_display_name(*type) + "/" + name + " scaled to " + std::to_string(replicas) + "\n",
                      std::move(data)};
}

core::Task<OpResult<OpReply>> agent_restart(std::shared_ptr<KubeClient> client, std::string context, std::string kind,
                                            std::string ns, std::string name) {
    auto call_29 = resolve_restart_target(client, context, kind);
    auto type = co_await std::move(call_29);
    if (!type) co_return std::move(type).error();
    // Taken once, so the annotation and the reply carry the same time.
    const std::string at = restart_time_text();
    // A changed annotation in the pod template makes the controller roll out new pods, although
    // nothing else in the template differs. The merge keeps the template's other annotations.
    Json patch = {{"spec", {{"template", {{"metadata", {{"annotations", {{"kubectl.kubernetes.io/restartedAt", at}}}}}}}}}};
    auto call_30 = send_api_request(client, "PATCH", object_path(*type, ns, name), patch.dump(), kMergePatch,
                                            kJsonAccept);
    auto answer = co_await std::move(call_30);
    if (auto* failure = std::get_if<ApiFailure>(&answer))
        co_return map_api_error(*failure, object_description(*type, name));
    Json data = result_head(*type, name, ns);
    data["restartedAt"] = at;
    // Success means that the server accepted the stamp; the rollout itself is not awaited.
    co_return OpReply{type_display_name(*type) + "/" + name + " restarted\n", std::move(data)};
}

}  // namespace kelmo::kube
