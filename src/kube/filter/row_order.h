#pragma once
// The visible rows of a list: the rows that pass the filter and scope, and
// the order of a table's sort choice.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kube/filter/resource_filter.h"
#include "kube/resource_row.h"

namespace kelmo::kube {

struct TableSort {
    enum class Key : std::uint8_t { Name, Status, Age, Column };
    Key key = Key::Name;
    // For Column: the column's index into the cells and its title.
    std::uint64_t column = 0;
    std::string title;

    static TableSort by_column(std::uint64_t index, std::string title) { return {Key::Column, index, std::move(title)}; }
    friend bool operator==(const TableSort&, const TableSort&) = default;
};

std::vector<ResourceRow> filter_rows(const std::vector<ResourceRow>& rows, const ResourceFilter& filter,
                                     const std::optional<std::string>& scope);
std::weak_ordering compare_rows(const TableSort& sort, bool ascending, const ResourceRow& a, const ResourceRow& b);
// Stable sort by compare_rows; lists of fewer than two rows are left alone.
void sort_rows(std::vector<ResourceRow>& rows, const TableSort& sort, bool ascending);

// The same rows and order as filter_rows and sort_rows, as indexes into rows,
// without copying rows and with each sort cell read once.
std::vector<std::size_t> visible_row_order(const std::vector<ResourceRow>& rows, const ResourceFilter& filter,
                                           const std::optional<std::string>& scope, const TableSort& sort, bool ascending);

}  // namespace kelmo::kube
