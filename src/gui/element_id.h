#pragma once
// Element ids: a name, a name with an index (rows), or an integer. The global
// id of an element is the path of ids from the window's root; element state
// and the harness address elements by it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo::gui {

struct ElementId {
    std::string name;             // empty for a bare integer id
    std::int64_t index = 0;
    bool has_index = false;

    ElementId() = default;
    ElementId(std::string n) : name(std::move(n)) {}  // NOLINT: names are ids
    ElementId(const char* n) : name(n) {}             // NOLINT
    ElementId(std::string_view n) : name(n) {}        // NOLINT
    ElementId(std::string n, std::int64_t i) : name(std::move(n)), index(i), has_index(true) {}
    static ElementId integer(std::int64_t i) { return ElementId(std::string(), i); }

    friend bool operator==(const ElementId&, const ElementId&) = default;
    friend bool operator<(const ElementId& a, const ElementId& b) {
        if (a.name != b.name) return a.name < b.name;
        if (a.has_index != b.has_index) return b.has_index;
        return a.index < b.index;
    }
    // "name", "name#3" or "#3".
    std::string to_string() const;
};

struct GlobalElementId {
    std::vector<ElementId> path;

    friend bool operator==(const GlobalElementId&, const GlobalElementId&) = default;
    friend bool operator<(const GlobalElementId& a, const GlobalElementId& b) { return a.path < b.path; }
    bool empty() const { return path.empty(); }
    const ElementId& last() const { return path.back(); }
    // Ids joined by " > ".
    std::string to_string() const;
    // True when the path ends with `suffix` (ids in order).
    bool ends_with(const std::vector<ElementId>& suffix) const;
};

struct GlobalElementIdHash {
    std::size_t operator()(const GlobalElementId& id) const;
};

}  // namespace kelmo::gui
