/*
 * Builds the pager under the rows as one div tree from a TablePaging and the theme, and keeps no
 * state of its own. paging_bar puts the range text and the size chips on the left and the page
 * buttons round a page label on the right, and works out from shown_page and page_count which
 * buttons are enabled. A click only calls a callback from TablePaging, so the bar changes when it
 * is built again with new values. Pages count from 0 in the data and from 1 in the label, while
 * row numbers count from 1 in both.
 */
#include "app/views/table/paging_bar.h"

#include <fmt/format.h>

#include "app/views/table/resource_table_view.h"
#include "app/views/table/table_style.h"
#include "gui/gui.h"
#include "ui/icons.h"
#include "ui/pill.h"

namespace kelmo::app {

using namespace gui;

namespace {

constexpr int kSurface = 3;
constexpr int kFaint = 10;
constexpr int kHover = 12;

Hsla faded(Hsla c) {
    c.a = std::clamp(c.a * 0.4f, 0.f, 1.f);
    return c;
}

// One of First, Prev, Next, Last.
Div page_button(const char* id, bool enabled, bool framed, const ui::KelmoTheme& theme) {
    // enabled decides looks only: the ink, the pointer and the hover fill. paging_bar attaches the
    // click handler under the same condition, and the two must stay in step or a faded button
    // would react.
    const Hsla ink = enabled ? theme.color(kText) : faded(theme.color(kMutedText));
    auto b = div()
                 .id(id)
                 .flex_row()
                 .items_center()
                 .justify_center()
                 .h(rem(1.625f))
                 .rounded(ui::pill_radius())
                 .font_family(kUiFont)
                 .whitespace_nowrap()
                 .text_color(ink);
    if (framed) {
        b.p_x(rem(0.5625f)).gap(rem(0.25f)).bg(theme.color(kSurface)).text_size(rem(0.75f)).font_weight(500);
    } else {
        b.p_x(rem(0.5f)).text_size(rem(0.71875f));
    }
    if (enabled) {
        b.cursor_pointer();
        // A framed button already rests on kSurface, so its hover needs another fill than the
        // unframed one, which has none at rest.
        b.hover([fill = theme.color(framed ? kHover : kFaint)](Style& s) { s.background = fill; });
    }
    // Returned as a Div, not an AnyElement, so that the caller can still add the label, the
    // chevron and the click handler.
    return b;
}

}  // namespace

std::string paging_range_text(const TablePaging& p) {
    // Rows count from 1, so a first row of 0 means the page holds no row, and a first past the
    // last is no range either; both fall through to the plain total. A page with one row passes,
    // as 7 to 7.
    if (p.first_shown_row >= 1 && p.first_shown_row <= p.last_shown_row)
        return fmt::format("Showing {}\u2013{} of {}", format_thousands(p.first_shown_row),
                           format_thousands(p.last_shown_row), format_thousands(p.row_count));
    return format_thousands(p.row_count) + " items";
}

AnyElement page_size_chip(std::uint64_t size, const TablePaging& paging, const ui::KelmoTheme& theme) {
    // A page_size that is not among the offered sizes matches no chip, and then none is drawn as
    // chosen.
    const bool current = size == paging.page_size;
    const Hsla text = theme.color(kText);
    const Hsla fill = theme.color(kHover);
    auto chip = div()
                    .id(ElementId("page-sz", static_cast<std::int64_t>(size)))
                    .p_x(rem(0.46875f))
                    .p_y(rem(0.125f))
                    .rounded(ui::pill_radius())
                    .font_family(kUiFont)
                    .text_size(rem(0.6875f))
                    .font_weight(current ? 500 : 400)
                    .text_color(current ? text : theme.color(kMutedText))
                    // A chip keeps its number on one line: squeezed, it broke "100" into a digit a line.
                    .whitespace_nowrap()
                    .flex_shrink_0()
                    .cursor_pointer()
                    .hover([text, fill](Style& s) {
                        s.text.color = text;
                        s.background = fill;
                    })
                    .child(std::to_string(size));
    if (current) chip.bg(fill);
    // The callback and the size are copied into the handler because the click comes after this
    // call has returned. The current chip stays clickable and passes its size again; without a
    // callback a chip is drawn but does nothing.
    if (paging.on_page_size)
        chip.on_click([f = paging.on_page_size, size](const ClickEvent&, Window&, App&) { f(size); });
    return chip;
}

AnyElement paging_bar(const TablePaging& p, const ui::KelmoTheme& theme) {
    auto sizes = div()
                     .id("page-size-group")
                     .flex_row()
                     .items_center()
                     .gap(rem(0.125f))
                     .p(rem(0.125f))
                     .flex_shrink_0()
                     .rounded(ui::pill_radius())
                     .bg(theme.color(kSurface));
    for (std::uint64_t size : {100u, 250u, 500u}) sizes.child(page_size_chip(size, p, theme));
    // Where the bar is narrow (900 px wide with a long count) the range text gives way, cut with an
    // ellipsis; the picker and the page buttons keep their size.
    auto left = div()
                    .flex_row()
                    .items_center()
                    .gap(rem(0.625f))
                    .min_w(px(0))
                    .flex_shrink()
                    .child(div()
                               .id("page-range")
                               .min_w(px(0))
                               .font_family(kUiFont)
                               .text_size(rem(0.75f))
                               .text_color(theme.color(kMutedText))
                               .truncate()
                               .child(paging_range_text(p)))
                    .child(std::move(sizes));

    const bool back = p.shown_page != 0;
    // Adding 1 on the left, not subtracting on the right, keeps the unsigned count from wrapping:
    // a page_count of 0 gives 1 < 0, which is false. Of 13 pages, page 11 gives 12 < 13 and can go
    // on, page 12 gives 13 < 13 and cannot.
    const bool ahead = p.shown_page + 1 < p.page_count;
    const Hsla on = theme.color(kText);
    const Hsla off = faded(theme.color(kMutedText));
    auto first = page_button("page-first-btn", back, false, theme).child("First");
    auto prev = page_button("page-prev-btn", back, true, theme).child(ui::icon("chevron-left", 12, back ? on : off));
    if (!p.compact) prev.child("Prev");
    auto next = page_button("page-next-btn", ahead, true, theme);
    if (!p.compact) next.child("Next");
    // Added after the word, so the chevron stands at the outer end, as Prev's does on the other
    // side.
    next.child(ui::icon("chevron-right", 12, ahead ? on : off));
    auto last = page_button("page-last-btn", ahead, false, theme).child("Last");
    if (back && p.on_first_page) first.on_click([f = p.on_first_page](const ClickEvent&, Window&, App&) { f(); });
    // The callback gets the page now shown, not the target; the step back is left to the receiver.
    if (back && p.on_page_before)
        prev.on_click([f = p.on_page_before, n = p.shown_page](const ClickEvent&, Window&, App&) { f(n); });
    if (ahead && p.on_page_after)
        next.on_click([f = p.on_page_after, n = p.shown_page](const ClickEvent&, Window&, App&) { f(n); });
    // Last reuses the page-before callback with page_count as its start: of 13 pages numbered 0 to
    // 12, the one before 13 is 12, the last.
    if (ahead && p.on_page_before)
        last.on_click([f = p.on_page_before, n = p.page_count](const ClickEvent&, Window&, App&) { f(n); });
    auto right = div()
                     .flex_row()
                     .items_center()
                     .flex_shrink_0()
                     .gap(rem(0.25f));
    if (!p.compact) right.child(std::move(first));
    right.child(std::move(prev))
        .child(div()
                   .id("page-label")
                   .p_x(rem(0.5f))
                   .font_family(kUiFont)
                   .text_size(rem(0.75f))
                   .text_color(theme.color(kMutedText))
                   .whitespace_nowrap()
                   .child(fmt::format("Page {} of {}", format_thousands(p.shown_page + 1),
                                      format_thousands(p.page_count))))
        .child(std::move(next));
    // In compact form first and last are still built but not added, so their click handlers go
    // with them.
    if (!p.compact) right.child(std::move(last));
    return div()
        .id("table-paging")
        .flex_row()
        .items_center()
        .justify_between()
        .gap(rem(0.625f))
        .h(rem(2.375f))
        .flex_shrink_0()
        .m_t(rem(0.25f))
        .m_r(rem(0.5f))
        .m_b(rem(0.5f))
        .m_l(rem(0.5f))
        .p_x(rem(0.75f))
        .rounded(ui::pill_radius())
        .bg(theme.color(kPanel))
        .child(std::move(left))
        .child(std::move(right));
}

}  // namespace kelmo::app
