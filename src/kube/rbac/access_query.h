#pragma once
// "Can I" questions typed like the command line ("get deployments.apps/scale -n shop"),
// parsed and answered against one subject's effective rules.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kube/rbac/rbac_rules.h"

namespace kelmo::kube::rbac {

struct AccessQuery {
    std::string verb;
    // Empty for the core group.
    std::string group;
    // "pods" or "pods/log".
    std::string resource;
    // Absent asks about the cluster scope.
    std::optional<std::string> ns;
    std::optional<std::string> name;
    friend bool operator==(const AccessQuery&, const AccessQuery&) = default;
};

// The group assumed for a plural typed without one; the core group otherwise.
std::string_view default_api_group(std::string_view plural);
// Absent for fewer than two words.
std::optional<AccessQuery> parse_access_query(std::string_view text);
// The first rule that grants the question; points into `rules`.
const EffectiveRule* find_granting_rule(const std::vector<EffectiveRule>& rules, const AccessQuery& query);

}  // namespace kelmo::kube::rbac
