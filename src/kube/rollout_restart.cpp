/*
 * Restarts a workload by patching an annotation of its pod template with the current time; the
 * changed template makes the controller roll out new pods. rollout_restart is the entry that
 * handles the demo case, finds the client and passes the write gate, then hands over to
 * rollout_restart_with, which builds and sends the request. The latter makes no write check of its
 * own, so its callers must have made it.
 */
#include "kube/rollout_restart.h"

#include <fmt/format.h>

#include "kube/actions/write_guard.h"
#include "kube/client_cache.h"
#include "kube/kube_client.h"
#include "kube/utc_time.h"

namespace kelmo::kube {
namespace {

const char* plural_of(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::Deployments: return "deployments";
        case ResourceKind::DaemonSets: return "daemonsets";
        case ResourceKind::StatefulSets: return "statefulsets";
        // Null marks a kind that cannot be restarted; the caller tests it before it formats a
        // path.
        default: return nullptr;
    }
}

}  // namespace

std::string restart_timestamp(std::chrono::system_clock::time_point now) { return utc_offset_timestamp(now); }

std::string restart_patch_body(const std::string& timestamp) {
    // A merge patch changes only the members it names, so the template's other annotations and the
    // rest of the spec stay as they are.
    nlohmann::ordered_json body = {
        {"spec", {{"template", {{"metadata", {{"annotations", {{"kubectl.kubernetes.io/restartedAt", timestamp}}}}}}}}}};
    return body.dump();
}

core::Task<Status> rollout_restart_with(std::shared_ptr<KubeClient> client, ResourceKind kind, std::string ns,
                                        std::string name, std::chrono::system_clock::time_point now) {
    std::string body = restart_patch_body(restart_timestamp(now));
    const char* plural = plural_of(kind);
    if (!plural) co_return Error("rollout restart is only supported for Deployments, StatefulSets, and DaemonSets");
    KubeRequest req;
    req.method = "PATCH";
    req.path = fmt::format("/apis/apps/v1/namespaces/{}/{}/{}?fieldManager=kelmo-ide", path_segment(ns), plural,
                           path_segment(name));
    req.content_type = "application/merge-patch+json";
    req.body = std::move(body);
    auto sending = client->request_json(std::move(req));
    ApiResponse r = co_await std::move(sending);
    if (!r.body) co_return std::move(r.body).error();
    // An answer that succeeds but holds no JSON object, such as a list or a bare text, counts as a
    // failure.
    if (!r.body->is_object()) co_return Error("the server's answer is not an object");
    co_return Status{};
}

core::Task<Status> rollout_restart(std::string context, bool demo, ResourceKind kind, std::string ns, std::string name) {
    // The demo reports success before any client is looked up, so nothing is sent.
    if (demo) co_return Status{};
    // `context` is copied here, not moved, because check_write needs it afterwards.
    auto connecting = client_for_context(context);
    auto clients = co_await std::move(connecting);
    if (!clients) co_return std::move(clients).error();
    // The callers check the read-only switches too; this gate is the one every
    // write to a cluster passes, so a caller that forgets cannot write.
    if (auto allowed = check_write(context); !allowed) co_return allowed;
    auto restarting = rollout_restart_with(clients->client, kind, std::move(ns), std::move(name),
                                           std::chrono::system_clock::now());
    Status done = co_await std::move(restarting);
    co_return done;
}

}  // namespace kelmo::kube
