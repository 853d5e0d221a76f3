#include "kube/forward/forward_target.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/outside_json.h"
#include "core/rfc3339.h"
#include "kube/catalog/api_resource.h"
#include "kube/forward/pod_forward.h"
#include "kube/kube_client.h"

namespace kelmo::kube {
namespace {

const Json* at(const Json& v, const char* pointer) {
    const Json::json_pointer p(pointer);
    return v.contains(p) ? &v.at(p) : nullptr;
}

std::string text_at(const Json& v, const char* pointer) {
    const Json* j = at(v, pointer);
    return j && j->is_string() ? j->get<std::string>() : std::string();
}

// The server's Status message, else the body, else the HTTP reason.
std::string answer_error_text(const KubeResponse& r) {
    const auto body = core::parse_outside_json(r.body).value;
    if (body.is_object()) {
        const std::string message = text_at(body, "/message");
        if (!message.empty()) return message;
    }
    return status_error_text(r.status, r.body);
}

std::map<std::string, std::string> string_labels(const Json& v) {
    std::map<std::string, std::string> labels;
    if (!v.is_object()) return labels;
    for (const auto& [k, value] : v.items())
        if (value.is_string()) labels.emplace(k, value.get<std::string>());
    return labels;
}

}  // namespace

bool pod_is_ready(const Json& pod) {
    const Json* conditions = at(pod, "/status/conditions");
    if (!conditions || !conditions->is_array()) return false;
    for (const auto& c : *conditions)
        if (text_at(c, "/type") == "Ready" && text_at(c, "/status") == "True") return true;
    return false;
}

bool pod_is_running(const Json& pod) {
    const Json* deleting = at(pod, "/metadata/deletionTimestamp");
    if (deleting && !deleting->is_null()) return false;
    return text_at(pod, "/status/phase") == "Running";
}

std::optional<Json> pick_forward_pod(const std::vector<Json>& pods) {
    struct Candidate {
        const Json* pod;
        bool ready;
        std::optional<core::UtcTime> created;
        std::optional<std::string> name;
    };
    std::vector<Candidate> candidates;
    for (const auto& p : pods) {
        if (!pod_is_running(p)) continue;
        Candidate c{&p, pod_is_ready(p), std::nullopt, std::nullopt};
        if (const Json* ts = at(p, "/metadata/creationTimestamp"); ts && ts->is_string())
            if (auto t = core::parse_rfc3339(ts->get<std::string>())) c.created = *t;
        if (const Json* n = at(p, "/metadata/name"); n && n->is_string()) c.name = n->get<std::string>();
        candidates.push_back(std::move(c));
    }
    if (candidates.empty()) return std::nullopt;
    // none sorts before any value, for both the time and the name
    const auto best = std::min_element(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.ready != b.ready) return a.ready;
        if (a.created != b.created) return a.created < b.created;
        return a.name < b.name;
    });
    return *best->pod;
}

Result<ServicePortTarget> service_target_port(const Json& service, std::uint16_t port) {
    const Json* ports = at(service, "/spec/ports");
    if (ports && ports->is_array()) {
        for (const auto& entry : *ports) {
            const Json* p = at(entry, "/port");
            if (!p || !p->is_number_integer() || p->get<std::int64_t>() != port) continue;
            const Json* target = at(entry, "/targetPort");
            if (target && target->is_string()) return ServicePortTarget(target->get<std::string>());
            if (target && target->is_number_integer()) return ServicePortTarget(target->get<std::int64_t>());
            return ServicePortTarget(std::int64_t(port));
        }
    }
    return Error(fmt::format("Service has no port {}", port));
}

