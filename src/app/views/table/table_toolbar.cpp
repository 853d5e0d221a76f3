/*
 * Turns one TableToolbarInput into the row of controls above a table, with no state kept in the
 * code itself. table_toolbar samples the two group-by animations first, then adds the search box,
 * the restore button if columns are hidden and the group-by control unless the input is narrow;
 * namespace_chip is built apart, for a caller to place. Each click handler captures a copy of its
 * callback, so it needs neither the input nor the theme once the build is over. What lasts from
 * frame to frame sits in the window: animation values under their element ids, and the pill's
 * painted bounds under group_pill_key().
 */
#include "app/views/table/table_toolbar.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "app/views/table/table_style.h"
#include "app/workspace/open_popover.h"
#include "gui/gui.h"
#include "gui/window.h"
#include "kube/filter/resource_filter.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/pill.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Theme colour index of the resting fill: the search box, the namespace chip, and the group-by
// control while it is grouped or open.
constexpr int kSurface = 3;
// Theme colour index of the fill under the pointer.
constexpr int kHover = 12;

// One faint copy of a blurred label: its offset in px at full blur and its share of the ink's
// opacity.
struct Kernel {
    float dx, dy, weight;
};
// The offsets mirror each other around zero on both axes, so the smear doesn't shift the label.
// They reach 6.5 px up and down but only 1.2 px sideways, which makes the blur look vertical. The
// weights add up to 1.21 and shrink with distance from the centre.
constexpr std::array<Kernel, 14> kBlurKernel{{{0.0f, -6.5f, 0.055f},
                                              {-1.0f, -4.6f, 0.075f},
                                              {1.0f, -4.6f, 0.075f},
                                              {-0.8f, -2.8f, 0.095f},
                                              {0.8f, -2.8f, 0.095f},
                                              {-1.2f, -1.2f, 0.105f},
                                              {1.2f, -1.2f, 0.105f},
                                              {-1.2f, 1.2f, 0.105f},
                                              {1.2f, 1.2f, 0.105f},
                                              {-0.8f, 2.8f, 0.095f},
                                              {0.8f, 2.8f, 0.095f},
                                              {-1.0f, 4.6f, 0.075f},
                                              {1.0f, 4.6f, 0.075f},
                                              {0.0f, 6.5f, 0.055f}}};

// Replaces the colour's alpha and does not scale it, so a caller that wants the ink's own alpha to
// count must multiply it in first, as blurred_label does.
Hsla with_alpha(Hsla c, float a) {
    c.a = std::clamp(a, 0.f, 1.f);
    return c;
}

// Lays out icon, input, badge and clear button in a box of fixed width; the input takes whatever
// the other three leave.
AnyElement search_box(const TableToolbarInput& in, const ui::KelmoTheme& theme) {
    auto box = div()
                   .flex_row()
                   .items_center()
                   .gap(rem(0.375f))
                   .w(rem(15))
                   .h(rem(2))
                   .flex_shrink_0()
                   .p_x(rem(0.6875f))
                   .rounded(ui::pill_radius())
                   .bg(theme.color(kSurface))
                   .child(ui::icon("search", 13, theme.color(kMutedText)).flex_shrink_0());
    // The zero minimum lets the field shrink below the width of its content when the badge and the
    // clear button appear.
    auto field = div().flex_1().min_w(px(0));
    // Without a callback the empty field still fills the space, which keeps the badge and the
    // clear button at the right end.
    if (in.filter_field) field.child(in.filter_field());
    box.child(std::move(field));
    // The mode is parsed again from the text on each build, so the badge can't lag behind the
    // filter.
    if (auto badge = filter_badge_for(in.filter_text)) {
        box.child(div()
                      .id("filter-mode-badge")
                      .flex_row()
                      .items_center()
                      .h(rem(1.125f))
                      .p_x(rem(0.375f))
                      .rounded(rem(0.3125f))
                      .flex_shrink_0()
                      .bg(badge->background)
                      .text_color(badge->ink)
                      .font_family(kUiFont)
                      .font_weight(700)
                      .text_size(rem(0.625f))
                      .line_height(rem(0.75f))
                      .child(std::string(badge->label)));
    }
    // Tests the raw text and not the badge: a plain filter has no badge but must still be
    // clearable.
    if (!in.filter_text.empty()) {
        auto clear = div()
                         .id("clear-filter-btn")
                         .flex_shrink_0()
                         .flex_row()
                         .items_center()
                         .cursor_pointer()
                         .child(ui::icon("x", 12, theme.color(kMutedText)));
        // The handler runs after this build, when `in` may be gone, hence the copy of the
        // function. Without a callback the icon is drawn but does nothing.
        if (in.on_clear_filter) clear.on_click([f = in.on_clear_filter](const ClickEvent&, Window&, App&) { f(); });
        box.child(std::move(clear));
    }
    return box;
}

