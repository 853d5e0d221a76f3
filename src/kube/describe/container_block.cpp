/*
 * Turns one container's JSON into indented describe lines, joining the spec with the live status
 * that has the same name. describe_container drives the work: it looks up the status, then writes
 * the fields in a fixed order, using the port, probe and state formatters for the parts that need
 * them. Where the status lacks state, readiness or restarts, the row's record fills in. The
 * helpers return null for absent or wrongly typed members, so partial objects pass through without
 * exceptions from lookups.
 */
#include "kube/describe/container_block.h"

#include "core/ascii.h"
#include "kube/catalog/object_matching.h"
#include "kube/describe_lines.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

// Gives null both for a missing key and for a value that is not an object, so callers can chain
// lookups without testing first. The pointer refers into v and is valid only while v lives
// unchanged.
const Json* member(const Json& v, std::string_view key) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(std::string(key));
    return it == v.end() ? nullptr : &*it;
}

const std::string* string_member(const Json& v, std::string_view key) {
    const Json* m = member(v, key);
    return m && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

std::string display_member(const Json& v, std::string_view key) {
    const Json* m = member(v, key);
    return m ? json_display_text(*m) : std::string();
}

// The texts of an array member joined; fallback when it is missing, no array or empty.
template <class F>
std::string joined_texts(const Json& container, std::string_view key, const char* separator, const char* fallback, F text) {
    const Json* list = member(container, key);
    if (!list || !list->is_array() || list->empty()) return fallback;
    std::string out;
    for (std::size_t i = 0; i < list->size(); ++i) out += (i ? separator : "") + text((*list)[i]);
    return out;
}

// Matches by name rather than by index, because the statuses need not be in the same order as the
// containers of the spec.
const Json* matching_status(const Json& owner, std::string_view pointer, std::string_view name) {
    const Json* list = json_pointer_at(owner, pointer);
    if (!list || !list->is_array()) return nullptr;
    for (const auto& s : *list)
        if (const auto* n = string_member(s, "name"); n && *n == name) return &s;
    return nullptr;
}

const Json* non_empty_object(const Json* v) { return v && v->is_object() && !v->empty() ? v : nullptr; }

// The fallbacks that probe_text passes are the Kubernetes defaults, so a probe that leaves a
// setting out shows the value the kubelet would use.
std::int64_t probe_number(const Json& probe, std::string_view key, std::int64_t fallback) {
    return json_integer_at(probe, "/" + std::string(key)).value_or(fallback);
}

}  // namespace

std::string container_port_text(const Json& port) {
    const auto* protocol = string_member(port, "protocol");
    // TCP is the Kubernetes default protocol, so a port entry with only containerPort 8080 reads
    // "8080/TCP".
    return display_member(port, "containerPort") + "/" + (protocol ? *protocol : std::string("TCP"));
}

// The first handler found decides the action, and "unknown" stays if there is none. An exec probe
// with command cat, /tmp/ok and periodSeconds 5 gives "exec [cat /tmp/ok] delay=0s timeout=1s
// period=5s #success=1 #failure=3".
std::string probe_text(const Json& probe) {
    std::string action = "unknown";
    if (const Json* http = member(probe, "httpGet")) {
        const auto* scheme = string_member(*http, "scheme");
        const auto* path = string_member(*http, "path");
        action = "http-get " + core::ascii_lower(scheme ? *scheme : std::string("HTTP")) + "://:" +
                 display_member(*http, "port") + (path ? *path : std::string("/"));
    } else if (const Json* tcp = member(probe, "tcpSocket")) {
        action = "tcp-socket :" + display_member(*tcp, "port");
    } else if (const Json* cmd = json_pointer_at(probe, "/exec/command"); cmd && cmd->is_array()) {
        action = "exec [";
        for (std::size_t i = 0; i < cmd->size(); ++i) action += (i ? " " : "") + json_display_text((*cmd)[i]);
        action += "]";
    } else if (const Json* grpc = member(probe, "grpc")) {
        action = "grpc :" + display_member(*grpc, "port");
    }
    return action + " delay=" + std::to_string(probe_number(probe, "initialDelaySeconds", 0)) +
           "s timeout=" + std::to_string(probe_number(probe, "timeoutSeconds", 1)) +
           "s period=" + std::to_string(probe_number(probe, "periodSeconds", 10)) +
           "s #success=" + std::to_string(probe_number(probe, "successThreshold", 1)) +
           " #failure=" + std::to_string(probe_number(probe, "failureThreshold", 3));
}

