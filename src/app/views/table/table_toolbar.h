#pragma once
// The controls of the table's header row: the namespace chip, the search box
// with its mode badge and clear button, the restore-columns button and the
// group-by pill with its cross-fading label.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gui/element.h"
#include "kube/catalog/column_sets.h"
#include "kube/resource_kind.h"
#include "ui/theme.h"

namespace kelmo::gui {
class App;
class Window;
}  // namespace kelmo::gui

namespace kelmo::app {

struct TableToolbarInput {
    kube::ResourceKind view_kind = kube::ResourceKind::Pods;
    std::optional<std::string> namespace_scope;
    std::string filter_text;
    std::function<gui::AnyElement()> filter_field;  // the workspace's filter input
    std::size_t hidden_count = 0;
    // Columns the fit leaves out that would stand if the user's widths gave way.
    std::size_t width_hidden_count = 0;
    kube::GroupBy group_by;
    std::string group_by_label;      // the current grouping's label
    std::string previous_group_label;
    std::uint64_t group_by_changes = 0;
    bool group_menu_open = false;
    bool narrow = false;

    std::function<void()> on_clear_namespace;
    std::function<void()> on_clear_filter;
    // Brings back the hidden columns and, with `width_hidden_count`, gives way the user's widths.
    std::function<void(kube::ResourceKind)> on_restore_columns;
    std::function<void()> on_toggle_group_menu;
    std::function<void()> on_clear_group_by;
};

// The badge's label, background and label colour for a filter text; none for a plain filter.
struct FilterBadge {
    std::string_view label;
    gui::Hsla background;
    gui::Hsla ink;
};
std::optional<FilterBadge> filter_badge_for(std::string_view filter_text);

// "2 hidden", "2 hidden by width", "1 hidden, 2 by width"; empty when nothing is hidden.
std::string restore_columns_label(std::size_t hidden, std::size_t by_width);
// "ns:<name>" with its clear icon; none without a scope.
std::optional<gui::AnyElement> namespace_chip(const TableToolbarInput& in, const ui::KelmoTheme& theme);
gui::AnyElement table_toolbar(const TableToolbarInput& in, const ui::KelmoTheme& theme, gui::Window& window);

// The group-by value box's width in px while two labels cross-fade.
float group_label_box_width(std::string_view label, std::string_view previous);

// One moving label of the cross-fade: `top` and `height` in px; 14 faint
// copies imitate a vertical motion blur.
gui::AnyElement blurred_label(std::string_view text, float top, float height, float opacity, float blur,
                              const ui::KelmoTheme& theme);

}  // namespace kelmo::app
