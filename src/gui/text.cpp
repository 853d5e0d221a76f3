#include "gui/text.h"

#include <cmath>

#include "gui/app.h"
#include "gui/scene.h"
#include "gui/window.h"

namespace kelmo::gui {

LayoutId Text::request_layout(Window& window, App& app) {
    const TextStyle& style = window.text_style();
    float rem = window.rem_size();
    text_system_ = &app.text_system();
    TextRun base;
    base.len = text_.size();
    base.font = Font{style.font_family, style.font_weight, style.italic};
    base.color = style.color;
    if (!style.background.is_transparent()) base.background = style.background;
    base.underline = style.underline;
    base.strikethrough = style.strikethrough;
    if (highlights_.empty())
        runs_.assign(1, base);
    else
        runs_ = runs_with_highlights(text_.size(), base, highlights_);
    params_ = TextLayoutParams{};
    params_.font_px = style.font_size_px(rem);
    params_.line_height_px = style.line_height_px(rem);
    params_.white_space = style.white_space;
    params_.overflow = style.text_overflow;
    params_.align = style.text_align;
    params_.line_clamp = style.line_clamp;

    // Text that ends in an ellipsis may shrink below its natural width (as a
    // flex item it would otherwise keep its min-content width): the cut
    // happens at the width the layout gives it.
    Style leaf;
    if (params_.overflow == TextOverflow::Ellipsis) leaf.min_size.width = px(0);
    // `this` outlives the layout pass: elements live until the frame ends.
    return window.layout_engine().request_measured_layout(
        leaf, [this](std::optional<float> known_width, std::optional<float> known_height, Size available) {
            TextLayoutParams p = params_;
            if (known_width)
                p.width = *known_width;
            else if (p.white_space == WhiteSpace::Normal && std::isfinite(available.width))
                p.width = std::max(0.f, available.width);
            else
                p.width = std::nullopt;
            ShapedTextPtr shaped = text_system_->layout(text_, runs_, p);
            Size size = shaped->size();
            return LayoutMeasure{{known_width.value_or(size.width), known_height.value_or(size.height)},
                                 shaped->first_baseline()};
        });
}

void Text::prepaint(Bounds bounds, Window& window, App&) {
    TextLayoutParams p = params_;
    p.width = bounds.size.width;
    shaped_ = text_system_->layout(text_, runs_, p);
    if (FrameNode* node = window.current_node()) {
        node->text = text_;
        node->truncated = shaped_->truncated();
        if (!runs_.empty()) node->text_color = runs_.front().color;
    }
}

void Text::paint(Bounds bounds, Window& window, App&) {
    if (shaped_) window.scene().add_text(shaped_, bounds.origin);
}

}  // namespace kelmo::gui
