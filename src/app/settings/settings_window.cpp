// The settings window: the wide modal and the narrow full-window layout,
// the section list, the search box, and opening, closing and the keys.
#include <algorithm>

#include "app/settings/keybinding_recording.h"
#include "app/settings/kubeconfig_files.h"
#include "app/settings/settings_controls.h"
#include "app/records/settings_row.h"
#include "app/kit/chrome_style.h"
#include "app/records/env_overrides.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/workspace.h"
#include "core/ascii.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
namespace ss = settings_section;

namespace {


// heading is null for a group shown without a title, so it must be checked before it is read as
// text.
struct NavGroup {
    const char* heading;
    std::vector<SettingsSection> sections;
};

// The order here is the order on screen. render_settings finds the SSH group by its heading text
// to hide it, so a new wording for that heading has to be made in both places.
std::vector<NavGroup> nav_groups() {
    return {{nullptr, {ss::General, ss::Appearance, ss::Keybindings}},
            {"Kubernetes", {ss::Clusters, ss::Logs, ss::Terminal}},
            {"SSH", {ss::Connections, ss::Account}},
            {nullptr, {ss::About}}};
}

// The text color thinned by a factor, one for dark themes and one for light, so that hover, press
// and selection fills follow the theme's own text color.
Hsla text_at(const ui::KelmoTheme& theme, float dark_alpha, float light_alpha) {
    return ui::alpha_times(theme.color(kText), theme.dark ? dark_alpha : light_alpha);
}

// The narrow layout's back and close buttons.
Div circle_icon_button(const char* id, std::string_view icon, const ui::KelmoTheme& theme) {
    // One color serves the held state and the flash. The flash radius is half the button: 2.375
    // rem is 38 px at a 16 px rem, so 19 keeps it round.
    const Hsla pressed = text_at(theme, 0.17f, 0.12f);
    return div()
        .id(id)
        .relative_pos()
        .w(rem(2.375f))
        .h(rem(2.375f))
        .flex_shrink_0()
        .flex()
        .items_center()
        .justify_center()
        .rounded_full()
        .cursor_pointer()
        .hover([c = theme.color(kSoftFill)](Style& s) { s.background = c; })
        .active([pressed](Style& s) { s.background = pressed; })
        .child(ui::icon(icon, 18, theme.color(kText)))
        .child(press_flash(pressed, 19));
}

}  // namespace

// Works as a toggle when no section is named: a second call closes the window. With a section it
// never closes, and jumps there whether or not the window was open.
void Workspace::open_settings(Window& window, WorkspaceCx& cx, std::optional<SettingsSection> section) {
    auto& st = settings_state;
    if (st.settings_open && !section) return close_settings(window, cx);
    palette_open = false;
    open_popover = OpenPopover::None;
    // A fresh opening starts the narrow layout at the section list. This has to be tested before
    // settings_open is set below, or it could not tell a fresh opening from a jump within the open
    // window.
    if (!st.settings_open) st.settings_page_open = false;
    st.settings_open = true;
    // The files may have changed since the last look, so the list is read again on each opening
    // and each jump, though not on the call that closes.
    refresh_kubeconfig_files(*this);
    if (section) select_settings_section(cx, *section);
    // The window's key handler hangs on this focus handle; without the focus, Escape and "/" would
    // not arrive there.
    st.settings_focus.focus(window);
    cx.notify();
}

// Goes from a page of the narrow layout back to the section list. A menu or a key recording
// belongs to the page being left, so both end here and do not linger unseen.
void Workspace::leave_settings_page(WorkspaceCx& cx) {
    settings_state.settings_page_open = false;
    settings_state.open_settings_dropdown.reset();
    end_keybinding_recording(*this);
    cx.notify();
}

// A press on the trigger of an open menu can arrive twice, first as a press outside the menu,
// which dismisses it, and then as a click on the trigger. Without the time check that click would
// open the menu again.
void Workspace::toggle_settings_dropdown(WorkspaceCx& cx, const std::string& id, std::chrono::nanoseconds now) {
    auto& st = settings_state;
    bool recent = false;
    // With a dismissal at 100 ms, a click on the same trigger at 180 ms is 80 ms later and keeps
    // the menu closed, while one at 400 ms is 300 ms later and opens it. A time before the
    // dismissal does not count as recent, and neither does another dropdown's id.
    if (st.dropdown_dismissed && st.dropdown_dismissed->first == id)
        recent = now >= st.dropdown_dismissed->second && now - st.dropdown_dismissed->second < std::chrono::milliseconds(250);
    // One id is held for the whole window, so opening a dropdown replaces whichever was open
    // before.
    if (st.open_settings_dropdown == id || recent) st.open_settings_dropdown.reset();
    else st.open_settings_dropdown = id;
    // Counts each call, including one that leaves the menu closed.
    ++st.dropdown_toggles;
    cx.notify();
}

