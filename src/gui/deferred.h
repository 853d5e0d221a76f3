#pragma once
// deferred(child): the child keeps its place in the layout but is prepainted
// and painted after the rest of the window, outside the clips and opacity of
// its ancestors, so it draws above everything and its hitboxes are hit
// before anything painted normally. Among deferred children the higher
// priority draws on top; equal priorities keep tree order.
//
//   div().relative_pos().child(trigger).child(
//       div().absolute().top(rem(2.375f)).child(
//           deferred(anchored().snap_to_window(8).child(menu)).priority(3)))
#include <cstddef>
#include <vector>

#include "gui/element.h"
#include "gui/element_id.h"
#include "gui/style.h"

namespace kelmo::gui {

class Deferred : public Element {
public:
    explicit Deferred(AnyElement child) : child_(std::move(child)) {}
    Deferred(Deferred&&) noexcept = default;
    Deferred& operator=(Deferred&&) noexcept = default;

    Deferred& priority(int p) & {
        priority_ = p;
        return *this;
    }
    Deferred&& priority(int p) && { return std::move(priority(p)); }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds, Window&, App&) override {}
    std::string_view kind() const override { return "deferred"; }

private:
    AnyElement child_;
    int priority_ = 0;
    TextStyle text_style_;  // inherited at its place in the tree
};

inline Deferred deferred(AnyElement child) { return Deferred(std::move(child)); }

// The window's queue of deferred children for one frame (Window::draw runs
// it after the tree's prepaint and paint).
class DeferredLayer {
public:
    struct Entry {
        AnyElement* child = nullptr;  // owned by the tree, alive for the frame
        int priority = 0;
        std::size_t order = 0;
        GlobalElementId id;
        Point offset;
        TextStyle text_style;
        int dispatch_parent = -1;
    };
    void add(Window& window, AnyElement* child, int priority, const TextStyle& text_style);
    // Prepaints the queue by priority (deferred children inside deferred
    // children join it as they come), then paints in the same order.
    void prepaint(Window& window, App& app);
    void paint(Window& window, App& app);
    bool empty() const { return pending_.empty() && drawn_.empty(); }

private:
    std::vector<Entry> pending_;
    std::vector<Entry> drawn_;
    std::size_t next_order_ = 0;
};

}  // namespace kelmo::gui
