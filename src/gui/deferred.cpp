/*
 * Puts off the prepaint and paint of some children until the window's tree has finished, then runs
 * them as if still in place. Deferred lays its child out normally, and its prepaint queues an
 * entry with the id path, offset, text style and dispatch parent found there.
 * DeferredLayer::prepaint drains that queue into drawn_, which paint walks and clears, so prepaint
 * has to come first in a frame.
 */
#include "gui/deferred.h"

#include <algorithm>

#include "gui/window.h"

namespace kelmo::gui {

LayoutId Deferred::request_layout(Window& window, App& app) {
    // Taken during layout, when the ancestors' text styles are on the window's stack; Div pushes
    // none in its prepaint.
    text_style_ = window.text_style();
    return child_.request_layout(window, app);
}

void Deferred::prepaint(Bounds, Window& window, App&) {
    window.deferred_layer().add(window, &child_, priority_, text_style_);
}

DeferredLayer& Window::deferred_layer() {
    if (!deferred_) deferred_ = std::make_unique<DeferredLayer>();
    return *deferred_;
}

void DeferredLayer::add(Window& window, AnyElement* child, int priority, const TextStyle& text_style) {
    Entry e;
    e.child = child;
    e.priority = priority;
    e.order = next_order_++;
    e.id = window.current_global_id();
    e.offset = window.element_offset();
    e.text_style = text_style;
    e.dispatch_parent = window.dispatch_stack_.empty() ? -1 : window.dispatch_stack_.back();
    pending_.push_back(std::move(e));
}

namespace {

// Puts the window's stacks where the entry stood in the tree; the stacks are
// at their roots here (the tree's phase is over).
struct EntryScope {
    Window& w;
    std::size_t ids;
    EntryScope(Window& window, const DeferredLayer::Entry& e) : w(window), ids(e.id.path.size()) {
        for (const auto& id : e.id.path) w.push_id(id);
        // Pushed as a difference so the total comes out at e.offset: with 10 in force and 50
        // recorded, 40 is pushed.
        w.push_element_offset(e.offset - w.element_offset());
    }
    ~EntryScope() {
        w.pop_element_offset();
        for (std::size_t i = 0; i < ids; ++i) w.pop_id();
    }
    EntryScope(const EntryScope&) = delete;
    EntryScope& operator=(const EntryScope&) = delete;
};

}  // namespace

void DeferredLayer::prepaint(Window& window, App& app) {
    drawn_.clear();
    // A child prepainted below may queue more entries. They land in pending_, not in the batch
    // being walked, and form the next round, so a nested entry draws after the whole batch of its
    // parent, whatever its priority.
    while (!pending_.empty()) {
        auto batch = std::move(pending_);
        pending_.clear();
        std::stable_sort(batch.begin(), batch.end(),
                         [](const Entry& a, const Entry& b) { return a.priority < b.priority; });
        for (auto& e : batch) {
            EntryScope scope(window, e);
            window.text_styles_.push_back(e.text_style);
            window.dispatch_stack_.push_back(e.dispatch_parent);
            if (e.dispatch_parent < 0) window.dispatch_stack_.pop_back();
            e.child->prepaint(window, app);
            if (e.dispatch_parent >= 0) window.dispatch_stack_.pop_back();
            window.text_styles_.pop_back();
            drawn_.push_back(std::move(e));
        }
    }
}

void DeferredLayer::paint(Window& window, App& app) {
    for (auto& e : drawn_) {
        EntryScope scope(window, e);
        window.text_styles_.push_back(e.text_style);
        e.child->paint(window, app);
        window.text_styles_.pop_back();
    }
    drawn_.clear();
    pending_.clear();
}

}  // namespace kelmo::gui
