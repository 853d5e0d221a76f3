/*
 * Shows a scrolling list by rendering just the items near the viewport and keeping an
 * average-based estimate for the heights of the rest. The scroll position is an item index plus an
 * offset into that item, so it stays put while estimates elsewhere change. A frame runs
 * request_layout, prepaint and paint in that order: the first reserves the box, the second lays
 * out items around the stored top and writes measured heights and the settled position back to the
 * shared state, the third draws them and registers mouse listeners. Those listeners move the
 * position and schedule the next frame, which clamps it to the real end.
 */
#include "gui/list.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <utility>

#include "gui/div.h"
#include "gui/scene.h"

namespace kelmo::gui {

// known_sum and known_count must match the non-NaN entries of heights, and blocks must match them
// too unless blocks_dirty is set. Code that changes heights has to keep all of these in step.
struct ListState::Impl {
    ListAlignment alignment = ListAlignment::Top;
    float overdraw = 0;
    std::vector<float> heights;  // NaN: not measured at `width`
    // Starts at -1 so that the first real width differs and takes the same path as a resize.
    float width = -1;
    double known_sum = 0;
    std::size_t known_count = 0;
    // Empty means the resting place of the alignment: the first item for Top, following the end
    // for Bottom.
    std::optional<ListOffset> position;
    ListOffset last_top;  // where the last frame put the top
    bool held = false;    // set by hold_at: the end does not resume following
    Bounds viewport;
    std::size_t first_bounds = 0;
    std::vector<Bounds> item_bounds;  // last frame, from first_bounds on
    // Known heights per block of items, for px positions without a walk
    // over every item; rebuilt after splices.
    static constexpr std::size_t kBlock = 1024;
    struct Block {
        double sum = 0;
        std::size_t known = 0;
    };
    std::vector<Block> blocks;
    bool blocks_dirty = true;
    // A thumb drag: pointer y and scroll px at the press.
    std::optional<std::pair<float, float>> thumb_drag;

    // The block count is rounded up: 2500 items give 3 blocks, the last covering 452.
    void rebuild_blocks() {
        blocks.assign((count() + kBlock - 1) / kBlock, Block{});
        for (std::size_t i = 0; i < count(); ++i)
            if (!std::isnan(heights[i])) {
                blocks[i / kBlock].sum += heights[i];
                ++blocks[i / kBlock].known;
            }
        blocks_dirty = false;
    }
    // Unmeasured items count at the average. With an estimate of 25, a full block with 24 known
    // items summing to 600 gives 600 + 1000 * 25 = 25600. The last block may hold fewer than
    // kBlock items.
    double block_height(std::size_t b) const {
        std::size_t size = std::min(kBlock, count() - b * kBlock);
        return blocks[b].sum + static_cast<double>(size - blocks[b].known) * estimate();
    }
    // Height of items [0, item).
    double px_before(std::size_t item) {
        // Whole blocks are summed first, then single items: for item 2500 that is two blocks and
        // 452 heights.
        if (blocks_dirty) rebuild_blocks();
        item = std::min(item, count());
        double px = 0;
        std::size_t b = 0;
        for (; (b + 1) * kBlock <= item; ++b) px += block_height(b);
        for (std::size_t i = b * kBlock; i < item; ++i) px += height(i);
        return px;
    }
    // Inverse of px_before: takes off whole blocks, then single items, until the rest fits inside
    // one item. For a px past the end the index can exceed count(), because it starts from a
    // multiple of kBlock; scroll_to turns such an index into the end.
    ListOffset offset_at(double px) {
        if (blocks_dirty) rebuild_blocks();
        std::size_t b = 0;
        for (; b < blocks.size() && px >= block_height(b); ++b) px -= block_height(b);
        std::size_t i = b * kBlock;
        for (; i < count() && px >= height(i); ++i) px -= height(i);
        return {i, static_cast<float>(std::max(0.0, px))};
    }

