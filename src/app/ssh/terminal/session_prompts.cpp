// The session sheet: a waiting host-key question first, else the active
// tab's keyboard-interactive round; Enter and Escape answer them.
#include <array>

#include "app/ssh/ssh_workspace.h"
#include "app/kit/widgets/widgets.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ssh/key_material.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using Cx = Context<SshWorkspace>;

namespace {

constexpr std::array<SshField, 4> kAnswerFields{SshField::Answer1, SshField::Answer2, SshField::Answer3,
                                                SshField::Answer4};
const Hsla kAlarm = hsla(358.09f / 360.0f, 0.7512f, 0.5902f, 1.0f);

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// A key's kind as the host-key check tells kinds apart: an RSA key named "rsa-sha2-512" is of the kind
// "ssh-rsa"; a key whose text cannot be read is taken by the name it was stored with.
std::string key_kind(const std::string& key_type, const std::string& public_key) {
    if (auto key = ssh::parse_public_key(key_type, public_key)) return ssh::key_type_name(*key);
    return key_type;
}

}  // namespace

Div prompt_value_row(Hsla label_color, std::string label, std::string value, Hsla value_color, bool highlight) {
    return div().flex_col().gap(px(3)).child(div().text_size(rem(11.5f / 16)).text_color(label_color).child(std::move(label)))
        .child(div()
                   .font_family("Consolas")
                   .text_size(rem(12.0f / 16))
                   .text_color(highlight ? kAlarm : value_color)
                   .child(std::move(value)));
}

std::optional<SheetSpec> SshWorkspace::session_sheet_spec(Window& window, Cx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    if (!prompt_queue.empty()) {
        // The card's own handle, not the workspace's: Enter and Escape reach the question through the
        // sheet's key context, as every sheet's do.
        if (!sheet_focus.contains_focused(window) && !keys_above_sheets.contains_focused(window))
            sheet_focus.focus(window);
        const PromptQueueEntry& e = prompt_queue.front();
        const auto& q = e.question;
        const bool changed = q.previous.has_value();
        SheetSpec spec(changed ? e.label + "'s host key changed" : "Trust " + e.label + "?");
        // A host trusted before with a key of another kind is no first connection, though only a key of the
        // same kind counts as changed. Kinds are told apart as the host-key check tells them.
        bool known_otherwise = false;
        const std::string presented_kind = key_kind(q.key_type, q.public_key);
        for (const auto& [id, item] : items)
            if (const auto* k = std::get_if<vault::KnownHost>(&item.item);
                k && k->host == q.host && !k->key_type.empty() && key_kind(k->key_type, k->public_key) != presented_kind)
                known_otherwise = true;
        spec.subtitle = changed            ? "The server presented a different key than the one you trusted."
                        : known_otherwise ? "You trusted a key of another type for this host. Compare the fingerprint with the server's."
                                          : "First connection. Compare the fingerprint with the server's.";
        Div body = div().flex_col().gap(rem(0.75f));
        if (changed) {
            body.child(div()
                           .flex_row()
                           .items_center()
                           .bg(kAlarm)
                           .rounded(rem(0.625f))
                           .p_x(rem(0.75f))
                           .p_y(rem(0.625f))
                           .gap(rem(0.5625f))
                           .child(ui::icon("alert-octagon", 16, gui::rgb(0xffffff)))
                           .child(div()
                                      .flex_1()
                                      .min_w(px(0))
                                      .text_size(rem(0.78125f))
                                      .font_weight(500)
                                      .text_color(gui::rgb(0xffffff))
                                      .child("Someone may be intercepting this connection. Only continue if the "
                                             "server's key was replaced on purpose.")));
        }
        Div panel = div()
                        .bg(theme.surface_raised)
                        .rounded(rem(0.625f))
                        .p(rem(0.75f))
                        .flex_col()
                        .gap(rem(0.625f))
                        .child(div()
                                   .flex_row()
                                   .items_center()
                                   .gap(rem(0.5f))
                                   .child(ui::icon("server", 13, theme.text_muted))
                                   .child(div().text_size(rem(0.78125f)).font_weight(500).text_color(theme.text).child(q.host))
                                   .child(ssh_mono_value(q.key_type, theme)));
        if (changed) panel.child(prompt_value_row(theme.text_faint, "Trusted before", *q.previous, theme.text, true));
        panel.child(prompt_value_row(theme.text_faint, changed ? "Presented now" : "Fingerprint", q.fingerprint,
                                     theme.text, false));
        body.child(std::move(panel));
        body.child(div()
                       .flex_row()
                       .gap(rem(0.5f))
                       .child(ssh_button("hk-reject", "Disconnect", "", SshButtonVariant::Secondary, true, theme)
                                  .flex_1()
                                  .on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window& w, App&, Cx& c) {
                                      ws.trust_host_key(false, w, c);
                                  })))
                       .child(ssh_button("hk-trust", changed ? "Trust new key" : "Trust", "",
                                         changed ? SshButtonVariant::Danger : SshButtonVariant::Positive, true, theme)
                                  .flex_1()
                                  .on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window& w, App&, Cx& c) {
                                      ws.trust_host_key(true, w, c);
                                  }))));
        spec.body = AnyElement(std::move(body));
        spec.width = 460;
        return spec;
    }
    TerminalTab* tab = active_tab ? find_tab(*active_tab) : nullptr;
    if (!tab || !tab->auth_prompt) return std::nullopt;
    const ssh::AuthPrompt& p = *tab->auth_prompt;
    SheetSpec spec(blank(p.name) ? std::string("Authentication") : p.name);
    if (!blank(p.instructions)) spec.subtitle = p.instructions;
    const std::size_t shown = std::min(p.prompts.size(), kAnswerFields.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const bool masked = !p.prompts[i].echo;
        if (input(kAnswerFields[i]).read().masked() != masked)
            input(kAnswerFields[i]).update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) {
                in.set_masked(masked);
                icx.notify();
            });
    }
    bool any_focused = false;
    for (SshField f : kAnswerFields) {
        if (field_is_focused(f, window)) {
            any_focused = true;
            break;
        }
    }
    if (shown > 0 && !any_focused && !keys_above_sheets.contains_focused(window))
        input(SshField::Answer1).read().focus_handle().focus(window);
    Div body = div().flex_col().gap(rem(0.625f));
    for (std::size_t i = 0; i < shown; ++i)
        body.child(auth_prompt_field(p.prompts[i].prompt, input(kAnswerFields[i]), field_is_focused(kAnswerFields[i], window),
                                     theme));
    body.child(div()
                   .flex_row()
                   .gap(rem(0.5f))
                   .child(ssh_button("prompt-cancel", "Disconnect", "", SshButtonVariant::Secondary, true, theme)
                              .flex_1()
                              .on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window& w, App&, Cx& c) {
                                  ws.answer_auth_prompt(false, w, c);
                              })))
                   // Tone 0, which the prompt's button list calls accent: the button's own rules draw tone 0 in
                   // the primary text colour, and they hold for how a button looks.
                   .child(ssh_button("prompt-ok", "Continue", "", SshButtonVariant::Primary, true, theme)
                              .flex_1()
                              .on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window& w, App&, Cx& c) {
                                  ws.answer_auth_prompt(true, w, c);
                              }))));
    spec.body = AnyElement(std::move(body));
    spec.width = 420;
    return spec;
}

