/*
 * Turns a typed kind name into a built-in view or an API resource type. The user's aliases are
 * tried first, then the fixed view names, then the given resource list, and the first that answers
 * wins. Aliases come from a YAML file in the home folder and are kept under lower-cased keys,
 * which is why the resolver lower-cases the name before any lookup. An alias's target goes through
 * the same resolution again, down to a fixed depth.
 */
#include "kube/catalog/resource_names.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "core/utf8.h"
#include "core/whitespace.h"
#include "core/yaml.h"
#include "kube/filter/text_fold.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// Also what ends a cycle: with a -> b and b -> a, typing "a" looks up a, b and a as aliases at
// depths 0 to 2, and at depth 3 "b" is tried only as a view or resource name.
constexpr int kMaxAliasDepth = 3;

// The kind is the numeric value of a ResourceKind, cast back without a check, so renumbering that
// enum requires changing this table too.
struct ViewName {
    std::string_view name;
    std::uint8_t kind;
};

// Names must be lower-case, since they are compared exactly with a lowered name. The array size
// must follow the entries: a larger one would pad the table with empty names of kind 0.
constexpr std::array<ViewName, 104> kViewNames{{
    {"overview", 0}, {"pulse", 0}, {"pulses", 0},
    {"no", 1}, {"node", 1}, {"nodes", 1},
    {"ns", 2}, {"namespace", 2}, {"namespaces", 2},
    {"ev", 3}, {"event", 3}, {"events", 3},
    {"po", 4}, {"pod", 4}, {"pods", 4},
    {"deploy", 5}, {"deployment", 5}, {"deployments", 5}, {"dp", 5},
    {"ds", 6}, {"daemonset", 6}, {"daemonsets", 6},
    {"sts", 7}, {"statefulset", 7}, {"statefulsets", 7},
    {"rs", 8}, {"replicaset", 8}, {"replicasets", 8},
    {"job", 9}, {"jobs", 9},
    {"cj", 10}, {"cronjob", 10}, {"cronjobs", 10},
    {"svc", 11}, {"service", 11}, {"services", 11},
    {"ing", 12}, {"ingress", 12}, {"ingresses", 12},
    {"ep", 13}, {"endpoints", 13},
    {"netpol", 14}, {"networkpolicy", 14}, {"networkpolicies", 14}, {"np", 14},
    {"cm", 15}, {"configmap", 15}, {"configmaps", 15},
    {"sec", 16}, {"secret", 16}, {"secrets", 16},
    {"hpa", 17}, {"horizontalpodautoscaler", 17}, {"horizontalpodautoscalers", 17},
    {"pvc", 18}, {"persistentvolumeclaim", 18}, {"persistentvolumeclaims", 18},
    {"pv", 19}, {"persistentvolume", 19}, {"persistentvolumes", 19},
    {"sc", 20}, {"storageclass", 20}, {"storageclasses", 20},
    {"sa", 21}, {"serviceaccount", 21}, {"serviceaccounts", 21},
    {"ro", 22}, {"role", 22}, {"roles", 22},
    {"cr", 23}, {"clusterrole", 23}, {"clusterroles", 23},
    {"rb", 24}, {"rolebinding", 24}, {"rolebindings", 24},
    {"crb", 25}, {"clusterrolebinding", 25}, {"clusterrolebindings", 25},
    {"helm", 26}, {"hr", 26}, {"charts", 26},
    {"crd", 27}, {"crds", 27}, {"customresourcedefinition", 27}, {"customresourcedefinitions", 27},
    {"app", 28}, {"apps", 28}, {"argo", 28}, {"applications", 28},
    {"api", 30}, {"api-resources", 30}, {"apiresources", 30}, {"aliases", 30}, {"a", 30},
    {"xray", 32}, {"x", 32},
    {"popeye", 33}, {"pop", 33}, {"checks", 33}, {"lint", 33},
    {"rbac", 34}, {"policy", 34}, {"permissions", 34}, {"can-i", 34},
}};

// The first white-space separated word of a text (empty when there is none).
std::string_view first_word(std::string_view text) {
    // Start stays npos until the first non-space code point: "  pods x" sets it to 2 and returns
    // "pods" at the space at 6. The result is a view into the caller's text.
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const auto cp = next_code_point(text, pos);
        const bool space = core::is_unicode_whitespace(cp);
        if (start == std::string_view::npos) {
            if (!space) start = at;
        } else if (space) {
            return text.substr(start, at - start);
        }
    }
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

