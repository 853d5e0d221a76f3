#include "support/kube_api_server.h"
#include "support/kube_api_server_exec.h"

#include "support/older_api_versions.h"
#include "support/openapi_document.h"
#include "support/protobuf_intake.h"
#include "support/spdy_port_forward.h"
#include "support/strategic_merge.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <mutex>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/base64.h"
#include "core/rfc3339.h"
#include "core/yaml.h"

namespace kelmo::test {
namespace {

using Json = nlohmann::ordered_json;

struct BuiltinType {
    const char* group;
    const char* version;
    const char* plural;
    const char* singular;
    const char* kind;
    bool namespaced;
    const char* short_name;  // "" when none
};

// A printer column of a custom resource version (its Table answers).
struct PrinterColumn {
    std::string name;
    std::string type;
    std::string format;
    std::string json_path;  // ".spec.size": dotted fields only
    int priority = 0;
};

// A served type: a built-in one, or a version of a custom resource that a
// stored CustomResourceDefinition defines.
struct ResourceType {
    std::string group;
    std::string version;
    std::string plural;
    std::string singular;
    std::string kind;
    bool namespaced = true;
    std::string short_name;  // "" when none
    std::size_t index = 0;   // its place in the server's list, the first part of an object's key
    std::string crd;         // the defining CustomResourceDefinition's name; "" for a built-in type
    std::vector<PrinterColumn> columns;
    bool gone = false;  // its definition was deleted
};

constexpr BuiltinType kTypes[] = {
    {"", "v1", "pods", "pod", "Pod", true, "po"},
    {"", "v1", "services", "service", "Service", true, "svc"},
    {"", "v1", "namespaces", "namespace", "Namespace", false, "ns"},
    {"", "v1", "nodes", "node", "Node", false, "no"},
    {"", "v1", "events", "event", "Event", true, "ev"},
    {"", "v1", "configmaps", "configmap", "ConfigMap", true, "cm"},
    {"", "v1", "secrets", "secret", "Secret", true, ""},
    {"", "v1", "endpoints", "endpoints", "Endpoints", true, "ep"},
    {"", "v1", "persistentvolumeclaims", "persistentvolumeclaim", "PersistentVolumeClaim", true, "pvc"},
    {"", "v1", "persistentvolumes", "persistentvolume", "PersistentVolume", false, "pv"},
    {"", "v1", "serviceaccounts", "serviceaccount", "ServiceAccount", true, "sa"},
    {"apps", "v1", "deployments", "deployment", "Deployment", true, "deploy"},
    {"apps", "v1", "daemonsets", "daemonset", "DaemonSet", true, "ds"},
    {"apps", "v1", "statefulsets", "statefulset", "StatefulSet", true, "sts"},
    {"apps", "v1", "replicasets", "replicaset", "ReplicaSet", true, "rs"},
    {"batch", "v1", "jobs", "job", "Job", true, ""},
    {"batch", "v1", "cronjobs", "cronjob", "CronJob", true, "cj"},
    {"networking.k8s.io", "v1", "ingresses", "ingress", "Ingress", true, "ing"},
    {"networking.k8s.io", "v1", "networkpolicies", "networkpolicy", "NetworkPolicy", true, "netpol"},
    {"autoscaling", "v2", "horizontalpodautoscalers", "horizontalpodautoscaler", "HorizontalPodAutoscaler", true, "hpa"},
    {"policy", "v1", "poddisruptionbudgets", "poddisruptionbudget", "PodDisruptionBudget", true, "pdb"},
    {"storage.k8s.io", "v1", "storageclasses", "storageclass", "StorageClass", false, "sc"},
    {"rbac.authorization.k8s.io", "v1", "roles", "role", "Role", true, ""},
    {"rbac.authorization.k8s.io", "v1", "clusterroles", "clusterrole", "ClusterRole", false, ""},
    {"rbac.authorization.k8s.io", "v1", "rolebindings", "rolebinding", "RoleBinding", true, ""},
    {"rbac.authorization.k8s.io", "v1", "clusterrolebindings", "clusterrolebinding", "ClusterRoleBinding", false, ""},
    {"authorization.k8s.io", "v1", "selfsubjectaccessreviews", "selfsubjectaccessreview", "SelfSubjectAccessReview", false,
     ""},
    {"authorization.k8s.io", "v1", "subjectaccessreviews", "subjectaccessreview", "SubjectAccessReview", false, ""},
    {"apiextensions.k8s.io", "v1", "customresourcedefinitions", "customresourcedefinition", "CustomResourceDefinition",
     false, "crd"},
};

std::string group_version(const ResourceType& t) {
    return t.group.empty() ? t.version : fmt::format("{}/{}", t.group, t.version);
}

// A group's discovery entry: its version, then the older ones it still lists; it prefers its own.
Json api_group(const ResourceType& t) {
    Json v{{"groupVersion", group_version(t)}, {"version", t.version}};
    Json versions = Json::array({v});
    for (const auto& o : older_api_versions())
        if (o.group == t.group && o.current == t.version)
            versions.push_back(Json{{"groupVersion", fmt::format("{}/{}", o.group, o.version)}, {"version", o.version}});
    return Json{{"name", t.group}, {"versions", std::move(versions)}, {"preferredVersion", std::move(v)}};
}

// "pods" or "deployments.apps", as Status messages name a resource.
std::string qualified(const ResourceType& t) {
    return t.group.empty() ? t.plural : fmt::format("{}.{}", t.plural, t.group);
}

std::deque<ResourceType> builtin_types() {
    std::deque<ResourceType> out;
    for (const auto& b : kTypes)
        out.push_back(ResourceType{b.group, b.version, b.plural, b.singular, b.kind, b.namespaced, b.short_name,
                                   out.size(), {}, {}, false});
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// form: a query value, where "+" stands for a space.
std::string percent_decode(std::string_view s, bool form = false) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            out.push_back(char(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
            i += 2;
        } else if (form && s[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto at = s.find(sep, start);
        out.emplace_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

ServerResponse json_response(const Json& body, int code = 200) { return ServerResponse::json(body.dump(), code); }

ServerResponse status_response(int code, std::string_view reason, std::string message, Json details = Json()) {
    Json s{{"kind", "Status"}, {"apiVersion", "v1"}, {"metadata", Json::object()}, {"status", "Failure"},
           {"message", std::move(message)}, {"reason", reason}};
    if (!details.is_null()) s["details"] = std::move(details);
    s["code"] = code;
    return json_response(s, code);
}

std::string_view reason_for(int code) {
    switch (code) {
        case 400: return "BadRequest";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "NotFound";
        case 405: return "MethodNotAllowed";
        case 409: return "Conflict";
        case 410: return "Expired";
        case 415: return "UnsupportedMediaType";
        case 422: return "Invalid";
        case 429: return "TooManyRequests";
        case 503: return "ServiceUnavailable";
        default: return code >= 500 ? "InternalError" : "BadRequest";
    }
}

ServerResponse not_found(const ResourceType& t, const std::string& name) {
    return status_response(404, "NotFound", fmt::format("{} \"{}\" not found", qualified(t), name),
                           Json{{"name", name}, {"group", t.group}, {"kind", t.plural}});
}

// Dotted path lookup for field selectors ("metadata.name", "spec.nodeName").
std::string field_text(const Json& o, std::string_view path) {
    const Json* at = &o;
    for (const auto& part : split(path, '.')) {
        if (!at->is_object() || !at->contains(part)) return "";
        at = &(*at)[part];
    }
    if (at->is_string()) return at->get<std::string>();
    if (at->is_null()) return "";
    return at->dump();
}

// Selector terms split at commas outside parentheses ("a=b,env in (x,y)").
std::vector<std::string> selector_terms(std::string_view selector) {
    std::vector<std::string> out;
    std::string term;
    int depth = 0;
    for (char c : selector) {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ',' && depth == 0) {
            out.push_back(std::move(term));
            term.clear();
        } else {
            term += c;
        }
    }
    out.push_back(std::move(term));
    return out;
}

// A set-based label term ("env in (a,b)", "env notin (a)"): its verdict, or
// nothing for a term of another form.
std::optional<bool> set_term_matches(const std::string& term, const Json& label_map) {
    for (std::string_view op : {" notin (", " in ("}) {
        auto at = term.find(op);
        if (at == std::string::npos || term.back() != ')') continue;
        const std::string key = term.substr(0, at);
        const auto list = term.substr(at + op.size(), term.size() - at - op.size() - 1);
        bool in = false;
        if (label_map.contains(key) && label_map[key].is_string())
            for (const auto& v : split(list, ','))
                if (v == label_map[key].get<std::string>()) in = true;
        return op == " in (" ? in : !in;
    }
    return std::nullopt;
}

// Equality-based selectors: "a=b", "a==b", "a!=b", and for labels "a" / "!a",
// "a in (x,y)" and "a notin (x,y)".
bool selector_matches(std::string_view selector, bool labels, const Json& o) {
    if (selector.empty()) return true;
    const Json empty = Json::object();
    const Json& label_map = o.contains("metadata") && o["metadata"].contains("labels") ? o["metadata"]["labels"] : empty;
    for (const auto& term : selector_terms(selector)) {
        if (term.empty()) continue;
        if (labels) {
            if (auto set = set_term_matches(term, label_map)) {
                if (!*set) return false;
                continue;
            }
        }
        bool negate = false;
        std::string key, value;
        bool has_value = true;
        if (auto ne = term.find("!="); ne != std::string::npos) {
            negate = true;
            key = term.substr(0, ne);
            value = term.substr(ne + 2);
        } else if (auto eq = term.find('='); eq != std::string::npos) {
            key = term.substr(0, eq);
            value = term.substr(term.compare(eq, 2, "==") == 0 ? eq + 2 : eq + 1);
        } else {
            has_value = false;
            negate = term[0] == '!';
            key = negate ? term.substr(1) : term;
        }
        std::optional<std::string> actual;
        if (labels) {
            if (label_map.contains(key)) actual = label_map[key].get<std::string>();
        } else {
            actual = field_text(o, key);
        }
        bool hit = has_value ? (actual && *actual == value) : actual.has_value();
        if (hit == negate) return false;
    }
    return true;
}

Json column(const char* name, const char* type, const char* format = "") {
    return Json{{"name", name}, {"type", type}, {"format", format}, {"description", ""}, {"priority", 0}};
}

// The value at a printer column's path (".spec.size"); null when absent.
Json value_at_path(const Json& o, std::string_view path) {
    if (path.starts_with('.')) path.remove_prefix(1);
    const Json* at = &o;
    for (const auto& part : split(path, '.')) {
        if (!at->is_object() || !at->contains(part)) return nullptr;
        at = &(*at)[part];
    }
    return *at;
}

std::string human_duration(std::chrono::seconds d);
std::string time_since(const Json* timestamp);

// A date cell reads as an age, as the cluster's table convertor writes it.
std::string age_of_time(const std::string& text) {
    const Json t = text;
    return time_since(&t);
}

// A row's object: its metadata (what includeObject=Metadata, the default,
// gives) or the whole object (includeObject=Object).
Json row_object(const Json& o, bool full) {
    if (full) return o;
    return Json{{"kind", "PartialObjectMetadata"}, {"apiVersion", "meta.k8s.io/v1"},
                {"metadata", o.value("metadata", Json::object())}};
}

// A custom resource's printer columns (Age when its version declares none).
std::vector<PrinterColumn> printed_columns(const ResourceType& t) {
    std::vector<PrinterColumn> printed = t.columns;
    if (printed.empty()) printed.push_back(PrinterColumn{"Age", "date", "", ".metadata.creationTimestamp", 0});
    return printed;
}

// A custom resource's Table columns: Name, then the printer columns.
Json custom_columns(const ResourceType& t) {
    Json columns = Json::array({column("Name", "string", "name")});
    for (const auto& c : printed_columns(t)) {
        auto col = column(c.name.c_str(), c.type.c_str(), c.format.c_str());
        col["priority"] = c.priority;
        columns.push_back(std::move(col));
    }
    return columns;
}

Json custom_cells(const ResourceType& t, const Json& o) {
    Json cells = Json::array({field_text(o, "metadata.name")});
    for (const auto& c : printed_columns(t)) {
        Json v = value_at_path(o, c.json_path);
        if (c.type == "date" && v.is_string()) v = age_of_time(v.get<std::string>());
        cells.push_back(std::move(v));
    }
    return cells;
}

// A duration as the API server's tables write it (apimachinery's HumanDuration).
std::string human_duration(std::chrono::seconds d) {
    const long long seconds = d.count();
    if (seconds < -1) return "<invalid>";
    if (seconds < 0) return "0s";
    if (seconds < 120) return fmt::format("{}s", seconds);
    const long long minutes = seconds / 60;
    if (minutes < 10) return seconds % 60 == 0 ? fmt::format("{}m", minutes) : fmt::format("{}m{}s", minutes, seconds % 60);
    if (minutes < 180) return fmt::format("{}m", minutes);
    const long long hours = seconds / 3600;
    if (hours < 8) return minutes % 60 == 0 ? fmt::format("{}h", hours) : fmt::format("{}h{}m", hours, minutes % 60);
    if (hours < 48) return fmt::format("{}h", hours);
    if (hours < 24 * 8) return hours % 24 == 0 ? fmt::format("{}d", hours / 24) : fmt::format("{}d{}h", hours / 24, hours % 24);
    if (hours < 24 * 365 * 2) return fmt::format("{}d", hours / 24);
    if (hours < 24 * 365 * 8) {
        const long long days = (hours / 24) % 365;
        return days == 0 ? fmt::format("{}y", hours / 24 / 365) : fmt::format("{}y{}d", hours / 24 / 365, days);
    }
    return fmt::format("{}y", hours / 24 / 365);
}

// The time since a timestamp, or "<unknown>" without one.
std::string time_since(const Json* timestamp) {
    if (!timestamp || !timestamp->is_string()) return "<unknown>";
    auto t = core::parse_rfc3339(timestamp->get<std::string>());
    if (!t) return "<unknown>";
    return human_duration(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - *t));
}

const Json* at_pointer(const Json& o, const char* pointer) {
    const Json::json_pointer p(pointer);
    return o.contains(p) ? &o.at(p) : nullptr;
}

std::string string_at(const Json& o, const char* pointer) {
    const Json* v = at_pointer(o, pointer);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::int64_t number_at(const Json& o, const char* pointer) {
    const Json* v = at_pointer(o, pointer);
    return v && v->is_number_integer() ? v->get<std::int64_t>() : 0;
}

bool condition_true(const Json& pod, std::string_view type) {
    const Json* conditions = at_pointer(pod, "/status/conditions");
    if (!conditions || !conditions->is_array()) return false;
    for (const auto& c : *conditions)
        if (c.is_object() && c.value("type", "") == type && c.value("status", "") == "True") return true;
    return false;
}

// The latest finishedAt of the containers' last terminations, as time since.
struct LastRestart {
    std::optional<core::UtcTime> at;
    void see(const Json& status) {
        const Json* finished = at_pointer(status, "/lastState/terminated/finishedAt");
        if (!finished || !finished->is_string()) return;
        if (auto t = core::parse_rfc3339(finished->get<std::string>()); t && (!at || *t > *at)) at = *t;
    }
};

// A pod's row as the API server's table convertor writes it (the printers'
// printPod): READY, the STATUS reason from init containers, containers,
// the pod's reason and its deletion, RESTARTS with the time of the last
// one, and the wide columns.
Json pod_row_cells(const Json& pod) {
    const Json empty = Json::array();
    const Json* spec_containers = at_pointer(pod, "/spec/containers");
    const Json* spec_inits = at_pointer(pod, "/spec/initContainers");
    const Json* statuses = at_pointer(pod, "/status/containerStatuses");
    const Json* init_statuses = at_pointer(pod, "/status/initContainerStatuses");
    const Json& containers = spec_containers && spec_containers->is_array() ? *spec_containers : empty;
    const Json& inits = spec_inits && spec_inits->is_array() ? *spec_inits : empty;
    const Json& status_list = statuses && statuses->is_array() ? *statuses : empty;
    const Json& init_list = init_statuses && init_statuses->is_array() ? *init_statuses : empty;

    std::int64_t restarts = 0, sidecar_restarts = 0;
    int total = static_cast<int>(containers.size()), ready = 0;
    LastRestart last, sidecar_last;
    std::string reason = string_at(pod, "/status/phase");
    if (auto r = string_at(pod, "/status/reason"); !r.empty()) reason = r;
    if (const Json* conditions = at_pointer(pod, "/status/conditions"); conditions && conditions->is_array())
        for (const auto& c : *conditions)
            if (c.is_object() && c.value("type", "") == "PodScheduled" && c.value("reason", "") == "SchedulingGated")
                reason = "SchedulingGated";
    std::set<std::string> sidecars;
    for (const auto& c : inits)
        if (c.is_object() && c.value("restartPolicy", "") == "Always") {
            sidecars.insert(c.value("name", ""));
            ++total;
        }

    bool initializing = false;
    for (std::size_t i = 0; i < init_list.size(); ++i) {
        const Json& c = init_list[i];
        const bool sidecar = sidecars.count(c.value("name", "")) > 0;
        restarts += number_at(c, "/restartCount");
        last.see(c);
        if (sidecar) {
            sidecar_restarts += number_at(c, "/restartCount");
            sidecar_last.see(c);
        }
        const Json* terminated = at_pointer(c, "/state/terminated");
        const Json* waiting = at_pointer(c, "/state/waiting");
        if (terminated && number_at(c, "/state/terminated/exitCode") == 0) continue;
        if (sidecar && c.value("started", false)) {
            if (c.value("ready", false)) ++ready;
            continue;
        }
        if (terminated) {
            const std::string why = string_at(c, "/state/terminated/reason");
            if (!why.empty()) reason = "Init:" + why;
            else if (auto signal = number_at(c, "/state/terminated/signal")) reason = fmt::format("Init:Signal:{}", signal);
            else reason = fmt::format("Init:ExitCode:{}", number_at(c, "/state/terminated/exitCode"));
        } else if (waiting && !string_at(c, "/state/waiting/reason").empty() &&
                   string_at(c, "/state/waiting/reason") != "PodInitializing") {
            reason = "Init:" + string_at(c, "/state/waiting/reason");
        } else {
            reason = fmt::format("Init:{}/{}", i, inits.size());
        }
        initializing = true;
        break;
    }

    if (!initializing || condition_true(pod, "Initialized")) {
        restarts = sidecar_restarts;
        last = sidecar_last;
        bool running = false;
        for (std::size_t i = status_list.size(); i-- > 0;) {
            const Json& c = status_list[i];
            restarts += number_at(c, "/restartCount");
            last.see(c);
            const std::string waiting = string_at(c, "/state/waiting/reason");
            const Json* terminated = at_pointer(c, "/state/terminated");
            if (!waiting.empty()) {
                reason = waiting;
            } else if (terminated && !string_at(c, "/state/terminated/reason").empty()) {
                reason = string_at(c, "/state/terminated/reason");
            } else if (terminated) {
                if (auto signal = number_at(c, "/state/terminated/signal")) reason = fmt::format("Signal:{}", signal);
                else reason = fmt::format("ExitCode:{}", number_at(c, "/state/terminated/exitCode"));
            } else if (c.value("ready", false) && (at_pointer(c, "/state/running") || !at_pointer(c, "/state"))) {
                // A real server always gives a state; a fixture without one reads as running.
                running = true;
                ++ready;
            }
        }
        if (reason == "Completed" && running) reason = condition_true(pod, "Ready") ? "Running" : "NotReady";
    }
    const std::string phase = string_at(pod, "/status/phase");
    if (at_pointer(pod, "/metadata/deletionTimestamp") && string_at(pod, "/status/reason") == "NodeLost")
        reason = "Unknown";
    else if (at_pointer(pod, "/metadata/deletionTimestamp") && phase != "Succeeded" && phase != "Failed")
        reason = "Terminating";

    std::string restart_text = std::to_string(restarts);
    if (restarts != 0 && last.at)
        restart_text += " (" +
                        human_duration(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() -
                                                                                        *last.at)) +
                        " ago)";
    std::string ip = string_at(pod, "/status/podIPs/0/ip");
    if (ip.empty()) ip = string_at(pod, "/status/podIP");  // fixtures that give only the older field
    const std::string node = string_at(pod, "/spec/nodeName"), nominated = string_at(pod, "/status/nominatedNodeName");
    std::string gates = "<none>";
    if (const Json* g = at_pointer(pod, "/spec/readinessGates"); g && g->is_array() && !g->empty()) {
        int met = 0;
        for (const auto& gate : *g)
            if (gate.is_object() && condition_true(pod, gate.value("conditionType", ""))) ++met;
        gates = fmt::format("{}/{}", met, g->size());
    }
    return Json::array({string_at(pod, "/metadata/name"), fmt::format("{}/{}", ready, total), reason, restart_text,
                        time_since(at_pointer(pod, "/metadata/creationTimestamp")), ip.empty() ? "<none>" : ip,
                        node.empty() ? "<none>" : node, nominated.empty() ? "<none>" : nominated, gates});
}

// The Table columns of a type (kubectl prints the priority 0 ones; -o wide all).
Json table_columns(const ResourceType& t) {
    if (!t.crd.empty()) return custom_columns(t);
    const bool pods = std::string_view(t.kind) == "Pod";
    Json columns = Json::array({column("Name", "string", "name")});
    if (pods) {
        columns.push_back(column("Ready", "string"));
        columns.push_back(column("Status", "string"));
        columns.push_back(column("Restarts", "string"));
    }
    columns.push_back(column("Age", "string"));
    if (pods) {
        // What -o wide adds (priority 1).
        for (const char* name : {"IP", "Node", "Nominated Node", "Readiness Gates"}) {
            Json c = column(name, "string");
            c["priority"] = 1;
            columns.push_back(std::move(c));
        }
    }
    return columns;
}

// One row of a Table: its cells and the object (or its metadata).
Json table_row(const ResourceType& t, const Json& o, bool full) {
    Json cells = !t.crd.empty()                     ? custom_cells(t, o)
                 : std::string_view(t.kind) == "Pod" ? pod_row_cells(o)
                                                     : Json::array({field_text(o, "metadata.name"),
                                                                    time_since(at_pointer(o, "/metadata/creationTimestamp"))});
    return Json{{"cells", std::move(cells)}, {"object", row_object(o, full)}};
}

// The meta.k8s.io Table kubectl asks for when it prints.
Json table_of(const ResourceType& t, const std::vector<Json>& objects, std::uint64_t rv, bool full) {
    Json rows = Json::array();
    for (const auto& o : objects) rows.push_back(table_row(t, o, full));
    return Json{{"kind", "Table"},
                {"apiVersion", "meta.k8s.io/v1"},
                {"metadata", {{"resourceVersion", std::to_string(rv)}}},
                {"columnDefinitions", table_columns(t)},
                {"rows", std::move(rows)}};
}

std::vector<std::string> query_values(std::string_view query, std::string_view name);

bool full_rows(const ServerRequest& req) {
    return query_values(req.query, "includeObject") == std::vector<std::string>{"Object"};
}

bool wants_table(const ServerRequest& req) {
    auto accept = req.headers.get("Accept");
    return accept && accept->find("as=Table") != std::string_view::npos;
}

std::string now_text() {
    auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    return core::format_rfc3339(core::UtcTime(now), core::Rfc3339Fraction::Seconds);
}

struct Failure {
    std::string method;
    std::string path;
    int code;
    std::string message;
    std::optional<int> times;
    std::optional<std::string> body;  // a scripted answer instead of the Status

    bool matches(std::string_view m, std::string_view p) const {
        if (method != "*" && method != m) return false;
        if (!path.empty() && path.back() == '*') return p.substr(0, path.size() - 1) == path.substr(0, path.size() - 1);
        return p == path;
    }
};

// (namespace, pod, container)
using LogKey = std::tuple<std::string, std::string, std::string>;

// A container's log and when each appended piece came (offset into text, time).
struct LogData {
    std::string text;
    std::vector<std::pair<std::size_t, core::UtcTime>> times;

    // The pieces are in offset order: the time of the last one that starts at or before the offset.
    core::UtcTime time_at(std::size_t offset) const {
        const auto after = std::upper_bound(times.begin(), times.end(), offset,
                                            [](std::size_t o, const auto& piece) { return o < piece.first; });
        return after == times.begin() ? core::UtcTime{} : std::prev(after)->second;
    }
};

// The log query's options, as a cluster reads them.
struct LogParams {
    bool timestamps = false;
    std::optional<core::UtcTime> since;
    std::optional<long> tail;
    std::optional<std::size_t> limit;
};

// Lines of text[from, to): filtered by since, the last tail of them, time-prefixed when asked.
std::string render_log(const LogData& log, std::size_t from, std::size_t to, const LogParams& p) {
    struct Line {
        std::size_t at;
        std::string_view text;  // with its line feed
    };
    std::vector<Line> lines;
    std::string_view all(log.text);
    for (std::size_t at = from; at < to;) {
        std::size_t nl = all.find('\n', at);
        std::size_t end = nl == std::string_view::npos || nl >= to ? to : nl + 1;
        lines.push_back(Line{at, all.substr(at, end - at)});
        at = end;
    }
    if (p.since) std::erase_if(lines, [&](const Line& l) { return log.time_at(l.at) < *p.since; });
    if (p.tail && std::size_t(std::max(*p.tail, 0L)) < lines.size()) lines.erase(lines.begin(), lines.end() - *p.tail);
    std::string out;
    for (const auto& l : lines) {
        if (p.timestamps) out += core::format_rfc3339(log.time_at(l.at), core::Rfc3339Fraction::Nanos) + " ";
        out += l.text;
    }
    return out;
}

// Set by a follow=true log request for the GET stream handler to go on with.
thread_local std::optional<LogKey> t_follow;
thread_local LogParams t_follow_params;
// How much of that log the first answer held, so text appended before the
// stream goes on is still sent.
thread_local std::size_t t_follow_offset = 0;

struct WatchAsk {
    std::size_t type;
    std::optional<std::string> ns;
    std::string labels, fields;
    std::string from;  // the resourceVersion asked for
    bool bookmarks = false;
    std::string api_version;  // the objects' apiVersion in the events; "" for the stored one
};

// Set by a watch request for the GET stream handler to go on with.
thread_local std::optional<WatchAsk> t_watch;
// A service proxy request relayed to a loopback port: (port, path and query).
thread_local std::optional<std::pair<std::uint16_t, std::string>> t_forward;

// One GET to a plain HTTP peer on loopback, read to the end; a refused or
// broken exchange gives the API server's 503.
ServerResponse relay_get(std::uint16_t port, const std::string& target) {
    auto refused = [&] {
        return ServerResponse::json(
            fmt::format(R"({{"kind":"Status","apiVersion":"v1","metadata":{{}},"status":"Failure","message":"error trying to reach service: dial tcp 127.0.0.1:{}: connect: connection refused","reason":"ServiceUnavailable","code":503}})",
                        port),
            503);
    };
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return refused();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return refused();
    }
    std::string request = fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", target, port);
    for (std::size_t sent = 0; sent < request.size();) {
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            ::close(fd);
            return refused();
        }
        sent += std::size_t(n);
    }
    std::string reply;
    char buf[16384];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, std::size_t(n));
    }
    ::close(fd);
    auto head_end = reply.find("\r\n\r\n");
    if (reply.rfind("HTTP/1.", 0) != 0 || head_end == std::string::npos) return refused();
    int status = std::atoi(reply.c_str() + 9);
    std::string head = reply.substr(0, head_end);
    std::string body = reply.substr(head_end + 4);
    std::string lower_head = head;
    for (auto& c : lower_head) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower_head.find("transfer-encoding: chunked") != std::string::npos) {
        std::string plain;
        std::size_t at = 0;
        for (;;) {
            auto line_end = body.find("\r\n", at);
            if (line_end == std::string::npos) break;
            std::size_t size = std::strtoul(body.c_str() + at, nullptr, 16);
            if (size == 0) break;
            plain += body.substr(line_end + 2, size);
            at = line_end + 2 + size + 2;
        }
        body = std::move(plain);
    }
    ServerResponse out = ServerResponse::json(std::move(body), status);
    return out;
}

