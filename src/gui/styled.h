/*
 * Gives an element class a chainable set of setters that write into one Style value held by the
 * element. The class derives from Styled with itself as the template argument, so a setter can
 * hand back the derived type and the chain can go on with the element's own methods. The macro
 * turns one statement into a setter, and that statement edits the Style through a local reference
 * named s. Calls take effect in the order written: a later setter overwrites the fields it names
 * and leaves the rest alone. Layout and paint code can then read the result through style().
 */
#pragma once
// Fluent style builders shared by every element that carries a Style. Each
// builder exists for lvalues (returns Self&) and rvalues (returns Self&&), so
// both `div().flex().p(px(4))` and `auto d = div(); d.flex();` work.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "gui/style.h"

// PARAMS is passed with its own parentheses, which keeps commas between parameters from splitting
// the macro argument. The body is variadic because the preprocessor also splits at commas inside
// braces: `s.gap = {g, g}` arrives as two arguments and __VA_ARGS__ joins them again. The body may
// be several statements separated by semicolons, with the last semicolon added here. A parameter
// can't be named s, since the function declares that name itself. The rvalue form returns a
// reference to the same object, not a new one, so a chain begun on a temporary must be moved into
// a variable before the full expression ends.
#define KELMO_STYLE_BUILDER(NAME, PARAMS, ...)       \
    Self& NAME PARAMS& {                             \
        [[maybe_unused]] Style& s = this->style_ref(); \
        __VA_ARGS__;                                 \
        return self();                               \
    }                                                \
    Self&& NAME PARAMS&& {                           \
        [[maybe_unused]] Style& s = this->style_ref(); \
        __VA_ARGS__;                                 \
        return std::move(self());                    \
    }

namespace kelmo::gui {

// A fully round corner (clamped to half the shorter side at paint).
inline constexpr float kFullyRound = 9999.f;

// Order matters where setters overlap. flex_1().flex_grow(2) ends with grow 2 and basis 0%, while
// flex_grow(2).flex_1() ends with grow 1. hidden().flex_col() is displayed again, because flex_col
// also sets display. set_style discards what came before it, so it belongs at the start of a
// chain. rotate and translate create the Transform when it is unset and then change their own
// field, so they combine, whereas transform replaces both fields. A member added here under the
// name relative, px or auto_length would hide the free function that setter bodies call by that
// name.
template <class Self>
class Styled {
public:
    // The generated setters get their s from here. It isn't virtual, so redeclaring it in a
    // derived class would not redirect them. It also allows edits outside a chain, and being
    // non-const it can't be called on a const element.
    Style& style_ref() { return style_; }
    // Returns a reference to the live member, not a snapshot: later setter calls show through it,
    // and it is valid no longer than the element itself. Copy the Style to keep it beyond that.
    const Style& style() const { return style_; }

    // Escape hatch: f(Style&).
    KELMO_STYLE_BUILDER(style_with, (const std::function<void(Style&)>& f), f(s))
    // Replaces the whole style.
    KELMO_STYLE_BUILDER(set_style, (Style st), s = std::move(st))

    // Display and direction.
    KELMO_STYLE_BUILDER(flex, (), s.display = Display::Flex)
    KELMO_STYLE_BUILDER(hidden, (), s.display = Display::None)
    KELMO_STYLE_BUILDER(display, (Display d), s.display = d)
    KELMO_STYLE_BUILDER(flex_row, (), s.display = Display::Flex; s.direction = FlexDirection::Row)
    KELMO_STYLE_BUILDER(flex_col, (), s.display = Display::Flex; s.direction = FlexDirection::Column)
    KELMO_STYLE_BUILDER(flex_row_reverse, (), s.display = Display::Flex; s.direction = FlexDirection::RowReverse)
    KELMO_STYLE_BUILDER(flex_col_reverse, (), s.display = Display::Flex; s.direction = FlexDirection::ColumnReverse)
    KELMO_STYLE_BUILDER(flex_wrap, (), s.wrap = FlexWrap::Wrap)
    KELMO_STYLE_BUILDER(flex_nowrap, (), s.wrap = FlexWrap::NoWrap)

    // Flex item.
    KELMO_STYLE_BUILDER(flex_grow, (float g = 1), s.flex_grow = g)
    KELMO_STYLE_BUILDER(flex_shrink, (float k = 1), s.flex_shrink = k)
    KELMO_STYLE_BUILDER(flex_shrink_0, (), s.flex_shrink = 0)
    KELMO_STYLE_BUILDER(flex_basis, (Length l), s.flex_basis = l)
    // grow 1, shrink 1, basis 0%.
    KELMO_STYLE_BUILDER(flex_1, (), s.flex_grow = 1; s.flex_shrink = 1; s.flex_basis = relative(0))
    // grow 1, shrink 1, basis auto.
    KELMO_STYLE_BUILDER(flex_auto, (), s.flex_grow = 1; s.flex_shrink = 1; s.flex_basis = auto_length())
    KELMO_STYLE_BUILDER(flex_none, (), s.flex_grow = 0; s.flex_shrink = 0)

