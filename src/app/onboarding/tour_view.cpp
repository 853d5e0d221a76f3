// The tour's modal: dots, the two-tone headline, the step's buttons and the
// cross-fading picture.
#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "app/agents/agent_kube_op.h"
#include "app/agents/agent_page_pieces.h"
#include "app/onboarding/tour.h"
#include "app/onboarding/tour_install.h"
#include "app/ssh/account/account_state.h"
#include "app/kit/chrome_style.h"
#include "app/ssh/ssh_workspace.h"
#include "app/workspace/workspace.h"
#include "app/workspace/workspace_actions.h"
#include "gui/animation.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/img.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

struct StepText {
    const char* title;
    const char* subtitle;
};
// Indexed by step, so the order must match the step numbers tested in `render_tour` (4 for the
// agents, 5 for the vault) and the numbered pictures. An entry too many does not compile, but one
// too few leaves null texts.
constexpr std::array<StepText, kTourSteps> kSteps = {{
    {"Meet Kelmo", "Kubernetes and SSH, in one native app."},
    {"Every cluster, live.", "Resources, logs and a shell in any pod."},
    {"Every server, one keystroke away.", "Hosts, keys, port forwards and files."},
    {"Everything is Ctrl+K away.", "Jump to any cluster, view, pod or host."},
    {"Give your agents access.", "Clusters and hosts, through the kelmo CLI."},
    {"Sync your vault.", "Encrypted end to end, on all your PCs."},
}};

// One curve for the tour's three tweens, so they differ in duration alone: 260 ms to open, 320 ms
// to change step and 190 ms to slide the dot.
constexpr TweenSpec ease(std::chrono::milliseconds d) { return {d, 0.16f, 1, 0.3f, 1}; }

Div tour_button(const char* id, const char* label, bool primary, const ui::KelmoTheme& theme) {
    // Kept in a local because the hover handler runs after this function has returned and needs
    // its own copy of the colour to fade.
    const Hsla bg = theme.color(primary ? 5 : 11);
    return div()
        .id(id)
        .flex()
        .items_center()
        .justify_center()
        .h(rem(2.375f))
        .p_x(rem(1.0625f))
        .rounded_full()
        .text_size(rem(0.90625f))
        .cursor_pointer()
        .bg(bg)
        .text_color(theme.color(primary ? 0 : 6))
        .font_weight(primary ? 600 : 500)
        .hover([bg](Style& s) { s.background = ui::alpha_times(bg, 0.86f); })
        .child(label);
}

// Steps count from 0 but the files from 1, so step 0 in the dark theme loads
// `onboarding/step1-dark.jpg`. The picture is absolutely placed and fills its parent, which lets
// two of them lie on top of each other during a change.
AnyElement tour_picture(const char* mode, std::uint32_t step, float opacity) {
    return img(fmt::format("onboarding/step{}-{}.jpg", step + 1, mode))
        .object_fit(ObjectFit::Cover)
        .absolute()
        .top(px(0))
        .left(px(0))
        .w(percent(100))
        .h(percent(100))
        .rounded(rem(0.625f))
        .opacity(opacity);
}

Div tour_dot(float left, Hsla color, float width) {
    return div().absolute().top(px(0)).left(zpx(left)).w(zpx(width)).h(zpx(6)).rounded_full().bg(color);
}

}  // namespace

void tour_open_account(Workspace& ws, bool create, gui::Window& window, WorkspaceCx& cx) {
    // Ends the tour as `finish_tour` does, marker included, but switches to the SSH side before
    // focus goes back to the workspace. Once this line has run, `ws.tour` is empty and
    // `render_tour` must not be called.
    ws.tour.reset();
    mark_onboarded();
    // The account form in the chosen mode, at its first stage.
    ws.ssh_workspace.update([create](SshWorkspace& ssh, gui::Context<SshWorkspace>& scx) {
        account_state(ssh).account_mode = create ? AccountMode::Create : AccountMode::SignIn;
        ssh.account_step = 0;
        scx.notify();
    });
    ws.set_ssh_mode(cx, true);
    ws.focus_handle.focus(window);
    cx.notify();
}

