#pragma once
// Tooltips: the full text of a shortened identifier (Text::elide_middle)
// shows in a small box under the pointer once the pointer has rested
// `kTooltipDelay` on the drawn text; moving off it or a press hides it until
// the pointer comes to rest on a text again. The box is drawn after
// everything else and takes no input. The toolkit dresses it through the
// `TooltipRenderer` global; without one it is a plain dark box.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/geometry.h"

namespace kelmo::gui {

class App;
class Window;

inline constexpr std::chrono::milliseconds kTooltipDelay{500};

// The box of a tooltip (its root gets the id "tooltip").
struct TooltipRenderer {
    std::function<AnyElement(const std::string& text)> render;
};

AnyElement default_tooltip(const std::string& text);

// A window's tooltip regions of the last frame and the one under the pointer.
class TooltipLayer {
public:
    // Drawn text at `bounds` (already clipped); `hitboxes` counts the hitboxes
    // painted before it, so later occluding ones hide it.
    void add(Bounds bounds, std::string text, std::size_t hitboxes);
    void begin_frame() { regions_.clear(); }
    // After a frame: the text to show now, if any (else a redraw is asked for
    // when one comes due).
    std::optional<std::string> due(Window& window, App& app);
    // The pointer moved or pressed (before listeners run).
    void pointer_moved(Window& window, App& app);
    void pressed(Window& window);

private:
    struct Region {
        Bounds bounds;
        std::string text;
        std::size_t hitboxes = 0;
    };
    struct Hover {
        std::string text;
        Bounds bounds;
        std::chrono::nanoseconds since{0};
        bool shown = false;
        bool suppressed = false;
    };
    const Region* region_at(const Window& window, Point p) const;
    bool same(const Region& r) const;
    void start(const Region& r, Window& window, App& app);

    std::vector<Region> regions_;
    std::optional<Hover> hover_;
};

}  // namespace kelmo::gui