Result<std::uint16_t> container_port_for(const Json& pod, const ServicePortTarget& target) {
    if (const auto* number = std::get_if<std::int64_t>(&target)) {
        if (*number < 0 || *number > 65535) return Error(fmt::format("invalid port {}", *number));
        return std::uint16_t(*number);
    }
    const std::string& name = std::get<std::string>(target);
    if (const Json* containers = at(pod, "/spec/containers"); containers && containers->is_array()) {
        for (const auto& c : *containers) {
            const Json* ports = at(c, "/ports");
            if (!ports || !ports->is_array()) continue;
            for (const auto& p : *ports) {
                const Json* port_name = at(p, "/name");
                if (!port_name || !port_name->is_string() || port_name->get_ref<const std::string&>() != name) continue;
                const Json* number = at(p, "/containerPort");
                if (number && number->is_number_integer() && number->get<std::int64_t>() >= 0 &&
                    number->get<std::int64_t>() <= 65535)
                    return std::uint16_t(number->get<std::int64_t>());
                return Error(fmt::format("pod {} has no port named `{}`", text_at(pod, "/metadata/name"), name));
            }
        }
    }
    return Error(fmt::format("pod {} has no port named `{}`", text_at(pod, "/metadata/name"), name));
}

std::string selector_map_string(const std::map<std::string, std::string>& labels) {
    std::string out;
    for (const auto& [k, v] : labels) out += fmt::format("{}{}={}", out.empty() ? "" : ",", k, v);
    return out;
}

Result<std::string> label_selector_string(const Json& selector) {
    if (!selector.is_object()) return Error("a label selector must be an object");
    std::vector<std::string> terms;
    if (const Json* labels = at(selector, "/matchLabels")) {
        if (!labels->is_null() && !labels->is_object()) return Error("matchLabels must be a map of texts");
        std::map<std::string, std::string> sorted;
        if (labels->is_object()) {
            for (const auto& [k, v] : labels->items()) {
                if (!v.is_string()) return Error(fmt::format("matchLabels.{} must be a text", k));
                sorted.emplace(k, v.get<std::string>());
            }
        }
        for (const auto& [k, v] : sorted) terms.push_back(fmt::format("{}={}", k, v));
    }
    if (const Json* expressions = at(selector, "/matchExpressions"); expressions && !expressions->is_null()) {
        if (!expressions->is_array()) return Error("matchExpressions must be a list");
        for (const auto& e : *expressions) {
            const Json* key = at(e, "/key");
            const Json* op = at(e, "/operator");
            if (!key || !key->is_string() || !op || !op->is_string())
                return Error("every matchExpressions entry needs a key and an operator");
            std::string values;
            if (const Json* vs = at(e, "/values"); vs && !vs->is_null()) {
                if (!vs->is_array()) return Error("matchExpressions values must be a list");
                for (const auto& v : *vs) {
                    if (!v.is_string()) return Error("matchExpressions values must be texts");
                    values += (values.empty() ? "" : ",") + v.get<std::string>();
                }
            }
            const auto k = key->get<std::string>();
            const auto o = op->get<std::string>();
            if (o == "In") terms.push_back(fmt::format("{} in ({})", k, values));
            else if (o == "NotIn") terms.push_back(fmt::format("{} notin ({})", k, values));
            else if (o == "Exists") terms.push_back(k);
            else if (o == "DoesNotExist") terms.push_back("!" + k);
        }
    }
    std::string out;
    for (const auto& t : terms) out += (out.empty() ? "" : ",") + t;
    return out;
}

std::optional<std::string> namespaced_object_path(ResourceKind kind, const std::string& ns, const std::string& name) {
    for (const auto& entry : builtin_api_resources()) {
        if (!entry.namespaced || builtin_kind_for(entry.group, entry.plural) != kind) continue;
        const std::string base =
            entry.group.empty() ? fmt::format("/api/{}", entry.version) : fmt::format("/apis/{}/{}", entry.group, entry.version);
        return fmt::format("{}/namespaces/{}/{}/{}", base, path_segment(ns), entry.plural, path_segment(name));
    }
    return std::nullopt;
}

core::Task<Result<std::optional<Json>>> read_object(std::shared_ptr<KubeClient> client, std::string path, bool absent_ok) {
    KubeRequest request;
    request.path = std::move(path);
    request.timeout = std::chrono::seconds(10);
    auto sending = client->send(std::move(request));
    auto answer = co_await std::move(sending);
    if (!answer) co_return std::move(answer).error();
    if (answer->status == 404 && absent_ok) co_return std::optional<Json>();
    if (answer->status < 200 || answer->status >= 300) co_return Error(answer_error_text(*answer));
    // The object is copied on (a listed pod into its list): what nests too deeply is refused first.
    auto body = core::parse_outside_json(answer->body);
    if (body.refusal == core::JsonRefusal::TooDeep) co_return Error("the server's answer nests too deeply");
    if (!body || !body.value.is_object()) co_return Error("the server's answer is not a JSON object");
    co_return std::optional<Json>(std::move(body.value));
}

