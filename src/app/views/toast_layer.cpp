/*
 * Draws the toasts as cards in the lower right corner and wires their buttons to the workspace.
 * Each build measures the list, asks the geometry functions for every card's target and eases the
 * drawn values towards it through tweens kept in the window. Hovering the stack is reported to the
 * workspace, and its pointer state selects the deck or the column in a build. Click handlers carry
 * a toast's id and not a reference, since the list can change before the click.
 */
#include "app/views/toast_layer.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "app/views/toast_geometry.h"
#include "app/workspace/workspace.h"
#include "gui/clipboard.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using std::chrono::milliseconds;

namespace {

// Eases moves between deck and column: stack height, card size, position, content opacity and
// shade.
constexpr auto kSlide = ui::ease_out_slide(milliseconds(190));
// Eases only a card's appearing and vanishing.
constexpr auto kEnter = ui::ease_out_quick(milliseconds(200));

// Turns px at zoom 1 into rem, so the layer grows with the window's rem size: 24 becomes 1.5 rem.
DefiniteLength zpx(float px) { return rem(px / 16.0f); }

// The card's look: red for failures, else the check. Every raiser says its
// toast's kind, so the words decide nothing: guessed from them, a success
// naming an object "error-page" was drawn as a failure, and a refusal
// ("Read-only") as a success. No raiser reports a warning.
std::pair<const char*, Hsla> toast_mark(const Toast& t, const ui::KelmoTheme& theme) {
    if (t.error) return {"alert-triangle", theme.color(21)};
    return {"check", theme.color(16)};
}

// The id has to be unique in the window, so callers append the toast's id. The 22 px size is part
// of the sum in toast_natural_width and must change together with it.
Div round_button(std::string id, const char* glyph, const ui::KelmoTheme& theme) {
    const Hsla fg = theme.color(16);
    return div()
        .id(std::move(id))
        .size(zpx(22))
        .rounded(zpx(999))
        .flex_shrink_0()
        .flex()
        .items_center()
        .justify_center()
        .bg(ui::alpha_times(fg, 0.10f))
        .hover([fg](Style& s) { s.background = ui::alpha_times(fg, 0.18f); })
        .cursor_pointer()
        .child(ui::icon(glyph, 11.5f, fg));
}

}  // namespace

