/*
 * Turns the selector of a workload or Service into the comma-separated text Kubernetes accepts as
 * a label selector. resolve_pod_selector maps the kind to an API path, fetches the object and
 * passes spec.selector to pod_selector_text or, for a Service, straight to label_pairs. Both
 * routes end in joined, and a selector that yields no text becomes an error.
 */
#include "kube/logs/pod_selector.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <string_view>

#include "kube/kube_client.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// Strings come out without quotes, other values as their JSON text (true gives "true", 5 gives
// "5"), because get<std::string>() throws on a non-string.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Label maps in key order, whatever order the object had.
std::vector<std::string> label_pairs(const Json& labels) {
    std::map<std::string, std::string> sorted;
    if (labels.is_object())
        for (const auto& [k, v] : labels.items()) sorted[k] = text_of(v);
    std::vector<std::string> out;
    for (const auto& [k, v] : sorted) out.push_back(k + "=" + v);
    return out;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += ',';
        out += p;
    }
    return out;
}

struct KindPath {
    std::string_view api;  // "/apis/apps/v1" or "/api/v1"
    std::string_view plural;
};

// Services sit in the core group under /api, the workloads in named groups under /apis. An empty
// result stops resolve_pod_selector before it builds a path.
std::optional<KindPath> selector_source(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::Deployments: return KindPath{"/apis/apps/v1", "deployments"};
        case ResourceKind::DaemonSets: return KindPath{"/apis/apps/v1", "daemonsets"};
        case ResourceKind::StatefulSets: return KindPath{"/apis/apps/v1", "statefulsets"};
        case ResourceKind::ReplicaSets: return KindPath{"/apis/apps/v1", "replicasets"};
        case ResourceKind::Jobs: return KindPath{"/apis/batch/v1", "jobs"};
        case ResourceKind::Services: return KindPath{"/api/v1", "services"};
        default: return std::nullopt;
    }
}

}  // namespace

std::string pod_selector_text(const Json& selector) {
    if (!selector.is_object()) return {};
    std::vector<std::string> parts;
    // This assigns parts instead of appending, so it has to run before the expressions are added.
    if (auto it = selector.find("matchLabels"); it != selector.end()) parts = label_pairs(*it);
    if (auto it = selector.find("matchExpressions"); it != selector.end() && it->is_array()) {
        for (const auto& e : *it) {
            if (!e.is_object()) continue;
            // operator[] on a const object needs the key to be present, hence the contains test; a
            // missing field is read as an empty string.
            const std::string key = e.contains("key") ? text_of(e["key"]) : std::string();
            const std::string op = e.contains("operator") ? text_of(e["operator"]) : std::string();
            std::vector<std::string> values;
            if (auto v = e.find("values"); v != e.end() && v->is_array())
                for (const auto& x : *v) values.push_back(text_of(x));
            // Key "tier" with operator In and values ["web","api"] gives "tier in (web,api)".
            if (op == "In") parts.push_back(fmt::format("{} in ({})", key, joined(values)));
            else if (op == "NotIn") parts.push_back(fmt::format("{} notin ({})", key, joined(values)));
            else if (op == "Exists") parts.push_back(key);
            else if (op == "DoesNotExist") parts.push_back("!" + key);
        }
    }
    return joined(parts);
}

core::Task<Result<std::string>> resolve_pod_selector(std::shared_ptr<KubeClient> client, std::string ns,
                                                    std::string name, ResourceKind kind) {
    const auto source = selector_source(kind);
    if (!source) co_return Error(fmt::format("{} has no pods to read logs from", view_title(kind)));
    auto path = fmt::format("{}/namespaces/{}/{}/{}", source->api, path_segment(ns), source->plural, path_segment(name));
    auto getting = client->get_json(std::move(path), std::nullopt);
    auto got = co_await std::move(getting);
    if (!got.body) co_return std::move(got.body).error();
    const Json& object = *got.body;
    std::string text;
    if (auto spec = object.find("spec"); spec != object.end() && spec->is_object()) {
        // A Service holds a plain label map here, while the workloads hold matchLabels and
        // matchExpressions.
        if (auto sel = spec->find("selector"); sel != spec->end())
            text = kind == ResourceKind::Services ? joined(label_pairs(*sel)) : pod_selector_text(*sel);
    }
    // An empty label selector matches every pod in Kubernetes, so empty text is reported as an
    // error. A missing spec or selector ends here too.
    if (text.empty()) co_return Error(fmt::format("{} has no pod selector", name));
    co_return text;
}

}  // namespace kelmo::kube
