#pragma once
// The words a Helm rollback or uninstall confirmation uses to say which of
// the release's hooks the operation would run.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelmo::app {

// "pre-rollback and post-rollback hooks": the release record's hook events
// among `events`, every match in the record's order; none when there is none.
std::optional<std::string> helm_hooks_summary(const nlohmann::ordered_json& release,
                                              const std::vector<std::string_view>& events);

}  // namespace kelmo::app
