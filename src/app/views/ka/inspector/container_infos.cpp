/*
 * Turns the raw JSON of a workload into the short texts a container list shows. container_infos
 * finds the pod spec for the kind, then read_group walks one container array at a time, pairs each
 * container with its status by name and calls the text helpers for ports, probes, resources and
 * state. The helpers keep no state and treat a missing or oddly typed field as absent, so a
 * partial object yields shorter entries.
 */
#include "app/views/ka/inspector/container_infos.h"

namespace kelmo::app::ka {

using json = nlohmann::ordered_json;

namespace {

// Looks before reading, so a missing path gives null where a bare at() would throw. The result
// points into v and is valid only while v lives unchanged.
const json* at(const json& v, const char* pointer) {
    const json::json_pointer p(pointer);
    return v.contains(p) ? &v.at(p) : nullptr;
}

// A string as it is, an integer in decimal; anything else gives none.
std::optional<std::string> text_of(const json* v) {
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number_integer()) return std::to_string(v->get<std::int64_t>());
    if (v->is_number_unsigned()) return std::to_string(v->get<std::uint64_t>());
    return std::nullopt;
}

// Pairs by name and not by position, and the first match wins. Null means no status was reported,
// which leaves state and ready unset and the restart count at 0.
const json* status_for(const json* statuses, const std::string& name) {
    if (!statuses || !statuses->is_array()) return nullptr;
    for (const auto& s : *statuses)
        if (s.is_object() && s.contains("name") && s["name"].is_string() && s["name"].get<std::string>() == name)
            return &s;
    return nullptr;
}

// Appends one entry for each object in the group's array, in spec order. A group that is missing
// or is no array adds nothing, and so does an element that is no object.
void read_group(const json& spec, const json& object, const char* group, const char* statuses_at, bool init,
                std::vector<ContainerInfo>& out) {
    if (!spec.contains(group) || !spec[group].is_array()) return;
    const json* statuses = at(object, statuses_at);
    for (const auto& c : spec[group]) {
        if (!c.is_object()) continue;
        ContainerInfo info;
        info.init = init;
        info.name = text_of(at(c, "/name")).value_or("");
        const json* status = status_for(statuses, info.name);
        if (c.contains("ports") && c["ports"].is_array())
            for (const auto& p : c["ports"])
                if (auto t = container_port_text(p)) info.ports.push_back(*t);
        for (const auto& [label, key] : {std::pair{"Startup", "startupProbe"}, std::pair{"Readiness", "readinessProbe"},
                                         std::pair{"Liveness", "livenessProbe"}})
            if (auto p = probe_text(c, label, key)) info.probes.push_back(std::move(*p));
        info.image = text_of(at(c, "/image")).value_or("");
        if (status) {
            info.state = container_state_word(*status);
            // Set only from a real boolean: an unset ready means nothing was reported, which
            // differs from a reported false.
            if (status->contains("ready") && (*status)["ready"].is_boolean()) info.ready = (*status)["ready"].get<bool>();
            if (status->contains("restartCount") && (*status)["restartCount"].is_number_integer())
                info.restart_count = (*status)["restartCount"].get<std::int64_t>();
        }
        if (auto r = resource_text(c, "cpu", "CPU")) info.resources.push_back(*r);
        if (auto r = resource_text(c, "memory", "MEM")) info.resources.push_back(*r);
        out.push_back(std::move(info));
    }
}

}  // namespace

std::vector<ContainerInfo> container_infos(kube::ResourceKind kind, const json& object) {
    std::vector<ContainerInfo> out;
    if (!object.is_object()) return out;
    // Pods carry their spec directly, a CronJob nests it inside its job template, and the other
    // kinds are tried at the usual pod template. A kind with nothing there ends as an empty list.
    const char* spec_at = kind == kube::ResourceKind::Pods       ? "/spec"
                          : kind == kube::ResourceKind::CronJobs ? "/spec/jobTemplate/spec/template/spec"
                                                                 : "/spec/template/spec";
    const json* spec = at(object, spec_at);
    if (!spec || !spec->is_object()) return out;
    read_group(*spec, object, "initContainers", "/status/initContainerStatuses", true, out);
    read_group(*spec, object, "containers", "/status/containerStatuses", false, out);
    return out;
}

