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
        // Unlike the other keys, no name tie-break: objects created in the
        // same second keep the order the snapshot lists them in.
        case TableSort::Key::Age: return b.created <=> a.created;
        case TableSort::Key::Column:
            if (sort.title == "Usage") return then_name(total_order(usage_value(a), usage_value(b)), a, b);
            return then_name(compare_cell_values(cell_at(a, sort.column), cell_at(b, sort.column)), a, b);
    }
    return std::weak_ordering::equivalent;
}

[[gnu::always_inline]] inline void prefetch(const void* p) { __builtin_prefetch(p); }

// Rows live apart from their texts, so a pass over thousands of them waits on
// memory far more than it computes. The pass asks for the texts of rows a few
// places ahead: the row's own buffers first, the strings inside them later.
class Lookahead {
public:
    Lookahead(const ResourceFilter& filter, const TableSort& sort) : sort_(sort) {
        if (filter.invalid) return;
        const bool searched = !filter.needle.empty();
        texts_ = searched && (filter.mode == FilterMode::Plain || filter.mode == FilterMode::Negated);
        labels_ = filter.mode == FilterMode::LabelSelector && !filter.requirements.empty();
        cell_ = sort.key == TableSort::Key::Column && sort.title != "Usage";
    }
    static constexpr std::size_t kOuter = 8, kInner = 4;

    // Inlined on purpose: out of line, the compiler finds no effect and drops the calls.
    [[gnu::always_inline]] void outer(const ResourceRow& r) const {
        prefetch(r.name.data());
        if (texts_) {
            prefetch(r.status.data());
            prefetch(r.summary.data());
            if (r.owner) prefetch(r.owner->data());
        }
        if (texts_ || cell_) prefetch(r.cells.data());
        if (texts_ || labels_) prefetch(r.labels.data());
    }
    [[gnu::always_inline]] void inner(const ResourceRow& r) const {
        if (texts_) {
            for (const auto& c : r.cells) prefetch(c.data());
        } else if (cell_ && sort_.column < r.cells.size()) {
            prefetch(r.cells[sort_.column].data());
        }
        if (texts_ || labels_)
            for (const auto& [k, v] : r.labels) {
                prefetch(k.data());
                prefetch(v.data());
            }
    }

private:
    const TableSort& sort_;
    bool texts_ = false, labels_ = false, cell_ = false;
};

// One kept row with what its sort reads, worked out once. Texts are copied
// into one buffer so comparisons stay within it.
struct Entry {
    double number = 0;    // the usage value, or a cell's duration or quantity
    double quantity = 0;  // a cell's quantity beside its duration
    std::int64_t created = 0;
    std::size_t name_at = 0, text_at = 0;
    std::uint32_t name_len = 0, text_len = 0;
    std::uint32_t row = 0;
    bool missing = false, has_duration = false, has_quantity = false;
};

class Texts {
public:
    void reserve(std::size_t n) { buffer_.reserve(n); }
    void add(std::string_view text, std::size_t& at, std::uint32_t& len) {
        at = buffer_.size();
        len = static_cast<std::uint32_t>(text.size());
        buffer_.append(text);
    }
    void add_lowered(std::string_view text, std::size_t& at, std::uint32_t& len) {
        at = buffer_.size();
        len = static_cast<std::uint32_t>(text.size());
        for (char c : text) buffer_.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    std::string_view at(std::size_t at, std::uint32_t len) const { return std::string_view(buffer_).substr(at, len); }

private:
    std::string buffer_;
};

enum class Reads : std::uint8_t { Name, Status, Age, Usage, Cell };

Reads reads_of(const TableSort& sort) {
    switch (sort.key) {
        case TableSort::Key::Name: return Reads::Name;
        case TableSort::Key::Status: return Reads::Status;
        case TableSort::Key::Age: return Reads::Age;
        case TableSort::Key::Column: return sort.title == "Usage" ? Reads::Usage : Reads::Cell;
    }
    return Reads::Name;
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
    if (sort.key != TableSort::Key::Column || sort.title == "Usage") {
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const ResourceRow& a, const ResourceRow& b) { return compare_rows(sort, ascending, a, b) < 0; });
        return;
    }
    // A cell column: its cells as a whole decide how it compares.
    std::vector<std::pair<CellKey, ResourceRow>> keyed;
    keyed.reserve(rows.size());
    std::vector<CellKey> keys;
    for (auto& r : rows) keyed.emplace_back(cell_key(cell_at(r, sort.column)), std::move(r));
    for (const auto& [k, r] : keyed) keys.push_back(k);
    const ColumnOrder order = column_order(keys);
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        const auto o = then_name(compare_cell_keys(a.first, b.first, order), a.second, b.second);
        return (ascending ? o : 0 <=> o) < 0;
    });
    rows.clear();
    for (auto& [k, r] : keyed) rows.push_back(std::move(r));
}