struct Change {
    std::uint64_t rv;
    std::size_t type;
    std::string ns;
    const char* event;  // ADDED, MODIFIED, DELETED
    Json object;
};

// (resource type index, namespace, name)
using Key = std::tuple<std::size_t, std::string, std::string>;

// A stored object, never changed once stored: list answers encode it after
// the server's lock is let go while writes store a new one. Its text as an
// item of a typed list is encoded when it is stored, as a cluster keeps its
// objects encoded: a list answer only copies text.
class StoredObject {
public:
    explicit StoredObject(Json object) : json_(std::move(object)), list_item_(encode_item(json_)) {}
    const Json& json() const { return json_; }
    // The object without apiVersion and kind, as typed list answers hold it.
    const std::string& list_item() const { return list_item_; }

private:
    static std::string encode_item(const Json& o) {
        std::string out = "{";
        for (const auto& [key, value] : o.items()) {
            if (key == "apiVersion" || key == "kind") continue;
            if (out.size() > 1) out += ',';
            out += Json(key).dump();
            out += ':';
            out += value.dump();
        }
        out += '}';
        return out;
    }
    const Json json_;
    const std::string list_item_;
};
using StoredRef = std::shared_ptr<const StoredObject>;

// A list answer taken under the server's lock and encoded after it: the
// objects of its type as they were, shared with the store.
struct ListAnswer {
    ResourceType type;
    std::uint64_t rv = 0;
    std::vector<StoredRef> items;  // of the type (and namespace), before the selectors
    std::string labels, fields;    // the selectors
    bool table = false;
    bool full = false;  // Table rows hold whole objects
};
// Set by a list request for the GET stream handler to encode and send.
thread_local std::optional<ListAnswer> t_list;

