/*
 * Reads a release's history out of Kubernetes Secrets and writes changed records back. Listing
 * filters by label on the server, then release_revisions_from_secrets decodes and checks each
 * Secret and sorts the result. Each revision keeps the Secret it came from, because
 * update_release_record needs that Secret's resourceVersion to notice a concurrent change. The
 * decoding and the building of a replacement do no network work of their own.
 */
#include "kube/helm_ops/release_revisions.h"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>

#include "core/base64.h"
#include "kube/helm_release.h"
#include "kube/kube_client.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

// Follows the keys one level at a time; a missing key, a non-object on the way or a final value
// that is no string gives "".
std::string text_at(const Json& object, std::initializer_list<const char*> path) {
    const Json* at = &object;
    for (const char* key : path) {
        if (!at->is_object()) return {};
        auto it = at->find(key);
        if (it == at->end()) return {};
        at = &*it;
    }
    return at->is_string() ? at->get<std::string>() : std::string();
}

}  // namespace

// The text is not escaped for a URL; list_release_revisions passes it through query_value.
std::string release_label_selector(std::string_view release) { return fmt::format("owner=helm,name={}", release); }

std::vector<StoredRevision> release_revisions_from_secrets(std::vector<Json> secrets, std::string_view release) {
    std::vector<StoredRevision> out;
    for (auto& secret : secrets) {
        if (!secret.is_object() || text_at(secret, {"type"}) != kHelmReleaseType) continue;
        auto data = secret.find("data");
        if (data == secret.end() || !data->is_object()) continue;
        auto payload = data->find("release");
        if (payload == data->end() || !payload->is_string()) continue;
        // Kubernetes sends Secret data as base64. This removes that layer alone;
        // decode_release_payload handles the payload's own encoding.
        auto bytes = core::base64_decode(payload->get_ref<const std::string&>());
        if (!bytes) continue;
        auto record =
            decode_release_payload(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!record || !record->is_object()) continue;
        auto name = record->find("name");
        // The record's own name decides, not the Secret's label, so the function also holds for
        // lists that were not filtered by release.
        if (name == record->end() || !name->is_string() || name->get_ref<const std::string&>() != release) continue;
        // Read before the Secret is moved into the result below; afterwards its metadata would no
        // longer be there.
        std::string secret_name = text_at(secret, {"metadata", "name"});
        HelmRevision revision = HelmRevision::from_release(std::move(*record), std::move(secret_name));
        out.push_back({std::move(secret), std::move(revision)});
    }
    // Versions 3, 1, 2 become 3, 2, 1. The rollback relies on this order and takes the front entry
    // as the current revision.
    std::stable_sort(out.begin(), out.end(), [](const StoredRevision& a, const StoredRevision& b) {
        return a.revision.version > b.revision.version;
    });
    return out;
}

core::Task<Result<std::vector<StoredRevision>>> list_release_revisions(std::shared_ptr<KubeClient> client,
                                                                      std::string ns, std::string release) {
    KubeRequest req;
    req.path = fmt::format("/api/v1/namespaces/{}/secrets?labelSelector={}", path_segment(ns),
                           query_value(release_label_selector(release)));
    auto listing = client->request_json(std::move(req));
    ApiResponse r = co_await std::move(listing);
    if (!r.body) co_return std::move(r.body).error();
    // On a JSON value that is no object, find returns end(), so calling it before the is_object
    // test does no harm.
    auto items = r.body->find("items");
    if (!r.body->is_object() || items == r.body->end() || !items->is_array())
        co_return Error("the server's answer is not a Secret list");
    std::vector<Json> secrets(items->begin(), items->end());
    co_return release_revisions_from_secrets(std::move(secrets), release);
}

// The time comes in as an argument, so the clock is read in update_release_record and not here.
Result<Json> release_record_replacement(const Json& stored, const Json& record, std::int64_t unix_seconds) {
    auto replacement = release_secret(record, {{"modifiedAt", std::to_string(unix_seconds)}});
    if (!replacement) return replacement;
    const std::string rv = text_at(stored, {"metadata", "resourceVersion"});
    // The API server refuses a PUT whose resourceVersion is out of date, so a change made since
    // the read is not overwritten. Without a stored version the field is left out and the write is
    // unconditional.
    if (!rv.empty()) (*replacement)["metadata"]["resourceVersion"] = rv;
    return replacement;
}

// A PUT replaces the whole Secret, so the body is the full replacement and not just the changed
// fields. Record and stored Secret must belong to the same revision: the URL's name comes from the
// record, the resourceVersion from the stored one.
core::Task<Status> update_release_record(std::shared_ptr<KubeClient> client, std::string ns, Json stored, Json record) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    auto replacement = release_record_replacement(stored, record, now);
    if (!replacement) co_return std::move(replacement).error();
    const std::string name = text_at(*replacement, {"metadata", "name"});
    KubeRequest req;
    req.method = "PUT";
    req.path = fmt::format("/api/v1/namespaces/{}/secrets/{}?fieldManager=helm", path_segment(ns), path_segment(name));
    req.body = replacement->dump();
    auto replacing = client->request_json(std::move(req));
    ApiResponse r = co_await std::move(replacing);
    if (!r.body) co_return Error("updating release record " + name).with_cause(r.body.error().chain());
    co_return Status{};
}

}  // namespace kelmo::kube