core::Task<Result<std::vector<Json>>> list_pods(std::shared_ptr<KubeClient> client, std::string ns, std::string selector) {
    std::string path = fmt::format("/api/v1/namespaces/{}/pods", path_segment(ns));
    if (!selector.empty()) path += "?labelSelector=" + query_value(selector);
    auto reading = read_object(std::move(client), std::move(path), false);
    auto list = co_await std::move(reading);
    if (!list) co_return std::move(list).error();
    std::vector<Json> pods;
    if (const Json* items = at(**list, "/items"); items && items->is_array())
        for (const auto& p : *items) pods.push_back(p);
    co_return pods;
}

namespace {

core::Task<Result<ForwardTarget>> resolve_pod(std::shared_ptr<KubeClient> client, PodForwardRequest request) {
    auto reading = read_object(client, fmt::format("/api/v1/namespaces/{}/pods/{}", path_segment(request.ns),
                                                   path_segment(request.name)),
                               false);
    auto pod = co_await std::move(reading);
    if (!pod) co_return std::move(pod).error();
    if (!pod_is_running(**pod)) co_return Error(fmt::format("pod {} isn't running", request.name));
    co_return ForwardTarget(request.name, request.remote_port);
}

core::Task<Result<ForwardTarget>> resolve_service(std::shared_ptr<KubeClient> client, PodForwardRequest request) {
    auto reading = read_object(client, fmt::format("/api/v1/namespaces/{}/services/{}", path_segment(request.ns),
                                                   path_segment(request.name)),
                               false);
    auto service = co_await std::move(reading);
    if (!service) co_return std::move(service).error();
    auto target = service_target_port(**service, request.remote_port);
    if (!target) co_return std::move(target).error();
    const Json* selector = at(**service, "/spec/selector");
    const auto labels = selector ? string_labels(*selector) : std::map<std::string, std::string>{};
    if (labels.empty()) co_return Error(fmt::format("service {} has no selector", request.name));
    auto listing = list_pods(client, request.ns, selector_map_string(labels));
    auto pods = co_await std::move(listing);
    if (!pods) co_return std::move(pods).error();
    auto picked = pick_forward_pod(*pods);
    if (!picked) co_return Error(fmt::format("no running pod behind service {}", request.name));
    auto port = container_port_for(*picked, *target);
    if (!port) co_return std::move(port).error();
    co_return ForwardTarget(text_at(*picked, "/metadata/name"), *port);
}

core::Task<Result<ForwardTarget>> resolve_workload(std::shared_ptr<KubeClient> client, PodForwardRequest request) {
    auto path = namespaced_object_path(request.kind, request.ns, request.name);
    if (!path) co_return Error("unsupported kind");
    auto reading = read_object(client, *path, false);
    auto object = co_await std::move(reading);
    if (!object) co_return std::move(object).error();
    const Json* selector = at(**object, "/spec/selector");
    if (!selector) co_return Error(fmt::format("{} has no selector", request.name));
    auto text = label_selector_string(*selector);
    if (!text) co_return std::move(text).error();
    auto listing = list_pods(client, request.ns, *text);
    auto pods = co_await std::move(listing);
    if (!pods) co_return std::move(pods).error();
    auto picked = pick_forward_pod(*pods);
    if (!picked) co_return Error(fmt::format("no running pod for {}", request.name));
    co_return ForwardTarget(text_at(*picked, "/metadata/name"), request.remote_port);
}

}  // namespace

core::Task<Result<ForwardTarget>> resolve_forward_target(std::shared_ptr<KubeClient> client, PodForwardRequest request) {
    if (request.kind == ResourceKind::Pods) {
        auto t = resolve_pod(std::move(client), std::move(request));
        co_return co_await std::move(t);
    }
    if (request.kind == ResourceKind::Services) {
        auto t = resolve_service(std::move(client), std::move(request));
        co_return co_await std::move(t);
    }
    auto t = resolve_workload(std::move(client), std::move(request));
    co_return co_await std::move(t);
}

}  // namespace kelmo::kube