// The answer's text up to its first item: the answer without items, but
// for the closing "]}".
std::string list_head(const ListAnswer& a) {
    Json head = a.table ? table_of(a.type, {}, a.rv, a.full)
                        : Json{{"kind", a.type.kind + "List"}, {"apiVersion", group_version(a.type)},
                               {"metadata", {{"resourceVersion", std::to_string(a.rv)}}}, {"items", Json::array()}};
    std::string text = head.dump();
    text.resize(text.size() - 2);
    return text;
}

// Encodes the answer into `pending`, handing it to `flush` whenever it holds
// at least `piece` bytes; flush sends some of it and erases what it sent
// (false: the client is gone). What is left at the end stays in pending.
template <class Flush>
bool encode_list(const ListAnswer& a, std::size_t piece, std::string& pending, Flush&& flush) {
    pending = list_head(a);
    bool first = true;
    for (const auto& o : a.items) {
        if (!selector_matches(a.labels, true, o->json()) || !selector_matches(a.fields, false, o->json())) continue;
        if (!std::exchange(first, false)) pending += ',';
        if (a.table) pending += table_row(a.type, o->json(), a.full).dump();
        else pending += o->list_item();
        if (pending.size() >= piece && !flush(pending)) return false;
    }
    pending += "]}";
    return true;
}

// Where a request points: a type, maybe a namespace, maybe a name and subresource.
struct Target {
    const ResourceType* type = nullptr;
    std::optional<std::string> ns;
    std::optional<std::string> name;
    std::string subresource;
};

// A write that leaves the object as it is, apart from its resourceVersion:
// the server keeps the stored object and its version, as a cluster does.
bool unchanged_write(const Json& stored, Json updated) {
    if (!updated.is_object() || !updated.contains("metadata") || !updated["metadata"].is_object()) return false;
    updated["metadata"]["resourceVersion"] = stored["metadata"].value("resourceVersion", "");
    updated["apiVersion"] = stored.value("apiVersion", "");
    updated["kind"] = stored.value("kind", "");
    // Key order is no change.
    return nlohmann::json::parse(updated.dump()) == nlohmann::json::parse(stored.dump());
}

}  // namespace

// A verb and resource refused to one user or to the members of one group.
struct SubjectDenial {
    std::string who;
    bool group = false;
    std::string verb;
    std::string resource;
};

struct KubeApiServer::State {
    std::string token;
    std::uint16_t port = 0;
    mutable std::mutex mu;
    std::map<Key, StoredRef> objects;
    std::uint64_t rv = 1000;
    std::uint64_t uid = 0;
    std::vector<Failure> failures;
    std::vector<Failure> delays;  // code holds the delay in milliseconds
    std::size_t chunk_bytes = 0;  // GET answers in chunks of this size; 0: one chunk
    bool stopping = false;
    std::vector<LoggedRequest> log;
    std::vector<ExecSession> sessions;
    std::vector<std::pair<std::string, std::string>> denied;  // (verb, resource)
    std::vector<SubjectDenial> subject_denied;
    std::condition_variable changed;
    std::vector<Change> history;
    std::uint64_t compacted = 0;  // watches from before this version get 410
    bool watches_ended = false;
    std::uint64_t bookmarks = 0;  // bookmark() calls so far
    std::uint64_t drops = 0;      // drop_watches() calls so far
    std::map<std::pair<std::string, std::string>, std::string> node_proxy;  // (node, path) -> JSON
    std::map<std::tuple<std::string, std::string, std::string>, std::string> service_proxy;  // (ns, service, path) -> JSON
    std::map<std::pair<std::string, std::string>, std::uint16_t> service_forwards;  // (ns, service) -> loopback port
    std::map<std::pair<std::string, std::string>, std::string> pod_metrics;        // (ns, pod) -> PodMetrics JSON
    std::map<std::pair<std::string, std::string>, std::string> budgets;     // (ns, pod) -> budget name
    std::map<std::pair<std::string, std::string>, int> budget_refusals;     // refusals left; none: for ever
    std::set<std::pair<std::string, std::string>> lingering;                // evicted pods that stay
    std::set<std::pair<std::string, std::string>> recreated;                // evicted pods that come back anew
    std::map<std::pair<std::string, std::string>, bool> deleted_as_read;    // (ns, pod) -> made anew
    std::map<std::pair<std::string, std::string>, std::deque<Json>> status_scripts;  // (ns, name prefix) -> statuses
    // The next scripted status of a pod being read, when one is scripted.
    std::optional<Json> scripted_status(const std::string& ns, const std::string& name) {
        for (auto& [key, statuses] : status_scripts) {
            if (key.first != ns || !name.starts_with(key.second) || statuses.empty()) continue;
            Json next = statuses.front();
            if (statuses.size() > 1) statuses.pop_front();
            return next;
        }
        return std::nullopt;
    }
    bool budget_refuses(const std::pair<std::string, std::string>& pod) {
        auto left = budget_refusals.find(pod);
        if (left == budget_refusals.end()) return true;
        if (left->second <= 0) return false;
        --left->second;
        return true;
    }
    std::map<LogKey, LogData> logs;
    std::map<std::tuple<std::string, std::string, int>, int> port_targets;  // (ns, pod, port) -> loopback port
    bool split_spdy_frames = false;
    bool reset_spdy_tunnels = false;
    std::size_t spdy_tunnels_reset = 0;
    int spdy_upgrades_to_drop = 0;
    std::set<int> spdy_cut_fds;  // one eventfd per SPDY session served now
    // (ns, pod) -> what a real command's exec ends with on channel 3 (none: no Status at all)
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> exec_statuses;
    std::map<LogKey, LogData> previous_logs;  // the last terminated instance's
    std::set<LogKey> finished_logs;
    std::size_t open_follows = 0;

    // Built-in types first; a stored definition adds its versions (deque: a
    // type's address stays while more are added).
    std::deque<ResourceType> types = builtin_types();

    static std::size_t index_of(const ResourceType* t) { return t->index; }
    const ResourceType* type_of_kind(std::string_view api_version, std::string_view kind) const {
        for (const auto& t : types)
            if (!t.gone && group_version(t) == api_version && t.kind == kind) return &t;
        return nullptr;
    }
    const ResourceType* type_of_plural(std::string_view group, std::string_view version, std::string_view plural) const {
        for (const auto& t : types)
            if (!t.gone && t.group == group && t.version == version && t.plural == plural) return &t;
        return nullptr;
    }
    bool group_exists(std::string_view group, std::string_view version) const {
        for (const auto& t : types)
            if (!t.gone && t.group == group && t.version == version) return true;
        return false;
    }
    // The types and the status of a stored definition (caller holds mu).
    void define_custom_types(Json& crd);
    void drop_custom_types(const std::string& crd_name);

    // Caller holds mu.
    // Deletes the object; with `anew` it is stored again under its name, as a
    // StatefulSet's controller makes a pod anew, with a uid of its own.
    void drop(const ResourceType& t, std::map<Key, StoredRef>::iterator it, bool anew) {
        Json gone = it->second->json();
        const std::string ns = std::get<1>(it->first);
        objects.erase(it);
        gone["metadata"]["resourceVersion"] = std::to_string(++rv);
        history.push_back(Change{rv, index_of(&t), ns, "DELETED", gone});
        changed.notify_all();
        if (!anew) return;
        for (const char* field : {"uid", "resourceVersion", "creationTimestamp", "deletionTimestamp"})
            gone["metadata"].erase(field);
        store(t, std::move(gone));
    }
    void store(const ResourceType& t, Json o) {
        auto& meta = o["metadata"];
        if (!meta.contains("uid")) meta["uid"] = fmt::format("00000000-0000-4000-8000-{:012}", ++uid);
        if (!meta.contains("creationTimestamp")) meta["creationTimestamp"] = now_text();
        if (t.namespaced && !meta.contains("namespace")) meta["namespace"] = "default";
        if (!t.namespaced) meta.erase("namespace");
        meta["resourceVersion"] = std::to_string(++rv);
        o["apiVersion"] = group_version(t);
        o["kind"] = t.kind;
        std::string ns = t.namespaced ? meta["namespace"].get<std::string>() : std::string();
        Key key{index_of(&t), ns, meta["name"].get<std::string>()};
        // Last: the status it adds moves the members `meta` points into.
        if (t.kind == "CustomResourceDefinition" && t.group == "apiextensions.k8s.io") define_custom_types(o);
        history.push_back(Change{rv, index_of(&t), ns, objects.count(key) ? "MODIFIED" : "ADDED", o});
        objects[key] = std::make_shared<const StoredObject>(std::move(o));
        changed.notify_all();
    }

    ServerResponse handle(const ServerRequest& req);
    void exec(const ServerRequest& req, ServerWebSocket& ws);
    ServerResponse scale(const ServerRequest& req, const Target& target);
    void port_forward(const ServerRequest& req, ServerWebSocket& ws, const std::string& ns, const std::string& pod);
    ServerResponse discovery(const ServerRequest& req, const std::vector<std::string>& segs);
    ServerResponse resource(const ServerRequest& req, const Target& target);
    ServerResponse list(const ServerRequest& req, const Target& target);
    ServerResponse write(const ServerRequest& req, const Target& target);
    ServerResponse review(const ServerRequest& req, bool self);
    ServerResponse pod_log(const ServerRequest& req, const Target& target);
    ServerResponse evict(const Target& target);
    void serve_get(const ServerRequest& req, ResponseWriter& w);
    void delete_if_read(const ServerRequest& req, const ServerResponse& resp);
    void hold(const ServerRequest& req);
    void serve_watch(const WatchAsk& ask, ResponseWriter& w);
};

