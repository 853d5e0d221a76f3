#include "kube/describe_lines.h"

#include "kube/resource_row.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

std::string member_text(const Json* v, const char* key) {
    if (!v || !v->is_object()) return {};
    auto it = v->find(key);
    return it != v->end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Strings as they are, null as "<nil>", anything else as compact JSON.
std::string display_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "<nil>";
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string key_ref(const Json* ref, const char* where) {
    return ":  <set to the key '" + member_text(ref, "key") + where + member_text(ref, "name") + "'>";
}

}  // namespace

std::string env_var_source_text(const Json& entry) {
    std::string line = member_text(&entry, "name");
    if (entry.is_object())
        if (auto it = entry.find("value"); it != entry.end()) return line + ":  " + display_text(*it);
    if (const Json* ref = json_at(entry, {"valueFrom", "secretKeyRef"})) return line + key_ref(ref, "' in secret '");
    if (const Json* ref = json_at(entry, {"valueFrom", "configMapKeyRef"})) return line + key_ref(ref, "' of config map '");
    if (const Json* path = json_at(entry, {"valueFrom", "fieldRef", "fieldPath"})) return line + ":  (" + display_text(*path) + ")";
    return line + ":  <unknown>";
}

std::string volume_mount_text(const Json& mount) {
    const Json* read_only = json_at(mount, {"readOnly"});
    const bool ro = read_only && read_only->is_boolean() && read_only->get<bool>();
    return member_text(&mount, "mountPath") + " from " + member_text(&mount, "name") + (ro ? " (ro)" : " (rw)");
}

std::vector<std::string> condition_cells(const Json& condition) {
    return {member_text(&condition, "type"), member_text(&condition, "status"), member_text(&condition, "reason")};
}

}  // namespace kelmo::kube
