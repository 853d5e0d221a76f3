#include "kube/demo/demo_access_objects.h"

#include <chrono>

#include "kube/demo/demo_rows.h"

namespace kelmo::kube::demo {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kRbacVersion = "rbac.authorization.k8s.io/v1";
constexpr const char* kRbacGroup = "rbac.authorization.k8s.io";

bool has_label(const TextPairs& labels, const std::string& key, const std::string& value) {
    for (const auto& [k, v] : labels)
        if (k == key && v == value) return true;
    return false;
}

bool selects(const Json& selector, const ResourceRow& pod) {
    if (selector.empty()) return false;
    for (auto it = selector.begin(); it != selector.end(); ++it)
        if (!it.value().is_string() || !has_label(pod.labels, it.key(), it.value().get<std::string>())) return false;
    return true;
}

// A copy of /spec/ports/0/targetPort, whatever its type; 80 without one.
Json first_target_port(const Json& service) {
    const Json* ports = json_at(service, {"spec", "ports"});
    if (!ports || !ports->is_array() || ports->empty() || !(*ports)[0].is_object()) return 80;
    auto it = (*ports)[0].find("targetPort");
    return it == (*ports)[0].end() ? Json(80) : *it;
}

Json rbac_metadata(const std::string& name, const std::optional<std::string>& ns) {
    Json metadata = {{"name", name}};
    if (ns) metadata["namespace"] = *ns;
    return metadata;
}

}  // namespace

std::vector<std::string> demo_endpoint_pod_ips(const std::vector<ResourceRow>& pods, const ResourceRow& service,
                                               const Json& selector) {
    std::vector<std::string> ips;
    for (const auto& pod : pods) {
        if (pod.ns != service.ns || pod.status != "Running" || !selects(selector, pod)) continue;
        const Json* ip = json_at(pod.object, {"status", "podIP"});
        if (ip && ip->is_string()) ips.push_back(ip->get<std::string>());
    }
    return ips;
}

Json demo_endpoint_addresses(const std::vector<std::string>& ips) {
    Json addresses = Json::array();
    for (const auto& ip : ips) addresses.push_back({{"ip", ip}});
    return addresses;
}

void demo_endpoints_objects(const std::vector<ResourceRow>& services, const ClusterSnapshot& snapshot,
                            std::vector<ResourceRow>& out) {
    const auto& pods = snapshot.rows(ResourceKind::Pods);
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (const auto& service : services) {
        const Json* sel = json_at(service.object, {"spec", "selector"});
        const Json selector = sel && sel->is_object() ? *sel : Json::object();
        const std::vector<std::string> ips = demo_endpoint_pod_ips(pods, service, selector);
        const Json port = first_target_port(service.object);

        std::string text;
        std::string status = "NotReady";
        Json subsets = Json::array();
        if (ips.empty()) {
            text = std::string(kMissing);
        } else {
            status = "Ready";
            for (const auto& ip : ips) {
                if (!text.empty()) text += ", ";
                text += ip + ":" + port.dump();
            }
            subsets.push_back({{"addresses", demo_endpoint_addresses(ips)}, {"ports", Json::array({{{"port", port}}})}});
        }
        Json object = {{"apiVersion", "v1"},
                       {"kind", "Endpoints"},
                       {"metadata", {{"name", service.name}, {"namespace", service.ns ? Json(*service.ns) : Json(nullptr)}}},
                       {"subsets", std::move(subsets)}};
        const double age = now > service.created ? double(now - service.created) / 86400.0 : 0.0;
        out.push_back(demo_object_metadata(ResourceKind::Endpoints, std::move(object), status, age, {text, status, "AGE"}));
    }
}

void demo_service_accounts(const std::vector<std::string>& namespaces, std::vector<ResourceRow>& out) {
    for (const auto& ns : namespaces) {
        Json object = {{"apiVersion", "v1"}, {"kind", "ServiceAccount"}, {"metadata", {{"name", "default"}, {"namespace", ns}}}};
        out.push_back(demo_object_metadata(ResourceKind::ServiceAccounts, std::move(object), "Active", 42.0, {"0", "AGE"}));
    }
}

Json demo_policy_rule(const std::string& api_group, const std::vector<std::string>& resources,
                      const std::vector<std::string>& verbs) {
    Json rule = Json::object();
    rule["apiGroups"] = Json::array({api_group});
    rule["resources"] = resources;
    rule["verbs"] = verbs;
    return rule;
}

Json demo_service_account_subject(const std::string& name, const std::string& ns) {
    Json subject = Json::object();
    subject["kind"] = "ServiceAccount";
    subject["name"] = name;
    subject["namespace"] = ns;
    return subject;
}

ResourceRow demo_rbac_objects(ResourceKind kind, const std::string& name, const std::optional<std::string>& ns,
                              std::vector<Json> rules, double age_days) {
    const std::string count = std::to_string(rules.size());
    Json list = Json::array();
    for (auto& r : rules) list.push_back(std::move(r));
    Json object = Json::object();
    object["apiVersion"] = kRbacVersion;
    object["kind"] = kind == ResourceKind::Roles ? "Role" : "ClusterRole";
    object["metadata"] = rbac_metadata(name, ns);
    object["rules"] = std::move(list);
    return demo_object_metadata(kind, std::move(object), "Active", age_days, {count, "AGE"});
}

ResourceRow demo_rbac_objects(ResourceKind kind, const std::string& name, const std::optional<std::string>& ns,
                              const std::string& ref_kind, const std::string& ref_name, Json subjects, double age_days) {
    const std::string count = subjects.is_array() ? std::to_string(subjects.size()) : "0";
    Json ref = Json::object();
    ref["apiGroup"] = kRbacGroup;
    ref["kind"] = ref_kind;
    ref["name"] = ref_name;
    Json object = Json::object();
    object["apiVersion"] = kRbacVersion;
    object["kind"] = kind == ResourceKind::RoleBindings ? "RoleBinding" : "ClusterRoleBinding";
    object["metadata"] = rbac_metadata(name, ns);
    object["roleRef"] = std::move(ref);
    object["subjects"] = std::move(subjects);
    return demo_object_metadata(kind, std::move(object), "Active", age_days, {ref_kind + "/" + ref_name, count, "AGE"});
}

}  // namespace kelmo::kube::demo
