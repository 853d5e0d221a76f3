/*
 * Draws an open inline edit from the session held by the workspace: a bar with the status and
 * buttons, an error banner when there is one, then the editor or a skeleton while the text is
 * fetched. Nothing here changes the object itself; clicks go to workspace methods and to the
 * external editor, and the next render reads the session's flags again. Those flags decide the
 * focus, the unsaved dot, the Apply button and the body, so they are worked out before an element
 * is built.
 */
#include "app/views/inspector/yaml_edit_view.h"

#include "app/kit/widgets/ssh_button.h"
#include "app/views/inspector/inspector_pieces.h"
#include "app/workspace/external_edit.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/window.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/pill.h"
#include "ui/skeleton.h"
#include "ui/surfaces.h"

namespace kelmo::app {

using namespace gui;
using ui::KelmoTheme;

namespace {

// Fixed: the banner reads the same in both modes.
Hsla banner_red(float alpha) { return Hsla{0.99469215f, 0.7511962f, 0.5901961f, alpha}; }

// The hue is 47 degrees written as a fraction of a full turn.
Hsla dirty_amber() { return Hsla{47.0f / 360.0f, 0.917f, 0.527f, 1}; }

}  // namespace

// The text column grows and may shrink to nothing (`min_w` of 0), so a long message wraps inside
// the banner and does not push Reload out. At 16 px a line, the 96 px limit shows six lines of the
// message and hides the rest.
Div render_edit_error(const KelmoTheme& theme, const std::string& title, const std::string& message, bool offer_reload,
                      Context<Workspace>& cx) {
    auto text = div()
                    .flex_col()
                    .flex_1()
                    .min_w(px(0))
                    .gap(ipx(2))
                    .child(div().text_size(ipx(12)).font_weight(500).text_color(theme.color(16)).child(title))
                    .child(div()
                               .id("ka-edit-err-msg")
                               .text_size(ipx(11.5f))
                               .line_height(ipx(16))
                               .max_h(ipx(96))
                               .overflow_hidden()
                               .text_color(ui::alpha_times(theme.color(16), 0.8f))
                               .child(message));
    auto banner = div()
                      .id("ka-edit-err")
                      .flex_row()
                      .items_start()
                      .gap(ipx(10))
                      .m_t(ipx(8))
                      .m_l(ipx(10))
                      .m_r(ipx(10))
                      .p_y(ipx(8))
                      .p_x(ipx(12))
                      .rounded(ipx(12))
                      .bg(banner_red(0.16f))
                      .child(div().p_t(ipx(1)).flex_shrink_0().child(ui::icon("alert-triangle", 13, banner_red(1))))
                      .child(std::move(text));
    // `child` adds to the banner in place, so Reload lands after the text, at the right end of the
    // row.
    if (offer_reload)
        banner.child(ui::toolbar_button("ka-edit-reload", "Reload", true, theme)
                         .flex_shrink_0()
                         .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, Context<Workspace>& c) {
                             w.reload_edit_source(c);
                         })));
    return banner;
}

// `ws.yaml_edit` must hold a session, as it is dereferenced unchecked; render_yaml_tab calls this
// only after testing it.
AnyElement render_yaml_edit(Workspace& ws, Window& window, Context<Workspace>& cx) {
    const KelmoTheme theme = KelmoTheme::global(cx);
    YamlEditSession& s = *ws.yaml_edit;
    const bool loading = s.fetching;
    // The editor is not in the tree while the skeleton stands in for it, so the focus request
    // waits for the fetch to end. The flag is cleared first, which makes this happen once;
    // otherwise each redraw would pull the focus back from whatever the user went to.
    if (s.focus_pending && !loading) {
        s.focus_pending = false;
        ws.yaml_editor.read().focus_handle.focus(window);
    }
    // Compares revision numbers, not the text, so it is cheap enough for every render. During a
    // fetch the loaded revision is not consulted and no dot is shown.
    const bool dirty = !loading && ws.yaml_editor.read().revision != s.loaded_revision;
    // An unchanged text can still be applied: `dirty` only controls the dot. A fetch or an apply
    // under way, or a failed load, turns Apply off.
    const bool can_apply = !s.fetching && !s.applying && !s.load_error;
    const auto banner = edit_banner(s);

    auto status = div()
                      .flex_1()
                      .min_w(px(0))
                      .flex_row()
                      .items_center()
                      .gap(ipx(7))
                      .child(div().text_size(ipx(12)).font_weight(500).text_color(theme.color(16)).child("Editing"));
    if (dirty) status.child(div().id("ka-edit-dirty").size(ipx(6)).rounded_full().bg(dirty_amber()));
    status.child(div()
                     .text_size(ipx(11.5f))
                     .whitespace_nowrap()
                     .text_color(ui::alpha_times(theme.color(17), 0.8f))
                     .child("Ctrl+S applies"));

    auto apply = ssh_button("ka-edit-apply", s.applying ? "Applying\u2026" : "Apply", "", SshButtonVariant::Positive,
                            can_apply, theme)
                     .h(ipx(26));
    // The click handler is attached only when applying is possible, so a second click during an
    // apply has nothing to call. Cancel and Open in Editor keep their handlers in all these
    // states.
    if (can_apply)
        apply.on_click(cx.listener(
            [](Workspace& w, const ClickEvent&, Window&, App&, Context<Workspace>& c) { w.apply_yaml_edit(c); }));

    auto bar = div()
                   .m_l(ipx(10))
                   .m_r(ipx(10))
                   .m_t(ipx(10))
                   .p_l(ipx(12))
                   .p_r(ipx(6))
                   .p_y(ipx(5))
                   .rounded(ui::pill_radius())
                   .bg(theme.color(15))
                   .flex_row()
                   .items_center()
                   .gap(ipx(6))
                   .child(std::move(status))
                   .child(ui::toolbar_button("ka-edit-external", "Open in Editor", false, theme)
                              .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window& win, App&,
                                                       Context<Workspace>& c) { edit_in_external_editor(w, win, c); })))
                   .child(ui::toolbar_button("ka-edit-cancel", "Cancel", false, theme)
                              .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window& win, App&,
                                                       Context<Workspace>& c) { w.cancel_yaml_edit(win, c); })))
                   .child(std::move(apply));

    // Takes the height left by the bar and the banner; `min_h` of 0 lets it become smaller than
    // its content, so a tall text does not stretch the tab.
    auto body = div().id("ka-edit-body").flex_1().min_h(px(0)).m_t(ipx(6));
    if (loading) {
        // The pulsing box fills the body: sized by its content it was as narrow as the gutter.
        body.overflow_hidden().child(ui::skeleton_block(window, cx).id("ka-edit-skeleton").size_full().child(
            ui::skeleton_panel(24, true, ui::alpha_times(theme.color(16), 0.12f))));
    } else {
        body.child(ws.yaml_editor);
    }
    auto root = ui::outlined_surface(theme).id("ka-edit").size_full().flex_col().child(std::move(bar));
    if (banner) root.child(render_edit_error(theme, banner->title, banner->message, banner->offer_reload, cx));
    root.child(std::move(body));
    return root;
}

}  // namespace kelmo::app
