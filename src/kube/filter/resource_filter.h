#pragma once
// The filter line of every resource list: plain search, "-f" fuzzy name
// search, "!" negated search and "-l" label selectors.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"
#include "kube/resource_row.h"

namespace kelmo::kube {

enum class FilterMode : std::uint8_t { Plain = 0, Fuzzy = 1, LabelSelector = 2, Negated = 3 };

struct LabelRequirement {
    enum class Op : std::uint8_t { Equals, NotEquals, In, NotIn, Exists, NotExists };
    Op op = Op::Exists;
    std::string key;
    // One value for Equals and NotEquals; the set for In and NotIn.
    std::vector<std::string> values;

    bool holds(const TextPairs& labels) const;
    friend bool operator==(const LabelRequirement&, const LabelRequirement&) = default;
};

struct ResourceFilter {
    std::string needle;
    std::vector<LabelRequirement> requirements;
    bool invalid = false;
    FilterMode mode = FilterMode::Plain;

    static ResourceFilter parse(std::string_view text);
    // Whether the row is shown under this filter and the namespace scope (none: all namespaces).
    bool matches(const ResourceRow& row, const std::optional<std::string>& scope) const;
};

// The table's badge for the filter: "FUZZY", "LABELS", "NOT", "INVALID"; empty for plain.
std::string_view filter_badge(const ResourceFilter& filter);

Result<std::vector<LabelRequirement>> parse_label_selector(std::string_view text);
// Whether the lower-cased needle occurs in one of the row's searched texts.
bool plain_row_match(const ResourceRow& row, std::string_view needle);
// Whether the needle's characters (white space skipped) occur in the text in order.
bool fuzzy_name_match(std::string_view text, std::string_view needle);
// Whether the namespace scope lets the row through.
bool row_in_scope(const ResourceRow& row, const std::string& scope);

}  // namespace kelmo::kube
