#pragma once
// User column widths of every table, saved as "column_widths" in
// app-prefs.json. Widths are in units of 1/16 rem (a pixel at the default rem
// size), so they follow the zoom. This is the store and the grip's drag
// arithmetic; the header cell with its grip draws from it.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelmo::app {

struct ColumnDrag {
    std::string key;          // the column being dragged
    float start_x = 0;        // pointer x in window pixels at the press
    float start_width = 0;    // the column's width at the press, in width units
    float direction = -1;     // the grip sits on the left edge: moving right narrows
};

class ColumnWidths {
public:
    static constexpr float kMinWidth = 44;
    static constexpr float kMaxWidth = 1200;
    static constexpr float kFallbackWidth = 120;

    // "table/column".
    static std::string column_key(std::string_view table, std::string_view column);

    // The saved widths; none when KELMO_SNAPSHOT is set or the saved value is
    // anything but an object of numbers (one non-number is enough).
    static ColumnWidths load();
    // Writes the widths as "column_widths"; nothing when KELMO_SNAPSHOT is set.
    void save() const;
    // Members in key order.
    nlohmann::ordered_json to_json() const;
    static std::optional<std::map<std::string, float>> widths_from_json(const nlohmann::ordered_json& value);

    std::optional<float> width(std::string_view table, std::string_view column) const;
    const std::map<std::string, float>& widths() const { return widths_; }
    const std::optional<ColumnDrag>& drag() const { return drag_; }
    bool dragging(std::string_view key) const { return drag_ && drag_->key == key; }

    // A press on a column's grip. A single press starts a drag from the user
    // width, else the natural width, else 120. A double press (click count 2
    // or more) removes the user width and saves. Always asks for a redraw.
    void press_grip(std::string_view key, float pointer_x, int click_count);
    // A pointer move anywhere in the window while dragging; `rem_px` is the
    // window's rem size. True when the stored width changed (redraw).
    bool drag_to(float pointer_x, float rem_px);
    // Removes the user widths of `columns` of `table` and saves; true when one was set.
    bool clear(std::string_view table, const std::vector<std::string>& columns);
    // A button release seen by the dragging cell `key`: ends that drag and
    // saves. True when a drag ended.
    bool release(std::string_view key);
    // A header cell's laid-out width in pixels; true when it changed.
    bool record_natural_width(std::string_view key, float width_px, float rem_px);

private:
    std::map<std::string, float> widths_;
    std::unordered_map<std::string, float> natural_;
    std::optional<ColumnDrag> drag_;
};

}  // namespace kelmo::app