// Events after the asked version, one JSON line a chunk; a version from before
// the last compaction gets the 410 ERROR event a cluster sends, then the end.
void KubeApiServer::State::serve_watch(const WatchAsk& ask, ResponseWriter& w) {
    auto matches = [&](std::size_t type, const std::string& ns, const Json& o) {
        return type == ask.type && (!ask.ns || *ask.ns == ns) && selector_matches(ask.labels, true, o) &&
               selector_matches(ask.fields, false, o);
    };
    auto line = [&](const char* event, const Json& o) {
        Json e{{"type", event}, {"object", o}};
        if (!ask.api_version.empty() && o.value("apiVersion", "") == group_version(types[ask.type]))
            e["object"]["apiVersion"] = ask.api_version;
        return e.dump() + "\n";
    };
    std::unique_lock lock(mu);
    std::uint64_t cursor = 0;
    std::vector<std::string> out;
    if (ask.from.empty() || ask.from == "0") {
        for (const auto& [key, o] : objects)
            if (matches(std::get<0>(key), std::get<1>(key), o->json())) out.push_back(line("ADDED", o->json()));
        cursor = rv;
    } else {
        cursor = std::strtoull(ask.from.c_str(), nullptr, 10);
        if (cursor < compacted) {
            Json status{{"kind", "Status"}, {"apiVersion", "v1"}, {"metadata", Json::object()}, {"status", "Failure"},
                        {"message", fmt::format("too old resource version: {} ({})", cursor, compacted)},
                        {"reason", "Expired"}, {"code", 410}};
            lock.unlock();
            w.write(line("ERROR", status));
            w.finish();
            return;
        }
    }
    std::size_t next = 0;
    const std::uint64_t drops_at_start = drops;
    std::uint64_t bookmarks_seen = bookmarks;
    for (;;) {
        for (; next < history.size(); ++next) {
            const auto& c = history[next];
            if (c.rv > cursor && matches(c.type, c.ns, c.object)) out.push_back(line(c.event, c.object));
        }
        if (bookmarks != bookmarks_seen) {
            bookmarks_seen = bookmarks;
            if (ask.bookmarks) {
                const auto& t = types[ask.type];
                out.push_back(line("BOOKMARK", Json{{"kind", t.kind}, {"apiVersion", group_version(t)},
                                                    {"metadata", {{"resourceVersion", std::to_string(rv)}}}}));
            }
        }
        if (!out.empty()) {
            auto batch = std::exchange(out, {});
            lock.unlock();
            for (const auto& l : batch)
                if (!w.write(l)) return;
            lock.lock();
            continue;
        }
        // What was due is out: now break off without the last chunk, as a lost connection would.
        if (drops != drops_at_start) return;
        if (w.stopped() || watches_ended) break;
        changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    lock.unlock();
    w.finish();
}

ServerResponse KubeApiServer::State::pod_log(const ServerRequest& req, const Target& target) {
    auto it = objects.find(Key{index_of(target.type), target.ns.value_or(""), *target.name});
    if (it == objects.end()) return not_found(*target.type, *target.name);
    std::vector<std::string> containers;
    const Json& pod = it->second->json();
    if (pod.contains("spec") && pod["spec"].contains("containers"))
        for (const auto& c : pod["spec"]["containers"]) containers.push_back(c.value("name", ""));
    std::string container = percent_decode(req.param("container").value_or(""), true);
    if (container.empty()) {
        if (containers.size() != 1) {
            std::string names;
            for (const auto& c : containers) names += (names.empty() ? "" : " ") + c;
            return status_response(400, "BadRequest",
                                   fmt::format("a container name must be specified for pod {}, choose one of: [{}]",
                                               *target.name, names));
        }
        container = containers[0];
    } else if (std::find(containers.begin(), containers.end(), container) == containers.end()) {
        return status_response(400, "BadRequest",
                               fmt::format("container {} is not valid for pod {}", container, *target.name));
    }
    LogKey key{*target.ns, *target.name, container};
    LogParams params;
    auto flag = [&](const char* name) {
        auto v = req.param(name).value_or("");
        return v == "true" || v == "1";
    };
    params.timestamps = flag("timestamps");
    if (auto tail = req.param("tailLines")) params.tail = std::atol(tail->c_str());
    if (auto limit = req.param("limitBytes")) params.limit = std::size_t(std::atoll(limit->c_str()));
    if (auto since = req.param("sinceSeconds")) {
        auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
        params.since = core::UtcTime(now - std::chrono::seconds(std::atol(since->c_str())));
    }
    if (auto since = req.param("sinceTime")) {
        auto t = core::parse_rfc3339(percent_decode(*since, true));
        if (!t) return status_response(400, "BadRequest", fmt::format("sinceTime: {}", t.error().message()));
        params.since = *t;
    }
    if (flag("previous")) {
        auto prev = previous_logs.find(key);
        if (prev == previous_logs.end())
            return status_response(400, "BadRequest",
                                   fmt::format("previous terminated container \"{}\" in pod \"{}\" not found", container,
                                               *target.name));
        std::string text = render_log(prev->second, 0, prev->second.text.size(), params);
        if (params.limit && text.size() > *params.limit) text.resize(*params.limit);
        return ServerResponse::text(std::move(text));
    }
    const LogData& log = logs[key];
    const auto follow = req.param("follow").value_or("");
    const bool followed = follow == "true" || follow == "1";
    if (followed && !params.tail && !params.since && !params.limit) {
        // Streamed from its start by the GET handler, slice by slice, as a
        // kubelet reads the file: a long log starts arriving at once.
        t_follow = key;
        t_follow_offset = 0;
        t_follow_params = params;
        return ServerResponse::text(std::string());
    }
    std::string text = render_log(log, 0, log.text.size(), params);
    if (params.limit && text.size() > *params.limit) text.resize(*params.limit);
    if (followed) {
        t_follow = key;
        t_follow_offset = log.text.size();
        t_follow_params = params;
        t_follow_params.tail.reset();
        t_follow_params.since.reset();
        if (t_follow_params.limit) *t_follow_params.limit -= text.size();
    }
    return ServerResponse::text(std::move(text));
}

// An eviction deletes the pod unless a budget guards it (429, as a cluster answers).
ServerResponse KubeApiServer::State::evict(const Target& target) {
    Key key{index_of(target.type), *target.ns, *target.name};
    auto it = objects.find(key);
    if (it == objects.end()) return not_found(*target.type, *target.name);
    if (auto b = budgets.find({*target.ns, *target.name}); b != budgets.end() && budget_refuses(b->first)) {
        return status_response(429, "TooManyRequests", "Cannot evict pod as it would violate the pod's disruption budget.",
                               Json{{"causes", {{{"reason", "DisruptionBudget"},
                                                 {"message", fmt::format("The disruption budget {} needs 1 healthy pods and has 1 currently", b->second)}}}}});
    }
    if (lingering.count({*target.ns, *target.name})) {
        // Accepted, but the pod stays in termination.
        Json terminating = it->second->json();
        terminating["metadata"]["deletionTimestamp"] = now_text();
        it->second = std::make_shared<const StoredObject>(std::move(terminating));
    } else {
        drop(*target.type, it, recreated.count({*target.ns, *target.name}) > 0);
    }
    return json_response(Json{{"kind", "Status"}, {"apiVersion", "v1"}, {"metadata", Json::object()},
                              {"status", "Success"}, {"code", 201}},
                         201);
}

// GET answers are chunked, as the API server's are; a followed log stays
// open for appended text until the log is finished.
// Holds a request back as asked (delay), watching for the server to stop.
void KubeApiServer::State::hold(const ServerRequest& req) {
    std::unique_lock lock(mu);
    std::chrono::milliseconds wait{0};
    for (const auto& d : delays)
        if (d.matches(req.method, req.path)) wait = std::chrono::milliseconds(d.code);
    if (wait.count() > 0) changed.wait_for(lock, wait, [&] { return stopping; });
}

void KubeApiServer::State::delete_if_read(const ServerRequest& req, const ServerResponse& resp) {
    if (resp.status != 200) return;
    std::lock_guard lock(mu);
    for (auto it = deleted_as_read.begin(); it != deleted_as_read.end(); ++it) {
        const auto& [ns, pod] = it->first;
        if (req.path != fmt::format("/api/v1/namespaces/{}/pods/{}", ns, pod)) continue;
        const auto* t = type_of_kind("v1", "Pod");
        if (auto object = objects.find(Key{index_of(t), ns, pod}); object != objects.end()) drop(*t, object, it->second);
        deleted_as_read.erase(it);
        return;
    }
}

void KubeApiServer::State::serve_get(const ServerRequest& req, ResponseWriter& w) {
    hold(req);
    t_follow.reset();
    t_watch.reset();
    t_forward.reset();
    t_list.reset();
    ServerResponse resp = handle(req);
    delete_if_read(req, resp);
    if (auto forward = std::exchange(t_forward, std::nullopt)) resp = relay_get(forward->first, forward->second);
    auto follow = std::exchange(t_follow, std::nullopt);
    auto watch = std::exchange(t_watch, std::nullopt);
    auto list = std::exchange(t_list, std::nullopt);
    w.start(resp.status, resp.headers);
    if (watch) return serve_watch(*watch, w);
    // Lists are written while they are encoded, as a cluster streams them:
    // the first bytes leave at once however long the list is.
    constexpr std::size_t kListPiece = 256 << 10;
    std::size_t chunk = list ? kListPiece : resp.body.size();
    {
        std::lock_guard lock(mu);
        if (chunk_bytes > 0) chunk = chunk_bytes;
    }
    if (list) {
        auto flush = [&](std::string& pending) {
            std::size_t at = 0;
            for (; pending.size() - at >= chunk; at += chunk)
                if (!w.write(std::string_view(pending).substr(at, chunk))) return false;
            pending.erase(0, at);
            return true;
        };
        std::string pending;
        if (!encode_list(*list, chunk, pending, flush) || !w.write(pending)) return;
        w.finish();
        return;
    }
    for (std::size_t at = 0; at < resp.body.size(); at += chunk)
        if (!w.write(std::string_view(resp.body).substr(at, chunk))) return;
    if (follow) {
        std::unique_lock lock(mu);
        ++open_follows;
        struct Done {
            std::unique_lock<std::mutex>& lock;
            std::size_t& open;
            ~Done() {
                if (!lock.owns_lock()) lock.lock();
                --open;
            }
        } done{lock, open_follows};
        std::size_t offset = t_follow_offset;
        LogParams params = t_follow_params;
        for (;;) {
            const LogData& log = logs[*follow];
            if (params.limit && *params.limit == 0) break;
            if (log.text.size() > offset) {
                // About 1 MiB of the log at a time, cut after a line feed.
                constexpr std::size_t kSlice = 1 << 20;
                std::size_t to = log.text.size();
                if (to - offset > kSlice)
                    if (const auto nl = log.text.find('\n', offset + kSlice); nl != std::string::npos) to = nl + 1;
                std::string more = render_log(log, offset, to, params);
                offset = to;
                if (params.limit) {
                    if (more.size() > *params.limit) more.resize(*params.limit);
                    *params.limit -= more.size();
                }
                lock.unlock();
                if (!w.write(more)) return;
                lock.lock();
                continue;
            }
            if (finished_logs.count(*follow) || w.stopped()) break;
            changed.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    w.finish();
}

namespace {

// The last length-delimited field of that number in a protobuf message.
std::string proto_string(std::string_view message, int field) {
    std::string out;
    if (auto fields = read_proto_fields(message))
        for (const auto& f : *fields)
            if (f.number == field && f.wire == 2) out = std::string(f.bytes);
    return out;
}

// A SelfSubjectAccessReview sent as Kubernetes protobuf ("k8s\0" + runtime.Unknown),
// as JSON with its resource attributes.
Json review_from_protobuf(std::string_view body) {
    const auto review = proto_string(body.substr(4), 2);
    const auto spec = proto_string(review, 2);
    const auto attrs = proto_string(spec, 1);
    Json a = Json::object();
    const char* names[] = {"", "namespace", "verb", "group", "version", "resource", "subresource", "name"};
    for (int n = 1; n <= 7; ++n)
        if (auto v = proto_string(attrs, n); !v.empty()) a[names[n]] = v;
    return Json{{"kind", "SelfSubjectAccessReview"}, {"apiVersion", "authorization.k8s.io/v1"},
                {"spec", {{"resourceAttributes", a}}}};
}

}  // namespace

// Access reviews are answered, never stored: allowed unless denied. kubectl
// sends them as protobuf; the JSON answer is fine for it. A self review asks
// for the impersonated user and groups when kubectl sends --as/--as-group,
// a subject review for its spec's user and groups.
ServerResponse KubeApiServer::State::review(const ServerRequest& req, bool self) {
    Json body = is_kube_protobuf(req.body) ? review_from_protobuf(req.body) : Json::parse(req.body, nullptr, false);
    if (!body.is_object()) return status_response(400, "BadRequest", "the body of the request could not be read");
    const Json spec = body.value("spec", Json::object());
    const Json attrs = spec.is_object() ? spec.value("resourceAttributes", Json::object()) : Json::object();
    std::string resource = attrs.value("resource", "");
    if (!attrs.value("group", "").empty()) resource += "." + attrs.value("group", "");
    if (!attrs.value("subresource", "").empty()) resource += "/" + attrs.value("subresource", "");
    const std::string verb = attrs.value("verb", "");
    std::string user;
    std::vector<std::string> groups;
    if (self) {
        if (auto as = req.headers.get("Impersonate-User")) user = std::string(*as);
        for (auto g : req.headers.get_all("Impersonate-Group")) groups.emplace_back(g);
    } else {
        if (!spec.is_object() || (!spec.contains("user") && !spec.contains("groups")))
            return status_response(422, "Invalid", "SubjectAccessReview.authorization.k8s.io is invalid: spec.user: Invalid value: \"\": at least one of user or group must be specified");
        user = spec.value("user", "");
        for (const auto& g : spec.value("groups", Json::array()))
            if (g.is_string()) groups.push_back(g.get<std::string>());
    }
    bool allowed = std::find(denied.begin(), denied.end(), std::pair{verb, resource}) == denied.end();
    for (const auto& d : subject_denied) {
        if (d.verb != verb || d.resource != resource) continue;
        const bool hit = d.group ? std::find(groups.begin(), groups.end(), d.who) != groups.end() : d.who == user;
        if (hit) allowed = false;
    }
    body["metadata"] = Json{{"creationTimestamp", nullptr}};
    body["status"] = Json{{"allowed", allowed}};
    if (!allowed) body["status"]["reason"] = "denied by the test server";
    return json_response(body, 201);
}

ServerResponse KubeApiServer::State::handle(const ServerRequest& req) {
    auto content_type = req.headers.get("Content-Type");
    auto accept = req.headers.get("Accept");
    std::lock_guard lock(mu);
    log.push_back(LoggedRequest{req.method, req.target, std::string(content_type.value_or("")),
                                std::string(accept.value_or("")), accept.has_value(), req.body, req.client_cn});
    // A bearer token, or a client certificate our CA issued (its common name is the user).
    auto auth = req.headers.get("Authorization");
    if (auth ? *auth != "Bearer " + token : req.client_cn.empty())
        return status_response(401, "Unauthorized", "Unauthorized");
    for (auto& f : failures) {
        if (!f.matches(req.method, req.path) || (f.times && *f.times <= 0)) continue;
        if (f.times) --*f.times;
        if (f.body) return ServerResponse::json(*f.body, f.code);
        return status_response(f.code, reason_for(f.code), f.message);
    }

    std::vector<std::string> segs;
    for (auto& s : split(req.path, '/'))
        if (!s.empty()) segs.push_back(percent_decode(s));
    if (segs.size() == 1 && segs[0] == "version" && req.method == "GET") {
        return json_response(Json{{"major", "1"}, {"minor", "32"}, {"gitVersion", "v1.32.0"}, {"gitCommit", "0000000"},
                                  {"gitTreeState", "clean"}, {"buildDate", "2026-01-01T00:00:00Z"},
                                  {"goVersion", "go1.23.0"}, {"compiler", "gc"}, {"platform", "linux/amd64"}});
    }
    // /api/v1/... or /apis/{group}/{version}/...
    std::string group, version;
    std::size_t rest = 0;
    if (!segs.empty() && segs[0] == "api") {
        if (segs.size() < 2) return discovery(req, segs);
        version = segs[1];
        rest = 2;
    } else if (!segs.empty() && segs[0] == "apis") {
        if (segs.size() < 3) return discovery(req, segs);
        group = segs[1];
        version = segs[2];
        rest = 3;
    } else if (req.method == "GET" && req.path == "/openapi/v2") {
        return openapi_v2_document();
    } else {
        return status_response(404, "NotFound", "the server could not find the requested resource");
    }
    // metrics.k8s.io PodMetrics, served once a test gives some.
    if (group == "metrics.k8s.io" && version == "v1beta1" && !pod_metrics.empty() && req.method == "GET") {
        if (segs.size() == 7 && segs[3] == "namespaces" && segs[5] == "pods") {
            auto it = pod_metrics.find({segs[4], segs[6]});
            if (it == pod_metrics.end())
                return status_response(404, "NotFound", fmt::format("podmetrics.metrics.k8s.io \"{}\" not found", segs[6]));
            return ServerResponse::json(it->second);
        }
        return status_response(404, "NotFound", "the server could not find the requested resource");
    }
    // An older version reaches the objects of the version that stores them.
    const auto* older = older_api_version(group, version);
    if (older) {
        if (segs.size() == rest) return discovery(req, segs);
        version = older->current;
    }
    if (!group_exists(group, version)) return status_response(404, "NotFound", "the server could not find the requested resource");
    if (segs.size() == rest) return discovery(req, segs);

    std::vector<std::string> tail(segs.begin() + long(rest), segs.end());
    // nodes/{node}/proxy/{path}: the kubelet behind the node, as scripted.
    if (group.empty() && tail.size() >= 3 && tail[0] == "nodes" && tail[2] == "proxy") {
        if (!objects.count(Key{index_of(type_of_kind("v1", "Node")), "", tail[1]}))
            return not_found(*type_of_kind("v1", "Node"), tail[1]);
        std::string rest_path;
        for (std::size_t i = 3; i < tail.size(); ++i) rest_path += "/" + tail[i];
        auto it = node_proxy.find({tail[1], rest_path});
        if (it == node_proxy.end())
            return status_response(503, "ServiceUnavailable",
                                   fmt::format("error trying to reach service: dial tcp {}:10250: connect: connection refused", tail[1]));
        return ServerResponse::json(it->second);
    }
    Target target;
    // namespaces/{ns}/{plural}[/{name}[/{sub}]] unless it is the namespace object itself.
    if (tail.size() >= 3 && tail[0] == "namespaces") {
        target.ns = tail[1];
        tail.erase(tail.begin(), tail.begin() + 2);
    }
    // services/{[scheme:]name[:port]}/proxy/{path}: the service's endpoints, as scripted.
    if (group.empty() && target.ns && tail.size() >= 3 && tail[0] == "services" && tail[2] == "proxy") {
        std::string name = tail[1];
        if (name.rfind("https:", 0) == 0 || name.rfind("http:", 0) == 0) name.erase(0, name.find(':') + 1);
        name = name.substr(0, name.find(':'));
        if (!objects.count(Key{index_of(type_of_kind("v1", "Service")), *target.ns, name}))
            return not_found(*type_of_kind("v1", "Service"), name);
        std::string rest_path;
        for (std::size_t i = 3; i < tail.size(); ++i) rest_path += "/" + tail[i];
        if (auto f = service_forwards.find({*target.ns, tail[1]}); f != service_forwards.end()) {
            auto raw = req.path.find("/proxy", req.path.find("/services/"));
            std::string forwarded = req.path.substr(raw + 6);
            if (forwarded.empty()) forwarded = "/";
            if (!req.query.empty()) forwarded += "?" + req.query;
            t_forward = std::pair{f->second, std::move(forwarded)};
            return ServerResponse::json("{}");
        }
        auto it = service_proxy.find({*target.ns, tail[1], rest_path});
        if (it == service_proxy.end())
            return status_response(503, "ServiceUnavailable", fmt::format("no endpoints available for service \"{}\"", name));
        return ServerResponse::json(it->second);
    }
    target.type = type_of_plural(group, version, tail[0]);
    if (older && target.type && !lists_resource(*older, target.type->plural)) target.type = nullptr;
    if (target.type && std::string_view(target.type->plural).ends_with("subjectaccessreviews")) {
        if (req.method != "POST" || tail.size() != 1)
            return status_response(405, "MethodNotAllowed", "the server does not allow this method on the requested resource");
        return review(req, std::string_view(target.type->plural) == "selfsubjectaccessreviews");
    }
    if (!target.type || tail.size() > 3 || (target.ns && !target.type->namespaced))
        return status_response(404, "NotFound", "the server could not find the requested resource");
    if (tail.size() >= 2) target.name = tail[1];
    if (tail.size() == 3) target.subresource = tail[2];
    if (!older) return resource(req, target);
    ServerResponse answer = resource(req, target);
    if (auto list = std::exchange(t_list, std::nullopt)) {
        std::string body;
        encode_list(*list, std::string::npos, body, [](std::string&) { return true; });
        answer.body = std::move(body);
    }
    if (t_watch) t_watch->api_version = older_group_version(*older);
    if (answer.body.empty() || !answer.headers.get("Content-Type").value_or("").starts_with("application/json"))
        return answer;
    Json body = Json::parse(answer.body, nullptr, false);
    if (body.is_discarded()) return answer;
    speak_older_version(body, *older);
    answer.body = body.dump();
    return answer;
}

ServerResponse KubeApiServer::State::discovery(const ServerRequest& req, const std::vector<std::string>& segs) {
    if (req.method != "GET") return status_response(405, "MethodNotAllowed", "the server does not allow this method on the requested resource");
    if (segs.size() == 1 && segs[0] == "api") {
        return json_response(Json{{"kind", "APIVersions"},
                                  {"versions", {"v1"}},
                                  {"serverAddressByClientCIDRs",
                                   {{{"clientCIDR", "0.0.0.0/0"}, {"serverAddress", fmt::format("127.0.0.1:{}", port)}}}}});
    }
    if (segs.size() == 1 && segs[0] == "apis") {
        Json groups = Json::array();
        std::vector<std::string> seen;
        for (const auto& t : types) {
            if (t.gone || t.group.empty()) continue;
            std::string gv = group_version(t);
            if (std::find(seen.begin(), seen.end(), gv) != seen.end()) continue;
            seen.push_back(gv);
            groups.push_back(api_group(t));
        }
        return json_response(Json{{"kind", "APIGroupList"}, {"apiVersion", "v1"}, {"groups", std::move(groups)}});
    }
    if (segs.size() == 2 && segs[0] == "apis") {
        for (const auto& t : types) {
            if (t.gone || segs[1] != t.group) continue;
            Json g = api_group(t);
            return json_response(Json{{"kind", "APIGroup"}, {"apiVersion", "v1"}, {"name", t.group}, {"versions", g["versions"]},
                                      {"preferredVersion", g["preferredVersion"]}});
        }
        return status_response(404, "NotFound", "the server could not find the requested resource");
    }
    // A group version's resource list.
    std::string group = segs[0] == "apis" ? segs[1] : "";
    std::string version = segs.back();
    // An older version lists its kinds from the version that stores them.
    const auto* older = older_api_version(group, version);
    Json resources = Json::array();
    const Json all_verbs = {"create", "delete", "deletecollection", "get", "list", "patch", "update", "watch"};
    for (const auto& t : types) {
        if (t.gone || t.group != group || t.version != (older ? older->current : version)) continue;
        if (older && !lists_resource(*older, t.plural)) continue;
        const bool review_only = std::string_view(t.plural).ends_with("subjectaccessreviews");
        Json r{{"name", t.plural}, {"singularName", t.singular}, {"namespaced", t.namespaced},
               {"kind", t.kind}, {"verbs", review_only ? Json{"create"} : all_verbs}};
        if (!t.short_name.empty()) r["shortNames"] = {t.short_name};
        if (!t.crd.empty()) r["categories"] = {"all"};
        resources.push_back(std::move(r));
        const std::string_view kind(t.kind);
        if (kind == "Deployment" || kind == "StatefulSet" || kind == "ReplicaSet")
            resources.push_back(Json{{"name", std::string(t.plural) + "/scale"}, {"singularName", ""}, {"namespaced", true},
                                     {"group", "autoscaling"}, {"version", "v1"}, {"kind", "Scale"},
                                     {"verbs", {"get", "patch", "update"}}});
        if (std::string_view(t.kind) == "Pod") {
            // Without it kubectl drain deletes instead of evicting.
            resources.push_back(Json{{"name", "pods/eviction"}, {"singularName", ""}, {"namespaced", true}, {"group", "policy"},
                                     {"version", "v1"}, {"kind", "Eviction"}, {"verbs", {"create"}}});
            resources.push_back(Json{{"name", "pods/log"}, {"singularName", ""}, {"namespaced", true}, {"kind", "Pod"}, {"verbs", {"get"}}});
            resources.push_back(Json{{"name", "pods/exec"}, {"singularName", ""}, {"namespaced", true}, {"kind", "PodExecOptions"}, {"verbs", {"create", "get"}}});
        }
    }
    return json_response(Json{{"kind", "APIResourceList"}, {"apiVersion", "v1"},
                              {"groupVersion", group.empty() ? version : group + "/" + version},
                              {"resources", std::move(resources)}});
}

ServerResponse KubeApiServer::State::resource(const ServerRequest& req, const Target& target) {
    if (target.subresource == "log" && req.method == "GET" && std::string_view(target.type->kind) == "Pod")
        return pod_log(req, target);
    if (target.subresource == "eviction" && req.method == "POST" && std::string_view(target.type->kind) == "Pod")
        return evict(target);
    if (target.subresource == "scale" && req.method == "PATCH") return scale(req, target);
    if (!target.subresource.empty())
        return status_response(404, "NotFound", "the server could not find the requested resource");
    const auto& t = *target.type;
    if (!target.name) {
        if (req.method == "GET") return list(req, target);
        if (req.method == "POST") return write(req, target);
        return status_response(405, "MethodNotAllowed", "the server does not allow this method on the requested resource");
    }
    if (req.method == "GET") {
        auto it = objects.find(Key{index_of(&t), target.ns.value_or(""), *target.name});
        if (it == objects.end()) return not_found(t, *target.name);
        if (std::string_view(t.kind) == "Pod" && target.ns)
            if (auto status = scripted_status(*target.ns, *target.name)) {
                Json read = it->second->json();
                read["status"] = std::move(*status);
                it->second = std::make_shared<const StoredObject>(std::move(read));
            }
        if (wants_table(req)) return json_response(table_of(t, {it->second->json()}, rv, full_rows(req)));
        return json_response(it->second->json());
    }
    return write(req, target);
}

ServerResponse KubeApiServer::State::list(const ServerRequest& req, const Target& target) {
    const auto& t = *target.type;
    std::string labels = percent_decode(req.param("labelSelector").value_or(""), true);
    std::string fields = percent_decode(req.param("fieldSelector").value_or(""), true);
    if (req.param("watch").value_or("") == "true" || req.param("watch").value_or("") == "1") {
        t_watch = WatchAsk{index_of(&t), target.ns, labels, fields, req.param("resourceVersion").value_or(""),
                           req.param("allowWatchBookmarks").value_or("") == "true", {}};
        return ServerResponse::json("");
    }
    // Only the objects are taken here (keys sort by type, then namespace);
    // the GET stream handler picks and encodes them once the lock is let go,
    // so other requests go on meanwhile.
    ListAnswer answer{t, rv, {}, std::move(labels), std::move(fields), wants_table(req), full_rows(req)};
    for (auto it = objects.lower_bound(Key{index_of(&t), target.ns.value_or(""), ""});
         it != objects.end() && std::get<0>(it->first) == index_of(&t) && (!target.ns || std::get<1>(it->first) == *target.ns);
         ++it)
        answer.items.push_back(it->second);
    t_list = std::move(answer);
    return ServerResponse::json("");
}

// A merge patch of the scale subresource sets the workload's spec.replicas.
ServerResponse KubeApiServer::State::scale(const ServerRequest& req, const Target& target) {
    const auto& t = *target.type;
    const std::string_view kind(t.kind);
    if (kind != "Deployment" && kind != "StatefulSet" && kind != "ReplicaSet")
        return status_response(404, "NotFound", "the server could not find the requested resource");
    Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("spec") || !body["spec"].contains("replicas") ||
        !body["spec"]["replicas"].is_number_integer())
        return status_response(422, "Invalid", "spec.replicas: Required value");
    const int replicas = body["spec"]["replicas"].get<int>();
    if (replicas < 0) return status_response(422, "Invalid", fmt::format("Scale.autoscaling \"{}\" is invalid: spec.replicas: Invalid value: {}: must be greater than or equal to 0", *target.name, replicas));
    auto it = objects.find(Key{index_of(&t), target.ns.value_or(""), *target.name});
    if (it == objects.end()) return not_found(t, *target.name);
    Json updated = it->second->json();
    updated["spec"]["replicas"] = replicas;
    store(t, std::move(updated));
    return json_response(Json{{"kind", "Scale"}, {"apiVersion", "autoscaling/v1"},
                              {"metadata", {{"name", *target.name}, {"namespace", target.ns.value_or("")}}},
                              {"spec", {{"replicas", replicas}}}});
}

ServerResponse KubeApiServer::State::write(const ServerRequest& req, const Target& target) {
    const auto& t = *target.type;
    Json body;
    const bool apply = req.method == "PATCH" && req.headers.get("Content-Type").value_or("").starts_with("application/apply-patch+yaml");
    if (apply) {
        if (req.param("fieldManager").value_or("").empty())
            return status_response(422, "Invalid", "PatchOptions.meta.k8s.io \"\" is invalid: fieldManager: Required value: is required for apply patch");
        auto parsed = core::parse_yaml(req.body);  // YAML, of which JSON is a part
        if (!parsed) return status_response(400, "BadRequest", "error decoding YAML: " + parsed.error().message());
        body = std::move(*parsed);
    } else if (is_kube_protobuf(req.body)) {
        // client-go's clientsets write built-in kinds (helm's release Secrets) this way.
        auto decoded = decode_kube_protobuf(req.body);
        if (!decoded) return status_response(400, "BadRequest", decoded.error().message());
        body = std::move(*decoded);
    } else if (req.method != "DELETE" || !req.body.empty()) {
        try {
            body = Json::parse(req.body);
        } catch (const std::exception& e) {
            return status_response(400, "BadRequest", fmt::format("the body of the request could not be read: {}", e.what()));
        }
    }
    if (req.method == "POST") {
        if (!body.is_object() || !body.contains("metadata") || !body["metadata"].contains("name"))
            return status_response(422, "Invalid", fmt::format("{} is invalid: metadata.name: Required value", t.kind));
        if (target.ns) body["metadata"]["namespace"] = *target.ns;
        std::string name = body["metadata"]["name"].get<std::string>();
        Key key{index_of(&t), t.namespaced ? body["metadata"].value("namespace", "default") : "", name};
        if (objects.count(key))
            return status_response(409, "AlreadyExists", fmt::format("{} \"{}\" already exists", qualified(t), name),
                                   Json{{"name", name}, {"group", t.group}, {"kind", t.plural}});
        body["metadata"].erase("resourceVersion");
        store(t, std::move(body));
        return json_response(objects[key]->json(), 201);
    }
    Key key{index_of(&t), target.ns.value_or(""), *target.name};
    auto it = objects.find(key);
    const bool dry_run = req.param("dryRun").value_or("") == "All";
    if (it == objects.end() && apply && body.is_object()) {
        // Server-side apply creates what is not there yet.
        body["metadata"]["name"] = *target.name;
        if (target.ns) body["metadata"]["namespace"] = *target.ns;
        body["metadata"].erase("resourceVersion");
        if (dry_run) return json_response(body, 201);
        store(t, std::move(body));
        return json_response(objects[key]->json(), 201);
    }
    if (it == objects.end()) return not_found(t, *target.name);
    if (req.method == "DELETE") {
        Json gone = it->second->json();
        objects.erase(it);
        gone["metadata"]["resourceVersion"] = std::to_string(++rv);
        history.push_back(Change{rv, index_of(&t), std::get<1>(key), "DELETED", gone});
        if (t.kind == "CustomResourceDefinition" && t.group == "apiextensions.k8s.io") drop_custom_types(*target.name);
        changed.notify_all();
        return json_response(gone);
    }
    Json updated;
    if (req.method == "PUT") {
        auto sent_rv = field_text(body, "metadata.resourceVersion");
        if (!sent_rv.empty() && sent_rv != field_text(it->second->json(), "metadata.resourceVersion")) {
            return status_response(409, "Conflict",
                                   fmt::format("Operation cannot be fulfilled on {} \"{}\": the object has been modified; "
                                               "please apply your changes to the latest version and try again",
                                               qualified(t), *target.name),
                                   Json{{"name", *target.name}, {"group", t.group}, {"kind", t.plural}});
        }
        updated = std::move(body);
        // The status is the status subresource's: a replacement without one keeps it.
        if (updated.is_object() && !updated.contains("status") && it->second->json().contains("status"))
            updated["status"] = it->second->json()["status"];
    } else if (req.method == "PATCH") {
        auto type = req.headers.get("Content-Type").value_or("");
        updated = it->second->json();
        try {
            if (type.starts_with("application/strategic-merge-patch+json")) {
                strategic_merge(updated, body);
            } else if (type.starts_with("application/merge-patch+json") ||
                       type.starts_with("application/apply-patch+yaml")) {
                updated.merge_patch(body);
            } else if (type.starts_with("application/json-patch+json")) {
                updated = updated.patch(body);
            } else {
                return status_response(415, "UnsupportedMediaType", fmt::format("the body of the request was in an unknown format - accepted media types include: application/json-patch+json, application/merge-patch+json, application/apply-patch+yaml"));
            }
        } catch (const std::exception& e) {
            return status_response(422, "Invalid", fmt::format("the patch could not be applied: {}", e.what()));
        }
    } else {
        return status_response(405, "MethodNotAllowed", "the server does not allow this method on the requested resource");
    }
    if (!updated.is_object()) return status_response(422, "Invalid", "the object is not a JSON object");
    // Identity fields stay the server's.
    updated["metadata"]["name"] = *target.name;
    const Json& stored = it->second->json();
    updated["metadata"]["uid"] = stored["metadata"]["uid"];
    updated["metadata"]["creationTimestamp"] = stored["metadata"]["creationTimestamp"];
    if (target.ns) updated["metadata"]["namespace"] = *target.ns;
    if (unchanged_write(stored, updated)) return json_response(stored);  // a no-op keeps its resourceVersion
    if (dry_run) return json_response(updated);
    store(t, std::move(updated));
    return json_response(objects[key]->json());
}

// Serves every served version of the definition and gives it the status a
// cluster writes once the names are accepted.
void KubeApiServer::State::define_custom_types(Json& crd) {
    const Json& spec = crd.contains("spec") && crd["spec"].is_object() ? crd["spec"] : Json::object();
    const Json& names = spec.contains("names") && spec["names"].is_object() ? spec["names"] : Json::object();
    const std::string name = crd["metadata"].value("name", "");
    const std::string group = spec.value("group", "");
    const std::string plural = names.value("plural", "");
    const std::string kind = names.value("kind", "");
    if (group.empty() || plural.empty() || kind.empty()) return;
    std::string singular = names.value("singular", "");
    if (singular.empty()) {
        singular = kind;
        std::transform(singular.begin(), singular.end(), singular.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    }
    std::string short_name;
    if (names.contains("shortNames") && names["shortNames"].is_array() && !names["shortNames"].empty() &&
        names["shortNames"][0].is_string())
        short_name = names["shortNames"][0].get<std::string>();
    const bool namespaced = spec.value("scope", "Namespaced") != "Cluster";
    Json stored = Json::array();
    if (spec.contains("versions") && spec["versions"].is_array()) {
        for (const auto& v : spec["versions"]) {
            if (!v.is_object() || !v.value("served", true)) continue;
            const std::string version = v.value("name", "");
            if (version.empty()) continue;
            if (v.value("storage", false)) stored.push_back(version);
            std::vector<PrinterColumn> columns;
            if (v.contains("additionalPrinterColumns") && v["additionalPrinterColumns"].is_array())
                for (const auto& c : v["additionalPrinterColumns"])
                    if (c.is_object())
                        columns.push_back(PrinterColumn{c.value("name", ""), c.value("type", "string"),
                                                        c.value("format", ""), c.value("jsonPath", ""),
                                                        c.value("priority", 0)});
            ResourceType* type = nullptr;
            for (auto& t : types)
                if (t.group == group && t.version == version && t.plural == plural) type = &t;
            if (!type) {
                types.push_back(ResourceType{});
                type = &types.back();
                type->index = types.size() - 1;
            }
            *type = ResourceType{group, version, plural, singular, kind, namespaced, short_name, type->index, name,
                                 std::move(columns), false};
        }
    }
    const std::string now = now_text();
    auto condition = [&](const char* type, const char* reason, const char* message) {
        return Json{{"type", type}, {"status", "True"}, {"lastTransitionTime", now}, {"reason", reason}, {"message", message}};
    };
    Json accepted{{"plural", plural}, {"singular", singular}, {"kind", kind}, {"listKind", names.value("listKind", kind + "List")}};
    if (!short_name.empty()) accepted["shortNames"] = names["shortNames"];
    crd["status"] = Json{{"conditions", {condition("NamesAccepted", "NoConflicts", "no conflicts found"),
                                         condition("Established", "InitialNamesAccepted", "the initial names have been accepted")}},
                         {"acceptedNames", std::move(accepted)},
                         {"storedVersions", std::move(stored)}};
}

// A deleted definition takes its types and their objects with it.
void KubeApiServer::State::drop_custom_types(const std::string& crd_name) {
    for (auto& t : types) {
        if (t.crd != crd_name || t.gone) continue;
        t.gone = true;
        for (auto it = objects.begin(); it != objects.end();) {
            if (std::get<0>(it->first) != t.index) {
                ++it;
                continue;
            }
            Json gone = it->second->json();
            gone["metadata"]["resourceVersion"] = std::to_string(++rv);
            history.push_back(Change{rv, t.index, std::get<1>(it->first), "DELETED", std::move(gone)});
            it = objects.erase(it);
        }
    }
}

namespace {

std::vector<std::string> query_values(std::string_view query, std::string_view name) {
    std::vector<std::string> out;
    for (const auto& pair : split(query, '&')) {
        auto eq = pair.find('=');
        if (std::string_view(pair).substr(0, eq) == name)
            out.push_back(eq == std::string::npos ? "" : percent_decode(pair.substr(eq + 1), true));
    }
    return out;
}

std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '\'') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (any) out.push_back(std::exchange(cur, {}));
            any = false;
        } else {
            cur.push_back(c);
            any = true;
        }
    }
    if (any) out.push_back(cur);
    return out;
}

