/*
 * Builds resource rows from JSON written in the test, so checks can run without a cluster. The
 * general builder makes the JSON and the row's own fields agree, and the pod builders go through
 * it with an object that passes the pod checks. Tests then change one thing and see just the
 * finding it causes. Counts, conditions and usage are left unset, so a test that needs them
 * assigns them.
 */
#pragma once
// Small rows for the checks and X-ray tests: each builder fills what the row
// builders would (key, name, namespace, status) around the given object.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "kube/cluster_snapshot.h"
#include "kube/resource_row.h"

namespace kelmo::kube::test {

using Json = nlohmann::ordered_json;

inline ResourceRow row(ResourceKind kind, std::string name, std::optional<std::string> ns = "default",
                       Json object = Json::object(), std::string status = "") {
    ResourceRow r;
    r.kind = kind;
    r.name = std::move(name);
    r.ns = std::move(ns);
    // Built from the fields, since the parameters were moved from. A config map "a" without a
    // namespace gets an id ending in "/_/a".
    r.id = std::string(view_id(kind)) + "/" + r.ns.value_or("_") + "/" + r.name;
    r.status = std::move(status);
    // Indexing a string or an array by key would throw, so such a value is replaced by an empty
    // object.
    if (!object.is_object()) object = Json::object();
    if (!object.contains("metadata")) object["metadata"] = Json::object();
    object["metadata"]["name"] = r.name;
    if (r.ns) object["metadata"]["namespace"] = *r.ns;
    r.object = std::move(object);
    // Read after the object has moved into the row, because the pointer leads into the row's copy.
    // Labels that aren't strings are left out.
    if (auto* labels = json_at(r.object, {"metadata", "labels"}); labels && labels->is_object())
        for (auto it = labels->begin(); it != labels->end(); ++it)
            if (it->is_string()) r.labels.emplace_back(it.key(), it->get<std::string>());
    // Only the first owner counts, and a missing kind or name becomes empty text.
    if (auto* owners = json_at(r.object, {"metadata", "ownerReferences"}); owners && owners->is_array() && !owners->empty())
        r.owner = json_string((*owners)[0], {"kind"}).value_or("") + "/" + json_string((*owners)[0], {"name"}).value_or("");
    return r;
}

// A running pod whose one container is set up so that it raises nothing.
inline Json healthy_pod_object(Json labels = Json::object()) {
    // Each part answers one check: a tagged image, a non-root user, requests and limits, both
    // probes, and no restarts.
    return Json{{"metadata", {{"labels", labels}}},
                {"spec",
                 {{"containers",
                   Json::array({{{"name", "app"},
                                 {"image", "registry/app:1.2"},
                                 {"securityContext", {{"runAsNonRoot", true}}},
                                 {"resources", {{"requests", {{"cpu", "100m"}}}, {"limits", {{"cpu", "1"}}}}},
                                 {"livenessProbe", Json::object()},
                                 {"readinessProbe", Json::object()}}})}}},
                {"status", {{"containerStatuses", Json::array({{{"name", "app"}, {"ready", true}, {"restartCount", 0}}})}}}};
}

inline ResourceRow healthy_pod(std::string name, std::string ns = "default", Json labels = Json::object()) {
    return row(ResourceKind::Pods, std::move(name), std::move(ns), healthy_pod_object(std::move(labels)), "Running");
}

}  // namespace kelmo::kube::test
