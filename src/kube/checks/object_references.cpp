#include "kube/checks/object_references.h"

#include <limits>
#include <set>

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

std::optional<std::string_view> text_at(const Json& v, std::initializer_list<std::string_view> path) {
    const Json* j = json_at(v, path);
    if (!j || !j->is_string()) return std::nullopt;
    return std::string_view(j->get_ref<const std::string&>());
}

std::optional<std::int64_t> int_at(const Json& v, std::initializer_list<std::string_view> path) {
    const Json* j = json_at(v, path);
    if (!j) return std::nullopt;
    if (j->is_number_unsigned()) {
        const auto u = j->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (j->is_number_integer()) return j->get<std::int64_t>();
    return std::nullopt;
}

std::optional<bool> bool_at(const Json& v, std::initializer_list<std::string_view> path) {
    const Json* j = json_at(v, path);
    if (!j || !j->is_boolean()) return std::nullopt;
    return j->get<bool>();
}

const Json* array_at(const Json& v, std::initializer_list<std::string_view> path) {
    const Json* j = json_at(v, path);
    return j && j->is_array() ? j : nullptr;
}

namespace {

void take(std::set<std::string>& into, const Json& v, std::initializer_list<std::string_view> path) {
    if (auto t = text_at(v, path)) into.emplace(*t);
}

std::vector<std::string> listed(std::set<std::string> s) { return {s.begin(), s.end()}; }

}  // namespace

PodSpecRefs pod_spec_references(const Json& object) {
    PodSpecRefs refs;
    const Json* spec = json_at(object, {"spec"});
    if (!spec || !spec->is_object()) return refs;
    std::set<std::string> config_maps, secrets, claims;
    if (const Json* volumes = array_at(*spec, {"volumes"})) {
        for (const auto& v : *volumes) {
            take(config_maps, v, {"configMap", "name"});
            take(secrets, v, {"secret", "secretName"});
            take(claims, v, {"persistentVolumeClaim", "claimName"});
            if (const Json* sources = array_at(v, {"projected", "sources"})) {
                for (const auto& s : *sources) {
                    take(config_maps, s, {"configMap", "name"});
                    take(secrets, s, {"secret", "name"});
                }
            }
        }
    }
    for (const char* member : {"containers", "initContainers", "ephemeralContainers"}) {
        const Json* list = array_at(*spec, {member});
        if (!list) continue;
        for (const auto& c : *list) {
            if (!c.is_object()) continue;
            if (const Json* from = array_at(c, {"envFrom"})) {
                for (const auto& e : *from) {
                    take(config_maps, e, {"configMapRef", "name"});
                    take(secrets, e, {"secretRef", "name"});
                }
            }
            if (const Json* env = array_at(c, {"env"})) {
                for (const auto& e : *env) {
                    take(config_maps, e, {"valueFrom", "configMapKeyRef", "name"});
                    take(secrets, e, {"valueFrom", "secretKeyRef", "name"});
                }
            }
        }
    }
    if (const Json* pulls = array_at(*spec, {"imagePullSecrets"}))
        for (const auto& p : *pulls) take(secrets, p, {"name"});
    if (auto sa = text_at(*spec, {"serviceAccountName"})) refs.service_account = std::string(*sa);
    else if (auto old = text_at(*spec, {"serviceAccount"})) refs.service_account = std::string(*old);
    refs.config_maps = listed(std::move(config_maps));
    refs.secrets = listed(std::move(secrets));
    refs.claims = listed(std::move(claims));
    return refs;
}

std::vector<std::string> ingress_backend_services(const Json& ingress) {
    std::vector<std::string> names;
    if (auto d = text_at(ingress, {"spec", "defaultBackend", "service", "name"})) names.emplace_back(*d);
    if (const Json* rules = array_at(ingress, {"spec", "rules"})) {
        for (const auto& rule : *rules) {
            const Json* paths = array_at(rule, {"http", "paths"});
            if (!paths) continue;
            for (const auto& p : *paths)
                if (auto n = text_at(p, {"backend", "service", "name"})) names.emplace_back(*n);
        }
    }
    return names;
}

bool is_owned_by(const ResourceRow& row, std::string_view kind, std::string_view name) {
    const Json* owners = array_at(row.object, {"metadata", "ownerReferences"});
    if (owners && !owners->empty()) {
        for (const auto& o : *owners)
            if (o.is_object() && text_at(o, {"kind"}) == kind && text_at(o, {"name"}) == name) return true;
        return false;
    }
    if (!row.owner) return false;
    const std::string& owner = *row.owner;
    return owner.size() == kind.size() + 1 + name.size() && owner.starts_with(kind) && owner[kind.size()] == '/' &&
           std::string_view(owner).substr(kind.size() + 1) == name;
}

}  // namespace kelmo::kube