// The scripted shell: one command and its effects.
class ScriptedShell {
public:
    explicit ScriptedShell(ServerWebSocket& ws) : ws_(ws) {}

    void out(int channel, std::string_view text) {
        if (text.empty()) return;
        std::string frame(1, char(channel));
        frame.append(text);
        ws_.send(net::WsMessage(true, std::move(frame)));
    }
    // Runs one command; an exit code once the shell should end.
    std::optional<int> run(const std::vector<std::string>& argv, const ExecSession& session) {
        if (argv.empty()) return std::nullopt;
        const auto& cmd = argv[0];
        if (cmd == "echo") {
            std::string line;
            for (std::size_t i = 1; i < argv.size(); ++i) line += (i > 1 ? " " : "") + argv[i];
            out(1, line + "\n");
            last_ = 0;
        } else if (cmd == "stty" && argv.size() == 2 && argv[1] == "size") {
            auto [w, h] = session.resizes.empty() ? std::pair{80, 24} : session.resizes.back();
            out(1, fmt::format("{} {}\n", h, w));
            last_ = 0;
        } else if (cmd == "head" && argv.size() == 4 && argv[1] == "-c" && argv[3] == "/dev/zero") {
            // Bulk output: N zero bytes in 32 KiB messages.
            std::uint64_t left = std::strtoull(argv[2].c_str(), nullptr, 10);
            const std::string block(32 * 1024, '\0');
            while (left > 0) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
                out(1, std::string_view(block.data(), n));
                left -= n;
            }
            last_ = 0;
        } else if (cmd == "exit") {
            return argv.size() > 1 ? std::atoi(argv[1].c_str()) : last_;
        } else if (cmd == "true") {
            last_ = 0;
        } else if (cmd == "false") {
            last_ = 1;
        } else {
            out(2, fmt::format("sh: 1: {}: not found\n", cmd));
            last_ = 127;
        }
        return std::nullopt;
    }
    // A script of ";"-separated commands.
    std::optional<int> script(std::string_view text, const ExecSession& session) {
        for (const auto& part : split(text, ';'))
            if (auto code = run(words(part), session)) return code;
        return std::nullopt;
    }
    int last() const { return last_; }

