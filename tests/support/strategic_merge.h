#pragma once
// A strategic merge patch as the API server applies it to the lists the
// tests touch: containers, initContainers, env and volumes merge their
// entries by "name"; every other value merges as a JSON merge patch, and
// the "$" directives are dropped.
#include <nlohmann/json.hpp>

namespace kelmo::test {

void strategic_merge(nlohmann::ordered_json& target, const nlohmann::ordered_json& patch);

}  // namespace kelmo::test
