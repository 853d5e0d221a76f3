// The command palette over the window: scrim, box, query row, the results
// with their gliding selection marker, and the empty text.
#include <chrono>

#include "app/kit/chrome_style.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/chips.h"
#include "ui/icons.h"
#include "ui/identifier.h"
#include "ui/motion.h"
#include "ui/pill.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using std::chrono::milliseconds;

namespace {

// Fades and the selection marker use the quick curves; rows changing place and the box changing
// height share the slower slide, so they move together.
constexpr auto kQuick140 = ui::ease_out_quick(milliseconds(140));
constexpr auto kQuick145 = ui::ease_out_quick(milliseconds(145));
constexpr auto kSlide = ui::ease_out_slide(milliseconds(190));

// The theme colours looked up once per render and shared by the rows.
struct RowInk {
    Hsla title, icon, muted, hover;
};

// Draws one result as an absolutely placed row, so that it can glide to a new place when the
// results change. The index gives only the place; everything remembered between frames hangs on
// the item's own id.
Div palette_row_view(std::size_t index, const PaletteItem& item, const PaletteRowFacts& facts, float start_opacity,
                     const RowInk& ink, Window& window, WorkspaceCx& cx) {
    // The tween and element ids come from the item, not from its index. With the index as key, a
    // row that moves from place 3 to 1 would not glide, as the tween of place 1 would already be
    // at rest there.
    const std::uint64_t key = palette_item_id(item);
    const auto id = static_cast<std::int64_t>(key);
    // Rows are 36 px apart but 34 px high, which leaves a gap of 2 px; the row at index 2 sits at
    // 72. The marker and the list height use the same step and must change with it.
    const float target = static_cast<float>(index) * 36.f;
    // Start and target are equal, so a row seen for the first time stands in its place at once and
    // only later moves are animated.
    const float y = ui::tween_value(window, ElementId("pal-row-y", id), target, target, kSlide);
    const float op = ui::tween_value(window, ElementId("pal-row-op", id), start_opacity, 1, kQuick140);
    const PaletteRow row = palette_row(item, facts);
    auto text = div().flex_row().items_baseline().gap(zpx(8)).min_w(px(0)).child(
        // Titles name things (a pod, a host, a context): shortened in their middle.
        div().min_w(px(0)).truncate().text_size(zpx(13)).font_weight(500).text_color(ink.title).child(
            ui::identifier(row.title)));
    // The detail is left out when empty, so the flex gap does not add space after the title.
    if (!row.detail.empty())
        text.child(div().min_w(px(0)).truncate().text_size(zpx(11.5f)).text_color(ink.muted).child(row.detail));
    return div()
        .id(ElementId("pal-item", id))
        .absolute()
        .left(px(0))
        .right(px(0))
        .top(zpx(y))
        .h(zpx(34))
        .opacity(op)
        .flex_row()
        .items_center()
        .justify_between()
        .gap(zpx(10))
        .p_x(zpx(10))
        .rounded(zpx(9))
        .cursor_pointer()
        .hover([bg = ink.hover](Style& s) { s.background = bg; })
        .child(div()
                   .flex_row()
                   .items_center()
                   .gap(zpx(9))
                   .min_w(px(0))
                   .child(ui::icon_or_logo(row.icon, 14, ink.icon))
                   .child(std::move(text)))
        .child(div().flex_shrink_0().text_size(zpx(10.5f)).text_color(ink.muted).child(std::string(row.section)))
        .on_click(cx.listener([item](Workspace& w, const ClickEvent&, Window& win, App&, WorkspaceCx& c) {
            // The handler holds its own copy of the item, so a click runs the row that was drawn
            // even if the entries have changed since.
            w.run_palette_item(item, win, c);
        }));
}

}  // namespace