private:
    ServerWebSocket& ws_;
    int last_ = 0;
};

std::string exit_status(int code, const std::vector<std::string>& command) {
    if (code == 0) return R"({"metadata":{},"status":"Success"})";
    std::string joined;
    for (const auto& c : command) joined += (joined.empty() ? "" : " ") + c;
    Json s{{"metadata", Json::object()},
           {"status", "Failure"},
           {"message", fmt::format("command terminated with non-zero exit code: error executing command [{}], exit code {}",
                                   joined, code)},
           {"reason", "NonZeroExitCode"},
           {"details", {{"causes", {{{"reason", "ExitCode"}, {"message", std::to_string(code)}}}}}}};
    return s.dump();
}

}  // namespace

void KubeApiServer::State::exec(const ServerRequest& req, ServerWebSocket& ws) {
    ExecSession session;
    session.target = req.target;
    session.protocol = ws.subprotocol();
    session.command = query_values(req.query, "command");
    // Recorded before the exit Status goes out, so a client that saw the exit sees the session.
    auto finish = [&](const std::string& status) {
        {
            std::lock_guard lock(mu);
            sessions.push_back(session);
        }
        std::string frame(1, '\3');
        frame += status;
        ws.send(net::WsMessage(true, std::move(frame)));
        ws.close(1000);
    };
    {
        std::lock_guard lock(mu);
        const auto accept = req.headers.get("Accept");
        log.push_back(LoggedRequest{req.method, req.target, "", std::string(accept.value_or("")), accept.has_value(), "",
                                    req.client_cn});
        auto auth = req.headers.get("Authorization");
        if (auth ? *auth != "Bearer " + token : req.client_cn.empty()) {
            ws.close(1008, "Unauthorized");
            return;
        }
    }
    std::vector<std::string> segs;
    for (auto& s : split(req.path, '/'))
        if (!s.empty()) segs.push_back(percent_decode(s));
    // api v1 namespaces {ns} pods {name} exec|attach|portforward
    bool known = segs.size() == 7 && segs[4] == "pods" && (segs[6] == "exec" || segs[6] == "attach" || segs[6] == "portforward");
    if (known) {
        std::lock_guard lock(mu);
        known = objects.count(Key{index_of(type_of_kind("v1", "Pod")), segs[3], segs[5]}) > 0;
    }
    if (!known) {
        finish(Json{{"metadata", Json::object()}, {"status", "Failure"}, {"reason", "NotFound"}, {"code", 404},
                    {"message", segs.size() > 5 ? fmt::format("pods \"{}\" not found", segs[5]) : "not found"}}
                   .dump());
        return;
    }

    if (segs[6] == "portforward") {
        if (ws.subprotocol() == kSpdyPortForwardProtocol) {
            const std::string ns = segs[3], pod = segs[5];
            const Key pod_key{index_of(type_of_kind("v1", "Pod")), ns, pod};
            bool split = false;
            Json uid;
            {
                std::lock_guard lock(mu);
                if (auto it = objects.find(pod_key); it != objects.end()) uid = it->second->json()["metadata"]["uid"];
                split = split_spdy_frames;
                if (reset_spdy_tunnels) {
                    ws.reset();
                    ++spdy_tunnels_reset;
                    return;
                }
            }
            const int cut = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            {
                std::lock_guard lock(mu);
                if (cut >= 0) spdy_cut_fds.insert(cut);
            }
            serve_spdy_port_forward(
                ws, pod,
                [&](int port) -> std::optional<std::uint16_t> {
                    std::lock_guard lock(mu);
                    auto it = port_targets.find({ns, pod, port});
                    if (it == port_targets.end()) return std::nullopt;
                    return static_cast<std::uint16_t>(it->second);
                },
                [&]() -> std::optional<std::string> {
                    std::lock_guard lock(mu);
                    auto it = objects.find(pod_key);
                    if (it == objects.end()) return fmt::format("pod {} not found", pod);
                    if (it->second->json()["metadata"]["uid"] != uid) return fmt::format("pod {} was replaced", pod);
                    return std::nullopt;
                },
                split, cut);
            if (cut >= 0) {
                std::lock_guard lock(mu);
                spdy_cut_fds.erase(cut);
                ::close(cut);
            }
            return;
        }
        port_forward(req, ws, segs[3], segs[5]);
        return;
    }
    ScriptedShell shell(ws);
    const auto& argv = session.command;
    // Attaching reaches the container's main process: here always the shell.
    // The program's own shells start with a login or interactive shell of their choosing: here the scripted one.
    const bool own_shell = (!argv.empty() && argv[0] == "nsenter") ||
                           (argv.size() == 3 && argv[1] == "-c" && argv[2].starts_with("export TERM=xterm-256color;"));
    const bool interactive =
        segs[6] == "attach" || own_shell || (argv.size() == 1 && (argv[0] == "sh" || argv[0] == "/bin/sh"));
    const bool tty = query_values(req.query, "tty") == std::vector<std::string>{"true"};
    // A scripted end stands in for a command's own Status (none: the stream just closes).
    const auto ended_as_scripted = [&] {
        std::optional<std::string> scripted;
        {
            std::lock_guard lock(mu);
            const auto it = exec_statuses.find({segs[3], segs[5]});
            if (it == exec_statuses.end()) return false;
            scripted = it->second;
            sessions.push_back(session);
        }
        if (scripted) ws.send_frame(net::WsMessage(true, std::string(1, '\3') + *scripted));
        ws.close(1000);
        return true;
    };
    if (!interactive && !tty) {
        // A command of its own runs for real, as a kubelet runs it.
        const bool with_stdin = query_values(req.query, "stdin") == std::vector<std::string>{"true"};
        auto run = run_exec_process(ws, argv, with_stdin, session.protocol);
        session.stdin_data = std::move(run.stdin_head);
        session.stdin_closed = run.stdin_closed;
        session.exit_code = run.exit_code;
        if (run.client_gone) {
            std::lock_guard lock(mu);
            sessions.push_back(session);
            return;
        }
        if (ended_as_scripted()) return;
        if (run.start_failure) {
            finish(Json{{"metadata", Json::object()},
                        {"status", "Failure"},
                        {"message", "Internal error occurred: " + *run.start_failure},
                        {"reason", "InternalError"},
                        {"details", {{"causes", {{{"message", *run.start_failure}}}}}},
                        {"code", 500}}
                       .dump());
            return;
        }
        finish(exit_status(session.exit_code, argv));
        return;
    }
    if (!interactive) {
        std::optional<int> code;
        if (argv.size() >= 3 && (argv[0] == "sh" || argv[0] == "/bin/sh") && argv[1] == "-c") code = shell.script(argv[2], session);
        else code = shell.run(argv, session);
        session.exit_code = code.value_or(shell.last());
        if (!ended_as_scripted()) finish(exit_status(session.exit_code, argv));
        return;
    }
    std::string pending;
    // A terminal's Enter is "\r"; a "\n" right after it (in this message or
    // the next) ends that same line.
    bool after_cr = false;
    std::optional<int> code;
    while (!code) {
        auto m = ws.receive();
        if (!m) break;
        if (m->data.empty()) continue;
        const auto channel = static_cast<unsigned char>(m->data[0]);
        std::string_view payload = std::string_view(m->data).substr(1);
        if (channel == 0) {
            session.stdin_data.append(payload);
            pending.append(payload);
            while (!code) {
                if (after_cr && !pending.empty()) {
                    if (pending.front() == '\n') pending.erase(0, 1);
                    after_cr = false;
                }
                const auto end = pending.find_first_of("\r\n");
                if (end == std::string::npos) break;
                after_cr = pending[end] == '\r';
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                code = shell.script(line, session);
            }
        } else if (channel == 4) {
            try {
                auto size = Json::parse(payload);
                session.resizes.emplace_back(size.value("Width", 0), size.value("Height", 0));
            } catch (const std::exception&) {
                shell.out(2, "bad resize message\n");
            }
        } else if (channel == 255 && session.protocol == "v5.channel.k8s.io" && payload == std::string_view("\0", 1)) {
            session.stdin_closed = true;
            if (!pending.empty()) code = shell.script(std::exchange(pending, {}), session);
            if (!code) code = shell.last();
        }
    }
    session.exit_code = code.value_or(shell.last());
    finish(exit_status(session.exit_code, argv));
}

