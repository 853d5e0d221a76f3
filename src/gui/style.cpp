/*
 * Layers partly set text styles over one another and over a fully resolved one, then turns font
 * size and line height into px. In both merges an unset member leaves the target as it was.
 */
#include "gui/style.h"

namespace kelmo::gui {
namespace {

// Merges optional into optional, so a member unset on both sides stays unset and can still
// inherit.
template <class T>
void take(std::optional<T>& dst, const std::optional<T>& src) {
    if (src) dst = src;
}

template <class T>
void apply(T& dst, const std::optional<T>& src) {
    if (src) dst = *src;
}

}  // namespace

void TextStyleRefinement::refine(const TextStyleRefinement& o) {
    take(font_family, o.font_family);
    take(font_size, o.font_size);
    take(font_weight, o.font_weight);
    take(italic, o.italic);
    take(line_height, o.line_height);
    take(color, o.color);
    take(background, o.background);
    take(underline, o.underline);
    take(strikethrough, o.strikethrough);
    take(white_space, o.white_space);
    take(text_align, o.text_align);
    take(text_overflow, o.text_overflow);
    take(line_clamp, o.line_clamp);
}

bool TextStyleRefinement::empty() const { return *this == TextStyleRefinement{}; }

void TextStyle::refine(const TextStyleRefinement& r) {
    apply(font_family, r.font_family);
    apply(font_size, r.font_size);
    apply(font_weight, r.font_weight);
    apply(italic, r.italic);
    apply(line_height, r.line_height);
    apply(color, r.color);
    apply(background, r.background);
    apply(underline, r.underline);
    apply(strikethrough, r.strikethrough);
    apply(white_space, r.white_space);
    apply(text_align, r.text_align);
    apply(text_overflow, r.text_overflow);
    apply(line_clamp, r.line_clamp);
}

// Works on a copy, so a parent's style can be refined for a child without changing the parent.
TextStyle TextStyle::refined(const TextStyleRefinement& r) const {
    TextStyle out = *this;
    out.refine(r);
    return out;
}

float TextStyle::font_size_px(float rem_size) const {
    switch (font_size.kind) {
        case Length::Kind::Px: return font_size.value;
        case Length::Kind::Rem:
        // A fraction counts as rem: 0.875 at a 16 px rem gives 14 px.
        case Length::Kind::Fraction: return font_size.value * rem_size;
        // Auto and the window-relative kinds fall back to one rem.
        default: return rem_size;
    }
}

float TextStyle::line_height_px(float rem_size) const {
    float font = font_size_px(rem_size);
    switch (line_height.kind) {
        case Length::Kind::Px: return line_height.value;
        case Length::Kind::Rem: return line_height.value * rem_size;
        // Here a fraction scales the font size: 1.5 on a 14 px font gives 21 px, while 1.5 rem at
        // 16 gives 24.
        case Length::Kind::Fraction: return line_height.value * font;
        default: return font * 1.3f;
    }
}

}  // namespace kelmo::gui