// Rebuilds the whole palette from the current entries on each render; what lasts between frames is
// in the tweens, keyed by element id, and in the workspace's own palette fields.
AnyElement Workspace::render_palette(Window& window, WorkspaceCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const float a = ui::tween_value(window, ElementId("palette-in"), 0, 1, kQuick145);
    const auto entries = palette_entries();
    const PaletteRowFacts facts = palette_row_facts();
    const std::size_t n = entries.size();
    // Entries past the limit are neither drawn nor reachable by the marker.
    const std::size_t shown = std::min(n, kPaletteRowsShown);
    // The stored selection can lie past the end once the results shrink, so it is clamped for
    // drawing only: with 3 rows shown, a selection of 7 marks row 2. The test for n == 0 comes
    // first because shown - 1 would wrap around on an unsigned zero.
    const std::size_t sel = n == 0 ? 0 : std::min(palette_selection, shown - 1);
    // The 12 px are the 6 px padding above and below the rows. Three rows give 3 * 36 + 12 = 120;
    // eleven give 408, and from twelve on the body stays at 410 and scrolls. The empty text gets a
    // fixed 64.
    const float body_target = n == 0 ? 64.f : std::min(static_cast<float>(shown) * 36.f + 12.f, 410.f);
    const float h = ui::tween_value(window, ElementId("pal-body-h"), body_target, body_target, kSlide);
    const float sel_target = static_cast<float>(sel) * 36.f;
    const float y = ui::tween_value(window, ElementId("pal-sel-y"), sel_target, sel_target, kQuick140);

    auto results = div().id("palette-results").h(zpx(h)).overflow_y_scroll().p(zpx(6)).flex_col();
    if (n > 0) {
        // At query generation 0 the rows start fully opaque, as the box itself is already fading
        // in; after that, newly appearing rows fade in by themselves.
        const float start_opacity = palette_query_generation > 0 ? 0.f : 1.f;
        const RowInk ink{theme.color(kText), theme.color(kSecondary), theme.color(kMuted), theme.color(kHoverFill)};
        // The rows are placed absolutely and add nothing to the layout, so the list needs an
        // explicit height for the results to scroll. The marker is its first child, which keeps it
        // beneath the rows.
        auto list = div()
                        .id("palette-list")
                        .relative_pos()
                        .w_full()
                        .h(zpx(static_cast<float>(shown) * 36.f))
                        .flex_shrink_0()
                        .child(div()
                                   .id("palette-marker")
                                   .absolute()
                                   .left(px(0))
                                   .right(px(0))
                                   .top(zpx(y))
                                   .h(zpx(34))
                                   .rounded(zpx(9))
                                   .bg(theme.color(kSurface)));
        for (std::size_t i = 0; i < shown; ++i)
            list.child(palette_row_view(i, entries[i], facts, start_opacity, ink, window, cx));
        results.child(std::move(list));
    } else {
        // The empty text has its own fade, separate from that of the box.
        const float op = ui::tween_value(window, ElementId("pal-empty-op"), 0, 1, kQuick140);
        results.child(div()
                          .id("palette-empty")
                          .p(zpx(16))
                          .opacity(op)
                          .text_size(zpx(13))
                          .text_color(theme.color(kMuted))
                          .child("No matching clusters, views, or resources."));
    }

    auto query_row = div()
                         .id("palette-query")
                         .flex_row()
                         .items_center()
                         .gap(zpx(10))
                         .h(zpx(40))
                         .m_x(zpx(8))
                         .m_t(zpx(8))
                         .m_b(zpx(4))
                         .p_x(zpx(14))
                         .rounded(ui::pill_radius())
                         .bg(theme.color(kSurface))
                         .child(ui::icon("search", 15, theme.color(kMuted)))
                         .child(div().flex_1().min_w(px(0)).child(palette_input))
                         .child(ui::key_hint("ESC", theme));

    // A left press inside the box is stopped here; otherwise it would reach the backdrop's handler
    // and close the palette before a row's click could complete.
    auto box = div()
                   .id("palette-modal")
                   .w(zpx(580))
                   .opacity(a)
                   .bg(theme.color(4))
                   .border(1)
                   .border_color(theme.color(8))
                   .rounded(rem(theme.radius))
                   .overflow_hidden()
                   .flex_col()
                   .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
                   .child(std::move(query_row))
                   .child(std::move(results));

    // The scrim's strength follows the same opening value as the box: halfway through, at a = 0.5,
    // its factor is 0.18 of the final 0.36.
    return div()
        .id("palette-backdrop")
        .absolute()
        .inset(px(0))
        .occlude()
        .bg(ui::alpha_times(theme.color(14), 0.36f * a))
        .flex()
        .flex_col()
        .items_center()
        .p_t(zpx(86))
        .on_mouse_down(MouseButton::Left,
                       cx.listener([](Workspace& w, const MouseDownEvent&, Window& win, App&, WorkspaceCx& c) {
                           // Only the flag is cleared here, and the notify makes the workspace
                           // render again without the palette. Stopping the press keeps it from
                           // acting on what lies behind.
                           w.palette_open = false;
                           win.stop_propagation();
                           c.notify();
                       }))
        .child(std::move(box));
}

}  // namespace kelmo::app
