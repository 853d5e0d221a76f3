/*
 * Builds the drawn pieces of the terminal strip: surfaces, buttons, tab titles and the ghosts of
 * tabs being closed. Each call assembles new elements from the theme and values passed in, and
 * nothing is kept here between calls. The exception in effect is the closing animation, whose
 * progress is held under element ids, so those ids must stay the same from frame to frame. Closing
 * tabs reuse the ordinary title content, and the caller learns through an output list which of
 * them have shrunk away.
 */
#include "app/ssh/terminal/strip_pieces.h"

#include <algorithm>

#include "gui/canvas.h"
#include "gui/div.h"
#include "gui/window.h"
#include "app/kit/widgets/ssh_host_icon.h"
#include "ui/icons.h"
#include "ui/identifier.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Sizes are written as pixels at a 16 px root and scale with it: u(26) is rem(1.625), which is 26
// px at 16 and 32.5 px at 20.
DefiniteLength u(float px_at_16) { return rem(px_at_16 / 16); }

}  // namespace

// A disconnected tab has two colours: one when the status carries no text, another when it does.
// The final return covers a kind value outside the enumerators.
Hsla tab_status_color(const TabStatus& s, const ui::KelmoTheme& t) {
    switch (s.kind) {
        case TabStatus::Kind::Resolving:
        case TabStatus::Kind::Connecting:
        case TabStatus::Kind::Authenticating: return t.color(26);
        case TabStatus::Kind::VerifyingHostKey: return t.color(22);
        case TabStatus::Kind::Connected: return t.color(19);
        case TabStatus::Kind::Disconnected: return s.text.empty() ? t.color(7) : t.color(21);
    }
    return t.color(7);
}

// Level scales the second shadow and s scales both. With level 1 and s 1 the second has opacity
// 0.32 and a downward offset of 3; its opacity stops growing at level 1.3 (0.416), while its
// offset and size keep growing.
Div raised_surface(float level, float s, const ui::KelmoTheme& t) {
    const Hsla top = ui::mix_hsla(t.color(15), t.color(16), 0.20f);
    const Hsla bottom = ui::mix_hsla(t.color(15), t.color(16), 0.09f);
    Div d = div();
    d.bg(Fill(LinearGradient{180, {GradientStop{0, top}, GradientStop{1, bottom}}}));
    d.shadow({BoxShadow{hsla(0, 0, 0, 0.5f), Point{0, s}, 2 * s, 0},
              BoxShadow{hsla(0, 0, 0, std::clamp(0.32f * std::min(level, 1.3f), 0.0f, 1.0f)),
                        Point{0, 3 * level * s}, 8 * level * s, -s}});
    return d;
}

// Takes the theme by value, so the caller's copy keeps its own text colours.
ui::KelmoTheme on_dark_strip(ui::KelmoTheme t) {
    t.text = t.color(16);
    t.text_muted = t.text_faint = t.color(17);
    return t;
}

Div terminal_strip_surface(const ui::KelmoTheme& t) {
    return div()
        .flex_row()
        .items_center()
        .gap(u(4))
        .p(u(3))
        .m_t(u(10))
        .m_l(u(10))
        .m_r(u(10))
        .rounded(u(999))
        .bg(Fill(LinearGradient{180, {GradientStop{0, hsla(240.0f / 360, 0.0769f, 0.0255f, 1)},
                                      GradientStop{0.55f, t.color(15)}}}))
        .border_b(1)
        .border_color(ui::alpha_times(t.color(16), 0.07f));
}

// The hover colour is captured by value, so the handler holds no reference to the theme after this
// returns.
Div terminal_icon_button(ElementId id, std::string_view icon, const ui::KelmoTheme& t) {
    return div()
        .id(std::move(id))
        .w(u(26))
        .h(u(26))
        .flex_shrink_0()
        .rounded(u(999))
        .flex_row()
        .items_center()
        .justify_center()
        .cursor_pointer()
        .hover([c = ui::alpha_times(t.color(16), 0.12f)](Style& s) { s.background = c; })
        .child(ui::icon(icon, 13, t.color(17)));
}

