/*
 * Builds actions from text: a name picks a builder in the ordered map, and failures come back as
 * error results.
 */
#include "gui/action.h"

#include <nlohmann/json.hpp>

namespace kelmo::gui {

Result<AnyAction> ActionRegistry::build(std::string_view name, const nlohmann::json& data) const {
    auto it = builders_.find(name);
    if (it == builders_.end()) return Error("no action named " + std::string(name));
    return it->second(data);
}

// Null JSON stands for no data, so a type with from_json must accept null here.
Result<AnyAction> ActionRegistry::build(std::string_view name) const { return build(name, nlohmann::json()); }

std::vector<std::string> ActionRegistry::names() const {
    std::vector<std::string> out;
    out.reserve(builders_.size());
    for (const auto& [n, _] : builders_) out.push_back(n);
    return out;
}

}  // namespace kelmo::gui
