/*
 * Reads references out of Kubernetes objects held as JSON, treating a missing or wrongly typed
 * value as absent instead of throwing. The typed readers at the top do the path lookups for the
 * rest. One walk over a pod spec reports each name through a callback, and the collecting form
 * builds its sorted, unique lists on that walk. The text readers return views into the JSON, so
 * the document must outlive them and stay unchanged, while the collected results own their
 * strings.
 */
#include "kube/checks/object_references.h"

#include <limits>
#include <set>

#include "kube/checks/pod_fields.h"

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
    // The unsigned test must come first, since is_number_integer is also true for unsigned values.
    // 18446744073709551615 would otherwise pass through the signed branch and come out as -1; here
    // it gives none.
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

// An empty array is still returned, so null means only that no array is there.
const Json* array_at(const Json& v, std::initializer_list<std::string_view> path) {
    const Json* j = json_at(v, path);
    return j && j->is_array() ? j : nullptr;
}

namespace {

// Calls the visitor only when the path holds a string, so each caller can probe paths that most
// entries lack.
void take(const std::function<void(PodSpecRef, std::string_view)>& visit, PodSpecRef what, const Json& v,
          std::initializer_list<std::string_view> path) {
    if (auto t = text_at(v, path)) visit(what, *t);
}

}  // namespace

void for_each_pod_spec_reference(const PodFields& f, const std::function<void(PodSpecRef, std::string_view)>& visit) {
    using R = PodSpecRef;
    if (!f.has_spec) return;
    if (const Json* volumes = f.volumes) {
        for (const auto& v : *volumes) {
            take(visit, R::ConfigMap, v, {"configMap", "name"});
            take(visit, R::Secret, v, {"secret", "secretName"});
            take(visit, R::Claim, v, {"persistentVolumeClaim", "claimName"});
            // A projected volume nests its sources one level deeper, and its secret is named by
            // "name", not by "secretName" as in a plain secret volume.
            if (const Json* sources = array_at(v, {"projected", "sources"})) {
                for (const auto& s : *sources) {
                    take(visit, R::ConfigMap, s, {"configMap", "name"});
                    take(visit, R::Secret, s, {"secret", "name"});
                }
            }
        }
    }
    // Init and ephemeral containers count as well, so a name used only there is still reported.
    for (const auto* list : {&f.containers, &f.init_containers, &f.ephemeral_containers}) {
        for (const auto& c : *list) {
            if (const Json* from = c.env_from) {
                for (const auto& e : *from) {
                    take(visit, R::ConfigMap, e, {"configMapRef", "name"});
                    take(visit, R::Secret, e, {"secretRef", "name"});
                }
            }
            if (const Json* env = c.env) {
                for (const auto& e : *env) {
                    take(visit, R::ConfigMap, e, {"valueFrom", "configMapKeyRef", "name"});
                    take(visit, R::Secret, e, {"valueFrom", "secretKeyRef", "name"});
                }
            }
        }
    }
    if (const Json* pulls = f.image_pull_secrets)
        for (const auto& p : *pulls) take(visit, R::Secret, p, {"name"});
}

std::optional<std::string_view> pod_service_account(const PodFields& f) {
    if (!f.has_spec) return std::nullopt;
    return f.service_account_name ? f.service_account_name : f.service_account;
}

PodSpecRefs pod_spec_references(const Json& object) { return pod_spec_references(read_pod_fields(object)); }

PodSpecRefs pod_spec_references(const PodFields& f) {
    PodSpecRefs refs;
    // Indexed by the value of PodSpecRef: 0 config maps, 1 secrets, 2 claims. Reordering or
    // extending that enum means changing this array and the assigns below.
    std::set<std::string, std::less<>> sets[3];
    for_each_pod_spec_reference(f, [&](PodSpecRef what, std::string_view name) {
        auto& into = sets[static_cast<std::size_t>(what)];
        // The lookup by view avoids building a string for a repeat: a secret used by two
        // containers and as a pull secret is stored once.
        if (!into.contains(name)) into.emplace(name);
    });
    if (auto sa = pod_service_account(f)) refs.service_account = std::string(*sa);
    refs.config_maps.assign(sets[0].begin(), sets[0].end());
    refs.secrets.assign(sets[1].begin(), sets[1].end());
    refs.claims.assign(sets[2].begin(), sets[2].end());
    return refs;
}

std::vector<std::string> ingress_backend_services(const Json& ingress) {
    std::vector<std::string> names;
    if (auto d = text_at(ingress, {"spec", "defaultBackend", "service", "name"})) names.emplace_back(*d);
    if (const Json* rules = array_at(ingress, {"spec", "rules"})) {
        for (const auto& rule : *rules) {
            const Json* paths = array_at(rule, {"http", "paths"});
            // A rule without paths is skipped alone; later rules are still read.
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
        // Kind and name must match within the same entry. An absent field compares unequal, even
        // to an empty text.
        for (const auto& o : *owners)
            if (o.is_object() && text_at(o, {"kind"}) == kind && text_at(o, {"name"}) == name) return true;
        return false;
    }
    if (!row.owner) return false;
    const std::string& owner = *row.owner;
    // The owner text has the form kind/name. For "ReplicaSet/web" the size must be 10 + 1 + 3 =
    // 14; checking it first keeps the index and substr in range.
    return owner.size() == kind.size() + 1 + name.size() && owner.starts_with(kind) && owner[kind.size()] == '/' &&
           std::string_view(owner).substr(kind.size() + 1) == name;
}

}  // namespace kelmo::kube