namespace {

int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool write_fd(int fd, std::string_view data) {
    while (!data.empty()) {
        const auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(std::size_t(n));
    }
    return true;
}

}  // namespace

// Port-forward: for the i-th port of "ports", data on channel 2i and errors
// on 2i+1; the first frame of each channel carries the port (u16 LE). A port
// with a loopback target is relayed to it (the stream ends when the target
// does); other ports echo every data frame on their channel. Over
// v5.channel.k8s.io the client may end a data channel (255, the channel).
void KubeApiServer::State::port_forward(const ServerRequest& req, ServerWebSocket& ws, const std::string& ns,
                                        const std::string& pod) {
    std::vector<int> ports;
    for (const auto& list : query_values(req.query, "ports"))
        for (const auto& p : split(list, ','))
            if (!p.empty()) ports.push_back(std::atoi(p.c_str()));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        for (int ch : {int(2 * i), int(2 * i + 1)}) {
            std::string frame{char(ch), char(ports[i] & 0xff), char((ports[i] >> 8) & 0xff)};
            if (!ws.send(net::WsMessage(true, std::move(frame)))) return;
        }
    }
    // -1: echo; -2: relayed and ended
    std::vector<int> fds(ports.size(), -1);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        std::optional<int> target;
        {
            std::lock_guard lock(mu);
            auto it = port_targets.find({ns, pod, ports[i]});
            if (it != port_targets.end()) target = it->second;
        }
        if (!target) continue;
        fds[i] = connect_loopback(*target);
        if (fds[i] < 0) {
            fds[i] = -2;
            const std::string text = fmt::format(
                "error forwarding port {} to pod {}, uid : failed to connect to localhost:{}: connection refused", ports[i],
                pod, ports[i]);
            ws.send_frame(net::WsMessage(true, std::string(1, char(2 * i + 1)) + text));
        }
    }
    const auto any_relayed = std::any_of(fds.begin(), fds.end(), [](int fd) { return fd != -1; });
    const bool closable = ws.subprotocol() == "v5.channel.k8s.io";
    bool ended_echo = false;
    std::string buf;  // a frame, kept between reads
    for (;;) {
        std::vector<int> open;
        std::vector<std::size_t> index;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i] >= 0) {
                open.push_back(fds[i]);
                index.push_back(i);
            }
        const bool echoing = std::any_of(fds.begin(), fds.end(), [](int fd) { return fd == -1; });
        if ((any_relayed || ended_echo) && open.empty() && !echoing) break;
        auto ready = ws.wait_ready(open);
        if (ready.ended) break;
        if (ready.readable >= 0) {
            const std::size_t i = index[std::size_t(ready.readable)];
            // The bytes are read into the frame itself, after its channel
            // byte, as the SPDY relay does: the two relays cost the same.
            buf.resize(65537);
            const auto n = ::recv(fds[i], buf.data() + 1, buf.size() - 1, 0);
            if (n <= 0) {
                ::close(fds[i]);
                fds[i] = -2;
                continue;
            }
            buf[0] = char(2 * i);
            buf.resize(std::size_t(n) + 1);
            net::WsMessage frame(true, std::move(buf));
            const bool sent = ws.send_frame(frame);
            buf = std::move(frame.data);
            if (!sent) break;
            continue;
        }
        const auto& m = *ready.message;
        if (m.data.empty()) continue;
        const auto ch = static_cast<unsigned char>(m.data[0]);
        // v5's close message ends what the client sends on a data channel: a
        // relayed port's target reads its end while its answer still comes back,
        // an echoing port is done.
        if (ch == 255 && closable && m.data.size() == 2) {
            const auto closed = static_cast<unsigned char>(m.data[1]);
            if (closed % 2 != 0 || closed / 2 >= ports.size()) continue;
            int& fd = fds[closed / 2];
            if (fd >= 0) ::shutdown(fd, SHUT_WR);
            else if (fd == -1) fd = -2, ended_echo = true;
            continue;
        }
        if (ch % 2 != 0 || ch / 2 >= ports.size()) continue;
        const int fd = fds[ch / 2];
        if (fd == -1) {
            if (!ws.send_frame(m)) break;
        } else if (fd >= 0 && !write_fd(fd, std::string_view(m.data).substr(1))) {
            ::close(fd);
            fds[ch / 2] = -2;
        }
    }
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
}

void KubeApiServer::script_exec_status(std::string ns, std::string pod, std::optional<std::string> raw) {
    std::lock_guard lock(s_->mu);
    s_->exec_statuses[{std::move(ns), std::move(pod)}] = std::move(raw);
}

void KubeApiServer::set_port_target(std::string ns, std::string pod, std::uint16_t port, std::uint16_t loopback_port) {
    std::lock_guard lock(s_->mu);
    s_->port_targets[{std::move(ns), std::move(pod), port}] = loopback_port;
}

std::vector<ExecSession> KubeApiServer::exec_sessions() const {
    std::lock_guard lock(s_->mu);
    return s_->sessions;
}

KubeApiServer::KubeApiServer(std::string token) : s_(std::make_shared<State>()) {
    s_->token = std::move(token);
    ServerOptions options;
    options.verify_client_cert = true;
    server_ = std::make_unique<TestServer>(options);
    s_->port = server_->port();
    server_->on_stream("GET", "/*", [s = s_](const ServerRequest& req, ResponseWriter& w) { s->serve_get(req, w); });
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
        server_->on(method, "/*", [s = s_](const ServerRequest& req) {
            s->hold(req);
            return s->handle(req);
        });
    }
    register_streams({"v5.channel.k8s.io", "v4.channel.k8s.io", "portforward.k8s.io", kSpdyPortForwardProtocol});
}

