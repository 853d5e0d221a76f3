#pragma once
// scroll_area: a vertical scroll container up to a maximum height with a thin
// overlay thumb in the gutter to its right, which the user can drag. The
// offset lives in the thread's scroll handle of the area's id, so an area
// that closes and opens again (a dropdown) keeps its position.
//
//   scroll_area("set-scroll-zoom", 308, std::move(rows), theme)
#include <optional>
#include <string>
#include <vector>

#include "gui/div.h"
#include "gui/element.h"
#include "gui/scroll_handle.h"

namespace kelmo::ui {

struct KelmoTheme;

// The one thumb drag in progress on the UI thread.
struct ScrollbarDrag {
    std::string id;        // the area whose thumb is held
    float start_y = 0;     // pointer y at the press, window coordinates
    float start_scroll = 0;  // offset at the press, >= 0
};

// The UI thread's handle for an element id: created empty on first use,
// the same handle for that id ever after (across frames and windows).
gui::ScrollHandle scroll_handle_for(const std::string& id);
// The drag in progress, if any (for the look of the thumb and for tests).
const std::optional<ScrollbarDrag>& scrollbar_drag();

gui::AnyElement scroll_area(const std::string& id, float max_height_px, std::vector<gui::AnyElement> children,
                            const KelmoTheme& theme);

}  // namespace kelmo::ui
