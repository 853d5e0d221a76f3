#pragma once
// anchored(): lays its children out where they stand (or at a given point in
// window coordinates, or under a trigger's bounds) with the chosen corner of
// their box at that point, then shifts them to stay inside the window with a
// margin. It flips above the point only when asked (flip_above). Wrap it in
// deferred() to draw above clipping ancestors.
//
//   anchored().below(trigger_bounds, 6).snap_to_window(8).child(menu)
#include <optional>
#include <utility>
#include <vector>

#include "gui/element.h"

namespace kelmo::gui {

enum class AnchorCorner { TopLeft, TopRight, BottomLeft, BottomRight };

class Anchored : public Element {
public:
    Anchored() = default;
    Anchored(Anchored&&) noexcept = default;
    Anchored& operator=(Anchored&&) noexcept = default;

    // The point in window coordinates; its layout position when unset.
    Anchored& position(Point p) & {
        position_ = p;
        return *this;
    }
    Anchored&& position(Point p) && { return std::move(position(p)); }
    // Under the trigger's bottom-left corner, `gap` px lower.
    Anchored& below(Bounds trigger, float gap = 0) & { return position({trigger.left(), trigger.bottom() + gap}); }
    Anchored&& below(Bounds trigger, float gap = 0) && { return std::move(below(trigger, gap)); }
    // Which corner of the children's box sits at the point.
    Anchored& anchor(AnchorCorner c) & {
        corner_ = c;
        return *this;
    }
    Anchored&& anchor(AnchorCorner c) && { return std::move(anchor(c)); }
    // Keeps the box `margin` px inside the window's edges (top-left first when
    // it is larger than the window).
    Anchored& snap_to_window(float margin = 0) & {
        margin_ = margin;
        return *this;
    }
    Anchored&& snap_to_window(float margin = 0) && { return std::move(snap_to_window(margin)); }
    // A box hung from its top-left corner that does not fit below the point
    // goes above it instead, its bottom `span` px above the point (the
    // trigger's height and a gap), so the shift into the window never lays it
    // over its trigger. It stays below when it fits neither way.
    Anchored& flip_above(float span) & {
        flip_span_ = span;
        return *this;
    }
    Anchored&& flip_above(float span) && { return std::move(flip_above(span)); }
    template <class T>
    Anchored& child(T&& c) & {
        children_.emplace_back(std::forward<T>(c));
        return *this;
    }
    template <class T>
    Anchored&& child(T&& c) && {
        return std::move(child(std::forward<T>(c)));
    }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;
    std::string_view kind() const override { return "anchored"; }

private:
    std::optional<Point> position_;
    AnchorCorner corner_ = AnchorCorner::TopLeft;
    std::optional<float> margin_;
    std::optional<float> flip_span_;
    std::vector<AnyElement> children_;
};

inline Anchored anchored() { return Anchored(); }

// Where a box of `size` goes with `corner` at `at`, shifted into `window`
// inset by `margin` when one is given; `flip_span` as in flip_above.
Bounds anchored_bounds(Point at, Size size, AnchorCorner corner, std::optional<float> margin, Size window,
                       std::optional<float> flip_span = std::nullopt);

}  // namespace kelmo::gui