std::vector<std::size_t> visible_row_order(const std::vector<ResourceRow>& rows, const ResourceFilter& filter,
                                           const std::optional<std::string>& scope, const TableSort& sort, bool ascending) {
    const Reads reads = reads_of(sort);
    const Lookahead ahead(filter, sort);
    std::vector<Entry> entries;
    entries.reserve(rows.size() / 4);
    Texts texts;
    texts.reserve(rows.size() * 8);
    // Whether every present cell reads as a quantity, or as a duration: then
    // one number orders them and no text is needed.
    bool all_durations = true, all_quantities = true;
    const std::size_t n = rows.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + Lookahead::kOuter < n) ahead.outer(rows[i + Lookahead::kOuter]);
        if (i + Lookahead::kInner < n) ahead.inner(rows[i + Lookahead::kInner]);
        const ResourceRow& row = rows[i];
        if (!filter.matches(row, scope)) continue;
        Entry e;
        e.row = static_cast<std::uint32_t>(i);
        texts.add(row.name, e.name_at, e.name_len);  // every key falls back to the name
        switch (reads) {
            case Reads::Name: break;
            case Reads::Status: texts.add(row.status, e.text_at, e.text_len); break;
            case Reads::Age: e.created = row.created; break;
            case Reads::Usage: e.number = usage_value(row); break;
            case Reads::Cell: {
                const auto cell = cell_at(row, sort.column);
                const auto key = cell_key(cell, false);
                e.missing = key.missing;
                e.has_duration = key.duration.has_value();
                e.has_quantity = key.quantity.has_value();
                e.number = key.duration.value_or(key.quantity.value_or(0));
                e.quantity = key.quantity.value_or(0);
                if (!key.missing) {
                    all_durations &= e.has_duration;
                    all_quantities &= e.has_quantity;
                    texts.add_lowered(cell, e.text_at, e.text_len);
                }
                break;
            }
        }
        entries.push_back(e);
    }

    auto direct = [&](std::weak_ordering o) { return ascending ? o : 0 <=> o; };
    auto name = [&](const Entry& e) { return texts.at(e.name_at, e.name_len); };
    auto text = [&](const Entry& e) { return texts.at(e.text_at, e.text_len); };
    auto or_name = [&](std::weak_ordering o, const Entry& a, const Entry& b) {
        return o != 0 ? o : std::weak_ordering(name(a) <=> name(b));
    };
    auto sort_by = [&](auto base) {
        std::stable_sort(entries.begin(), entries.end(),
                         [&](const Entry& a, const Entry& b) { return direct(base(a, b)) < 0; });
    };
    if (entries.size() >= 2) {
        switch (reads) {
            case Reads::Name: sort_by([&](const Entry& a, const Entry& b) { return std::weak_ordering(name(a) <=> name(b)); }); break;
            case Reads::Status:
                sort_by([&](const Entry& a, const Entry& b) { return or_name(text(a) <=> text(b), a, b); });
                break;
            case Reads::Age:
                // No name tie-break: equal times keep the snapshot's order (as in base_order).
                sort_by([&](const Entry& a, const Entry& b) { return b.created <=> a.created; });
                break;
            case Reads::Usage:
                sort_by([&](const Entry& a, const Entry& b) { return or_name(total_order(a.number, b.number), a, b); });
                break;
            case Reads::Cell: {
                // The whole column decides: all its cells quantities (CPU
                // texts such as '250m' and '1' among them) sort by quantity,
                // all durations by seconds, and any other column by
                // compare_cell_keys's total order.
                if (all_quantities || all_durations) {
                    const bool by_quantity = all_quantities;
                    sort_by([&, by_quantity](const Entry& a, const Entry& b) {
                        std::weak_ordering o = a.missing <=> b.missing;
                        if (o == 0 && !a.missing) o = by_quantity ? total_order(a.quantity, b.quantity) : total_order(a.number, b.number);
                        return or_name(o, a, b);
                    });
                } else {
                    sort_by([&](const Entry& a, const Entry& b) {
                        auto cls = [](const Entry& e) {
                            return e.missing        ? CellClass::Missing
                                   : e.has_duration ? CellClass::Duration
                                   : e.has_quantity ? CellClass::Quantity
                                                    : CellClass::Text;
                        };
                        const CellClass ca = cls(a), cb = cls(b);
                        std::weak_ordering o = ca <=> cb;
                        if (o == 0) {
                            if (ca == CellClass::Duration) o = total_order(a.number, b.number);
                            else if (ca == CellClass::Quantity) o = total_order(a.quantity, b.quantity);
                            else if (ca == CellClass::Text) o = text(a) <=> text(b);
                        }
                        return or_name(o, a, b);
                    });
                }
                break;
            }
        }
    }
    std::vector<std::size_t> order;
    order.reserve(entries.size());
    for (const auto& e : entries) order.push_back(e.row);
    return order;
}

}  // namespace kelmo::kube
