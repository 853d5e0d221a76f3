/*
 * Builds the controls of the settings pages and lays out rows of them as cards. A page puts a
 * control into a SettingsRow, and settings_group_card moves the rows of a group through row_view
 * into one card. Click handlers are wrapped in cx.listener, which gives them the workspace at
 * click time instead of a reference kept from the build. The open dropdown is state of the
 * workspace, not of the control, so the controls are simply rebuilt from it.
 */
#include "app/settings/settings_controls.h"

#include <chrono>

#include "app/kit/widgets/ssh_button.h"
#include "app/kit/widgets/ssh_controls.h"
#include "app/kit/widgets/ssh_dropdown.h"
#include "app/kit/chrome_style.h"
#include "app/workspace/workspace.h"
#include "core/whitespace.h"
#include "gui/anchored.h"
#include "gui/canvas.h"
#include "gui/scene.h"
#include "gui/context.h"
#include "gui/deferred.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/keystroke_label.h"
#include "ui/menu_item.h"
#include "ui/motion.h"
#include "ui/scroll_area.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

// Runs the handler and nothing after it, unlike settings_switch, so a handler that changes what is
// drawn has to notify by itself.
AnyElement settings_button(const std::string& id, std::string label, std::string_view icon,
                           SettingsButtonHandler handler, SettingsCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    return ssh_button(ElementId("set-btn-" + id), std::move(label), icon, SshButtonVariant::Secondary, true, theme)
        .on_click(cx.listener([handler = std::move(handler)](Workspace& w, const ClickEvent&, Window& win, App&,
                                                             SettingsCx& c) { handler(w, win, c); }));
}

AnyElement settings_switch(const std::string& id, bool on, SettingsSwitchHandler handler, Window& window,
                           SettingsCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    return ssh_toggle(ElementId("set-sw-" + id), on, window, theme)
        .cursor_pointer()
        .on_click(cx.listener([on, handler = std::move(handler)](Workspace& w, const ClickEvent&, Window& win, App&,
                                                                 SettingsCx& c) {
            // Passes the opposite of the value the switch was built with, not of the setting as it
            // is now: two clicks before a redraw both ask for the same value.
            handler(w, !on, win, c);
            c.notify();
        }));
}

// Comes without a click handler; the caller adds one, as settings_dropdown does.
Div settings_menu_row(ElementId id, std::string label, bool selected, const ui::KelmoTheme& theme) {
    ui::MenuItem item;
    item.id = std::move(id);
    item.label = std::move(label);
    item.check_mark = selected;
    return ui::menu_item(std::move(item), theme);
}

AnyElement settings_dropdown(Workspace& ws, const std::string& id, std::string current,
                             std::vector<SettingsOption> options, Window& window, SettingsCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    auto& st = ws.settings_state;
    // One optional id serves all dropdowns, so opening one closes whichever was open. The id must
    // therefore be unique among them.
    const bool open = st.open_settings_dropdown == id;
    auto trigger = ssh_dropdown("set-dd-" + id, "", std::move(current), open, false, window, theme)
                       .w_full()
                       .h(zpx(32))
                       .on_click(cx.listener([id](Workspace& w, const ClickEvent&, Window&, App& app, SettingsCx& c) {
                           // The trigger lies outside the panel, so a press on it while the menu
                           // is open also counts for the panel's on_mouse_down_out, before this
                           // click. Both calls pass the current time along for that reason.
                           w.toggle_settings_dropdown(c, id, app.now());
                       }));
    auto box = div().relative_pos().w(zpx(210)).flex_shrink_0();
    box.child(std::move(trigger));
    // Closed, only the trigger is returned and the options are dropped unused.
    if (!open) return box;

    // The toggle count is part of the animation's id, so an opening under a new count fades in
    // from 0 instead of finding the finished tween of the last one.
    const float progress = ui::tween_value(window, ElementId("set-dd-in", static_cast<std::int64_t>(st.dropdown_toggles)),
                                           0, 1, ui::ease_out_quick(std::chrono::milliseconds(145)));
    std::vector<AnyElement> rows;
    for (std::size_t i = 0; i < options.size(); ++i) {
        // The index in the id keeps two options with equal labels apart.
        rows.emplace_back(settings_menu_row(ElementId("set-" + id + "-" + std::to_string(i)), options[i].label,
                                            options[i].selected, theme)
                              .on_click(cx.listener([choose = std::move(options[i].choose)](
                                                        Workspace& w, const ClickEvent&, Window& win, App&,
                                                        SettingsCx& c) {
                                  // Closes the menu before the choice runs, so that a dropdown
                                  // opened by the handler itself isn't closed again.
                                  w.settings_state.open_settings_dropdown.reset();
                                  choose(w, win, c);
                                  c.notify();
                              })));
    }
    auto panel = ui::popover_surface(theme)
                     .id(ElementId("set-menu-" + id))
                     .w(zpx(210))
                     .opacity(progress)
                     .occlude()
                     .on_mouse_down_out(cx.listener([id](Workspace& w, const MouseDownEvent&, Window&, App& app,
                                                         SettingsCx& c) { w.dismiss_settings_dropdown(c, id, app.now()); }))
                     .child(ui::scroll_area("set-scroll-" + id, 308, std::move(rows), theme));
    // 38 is the trigger's height of 32 plus a gap of 6. Absolute placement keeps the open menu
    // from pushing the row's content, and deferring draws it over the rows that follow.
    box.child(div().absolute().top(zpx(38)).left(px(0)).child(
        deferred(anchored().snap_to_window(8).child(std::move(panel))).priority(3)));
    return box;
}