ToastLayer build_toast_layer(Workspace& ws, Window& window, Context<Workspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const auto& list = ws.toasts.toasts();
    const bool expanded = ws.toasts.pointer_over();
    // A rem of 20 px gives 1.25. Text is measured at this scale, but the widths come back at zoom
    // 1, so zpx doesn't scale them twice.
    const float scale = window.rem_size() / 16.0f;
    const auto widths = measure_toast_widths(list, scale, cx.app().text_system());
    const auto targets = toast_card_targets(list, widths, expanded);
    const std::size_t live = ws.toasts.live_ids().size();

    const float target_h = toast_stack_height(live, expanded);
    float h = ui::tween_value(window, ElementId("toast-stack-h"), target_h, target_h, kSlide);
    // Opening takes the full height at once, so the hover area already covers the cards while they
    // slide out; closing follows the tween down.
    if (expanded) h = std::max(h, target_h);
    // The widest natural width, so the stack has room for each card when fanned out. An empty list
    // has no maximum to dereference, hence the check.
    const float stack_w = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());

    auto stack = div()
                     .id("kelmo-toasts")
                     .absolute()
                     .right(zpx(18))
                     .bottom(zpx(18))
                     .w(zpx(stack_w))
                     .h(zpx(h))
                     .on_hover(cx.listener([](Workspace& w, bool over, Window&, App&, Context<Workspace>& c) {
                         w.set_toasts_hovered(c, over);
                     }));

    // Goes in list order, so newer cards are added later and lie over the older ones.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Toast& t = list[i];
        const ToastCardTarget& g = targets[i];
        // Tweens are keyed by toast id and not by position: when a toast leaves the list, its
        // neighbours keep their own animations.
        const auto key = static_cast<std::int64_t>(t.id);
        // Start and target are the same here and in the next five tweens, so a new card takes its
        // place directly and moves only when a later build changes the target.
        const float width = ui::tween_value(window, ElementId("toast-w", key), g.width, g.width, kSlide);
        const float right = ui::tween_value(window, ElementId("toast-r", key), g.right, g.right, kSlide);
        const float bottom = ui::tween_value(window, ElementId("toast-b", key), g.bottom, g.bottom, kSlide);
        const float content = ui::tween_value(window, ElementId("toast-c", key), g.content, g.content, kSlide);
        const float visible = ui::tween_value(window, ElementId("toast-s", key), g.visible, g.visible, kSlide);
        const float darken = ui::tween_value(window, ElementId("toast-d", key), g.darken, g.darken, kSlide);
        // Starts at 0, so a new card fades in; a dismissing one has the target 0 and fades out on
        // the same curve.
        const float presence = ui::tween_value(window, ElementId("toast-in", key), 0, g.presence, kEnter);
        const auto id = std::to_string(t.id);
        const auto [glyph, mark] = toast_mark(t, theme);
        const Hsla fg = theme.color(16);

        // The paddings, gaps and icon size here are the terms toast_natural_width adds up.
        // Changing one without the other would cut off the row or leave a blank end.
        auto row = div()
                       .flex_row()
                       .items_center()
                       .p_t(zpx(7))
                       .p_r(zpx(7))
                       .p_b(zpx(7))
                       .p_l(zpx(9))
                       .gap(zpx(10))
                       .opacity(content)
                       .child(div()
                                  .size(zpx(20))
                                  .rounded_full()
                                  .flex_shrink_0()
                                  .flex()
                                  .items_center()
                                  .justify_center()
                                  .bg(mark)
                                  .child(ui::icon(glyph, 12, theme.color(14))))
                       .child(div()
                                  .font_family("Suisse Intl")
                                  .text_size(zpx(12.5f))
                                  .font_weight(500)
                                  .text_color(fg)
                                  .whitespace_nowrap()
                                  .flex_shrink_0()
                                  .child(t.title));
        if (t.offers_retry()) {
            row.child(div()
                          .id("kelmo-toast-act-" + id)
                          .h(zpx(22))
                          .p_x(zpx(10))
                          .rounded(zpx(999))
                          .flex()
                          .items_center()
                          .flex_shrink_0()
                          .bg(ui::alpha_times(fg, 0.16f))
                          .hover([fg](Style& s) { s.background = ui::alpha_times(fg, 0.24f); })
                          .cursor_pointer()
                          .font_family("Suisse Intl")
                          .text_size(zpx(12))
                          .font_weight(500)
                          .text_color(fg)
                          .child("Retry")
                          .on_click(cx.listener([tid = t.id](Workspace& w, const ClickEvent&, Window&, App&,
                                                             Context<Workspace>& c) {
                              // Keep the operation: dismissing starts the toast's removal.
                              std::function<void()> retry;
                              // Looked up at click time: if the toast is gone, `retry` stays empty
                              // and no operation runs.
                              if (Toast* found = w.toasts.find(tid)) retry = found->retry;
                              w.dismiss_toast(c, tid);
                              // The operation updates the workspace itself: run it after this update.
                              if (retry) static_cast<App&>(c).defer([retry](App&) { retry(); });
                          })));
        }
        if (t.detail) {
            // The copied flag turns the glyph into a check in a build after the click.
            row.child(round_button("kelmo-toast-copy-" + id, t.copied ? "check" : "copy", theme)
                          // The text of the frame that drew the button, even if the toast changed since.
                          .on_click(cx.listener([tid = t.id, text = *t.detail](Workspace& w, const ClickEvent&,
                                                                               Window&, App& app, Context<Workspace>& c) {
                              write_clipboard_text(app, text);
                              w.mark_toast_copied(c, tid);
                          })));
        }
        row.child(round_button("kelmo-toast-close-" + id, "x", theme)
                      .on_click(cx.listener([tid = t.id](Workspace& w, const ClickEvent&, Window&, App&,
                                                         Context<Workspace>& c) { w.dismiss_toast(c, tid); })));

        // The card starts 8 px low and rises as it appears: at presence 0.25 it still sits 6 px
        // below its target. Its opacity is the product of presence and visibility, so either one
        // at zero hides it. Left presses stop here and don't reach what lies underneath.
        auto card = ui::floating_surface(div(), 1.0f, 1.0f, theme)
                        .id("kelmo-toast-" + id)
                        .absolute()
                        .right(zpx(right))
                        .bottom(zpx(bottom - 8 * (1 - presence)))
                        .w(zpx(width))
                        .h(zpx(36))
                        .rounded(zpx(999))
                        .overflow_hidden()
                        .opacity(presence * visible)
                        .on_mouse_down(MouseButton::Left,
                                       [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); });
        // Added before the row, so the shade covers the card's surface but not its content.
        if (darken > 0.001f)
            card.child(div().absolute().inset(px(0)).rounded(zpx(999)).bg(hsla(0, 0, 0, std::min(darken, 1.0f))));
        card.child(std::move(row));
        stack.child(std::move(card));
    }
    // Below half a pixel the lift drops to 0; otherwise the extra 8 would remain after the stack
    // has closed. One settled toast gives 36 + 8 = 44.
    return {std::move(stack), h > 0.5f ? h + 8 : 0};
}

}  // namespace kelmo::app
