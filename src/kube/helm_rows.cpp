/*
 * Turns Helm storage Secrets into table rows, one per namespace and release name. Each Secret is
 * filtered by type, decoded and checked, and helm_release_rows keeps the highest revision per key,
 * with release_row building the row for it. Secrets that fail a step are skipped without an error.
 */
#include "kube/helm_rows.h"

#include <map>

#include "core/base64.h"
#include "kube/helm_release.h"
#include "kube/catalog/age_text.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// Keeps the revision as a number for comparing; the row's cell has it only as text.
struct Latest {
    std::int64_t revision;
    ResourceRow row;
};

std::string missing() { return std::string(kMissing); }

ResourceRow release_row(const Json& secret, const HelmReleasePayload& p, Json record, const std::string& name,
                        const std::string& ns, std::int64_t revision) {
    ResourceRow row;
    row.kind = ResourceKind::HelmReleases;
    // Without a uid the id is built from the key and revision, such as "helm-prod-web-v3".
    row.id = json_string(secret, {"metadata", "uid"})
                 .value_or("helm-" + ns + "-" + name + "-v" + std::to_string(revision));
    row.name = name;
    row.ns = ns;
    row.status = p.info && p.info->status ? *p.info->status : "unknown";
    row.summary = p.info && p.info->description ? *p.info->description : "";
    auto age = age_text(read_timestamp(p.info ? p.info->last_deployed : std::nullopt));
    row.age = age.text;
    row.created = age.created;
    const HelmChartMeta* meta = p.chart && p.chart->metadata ? &*p.chart->metadata : nullptr;
    std::string chart = missing();
    if (meta && meta->name) chart = meta->version ? *meta->name + "-" + *meta->version : *meta->name;
    std::string app = meta && meta->app_version ? *meta->app_version : missing();
    // Copies status and age, so both must be set before this line.
    row.cells = {chart, app, std::to_string(revision), row.status, row.age};
    row.labels = sorted_string_map(json_at(secret, {"metadata", "labels"}));
    row.object = std::move(record);
    return row;
}

}  // namespace

std::vector<ResourceRow> helm_release_rows(const std::vector<Json>& secrets) {
    std::map<std::pair<std::string, std::string>, Latest> latest;
    for (const auto& secret : secrets) {
        if (json_string(secret, {"type"}) != std::string(kHelmReleaseType)) continue;
        auto encoded = json_string(secret, {"data", "release"});
        if (!encoded) continue;
        // Removes the API's base64 layer; decode_release_payload removes the second one.
        auto bytes = core::base64_decode(*encoded);
        if (!bytes) continue;
        auto record = decode_release_payload(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!record) continue;
        auto payload = read_release_payload(*record);
        // A skipped revision does not hide the release: the row comes from the highest revision
        // that can be read.
        if (!payload) continue;
        std::string name = payload->name.value_or(json_string(secret, {"metadata", "name"}).value_or("unknown"));
        std::string ns = payload->ns.value_or(json_string(secret, {"metadata", "namespace"}).value_or("default"));
        std::int64_t revision = payload->version.value_or(1);
        auto key = std::make_pair(ns, name);
        auto it = latest.find(key);
        // On equal revisions the first one seen stays. Revisions 2, 3, 2 leave 3.
        if (it != latest.end() && it->second.revision >= revision) continue;
        // The payload holds its own copies of the strings, so the record can be moved in the same
        // call.
        latest.insert_or_assign(key, Latest{revision, release_row(secret, *payload, std::move(*record), name, ns, revision)});
    }
    std::vector<ResourceRow> rows;
    rows.reserve(latest.size());
    // The map's order makes the rows sorted by namespace, then name.
    for (auto& [key, entry] : latest) rows.push_back(std::move(entry.row));
    return rows;
}

}  // namespace kelmo::kube