// Marks its parent's area while the window's last press lies inside it and is less than 1200 ms
// old. This is decided while painting, as the bounds aren't known before.
AnyElement press_flash(Hsla color, float radius_px) {
    return canvas([](Bounds, Window&, App&) {},
                  [color, radius_px](Bounds bounds, Window& window, App& app) {
                      const auto& press = window.last_press();
                      if (!press || !bounds.contains(press->position)) return;
                      const auto age = app.now() - press->time;
                      // A press stamped later than the current time gives a negative age and draws
                      // nothing.
                      if (age < std::chrono::nanoseconds(0) || age >= std::chrono::milliseconds(1200)) return;
                      // Scales the radius with the text size, 16 being the unscaled rem: a radius
                      // of 8 at a rem of 20 becomes 10.
                      const float r = radius_px * window.rem_size() / 16.f;
                      // The window's press listeners redraw when the press is forgotten or too old.
                      window.scene().add_quad(make_quad(bounds, Fill(color), Corners<float>::all(r)));
                  })
        .absolute()
        .inset(px(0));
}

// The minimum width equals the height, so a single letter sits in a square cap while a longer
// label widens it.
Div key_cap(std::string text, const ui::KelmoTheme& theme) {
    return div()
        .flex_row()
        .items_center()
        .justify_center()
        .min_w(rem(1.375f))
        .h(rem(1.375f))
        .p_x(rem(0.375f))
        .rounded(rem(0.375f))
        .bg(theme.color(12))  // the translucent fill of key caps (ink at 0.13)
        .text_size(rem(0.75f))
        .font_weight(500)
        .text_color(theme.color(kText))
        .whitespace_nowrap()
        .child(std::move(text));
}

namespace {

// Takes the row by value and moves its texts and controls out. In a stacked row the description,
// error and leading element are not shown.
AnyElement row_view(SettingsRow row, bool wrap, bool last, const ui::KelmoTheme& theme) {
    auto r = div().w_full().when(!last, [&](Div d) { return std::move(d).border_b(1).border_color(theme.color(8)); });
    if (row.stacked) {
        // Only the title and a full-width control.
        return std::move(r)
            .flex_col()
            .gap(rem(0.75f))
            .p_x(rem(1.125f))
            .p_t(rem(0.875f))
            .p_b(rem(1))
            .child(div()
                       .text_size(rem(0.84375f))
                       .font_weight(500)
                       .text_color(theme.color(7))
                       .child(std::move(row.title)))
            .child(div().w_full().child(std::move(row.control)));
    }
    // A second line of text needs the full height: a shortcut row grows from 2.75 to 3.375 rem
    // while it records, because of its hint.
    const bool compact = row.section == settings_section::Keybindings && !row.description && !row.error;
    // A flex item doesn't shrink below its content by default; the zero minimum lets long texts
    // give way, which truncation needs.
    auto texts = div().flex_col().gap(rem(0.1875f)).min_w(px(0));
    auto title = div().text_size(rem(0.875f)).font_weight(500).text_color(theme.color(kText));
    if (row.truncate) title.truncate();
    texts.child(std::move(title).child(std::move(row.title)));
    if (row.description) {
        auto d = div().text_size(rem(0.78125f)).line_height(rem(1.0625f)).text_color(theme.color(7));
        if (row.truncate) d.truncate();
        texts.child(std::move(d).child(std::move(*row.description)));
    }
    if (row.error)
        texts.child(div().text_size(rem(0.78125f)).text_color(rgb(0xe5484d)).child(std::move(*row.error)));
    auto left = div().flex_row().items_center().gap(rem(0.75f)).min_w(px(0));
    // From a basis of 0 the texts take the space the control leaves, but never under 10 rem. When
    // both no longer fit side by side, the control wraps below them.
    if (wrap) left.flex_grow().flex_shrink().flex_basis(px(0)).min_w(rem(10));
    if (row.leading) left.child(std::move(*row.leading));
    left.child(std::move(texts));
    r.flex_row()
        .items_center()
        .justify_between()
        .gap(rem(1.25f))
        .p_x(rem(wrap ? 1.0f : 1.125f))
        .p_y(rem(compact ? 0.375f : 0.75f))
        .min_h(rem(compact ? 2.75f : 3.375f));
    if (wrap) r.flex_wrap().gap_y(rem(0.625f));
    // The control keeps its width, so a tight row takes space from the texts.
    return std::move(r).child(std::move(left)).child(
        div().flex_shrink_0().flex_row().justify_end().child(std::move(row.control)));
}

}  // namespace

// An empty group still gives its label and a card with nothing but padding.
AnyElement settings_group_card(SettingsGroup group, bool narrow, const ui::KelmoTheme& theme) {
    auto card = div().w_full().flex_col().rounded(rem(0.875f)).p_y(rem(0.25f)).bg(theme.color(theme.dark ? 3 : 1));
    const std::size_t n = group.rows.size();
    // The last row gets no line under it, as the card's edge already ends it.
    for (std::size_t i = 0; i < n; ++i) card.child(row_view(std::move(group.rows[i]), narrow, i + 1 == n, theme));
    return div()
        .w_full()
        .flex_col()
        .gap(rem(0.625f))
        .child(div()
                   .p_x(rem(0.25f))
                   .text_size(rem(0.9375f))
                   .font_weight(500)
                   .text_color(theme.color(kText))
                   .child(std::move(group.label)))
        .child(std::move(card));
}

}  // namespace kelmo::app
