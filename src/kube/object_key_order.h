#pragma once
// The key order of an object read from a cluster, as kubectl writes it:
// "apiVersion" and "kind" first, then every member by name, every nested
// object (also inside lists) by name alone.
#include <nlohmann/json.hpp>

namespace kelmo::kube {

// Reorders in place: values are moved, only the keys are copied, and an
// object already in order is left as it is. With `drop_nulls`, members whose
// value is null are left out, as a typed object has no such field.
void order_object_keys(nlohmann::ordered_json& object, bool drop_nulls = false);

}  // namespace kelmo::kube