std::optional<std::string> container_port_text(const json& port) {
    if (!port.is_object()) return std::nullopt;
    auto number = text_of(at(port, "/containerPort"));
    if (!number) return std::nullopt;
    // Kubernetes takes TCP when a port names no protocol, so {containerPort: 53} reads "53/TCP".
    const std::string protocol = text_of(at(port, "/protocol")).value_or("TCP");
    std::string text = *number + "/" + protocol;
    if (auto name = text_of(at(port, "/name"))) text += " " + *name;
    return text;
}

std::optional<std::pair<std::string, std::string>> probe_text(const json& container, const std::string& label,
                                                              const std::string& key) {
    if (!container.is_object() || !container.contains(key)) return std::nullopt;
    const json& probe = container[key];
    // text_of accepts strings as well as integers, so a port given by name works too: "http" gives
    // " :http". Without a port the part is empty.
    auto port_part = [](const json& action) {
        auto port = text_of(at(action, "/port"));
        return port ? " :" + *port : std::string();
    };
    std::string text;
    if (probe.is_object() && probe.contains("httpGet")) {
        const json& a = probe["httpGet"];
        text = "HTTP " + text_of(at(a, "/path")).value_or("/") + port_part(a);
    } else if (probe.is_object() && probe.contains("tcpSocket")) {
        text = "TCP" + port_part(probe["tcpSocket"]);
    } else if (probe.is_object() && probe.contains("grpc")) {
        text = "gRPC" + port_part(probe["grpc"]);
    } else if (const json* cmd = at(probe, "/exec/command"); cmd && cmd->is_array()) {
        for (const auto& item : *cmd) {
            if (!item.is_string()) continue;
            if (!text.empty()) text += ' ';
            text += item.get<std::string>();
        }
        // Characters, not bytes: a cut never splits one.
        std::size_t count = 0, cut = 0;
        for (std::size_t i = 0; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. At
                // count 31 the 32nd character begins, so cut keeps 31. A command of 32 characters
                // stays whole; one of 33 becomes 31 plus the ellipsis, again 32.
                if (count == 31) cut = i;
                ++count;
            }
        if (count >= 33) text = text.substr(0, cut) + "\u2026";
    } else {
        text = "Custom";
    }
    return std::pair{label, text};
}

std::optional<std::string> resource_text(const json& container, const std::string& key, const std::string& label) {
    if (!container.is_object()) return std::nullopt;
    // The key becomes part of a JSON pointer unescaped, so it must hold no "/" or "~"; the callers
    // here pass "cpu" and "memory".
    auto request = text_of(at(container, ("/resources/requests/" + key).c_str()));
    auto limit = text_of(at(container, ("/resources/limits/" + key).c_str()));
    if (!request && !limit) return std::nullopt;
    return label + " " + request.value_or("\u2014") + "/" + limit.value_or("\u2014");
}

std::optional<std::string> container_state_word(const json& status) {
    const json* state = at(status, "/state");
    if (!state || !state->is_object() || state->empty()) return std::nullopt;
    // The API sets one member of state at a time, and its key names the state. "running" is
    // answered before any reason is looked at; for the others a reason wins, so terminated with
    // reason "Completed" gives "Completed", and waiting without one gives "Waiting".
    const std::string first = state->begin().key();
    if (first == "running") return "Running";
    const json& inner = state->begin().value();
    if (inner.is_object() && inner.contains("reason") && inner["reason"].is_string())
        return inner["reason"].get<std::string>();
    if (first == "terminated") return "Terminated";
    if (first == "waiting") return "Waiting";
    return first;
}

}  // namespace kelmo::app::ka
