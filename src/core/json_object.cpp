/*
 * Edits ordered_json objects, which nlohmann stores as a vector of pairs in insertion order, so
 * members have positions that can be kept or swapped.
 */
#include "core/json_object.h"

#include <string>

namespace kelmo::core {

bool json_swap_remove(nlohmann::ordered_json& object, std::string_view key) {
    if (!object.is_object()) return false;
    auto& members = object.get_ref<nlohmann::ordered_json::object_t&>();
    std::size_t index = 0;
    while (index < members.size() && (members.begin() + static_cast<std::ptrdiff_t>(index))->first != key) ++index;
    if (index == members.size()) return false;
    const std::size_t last = members.size() - 1;
    // The last member has nothing to take its place, so erasing it disturbs no order and needs no
    // rebuild.
    if (index == last) {
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    }
    // The stored pairs have const keys, so the swapped order is built anew.
    nlohmann::ordered_json::object_t rebuilt;
    // Removing b from a, b, c, d gives a, d, c: slot 1 takes the last member and the loop stops
    // before the old last slot.
    for (std::size_t i = 0; i < last; ++i) {
        auto& m = *(members.begin() + static_cast<std::ptrdiff_t>(i == index ? last : i));
        rebuilt.emplace(m.first, std::move(m.second));
    }
    members = std::move(rebuilt);
    return true;
}

void json_set_member(nlohmann::ordered_json& object, std::string_view key, nlohmann::ordered_json value) {
    if (!object.is_object()) object = nlohmann::ordered_json::object();
    object[std::string(key)] = std::move(value);
}

}  // namespace kelmo::core
