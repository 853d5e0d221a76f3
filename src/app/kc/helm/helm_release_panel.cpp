/*
 * Draws the panel of one selected Helm release: a bar with section tabs and buttons, and below it
 * a body that shows loading, an error, an empty message, the revision list or a section's text.
 * Each render first syncs the held history to the row and then reads the workspace's Helm state,
 * which also holds the chosen section and the User/All choice. Clicks on the tabs and on User/All
 * write that state and notify, and the next render shows the change. Values, Manifest and Notes
 * come from the newest held revision, while History lists all of them and leads to the rollback
 * question.
 */
#include "app/kc/helm/helm_release_panel.h"

#include "app/kc/helm/helm_history.h"
#include "app/kc/helm/helm_actions.h"
#include "app/kc/helm/helm_history_row.h"
#include "app/kc/helm/helm_values.h"
#include "core/whitespace.h"
#include "gui/clipboard.h"
#include "gui/context.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/buttons.h"
#include "ui/selectable_text.h"
#include "ui/skeleton.h"
#include "ui/surfaces.h"
#include "ui/syntax.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using Json = nlohmann::ordered_json;

namespace {

// Limits the lines that are drawn; the Copy button still takes the whole text.
constexpr std::size_t kShownLines = 5000;

// Reads record[a], or record[a][b] when b is given. A missing key, a non-object on the way or a
// value that is no string all give an empty string, so a record of unexpected shape shows as an
// empty section and doesn't throw.
std::string string_at(const Json& record, const char* a, const char* b = nullptr) {
    if (!record.is_object()) return {};
    auto it = record.find(a);
    if (it == record.end()) return {};
    const Json* at = &*it;
    if (b) {
        if (!at->is_object()) return {};
        auto inner = at->find(b);
        if (inner == at->end()) return {};
        at = &*inner;
    }
    return at->is_string() ? at->get<std::string>() : std::string();
}

const char* empty_message(HelmSection section, bool all_values) {
    switch (section) {
        case HelmSection::Manifest: return "Empty manifest";
        case HelmSection::Notes: return "This chart has no notes";
        default: break;
    }
    // Reached for Values; History has its own branch in the panel and doesn't ask for a message.
    return all_values ? "No values" : "No user-supplied values";
}

Div helm_empty_state(std::string message, Hsla color) {
    return div()
        .p(rem(0.875f))
        .flex_row()
        .items_center()
        .gap(rem(0.5f))
        .child(div().font_family("Suisse Intl").text_size(rem(0.75f)).text_color(color).child(std::move(message)));
}

// Takes the numbers as one text with line breaks, "1\n2\n3", which lines up with the code beside
// it because both inherit the line height set in code_view. It must not wrap or shrink, or the two
// would drift apart.
Div helm_line_gutter(std::string numbers, Hsla color) {
    return div().w(rem(2.125f)).flex_shrink_0().whitespace_nowrap().text_color(color).child(std::move(numbers));
}

// The release's own section tabs, drawn as the panel gives them rather than
// with the shared toolbar button. The panel's texts take the console text
// colours (slots 16 and 17), not the theme's text and muted text: the panel
// stands on the console's dark ground in both themes, and the light theme's
// dark text would be unreadable there.
Div helm_section_tab(HelmSection section, HelmSection current, const ui::KelmoTheme& theme, WorkspaceCx& cx) {
    // Slot 16 serves both looks: it fills the active tab, with slot 14 as the text on it, and
    // thinned by alpha it gives the inactive tab's ground and text.
    const Hsla p = theme.color(16);
    const bool active = section == current;
    const std::string label(helm_section_label(section));
    auto tab = div()
                   .id("kc-helm-" + label)
                   .flex_row()
                   .items_center()
                   .gap(rem(0.3125f))
                   .h(rem(1.625f))
                   .p_x(rem(0.625f))
                   .rounded_full()
                   .cursor_pointer()
                   .font_family("Suisse Intl")
                   .font_weight(500)
                   .text_size(rem(0.71875f))
                   .on_click(cx.listener([section](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                       // The state is fetched anew from the workspace passed to the click, so the
                       // handler keeps no reference from the render that made it.
                       helm_state(w).section = section;
                       c.notify();
                   }))
                   .child(label);
    if (active)
        tab.bg(p).text_color(theme.color(14)).hover([h = ui::alpha_times(p, 0.9f)](Style& s) { s.background = h; });
    else
        tab.bg(ui::alpha_times(p, 0.08f))
            .text_color(ui::alpha_times(p, 0.72f))
            .hover([h = ui::alpha_times(p, 0.15f)](Style& s) { s.background = h; });
    return tab;
}

Div code_view(const Workspace& ws, const kube::ResourceRow& row, const HelmState& st, const std::string& text,
              const ui::KelmoTheme& theme) {
    // The split lines are the common base: the numbers, the plain text and the coloured text are
    // all made from them, so they agree on where each line ends.
    const auto lines = take_lines(text, kShownLines);
    const bool notes = st.section == HelmSection::Notes;
    std::string numbers;
    for (std::size_t i = 1; i <= lines.size(); ++i) {
        if (i > 1) numbers += '\n';
        numbers += std::to_string(i);
    }
    std::string shown;
    std::vector<ui::SelectableHighlight> highlights;
    // Notes are prose, so they are joined back as they are, without syntax colours.
    if (notes) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) shown += '\n';
            shown += lines[i];
        }
    } else {
        auto coloured = ui::highlight_text_lines(lines, theme);
        shown = std::move(coloured.text);
        // The runs' offsets refer to coloured.text, which has just become shown, so they carry
        // over unchanged. Altering shown after this would shift the colours.
        for (const auto& r : coloured.runs) {
            ui::SelectableHighlight h;
            h.start = r.start;
            h.end = r.end;
            h.style.color = r.color;
            highlights.push_back(h);
        }
    }
    const std::string label(helm_section_label(st.section));
    auto inner = div().flex_row().items_start().gap(rem(0.75f));
    // Notes go without line numbers too.
    if (!notes) inner.child(helm_line_gutter(std::move(numbers), ui::alpha_times(theme.color(17), 0.55f)));
    // The id is made of the row, the section and the User/All choice, so each text that can be
    // shown is an element of its own. min_w of zero lets this column become narrower than its
    // longest line.
    inner.child(div()
                    .flex_1()
                    .min_w(px(0))
                    .whitespace_nowrap()
                    .text_color(theme.color(16))
                    .child(ui::selectable_text_highlighted(
                        "kc-helm-" + row.id + "-" + label + "-" + (st.all_values ? "true" : "false"), std::move(shown),
                        std::move(highlights), ui::alpha_times(theme.color(22), 0.38f))));
    (void)ws;
    // The section's label in the id sets the scroll areas of the sections apart.
    return div()
        .id("kc-helm-scroll-" + label)
        .flex_1()
        .min_h(px(0))
        .overflow_scroll()
        .p(rem(0.75f))
        .font_family("Consolas")
        .text_size(rem(0.71875f))
        .line_height(rem(1.125f))
        .child(std::move(inner));
}

}  // namespace

