/*
 * Turns the rows of one resource kind into the entries a table page shows. TableRows::rebuild
 * compares its inputs with the stored key and, when they differ, runs prepare, which filters,
 * sorts and groups into entries_ and raises entry_generation_. The paging step then compares a
 * second key, made of that generation, the page and the page size, and copies rows only when it
 * changed. So a page turn redoes no sorting, and an unchanged frame copies no rows. The free
 * functions work on plain row vectors and keep no state.
 */
#include "app/workspace/table_rows.h"

#include <algorithm>

#include "core/whitespace.h"
#include "kube/filter/resource_filter.h"

namespace kelmo::app {
namespace {

using kube::ResourceKind;
using kube::ResourceRow;

// Fills a header's slot in entry_rows_, which keeps that vector parallel to entries_. It must not
// be used to index the rows.
constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

bool draws_own_content(ResourceKind k) {
    return k == ResourceKind::Overview || k == ResourceKind::ArgoApps || k == ResourceKind::PortForwards ||
           k == ResourceKind::KelmoForwards;
}

bool is_tool_view(ResourceKind k) {
    return k == ResourceKind::ApiResources || k == ResourceKind::Xray || k == ResourceKind::Checks ||
           k == ResourceKind::Permissions;
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares bytes as unsigned after folding A-Z, so bytes above 127 sort after ASCII. When one text
// is a prefix of the other the shorter comes first: "ab" against "ABC" gives -1.
int compare_folded(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(fold(a[i]));
        const auto y = static_cast<unsigned char>(fold(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The match is exact, so a group called "unknown" sorts among the ordinary keys.
bool sinks_last(std::string_view key) { return key == "Unknown" || key == "Standalone" || key == "Unassigned"; }

// Accepts 5 to 12 lowercase letters or digits with at least one digit. The digit keeps plain words
// out: "7d4b9c8f6d" passes, while "nginx" does not, so a ReplicaSet named "web-nginx" keeps its
// full name.
bool is_template_hash(std::string_view s) {
    if (s.size() < 5 || s.size() > 12) return false;
    bool digit = false;
    for (char c : s) {
        const bool d = c >= '0' && c <= '9';
        if (!d && !(c >= 'a' && c <= 'z')) return false;
        digit |= d;
    }
    return digit;
}

// Small lists sort by insertion (stable), larger ones by the library's stable sort.
template <class T, class Less>
void stable_sort_small(std::vector<T>& v, Less less) {
    if (v.size() <= 20) {
        // Swapping only on a strict "less" leaves equal elements in their order, so both branches
        // give the same result.
        for (std::size_t i = 1; i < v.size(); ++i) {
            for (std::size_t j = i; j > 0 && less(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
        }
        return;
    }
    std::stable_sort(v.begin(), v.end(), less);
}

std::string_view cell_at(const ResourceRow& row, std::uint64_t index) {
    return index < row.cells.size() ? std::string_view(row.cells[index]) : std::string_view{};
}

}  // namespace

// Cuts at the first slash into kind and name. Text without a slash, or with nothing after it,
// becomes the key unchanged and has no hint; a kind not listed here gives its name alone, also
// without a hint.
GroupOf controller_group(const std::optional<std::string>& owner) {
    if (!owner) return {"Standalone", std::nullopt};
    const std::string& text = *owner;
    const auto slash = text.find('/');
    if (slash == std::string::npos || slash + 1 == text.size()) return {text, std::nullopt};
    const std::string kind = text.substr(0, slash);
    const std::string name = text.substr(slash + 1);
    if (kind == "Job" || kind == "CronJob" || kind == "DaemonSet" || kind == "StatefulSet" || kind == "Deployment")
        return {name, kind};
    if (kind == "Node") return {name, "Static Pod"};
    if (kind == "ReplicaSet") {
        // Only the part after the last dash is tested: "my-web-7d4b9c8f6d" gives "my-web" with the
        // hint "Deployment". A dash in first place is not cut, since that would leave an empty
        // key.
        const auto dash = name.rfind('-');
        if (dash != std::string::npos && dash > 0 && is_template_hash(std::string_view(name).substr(dash + 1)))
            return {name.substr(0, dash), "Deployment"};
        return {name, "ReplicaSet"};
    }
    return {name, std::nullopt};
}

GroupOf group_of(const ResourceRow& row, const GroupBy& group_by,
                 const std::function<std::optional<std::string>(std::string_view)>& cluster_label) {
    switch (group_by.tag) {
        case GroupBy::Tag::None: return {};
        case GroupBy::Tag::Deployment: return controller_group(row.owner);
        case GroupBy::Tag::Namespace:
            return {row.ns && !row.ns->empty() ? *row.ns : std::string("Cluster"), std::nullopt};
        case GroupBy::Tag::Status: return {row.status.empty() ? std::string("Unknown") : row.status, std::nullopt};
        case GroupBy::Tag::Cluster: {
            // Both an unset function and a row without a label end in the empty key, so such rows
            // share one group, which sorts before the others.
            auto label = cluster_label ? cluster_label(row.id) : std::nullopt;
            return {label.value_or(std::string()), std::nullopt};
        }
        case GroupBy::Tag::Column: {
            // A column index past the row's cells reads as empty text, so a short row lands in
            // "Unassigned" below.
            std::string_view cell = core::trim_whitespace(cell_at(row, group_by.column));
            if (group_by.title == "Status") {
                if (auto bar = cell.find(" | "); bar != std::string_view::npos)
                    cell = cell.substr(0, bar);  // the whole cell was trimmed, not this part
            }
            if (cell.empty() || cell == kube::kMissing) return {"Unassigned", std::nullopt};
            return {std::string(cell), std::nullopt};
        }
    }
    return {};
}

bool group_before(std::string_view a, std::string_view b) {
    const bool la = sinks_last(a), lb = sinks_last(b);
    // When just one key sinks, a goes first exactly if b is the sinking one.
    if (la != lb) return lb;
    const int c = compare_folded(a, b);
    if (c != 0) return c < 0;
    // Keeps "Web" and "web", which are separate groups, in a fixed order instead of calling them
    // equal.
    return a < b;
}

// The pointers lead into `rows` and hold only while that vector is neither changed nor destroyed.
std::vector<const ResourceRow*> visible_rows(const std::vector<ResourceRow>& rows,
                                             const std::optional<std::string>& scope, std::string_view filter_text,
                                             const SortKey& sort, bool ascending) {
    const auto filter = kube::ResourceFilter::parse(filter_text);
    std::vector<const ResourceRow*> out;
    // Under Age, rows created in the same second keep the snapshot's order instead of falling back to the
    // name as the other keys do (see visible_row_order).
    for (std::size_t i : kube::visible_row_order(rows, filter, scope, sort, ascending)) out.push_back(&rows[i]);
    return out;
}

// Prefers metadata.resourceVersion and falls back to a top-level "version". With neither, the key
// ends in "@" and cannot show a change.
std::string resource_version_key(const ResourceRow& row) {
    std::string version;
    if (auto v = kube::json_string(row.object, {"metadata", "resourceVersion"})) {
        version = *v;
    } else if (auto w = kube::json_string(row.object, {"version"})) {
        version = *w;
    }
    return row.id + "@" + version;
}

// Also returns checked rows that the filter or a collapsed group hides, unlike
// selected_visible_rows.
std::vector<ResourceRow> checked_rows(const std::vector<ResourceRow>& rows, const std::set<std::string>& checked) {
    std::vector<ResourceRow> out;
    if (checked.empty()) return out;
    for (const auto& row : rows)
        if (checked.count(row.id) != 0) out.push_back(row);
    return out;
}

std::vector<ResourceRow> selected_visible_rows(const std::vector<std::size_t>& visible,
                                               const std::vector<ResourceRow>& rows,
                                               const std::set<std::string>& checked) {
    std::vector<ResourceRow> out;
    // The bounds test skips indexes left from a longer row list.
    for (std::size_t i : visible)
        if (i < rows.size() && checked.count(rows[i].id) != 0) out.push_back(rows[i]);
    return out;
}

const ResourceRow* find_row(const std::vector<ResourceRow>& rows, std::string_view key) {
    for (const auto& row : rows)
        if (row.id == key) return &row;
    return nullptr;
}

// Also drops both keys, so the next ordinary view is prepared from the start. page_entries_ gets a
// new vector because a view may still share the old one.
void TableRows::clear() {
    key_.reset();
    page_key_.reset();
    matched_.clear();
    entries_.clear();
    entry_rows_.clear();
    visible_rows_.clear();
    page_count_ = 1;
    shown_page_ = 0;
    first_shown_row_ = last_shown_row_ = 0;
    page_entries_ = std::make_shared<TableItems>();
    rows_ = nullptr;
    ++entry_generation_;
}

TableRowsChange TableRows::rebuild(const TableRowsInputs& in, std::uint64_t& page_index) {
    TableRowsChange change;
    if (is_tool_view(in.view_kind)) {
        // Clears once on entering a tool view. Without the test, each further call would raise
        // entry_generation_ although nothing changed.
        if (key_ || !entries_.empty() || !matched_.empty()) clear();
        return change;
    }
    if (draws_own_content(in.view_kind)) return change;

    // Static, so a kind with no rows yields the same address on each call and the pointer
    // comparison below can still match.
    static const std::vector<ResourceRow> kNone;
    const std::vector<ResourceRow>* rows = &kNone;
    if (in.rows_by_kind) {
        if (auto it = in.rows_by_kind->find(in.view_kind); it != in.rows_by_kind->end()) rows = &it->second.rows();
    }

    static const std::set<std::string> kNoGroups;
    const std::set<std::string>& collapsed = in.collapsed ? *in.collapsed : kNoGroups;
    const bool same = key_ && key_->snapshot_generation == in.snapshot_generation &&
                      key_->view_generation == in.view_generation && key_->view_kind == in.view_kind &&
                      key_->scope == in.namespace_scope && key_->filter == in.filter_text && key_->sort == in.sort &&
                      key_->ascending == in.ascending && key_->group_by == in.group_by &&
                      key_->collapsed == collapsed && rows_ == rows;
    if (!same) {
        // A new snapshot alone keeps the page; a change of what is asked for starts
        // over (a column sort's direction alone does not).
        const bool asked_changed = !key_ || key_->view_kind != in.view_kind || key_->scope != in.namespace_scope ||
                                   key_->filter != in.filter_text || !(key_->sort == in.sort) ||
                                   (key_->ascending != in.ascending && in.sort.key != SortKey::Key::Column) ||
                                   !(key_->group_by == in.group_by);
        // asked_changed was worked out from the old key, so this must come before key_ is
        // replaced. With no key yet, the caller's page is kept and only clamped below. Collapsing
        // a group does not reset the page either.
        if (asked_changed && key_) {
            page_index = 0;
            change.page_reset = true;
        }
        prepare(in, *rows);
        Key key{in.snapshot_generation, in.view_generation, in.view_kind, in.namespace_scope, in.filter_text,
                in.sort,                in.ascending,       in.group_by,  std::string(in.group_by.title), collapsed};
        // The title is pointed at group_title only after this move: a short string can hold its
        // characters inside the Key object, so a view taken earlier could dangle.
        key_ = std::move(key);
        // The stored GroupBy must not point into the caller's title.
        key_->group_by.title = key_->group_title;
        rows_ = rows;
    }

    // Paging.
    const std::uint64_t size = in.page_size == 0 ? 1 : in.page_size;
    // Headers count as entries and take up room on a page. With 250 entries and a size of 100
    // there are (250 + 99) / 100 = 3 pages; a request for page 7 is clamped to 2 and covers
    // entries 200 to 249. An empty list still has one page.
    const std::uint64_t count = entries_.size();
    page_count_ = std::max<std::uint64_t>(1, (count + size - 1) / size);
    page_index = std::min(page_index, page_count_ - 1);
    shown_page_ = page_index;
    const PageKey page_key{entry_generation_, page_index, size};
    // Any run of prepare or clear raises the generation, so a page cut from older entries cannot
    // match here.
    if (page_key_ && *page_key_ == page_key) return change;

    const std::uint64_t begin = page_index * size;
    const std::uint64_t end = std::min(begin + size, count);
    auto page = std::make_shared<TableItems>();
    page->reserve(static_cast<std::size_t>(end - begin));
    first_shown_row_ = last_shown_row_ = 0;
    for (std::uint64_t i = begin; i < end; ++i) {
        TableItem item = entries_[i];
        if (!item.is_header()) {
            // rows_ equals this call's row vector here, having either compared equal or just been
            // set. The copy lets the page outlive that vector.
            item.row = std::make_shared<const ResourceRow>((*rows_)[entry_rows_[i]]);
            // Zero means "not set yet", which works because positions are stored plus one. A page
            // of headers alone leaves both bounds at 0.
            if (first_shown_row_ == 0) first_shown_row_ = item.position + 1;
            last_shown_row_ = item.position + 1;
        }
        page->push_back(std::move(item));
    }
    page_entries_ = std::move(page);
    page_key_ = page_key;
    change.page_rebuilt = true;
    return change;
}

// Rebuilds every list from scratch. The index vectors refer to `rows`, so they are only meaningful
// together with that same vector.
void TableRows::prepare(const TableRowsInputs& in, const std::vector<ResourceRow>& rows) {
    const auto filter = kube::ResourceFilter::parse(in.filter_text);
    // Equal creation times keep the snapshot's order here too (no name tie-break under Age).
    matched_ = kube::visible_row_order(rows, filter, in.namespace_scope, in.sort, in.ascending);
    entries_.clear();
    entry_rows_.clear();
    visible_rows_.clear();
    const std::set<std::string> no_groups;
    const std::set<std::string>& collapsed = in.collapsed ? *in.collapsed : no_groups;

    auto push_row = [&](std::size_t row, TableItem item) {
        item.kind = TableItem::Kind::Row;
        // Taken before the push, so it equals the row's own index in visible_rows_.
        item.position = visible_rows_.size();
        entries_.push_back(std::move(item));
        entry_rows_.push_back(row);
        visible_rows_.push_back(row);
    };

    if (in.group_by.tag == GroupBy::Tag::None) {
        entries_.reserve(matched_.size());
        for (std::size_t row : matched_) push_row(row, TableItem{});
    } else {
        struct Group {
            std::string key;
            std::optional<std::string> hint;
            std::vector<std::size_t> rows;
        };
        std::vector<Group> groups;
        std::map<std::string, std::size_t, std::less<>> index;
        for (std::size_t row : matched_) {
            GroupOf g = group_of(rows[row], in.group_by, in.cluster_label);
            // The first row of a key creates the group and sets its hint. Under controller
            // grouping, a Deployment and a StatefulSet both named "web" therefore share one group
            // with the hint of whichever row came first. Rows inside a group keep the sorted order
            // of matched_.
            auto [it, fresh] = index.try_emplace(g.key, groups.size());
            if (fresh) groups.push_back({std::move(g.key), std::move(g.hint), {}});
            groups[it->second].rows.push_back(row);
        }
        // The positions held in `index` no longer fit after this sort, so all rows must be
        // assigned before it.
        stable_sort_small(groups, [](const Group& a, const Group& b) { return group_before(a.key, b.key); });
        for (const Group& g : groups) {
            TableItem header;
            header.kind = TableItem::Kind::Header;
            header.group = g.key;
            header.hint = g.hint;
            header.count = g.rows.size();
            header.collapsed = collapsed.count(g.key) != 0;
            entries_.push_back(std::move(header));
            entry_rows_.push_back(kNoRow);
            // A collapsed group keeps its header and full count but adds no rows. With A (3 rows,
            // collapsed) and B (2 rows) there are four entries, and B's first row has position 0.
            if (collapsed.count(g.key) != 0) continue;
            for (std::size_t n = 0; n < g.rows.size(); ++n) {
                TableItem item;
                item.group_key = g.key;
                item.place_in_group = n;
                item.in_group = true;
                item.last_in_group = n + 1 == g.rows.size();
                push_row(g.rows[n], std::move(item));
            }
        }
    }
    ++entry_generation_;
}

}  // namespace kelmo::app
