/*
 * Turns JSON values into cell texts and walks simple paths through them. The walk keeps a list of
 * current values; each path step replaces it with the matches found in those values, so one path
 * can yield none, one or many. Bracket steps go through select, which asks passes_filter about
 * each element of a filtered array. The values are copied at each step, so results do not depend
 * on the input staying alive.
 */
#include "kube/catalog/cell_values.h"

#include <charconv>
#include <cstdint>

#include "core/json_writer.h"
#include "core/whitespace.h"
#include "kube/resource_row.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// Removes every quote at both ends, paired or not: "'Ready'" and "Ready'" both give "Ready".
std::string_view strip_quotes(std::string_view s) {
    while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
    return s;
}

// Without "==" the filter only asks whether the field exists. With it, strings compare by their
// content and other values by their compact JSON, so replicas==3 matches the number 3.
bool passes_filter(const Json& element, std::string_view filter) {
    if (!element.is_object()) return false;
    std::string_view field, expected;
    if (const auto eq = filter.find("=="); eq != std::string_view::npos) {
        field = core::trim_whitespace(filter.substr(0, eq));
        expected = strip_quotes(core::trim_whitespace(filter.substr(eq + 2)));
    } else {
        field = core::trim_whitespace(filter);
    }
    auto it = element.find(std::string(field));
    if (it == element.end()) return false;
    if (expected.empty()) return true;
    if (it->is_string()) return it->get_ref<const std::string&>() == expected;
    return core::write_json_compact(*it) == expected;
}

// Appends the matches of one bracket step to next. Values that are not arrays are passed over, and
// an unknown selector adds nothing, which leaves the walk without matches.
void select(const std::vector<Json>& current, std::string_view selector, std::vector<Json>& next) {
    auto each_array = [&](auto&& fn) {
        for (const auto& v : current)
            if (v.is_array()) fn(v);
    };
    if (selector == "*") {
        each_array([&](const Json& a) { next.insert(next.end(), a.begin(), a.end()); });
        return;
    }
    if (selector.starts_with("?(@.") && selector.ends_with(")")) {
        // Cuts off the four characters "?(@." and the closing ")", five in all: "?(@.type)" has 9
        // characters and leaves the 4 of "type".
        const auto filter = selector.substr(4, selector.size() - 5);
        each_array([&](const Json& a) {
            for (const auto& e : a)
                if (passes_filter(e, filter)) next.push_back(e);
        });
        return;
    }
    std::string_view digits = selector;
    // std::from_chars takes no plus sign, so it is removed first. A minus sign fails the digit
    // check below, so "-1" selects nothing.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return;
    for (char c : digits)
        if (c < '0' || c > '9') return;
    std::uint64_t index = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // An index too large for 64 bits ends here as no match.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return;
    each_array([&](const Json& a) {
        if (index < a.size()) next.push_back(a[static_cast<std::size_t>(index)]);
    });
}

}  // namespace

std::string table_cell_text(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return std::string(kMissing);
        case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
        case Json::value_t::string: {
            const auto& s = value.get_ref<const std::string&>();
            return s.empty() || s == "<none>" ? std::string(kMissing) : s;
        }
        // Elements go through the same rules, so ["a", null] gives "a" and the missing mark. An
        // empty array gives an empty text, not that mark.
        case Json::value_t::array: {
            std::string out;
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (i) out += ", ";
                out += table_cell_text(value[i]);
            }
            return out;
        }
        default: return core::write_json_compact(value);
    }
}

std::vector<Json> jsonpath_values(const Json& value, std::string_view path) {
    std::string_view p = core::trim_whitespace(path);
    while (p.starts_with('{')) p.remove_prefix(1);
    while (p.ends_with('}')) p.remove_suffix(1);
    while (p.starts_with('$')) p.remove_prefix(1);

    std::vector<Json> current{value};
    while (!p.empty()) {
        std::vector<Json> next;
        if (p.front() == '.') {
            const auto end = p.find_first_of(".[", 1);
            const auto name = p.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
            p.remove_prefix(1 + name.size());
            // A dot without a name, as in ".[0]", is consumed and leaves the current values as
            // they are.
            if (name.empty()) continue;
            const std::string key(name);
            for (const auto& v : current) {
                if (!v.is_object()) continue;
                if (auto it = v.find(key); it != v.end()) next.push_back(*it);
            }
        } else if (p.front() == '[') {
            const auto close = p.find(']');
            // On an unclosed bracket or an unknown form the loop stops, and the values reached so
            // far are the result.
            if (close == std::string_view::npos) break;
            select(current, p.substr(1, close - 1), next);
            p.remove_prefix(close + 1);
        } else {
            break;
        }
        // Once this list is empty, later steps find nothing to work on and it stays empty.
        current = std::move(next);
    }
    return current;
}

// Several matches and one match that is an array read alike: both are joined with ", ".
std::string jsonpath_cell_text(const Json& value, std::string_view path) {
    const auto matches = jsonpath_values(value, path);
    if (matches.empty()) return std::string(kMissing);
    std::string out;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (i) out += ", ";
        out += table_cell_text(matches[i]);
    }
    return out;
}

}  // namespace kelmo::kube
