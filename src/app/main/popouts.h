#pragma once
// Popout windows' registry key and title.
#include <optional>
#include <string>
#include <string_view>

#include "kube/resource_row.h"

namespace kelmo::app {

// "context|KindVariant|namespace|name", e.g. "prod|Deployments|default|web".
std::string popout_key(std::string_view context, kube::ResourceKind kind, const std::optional<std::string>& ns,
                       std::string_view name);
// "web · Deployments".
std::string popout_window_title(const kube::ResourceRow& row);

}  // namespace kelmo::app