    std::size_t count() const { return heights.size(); }
    // Before anything is measured 24 px stands in, which also avoids dividing by zero.
    float estimate() const { return known_count ? static_cast<float>(known_sum / known_count) : 24.f; }
    float height(std::size_t i) const { return std::isnan(heights[i]) ? estimate() : heights[i]; }
    // A height measured before is taken out of the sums first, so measuring an item again on each
    // frame does not count it twice. Dirty blocks are left alone, since the rebuild reads heights
    // afresh.
    void set_height(std::size_t i, float h) {
        bool blocked = !blocks_dirty;
        if (!std::isnan(heights[i])) {
            known_sum -= heights[i];
            --known_count;
            if (blocked) blocks[i / kBlock].sum -= heights[i], --blocks[i / kBlock].known;
        }
        heights[i] = h;
        known_sum += h;
        ++known_count;
        if (blocked) blocks[i / kBlock].sum += h, ++blocks[i / kBlock].known;
    }
    void forget_heights() {
        std::fill(heights.begin(), heights.end(), std::numeric_limits<float>::quiet_NaN());
        known_sum = 0;
        known_count = 0;
        blocks_dirty = true;
    }
    // Keeps a position on the same item when items before it change. Replacing [2, 5) with one
    // item moves top item 7 to 5, while top item 3 was removed and becomes the start of item 2. An
    // insertion at the top item itself pushes the top down with it, and a position at the end
    // stays at the end.
    static void shift(ListOffset& top, std::size_t begin, std::size_t end, std::size_t inserted) {
        if (top.item >= end)
            top.item = top.item - (end - begin) + inserted;
        else if (top.item >= begin)
            top = {begin, 0};
    }
};

ListState::ListState(std::size_t count, ListAlignment alignment, float overdraw) : impl_(std::make_shared<Impl>()) {
    impl_->alignment = alignment;
    impl_->overdraw = std::max(0.f, overdraw);
    impl_->heights.assign(count, std::numeric_limits<float>::quiet_NaN());
}

std::size_t ListState::item_count() const { return impl_->count(); }
ListAlignment ListState::alignment() const { return impl_->alignment; }

// Drops heights and position but keeps alignment, overdraw and width, so the list returns to its
// resting place.
void ListState::reset(std::size_t count) {
    Impl& s = *impl_;
    s.heights.assign(count, std::numeric_limits<float>::quiet_NaN());
    s.known_sum = 0;
    s.known_count = 0;
    s.position.reset();
    s.held = false;
    s.last_top = {};
    s.item_bounds.clear();
    s.blocks_dirty = true;
    s.thumb_drag.reset();
}

void ListState::splice(std::size_t begin, std::size_t end, std::size_t inserted) {
    Impl& s = *impl_;
    // end is clamped before begin, so a reversed or out-of-range request becomes an empty removal
    // instead of an invalid erase.
    end = std::min(end, s.count());
    begin = std::min(begin, end);
    // The sums must give up the removed heights before the erase loses them.
    for (std::size_t i = begin; i < end; ++i)
        if (!std::isnan(s.heights[i])) {
            s.known_sum -= s.heights[i];
            --s.known_count;
        }
    s.heights.erase(s.heights.begin() + static_cast<std::ptrdiff_t>(begin),
                    s.heights.begin() + static_cast<std::ptrdiff_t>(end));
    s.heights.insert(s.heights.begin() + static_cast<std::ptrdiff_t>(begin), inserted,
                     std::numeric_limits<float>::quiet_NaN());
    if (s.position) Impl::shift(*s.position, begin, end, inserted);
    Impl::shift(s.last_top, begin, end, inserted);
    // Indices moved: last frame's bounds no longer name the same items.
    s.item_bounds.clear();
    s.blocks_dirty = true;
}

std::optional<ListOffset> ListState::scroll_position() const { return impl_->position; }

// For a following list this is the item count, not the item seen at the top; last_top holds that
// one.
ListOffset ListState::logical_scroll_top() const {
    if (impl_->position) return *impl_->position;
    return {impl_->alignment == ListAlignment::Bottom ? impl_->count() : 0, 0};
}

void ListState::scroll_to(ListOffset position) {
    Impl& s = *impl_;
    position.offset = std::max(0.f, position.offset);
    // Any index past the last item means the end, and its offset is dropped.
    if (position.item >= s.count()) position = {s.count(), 0};
    s.position = position;
    s.held = false;
}

void ListState::hold_at(ListOffset position) {
    scroll_to(position);
    // Must come after scroll_to, which clears the flag. A position at the end is not held, so a
    // bottom-aligned list resumes following there.
    impl_->held = position.item < impl_->count();
}

bool ListState::scroll_by(float px) {
    Impl& s = *impl_;
    if (px == 0 || s.count() == 0) return false;
    bool following = !s.position && s.alignment == ListAlignment::Bottom;
    if (following && px > 0) return false;  // already at the end
    // A following list has no position of its own, so the move starts from what the last frame
    // showed. The same goes for a position at the end, which names no visible item.
    ListOffset top = s.position ? *s.position : (following ? s.last_top : ListOffset{});
    if (top.item >= s.count()) top = s.last_top;
    std::size_t i = std::min(top.item, s.count());
    // The offset is carried across items until it lies inside one. With 30 px items, {5, 10} moved
    // by -50 gives -40, then -10 at item 4, then 20 at item 3. Moving down, an offset of 75 skips
    // two items and leaves 15.
    float off = top.offset + px;
    while (off < 0 && i > 0) off += s.height(--i);
    off = std::max(0.f, off);
    while (i < s.count() && off >= s.height(i)) off -= s.height(i++);
    // Reporting no change lets the wheel listener leave the event to others, for instance when
    // already at the very top.
    if (ListOffset{i, off} == top) return false;
    // Past the end: the frame clamps to the last screenful.
    s.position = ListOffset{i, off};
    s.held = false;
    return true;
}

std::optional<Bounds> ListState::bounds_for_item(std::size_t index) const {
    const Impl& s = *impl_;
    // The first test has to precede the subtraction, which would wrap around for a smaller
    // unsigned index.
    if (index < s.first_bounds || index - s.first_bounds >= s.item_bounds.size()) return std::nullopt;
    return s.item_bounds[index - s.first_bounds];
}

Bounds ListState::viewport() const { return impl_->viewport; }

// Measured heights plus the average for the others, so the result shifts as more items are
// measured.
float ListState::content_height() const {
    Impl& s = *impl_;
    return static_cast<float>(s.known_sum + static_cast<double>(s.count() - s.known_count) * s.estimate());
}

float ListState::scroll_px() const {
    Impl& s = *impl_;
    ListOffset top = s.position ? *s.position : s.last_top;
    if (top.item >= s.count()) top = s.last_top;
    return static_cast<float>(s.px_before(top.item)) + top.offset;
}

// --- the element ----------------------------------------------------------------

List::List(ElementId id, ListState state, RenderFn render)
    : id_(std::move(id)), state_(std::move(state)), render_(std::move(render)) {}

LayoutId List::request_layout(Window& window, App&) {
    // Items are laid out in prepaint, once the width is known; they inherit
    // the text style of this place in the tree.
    text_style_ = window.text_style();
    // Changed on a copy, so style_ keeps what the caller set. The engine gets no children here, so
    // the items do not influence the size of the list.
    Style style = style_;
    if (style.overflow.y == Overflow::Visible) style.overflow.y = Overflow::Hidden;
    if (style.overflow.x == Overflow::Visible) style.overflow.x = Overflow::Hidden;
    layout_ = window.layout_engine().request_layout(style, {});
    return layout_;
}

namespace {

// Sets every field listed here, so the captured style replaces whatever style is current when the
// items are laid out in prepaint.
TextStyleRefinement full_refinement(const TextStyle& t) {
    TextStyleRefinement r;
    r.font_family = t.font_family;
    r.font_size = t.font_size;
    r.font_weight = t.font_weight;
    r.italic = t.italic;
    r.line_height = t.line_height;
    r.color = t.color;
    r.background = t.background;
    r.underline = t.underline;
    r.strikethrough = t.strikethrough;
    r.white_space = t.white_space;
    r.text_align = t.text_align;
    r.text_overflow = t.text_overflow;
    r.line_clamp = t.line_clamp;
    return r;
}

}  // namespace

// Renders and measures one item at the given width. The call has to happen while the list's text
// style is pushed, and the recorded height alters the estimate for unmeasured items. The caller
// sets p.y.
List::Placed List::layout_item(std::size_t index, float width, Window& window, App& app) {
    Placed p;
    p.element = div().w(px(width)).flex_col().flex_shrink_0().child(render_(index, window, app));
    LayoutId id = p.element.request_layout(window, app);
    window.layout_engine().compute_layout(id, {width, window.viewport_size().height}, window.rem_size());
    p.height = window.layout_engine().bounds(id).size.height;
    state_.impl()->set_height(index, p.height);
    return p;
}

void List::prepaint(Bounds bounds, Window& window, App& app) {
    ListState::Impl& s = *state_.impl();
    viewport_ = window.layout_engine().content_bounds(layout_).offset(window.element_offset());
    s.viewport = bounds;
    hitbox_ = window.insert_hitbox(bounds);
    items_.clear();
    first_ = 0;
    const std::size_t count = s.count();
    const float width = viewport_.size.width, height = viewport_.size.height;
    // Heights hold for one width only, as text may wrap differently at another.
    if (width != s.width) {
        s.forget_heights();
        s.width = width;
    }

    window.push_text_style(full_refinement(text_style_));
    std::deque<Placed> placed;
    const bool following = !s.position && s.alignment == ListAlignment::Bottom;
    // When following, the top is the end itself: the downward loop places nothing and the screen
    // is filled upward from the bottom.
    ListOffset top = following ? ListOffset{count, 0} : s.position.value_or(ListOffset{});
    if (top.item >= count) top = {count, 0};
    // Down from the top item.
    std::size_t next = top.item;
    // y is relative to the viewport top, so a partly scrolled top item starts above 0.
    float y = -top.offset;
    for (; next < count && y < height + s.overdraw; ++next) {
        Placed p = layout_item(next, width, window, app);
        p.y = y;
        y += p.height;
        placed.push_back(std::move(p));
    }
    std::size_t first = top.item;
    // The content ends above the bottom: show the last screenful instead.
    const bool at_end = next == count && y <= height + 0.5f;
    // Placed items are moved to sit on the bottom edge, then earlier ones fill the gap. With
    // height 100 and two 30 px items at 0 and 30, drop is 40, they move to 40 and 70, and further
    // items go to 10 and -20. If the items run out while upper is still positive, everything moves
    // back up by it, so a short list starts at 0.
    if (at_end) {
        float drop = height - y;
        for (auto& p : placed) p.y += drop;
        float upper = placed.empty() ? height : placed.front().y;
        while (upper > 0 && first > 0) {
            Placed p = layout_item(--first, width, window, app);
            upper -= p.height;
            p.y = upper;
            placed.push_front(std::move(p));
        }
        // Shorter than the viewport: from the top.
        if (upper > 0)
            for (auto& p : placed) p.y -= upper;
    }
    // Overdraw above.
    float upper = placed.empty() ? 0 : placed.front().y;
    // Starts from the first item already placed, so its y positions continue without a gap.
    while (upper > -s.overdraw && first > 0) {
        Placed p = layout_item(--first, width, window, app);
        upper -= p.height;
        p.y = upper;
        placed.push_front(std::move(p));
    }
    window.pop_text_style();

    // Where the top is now.
    ListOffset now{count, 0};
    // Skips overdraw items that lie wholly above the viewport. Item 6 at y -20 with height 30
    // gives {6, 20}.
    for (std::size_t i = 0; i < placed.size(); ++i)
        if (placed[i].y + placed[i].height > 0) {
            now = {first + i, std::max(0.f, -placed[i].y)};
            break;
        }
    s.last_top = now;
    // A position past the last screenful is replaced by the one really shown, so the next scroll
    // upward takes effect at once. A bottom-aligned list drops its position instead, unless
    // hold_at asked to keep it.
    if (at_end && !following) {
        if (s.alignment == ListAlignment::Bottom && !s.held)
            s.position.reset();  // scrolled to the end: follow again
        else
            s.position = now;
    }

    first_ = first;
    s.first_bounds = first;
    s.item_bounds.clear();
    window.push_content_mask(viewport_);
    for (auto& p : placed) {
        Point at{viewport_.origin.x, viewport_.origin.y + p.y};
        // at is in window coordinates, so the current element offset is subtracted before pushing.
        window.push_element_offset(at - window.element_offset());
        p.element.prepaint(window, app);
        window.pop_element_offset();
        s.item_bounds.push_back(p.element.bounds());
        items_.push_back(std::move(p));
    }
    window.pop_content_mask();

    // Cleared on each frame, so a thumb that is no longer shown is neither drawn nor given a
    // listener by paint.
    thumb_ = {};
    thumb_hitbox_ = {};
    if (scrollbar_) {
        // Read after the items are laid out, so it includes the heights measured in this frame.
        // Content shorter than the viewport gives 0.
        max_scroll_ = std::max(0.f, state_.content_height() - height);
        float offset = s.position ? std::min(state_.scroll_px(), max_scroll_) : (following ? max_scroll_ : 0.f);
        thumb_ = scrollbar_thumb(height, max_scroll_, offset);
        if (thumb_.show) {
            // The thumb is 4 px wide and ends 2 px short of the right edge.
            thumb_bounds_ = {{viewport_.right() - 6, viewport_.top() + thumb_.top}, {4, std::max(0.f, thumb_.length)}};
            thumb_hitbox_ = window.insert_hitbox(thumb_bounds_);
        }
    }
}

void List::paint(Bounds bounds, Window& window, App& app) {
    paint_box(style_, bounds, window);
    window.push_content_mask(viewport_);
    for (auto& p : items_) p.element.paint(window, app);
    window.pop_content_mask();
    // Drawn after the items, and so on top of them.
    if (thumb_.show) {
        Hsla color = *scrollbar_;
        if (state_.impl()->thumb_drag) color.a = std::min(1.f, color.a * 1.6f);
        window.scene().add_quad(make_quad(thumb_bounds_, color, Corners<float>::all(2)));
        // The closure copies this frame's thumb geometry, while the drag itself lives in the
        // shared state and so carries over to the listeners of later frames.
        window.on_mouse_event([state = state_, hitbox = thumb_hitbox_, thumb = thumb_, max = max_scroll_](
                                  const MouseEvent& event, DispatchPhase phase, Window& w, App&) mutable {
            auto& drag = state.impl()->thumb_drag;
            if (const auto* down = std::get_if<MouseDownEvent>(&event)) {
                if (phase != DispatchPhase::Bubble || down->button != MouseButton::Left || !w.is_hovered(hitbox))
                    return;
                drag = std::pair{down->position.y, std::min(state.scroll_px(), max)};
                w.stop_propagation();
                w.mark_dirty();
                w.schedule_frame();
            } else if (const auto* move = std::get_if<MouseMoveEvent>(&event)) {
                // Handled in the capture phase without a hover test, so the drag goes on when the
                // pointer leaves the thumb.
                if (phase != DispatchPhase::Capture || !drag) return;
                // The button is no longer down although no release was seen here, so the drag ends
                // without moving the list.
                if (move->pressed_button != MouseButton::Left) {
                    drag.reset();
                    return;
                }
                // The distance is taken from the press, not from the previous move, so rounding
                // does not build up over a drag.
                float px = thumb_drag_offset(thumb, max, drag->second, move->position.y - drag->first);
                // The end is the end, whatever the estimates say.
                state.scroll_to(px >= max ? ListOffset{state.item_count(), 0} : state.impl()->offset_at(px));
                w.mark_dirty();
                w.schedule_frame();
            } else if (std::holds_alternative<MouseUpEvent>(event) && phase == DispatchPhase::Capture && drag) {
                drag.reset();
                w.mark_dirty();
                w.schedule_frame();
            }
        });
    }
    window.on_mouse_event([state = state_, hitbox = hitbox_, wheel = wheel_](const MouseEvent& event,
                                                                            DispatchPhase phase, Window& w,
                                                                            App& a) mutable {
        const auto* e = std::get_if<ScrollWheelEvent>(&event);
        if (!e || phase != DispatchPhase::Bubble || !w.is_hovered(hitbox)) return;
        // The list's own wheel handlers run first, and one that stops propagation also prevents
        // the scrolling below.
        for (auto& f : wheel) {
            f(*e, w, a);
            if (!w.propagating()) return;
        }
        float dy = e->pixel_delta(w.rem_size() * 1.25f).y;
        // The sign flips because scroll_by counts downward as positive: a dy of -40 moves 40 px
        // toward the end. If nothing moved, the event keeps propagating, so another listener can
        // use it.
        if (!state.scroll_by(-dy)) return;
        w.mark_dirty();
        w.schedule_frame();
        w.stop_propagation();
    });
}

}  // namespace kelmo::gui
