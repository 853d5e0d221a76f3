#pragma once
// Which views a plugin's scopes name, and the plugins a view offers.
#include <string>
#include <string_view>
#include <vector>

#include "app/plugins/plugin_config.h"
#include "kube/resource_kind.h"

namespace kelmo::app {

// "all", or one of the kind's view words.
bool plugin_applies_to(const Plugin& plugin, kube::ResourceKind kind);
// In list order; no dangerous plugin while the context is read-only.
std::vector<const Plugin*> plugins_for_view(const std::vector<Plugin>& plugins, kube::ResourceKind kind, bool read_only);

}  // namespace kelmo::app