Div terminal_toolbar_button(ElementId id, std::string_view icon, std::string label, const ui::KelmoTheme& t,
                            bool label_shown) {
    Div button = div()
        .id(std::move(id))
        .h(u(26))
        .p_x(u(10))
        .rounded(u(999))
        .bg(ui::alpha_times(t.color(16), 0.10f))
        .flex_row()
        .items_center()
        .gap(u(5))
        .flex_shrink_0()
        .cursor_pointer()
        .hover([c = ui::alpha_times(t.color(16), 0.16f)](Style& s) { s.background = c; })
        .child(ui::icon(icon, 12, t.color(16)));
    // The label is moved in one branch only: drawn as text here, or handed to the tooltip below.
    if (label_shown) {
        button.child(
            div().text_size(u(11.5f)).font_weight(500).text_color(t.color(16)).whitespace_nowrap().child(std::move(label)));
        return button;
    }
    // An icon alone names itself under a resting pointer.
    button.relative_pos().child(ui::tooltip_cover(std::move(label)));
    return button;
}

Div host_icon_with_dot(std::string_view icon, std::optional<Hsla> host_color, std::optional<Hsla> dot_color,
                       const ui::KelmoTheme& t) {
    // The wrapper is positioned relative so that the absolute dot is placed against the icon,
    // overhanging its lower right corner by 2.5 units.
    Hsla tile = ui::alpha_times(t.color(16), 0.13f), glyph = t.color(16);
    Div d = div().relative_pos().flex_shrink_0().child(ssh_host_icon(icon, host_color, tile, glyph, 20));
    if (dot_color) {
        d.child(div()
                    .absolute()
                    .right(u(-2.5f))
                    .bottom(u(-2.5f))
                    .w(u(9))
                    .h(u(9))
                    .rounded(u(999))
                    .bg(*dot_color)
                    .border(2)
                    .border_color(hsla(240.0f / 360, 0.053f, 0.112f, 1)));
    }
    return d;
}

// The zero minimum width lets the label shrink below its text width, so a long name ends in an
// ellipsis instead of pushing the layout wider.
Div tab_title_content(std::string label, std::optional<Hsla> host_color, std::string_view icon, Hsla text_color,
                      const ui::KelmoTheme& t) {
    return div()
        .h_full()
        .flex_row()
        .items_center()
        .gap(u(7))
        .p_l(u(6))
        .child(host_icon_with_dot(icon, host_color, std::nullopt, t))
        .child(div()
                   .flex_1()
                   .min_w(px(0))
                   .overflow_hidden()
                   .whitespace_nowrap()
                   .text_ellipsis()
                   .text_size(u(12))
                   .text_color(text_color)
                   .child(ui::identifier(std::move(label))));
}

// Finished ids are appended, never cleared here, and a tab is still drawn in the call that reports
// it. The caller has to drop those ids from its closing list, or they are reported again on the
// next call. Different keys keep the animations of two strips apart.
std::vector<AnyElement> render_closing_tabs(const std::vector<ClosingTab>& closing, std::string_view key,
                                            const std::function<AnyElement(const ClosingTab&)>& content, Window& window,
                                            std::vector<std::uint64_t>& finished) {
    const std::string spring = std::string(key) + "-close", ghost = std::string(key) + "-ghost";
    std::vector<AnyElement> ghosts;
    for (const ClosingTab& c : closing) {
        // The spring runs from 1 towards 0 and may swing past its target; the floor at 0 prevents
        // a negative width. A tab 120 wide at p 0.5 is drawn 60 wide at half opacity.
        const float p =
            std::max(ui::spring_to(window, ElementId(spring, static_cast<std::int64_t>(c.id)), 1, 0, 560, 40), 0.0f);
        // The cutoff ends the animation before the spring fully settles: at 0.02 a tab 150 wide is
        // down to 3.
        if (p <= 0.02f) finished.push_back(c.id);
        ghosts.emplace_back(div()
                                .id(ElementId(ghost, static_cast<std::int64_t>(c.id)))
                                .absolute()
                                .top(px(0))
                                .left(u(c.left))
                                .w(u(c.width * p))
                                .h(u(30))
                                .overflow_hidden()
                                .opacity(std::min(p, 1.0f))
                                .child(content(c)));
    }
    return ghosts;
}

std::vector<AnyElement> render_closing_tabs(const std::vector<ClosingTab>& closing, const ui::KelmoTheme& t,
                                            Window& window, std::vector<std::uint64_t>& finished) {
    // Capturing the theme by reference is fine because the content function is called only during
    // this call and is not stored.
    return render_closing_tabs(
        closing, "ssh-tab",
        [&](const ClosingTab& c) { return AnyElement(tab_title_content(c.label, c.color, c.icon, t.color(17), t)); },
        window, finished);
}

}  // namespace kelmo::app
