#pragma once
// list(): a vertical list of items of any height that builds only the items
// in view plus `overdraw` px around them. Heights are measured when items are
// laid out and cached per item (until the width changes); items never laid
// out count as the average measured height.
//
// The scroll position is logical: an item and an offset into it, so splices
// above the top item keep it (and its offset) in place. A list without a
// position of its own sits at its alignment's end; a bottom-aligned one
// follows new items at the end, and drops its position again whenever it is
// scrolled to its end (except after hold_at, until the next scroll).
//
//   ListState lines(0, ListAlignment::Bottom, 600);          // held by the view
//   lines.splice(n, n, batch.size());                        // appended
//   list("kc-log-list", lines, [this](std::size_t i, Window&, App&) { return render_line(i); }).size_full()
//
// `render` runs while the list is prepainted, after the view's render has
// returned: capture values or the view, never locals by reference.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/element.h"
#include "gui/input_event.h"
#include "gui/scroll_handle.h"
#include "gui/styled.h"
#include "gui/window.h"

namespace kelmo::gui {

enum class ListAlignment { Top, Bottom };

struct ListOffset {
    std::size_t item = 0;
    float offset = 0;  // px from the item's top, >= 0
    friend bool operator==(const ListOffset&, const ListOffset&) = default;
};

// Shared by the view and its list element (copies are the same state).
class ListState {
public:
    explicit ListState(std::size_t count = 0, ListAlignment alignment = ListAlignment::Top, float overdraw = 0);

    std::size_t item_count() const;
    ListAlignment alignment() const;
    // Forgets every height and the scroll position.
    void reset(std::size_t count);
    // Items [begin, end) were replaced by `inserted` new ones. A top item
    // after the range moves with its index; one inside it becomes the
    // range's first new item at offset 0.
    void splice(std::size_t begin, std::size_t end, std::size_t inserted);

    // The position of its own, if any.
    std::optional<ListOffset> scroll_position() const;
    // The top item: the position, else item_count() for a bottom-aligned
    // list (following) and 0 for a top-aligned one.
    ListOffset logical_scroll_top() const;
    // Applies on the next frame; an item at or past the end scrolls to the
    // end (a bottom-aligned list follows again).
    void scroll_to(ListOffset position);
    // As scroll_to, but a bottom-aligned list that reaches its end from there
    // shows its last screenful and keeps a position of its own, so it does
    // not follow until it is scrolled again.
    void hold_at(ListOffset position);
    // Positive: towards the end. Whether the position moved (false at the
    // top, or at the end of a following list).
    bool scroll_by(float px);
    // The item's bounds in the last frame (window coordinates); none when it
    // was not laid out.
    std::optional<Bounds> bounds_for_item(std::size_t index) const;
    // The list's bounds in the last frame.
    Bounds viewport() const;
    // The scrollable extent and the top's distance from the start, in px
    // (items never laid out count as the average height).
    float content_height() const;
    float scroll_px() const;

    struct Impl;
    const std::shared_ptr<Impl>& impl() const { return impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

class List : public Element, public Styled<List> {
public:
    using RenderFn = std::function<AnyElement(std::size_t index, Window&, App&)>;

    List(ElementId id, ListState state, RenderFn render);
    List(List&&) noexcept = default;
    List& operator=(List&&) noexcept = default;

    // f runs before the list scrolls on the wheel; window.stop_propagation()
    // keeps the list still.
    List& on_scroll_wheel(std::function<void(const ScrollWheelEvent&, Window&, App&)> f) & {
        wheel_.push_back(std::move(f));
        return *this;
    }
    List&& on_scroll_wheel(std::function<void(const ScrollWheelEvent&, Window&, App&)> f) && {
        return std::move(on_scroll_wheel(std::move(f)));
    }
    // An overlay thumb 4 px wide along the right edge, in `color`, that the
    // left button drags (scrollbar_thumb geometry).
    List& scrollbar(Hsla color) & {
        scrollbar_ = color;
        return *this;
    }
    List&& scrollbar(Hsla color) && { return std::move(scrollbar(color)); }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;
    const std::optional<ElementId>& element_id() const override { return id_; }
    std::string_view kind() const override { return "list"; }

    // The items built this frame: [first, end).
    std::size_t first_rendered() const { return first_; }
    std::size_t end_rendered() const { return first_ + items_.size(); }

private:
    struct Placed {
        AnyElement element;
        float y = 0;  // top, from the viewport's top
        float height = 0;
    };
    Placed layout_item(std::size_t index, float width, Window& window, App& app);

    std::optional<ElementId> id_;
    ListState state_;
    RenderFn render_;
    std::vector<std::function<void(const ScrollWheelEvent&, Window&, App&)>> wheel_;
    std::optional<Hsla> scrollbar_;
    // Per frame.
    LayoutId layout_ = 0;
    TextStyle text_style_;
    Bounds viewport_;
    HitboxId hitbox_;
    std::size_t first_ = 0;
    std::vector<Placed> items_;
    ScrollbarThumb thumb_;
    float max_scroll_ = 0;
    Bounds thumb_bounds_;
    HitboxId thumb_hitbox_;
};

inline List list(ElementId id, ListState state, List::RenderFn render) {
    return List(std::move(id), std::move(state), std::move(render));
}

}  // namespace kelmo::gui
