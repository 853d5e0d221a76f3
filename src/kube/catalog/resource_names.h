#pragma once
// What a typed kind name means: a built-in view, an API resource type of the
// current list, or nothing; with the user's alias file in the home folder.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kube/catalog/api_resource.h"
#include "kube/resource_kind.h"

namespace kelmo::kube {

// alias (ASCII lower-cased) -> target as written.
using ResourceAliases = std::map<std::string, std::string>;

struct ResolvedResource {
    std::optional<ResourceKind> view;
    std::optional<ApiResourceEntry> resource;  // only for types without a built-in view

    bool found() const { return view || resource; }
    static ResolvedResource builtin(ResourceKind k) { return {k, std::nullopt}; }
    static ResolvedResource api(ApiResourceEntry e) { return {std::nullopt, std::move(e)}; }
    friend bool operator==(const ResolvedResource&, const ResolvedResource&) = default;
};

// The built-in view of a fixed name ("po", "deploy", "helm", ...), compared exactly.
std::optional<ResourceKind> builtin_view_name(std::string_view name);

ResourceAliases parse_resource_aliases(std::string_view text);
// The alias file under HOME; an empty map on any failure, silently.
ResourceAliases load_resource_aliases();
ResourceAliases load_resource_aliases_from(const std::filesystem::path& file);
std::filesystem::path resource_alias_path(std::string_view home);

// Resolves a typed name; callers pass depth 0.
ResolvedResource resolve_resource_alias(std::string_view text, const std::vector<ApiResourceEntry>& resources,
                                        const ResourceAliases& aliases, int depth = 0);

}  // namespace kelmo::kube
