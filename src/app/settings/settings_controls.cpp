#include "app/settings/settings_controls.h"

#include <chrono>

#include "app/ssh/widgets/ssh_button.h"
#include "app/ssh/widgets/ssh_controls.h"
#include "app/ssh/widgets/ssh_dropdown.h"
#include "app/views/chrome/chrome_style.h"
#include "app/workspace/workspace.h"
#include "core/whitespace.h"
#include "gui/anchored.h"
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
            handler(w, !on, win, c);
            c.notify();
        }));
}

AnyElement settings_dropdown(Workspace& ws, const std::string& id, std::string current,
                             std::vector<SettingsOption> options, Window& window, SettingsCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    auto& st = ws.settings_state;
    const bool open = st.open_settings_dropdown == id;
    auto trigger = ssh_dropdown("set-dd-" + id, "", std::move(current), open, false, window, theme)
                       .w_full()
                       .h(zpx(32))
                       .on_click(cx.listener([id](Workspace& w, const ClickEvent&, Window&, App& app, SettingsCx& c) {
                           w.toggle_settings_dropdown(c, id, app.now());
                       }));
    auto box = div().relative_pos().w(zpx(210)).flex_shrink_0();
    box.child(std::move(trigger));
    if (!open) return box;

    const float progress = ui::tween_value(window, ElementId("set-dd-in", static_cast<std::int64_t>(st.dropdown_toggles)),
                                           0, 1, ui::ease_out_quick(std::chrono::milliseconds(145)));
    std::vector<AnyElement> rows;
    for (std::size_t i = 0; i < options.size(); ++i) {
        ui::MenuItem item;
        item.id = ElementId("set-" + id + "-" + std::to_string(i));
        item.label = options[i].label;
        item.check_mark = options[i].selected;
        rows.emplace_back(ui::menu_item(std::move(item), theme)
                              .on_click(cx.listener([choose = std::move(options[i].choose)](
                                                        Workspace& w, const ClickEvent&, Window& win, App&,
                                                        SettingsCx& c) {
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
    box.child(div().absolute().top(zpx(38)).left(px(0)).child(
        deferred(anchored().snap_to_window(8).child(std::move(panel))).priority(3)));
    return box;
}

Div key_cap(std::string text, const ui::KelmoTheme& theme) {
    return div()
        .flex_row()
        .items_center()
        .justify_center()
        .min_w(zpx(22))
        .h(zpx(22))
        .p_x(zpx(6))
        .rounded(zpx(6))
        .bg(theme.color(kSoftFill))
        .border(1)
        .border_color(theme.color(8))
        .text_size(zpx(11.5f))
        .font_weight(500)
        .text_color(theme.color(kSecondary))
        .whitespace_nowrap()
        .child(std::move(text));
}

Div keystroke_caps(std::string_view keystroke, const ui::KelmoTheme& theme) {
    auto caps = div().flex_row().items_center().gap(zpx(3));
    std::string label = ui::keystroke_label(keystroke);
    std::size_t start = 0;
    // "Ctrl++" ends in the key "+": split at a "+" only when a key follows it.
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '+' && i > start && i + 1 < label.size()) {
            caps.child(key_cap(label.substr(start, i - start), theme));
            start = i + 1;
        }
    }
    if (start < label.size()) caps.child(key_cap(label.substr(start), theme));
    return caps;
}

namespace {

AnyElement row_view(SettingsRow row, bool narrow, bool last, const ui::KelmoTheme& theme) {
    auto texts = div().flex_col().gap(zpx(2)).flex_1().min_w(px(0));
    auto title = div().text_size(zpx(14)).font_weight(500).text_color(theme.color(kText));
    if (row.clip_texts) title.truncate();
    texts.child(std::move(title).child(std::move(row.title)));
    if (row.description) {
        auto d = div().text_size(zpx(12.5f)).text_color(theme.color(kSecondary));
        if (row.clip_texts) d.truncate();
        texts.child(std::move(d).child(std::move(*row.description)));
    }
    if (row.note) texts.child(div().text_size(zpx(12)).text_color(theme.color(kWarning)).child(std::move(*row.note)));
    auto r = div()
                 .w_full()
                 .p_x(zpx(narrow ? 14 : 16))
                 .p_y(zpx(12))
                 .min_h(zpx(56))
                 .when(!last, [&](Div d) { return std::move(d).border_b(1).border_color(theme.color(8)); });
    if (row.stacked) {
        r.flex_col().gap(zpx(12)).child(std::move(texts)).child(std::move(row.control));
    } else {
        r.flex_row().items_center().gap(zpx(16));
        if (row.leading) r.child(std::move(*row.leading));
        r.child(std::move(texts)).child(div().flex_shrink_0().child(std::move(row.control)));
    }
    return r;
}

}  // namespace

AnyElement settings_group_card(SettingsGroup group, bool narrow, const ui::KelmoTheme& theme) {
    auto card = div().w_full().flex_col().rounded(zpx(12)).bg(theme.color(kRaised)).border(1).border_color(theme.color(8));
    const std::size_t n = group.rows.size();
    for (std::size_t i = 0; i < n; ++i) card.child(row_view(std::move(group.rows[i]), narrow, i + 1 == n, theme));
    return div()
        .w_full()
        .flex_col()
        .gap(zpx(8))
        .child(div()
                   .p_x(zpx(4))
                   .text_size(rem(0.9375f))
                   .font_weight(500)
                   .text_color(theme.color(kText))
                   .child(std::move(group.label)))
        .child(std::move(card));
}

}  // namespace kelmo::app
