#include "kube/filter/row_order.h"

#include <algorithm>
#include <cmath>

#include "kube/filter/cell_order.h"

namespace kelmo::kube {
namespace {

// The largest usage figure; a figure that is no number gives way to one beside it.
double usage_value(const ResourceRow& row) {
    if (!row.usage) return -1.0;
    double best = std::nan("");
    for (float f : {row.usage->cpu_percent, row.usage->memory_percent, row.usage->storage_percent}) {
        const double v = f;
        if (std::isnan(best) || (!std::isnan(v) && v > best)) best = v;
    }
    return best;
}

std::string_view cell_at(const ResourceRow& row, std::uint64_t index) {
    return index < row.cells.size() ? std::string_view(row.cells[index]) : std::string_view{};
}

std::weak_ordering then_name(std::weak_ordering first, const ResourceRow& a, const ResourceRow& b) {
    return first != 0 ? first : std::weak_ordering(a.name <=> b.name);
}

std::weak_ordering base_order(const TableSort& sort, const ResourceRow& a, const ResourceRow& b) {
    switch (sort.key) {
        case TableSort::Key::Name: return a.name <=> b.name;
        case TableSort::Key::Status: return then_name(a.status <=> b.status, a, b);
        case TableSort::Key::Age: return b.created <=> a.created;
        case TableSort::Key::Column:
            if (sort.title == "Usage") return then_name(total_order(usage_value(a), usage_value(b)), a, b);
            return then_name(compare_cell_values(cell_at(a, sort.column), cell_at(b, sort.column)), a, b);
    }
    return std::weak_ordering::equivalent;
}

}  // namespace

std::vector<ResourceRow> filter_rows(const std::vector<ResourceRow>& rows, const ResourceFilter& filter,
                                     const std::optional<std::string>& scope) {
    std::vector<ResourceRow> out;
    for (const auto& row : rows)
        if (filter.matches(row, scope)) out.push_back(row);
    return out;
}

std::weak_ordering compare_rows(const TableSort& sort, bool ascending, const ResourceRow& a, const ResourceRow& b) {
    const auto order = base_order(sort, a, b);
    return ascending ? order : 0 <=> order;
}

void sort_rows(std::vector<ResourceRow>& rows, const TableSort& sort, bool ascending) {
    if (rows.size() < 2) return;
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const ResourceRow& a, const ResourceRow& b) { return compare_rows(sort, ascending, a, b) < 0; });
}

}  // namespace kelmo::kube