void describe_container_state(DescribeLines& lines, std::string_view label, const Json& state) {
    // An empty object must leave here, since begin() is dereferenced below.
    if (!state.is_object() || state.empty()) return;
    // The key itself names the state, as in {"running": {"startedAt": ...}}. ordered_json keeps
    // insertion order, so this is the first member as written, not the first by alphabet.
    auto first = state.begin();
    std::string word = first.key();
    // Raises only an ASCII first letter and keeps the rest: "running" becomes "Running".
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
    push_field(lines, 2, std::string(label), std::move(word));
    if (first->is_object())
        for (const auto& [k, v] : first->items()) push_field(lines, 3, prettify_key(k), json_display_text(v));
}

void describe_container(DescribeLines& lines, const Json& container, const Json& owner, std::string_view status_pointer,
                        const ContainerInfo* row_container) {
    // The placeholder name also serves as the key for the status lookup, so a nameless container
    // normally finds no status.
    const auto* name_member = string_member(container, "name");
    const std::string name = name_member ? *name_member : std::string("container");
    const Json* status = matching_status(owner, status_pointer, name);
    // Stands in when no status matches, as for a pod template. Every member lookup on a null value
    // gives null, so the code below needs no separate branch, and being static it outlives the
    // reference st.
    static const Json kNull;
    const Json& st = status ? *status : kNull;

    push_text(lines, 1, name + ":");
    if (const auto* id = string_member(st, "containerID")) push_field(lines, 2, "Container ID", *id);
    const auto* image = string_member(container, "image");
    push_field(lines, 2, "Image", image ? *image : std::string());
    if (const auto* image_id = string_member(st, "imageID")) push_field(lines, 2, "Image ID", *image_id);
    push_field(lines, 2, "Port", joined_texts(container, "ports", ", ", "<none>", container_port_text));
    for (const auto& [label, key] : {std::pair{"Command", "command"}, std::pair{"Args", "args"}}) {
        const Json* list = member(container, key);
        if (!list || !list->is_array()) continue;
        std::string value;
        // One argument per line, so an argument with spaces in it stays distinguishable from two
        // arguments.
        for (std::size_t i = 0; i < list->size(); ++i) value += (i ? "\n" : "") + json_display_text((*list)[i]);
        push_field(lines, 2, label, std::move(value));
    }
    // The status is preferred, then the row's record. With neither, the State line is left out,
    // whereas Ready and Restart Count below always appear, as "False" and "0".
    if (const Json* state = non_empty_object(member(st, "state")))
        describe_container_state(lines, "State", *state);
    else if (row_container)
        push_field(lines, 2, "State", row_container->state);
    if (const Json* last = non_empty_object(member(st, "lastState"))) describe_container_state(lines, "Last State", *last);

    const Json* ready = member(st, "ready");
    // The row is consulted only when the status has no boolean here; an explicit false in the
    // status wins over a ready row.
    const bool is_ready = ready && ready->is_boolean() ? ready->get<bool>() : row_container && row_container->ready;
    push_field(lines, 2, "Ready", is_ready ? "True" : "False");
    const Json* restarts = member(st, "restartCount");
    push_field(lines, 2, "Restart Count",
               restarts ? json_display_text(*restarts)
                        : row_container ? std::to_string(row_container->restarts) : std::string("0"));

    for (const auto& [label, key] : {std::pair{"Limits", "limits"}, std::pair{"Requests", "requests"}}) {
        // Missing and empty resource maps are both skipped, so no heading appears without entries
        // under it.
        const Json* res = non_empty_object(json_pointer_at(container, std::string("/resources/") + key));
        if (!res) continue;
        push_heading(lines, 2, label);
        for (const auto& [k, v] : res->items()) push_field(lines, 3, k, json_display_text(v));
    }
    for (const auto& [label, key] : {std::pair{"Liveness", "livenessProbe"}, std::pair{"Readiness", "readinessProbe"},
                                     std::pair{"Startup", "startupProbe"}})
        if (const Json* probe = member(container, key)) push_field(lines, 2, label, probe_text(*probe));

    std::string sources;
    if (const Json* from = member(container, "envFrom"); from && from->is_array())
        for (const auto& e : *from)
            if (auto line = env_from_source_line(e)) sources += (sources.empty() ? "" : "\n") + *line;
    if (!sources.empty()) push_field(lines, 2, "Environment Variables from", std::move(sources));
    push_field(lines, 2, "Environment", joined_texts(container, "env", "\n", "<none>", env_var_source_text));
    push_field(lines, 2, "Mounts", joined_texts(container, "volumeMounts", "\n", "<none>", volume_mount_text));
}

}  // namespace kelmo::kube