// Expects at least one of the two hidden counts to be above zero; with both at zero the pill would
// have an empty label. table_toolbar checks this before the call.
AnyElement restore_button(const TableToolbarInput& in, const ui::KelmoTheme& theme) {
    const Hsla text = theme.color(kText);
    auto button = div()
                      .id("restore-cols-btn")
                      .flex_row()
                      .items_center()
                      .gap(rem(0.25f))
                      .h(rem(2))
                      .flex_shrink_0()
                      .p_x(rem(0.625f))
                      .rounded(ui::pill_radius())
                      .bg(theme.color(kSoftFill))
                      .text_size(rem(0.75f))
                      .text_color(theme.color(kMutedText))
                      .cursor_pointer()
                      .hover([hover = theme.color(kHover), text](Style& s) {
                          // Both colours were captured by value, because the hover style is
                          // applied after the theme reference may have ended.
                          s.background = hover;
                          s.text.color = text;
                      })
                      .child(ui::icon("plus", 11, theme.color(kMutedText)))
                      .child(restore_columns_label(in.hidden_count, in.width_hidden_count));
    // The view kind is captured with the callback, so a click restores the columns of the table
    // this button was drawn for.
    if (in.on_restore_columns)
        button.on_click([f = in.on_restore_columns, kind = in.view_kind](const ClickEvent&, Window&, App&) { f(kind); });
    return button;
}

// The value at rest, as wide as its text. It shares its id and its 1.125 rem height with the
// cross-fade box that stands in for it, so the pill's height stays the same when one replaces the
// other.
AnyElement steady_label(std::string_view label, const ui::KelmoTheme& theme) {
    return div()
        .id("group-by-value")
        .h(rem(1.125f))
        .flex_row()
        .items_center()
        .whitespace_nowrap()
        .text_size(rem(0.78125f))
        .font_weight(500)
        .text_color(theme.color(kText))
        .child(std::string(label));
}