    // Alignment.
    KELMO_STYLE_BUILDER(items_start, (), s.align_items = AlignItems::Start)
    KELMO_STYLE_BUILDER(items_center, (), s.align_items = AlignItems::Center)
    KELMO_STYLE_BUILDER(items_end, (), s.align_items = AlignItems::End)
    KELMO_STYLE_BUILDER(items_stretch, (), s.align_items = AlignItems::Stretch)
    KELMO_STYLE_BUILDER(items_baseline, (), s.align_items = AlignItems::Baseline)
    KELMO_STYLE_BUILDER(self_start, (), s.align_self = AlignSelf::Start)
    KELMO_STYLE_BUILDER(self_center, (), s.align_self = AlignSelf::Center)
    KELMO_STYLE_BUILDER(self_end, (), s.align_self = AlignSelf::End)
    KELMO_STYLE_BUILDER(self_stretch, (), s.align_self = AlignSelf::Stretch)
    KELMO_STYLE_BUILDER(self_baseline, (), s.align_self = AlignSelf::Baseline)
    KELMO_STYLE_BUILDER(justify_start, (), s.justify_content = JustifyContent::Start)
    KELMO_STYLE_BUILDER(justify_center, (), s.justify_content = JustifyContent::Center)
    KELMO_STYLE_BUILDER(justify_end, (), s.justify_content = JustifyContent::End)
    KELMO_STYLE_BUILDER(justify_between, (), s.justify_content = JustifyContent::SpaceBetween)
    KELMO_STYLE_BUILDER(justify_around, (), s.justify_content = JustifyContent::SpaceAround)
    KELMO_STYLE_BUILDER(justify_evenly, (), s.justify_content = JustifyContent::SpaceEvenly)
    KELMO_STYLE_BUILDER(content_start, (), s.align_content = AlignContent::Start)
    KELMO_STYLE_BUILDER(content_center, (), s.align_content = AlignContent::Center)
    KELMO_STYLE_BUILDER(content_end, (), s.align_content = AlignContent::End)
    KELMO_STYLE_BUILDER(content_stretch, (), s.align_content = AlignContent::Stretch)
    KELMO_STYLE_BUILDER(content_between, (), s.align_content = AlignContent::SpaceBetween)

    // Gaps: both, between columns (x), between rows (y).
    KELMO_STYLE_BUILDER(gap, (DefiniteLength g), s.gap = {g, g})
    KELMO_STYLE_BUILDER(gap_x, (DefiniteLength g), s.gap.width = g)
    KELMO_STYLE_BUILDER(gap_y, (DefiniteLength g), s.gap.height = g)

    // Sizes.
    KELMO_STYLE_BUILDER(w, (Length l), s.size.width = l)
    KELMO_STYLE_BUILDER(h, (Length l), s.size.height = l)
    KELMO_STYLE_BUILDER(size, (Length l), s.size = {l, l})
    KELMO_STYLE_BUILDER(w_full, (), s.size.width = relative(1))
    KELMO_STYLE_BUILDER(h_full, (), s.size.height = relative(1))
    KELMO_STYLE_BUILDER(size_full, (), s.size = {relative(1), relative(1)})
    KELMO_STYLE_BUILDER(min_w, (Length l), s.min_size.width = l)
    KELMO_STYLE_BUILDER(min_h, (Length l), s.min_size.height = l)
    KELMO_STYLE_BUILDER(max_w, (Length l), s.max_size.width = l)
    KELMO_STYLE_BUILDER(max_h, (Length l), s.max_size.height = l)
    KELMO_STYLE_BUILDER(aspect_ratio, (float r), s.aspect_ratio = r)

    // Padding.
    KELMO_STYLE_BUILDER(p, (Length l), s.padding = Edges<Length>::all(l))
    KELMO_STYLE_BUILDER(p_x, (Length l), s.padding.left = l; s.padding.right = l)
    KELMO_STYLE_BUILDER(p_y, (Length l), s.padding.top = l; s.padding.bottom = l)
    KELMO_STYLE_BUILDER(p_t, (Length l), s.padding.top = l)
    KELMO_STYLE_BUILDER(p_r, (Length l), s.padding.right = l)
    KELMO_STYLE_BUILDER(p_b, (Length l), s.padding.bottom = l)
    KELMO_STYLE_BUILDER(p_l, (Length l), s.padding.left = l)
    // Margin (negative allowed).
    KELMO_STYLE_BUILDER(m, (Length l), s.margin = Edges<Length>::all(l))
    KELMO_STYLE_BUILDER(m_x, (Length l), s.margin.left = l; s.margin.right = l)
    KELMO_STYLE_BUILDER(m_y, (Length l), s.margin.top = l; s.margin.bottom = l)
    KELMO_STYLE_BUILDER(m_t, (Length l), s.margin.top = l)
    KELMO_STYLE_BUILDER(m_r, (Length l), s.margin.right = l)
    KELMO_STYLE_BUILDER(m_b, (Length l), s.margin.bottom = l)
    KELMO_STYLE_BUILDER(m_l, (Length l), s.margin.left = l)

