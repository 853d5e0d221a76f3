/*
 * Builds the floating bar of actions for a table's ticked rows, or nothing when fewer than two are
 * ticked. The count it shows comes with the input, while the rows themselves are fetched through
 * in.ticked_rows only on a click, so an action works on what is ticked at that moment. Restart and
 * delete need a writable view of a fitting kind; copy and clear are in every bar. A button whose
 * callback is unset is still drawn but gets no click handler.
 */
#include "app/views/table/bulk_bar.h"

#include <fmt/format.h>

#include <chrono>

#include "app/views/table/table_style.h"
#include "gui/gui.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/pill.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Indexes for theme.color, so they have to stay in step with the theme's own colour order.
constexpr int kInverseSurface = 14, kInverseText = 16, kInverseMuted = 17, kInverseBorder = 18, kDanger = 21;

// One colour serves the icon, the label and the background; rest and hover are the background's
// opacity in each state, for example 0.10 rising to 0.18. pad is in rem.
Div bulk_button(const char* id, const char* icon, std::string label, Hsla colour, float rest, float hover, float pad) {
    return div()
        .id(id)
        .flex_row()
        .items_center()
        .gap(rem(0.3125f))
        .h(rem(1.625f))
        .p_x(rem(pad))
        .rounded(ui::pill_radius())
        .bg(ui::alpha_times(colour, rest))
        .text_color(colour)
        .text_size(rem(0.75f))
        .font_weight(500)
        .whitespace_nowrap()
        .cursor_pointer()
        .hover([c = ui::alpha_times(colour, hover)](Style& s) { s.background = c; })
        .child(ui::icon(icon, 12, colour))
        .child(std::move(label));
}

}  // namespace

// There is no singular form, since bulk_bar calls this only with two rows or more.
std::string bulk_delete_label(kube::ResourceKind kind, std::size_t count) {
    if (kind == kube::ResourceKind::Pods) return fmt::format("Kill {} Pods", count);
    return fmt::format("Delete {}", count);
}

// The newline goes before each name but the first, so "a" and "b" give two lines with none
// trailing, and no rows give an empty string.
std::string joined_names(const std::vector<kube::ResourceRow>& rows) {
    std::string out;
    for (const auto& row : rows) {
        if (!out.empty()) out.push_back('\n');
        out += row.name;
    }
    return out;
}

std::optional<AnyElement> bulk_bar(const BulkBarInput& in, const ui::KelmoTheme& theme, Window& window) {
    if (in.count < 2) return std::nullopt;
    const float entry = ui::tween_value(window, ElementId("bulk-bar-in"), 0.f, 1.f,
                                        ui::ease_out_quick(std::chrono::milliseconds(145)));
    const std::size_t n = in.count;
    // Copies the callback, as the click comes after in may be gone, and returns no rows when it is
    // unset. The handlers below each hold their own copy.
    auto rows = [f = in.ticked_rows] { return f ? f() : std::vector<kube::ResourceRow>{}; };
    const Hsla ink = theme.color(kInverseText);
    // occlude and the stopped mouse and wheel events keep a click or scroll on the pill from also
    // acting on the table beneath it.
    auto pill = div()
                    .id("bulk-pill")
                    .occlude()
                    .flex_row()
                    .items_center()
                    .gap(rem(0.375f))
                    .h(rem(2.375f))
                    .p_x(rem(0.5f))
                    .rounded(ui::pill_radius())
                    .bg(theme.color(kInverseSurface))
                    .border(1)
                    .border_color(theme.color(kInverseBorder))
                    .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
                    .on_mouse_up(MouseButton::Left, [](const MouseUpEvent&, Window& w, App&) { w.stop_propagation(); })
                    .on_scroll_wheel([](const ScrollWheelEvent&, Window& w, App&) { w.stop_propagation(); })
                    .child(div()
                               .id("bulk-count")
                               .p_l(rem(0.5f))
                               .p_r(rem(0.25f))
                               .font_family(kUiFont)
                               .font_weight(500)
                               .text_size(rem(0.78125f))
                               .text_color(ink)
                               .whitespace_nowrap()
                               .child(fmt::format("{} selected", n)));
    if (in.writable && is_restartable_kind(in.view_kind)) {
        auto restart = bulk_button("bulk-restart-btn", "rotate-clockwise-2", "Restart", ink, 0.10f, 0.18f, 0.625f);
        if (in.on_restart)
            restart.on_click([f = in.on_restart, rows](const ClickEvent&, Window&, App&) {
                f(namespaced_targets_from_rows(rows()));
            });
        pill.child(std::move(restart));
    }
    auto copy = bulk_button("bulk-copy-btn", "copy", "Copy Names", ink, 0.10f, 0.18f, 0.625f);
    if (in.on_copy)
        copy.on_click([f = in.on_copy, rows](const ClickEvent&, Window&, App&) {
            // Fetched once, so the names and the count handed on agree even if the ticks changed
            // after the bar was drawn.
            const auto ticked = rows();
            f(joined_names(ticked), ticked.size());
        });
    pill.child(std::move(copy));
    if (in.writable && is_deletable_kind(in.view_kind)) {
        auto del = bulk_button("bulk-kill-btn", "trash", bulk_delete_label(in.view_kind, n), theme.color(kDanger), 0.22f,
                               0.34f, 0.6875f);
        // The label shows the count at drawing time, but the targets come from the rows ticked at
        // the click.
        if (in.on_delete)
            del.on_click([f = in.on_delete, rows](const ClickEvent&, Window&, App&) { f(action_targets_from_rows(rows())); });
        pill.child(std::move(del));
    }
    auto clear = div()
                     .id("bulk-clear-btn")
                     .size(rem(1.5f))
                     .rounded(ui::pill_radius())
                     .flex_row()
                     .items_center()
                     .justify_center()
                     .cursor_pointer()
                     .hover([c = ui::alpha_times(ink, 0.14f)](Style& s) { s.background = c; })
                     .child(ui::icon("x", 12, theme.color(kInverseMuted)));
    if (in.on_clear) clear.on_click([f = in.on_clear](const ClickEvent&, Window&, App&) { f(); });
    pill.child(std::move(clear));
    // The wrapper spans the full width only to centre the pill. In a paged table it sits 2.75 rem
    // higher, at 3.625 instead of 0.875, and its opacity follows the 145 ms entry tween.
    return AnyElement(div()
                          .id("bulk-action-bar")
                          .absolute()
                          .left(px(0))
                          .right(px(0))
                          .bottom(rem(in.paged ? 3.625f : 0.875f))
                          .flex_row()
                          .justify_center()
                          .opacity(entry)
                          .child(std::move(pill)));
}

}  // namespace kelmo::app