// `chevron` runs from 0 (closed) to 1 (open) and turns the arrow by up to 180 degrees; `p` is the
// progress of the label change, from 0 (old label) to 1 (new label).
AnyElement group_by_control(const TableToolbarInput& in, const ui::KelmoTheme& theme, float chevron, float p) {
    const bool grouped = in.group_by.tag != kube::GroupBy::Tag::None;
    const Hsla muted = theme.color(kMutedText);
    const Hsla hover = theme.color(kHover);
    AnyElement value = steady_label(in.group_by_label, theme);
    // Cross-fades only while the change is still running and the texts differ; past 0.995 the
    // steady label takes over and the box returns to its natural width.
    if (p < 0.995f && in.group_by_label != in.previous_group_label) {
        const float width = group_label_box_width(in.group_by_label, in.previous_group_label);
        // Zero at both ends and 1 halfway. At p = 0.25 the inner term is 0.5 and the blur about
        // 0.66: the exponent below 1 makes it rise early. p must stay within 0 to 1, since a
        // negative base would give NaN.
        const float blur = std::pow(1 - std::abs(2 * p - 1), 0.6f);
        // Both labels are absolutely placed and add nothing to the box's size, so width and height
        // are set here and the overflow is clipped. They travel upwards 18 px apart: at p = 0.25
        // the old one is at -4.5 px with opacity 0.79, the new one at 13.5 px with 0.38.
        value = div()
                    .id("group-by-value")
                    .relative_pos()
                    .w(pxr(width))
                    .h(rem(1.125f))
                    .flex_shrink_0()
                    .overflow_hidden()
                    .child(blurred_label(in.previous_group_label, -18 * p, 18, std::pow(1 - p, 0.8f), blur, theme))
                    .child(blurred_label(in.group_by_label, 18 * (1 - p), 18, std::pow(p, 0.7f), blur, theme));
    }
    auto pill = div()
                    .id("group-by-btn")
                    .flex_row()
                    .items_center()
                    .gap(rem(0.375f))
                    .h_full()
                    .p_x(rem(0.625f))
                    .rounded(ui::pill_radius())
                    .cursor_pointer()
                    .whitespace_nowrap()
                    .hover([hover](Style& s) { s.background = hover; })
                    .child(ui::icon("layers", 12.5f, grouped ? theme.color(kText) : muted))
                    .child(div().text_size(rem(0.78125f)).text_color(muted).child("Group by:"))
                    .child(std::move(value))
                    .child(ui::icon("chevron-down", 12, muted).rotate(chevron * 180.f));
    if (in.on_toggle_group_menu)
        pill.on_click([f = in.on_toggle_group_menu](const ClickEvent&, Window&, App&) { f(); });
    // The pill opens its menu at one press; another popover's backdrop, which closes on any press,
    // covers it while open. The pill's rule is the more specific and holds: the backdrop reads where
    // the pill is painted to open the group-by menu with the same press.
    pill.relative_pos().child(canvas(
                                  [](Bounds b, Window& w, App&) {
                                      // The frame count stored with the bounds lets a reader tell
                                      // a pill painted just now from a rectangle left by an
                                      // earlier frame. The canvas fills the pill, so its bounds
                                      // are the pill's.
                                      w.element_state<PaintedPill>(group_pill_key()) = {b, w.frame_count()};
                                  },
                                  [](Bounds, Window&, App&) {})
                                  .absolute()
                                  .top(px(0))
                                  .left(px(0))
                                  .size_full());
    // The padding of 0.125 rem on each side leaves 1.75 rem of the 2 rem height for the pill,
    // which fills it.
    auto group = div()
                     .id("group-by-control")
                     .flex_row()
                     .items_center()
                     .gap(rem(0.125f))
                     .p(rem(0.125f))
                     .h(rem(2))
                     .flex_shrink_0()
                     .rounded(ui::pill_radius())
                     .bg(in.group_menu_open || grouped ? theme.color(kSurface) : theme.color(kSoftFill))
                     .child(std::move(pill));
    // The clear button is a sibling of the pill and not its child, so a click on it isn't also a
    // click on the pill that toggles the menu.
    if (grouped) {
        auto clear = div()
                         .id("group-by-clear-btn")
                         .flex_row()
                         .items_center()
                         .justify_center()
                         .size(rem(1.625f))
                         .flex_shrink_0()
                         .rounded(ui::pill_radius())
                         .cursor_pointer()
                         .hover([hover](Style& s) { s.background = hover; })
                         .child(ui::icon("x", 11.5f, muted));
        if (in.on_clear_group_by)
            clear.on_click([f = in.on_clear_group_by](const ClickEvent&, Window&, App&) { f(); });
        group.child(std::move(clear));
    }
    return group;
}

}  // namespace

// Decides in three steps: no label means no badge, an invalid filter is red whatever its mode, and
// only then does the mode pick the colour.
std::optional<FilterBadge> filter_badge_for(std::string_view filter_text) {
    const auto filter = kube::ResourceFilter::parse(filter_text);
    const std::string_view label = kube::filter_badge(filter);
    const Hsla white = rgb(0xffffff);
    if (label.empty()) return std::nullopt;
    if (filter.invalid) return FilterBadge{label, rgb(0xe5484d), white};
    switch (filter.mode) {
        case kube::FilterMode::Fuzzy: return FilterBadge{label, rgb(0x3b6ff5), white};
        case kube::FilterMode::LabelSelector: return FilterBadge{label, rgb(0x16a34a), white};
        // Dark ink here, because white would hardly be readable on yellow.
        case kube::FilterMode::Negated: return FilterBadge{label, rgb(0xf5c518), rgb(0x111111)};
        // A mode without a colour of its own gets no badge, even if it came with a label.
        default: return std::nullopt;
    }
}

std::optional<AnyElement> namespace_chip(const TableToolbarInput& in, const ui::KelmoTheme& theme) {
    // Only a missing scope drops the chip; a scope holding an empty string would still show as
    // "ns:".
    if (!in.namespace_scope) return std::nullopt;
    auto chip = div()
                    .id("clear-ns-chip")
                    .flex_row()
                    .items_center()
                    .gap(rem(0.3125f))
                    .p_y(rem(0.15625f))
                    .p_x(rem(0.5625f))
                    .rounded(ui::pill_radius())
                    .bg(theme.color(kSurface))
                    .hover([h = theme.color(kHover)](Style& s) { s.background = h; })
                    .font_family(kUiFont)
                    .text_size(rem(0.71875f))
                    .text_color(theme.color(kText))
                    .whitespace_nowrap()
                    .cursor_pointer()
                    .child("ns:" + *in.namespace_scope)
                    .child(ui::icon("x", 11, theme.color(kMutedText)));
    // The whole chip is the click target, not just its icon.
    if (in.on_clear_namespace) chip.on_click([f = in.on_clear_namespace](const ClickEvent&, Window&, App&) { f(); });
    return AnyElement(std::move(chip));
}