// A found agent: its icon, its name and a check once its skill is in place.
Div tour_agent_chip(const AgentInstall& agent, const ui::KelmoTheme& theme) {
    auto chip = div()
                    .id(ElementId("tour-agent", static_cast<std::int64_t>(agent.kind)))
                    .flex()
                    .items_center()
                    .gap(rem(0.4375f))
                    .h(rem(1.875f))
                    .p_l(rem(0.5625f))
                    .p_r(rem(0.6875f))
                    .rounded_full()
                    .bg(theme.color(11))
                    .text_size(rem(0.8125f))
                    .font_weight(500)
                    .text_color(theme.color(6))
                    .child(agent_icon(static_cast<std::uint8_t>(agent.kind), 15, theme))
                    .child(agent.name);
    // Foreign counts as in place here, just as `tour_install_offered` asks for an install only on
    // Absent or Stale. An agent in either of those states gets its chip without the check.
    if (agent.state == static_cast<std::uint8_t>(agent::SkillState::Current) ||
        agent.state == static_cast<std::uint8_t>(agent::SkillState::Foreign))
        chip.child(ui::icon("check", 13, theme.color(19)));
    return chip;
}

AnyElement render_tour(Workspace& ws, gui::Window& window, WorkspaceCx& cx) {
    // The caller must have checked that the tour is open, since an empty optional is dereferenced
    // here. The copy gives the whole drawing one consistent state.
    const TourState tour = *ws.tour;
    // Taken back at each drawing where it was lost, because the key handlers below hang on the
    // element that tracks this focus.
    if (!tour.focus.is_focused(window)) tour.focus.focus(window);
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const char* mode = theme.dark ? "dark" : "light";
    // Any vault status other than "no account" counts as having one, whatever else that status
    // says; it picks the last step's text and buttons.
    const bool account = !std::holds_alternative<vault::StatusNoAccount>(ws.ssh_workspace.read().vault_status);
    // Clamped before it indexes `kSteps`, so a state holding a larger step draws the last one.
    const std::uint32_t step = std::min(tour.step, kTourSteps - 1);
    StepText text = kSteps[step];
    // Only the local copy is replaced; the table keeps the text for a user without an account.
    if (step == 5 && account) text = {"You're all set.", "Your vault is already on this PC."};

    const float open = tween_value(window, "tour-open", 0, 1, ease(std::chrono::milliseconds(260)));
    // The id contains `changes`, so each move names a new tween that starts at 0 and fades the new
    // step in. Before the first move `changes` is 0 and the start is 1, so the opening step is
    // drawn at full strength at once.
    const float shown = tween_value(window, ElementId("tour-step", static_cast<std::int64_t>(tour.changes)),
                                    tour.changes > 0 ? 0.f : 1.f, 1, ease(std::chrono::milliseconds(320)));
    // Unlike the fade above, this id stays the same from step to step, so the value can glide
    // between them. Start and end are both the current step, which puts the marker in place
    // without a slide when the tour first appears.
    const float dot = tween_value(window, "tour-dot", static_cast<float>(step), static_cast<float>(step),
                                  ease(std::chrono::milliseconds(190)));

    auto dots = div().relative_pos().w(rem(4.875f)).h(rem(0.375f));
    // Dots are 6 wide and 12 apart, and the marker is 18 wide, so each dot to the right of it
    // moves on by 12. At step 2 the marker spans 24 to 42 and dots 3, 4 and 5 sit at 48, 60 and
    // 72, which keeps every gap at 6; the last one ends at 78.
    for (int i = 0; i < static_cast<int>(kTourSteps); ++i)
        dots.child(tour_dot(12.f * i + (dot < static_cast<float>(i) ? 12.f : 0.f), theme.color(9), 6));
    // Added last so that it is drawn over the dot of the current step.
    dots.child(tour_dot(12.f * dot, theme.color(5), 18));
    auto header = div().h(rem(1.75f)).flex().items_center().justify_between().child(std::move(dots));
    // The last step has no Skip, since its own "Open Kelmo" or "Not now" button finishes the tour
    // in the same way.
    if (step < 5)
        header.child(div()
                         .id("tour-skip")
                         .h(rem(1.75f))
                         .p_x(rem(0.75f))
                         .flex()
                         .items_center()
                         .rounded_full()
                         .bg(theme.color(11))
                         .hover([c = theme.color(12)](Style& s) { s.background = c; })
                         .text_size(rem(0.78125f))
                         .font_weight(500)
                         .text_color(theme.color(6))
                         .cursor_pointer()
                         .child("Skip")
                         .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window& win, App&, WorkspaceCx& c) {
                             finish_tour(w, win, c);
                         })));

    // The first step draws the brand mark in place of the name, so that step's title in `kSteps`
    // is not shown; a change of its wording has to be made here.
    auto title = step == 0 ? div()
                                 .flex()
                                 .items_center()
                                 .gap(rem(0.75f))
                                 .text_color(theme.color(5))
                                 .child("Meet")
                                 .child(div().m_t(rem(0.375f)).child(ui::brand_mark(37.76f, theme)))
                           : div().text_color(theme.color(5)).child(text.title);
    // Text and picture share `shown`: as the headline fades in it also rises, from 10 below its
    // place at 0 through 5 at one half to none at 1.
    auto headline = div()
                        .flex_col()
                        .opacity(shown)
                        .m_t(zpx((1 - shown) * 10))
                        .font_family(kChromeFont)
                        .text_size(rem(2))
                        .line_height(relative(1.14f))
                        .font_weight(500)
                        .child(std::move(title))
                        .child(div().text_color(theme.color(7)).child(text.subtitle));
    if (step == 4) {
        auto found = found_agents(ws);
        // The row is left out when nothing was found, because even an empty one would add its top
        // margin. The chips do not depend on the install being offered: agents that are already
        // set up are shown too.
        if (!found.empty()) {
            auto chips = div().id("tour-agents").m_t(rem(1.375f)).flex().flex_wrap().gap(rem(0.5f));
            for (const auto& a : found) chips.child(tour_agent_chip(a, theme));
            headline.child(std::move(chips));
        }
    }

    // Binds the step of this drawing into the handler by value. A click that arrives after the
    // tour has moved on still passes the old step, which `move_to` relies on to ignore repeats.
    // `cx` is captured by reference, so `on` itself must not outlive this call.
    auto on = [&cx, step](auto f) {
        return cx.listener([f, step](Workspace& w, const ClickEvent&, Window& win, App&, WorkspaceCx& c) {
            f(w, win, c, step);
        });
    };
    auto next = [](Workspace& w, Window&, WorkspaceCx& c, std::uint32_t s) { tour_next(w, c, s); };
    auto back = [](Workspace& w, Window&, WorkspaceCx& c, std::uint32_t s) { tour_back(w, c, s); };
    auto finish = [](Workspace& w, Window& win, WorkspaceCx& c, std::uint32_t) { finish_tour(w, win, c); };
    auto buttons = div().flex().flex_wrap().items_center().gap(rem(0.5f));
    // Read-only mode hides the button, and `tour_install_agents` checks the mode again on the
    // click, as it may have been turned on since this drawing.
    const bool install = step == 4 && tour_install_offered(ws) && !agent_read_only_mode_on(std::nullopt);
    if (install) {
        // The button stays in place while the install runs and just changes its label; a click
        // then returns early on the busy mark. Install takes the primary colours here, so Continue
        // is drawn as a secondary button.
        buttons.child(tour_button("tour-install", tour_installing(ws) ? "Installing\u2026" : "Install", true, theme)
                          .on_click(on([](Workspace& w, Window&, WorkspaceCx& c, std::uint32_t) { tour_install_agents(w, c); })));
        buttons.child(tour_button("tour-next", "Continue", false, theme).on_click(on(next)));
        buttons.child(tour_button("tour-back", "Back", false, theme).on_click(on(back)));
    } else if (step < 5) {
        buttons.child(tour_button("tour-next", "Continue", true, theme).on_click(on(next)));
        // Step 0 has nothing before it, so Back is left out there.
        if (step > 0) buttons.child(tour_button("tour-back", "Back", false, theme).on_click(on(back)));
    } else if (account) {
        buttons.child(tour_button("tour-open", "Open Kelmo", true, theme).on_click(on(finish)));
    } else {
        // Without an account the last step offers three ways out, and each of them closes the tour
        // and writes the marker.
        buttons.child(tour_button("tour-create", "Create account", true, theme)
                          .on_click(on([](Workspace& w, Window& win, WorkspaceCx& c, std::uint32_t) {
                              tour_open_account(w, true, win, c);
                          })));
        buttons.child(tour_button("tour-sign-in", "Sign in", false, theme)
                          .on_click(on([](Workspace& w, Window& win, WorkspaceCx& c, std::uint32_t) {
                              tour_open_account(w, false, win, c);
                          })));
        buttons.child(tour_button("tour-later", "Not now", false, theme).on_click(on(finish)));
    }

    auto column = div()
                      .flex_grow()
                      .flex_shrink()
                      .flex_basis(px(0))
                      .min_w(px(0))
                      .h_full()
                      .flex_col()
                      .p_y(rem(2.125f))
                      .p_r(rem(1.875f))
                      .p_l(rem(2.375f))
                      .child(std::move(header))
                      .child(div().flex_grow())
                      .child(std::move(headline))
                      .child(div().m_t(rem(1.75f)).child(std::move(buttons)));
    auto picture = div()
                       .relative_pos()
                       .flex_shrink_0()
                       .w(percent(48))
                       .h_full()
                       .rounded(rem(0.625f))
                       .overflow_hidden()
                       .bg(theme.color(1));
    // During a change the previous picture lies underneath at full opacity and the new one fades
    // in over it, so the panel's background does not show through. At 1 the old picture is covered
    // and no longer added.
    if (shown < 1) picture.child(tour_picture(mode, std::min(tour.prev_step, kTourSteps - 1), 1));
    picture.child(tour_picture(mode, step, shown));

    // Sized in rem with a cap in percent, so on a small window the modal shrinks to 94% of the
    // width and 90% of the height.
    auto modal = div()
                     .id("tour-modal")
                     .w(rem(56.25f))
                     .max_w(percent(94))
                     .h(rem(35))
                     .max_h(percent(90))
                     .p(rem(0.375f))
                     .flex_row()
                     .rounded(rem(1))
                     .bg(theme.color(4))
                     .border(1)
                     .border_color(theme.color(8))
                     .text_color(theme.color(5))
                     .font_family(kChromeFont)
                     .child(std::move(column))
                     .child(std::move(picture));
    // The backdrop's alpha grows with `open` up to 0.4 of the theme colour's own; the clamp holds
    // the factor in range should the tween pass its ends.
    const Hsla backdrop = theme.color(14);
    return div()
        .id("tour")
        .key_context("KelmoTour")
        .track_focus(tour.focus)
        .on_key_down(cx.listener([step](Workspace& w, const KeyDownEvent& e, Window& win, App&, WorkspaceCx& c) {
            // Only a key the tour took is stopped here; any other goes on to further handlers.
            if (tour_key_down(w, step, e.keystroke.key, win, c)) win.stop_propagation();
        }))
        // Escape and Enter are bound to workspace actions, which reach the
        // tour before the workspace's own handlers.
        .on_action<kelmo_workspace::EscapeAll>(
            cx.listener([](Workspace& w, const kelmo_workspace::EscapeAll&, Window& win, App&, WorkspaceCx& c) {
                finish_tour(w, win, c);
            }))
        .on_action<kelmo_workspace::NavConfirm>(cx.listener(
            [step](Workspace& w, const kelmo_workspace::NavConfirm&, Window& win, App&, WorkspaceCx& c) {
                // Enter on the last step is not taken, as 5 + 1 is not below 6, so the action is
                // passed on explicitly. Continue exists on the earlier steps only.
                if (!tour_key_down(w, step, "enter", win, c)) win.propagate();
            }))
        .absolute()
        .inset(px(0))
        .occlude()
        .bg(ui::alpha_times(backdrop, std::clamp(0.4f * open, 0.f, 1.f)))
        .flex()
        .items_center()
        .justify_center()
        .opacity(open)
        .child(std::move(modal));
}

}  // namespace kelmo::app
