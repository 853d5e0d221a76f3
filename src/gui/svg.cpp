/*
 * Resolves the icon's colour during layout, records it for the frame's node in prepaint and queues
 * one sprite in paint, so the passes must run in that order: paint draws with the color_ that
 * request_layout stored.
 */
#include "gui/svg.h"

#include "gui/div.h"
#include "gui/scene.h"
#include "gui/window.h"

namespace kelmo::gui {

LayoutId Svg::request_layout(Window& window, App&) {
    color_ = window.text_style().refined(style_.text).color;
    return window.layout_engine().request_layout(style_, {});
}

void Svg::prepaint(Bounds, Window& window, App&) {
    if (FrameNode* node = window.current_node()) {
        node->source = path_;
        node->text_color = color_;
    }
}

void Svg::paint(Bounds bounds, Window& window, App&) {
    if (style_.display == Display::None) return;
    bool faded = style_.opacity < 1;
    // Opacity is pushed before the transform and popped after it, so the two scopes nest; the
    // early return above comes before either push.
    if (faded) window.push_opacity(style_.opacity);
    if (style_.transform) window.scene().push_transform(*style_.transform, bounds.center());
    paint_box(style_, bounds, window);
    SvgSource source{path_, bytes_};
    if (full_color_)
        window.scene().add_polychrome_sprite(PolychromeSprite{
            bounds, std::move(source), resolve_corner_radii(style_.corner_radii, bounds.size, window.rem_size())});
    else
        window.scene().add_monochrome_sprite(MonochromeSprite{bounds, std::move(source), color_});
    if (style_.transform) window.scene().pop_transform();
    if (faded) window.pop_opacity();
}

}  // namespace kelmo::gui