void Workspace::dismiss_settings_dropdown(WorkspaceCx& cx, const std::string& id, std::chrono::nanoseconds now) {
    auto& st = settings_state;
    // A late dismissal from a menu that was already closed or replaced must not shut the one now
    // open.
    if (st.open_settings_dropdown != id) return;
    st.open_settings_dropdown.reset();
    // Remembered for toggle_settings_dropdown, which compares the id and the time. It is kept
    // after use and simply goes stale after 250 ms.
    st.dropdown_dismissed = std::pair{id, now};
    cx.notify();
}

// Escape with the focus in the window but not in a search field holding a
// query: there the field's own rule empties the query first and keeps the
// window open (on_settings_search_escape says why).
bool Workspace::settings_escape(Window& window, WorkspaceCx& cx, bool narrow) {
    auto& st = settings_state;
    // Each press undoes one layer, the innermost first: the look editor, then an open dropdown,
    // then the narrow page, and the window itself last. Changing this order would let Escape close
    // the window under an open editor or menu.
    if (st.editing_look) close_cluster_look_editor(window, cx);
    else if (st.open_settings_dropdown) {
        st.open_settings_dropdown.reset();
        cx.notify();
    } else if (narrow && st.settings_page_open) leave_settings_page(cx);
    else close_settings(window, cx);
    return true;
}

