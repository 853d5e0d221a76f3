#pragma once
// Member operations on order-keeping JSON objects.
#include <nlohmann/json.hpp>
#include <string_view>

namespace kelmo::core {

// Removes a member by moving the object's last member into its place (the
// other members keep their places). False when the value is no object or has
// no such member.
bool json_swap_remove(nlohmann::ordered_json& object, std::string_view key);

// Sets a member in place when present, else appends it. A value that is no
// object becomes an empty object first.
void json_set_member(nlohmann::ordered_json& object, std::string_view key, nlohmann::ordered_json value);

}  // namespace kelmo::core
