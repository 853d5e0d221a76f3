/*
 * Rolls a release back through the Kubernetes API, without starting the helm program.
 * rollback_release finds the client for a context, and rollback_release_with runs the steps in a
 * fixed order: check the history, record a new revision, apply the target manifest, mark old
 * revisions superseded and the new one deployed. The checks that can refuse the action come before
 * the first write. apply_target does the object work and shares its client, discovery cache and
 * counts through ApplyState. Releases with rollback hooks are handed back as NeedsHelm.
 */
#include "kube/helm_ops/release_rollback.h"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <unordered_map>

#include "kube/client_cache.h"
#include "kube/helm_ops/manifest_objects.h"
#include "kube/helm_ops/object_api.h"
#include "kube/helm_ops/release_revisions.h"
#include "kube/helm_release.h"
#include "kube/kube_client.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

std::string unix_seconds_text() {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The manifest object as it is applied: stamped, in its effective namespace.
Json desired_object(const ManifestObject& m, const ObjectIdentity& key, bool namespaced, const std::string& release,
                    const std::string& ns) {
    // A copy is changed, so the parsed manifest stays as it was and can be used again.
    Json object = m.object;
    stamp_release_ownership(object, release, ns);
    // The body's namespace has to agree with the one in the request path, which is also built from
    // key.ns. Cluster-wide objects get none.
    if (namespaced && object.is_object() && object.contains("metadata") && object["metadata"].is_object())
        object["metadata"]["namespace"] = key.ns;
    return object;
}

Error client_failure(std::string message, const Error& cause) { return Error(std::move(message)).with_cause(cause.chain()); }

// The parameters are taken by value so they live in the coroutine frame until the request ends.
// The full ApiResponse is returned because callers tell a 404 from other failures by its status.
core::Task<ApiResponse> send(std::shared_ptr<KubeClient> client, std::string method, std::string path, std::string body,
                             std::string content_type = "application/json") {
    KubeRequest req;
    req.method = std::move(method);
    req.path = std::move(path);
    req.body = std::move(body);
    req.content_type = std::move(content_type);
    auto sending = client->request_json(std::move(req));
    co_return co_await std::move(sending);
}

// What one rollback shares between its apply steps. apply_target holds it by reference across
// awaits, so it must stay alive until that task is done.
struct ApplyState {
    std::shared_ptr<KubeClient> client;
    std::string ns, release;
    ResolvedApiCache cache;
    ReleaseActionOutcome outcome;
};

// Brings the target manifest into the cluster and removes what only the current one had.
core::Task<Status> apply_target(ApplyState& st, const std::vector<ManifestObject>& current,
                                const std::vector<ManifestObject>& target) {
    // The map points into current, which must therefore not change while this task runs. If two
    // entries have the same identity, the later one wins.
    std::map<ObjectIdentity, std::pair<const ManifestObject*, bool>> current_by_key;
    for (const auto& m : current) {
        auto resolving = resolve_object_api(st.cache, st.client, m);
        auto api = co_await std::move(resolving);
        // This loop sends no writes, so an unknown kind in the current manifest stops the action
        // before an object is touched.
        if (!api) co_return std::move(api).error();
        current_by_key[object_api_target(m, st.ns, api->namespaced)] = {&m, api->namespaced};
    }
    std::vector<ObjectIdentity> applied_keys;
    for (const auto& m : target) {
        auto resolving = resolve_object_api(st.cache, st.client, m);
        auto api = co_await std::move(resolving);
        // Target kinds are resolved one at a time, so objects ahead of a failing one have already
        // been applied.
        if (!api) co_return std::move(api).error();
        const ObjectIdentity key = object_api_target(m, st.ns, api->namespaced);
        const Json desired = desired_object(m, key, api->namespaced, st.release, st.ns);
        auto reading = send(st.client, "GET", object_path(*api, key.ns, m.name), "");
        ApiResponse live = co_await std::move(reading);
        // Only a 404 means the object is absent. Other failures, such as a denied read, stop here
        // instead of leading to an attempt to create it.
        if (!live.body && live.status != 404) co_return std::move(live.body).error();
        if (!live.body) {
            auto creating = send(st.client, "POST", object_collection_path(*api, key.ns) + "?fieldManager=helm",
                                 desired.dump());
            ApiResponse created = co_await std::move(creating);
            if (!created.body) co_return client_failure("creating " + m.kind + " " + m.name, created.body.error());
            ++st.outcome.applied;
        } else {
            // An object that the current manifest lacks has no old state, so the patch has no
            // dropped keys to remove from it.
            std::optional<Json> old;
            if (auto it = current_by_key.find(key); it != current_by_key.end())
                old = desired_object(*it->second.first, key, api->namespaced, st.release, st.ns);
            // The comparison is with the live object, so manual changes are undone too: with
            // spec.replicas 2 in the target and 5 in the cluster, the patch is
            // {"spec":{"replicas":2}}.
            const Json patch = three_way_merge_patch(old ? &*old : nullptr, desired, &*live.body);
            // An empty patch means the live object already has all the manifest asks for; no
            // request is sent and applied does not go up.
            if (patch.is_object() && !patch.empty()) {
                auto patching = send(st.client, "PATCH", object_path(*api, key.ns, m.name) + "?fieldManager=helm",
                                     patch.dump(), "application/merge-patch+json");
                ApiResponse patched = co_await std::move(patching);
                if (!patched.body) co_return client_failure("updating " + m.kind + " " + m.name, patched.body.error());
                ++st.outcome.applied;
            }
        }
        // Noted even when no patch was needed; without this the loop below would delete an
        // unchanged object.
        applied_keys.push_back(key);
    }
    // Removal starts after the whole target has been applied, so a failure above deletes nothing.
    // The order is that of the identities (group, kind, namespace, name), not of the manifest.
    for (const auto& [key, entry] : current_by_key) {
        if (std::find(applied_keys.begin(), applied_keys.end(), key) != applied_keys.end()) continue;
        const ManifestObject& m = *entry.first;
        if (kept_by_policy(m.object)) {
            st.outcome.kept.push_back(m.kind + " " + m.name);
            continue;
        }
        // The first loop has already resolved this kind, so the answer comes from the cache.
        auto resolving = resolve_object_api(st.cache, st.client, m);
        auto api = co_await std::move(resolving);
        if (!api) co_return std::move(api).error();
        auto deleting = send(st.client, "DELETE", object_path(*api, key.ns, m.name), "");
        ApiResponse gone = co_await std::move(deleting);
        // An object that is already gone (404) is no failure, but it is not counted as deleted
        // either.
        if (gone.body)
            ++st.outcome.deleted;
        else if (gone.status != 404)
            co_return client_failure("deleting " + m.kind + " " + m.name, gone.body.error());
    }
    co_return Status{};
}

// Writes the new revision's record into its Secret as it stands now.
core::Task<Status> write_new_record(std::shared_ptr<KubeClient> client, std::string ns, std::string secret_name,
                                    Json record) {
    // The Secret is read afresh to get its present resourceVersion, because an update with an
    // older one would be refused.
    auto reading = send(client, "GET", fmt::format("/api/v1/namespaces/{}/secrets/{}", path_segment(ns),
                                                   path_segment(secret_name)),
                        "");
    ApiResponse stored = co_await std::move(reading);
    if (!stored.body) co_return std::move(stored.body).error();
    auto updating = update_release_record(client, ns, std::move(*stored.body), std::move(record));
    co_return co_await std::move(updating);
}

}  // namespace