    // Position and insets.
    KELMO_STYLE_BUILDER(relative_pos, (), s.position = Position::Relative)
    KELMO_STYLE_BUILDER(absolute, (), s.position = Position::Absolute)
    KELMO_STYLE_BUILDER(inset, (Length l), s.inset = Edges<Length>::all(l))
    KELMO_STYLE_BUILDER(top, (Length l), s.inset.top = l)
    KELMO_STYLE_BUILDER(right, (Length l), s.inset.right = l)
    KELMO_STYLE_BUILDER(bottom, (Length l), s.inset.bottom = l)
    KELMO_STYLE_BUILDER(left, (Length l), s.inset.left = l)

    // Overflow.
    KELMO_STYLE_BUILDER(overflow_hidden, (), s.overflow = {Overflow::Hidden, Overflow::Hidden})
    KELMO_STYLE_BUILDER(overflow_x_hidden, (), s.overflow.x = Overflow::Hidden)
    KELMO_STYLE_BUILDER(overflow_y_hidden, (), s.overflow.y = Overflow::Hidden)
    KELMO_STYLE_BUILDER(overflow_scroll, (), s.overflow = {Overflow::Scroll, Overflow::Scroll})
    KELMO_STYLE_BUILDER(overflow_x_scroll, (), s.overflow.x = Overflow::Scroll)
    KELMO_STYLE_BUILDER(overflow_y_scroll, (), s.overflow.y = Overflow::Scroll)

    // Background, borders, corners, shadows.
    KELMO_STYLE_BUILDER(bg, (Fill f), s.background = std::move(f))
    KELMO_STYLE_BUILDER(border, (float px_width), s.border_widths = Edges<float>::all(px_width))
    KELMO_STYLE_BUILDER(border_t, (float px_width), s.border_widths.top = px_width)
    KELMO_STYLE_BUILDER(border_r, (float px_width), s.border_widths.right = px_width)
    KELMO_STYLE_BUILDER(border_b, (float px_width), s.border_widths.bottom = px_width)
    KELMO_STYLE_BUILDER(border_l, (float px_width), s.border_widths.left = px_width)
    KELMO_STYLE_BUILDER(border_color, (Hsla c), s.border_color = c)
    KELMO_STYLE_BUILDER(rounded, (Length r), s.corner_radii = Corners<Length>::all(r))
    KELMO_STYLE_BUILDER(rounded_full, (), s.corner_radii = Corners<Length>::all(px(kFullyRound)))
    KELMO_STYLE_BUILDER(rounded_tl, (Length r), s.corner_radii.top_left = r)
    KELMO_STYLE_BUILDER(rounded_tr, (Length r), s.corner_radii.top_right = r)
    KELMO_STYLE_BUILDER(rounded_br, (Length r), s.corner_radii.bottom_right = r)
    KELMO_STYLE_BUILDER(rounded_bl, (Length r), s.corner_radii.bottom_left = r)
    KELMO_STYLE_BUILDER(rounded_t, (Length r), s.corner_radii.top_left = r; s.corner_radii.top_right = r)
    KELMO_STYLE_BUILDER(rounded_b, (Length r), s.corner_radii.bottom_left = r; s.corner_radii.bottom_right = r)
    KELMO_STYLE_BUILDER(rounded_l, (Length r), s.corner_radii.top_left = r; s.corner_radii.bottom_left = r)
    KELMO_STYLE_BUILDER(rounded_r, (Length r), s.corner_radii.top_right = r; s.corner_radii.bottom_right = r)
    // Replaces every shadow.
    KELMO_STYLE_BUILDER(shadow, (std::vector<BoxShadow> shadows), s.box_shadows = std::move(shadows))
    KELMO_STYLE_BUILDER(opacity, (float o), s.opacity = o)
    KELMO_STYLE_BUILDER(transform, (Transform t), s.transform = t)
    KELMO_STYLE_BUILDER(rotate, (float deg), if (!s.transform) s.transform = Transform{}; s.transform->rotate_deg = deg)
    KELMO_STYLE_BUILDER(translate, (Point d), if (!s.transform) s.transform = Transform{}; s.transform->translate = d)
    KELMO_STYLE_BUILDER(cursor, (CursorStyle c), s.cursor = c)
    KELMO_STYLE_BUILDER(cursor_pointer, (), s.cursor = CursorStyle::PointingHand)
    KELMO_STYLE_BUILDER(cursor_text, (), s.cursor = CursorStyle::IBeam)