// Draws the window from settings_state. The rows are built, filtered and grouped first; the search
// box, section list and key handler are then made once and placed into either the narrow or the
// wide layout. Elements are moved into their parents, so each can be placed a single time.
AnyElement Workspace::render_settings(Window& window, WorkspaceCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    auto& st = settings_state;
    // A stored number above the last section is shown as About. The state itself is left alone, so
    // the code below must use `section` and not the stored field.
    const SettingsSection section = std::min<SettingsSection>(st.settings_section, ss::About);
    const bool narrow = was_narrow;
    const SettingsQuery query = settings_query(st.settings_query);
    const bool searching = query.searching();

    // settings_rows gives the rows of all sections. The section picks among them when there is no
    // search, and the query's words when there is one.
    auto kept = filter_settings_rows(settings_rows(window, cx), searching, query.words, section);
    auto groups = group_settings_rows(std::move(kept), searching);
    // The Keybindings page has a fixed order of groups. Search results skip this and keep the
    // order that the grouping gave them.
    if (!searching && section == ss::Keybindings) {
        static const std::vector<std::string> kOrder = {"General", "View", "Lists", "Kubernetes", "Terminal dock", "SSH"};
        // A label missing from kOrder gets the position past its end, 6, and so lands after "SSH"
        // at 5. The stable sort keeps several such groups in the order they came in.
        auto rank = [](const std::string& g) {
            return std::find(kOrder.begin(), kOrder.end(), g) - kOrder.begin();
        };
        std::stable_sort(groups.begin(), groups.end(),
                         [&](const SettingsGroup& a, const SettingsGroup& b) { return rank(a.label) < rank(b.label); });
    }

    auto body = div().w_full().flex_col().gap(rem(1.75f));
    if (groups.empty()) {
        body.child(div()
                       .id("settings-empty")
                       .flex_col()
                       .items_center()
                       .gap(rem(0.5f))
                       .m_t(rem(5))
                       .child(ui::icon("search", 22, theme.color(kMuted)))
                       .child(div()
                                  .text_size(rem(0.875f))
                                  .text_color(theme.color(kMuted))
                                  .child("No settings match \u201c" + query.text + "\u201d")));
    } else {
        for (auto& g : groups) body.child(settings_group_card(std::move(g), narrow, theme));
    }

    // "Restore defaults": in the wide header, under the narrow page.
    std::optional<Div> restore;
    // Built where there is a single page to restore, so neither for a search, which mixes
    // sections, nor for About. The narrow section list leaves it unused, because there no page is
    // open.
    if (!searching && section != ss::About)
        restore = div()
                      .id("settings-restore")
                      .flex_row()
                      .items_center()
                      .gap(rem(0.4375f))
                      .h(rem(1.875f))
                      .p_x(rem(0.625f))
                      .rounded_full()
                      .cursor_pointer()
                      .hover([c = theme.color(kSoftFill)](Style& s) { s.background = c; })
                      .text_size(rem(0.8125f))
                      .text_color(theme.color(kSecondary))
                      .child(ui::icon("arrow-back-up", 14, theme.color(kSecondary)))
                      .child("Restore defaults")
                      .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window& win, App&, WorkspaceCx& c) {
                          w.restore_settings_defaults(win, c);
                      }));

    // The search box.
    const bool input_focused = st.settings_search_input.read().focus_handle().is_focused(window);
    auto search = div()
                      .id("settings-search")
                      .w_full()  // the narrow layout's wrapper does not stretch it
                      .flex_row()
                      .items_center()
                      .gap(rem(0.5f))
                      .bg(theme.color(kSoftFill))
                      .h(rem(narrow ? 2.5f : 1.875f))
                      .p_x(rem(narrow ? 0.75f : 0.625f))
                      .rounded(rem(narrow ? 0.75f : 0.625f))
                      // A press anywhere in the box, its icon too, types into the search.
                      .on_mouse_down(MouseButton::Left,
                                     cx.listener([](Workspace& w, const MouseDownEvent&, Window& win, App&, WorkspaceCx& c) {
                                         // The text input covers just part of the box, so the
                                         // focus is handed to it from here for presses on the icon
                                         // and the padding.
                                         w.settings_state.settings_search_input.read().focus_handle().focus(win);
                                         win.prevent_default();  // the window's own handle keeps its hands off
                                         c.notify();
                                     }))
                      .child(ui::icon("search", narrow ? 16 : 14, theme.color(kMuted)))
                      .child(div()
                                 .flex_1()
                                 .min_w(px(0))
                                 .text_size(rem(narrow ? 0.9375f : 0.84375f))
                                 .child(st.settings_search_input));
    // The hint appears where the key would act: the narrow layout does not handle "/", a focused
    // input types it, and during a search the box already holds text.
    if (!narrow && !input_focused && !searching) search.child(key_cap("/", theme));

    // The section list.
    auto nav = div().w_full().flex_col().gap(rem(0.0625f));
    bool first_group = true;
    for (const auto& group : nav_groups()) {
        // The null test comes first because a string_view must not be made from a null pointer.
        const bool ssh_group = group.heading && std::string_view(group.heading) == "SSH";
        // Skipped before the spacing below is worked out, so a hidden group leaves no gap behind.
        if (ssh_group && kube_only) continue;
        auto g = div().w_full().flex_col().gap(rem(0.0625f));
        if (!first_group) g.m_t(rem(0.625f));
        first_group = false;
        if (group.heading)
            g.child(div()
                        .text_size(rem(narrow ? 0.84375f : 0.78125f))
                        .text_color(theme.color(kMuted))
                        .p_x(rem(0.625f))
                        .p_b(rem(0.1875f))
                        .child(group.heading));
        for (SettingsSection s : group.sections) {
            // The narrow list is a screen of its own with no page beside it, and a search shows
            // rows from many sections, so in both cases no section is marked as current.
            const bool active = !narrow && !searching && s == section;
            const Hsla hover = text_at(theme, 0.08f, 0.05f);
            const Hsla pressed = text_at(theme, 0.17f, 0.12f);
            auto item = div()
                            .id(ElementId("settings-nav-" + std::string(settings_section_name(s))))
                            .relative_pos()
                            .w_full()
                            .flex_row()
                            .items_center()
                            .p_x(rem(0.625f))
                            .cursor_pointer()
                            .h(rem(narrow ? 2.875f : 1.875f))
                            .gap(rem(narrow ? 0.75f : 0.5625f))
                            .rounded(rem(narrow ? 0.75f : 0.625f))
                            .text_size(rem(narrow ? 0.96875f : 0.84375f))
                            .text_color(theme.color(kText))
                            .active([pressed](Style& st2) { st2.background = pressed; })
                            .child(ui::icon(settings_section_icon(s), narrow ? 18 : 15, theme.color(kText)))
                            .child(div().flex_1().min_w(px(0)).truncate().child(std::string(settings_section_name(s))));
            // The current section keeps its steady fill and gets no hover color, which would
            // otherwise replace that fill under the pointer.
            if (active) item.bg(text_at(theme, 0.11f, 0.07f));
            else item.hover([hover](Style& st2) { st2.background = hover; });
            if (narrow) item.child(ui::icon("chevron-right", 15, theme.color(kMuted)));
            // The flash has to match the item's corners: 0.75 rem is 12 px and 0.625 rem is 10 px
            // at a 16 px rem. A change to the rounding above needs a change here.
            item.child(press_flash(pressed, narrow ? 12.f : 10.f));
            item.on_click(cx.listener([s](Workspace& w, const ClickEvent&, Window& win, App&, WorkspaceCx& c) {
                w.select_settings_section(c, s);
                // The click may come while the search box has the focus. Giving it back to the
                // window lets "/" and Escape reach the handler below and not the input.
                w.settings_state.settings_focus.focus(win);
            }));
            g.child(std::move(item));
        }
        nav.child(std::move(g));
    }

    // Shared by both layouts. `narrow` is captured as it was when this frame was drawn, so Escape
    // steps back in the layout the user sees.
    auto keys = [narrow](Workspace& w, const KeyDownEvent& e, Window& win, App&, WorkspaceCx& c) {
        const auto& m = e.keystroke.modifiers;
        // A key with any modifier is left alone here, so shortcuts built on Escape or "/" pass on
        // to other handlers.
        const bool bare = !m.control && !m.alt && !m.shift && !m.platform && !m.function;
        if (e.keystroke.key == "escape" && bare) {
            w.settings_escape(win, c, narrow);
            // The key has done its work; letting it travel on could make one press act a second
            // time further out.
            win.stop_propagation();
        } else if (!narrow && e.keystroke.key == "/" && bare &&
                   // In the search box "/" is typed, not taken.
                   !w.settings_state.settings_search_input.read().focus_handle().is_focused(win)) {
            w.settings_state.settings_search_input.read().focus_handle().focus(win);
            win.stop_propagation();
            c.notify();
        }
    };
    const std::string section_name(settings_section_name(section));

    if (narrow) {
        // The narrow layout shows one of three screens: the page, the search results or the
        // section list. A query wins over an open page without closing it, so emptying the query
        // brings the page back.
        const bool page = st.settings_page_open && !searching;
        auto bar = div().flex_row().items_center().gap(rem(0.25f)).h(rem(3.25f)).flex_shrink_0().p_x(rem(0.5f));
        // Without a page, an empty box of the back button's size takes its place, so the title
        // does not shift between screens.
        if (page)
            bar.child(circle_icon_button("settings-back", "chevron-left", theme)
                          .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                              w.leave_settings_page(c);
                          })));
        else bar.child(div().w(rem(2.375f)).h(rem(2.375f)).flex_shrink_0());
        bar.child(div()
                      .flex_1()
                      .min_w(px(0))
                      .truncate()
                      .text_size(rem(1))
                      .font_weight(600)
                      .child(page ? section_name : std::string("Settings")));
        bar.child(circle_icon_button("settings-close", "x", theme)
                      .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window& win, App&, WorkspaceCx& c) {
                          w.close_settings(win, c);
                      })));
        // min_h of 0 lets this column shrink below the height of its content. Without it the
        // scrolling area inside would grow past the window and not scroll.
        auto below = div().flex_col().flex_1().min_h(px(0));
        if (!page) {
            below.child(div().flex_shrink_0().p_x(rem(1)).p_b(rem(0.625f)).child(std::move(search)));
            if (searching)
                below.child(div().id("settings-results").flex_1().min_h(px(0)).overflow_y_scroll().child(
                    div().w_full().flex_col().p_x(rem(1)).p_t(rem(0.5f)).p_b(rem(2.5f)).child(std::move(body))));
            else
                below.child(div().id("settings-nav").flex_1().min_h(px(0)).overflow_y_scroll().child(
                    div().w_full().flex_col().p_x(rem(0.375f)).p_b(rem(2.5f)).child(std::move(nav))));
        } else {
            auto col = div().w_full().flex_col().p_x(rem(1)).p_t(rem(0.5f)).p_b(rem(2.5f)).child(std::move(body));
            if (restore)
                col.child(div().w_full().flex_row().justify_center().m_t(rem(1.25f)).child(std::move(*restore)));
            // The section is part of the id, so the scrolling area of one page is not taken for
            // that of another.
            below.child(div()
                            .id(ElementId("settings-scroll-" + section_name))
                            .flex_1()
                            .min_h(px(0))
                            .overflow_y_scroll()
                            .child(std::move(col)));
        }
        // Covers the whole window and keeps the pointer from what lies behind it. There is no
        // backdrop to press here, so this layout closes by its button or by Escape.
        return div()
            .id("settings")
            .absolute()
            .inset(px(0))
            .occlude()
            .flex_col()
            .bg(theme.color(4))
            .text_color(theme.color(kText))
            .font_family(kChromeFont)
            .key_context("KelmoSettings")
            .track_focus(st.settings_focus)
            .on_key_down(cx.listener(keys))
            .child(std::move(bar))
            .child(std::move(below));
    }

    // Wide: the modal over a dimmed backdrop.
    auto crumbs = div()
                      .flex_row()
                      .items_center()
                      .gap(rem(0.5625f))
                      .min_w(px(0))
                      .text_size(rem(0.90625f))
                      .child(div().text_color(theme.color(kMuted)).child("Settings"))
                      .child(div().text_color(theme.color(kMuted)).child("/"))
                      .child(div()
                                 .font_weight(500)
                                 .text_color(theme.color(kText))
                                 .truncate()
                                 .child(searching ? std::string("Search") : section_name));
    auto close = div()
                     .id("settings-close")
                     .w(rem(1.875f))
                     .h(rem(1.875f))
                     .flex_shrink_0()
                     .flex()
                     .items_center()
                     .justify_center()
                     .rounded_full()
                     .cursor_pointer()
                     .hover([c = theme.color(kSoftFill)](Style& s) { s.background = c; })
                     .child(ui::icon("x", 15, theme.color(kSecondary)))
                     .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window& win, App&, WorkspaceCx& c) {
                         w.close_settings(win, c);
                     }));
    auto header_end = div().flex_row().items_center().gap(rem(0.375f)).flex_shrink_0();
    // The narrow branch has returned by now, so the button has not been moved away yet.
    if (restore) header_end.child(std::move(*restore));
    header_end.child(std::move(close));
    auto header = div()
                      .flex_row()
                      .items_center()
                      .justify_between()
                      .h(rem(3.375f))
                      .flex_shrink_0()
                      .p_x(rem(1.375f))
                      .border_b(1)
                      .border_color(theme.color(8))
                      .child(std::move(crumbs))
                      .child(std::move(header_end));
    // Long rows stay readable because the column stops at 47.5 rem, 760 px at a 16 px rem, and is
    // centered in whatever width is left over.
    auto page_col = div()
                        .w_full()
                        .max_w(rem(47.5f))
                        .flex_col()
                        .p_x(rem(1.75f))
                        .p_t(rem(1.625f))
                        .p_b(rem(2.25f))
                        .child(std::move(body));
    auto left = div()
                    .flex_col()
                    .w(rem(13.25f))
                    .flex_shrink_0()
                    .h_full()
                    .gap(rem(0.625f))
                    .p(rem(0.5f))
                    .rounded(rem(0.6875f))
                    .bg(theme.color(1))
                    .child(std::move(search))
                    .child(div().id("settings-nav").flex_1().min_h(px(0)).overflow_y_scroll().child(std::move(nav)));
    auto right = div()
                     .flex_col()
                     .flex_1()
                     .min_w(px(0))
                     .h_full()
                     .child(std::move(header))
                     .child(div()
                                .id(ElementId("settings-scroll-" + section_name))
                                .flex_1()
                                .min_h(px(0))
                                .overflow_y_scroll()
                                .child(div().w_full().flex_row().justify_center().child(std::move(page_col))));
    // At a 16 px rem the modal is 1000 by 680 px, cut to 94 and 90 percent in a small window: in
    // one 700 px high it is 630 px high. Its own mouse handler stops presses inside it, which
    // would otherwise reach the backdrop and close the settings.
    auto modal = div()
                     .id("settings-modal")
                     .flex_row()
                     .w(rem(62.5f))
                     .max_w(percent(94))
                     .h(rem(42.5f))
                     .max_h(percent(90))
                     .p(rem(0.375f))
                     .bg(theme.color(4))
                     .rounded(rem(1))
                     .border(1)
                     .border_color(theme.color(8))
                     .overflow_hidden()
                     .text_color(theme.color(kText))
                     .font_family(kChromeFont)
                     .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
                     .child(std::move(left))
                     .child(std::move(right));
    // The backdrop fills the window, centers the modal and carries the focus handle and keys. A
    // left press that the modal did not stop landed outside it and closes the settings.
    return div()
        .id("settings")
        .absolute()
        .inset(px(0))
        .occlude()
        .flex()
        .items_center()
        .justify_center()
        .bg(ui::alpha_times(theme.color(14), 0.4f))
        .key_context("KelmoSettings")
        .track_focus(st.settings_focus)
        .on_key_down(cx.listener(keys))
        .on_mouse_down(MouseButton::Left,
                       cx.listener([](Workspace& w, const MouseDownEvent&, Window& win, App&, WorkspaceCx& c) {
                           w.close_settings(win, c);
                           // The press is used up by closing, so it does not also act on something
                           // beyond the backdrop.
                           win.stop_propagation();
                       }))
        .child(std::move(modal));
}

}  // namespace kelmo::app

