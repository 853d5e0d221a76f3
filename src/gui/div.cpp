#include "gui/div.h"

#include <algorithm>
#include <cmath>

#include "gui/scene.h"

namespace kelmo::gui {

Corners<float> resolve_corner_radii(const Corners<Length>& radii, Size box, float rem_size) {
    float shorter = std::min(box.width, box.height);
    float limit = std::max(0.f, shorter / 2);
    auto one = [&](const Length& l) { return std::clamp(l.to_px(shorter, rem_size).value_or(0.f), 0.f, limit); };
    return {one(radii.top_left), one(radii.top_right), one(radii.bottom_right), one(radii.bottom_left)};
}

void paint_box(const Style& style, Bounds bounds, Window& window) {
    Scene& scene = window.scene();
    Corners<float> radii = resolve_corner_radii(style.corner_radii, bounds.size, window.rem_size());
    if (!style.box_shadows.empty()) scene.add_shadows(bounds, radii, style.box_shadows);
    bool has_border = (style.border_widths.top > 0 || style.border_widths.right > 0 ||
                       style.border_widths.bottom > 0 || style.border_widths.left > 0) &&
                      !style.border_color.is_transparent();
    bool has_background = style.background.has_value() && !(std::holds_alternative<Hsla>(*style.background) &&
                                                            std::get<Hsla>(*style.background).is_transparent());
    if (!has_background && !has_border) return;
    scene.add_quad(make_quad(bounds, has_background ? style.background : std::nullopt, radii,
                             has_border ? style.border_widths : Edges<float>{}, style.border_color));
}

LayoutId Div::request_layout(Window& window, App& app) {
    bool text = !style_.text.empty();
    if (text) window.push_text_style(style_.text);
    text_color_ = window.text_style().color;
    std::vector<LayoutId> ids;
    ids.reserve(children_.size());
    for (auto& c : children_) ids.push_back(c.request_layout(window, app));
    if (text) window.pop_text_style();
    layout_ = window.layout_engine().request_layout(style_, ids);
    return layout_;
}

void Div::prepaint(Bounds bounds, Window& window, App& app) {
    if (style_.display == Display::None) return;
    bool faded = style_.opacity < 1;
    if (faded) window.push_opacity(style_.opacity);
    if (FrameNode* node = window.current_node()) {
        node->background = style_.background;
        node->text_color = text_color_;
        node->opacity = window.opacity();
    }
    hitbox_ = {};
    if (id_ || occlude_ || style_.cursor || control_ != WindowControl::None)
        hitbox_ = window.insert_hitbox(bounds, occlude_, style_.cursor, control_);

    bool masked = clips();
    Bounds padding_box = window.layout_engine().padding_bounds(layout_).offset(window.element_offset());
    if (masked) {
        mask_ = padding_box;
        // Clip one axis only: the other extends without limit.
        constexpr float kFar = 1e7f;
        if (style_.overflow.x == Overflow::Visible) mask_ = {{-kFar, mask_.origin.y}, {2 * kFar, mask_.size.height}};
        if (style_.overflow.y == Overflow::Visible) mask_ = {{mask_.origin.x, -kFar}, {mask_.size.width, 2 * kFar}};
        window.push_content_mask(mask_);
    }
    scroll_ = {};
    if (scrolls() && id_) {
        auto& state = window.element_state<ScrollState>();
        Size content = window.layout_engine().content_size(layout_);
        state.max_offset = {std::max(0.f, content.width - padding_box.size.width),
                            std::max(0.f, content.height - padding_box.size.height)};
        if (style_.overflow.x != Overflow::Scroll) state.max_offset.x = 0;
        if (style_.overflow.y != Overflow::Scroll) state.max_offset.y = 0;
        state.offset.x = std::clamp(state.offset.x, 0.f, state.max_offset.x);
        state.offset.y = std::clamp(state.offset.y, 0.f, state.max_offset.y);
        state.viewport = padding_box;
        scroll_ = state.offset;
    }
    bool shifted = scroll_.x != 0 || scroll_.y != 0;
    if (shifted) window.push_element_offset(-scroll_);
    bool dispatch = has_dispatch_node();
    if (dispatch) {
        window.push_dispatch_node(key_context_);
        auto& node = window.current_dispatch_node();
        node.focus = focus_.id();
        node.action_listeners = action_listeners_;
        node.key_listeners = key_listeners_;
    }
    for (auto& c : children_) c.prepaint(window, app);
    if (dispatch) window.pop_dispatch_node();
    if (shifted) window.pop_element_offset();
    if (masked) window.pop_content_mask();
    if (faded) window.pop_opacity();
}

void Div::paint(Bounds bounds, Window& window, App& app) {
    if (style_.display == Display::None) return;
    bool faded = style_.opacity < 1;
    if (faded) window.push_opacity(style_.opacity);
    if (style_.transform) window.scene().push_transform(*style_.transform, bounds.center());
    paint_box(style_, bounds, window);
    bool text = !style_.text.empty();
    if (text) window.push_text_style(style_.text);
    bool masked = clips();
    if (masked) window.push_content_mask(mask_, resolve_corner_radii(style_.corner_radii, bounds.size, window.rem_size()));
    for (auto& c : children_) c.paint(window, app);
    if (masked) window.pop_content_mask();
    if (text) window.pop_text_style();
    if (style_.transform) window.scene().pop_transform();
    if (faded) window.pop_opacity();
}

}  // namespace kelmo::gui