std::string created_secret_name(const Json& reply, std::string sent) {
    // On a const JSON object, operator[] with a missing key is undefined behaviour, so contains
    // has to come first.
    const Json* metadata = reply.is_object() && reply.contains("metadata") ? &reply["metadata"] : nullptr;
    if (metadata && metadata->is_object())
        if (auto name = metadata->find("name"); name != metadata->end() && name->is_string())
            if (const std::string& text = name->get_ref<const std::string&>(); !text.empty()) return text;
    // A reply without the name (a proxy's, a broken server's) still created
    // the Secret we sent; reading "" would read the whole Secret list instead.
    return sent;
}

core::Task<ReleaseActionResult> rollback_release_with(std::shared_ptr<KubeClient> client, std::string ns,
                                                      std::string release, std::int64_t revision) {
    auto listing = list_release_revisions(client, ns, release);
    auto listed = co_await std::move(listing);
    if (!listed) co_return std::move(listed).error();
    if (listed->empty()) co_return Error("release " + release + " not found");
    // The newest revision counts as current whatever its status. With 5 failed and 4 deployed, 5
    // is compared with the target, since its objects may be in the cluster. The reference points
    // into listed, which must stay unchanged.
    const StoredRevision& current = listed->front();
    // Catches statuses such as pending-upgrade, which helm sets while an operation runs.
    if (current.revision.status.starts_with("pending"))
        co_return Error("another operation (" + current.revision.status + ") is in progress for " + release);
    // The newest revision may be asked for as well; current and target are then the same entry and
    // its manifest is applied again.
    auto target_it = std::find_if(listed->begin(), listed->end(),
                                  [&](const StoredRevision& s) { return s.revision.version == revision; });
    if (target_it == listed->end()) co_return Error(fmt::format("revision {} of {} not found", revision, release));
    const StoredRevision& target = *target_it;
    std::vector<std::string> events = release_hook_events(target.revision.release);
    // Hooks of both revisions count, so one on either side is enough to hand the action back.
    // NeedsHelm is returned as a result and not as an Error, with nothing written yet.
    for (auto& e : release_hook_events(current.revision.release)) events.push_back(std::move(e));
    for (const auto& e : events)
        if (e == "pre-rollback" || e == "post-rollback") co_return NeedsHelm{release + " has " + e + " hooks"};
    // Both manifests are parsed before the first write, so unreadable YAML leaves the cluster and
    // the history as they were.
    auto current_objects = split_manifest(release_manifest(current.revision.release));
    if (!current_objects) co_return std::move(current_objects).error();
    auto target_objects = split_manifest(release_manifest(target.revision.release));
    if (!target_objects) co_return std::move(target_objects).error();

    Json record = rollback_release_record(current.revision.release, target.revision.release, now_rfc3339());
    auto secret = release_secret(record, {{"createdAt", unix_seconds_text()}});
    if (!secret) co_return std::move(secret).error();
    // The record is stored before objects are touched: if this fails nothing has been applied, and
    // if applying fails later there is a record to mark as failed.
    auto recording = send(client, "POST",
                          fmt::format("/api/v1/namespaces/{}/secrets?fieldManager=helm", path_segment(ns)),
                          secret->dump());
    ApiResponse created = co_await std::move(recording);
    if (!created.body) co_return client_failure("recording the new release revision", created.body.error());
    std::string secret_name = created_secret_name(*created.body, (*secret)["metadata"]["name"].get<std::string>());

    ApplyState st{client, ns, release, {}, {}};
    auto applying = apply_target(st, *current_objects, *target_objects);
    Status applied = co_await std::move(applying);
    // Objects changed before the failure are not put back. The older revisions keep their status,
    // because this branch returns before the superseding step.
    if (!applied) {
        const std::string text = "Rollback \"" + release + "\" failed: " + applied.error().chain();
        set_release_status(record, "failed", text);
        auto writing = write_new_record(client, ns, secret_name, std::move(record));
        Status written = co_await std::move(writing);
        // Both failures matter: the objects and the record are now out of step.
        if (!written) co_return Error(text + "; " + written.error().chain());
        co_return Error(text);
    }

    // Listed again because applying can take a while, and the resourceVersions from the first list
    // may be out of date by now.
    auto relisting = list_release_revisions(client, ns, release);
    auto relisted = co_await std::move(relisting);
    if (!relisted) co_return std::move(relisted).error();
    const std::int64_t new_version = record.value("version", std::int64_t{0});
    for (const auto& s : *relisted) {
        // Looks at all revisions, not just the former current one: with 5 failed and 4 deployed,
        // it is 4 that has to be superseded. The revision just created is left for the final
        // write.
        if (s.revision.status != "deployed" || s.revision.version == new_version) continue;
        Json copy = s.revision.release;
        set_release_status(copy, "superseded");
        auto superseding = update_release_record(client, ns, s.secret, std::move(copy));
        Status done = co_await std::move(superseding);
        if (!done) co_return std::move(done).error();
    }
    // Comes after the superseding, so a failed update above returns before the new revision is
    // marked deployed.
    set_release_status(record, "deployed");
    auto finishing = write_new_record(client, ns, secret_name, std::move(record));
    Status finished = co_await std::move(finishing);
    if (!finished) co_return std::move(finished).error();
    st.outcome.message = fmt::format("Rolled back {} to revision {}", release, revision);
    co_return std::move(st.outcome);
}

core::Task<ReleaseActionResult> rollback_release(std::string context, std::string ns, std::string release,
                                                 std::int64_t revision) {
    auto connecting = client_for_context(std::move(context));
    auto clients = co_await std::move(connecting);
    if (!clients) co_return std::move(clients).error();
    // clients stays in this frame until the rollback has been awaited.
    auto rolling = rollback_release_with(clients->client, std::move(ns), std::move(release), revision);
    co_return co_await std::move(rolling);
}

}  // namespace kelmo::kube
