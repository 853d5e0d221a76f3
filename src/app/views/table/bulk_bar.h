#pragma once
// The floating pill at the bottom of the table card while two or more
// visible rows are ticked: the count, Restart, Copy Names, Delete (Kill for
// pods) and clear.
#include <functional>
#include <string>
#include <vector>

#include "app/workspace/action_target.h"
#include "gui/element.h"
#include "kube/resource_row.h"
#include "ui/theme.h"

namespace kelmo::gui {
class Window;
}

namespace kelmo::app {

struct BulkBarInput {
    kube::ResourceKind view_kind = kube::ResourceKind::Pods;
    std::size_t count = 0;  // the ticked visible rows
    // Those rows in display order, read when a button is pressed: thousands
    // of ticked rows are not copied every frame.
    std::function<std::vector<kube::ResourceRow>()> ticked_rows;
    bool writable = true;
    bool paged = false;  // the paging bar is shown: the bar floats above it

    std::function<void(std::vector<ActionTarget>)> on_restart;
    std::function<void(std::string names, std::size_t count)> on_copy;
    std::function<void(std::vector<ActionTarget>)> on_delete;
    std::function<void()> on_clear;
};

// "Kill 3 Pods" on pods, else "Delete 3".
std::string bulk_delete_label(kube::ResourceKind kind, std::size_t count);
// The rows' names, one a line, none after the last.
std::string joined_names(const std::vector<kube::ResourceRow>& rows);

// None with fewer than two rows.
std::optional<gui::AnyElement> bulk_bar(const BulkBarInput& in, const ui::KelmoTheme& theme, gui::Window& window);

}  // namespace kelmo::app
