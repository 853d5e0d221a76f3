/*
 * Draws one picture element across a frame's passes: layout asks the image cache for the picture
 * by source kind, prepaint notes the source path on the frame's node, and paint draws the box and
 * then the picture.
 */
#include "gui/img.h"

#include "gui/app.h"
#include "gui/div.h"
#include "gui/image_cache.h"
#include "gui/window.h"

namespace kelmo::gui {

// Asks the cache again on each layout, so a picture still decoding in one frame is picked up by a
// later one.
LayoutId Img::request_layout(Window& window, App& app) {
    ImageCache& cache = app.image_cache();
    switch (source_.kind) {
        case ImageSource::Kind::Asset: image_ = cache.from_asset(app.assets(), source_.path); break;
        case ImageSource::Kind::File: image_ = cache.from_file(source_.path); break;
        case ImageSource::Kind::Bytes: image_ = cache.from_bytes(source_.path, source_.bytes); break;
    }
    return window.layout_engine().request_layout(style_, {});
}

void Img::prepaint(Bounds, Window& window, App&) {
    if (FrameNode* node = window.current_node()) node->source = source_.path;
}

void Img::paint(Bounds bounds, Window& window, App&) {
    if (style_.display == Display::None) return;
    bool faded = style_.opacity < 1;
    if (faded) window.push_opacity(style_.opacity);
    paint_box(style_, bounds, window);
    // Null while decoding or after a failure; the box alone is painted then.
    if (image_)
        window.scene().add_image(
            ImagePrimitive{bounds, image_, fit_, resolve_corner_radii(style_.corner_radii, bounds.size, window.rem_size())});
    if (faded) window.pop_opacity();
}

}  // namespace kelmo::gui
