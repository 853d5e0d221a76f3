/*
 * Deletes a Helm release straight through the Kubernetes API. uninstall_release resolves a context
 * to a client and hands over to uninstall_release_with, which lists the stored revisions, turns
 * the newest one's manifest into sorted objects, marks that revision, deletes the objects and then
 * removes the revision Secrets. The order matters: the checks that can refuse the job run before
 * the first write, and the Secrets go last because they are what a later run needs to find the
 * release again.
 */
#include "kube/helm_ops/release_uninstall.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "kube/client_cache.h"
#include "kube/helm_ops/manifest_objects.h"
#include "kube/helm_ops/object_api.h"
#include "kube/helm_ops/release_revisions.h"
#include "kube/helm_release.h"
#include "kube/helm_revision.h"
#include "kube/kube_calls.h"
#include "kube/kube_client.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

// An entry's index is its sort key, so moving a line changes the deletion order: Service is 3,
// Deployment 8, ConfigMap 25. The array size is written out, so adding a kind means raising 36 as
// well.
constexpr std::array<std::string_view, 36> kKindOrder = {
    "APIService", "Ingress", "IngressClass", "Service", "CronJob", "Job", "StatefulSet", "HorizontalPodAutoscaler",
    "Deployment", "ReplicaSet", "ReplicationController", "Pod", "DaemonSet", "RoleBindingList", "RoleBinding",
    "RoleList", "Role", "ClusterRoleBindingList", "ClusterRoleBinding", "ClusterRoleList", "ClusterRole",
    "CustomResourceDefinition", "PersistentVolumeClaim", "PersistentVolume", "StorageClass", "ConfigMap", "SecretList",
    "Secret", "ServiceAccount", "PodDisruptionBudget", "PodSecurityPolicy", "LimitRange", "ResourceQuota",
    "NetworkPolicy", "Namespace", "PriorityClass"};

// Edits the record in place. The guards matter because operator[] with a string key throws on an
// array or a scalar; a record without an "info" object stays unchanged.
void mark_uninstalling(Json& record) {
    if (!record.is_object()) return;
    auto info = record.find("info");
    if (info == record.end() || !info->is_object()) return;
    (*info)["status"] = "uninstalling";
    (*info)["deleted"] = now_rfc3339();
    (*info)["description"] = "Deletion in progress (or silently failed)";
}

}  // namespace

std::size_t uninstall_kind_position(std::string_view kind) {
    for (std::size_t i = 0; i < kKindOrder.size(); ++i)
        if (kKindOrder[i] == kind) return i;
    // One past the last index, 36, so unlisted kinds share a position behind PriorityClass at 35.
    // The comparison above is exact, including case.
    return kKindOrder.size();
}

void order_for_uninstall(std::vector<ManifestObject>& objects) {
    std::stable_sort(objects.begin(), objects.end(), [](const ManifestObject& a, const ManifestObject& b) {
        return uninstall_kind_position(a.kind) < uninstall_kind_position(b.kind);
    });
}

core::Task<ReleaseActionResult> uninstall_release_with(std::shared_ptr<KubeClient> client, std::string ns,
                                                       std::string release) {
    auto listing = list_release_revisions(client, ns, release);
    auto listed = co_await std::move(listing);
    if (!listed) co_return std::move(listed).error();
    // This also guards the front() call below, which needs a non-empty list.
    if (listed->empty()) co_return Error("release " + release + " not found");
    // The first entry is taken as the newest, so this relies on the order of the listing. It is a
    // copy and stays valid for the rest of the coroutine.
    const StoredRevision newest = listed->front();
    // Must stay ahead of the first write, since NeedsHelm promises that nothing was changed.
    for (const auto& e : release_hook_events(newest.revision.release))
        if (e == "pre-delete" || e == "post-delete") co_return NeedsHelm{release + " has " + e + " hooks"};
    // Splitting before the marking means a manifest that cannot be split leaves the stored status
    // as it was.
    auto objects = split_manifest(release_manifest(newest.revision.release));
    if (!objects) co_return std::move(objects).error();
    order_for_uninstall(*objects);

    Json marked = newest.revision.release;
    mark_uninstalling(marked);
    auto marking = update_release_record(client, ns, newest.secret, std::move(marked));
    Status mark = co_await std::move(marking);
    // If the mark cannot be stored, the run ends with no object deleted.
    if (!mark) co_return std::move(mark).error();

    ReleaseActionOutcome outcome;
    std::vector<std::string> failures;
    ResolvedApiCache cache;
    for (const auto& m : *objects) {
        if (kept_by_policy(m.object)) {
            outcome.kept.push_back(m.kind + " " + m.name);
            continue;
        }
        auto resolving = resolve_object_api(cache, client, m);
        auto api = co_await std::move(resolving);
        if (!api) {
            // A failure is noted and the loop goes on, so one bad object does not hold up the ones
            // after it.
            failures.push_back(api.error().chain());
            continue;
        }
        const ObjectIdentity key = object_api_target(m, ns, api->namespaced);
        auto deleting = delete_object(client, object_path(*api, key.ns, m.name), DeleteOptions{std::nullopt, "Background"});
        ApiResponse gone = co_await std::move(deleting);
        // A 404 counts neither as deleted nor as a failure: the object is already gone, which lets
        // a repeated run pass over what an earlier one removed.
        if (gone.body)
            ++outcome.deleted;
        else if (gone.status != 404)
            failures.push_back(m.kind + " " + m.name + ": " + gone.body.error().chain());
    }
    // Returning here keeps the revision Secrets, so the release can still be listed and
    // uninstalled again.
    if (!failures.empty()) {
        std::string joined;
        for (const auto& f : failures) joined += (joined.empty() ? "" : "; ") + f;
        co_return Error("failed to delete release " + release + ": " + joined);
    }

    // Listed afresh, so the loop works on the revisions stored now and not on the list from before
    // the deletions.
    auto relisting = list_release_revisions(client, ns, release);
    auto relisted = co_await std::move(relisting);
    if (!relisted) co_return std::move(relisted).error();
    for (const auto& s : *relisted) {
        const std::string name = s.revision.secret_name;
        // A nameless entry would turn the path into the collection's.
        if (name.empty()) continue;
        KubeRequest req;
        req.method = "DELETE";
        req.path = fmt::format("/api/v1/namespaces/{}/secrets/{}", path_segment(ns), path_segment(name));
        auto deleting = client->request_json(std::move(req));
        ApiResponse gone = co_await std::move(deleting);
        // The first failure other than 404 ends the loop, and the Secrets after it in the list
        // stay.
        if (!gone.body && gone.status != 404)
            co_return Error("deleting release record " + name).with_cause(gone.body.error().chain());
    }
    outcome.message = "Uninstalled " + release;
    co_return outcome;
}

core::Task<ReleaseActionResult> uninstall_release(std::string context, std::string ns, std::string release) {
    auto connecting = client_for_context(std::move(context));
    auto clients = co_await std::move(connecting);
    if (!clients) co_return std::move(clients).error();
    auto removing = uninstall_release_with(clients->client, std::move(ns), std::move(release));
    co_return co_await std::move(removing);
}

}  // namespace kelmo::kube
