#include "kube/actions/object_patches.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kube/actions/action_request.h"
#include "kube/actions/api_kinds.h"
#include "kube/client_cache.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

// Connects, then sends one guarded patch of the path; the answer is dropped.
core::Task<Status> send_patch(std::string context, std::string path, std::string content_type, std::string body) {
    auto connecting = connect_context(context, false);
    auto clients = co_await std::move(connecting);
    if (!clients) co_return std::move(clients).error();
    KubeRequest req;
    req.method = "PATCH";
    req.path = std::move(path);
    req.content_type = std::move(content_type);
    req.body = std::move(body);
    auto patching = send_write(clients->client, std::move(context), std::move(req));
    ApiResponse r = co_await std::move(patching);
    if (!r.body) co_return std::move(r.body).error();
    co_return Status{};
}

}  // namespace

core::Task<Status> set_node_unschedulable(std::string context, std::string node, bool demo, bool unschedulable) {
    if (demo) co_return Status{};
    std::string path = "/api/v1/nodes/" + path_segment(node);
    auto patching = send_patch(std::move(context), std::move(path), "application/merge-patch+json",
                               Json{{"spec", {{"unschedulable", unschedulable}}}}.dump());
    Status done = co_await std::move(patching);
    co_return done;
}

core::Task<Status> set_cronjob_suspend(std::string context, std::string ns, std::string name, bool demo, bool suspend) {
    if (demo) co_return Status{};
    std::string path = fmt::format("/apis/batch/v1/namespaces/{}/cronjobs/{}", path_segment(ns), path_segment(name));
    auto patching = send_patch(std::move(context), std::move(path), "application/merge-patch+json",
                               Json{{"spec", {{"suspend", suspend}}}}.dump());
    Status done = co_await std::move(patching);
    co_return done;
}

Result<std::string> set_image_patch(ResourceKind kind, std::string_view container, std::string_view image, bool init) {
    const char* list = init ? "initContainers" : "containers";
    Json entry = Json::object();
    entry["name"] = std::string(container);
    entry["image"] = std::string(image);
    Json spec = {{list, Json::array({entry})}};
    switch (kind) {
        case ResourceKind::Pods: return Json{{"spec", spec}}.dump();
        case ResourceKind::Deployments:
        case ResourceKind::DaemonSets:
        case ResourceKind::StatefulSets: return Json{{"spec", {{"template", {{"spec", spec}}}}}}.dump();
        case ResourceKind::CronJobs:
            return Json{{"spec", {{"jobTemplate", {{"spec", {{"template", {{"spec", spec}}}}}}}}}}.dump();
        default: return Error(fmt::format("set image isn't supported for {}", view_title(kind)));
    }
}

core::Task<Status> set_container_image(std::string context, std::string ns, std::string name, std::string container,
                                       std::string image, ResourceKind kind, bool demo, bool init) {
    auto body = set_image_patch(kind, container, image, init);
    if (!body) co_return std::move(body).error();
    if (demo) co_return Status{};
    auto path = kind_object_path(kind, ns, name);
    if (!path) co_return Error("unsupported kind");
    auto patching = send_patch(std::move(context), std::move(*path), "application/strategic-merge-patch+json",
                               std::move(*body));
    Status done = co_await std::move(patching);
    co_return done;
}

core::Task<Status> scale_workload(std::string context, bool demo, ResourceKind kind, std::string ns, std::string name,
                                  std::int32_t replicas) {
    if (demo) co_return Status{};
    auto connecting = connect_context(context, false);
    auto clients = co_await std::move(connecting);
    if (!clients) co_return std::move(clients).error();
    // The kind is checked after connecting: an unreachable cluster says so first.
    if (kind != ResourceKind::Deployments && kind != ResourceKind::StatefulSets)
        co_return Error("scaling is only supported for Deployments and StatefulSets");
    KubeRequest req;
    req.method = "PATCH";
    req.path = *kind_object_path(kind, ns, name) + "?fieldManager=kelmo-ide";
    req.content_type = "application/merge-patch+json";
    req.body = Json{{"spec", {{"replicas", std::max<std::int32_t>(replicas, 0)}}}}.dump();
    auto patching = send_write(clients->client, std::move(context), std::move(req));
    ApiResponse r = co_await std::move(patching);
    if (!r.body) co_return std::move(r.body).error();
    co_return Status{};
}

}  // namespace kelmo::kube
