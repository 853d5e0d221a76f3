/*
 * Prints, matches and hashes the id paths by which elements are told apart.
 */
#include "gui/element_id.h"

#include <algorithm>
#include <functional>

namespace kelmo::gui {

std::string ElementId::to_string() const {
    if (!has_index) return name;
    return name + "#" + std::to_string(index);
}

std::string GlobalElementId::to_string() const {
    std::string out;
    for (const auto& id : path) {
        if (!out.empty()) out += " > ";
        out += id.to_string();
    }
    return out;
}

bool GlobalElementId::ends_with(const std::vector<ElementId>& suffix) const {
    // Keeps the backward comparison below from running past the front of a shorter path.
    if (suffix.size() > path.size()) return false;
    // [a, b, c] ends with [b, c] but not with [a, b]; an empty suffix matches.
    return std::equal(suffix.rbegin(), suffix.rend(), path.rbegin());
}

std::size_t GlobalElementIdHash::operator()(const GlobalElementId& id) const {
    std::size_t h = 1469598103934665603ull;
    for (const auto& e : id.path) {
        h = (h ^ std::hash<std::string>{}(e.name)) * 1099511628211ull;
        // An id without an index hashes a fixed number, not its index 0, so "row" and "row#0"
        // normally hash apart.
        h = (h ^ std::hash<std::int64_t>{}(e.has_index ? e.index : -0x5bd1e995)) * 1099511628211ull;
    }
    return h;
}

}  // namespace kelmo::gui