bool SshWorkspace::confirm_session_prompt(Window& window, Cx& cx) {
    if (!prompt_queue.empty()) {
        // A changed key is trusted only by its red button.
        if (!prompt_queue.front().question.previous) trust_host_key(true, window, cx);
        return true;
    }
    TerminalTab* tab = active_tab ? find_tab(*active_tab) : nullptr;
    if (!tab || !tab->auth_prompt) return false;
    answer_auth_prompt(true, window, cx);
    return true;
}

bool SshWorkspace::cancel_session_prompt(Window& window, Cx& cx) {
    if (!prompt_queue.empty()) {
        trust_host_key(false, window, cx);
        return true;
    }
    TerminalTab* tab = active_tab ? find_tab(*active_tab) : nullptr;
    if (!tab || !tab->auth_prompt) return false;
    answer_auth_prompt(false, window, cx);
    return true;
}

void SshWorkspace::trust_host_key(bool trust, Window& window, Cx& cx) {
    if (prompt_queue.empty()) return;
    PromptQueueEntry entry = std::move(prompt_queue.front());
    prompt_queue.pop_front();
    entry.answer(trust);
    // Nowhere to store it (no vault chosen and none listed, or no vault handle): trusted for this connection
    // only and nothing said, as the known-hosts trust rule has it. The answered question still leaves the
    // screen at once, else a second click would answer the next one before it is drawn.
    const auto target = trust ? target_vault() : std::nullopt;
    if (target) {
        const auto& q = entry.question;
        vault::KnownHost known{q.host, q.key_type, q.public_key, q.fingerprint,
                               std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now())};
        std::vector<vault::Uuid> older;
        for (const auto& [id, item] : items)
            if (const auto* kh = std::get_if<vault::KnownHost>(&item.item); kh && kh->host == q.host) older.push_back(id);
        // The replaced keys go first: one that could not be removed keeps the new key out, so a
        // key the user meant to replace is never left trusted beside it.
        run_vault_task("Saving the host key", std::nullopt,
                       [target = *target, known, older](vault::Vault& v) -> Status {
                           for (const auto& id : older)
                               if (auto gone = v.delete_item_blocking(id); !gone) return gone;
                           auto saved = v.save_item_blocking(std::nullopt, target, known);
                           if (!saved) return std::move(saved).error();
                           return {};
                       },
                       cx);
    }
    focus_active_terminal(window, cx);
    cx.notify();
}

}  // namespace kelmo::app