namespace kelmo::app {

// Matches a section by its full name or by the short one below, ignoring case, and returns nothing
// when neither fits. "ssh" matches kShort[6] and so gives section 6.
std::optional<SettingsSection> settings_page_from_name(std::string_view value) {
    // Indexed by section number, so the order must follow the section constants and there must be
    // an entry for each number below kCount.
    static constexpr std::string_view kShort[] = {"General", "Appearance", "Keybindings", "Clusters", "Logs",
                                                  "Terminal", "Ssh",        "Account",     "About"};
    for (SettingsSection s = 0; s < settings_section::kCount; ++s)
        if (core::ascii_lower(value) == core::ascii_lower(settings_section_name(s)) ||
            core::ascii_lower(value) == core::ascii_lower(kShort[s]))
            return s;
    return std::nullopt;
}

// Puts the window into a state given by environment variables. KELMO_SETTINGS opens it and the
// others refine that, so they have no effect on their own.
void Workspace::apply_settings_overrides(Window& window) {
    auto& st = settings_state;
    const auto page = env_value("KELMO_SETTINGS");
    if (page) {
        st.settings_open = true;
        // Set so that the narrow layout shows the named page at once and not the section list. An
        // unknown name still opens the window, on General.
        st.settings_page_open = true;
        st.settings_section = settings_page_from_name(*page).value_or(settings_section::General);
        if (auto q = env_value("KELMO_SETTINGS_QUERY")) {
            // The query and the input's text are separate, so both are set: the first filters the
            // rows and the second is what the box shows.
            st.settings_query = *q;
            st.settings_search_input.update(
                [&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text(*q, icx); });
        }
    }
    // The dropdown, recording row and look editor follow the page: without it they stay closed.
    if (!page) return;
    // The id is taken as given, with no check that the page has such a dropdown.
    if (auto d = env_value("KELMO_SETTINGS_DROPDOWN")) st.open_settings_dropdown = *d;
    // Shown recording for captures; no interceptor, so keys still act.
    if (auto r = env_value("KELMO_SETTINGS_RECORD")) {
        // Only an id found among the default keybindings is taken, so a mistyped one leaves no row
        // recording.
        for (const auto& spec : default_keybindings())
            if (spec.id == *r) st.recording_keybinding = spec.id;
    }
    // Comes before the look editor below, which moves the focus on to its own input when it is
    // asked for.
    st.settings_focus.focus(window);
    if (auto c = env_value("KELMO_SETTINGS_CLUSTER")) {
        // A workspace being built has no update context yet: set the editor's fields directly.
        const auto it = settings.cluster_looks.find(*c);
        // A cluster without a saved look, or with a look that has no name, starts with an empty
        // field; the placeholder then shows the cluster's own name.
        const std::string name = it != settings.cluster_looks.end() ? it->second.name.value_or("") : "";
        st.look_name_input.update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) {
            in.set_placeholder(*c, icx);
            in.set_text(name, icx);
        });
        st.editing_look = *c;
        ++st.settings_generation;
        st.open_settings_dropdown.reset();  // the editor opens over a closed dropdown, as from its tile
        st.look_name_input.read().focus_handle().focus(window);
    }
}

}  // namespace kelmo::app