// Gives at most max lines without their line ends: "a\r\nb\n" becomes "a" and "b", with no empty
// line after the final break, while "a\n\nb" keeps its empty middle line. Empty text gives no
// lines.
std::vector<std::string> take_lines(std::string_view text, std::size_t max) {
    std::vector<std::string> out;
    while (!text.empty() && out.size() < max) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A '\r' is dropped just as part of "\r\n"; on a last line without a break it stays.
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        out.emplace_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// The text of one section, used for both display and Copy. All is served by the merged values,
// User by the user's own.
std::string helm_section_text(const Json& record, HelmSection section, bool all_values) {
    switch (section) {
        case HelmSection::Values:
            return values_to_yaml(all_values ? helm_merged_values(record) : helm_user_values(record));
        case HelmSection::Manifest: return std::string(core::trim_whitespace(string_at(record, "manifest")));
        // Trimmed at the end alone, so that the indentation of the first line survives; the
        // manifest is trimmed on both sides.
        case HelmSection::Notes: return std::string(core::trim_whitespace_end(string_at(record, "info", "notes")));
        // History is drawn as rows and has no text, so it gives an empty string.
        case HelmSection::History: break;
    }
    return {};
}

AnyElement render_helm_release(Workspace& ws, const kube::ResourceRow& row, Window& window, WorkspaceCx& cx) {
    // Must come before the state is read: for a newly selected release it replaces or clears the
    // held history, and the rest of the render would otherwise draw the previous release's
    // revisions once more.
    sync_helm_history(ws, row, cx);
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    HelmState& st = helm_state(ws);
    std::optional<std::string> text;
    // The history is held newest first, so front() is the current revision. With no history, text
    // stays unset, which differs from a section that is there but empty.
    if (!st.history.empty()) text = helm_section_text(st.history.front().release, st.section, st.all_values);

    auto tabs = div().flex_row().items_center().gap(rem(0.125f));
    for (auto s : {HelmSection::Values, HelmSection::Manifest, HelmSection::Notes, HelmSection::History})
        tabs.child(helm_section_tab(s, st.section, theme, cx));
    auto buttons = div().flex_row().items_center().gap(rem(0.125f));
    // The User/All choice affects the values alone, so its two buttons appear just in that
    // section. The choice is kept while other sections are open.
    if (st.section == HelmSection::Values) {
        buttons.child(ui::toolbar_button("kc-helm-user", "User", !st.all_values, theme)
                          .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                              helm_state(w).all_values = false;
                              c.notify();
                          })));
        buttons.child(ui::toolbar_button("kc-helm-all", "All", st.all_values, theme)
                          .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                              helm_state(w).all_values = true;
                              c.notify();
                          })));
    }
    // The handler captures a copy of the text, since the local one ends with this render.
    if (text && !text->empty() && st.section != HelmSection::History)
        buttons.child(ui::toolbar_button("kc-helm-copy", "Copy", false, theme)
                          .on_click(cx.listener([copy = *text](Workspace& w, const ClickEvent&, Window&, App&,
                                                               WorkspaceCx& c) {
                              write_clipboard_text(c, copy);
                              w.show_toast(c, "Copied");
                          })));
    auto bar = div()
                   .flex_row()
                   .justify_between()
                   .items_center()
                   .gap(rem(0.375f))
                   .flex_shrink_0()
                   .p_y(rem(0.1875f))
                   .p_x(rem(0.25f))
                   .m_x(rem(0.625f))
                   .m_t(rem(0.625f))
                   .rounded_full()
                   .bg(theme.color(15))
                   .child(std::move(tabs))
                   .child(std::move(buttons));

    auto body = div().flex_1().min_h(px(0)).flex_col();
    // The order of the branches matters. A load starts by clearing the history, so loading has to
    // be tested before emptiness, or each load would flash "No revisions found". A failed load
    // also leaves the history empty, and the error has to win over that message.
    if (st.history_loading) {
        body.child(div()
                       .id("kc-helm-loading")
                       .size_full()
                       .overflow_x_hidden()
                       .opacity(ui::skeleton_pulse(window, cx))
                       .child(ui::skeleton_panel(18, true, ui::alpha_times(theme.color(16), 0.12f))));
    } else if (st.history_error) {
        body.child(div()
                       .id("kc-helm-error")
                       .flex_col()
                       .p(rem(0.875f))
                       .overflow_hidden()
                       .font_family("Consolas")
                       .text_size(rem(0.71875f))
                       .text_color(rgb(0xff6369))
                       .child(*st.history_error));
    } else if (st.history.empty()) {
        body.child(helm_empty_state("No revisions found", theme.color(17)));
    } else if (st.section == HelmSection::History) {
        auto list = div().id("kc-helm-history").flex_1().min_h(px(0)).overflow_y_scroll().p(rem(0.5f)).flex_col().gap(
            rem(0.125f));
        // The branch above has taken the empty history, so front() is valid here.
        const std::optional<std::int64_t> newest = st.history.front().version;
        // Asked for the row's own context, because rows may come from different clusters.
        const bool read_only = ws.is_read_only(cx, ws.row_context_name(row.id));
        for (std::size_t i = 0; i < st.history.size(); ++i) {
            std::optional<Div> rollback;
            // The newest revision gets no button, and in a read-only context no row does. With 5,
            // 4 and 3 held, 4 and 3 offer one.
            if (helm_offers_rollback(st.history[i], newest, read_only))
                rollback = helm_rollback_button(i, theme).on_click(
                    cx.listener([row, version = st.history[i].version](Workspace& w, const ClickEvent&, Window&, App&,
                                                                       WorkspaceCx& c) {
                        // Only asks: the handler carries its own copy of the row and the version,
                        // so it doesn't depend on the history still being held when the click
                        // comes.
                        ask_helm_rollback(w, c, row, version);
                    }));
            list.child(helm_history_row(st.history[i], i, newest, theme, std::move(rollback)));
        }
        body.child(std::move(list));
    } else {
        // text is set whenever the history isn't empty, which the branches above ensure, so it can
        // be dereferenced.
        const std::string_view trimmed = core::trim_whitespace(*text);
        // An empty YAML map, "{}", counts as no values, and a text of mere whitespace as empty.
        // The trimmed view is just for this test; code_view gets the text itself.
        if (trimmed.empty() || trimmed == "{}")
            body.child(helm_empty_state(empty_message(st.section, st.all_values), theme.color(17)));
        else
            body.child(code_view(ws, row, st, *text, theme));
    }
    return ui::outlined_surface(theme).size_full().flex_col().child(std::move(bar)).child(std::move(body));
}

}  // namespace kelmo::app