// "v1/pods" means "pods"; "apps/v1/deployments" means "deployments.apps".
std::string alias_target_name(std::string_view target) {
    const auto word = first_word(target);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto slash = word.find('/', start);
        parts.push_back(word.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // The version is dropped in both forms, so it does not narrow the match. One part, or more
    // than three, passes through as written, as "deployments.apps" does.
    if (parts.size() == 2) return std::string(parts[1]);
    if (parts.size() == 3) return std::string(parts[2]) + "." + std::string(parts[0]);
    return std::string(word);
}

// The resolver passes a lowered name, so plural and singular can be compared exactly, while kinds
// such as "ConfigMap" need the case-blind comparison. Without a group, an entry of any group can
// match.
bool entry_matches(const ApiResourceEntry& e, std::string_view resource, const std::optional<std::string_view>& group) {
    if (group && !ascii_iequal(e.group, *group)) return false;
    if (resource == e.plural || resource == e.singular || ascii_iequal(resource, e.kind)) return true;
    for (const auto& s : e.short_names)
        if (ascii_iequal(resource, s)) return true;
    return false;
}

}  // namespace

std::optional<ResourceKind> builtin_view_name(std::string_view name) {
    for (const auto& v : kViewNames)
        if (v.name == name) return static_cast<ResourceKind>(v.kind);
    return std::nullopt;
}

ResourceAliases parse_resource_aliases(std::string_view text) {
    ResourceAliases out;
    // A key that is no string (such as "3: pods") names no alias.
    auto doc = core::parse_yaml(text, core::YamlKeys::StringsOnly);
    if (!doc.ok() || !doc->is_object()) return out;
    auto it = doc->find("aliases");
    if (it == doc->end() || !it->is_object()) return out;
    // A target that is not a string is skipped without losing the others. Keys that differ only in
    // case fall together, and the one read last wins.
    for (const auto& [key, value] : it->items()) {
        if (!value.is_string()) continue;
        out[ascii_lower(key)] = value.get<std::string>();
    }
    return out;
}

std::filesystem::path resource_alias_path(std::string_view home) {
    return std::filesystem::path(std::string(home)) / ".config/kelmo/aliases.yaml";
}

ResourceAliases load_resource_aliases_from(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return {};
    const std::string s = std::move(text).str();
    // One invalid byte sequence discards the whole file, not just the alias it stands in.
    if (!core::valid_utf8(s)) return {};
    return parse_resource_aliases(s);
}

ResourceAliases load_resource_aliases() {
    const char* home = std::getenv("HOME");
    if (!home || !core::valid_utf8(home)) return {};
    return load_resource_aliases_from(resource_alias_path(home));
}

ResolvedResource resolve_resource_alias(std::string_view text, const std::vector<ApiResourceEntry>& resources,
                                        const ResourceAliases& aliases, int depth) {
    const auto trimmed = core::trim_whitespace(text);
    if (trimmed.empty()) return {};
    const std::string name = ascii_lower(trimmed);

    if (depth < kMaxAliasDepth) {
        if (auto it = aliases.find(name); it != aliases.end()) {
            // An alias may shadow a built-in name, but only when its target resolves. With "po"
            // aliased to an unknown type, the search goes on with "po" itself and still finds the
            // pods view.
            auto via = resolve_resource_alias(alias_target_name(it->second), resources, aliases, depth + 1);
            if (via.found()) return via;
        }
    }
    // None of the fixed names holds a dot, so a name with a group, such as "deployments.apps",
    // always goes on to the resource list.
    if (auto view = builtin_view_name(name)) return ResolvedResource::builtin(*view);

    std::string_view resource = name;
    std::optional<std::string_view> group;
    // Split at the first dot only, as groups hold dots themselves: "ingresses.networking.k8s.io"
    // gives "ingresses" and "networking.k8s.io". A trailing dot, as in "pods.", gives an empty
    // group, which is the core one, not "any group".
    if (const auto dot = resource.find('.'); dot != std::string_view::npos) {
        group = resource.substr(dot + 1);
        resource = resource.substr(0, dot);
    }
    // When several entries match, the first in list order is taken. A type that has a built-in
    // view resolves to that view even when it was found here.
    for (const auto& e : resources) {
        if (!entry_matches(e, resource, group)) continue;
        const auto kind = builtin_kind_for(e.group, e.plural);
        if (kind != ResourceKind::Other) return ResolvedResource::builtin(kind);
        return ResolvedResource::api(e);
    }
    return {};
}

}  // namespace kelmo::kube