void KubeApiServer::reset_spdy_tunnels(bool on) {
    std::lock_guard lock(s_->mu);
    s_->reset_spdy_tunnels = on;
}

void KubeApiServer::drop_spdy_upgrades(int times) {
    std::lock_guard lock(s_->mu);
    s_->spdy_upgrades_to_drop = times;
}

std::size_t KubeApiServer::spdy_tunnels_reset() const {
    std::lock_guard lock(s_->mu);
    return s_->spdy_tunnels_reset;
}

std::size_t KubeApiServer::cut_spdy_sessions() {
    std::lock_guard lock(s_->mu);
    for (int fd : s_->spdy_cut_fds) {
        const std::uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    }
    return s_->spdy_cut_fds.size();
}

void KubeApiServer::split_spdy_frames() {
    std::lock_guard lock(s_->mu);
    s_->split_spdy_frames = true;
}

void KubeApiServer::drop_spdy_tunnel() { register_streams({"v5.channel.k8s.io", "v4.channel.k8s.io", "portforward.k8s.io"}); }

void KubeApiServer::speak_v4_channels_only() { register_streams({"v4.channel.k8s.io", "portforward.k8s.io"}); }

void KubeApiServer::register_streams(std::vector<std::string> subprotocols) {
    // A port-forward to a pod that is not there is refused before the
    // upgrade, as the API server does.
    auto refuse_missing_pod = [s = s_](const ServerRequest& req) -> std::optional<ServerResponse> {
        std::vector<std::string> segs;
        for (auto& seg : split(req.path, '/'))
            if (!seg.empty()) segs.push_back(percent_decode(seg));
        // As the API server does: a missing pod's exec, attach or port-forward is refused before the upgrade.
        if (segs.size() != 7 || segs[4] != "pods" ||
            (segs[6] != "portforward" && segs[6] != "exec" && segs[6] != "attach"))
            return std::nullopt;
        std::lock_guard lock(s->mu);
        const auto offered = req.headers.get("Sec-WebSocket-Protocol");
        if (s->spdy_upgrades_to_drop > 0 && offered && offered->find(kSpdyPortForwardProtocol) != std::string::npos) {
            --s->spdy_upgrades_to_drop;
            ServerResponse dropped;
            dropped.unanswered = true;
            return dropped;
        }
        if (s->objects.count(Key{State::index_of(s->type_of_kind("v1", "Pod")), segs[3], segs[5]})) return std::nullopt;
        return ServerResponse::json(Json{{"kind", "Status"}, {"apiVersion", "v1"}, {"metadata", Json::object()},
                                         {"status", "Failure"}, {"message", fmt::format("pods \"{}\" not found", segs[5])},
                                         {"reason", "NotFound"}, {"code", 404}}
                                        .dump(),
                                    404);
    };
    // The route registered last is the one that serves.
    server_->on_websocket("/api/v1/namespaces/*", std::move(subprotocols),
                          [s = s_](const ServerRequest& req, ServerWebSocket& ws) { s->exec(req, ws); },
                          std::move(refuse_missing_pod));
}

KubeApiServer::~KubeApiServer() {
    {
        std::lock_guard lock(s_->mu);
        s_->stopping = true;
        s_->changed.notify_all();
    }
    server_.reset();
}

void KubeApiServer::delay(std::string method, std::string path, std::chrono::milliseconds by) {
    std::lock_guard lock(s_->mu);
    s_->delays.push_back(Failure{std::move(method), std::move(path), int(by.count()), {}, std::nullopt, std::nullopt});
}

void KubeApiServer::chunk_answers(std::size_t bytes) {
    std::lock_guard lock(s_->mu);
    s_->chunk_bytes = bytes;
}

void KubeApiServer::load(std::string_view text) {
    std::vector<Json> docs;
    auto trimmed = text.substr(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
    if (!trimmed.empty() && (trimmed[0] == '{' || trimmed[0] == '[')) {
        docs.push_back(Json::parse(trimmed));
    } else {
        auto parsed = core::parse_yaml_documents(text);
        if (!parsed) throw std::runtime_error("fixture: " + parsed.error().message());
        docs = std::move(*parsed);
    }
    for (auto& d : docs) {
        if (d.is_null()) continue;
        if (d.is_array()) {
            for (auto& o : d) add(std::move(o));
        } else if (d.value("kind", "").ends_with("List") && d.contains("items")) {
            for (auto& o : d["items"]) add(std::move(o));
        } else {
            add(std::move(d));
        }
    }
}

void KubeApiServer::add(Json object) {
    std::lock_guard lock(s_->mu);
    const auto* t = s_->type_of_kind(object.value("apiVersion", ""), object.value("kind", ""));
    if (!t) throw std::runtime_error(fmt::format("fixture: unknown kind {} {}", object.value("apiVersion", ""), object.value("kind", "")));
    if (!object.contains("metadata") || !object["metadata"].contains("name"))
        throw std::runtime_error("fixture: an object without metadata.name");
    s_->store(*t, std::move(object));
}

std::optional<Json> KubeApiServer::object(std::string_view api_version, std::string_view kind, std::string_view ns,
                                          std::string_view name) const {
    std::lock_guard lock(s_->mu);
    const auto* t = s_->type_of_kind(api_version, kind);
    if (!t) return std::nullopt;
    auto it = s_->objects.find(Key{State::index_of(t), std::string(ns), std::string(name)});
    if (it == s_->objects.end()) return std::nullopt;
    return it->second->json();
}

std::uint64_t KubeApiServer::next_resource_version() const {
    std::lock_guard lock(s_->mu);
    return s_->rv + 1;
}

void KubeApiServer::fail(std::string method, std::string path, int code, std::string message, std::optional<int> times) {
    std::lock_guard lock(s_->mu);
    s_->failures.push_back(Failure{std::move(method), std::move(path), code, std::move(message), times, std::nullopt});
}

void KubeApiServer::answer(std::string method, std::string path, int code, std::string body, std::optional<int> times) {
    std::lock_guard lock(s_->mu);
    s_->failures.push_back(Failure{std::move(method), std::move(path), code, {}, times, std::move(body)});
}

void KubeApiServer::append_log(const std::string& ns, const std::string& pod, const std::string& container,
                               std::string_view text, std::optional<core::UtcTime> at) {
    auto when = at.value_or(core::UtcTime(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now())));
    std::lock_guard lock(s_->mu);
    LogData& log = s_->logs[LogKey{ns, pod, container}];
    log.times.emplace_back(log.text.size(), when);
    log.text.append(text);
    s_->changed.notify_all();
}

void KubeApiServer::set_previous_log(const std::string& ns, const std::string& pod, const std::string& container,
                                     std::string_view text, core::UtcTime at) {
    std::lock_guard lock(s_->mu);
    s_->previous_logs[LogKey{ns, pod, container}] = LogData{std::string(text), {{0, at}}};
}

void KubeApiServer::finish_log(const std::string& ns, const std::string& pod, const std::string& container) {
    std::lock_guard lock(s_->mu);
    s_->finished_logs.insert(LogKey{ns, pod, container});
    s_->changed.notify_all();
}

std::size_t KubeApiServer::open_follows() const {
    std::lock_guard lock(s_->mu);
    return s_->open_follows;
}

void KubeApiServer::set_node_proxy(std::string node, std::string path, std::string json) {
    std::lock_guard lock(s_->mu);
    s_->node_proxy[{std::move(node), std::move(path)}] = std::move(json);
}

void KubeApiServer::set_service_proxy(std::string ns, std::string service, std::string path, std::string json) {
    std::lock_guard lock(s_->mu);
    s_->service_proxy[{std::move(ns), std::move(service), std::move(path)}] = std::move(json);
}

void KubeApiServer::forward_service_proxy(std::string ns, std::string service, std::uint16_t loopback_port) {
    std::lock_guard lock(s_->mu);
    s_->service_forwards[{std::move(ns), std::move(service)}] = loopback_port;
}

void KubeApiServer::set_pod_metrics(const std::string& ns, const std::string& pod, std::string containers_json) {
    auto containers = Json::parse(containers_json);
    Json object{{"kind", "PodMetrics"},
                {"apiVersion", "metrics.k8s.io/v1beta1"},
                {"metadata", Json{{"name", pod}, {"namespace", ns}}},
                {"timestamp", "2026-01-01T00:00:00Z"},
                {"window", "15s"},
                {"containers", std::move(containers)}};
    std::lock_guard lock(s_->mu);
    s_->pod_metrics[{ns, pod}] = object.dump();
}

void KubeApiServer::guard_with_budget(std::string ns, std::string pod, std::string budget, std::optional<int> refusals) {
    std::lock_guard lock(s_->mu);
    if (refusals) s_->budget_refusals[{ns, pod}] = *refusals;
    else s_->budget_refusals.erase({ns, pod});
    s_->budgets[{std::move(ns), std::move(pod)}] = std::move(budget);
}

void KubeApiServer::script_pod_status(std::string ns, std::string name_prefix, std::vector<Json> statuses) {
    std::lock_guard lock(s_->mu);
    s_->status_scripts[{std::move(ns), std::move(name_prefix)}] = std::deque<Json>(statuses.begin(), statuses.end());
}

void KubeApiServer::linger_after_eviction(std::string ns, std::string pod) {
    std::lock_guard lock(s_->mu);
    s_->lingering.insert({std::move(ns), std::move(pod)});
}

void KubeApiServer::delete_as_read(std::string ns, std::string pod, bool anew) {
    std::lock_guard lock(s_->mu);
    s_->deleted_as_read[{std::move(ns), std::move(pod)}] = anew;
}

void KubeApiServer::recreate_after_eviction(std::string ns, std::string pod) {
    std::lock_guard lock(s_->mu);
    s_->recreated.insert({std::move(ns), std::move(pod)});
}

void KubeApiServer::compact() {
    std::lock_guard lock(s_->mu);
    s_->compacted = s_->rv;
}

void KubeApiServer::bookmark() {
    std::lock_guard lock(s_->mu);
    ++s_->bookmarks;
    s_->changed.notify_all();
}

void KubeApiServer::drop_watches() {
    std::lock_guard lock(s_->mu);
    ++s_->drops;
    s_->changed.notify_all();
}

void KubeApiServer::end_watches() {
    std::lock_guard lock(s_->mu);
    s_->watches_ended = true;
    s_->changed.notify_all();
}

void KubeApiServer::deny(std::string verb, std::string resource) {
    std::lock_guard lock(s_->mu);
    s_->denied.emplace_back(std::move(verb), std::move(resource));
}

void KubeApiServer::deny_user(std::string user, std::string verb, std::string resource) {
    std::lock_guard lock(s_->mu);
    s_->subject_denied.push_back(SubjectDenial{std::move(user), false, std::move(verb), std::move(resource)});
}

void KubeApiServer::deny_group(std::string group, std::string verb, std::string resource) {
    std::lock_guard lock(s_->mu);
    s_->subject_denied.push_back(SubjectDenial{std::move(group), true, std::move(verb), std::move(resource)});
}

std::vector<LoggedRequest> KubeApiServer::requests() const {
    std::lock_guard lock(s_->mu);
    return s_->log;
}

std::vector<LoggedRequest> KubeApiServer::requests_to(std::string_view method, std::string_view path) const {
    std::vector<LoggedRequest> out;
    for (auto& r : requests()) {
        std::string_view p = r.target;
        p = p.substr(0, p.find('?'));
        if (r.method == method && p == path) out.push_back(r);
    }
    return out;
}

void KubeApiServer::clear_log() {
    std::lock_guard lock(s_->mu);
    s_->log.clear();
}

std::string KubeApiServer::url() const { return server_->base_url(); }
const std::string& KubeApiServer::ca_pem() const { return server_->ca_pem(); }
std::string KubeApiServer::token() const {
    std::lock_guard lock(s_->mu);
    return s_->token;
}

void KubeApiServer::set_token(std::string token) {
    std::lock_guard lock(s_->mu);
    s_->token = std::move(token);
}
TestServer& KubeApiServer::http() { return *server_; }

std::string KubeApiServer::kubeconfig(const KubeconfigOptions& o) const {
    std::string user = !o.user_body.empty()    ? o.user_body
                       : o.token_file.empty() ? fmt::format("    token: {}\n", token())
                                              : fmt::format("    tokenFile: {}\n", o.token_file);
    std::string ns = o.ns.empty() ? "" : fmt::format("    namespace: {}\n", o.ns);
    return fmt::format(
        "apiVersion: v1\n"
        "kind: Config\n"
        "clusters:\n"
        "- name: {cluster}\n"
        "  cluster:\n"
        "    server: {server}\n"
        "    certificate-authority-data: {ca}\n"
        "{cluster_extra}"
        "users:\n"
        "- name: {user_name}\n"
        "  user:\n"
        "{user}"
        "contexts:\n"
        "- name: {context}\n"
        "  context:\n"
        "    cluster: {cluster}\n"
        "    user: {user_name}\n"
        "{ns}"
        "current-context: {context}\n",
        fmt::arg("cluster", o.cluster), fmt::arg("server", url()), fmt::arg("ca", core::base64_encode(ca_pem())),
        fmt::arg("user_name", o.user), fmt::arg("user", user), fmt::arg("context", o.context), fmt::arg("ns", ns),
        fmt::arg("cluster_extra", o.cluster_extra));
}

std::string KubeApiServer::write_kubeconfig(const std::string& path, const KubeconfigOptions& options) const {
    if (!options.token_file.empty()) std::ofstream(options.token_file, std::ios::binary | std::ios::trunc) << token();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << kubeconfig(options);
    return path;
}

}  // namespace kelmo::test
