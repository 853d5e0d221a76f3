#include "kube/filter/row_order.h"

#include <algorithm>
#include <cmath>

#include "kube/filter/cell_order.h"
#include "kube/filter/text_fold.h"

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

std::vector<std::size_t> visible_row_order(const std::vector<ResourceRow>& rows, const ResourceFilter& filter,
                                           const std::optional<std::string>& scope, const TableSort& sort, bool ascending) {
    auto direct = [&](std::weak_ordering o) { return ascending ? o : 0 <=> o; };
    std::vector<std::size_t> order;
    if (sort.key != TableSort::Key::Column || sort.title == "Usage") {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (filter.matches(rows[i], scope)) order.push_back(i);
        if (order.size() < 2) return order;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return compare_rows(sort, ascending, rows[a], rows[b]) < 0;
        });
        return order;
    }
    // Sort compact entries rather than reaching into the (large) rows at every
    // comparison; each key is read while the filter has its row at hand.
    struct Entry {
        std::optional<double> duration;
        std::optional<double> quantity;
        std::string_view name;
        std::uint32_t row;
        bool missing;
    };
    std::vector<Entry> entries;
    entries.reserve(rows.size() / 4);
    bool all_durations = true, all_quantities = true, any_duration = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!filter.matches(rows[i], scope)) continue;
        auto key = cell_key(cell_at(rows[i], sort.column), false);
        if (!key.missing) {
            all_durations &= key.duration.has_value();
            all_quantities &= key.quantity.has_value();
            any_duration |= key.duration.has_value();
        }
        entries.push_back({key.duration, key.quantity, rows[i].name, static_cast<std::uint32_t>(i), key.missing});
    }
    // When every present cell reads the same way, one number orders them and the texts are never needed.
    const bool by_duration = all_durations;
    const bool by_quantity = !any_duration && all_quantities;
    if (entries.size() < 2) {
    } else if (by_duration || by_quantity) {
        std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            std::weak_ordering o = a.missing <=> b.missing;
            if (o == 0 && !a.missing)
                o = by_duration ? total_order(*a.duration, *b.duration) : total_order(*a.quantity, *b.quantity);
            if (o == 0) o = a.name <=> b.name;
            return direct(o) < 0;
        });
    } else {
        std::vector<std::string> lowered(rows.size());
        for (const auto& e : entries)
            if (!e.missing) lowered[e.row] = ascii_lower(cell_at(rows[e.row], sort.column));
        // The pair rules of compare_cell_keys, over the entries' fields.
        std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            std::weak_ordering o = a.missing <=> b.missing;
            if (o == 0 && !a.missing) {
                if (a.duration && b.duration) o = total_order(*a.duration, *b.duration);
                else if (a.quantity && b.quantity) o = total_order(*a.quantity, *b.quantity);
                else o = lowered[a.row] <=> lowered[b.row];
            }
            if (o == 0) o = a.name <=> b.name;
            return direct(o) < 0;
        });
    }
    order.reserve(entries.size());
    for (const auto& e : entries) order.push_back(e.row);
    return order;
}

}  // namespace kelmo::kube
