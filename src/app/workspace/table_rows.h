#pragma once
// Preparing the resource table's page: the rows of the current view that pass
// the namespace scope and the filter, sorted, grouped and cut into pages.
// Pure functions plus one cache record (`TableRows`) that remembers the
// inputs it last used, so a frame with nothing changed costs a comparison.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kube/catalog/column_sets.h"
#include "kube/filter/row_order.h"
#include "kube/resource_kind.h"
#include "kube/resource_row.h"

namespace kelmo::app {

// The table's sort key (Name, Status, Age or a column with index and title).
using SortKey = kube::TableSort;
using kube::GroupBy;

using RowsByKind = std::map<kube::ResourceKind, kube::RowList>;

// One entry of the table list: a group header, or a row with its place.
struct TableItem {
    enum class Kind : std::uint8_t { Header, Row };
    Kind kind = Kind::Row;

    // Header: the group key, the optional hint (an owner's kind for
    // controller groups), the number of rows in the group, whether collapsed.
    std::string group;
    std::optional<std::string> hint;
    std::uint64_t count = 0;
    bool collapsed = false;

    // Row: a copy of the row. `group_key` is the group it is listed under;
    // `position` its place among the listed rows (headers not counted).
    std::shared_ptr<const kube::ResourceRow> row;
    std::optional<std::string> group_key;
    std::uint64_t position = 0;
    std::uint64_t place_in_group = 0;
    bool in_group = false;
    bool last_in_group = false;

    bool is_header() const { return kind == Kind::Header; }
};

using TableItems = std::vector<TableItem>;

// What one preparation reads. Pointers must stay valid for the call only.
struct TableRowsInputs {
    const RowsByKind* rows_by_kind = nullptr;
    std::uint64_t snapshot_generation = 0;
    std::uint64_t view_generation = 0;
    kube::ResourceKind view_kind = kube::ResourceKind::Pods;
    std::optional<std::string> namespace_scope;
    std::string filter_text;
    SortKey sort;
    bool ascending = true;
    GroupBy group_by;
    const std::set<std::string>* collapsed = nullptr;
    std::uint64_t page_size = 100;
    // Multi-cluster mode: the display label of the context a row key belongs
    // to; none when the key is not in the mesh map.
    std::function<std::optional<std::string>(std::string_view row_key)> cluster_label;
};

// The outcome of one preparation, for the caller's side effects.
struct TableRowsChange {
    // The view, scope, filter, sort or grouping changed: the page went back
    // to 0 and the rows list should scroll to its top.
    bool page_reset = false;
    // The page's entries were rebuilt.
    bool page_rebuilt = false;
};

class TableRows {
public:
    // Brings the outputs up to date for the inputs; `page_index` is the page
    // asked for and comes back clamped (0 after a reset). Views that draw
    // their own content (overview, tool views, forwards, Argo CD) empty the
    // outputs.
    TableRowsChange rebuild(const TableRowsInputs& in, std::uint64_t& page_index);

    // Indexes into the kind's rows that pass the filter, sorted.
    const std::vector<std::size_t>& matched() const { return matched_; }
    std::uint64_t row_count() const { return matched_.size(); }
    // Every entry in display order (all pages). Only the page's entries carry
    // a copy of their row; here `entry_rows()[i]` is the row's index (npos for headers).
    const TableItems& entries() const { return entries_; }
    const std::vector<std::size_t>& entry_rows() const { return entry_rows_; }
    // Indexes of the listed rows in display order, collapsed groups left out.
    const std::vector<std::size_t>& visible_rows() const { return visible_rows_; }

    std::uint64_t page_count() const { return page_count_; }
    std::uint64_t shown_page() const { return shown_page_; }
    // 1-based positions among all rows of the first and last row on the page; 0 when none.
    std::uint64_t first_shown_row() const { return first_shown_row_; }
    std::uint64_t last_shown_row() const { return last_shown_row_; }
    // The shown page's entries, shared with the view.
    const std::shared_ptr<const TableItems>& page_entries() const { return page_entries_; }
    std::uint64_t entry_generation() const { return entry_generation_; }

private:
    struct Key {
        std::uint64_t snapshot_generation = 0, view_generation = 0;
        kube::ResourceKind view_kind{};
        std::optional<std::string> scope;
        std::string filter;
        SortKey sort;
        bool ascending = true;
        GroupBy group_by;
        std::string group_title;  // GroupBy holds a view of its title
        std::set<std::string> collapsed;
    };
    struct PageKey {
        std::uint64_t entry_generation = 0, page_index = 0, page_size = 0;
        friend bool operator==(const PageKey&, const PageKey&) = default;
    };

    void clear();
    void prepare(const TableRowsInputs& in, const std::vector<kube::ResourceRow>& rows);

    std::optional<Key> key_;
    std::optional<PageKey> page_key_;
    std::vector<std::size_t> matched_;
    TableItems entries_;
    std::vector<std::size_t> entry_rows_;  // per entry: the row index, or npos for a header
    std::vector<std::size_t> visible_rows_;
    std::uint64_t page_count_ = 1, shown_page_ = 0, first_shown_row_ = 0, last_shown_row_ = 0;
    std::uint64_t entry_generation_ = 0;
    std::shared_ptr<const TableItems> page_entries_ = std::make_shared<TableItems>();
    const std::vector<kube::ResourceRow>* rows_ = nullptr;
};

// The rows of the view that pass the scope and filter, sorted; no grouping or paging.
std::vector<const kube::ResourceRow*> visible_rows(const std::vector<kube::ResourceRow>& rows,
                                                   const std::optional<std::string>& scope,
                                                   std::string_view filter_text, const SortKey& sort, bool ascending);

// A row's group under a grouping: its key and optional hint.
struct GroupOf {
    std::string key;
    std::optional<std::string> hint;
};
// The controller group of an owner text ("ReplicaSet/web-7d4b9c8f6d" groups under web, "Deployment").
GroupOf controller_group(const std::optional<std::string>& owner);
GroupOf group_of(const kube::ResourceRow& row, const GroupBy& group_by,
                 const std::function<std::optional<std::string>(std::string_view)>& cluster_label);
// The order of group keys: "Unknown", "Standalone" and "Unassigned" last,
// otherwise ASCII case folded; equal folds by their own bytes.
bool group_before(std::string_view a, std::string_view b);

// Copies of the rows whose key is checked, in the order of `rows`.
std::vector<kube::ResourceRow> checked_rows(const std::vector<kube::ResourceRow>& rows,
                                            const std::set<std::string>& checked);
// Copies of the visible rows whose key is checked, in display order (the bulk bar's rows).
std::vector<kube::ResourceRow> selected_visible_rows(const std::vector<std::size_t>& visible,
                                                     const std::vector<kube::ResourceRow>& rows,
                                                     const std::set<std::string>& checked);

// The member by which the snapshot marks a slimmed copy of a large object.
inline constexpr const char* kSlimMarker = "kelmo.slim";
// "<row key>@<resourceVersion>", telling whether a shown object changed.
std::string resource_version_key(const kube::ResourceRow& row);
// The row with the key, or null (a selection whose row left the snapshot).
const kube::ResourceRow* find_row(const std::vector<kube::ResourceRow>& rows, std::string_view key);

}  // namespace kelmo::app
