#include "kube/agent_ops/agent_describe.h"

#include <limits>

#include "kube/agent_ops/agent_events.h"
#include "kube/agent_ops/api_discovery.h"
#include "kube/agent_ops/api_failure.h"
#include "kube/agent_ops/get_output.h"
#include "kube/agent_ops/object_cleaning.h"
#include "kube/agent_ops/text_table.h"
#include "kube/agent_ops/type_paths.h"
#include "kube/catalog/object_matching.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

const Json* at(const Json& o, const char* pointer) {
    const Json::json_pointer p(pointer);
    if (!o.is_object() || !o.contains(p)) return nullptr;
    return &o.at(p);
}

std::string text_at(const Json& o, const char* pointer, const char* fallback) {
    const Json* v = at(o, pointer);
    return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

std::string member_text(const Json& o, const char* key) {
    if (!o.is_object()) return {};
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t whole_number(const Json& o, const char* key) {
    if (!o.is_object()) return 0;
    auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer()) return 0;
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return 0;
    return it->get<std::int64_t>();
}

}  // namespace

std::string label_line(const std::string& label, const std::string& value) {
    std::string line = label;
    if (line.size() < 14) line.resize(14, ' ');
    return line + value + "\n";
}

std::string pod_summary(const Json& pod) {
    std::string out = label_line("Node:", text_at(pod, "/spec/nodeName", "<none>"));
    out += label_line("Status:", text_at(pod, "/status/phase", "<none>"));
    out += label_line("IP:", text_at(pod, "/status/podIP", "<none>"));
    out += "Containers:\n";
    static const Json kEmpty = Json::array();
    const Json* statuses = at(pod, "/status/containerStatuses");
    if (!statuses || !statuses->is_array()) statuses = &kEmpty;
    const Json* containers = at(pod, "/spec/containers");
    if (!containers || !containers->is_array()) return out;
    for (const auto& c : *containers) {
        const std::string name = member_text(c, "name");
        out += "  " + name + ":\n";
        out += "    Image:         " + member_text(c, "image") + "\n";
        const Json* status = nullptr;
        for (const auto& s : *statuses)
            if (s.is_object() && s.contains("name") && s["name"].is_string() && s["name"].get<std::string>() == name) {
                status = &s;
                break;
            }
        if (!status) continue;
        std::string word, suffix;
        if (auto st = status->find("state"); st != status->end() && st->is_object() && !st->empty()) {
            word = st->begin().key();
            auto reason = st->begin()->find("reason");
            if (st->begin()->is_object() && reason != st->begin()->end() && reason->is_string())
                suffix = " (" + reason->get<std::string>() + ")";
        }
        out += "    State:         " + word + suffix + "\n";
        auto ready = status->find("ready");
        out += std::string("    Ready:         ") + (ready != status->end() && ready->is_boolean() && ready->get<bool>() ? "true" : "false") + "\n";
        out += "    Restarts:      " + std::to_string(whole_number(*status, "restartCount")) + "\n";
        if (const Json* last = at(*status, "/lastState/terminated"))
            out += "    Last exit:     " + std::to_string(whole_number(*last, "exitCode")) + " (" + member_text(*last, "reason") + ")\n";
    }
    return out;
}

std::string describe_map_block(const std::string& heading, const Json* map) {
    std::vector<std::string> entries;
    if (map && map->is_object())
        for (const auto& [key, value] : map->items()) {
            if (key == "kubectl.kubernetes.io/last-applied-configuration") continue;
            entries.push_back(key + "=" + (value.is_string() ? value.get<std::string>() : value.dump()));
        }
    if (entries.empty()) return label_line(heading + ":", "<none>");
    std::string out = label_line(heading + ":", entries.front());
    for (std::size_t i = 1; i < entries.size(); ++i) out += std::string(14, ' ') + entries[i] + "\n";
    return out;
}

core::Task<OpResult<OpReply>> agent_describe(std::shared_ptr<KubeClient> client, std::string context, std::string kind,
                                             std::string ns, std::string name) {
    auto call_1 = resolve_resource_type(client, context, kind);
    auto type = co_await std::move(call_1);
    if (!type) co_return std::move(type).error();
    auto call_2 = fetch_api_json(client, object_path(*type, ns, name), object_description(*type, name), false);
    auto fetched = co_await std::move(call_2);
    if (!fetched) co_return std::move(fetched).error();
    Json object = std::move(*fetched);
    strip_managed_fields(object);

    std::string text = label_line("Name:", metadata_str(object, "name").value_or(name));
    if (type->namespaced) text += label_line("Namespace:", metadata_str(object, "namespace").value_or(ns));
    text += label_line("Kind:", type->kind + " (" + api_version_of(*type) + ")");
    text += describe_map_block("Labels", at(object, "/metadata/labels"));
    text += describe_map_block("Annotations", at(object, "/metadata/annotations"));
    const auto created = metadata_str(object, "creationTimestamp");
    text += label_line("Created:", created.value_or("<unknown>") + " (" + age_text(created) + " ago)");
    if (const Json* owner = at(object, "/metadata/ownerReferences/0"))
        text += label_line("Controlled by:", member_text(*owner, "kind") + "/" + member_text(*owner, "name"));

    const bool core_group = type->group.empty();
    if (core_group && type->kind == "Secret") {
        text += label_line("Type:", member_text(object, "type"));
        text += "Data:\n";
        redact_secret(object);
        if (auto data = object.find("data"); data != object.end() && data->is_object())
            for (const auto& [key, value] : data->items()) {
                std::string shown;
                if (value.is_string()) {
                    shown = value.get<std::string>();
                    if (shown.starts_with("<redacted: ")) shown.erase(0, 11);
                    while (!shown.empty() && shown.back() == '>') shown.pop_back();
                }
                text += "  " + key + ":  " + shown + "\n";
            }
    } else {
        if (core_group && type->kind == "Pod") text += pod_summary(object);
        for (const char* section : {"spec", "data", "status"}) {
            auto it = object.find(section);
            if (it == object.end() || it->is_null()) continue;
            std::string heading = section;
            heading[0] = static_cast<char>(heading[0] - 'a' + 'A');
            text += heading + ":\n" + prefix_lines("  ", object_yaml(*it));
        }
    }

    text += "Events:\n";
    const std::string uid = metadata_str(object, "uid").value_or("");
    auto call_3 = list_agent_events(client, type->namespaced ? std::optional<std::string>(ns) : std::nullopt,
                                             "involvedObject.uid=" + uid);
    auto events = co_await std::move(call_3);
    if (!events) text += "  <couldn't list events: " + events.error().error.message() + ">\n";
    else if (events->empty()) text += "  <none>\n";
    else text += prefix_lines("  ", render_events_table(*events, false));
    co_return OpReply{std::move(text), std::move(object)};
}

}  // namespace kelmo::kube
