/*
 * Decides which tooltip text is due, from the regions recorded for the last frame and how long the
 * pointer has rested on one of them. The regions are refilled each frame, while the hover survives
 * across frames and is matched to the new regions by text and bounds. Starting a hover also
 * schedules a redraw, so that due() gets called again once the delay has passed.
 */
#include "gui/tooltip.h"

#include <cmath>

#include "gui/app.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"

namespace kelmo::gui {

namespace {

// The delay is rounded up to whole milliseconds, since a redraw that came early would find the
// delay not yet over and ask for no other. The window is looked up by id when the timer fires, as
// it may be closed by then.
void redraw_after(Window& window, App& app, std::chrono::nanoseconds delay) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    app.post_after(std::max(ms, std::chrono::milliseconds(1)), [id = window.id()](App& a) {
        if (Window* w = a.window(id)) {
            w->mark_dirty();
            w->schedule_frame();
        }
    });
}

bool near(const Bounds& a, const Bounds& b) {
    return std::abs(a.origin.x - b.origin.x) < 0.5f && std::abs(a.origin.y - b.origin.y) < 0.5f &&
           std::abs(a.size.width - b.size.width) < 0.5f && std::abs(a.size.height - b.size.height) < 0.5f;
}

}  // namespace

AnyElement default_tooltip(const std::string& text) {
    return div()
        .id("tooltip")
        .max_w(px(480))
        .p_x(px(8))
        .p_y(px(4))
        .rounded(px(6))
        .bg(rgb(0x1c1c1e))
        .text_color(white())
        .text_size(px(12))
        .child(Text(text));
}

void TooltipLayer::add(Bounds bounds, std::string text, std::size_t hitboxes) {
    if (bounds.size.width <= 0 || bounds.size.height <= 0) return;
    regions_.push_back({bounds, std::move(text), hitboxes});
}

const TooltipLayer::Region* TooltipLayer::region_at(const Window& window, Point p) const {
    const auto& hitboxes = window.hitboxes();
    // Backwards, so the region added last wins where several overlap. An occluding hitbox painted
    // after that region ends the search instead of exposing a region further down.
    for (auto it = regions_.rbegin(); it != regions_.rend(); ++it) {
        if (!it->bounds.contains(p)) continue;
        for (std::size_t i = it->hitboxes; i < hitboxes.size(); ++i)
            if (hitboxes[i].occludes && hitboxes[i].bounds.contains(p)) return nullptr;
        return &*it;
    }
    return nullptr;
}

bool TooltipLayer::same(const Region& r) const { return hover_ && hover_->text == r.text && near(hover_->bounds, r.bounds); }

void TooltipLayer::start(const Region& r, Window& window, App& app) {
    hover_ = Hover{r.text, r.bounds, app.now()};
    redraw_after(window, app, kTooltipDelay);
}

std::optional<std::string> TooltipLayer::due(Window& window, App& app) {
    const Region* r = region_at(window, window.mouse_position());
    if (!r) {
        hover_.reset();
        return std::nullopt;
    }
    // Content can change or scroll under a resting pointer, so a new region starts its delay here
    // without any move.
    if (!same(*r)) start(*r, window, app);
    if (hover_->suppressed) return std::nullopt;
    const auto elapsed = app.now() - hover_->since;
    if (elapsed < kTooltipDelay) return std::nullopt;  // start() asked for the redraw
    hover_->shown = true;
    return hover_->text;
}

void TooltipLayer::pointer_moved(Window& window, App& app) {
    const Region* r = region_at(window, window.mouse_position());
    if (hover_ && r && same(*r)) return;
    const bool was_shown = hover_ && hover_->shown;
    hover_.reset();
    if (r) start(*r, window, app);
    if (was_shown) {
        window.mark_dirty();
        window.schedule_frame();
    }
}

void TooltipLayer::pressed(Window& window) {
    if (!hover_) return;
    if (hover_->shown) {
        window.mark_dirty();
        window.schedule_frame();
    }
    hover_->shown = false;
    // The hover is kept rather than reset: otherwise the next due() would start a new one and the
    // tooltip would return under a still pointer.
    hover_->suppressed = true;
}

}  // namespace kelmo::gui
