#pragma once
// The key order of an object read from a cluster, as kubectl writes it:
// "apiVersion" and "kind" first, then every member by name, every nested
// object (also inside lists) by name alone.
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/outside_json.h"

namespace kelmo::kube {

// Reorders in place: values are moved, only the keys are copied, and an
// object already in order is left as it is. With `drop_nulls`, members whose
// value is null are left out, as a typed object has no such field.
void order_object_keys(nlohmann::ordered_json& object, bool drop_nulls = false);

// The type a listed object is given when it lacks "apiVersion" or "kind"
// (list answers leave them out), and whether its null members go.
struct ListedType {
    std::string_view api_version;
    std::string_view kind;
    bool drop_nulls = false;
};

// One entry's text of a list answer's array, parsed with the checks of
// core::parse_outside_json at that place, straight into what typing it and
// order_object_keys give: each object is put in order as it closes, so no
// second pass moves the members again. An object lacking either "apiVersion"
// or "kind" gets both of `type`; an entry that is no object has its objects
// ordered as nested ones are (the lists leave such entries out).
core::OutsideJson parse_listed_entry(std::string_view text, const ListedType& type);

}  // namespace kelmo::kube
