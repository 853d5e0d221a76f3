#pragma once
// Static table facts of every view kind: its built-in columns, whether it
// is namespaced, the group-by choices it offers and the visible columns of
// a table as drawn this frame.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kube/catalog/api_resource.h"
#include "kube/resource_kind.h"

namespace kelmo::kube {

struct TableColumn {
    std::string_view title;
    float width;
};

// The kind's columns in display order; cell i of a row belongs to column i.
std::span<const TableColumn> builtin_columns(ResourceKind kind);
// Cluster-scoped kinds: 0, 1, 2, 19, 20, 23, 25, 27, 29, 30, 32..35; every other kind is namespaced.
bool kind_is_namespaced(ResourceKind kind);

struct GroupBy {
    enum class Tag : std::uint8_t { None = 0, Deployment = 1, Namespace = 2, Status = 3, Cluster = 4, Column = 5 };
    Tag tag = Tag::None;
    std::uint64_t column = 0;  // Column only
    std::string_view title;    // Column only

    std::string_view label() const;
    static GroupBy of(Tag t) { return {t, 0, {}}; }
    static GroupBy by_column(std::uint64_t index, std::string_view title) { return {Tag::Column, index, title}; }
    friend bool operator==(const GroupBy& a, const GroupBy& b) {
        return a.tag == b.tag && (a.tag != Tag::Column || (a.column == b.column && a.title == b.title));
    }
};

std::vector<GroupBy> group_by_choices(ResourceKind kind);

// The view id; for the Resources view with a chosen type, "plural.group" (or the plural for core).
std::string resource_view_id(ResourceKind kind, const ApiResourceEntry* chosen);

struct VisibleColumn {
    std::string_view title;
    std::uint64_t index = 0;
    float width = 0;
};

struct ColumnLayout {
    bool narrow = false;        // window narrower than 720 px
    bool row_selected = false;  // the inspector is open
    // Whether the column is shown (hidden titles, the grouped column, short lists).
    std::function<bool(std::string_view title)> shown;
    // The user's stored width of a title, if any.
    std::function<std::optional<float>(std::string_view title)> user_width;
};

std::vector<VisibleColumn> visible_columns(std::span<const TableColumn> columns, const ColumnLayout& layout);

}  // namespace kelmo::kube