AnyElement table_toolbar(const TableToolbarInput& in, const ui::KelmoTheme& theme, Window& window) {
    // Both animations are sampled every frame, also while the control is left out.
    const float chevron = ui::tween_value(window, ElementId("group-by-chev"), in.group_menu_open ? 1.f : 0.f,
                                          in.group_menu_open ? 1.f : 0.f, ui::ease_out_quick(std::chrono::milliseconds(140)));
    // The id includes the resource kind, so each kind has its own progress. The change counter is
    // passed along with it because the label alone can't tell a repeated change from none.
    const float p = ui::entrance_progress(window,
                                          ElementId("group-by-blur", static_cast<std::int64_t>(kube::kind_byte(in.view_kind))),
                                          in.group_by_changes, ui::ease_out_slide(std::chrono::milliseconds(300)));
    // A table narrower than its controls puts the group-by pill on a line of its own rather than cutting it.
    auto bar = div()
                   .id("table-toolbar")
                   .flex_row()
                   .flex_wrap()
                   .justify_end()
                   .items_center()
                   .gap(rem(0.5f))
                   .min_w(px(0))
                   .child(search_box(in, theme));
    // Either count alone is enough to show the button.
    if (in.hidden_count + in.width_hidden_count > 0) bar.child(restore_button(in, theme));
    if (!in.narrow) bar.child(group_by_control(in, theme, chevron, p));
    return bar;
}

// The cases with a single count come before the combined text, so no label ever mentions a zero: 0
// and 3 give "3 hidden by width".
std::string restore_columns_label(std::size_t hidden, std::size_t by_width) {
    if (by_width == 0) return hidden == 0 ? std::string() : fmt::format("{} hidden", hidden);
    if (hidden == 0) return fmt::format("{} hidden by width", by_width);
    return fmt::format("{} hidden, {} by width", hidden, by_width);
}

// Estimates 7.4 px per byte plus 4 instead of measuring, and uses the longer label so the width
// holds still during the fade. Nine bytes give 70.6 px; up to four bytes end at the floor of 38,
// sixteen or more at the cap of 120. Sizes are in bytes, so a non-ASCII character counts more than
// once.
float group_label_box_width(std::string_view label, std::string_view previous) {
    const auto n = static_cast<float>(std::max(label.size(), previous.size()));
    return std::clamp(7.4f * n + 4.f, 38.f, 120.f);
}

// Draws the text as up to 14 faint copies with one sharp copy over them; `blur` moves the ink from
// the sharp copy to the faint ones.
AnyElement blurred_label(std::string_view text, float top, float height, float opacity, float blur,
                         const ui::KelmoTheme& theme) {
    const Hsla ink = theme.color(kText);
    auto box = div()
                   .absolute()
                   .left(px(0))
                   .right(px(0))
                   .top(pxr(top))
                   .h(pxr(height))
                   .flex_row()
                   .items_center()
                   .whitespace_nowrap()
                   .text_size(rem(0.78125f))
                   .font_weight(500);
    // Skips all 14 copies when they would be too faint or too close together to notice.
    if (opacity > 0.02f && blur > 0.02f) {
        // Offset and alpha both scale with the blur, so the copies draw together and fade out as
        // it falls to zero.
        for (const auto& k : kBlurKernel)
            box.child(div()
                          .absolute()
                          .left(pxr(k.dx * blur))
                          .top(pxr(k.dy * blur))
                          .h(pxr(height))
                          .flex_row()
                          .items_center()
                          .text_color(with_alpha(ink, k.weight * blur * opacity * ink.a))
                          .child(std::string(text)));
    }
    // The sharp copy keeps a tenth of its opacity at full blur and all of it at none: opacity 0.8
    // with blur 0.5 gives 0.8 × 0.55 = 0.44.
    const float a = std::clamp(opacity * (1 - 0.9f * blur), 0.f, 1.f);
    if (a > 0.02f) box.child(div().text_color(with_alpha(ink, a * ink.a)).child(std::string(text)));
    return box;
}

}  // namespace kelmo::app
