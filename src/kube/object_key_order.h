#pragma once
// The key order of an object read from a cluster, as kubectl writes it:
// "apiVersion" and "kind" first, then every member by name, every nested
// object (also inside lists) by name alone.
#include <nlohmann/json.hpp>

namespace kelmo::kube {

// Reorders in place: values are moved, only the keys are copied, and an
// object already in order is left as it is.
void order_object_keys(nlohmann::ordered_json& object);

}  // namespace kelmo::kube