    // Text style, inherited by descendants.
    KELMO_STYLE_BUILDER(text_color, (Hsla c), s.text.color = c)
    KELMO_STYLE_BUILDER(text_bg, (Hsla c), s.text.background = c)
    KELMO_STYLE_BUILDER(text_size, (Length l), s.text.font_size = l)
    KELMO_STYLE_BUILDER(font_family, (std::string f), s.text.font_family = std::move(f))
    KELMO_STYLE_BUILDER(font_weight, (int weight), s.text.font_weight = weight)
    KELMO_STYLE_BUILDER(italic, (bool on = true), s.text.italic = on)
    // Absolute (px/rem) or relative (a multiple of the font size).
    KELMO_STYLE_BUILDER(line_height, (Length l), s.text.line_height = l)
    KELMO_STYLE_BUILDER(underline, (bool on = true), s.text.underline = on)
    KELMO_STYLE_BUILDER(line_through, (bool on = true), s.text.strikethrough = on)
    KELMO_STYLE_BUILDER(whitespace_nowrap, (), s.text.white_space = WhiteSpace::NoWrap)
    KELMO_STYLE_BUILDER(whitespace_normal, (), s.text.white_space = WhiteSpace::Normal)
    KELMO_STYLE_BUILDER(text_left, (), s.text.text_align = TextAlign::Left)
    KELMO_STYLE_BUILDER(text_center, (), s.text.text_align = TextAlign::Center)
    KELMO_STYLE_BUILDER(text_right, (), s.text.text_align = TextAlign::Right)
    KELMO_STYLE_BUILDER(text_ellipsis, (), s.text.text_overflow = TextOverflow::Ellipsis)
    KELMO_STYLE_BUILDER(text_clip, (), s.text.text_overflow = TextOverflow::Clip)
    KELMO_STYLE_BUILDER(line_clamp, (int lines), s.text.line_clamp = lines)
    // One line, hidden overflow, "…" at the cut.
    KELMO_STYLE_BUILDER(truncate, (),
                        s.overflow = {Overflow::Hidden, Overflow::Hidden};
                        s.text.white_space = WhiteSpace::NoWrap; s.text.text_overflow = TextOverflow::Ellipsis)
    KELMO_STYLE_BUILDER(text_style, (const TextStyleRefinement& r), s.text.refine(r))

    // Conditional building: f(Self&&) -> Self.
    template <class F>
    Self&& when(bool cond, F&& f) && {
        // f takes the element over and returns the one to continue with, which is moved back into
        // this object. It should return Self by value, as a lambda with a plain auto return type
        // does; a returned reference to the same element would make this line move the element
        // onto itself. When cond is false f isn't called, but the line is still compiled, so Self
        // must be move-assignable either way.
        if (cond) self() = std::forward<F>(f)(std::move(self()));
        // The chain continues on the object it started from, not on f's temporary, which is gone
        // by now. The assignment above has refilled whatever f moved out. Since this method is
        // rvalue-only, a named element needs std::move(d).when(...).
        return std::move(self());
    }
    // Like when, with the presence of a value as the condition and that value passed to f as a
    // second argument. T is deduced from the argument, so v must already be a std::optional; a
    // bare value or std::nullopt won't match.
    template <class T, class F>
    Self&& when_some(const std::optional<T>& v, F&& f) && {
        // The test is for presence, not truth: an optional holding 0 or false still runs f. f
        // receives the value as a const reference into v, so it must copy what it wants to keep. v
        // shouldn't refer to a member of this same element, whose contents may already have been
        // moved out when f reads the value.
        if (v) self() = std::forward<F>(f)(std::move(self()), *v);
        // With an empty v the element passes through unchanged, so the call can sit anywhere in a
        // chain.
        return std::move(self());
    }

protected:
    // Starts from the defaults in Style, such as a flex row with auto size and opacity 1, so an
    // element with no setter calls is still usable. The text part starts with its members unset,
    // which means inherit. That makes italic(false) differ from not calling italic: it stores
    // false and overrides an italic parent, while an unset member keeps the parent's value.
    // Derived classes can reach this member directly.
    Style style_;

private:
    // The downcast holds because the object really is a Self, which requires the pattern class X :
    // public Styled<X>. Passing some other element class as the argument could still compile, yet
    // the reference would then name an object of the wrong type. The result is an lvalue even
    // within an rvalue chain, so callers that return Self&& wrap it in std::move.
    Self& self() { return static_cast<Self&>(*this); }
};

}  // namespace kelmo::gui
