#pragma once
// What one plugin run sees: the context built from a row, its k9s
// variables ($NAME, ${NAME}), their substitution into a command's texts, the
// small kubeconfig that selects the context, and the display line.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "kube/resource_kind.h"

namespace kelmo::app {

struct PluginContext {
    std::string namespace_;
    std::string name;
    std::string container;
    std::string pod;
    std::string context;
    std::string cluster;
    std::string user;
    std::vector<std::string> groups;
    std::string kubeconfig;
    std::string filter;
    std::string resource_group;
    std::string resource_version;
    std::string resource_name;
    std::vector<std::pair<std::string, std::string>> columns;  // title, value
    bool operator==(const PluginContext&) const = default;
};

struct PluginVar {
    std::string name;
    std::string value;
};

struct ResourceIdentity {
    std::string_view name, group, version;
};
// RESOURCE_NAME, RESOURCE_GROUP and RESOURCE_VERSION of a kind; all empty for
// the overview and the special views.
ResourceIdentity resource_identity(kube::ResourceKind kind);

std::vector<PluginVar> plugin_variables(const PluginContext& c);
// Names match without regard to ASCII case.
std::optional<std::string> plugin_variable(const PluginContext& c, std::string_view name);
// Values go in as they are: never quoted, never expanded again.
std::string expand_plugin_vars(std::string_view text, const PluginContext& c);
// "Cluster IP" -> CLUSTER-IP, "Min / Max" -> MIN-/-MAX.
std::string plugin_column_name(std::string_view title);

// Writes "context-<sanitised>-<8 hex>.yaml" (which makes `context` current)
// into `folder`, a private folder, and returns the KUBECONFIG list: that file,
// then the user's files.
Result<std::string> plugin_kubeconfig(const std::string& context, const std::filesystem::path& folder);
// The folder of those files: "kelmo-plugins" in the private temporary folder.
Result<std::filesystem::path> plugin_kubeconfig_dir();
// The file's name for a context.
std::string plugin_kubeconfig_name(std::string_view context);

std::string shell_join_command(std::string_view program, const std::vector<std::string>& args);

}  // namespace kelmo::app
