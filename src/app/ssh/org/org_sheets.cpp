/*
 * Opens, draws and submits the organisation's modal sheets. open_org_sheet and open_policy_editor
 * prepare the fields and hand the sheet to the workspace, org_sheet_content builds its look anew
 * from the current state, and submit_org_sheet checks the input again and passes the blocking
 * vault call to a task. What the user enters lives in the workspace's text fields and in OrgState,
 * which holds the selected organisation, the invite role and the policy being edited; the open
 * sheet's subject carries the member or invite concerned. The tasks capture copies and their
 * callbacks look the state up afresh, because the selection and the lists can change while a task
 * runs.
 */
#include "app/ssh/org/org_sheets.h"

#include <algorithm>
#include <cmath>

#include "app/ssh/account/account_checks.h"
#include "app/ssh/modal/dropdown_menu.h"
#include "app/ssh/modal/sheet_open_serial.h"
#include "app/ssh/org/org_choice_rows.h"
#include "app/ssh/org/org_rows.h"
#include "app/ssh/vault_task.h"
#include "app/kit/widgets/widgets.h"
#include "core/blocking.h"
#include "core/whitespace.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "vault/invite_token.h"

namespace kelmo::app {

using namespace gui;

namespace {

std::string trimmed(std::string_view s) { return std::string(core::trim_whitespace(s)); }

// Null when the sheet's subject holds another type, so callers test it first. The pointer leads
// into the given OpenSheet and must not outlive it.
const vault::api::Member* subject_member(const OpenSheet& open) { return std::get_if<vault::api::Member>(&open.subject); }

// Gives an empty string when there is no organisation state, nothing is selected, or the selected
// id is not in the list.
std::string selected_org_name(const SshWorkspace& ws) {
    const OrgState* o = find_org_state(ws);
    if (!o || !o->selected) return {};
    for (const auto& g : o->orgs)
        if (g.id == *o->selected) return g.name;
    return {};
}

// Joining takes an unlocked vault whose status also carries a server address; an unlocked vault
// without one does not qualify.
bool can_join(const SshWorkspace& ws) {
    const auto* u = std::get_if<vault::StatusUnlocked>(&ws.vault_status);
    return u && u->server_url;
}

// A blank field stays quiet until the user has tried to confirm, so a freshly opened sheet shows
// no error. Once something is typed, it is validated at each drawing.
FieldMessage invite_email_message(const SshWorkspace& ws) {
    const std::string text = ws.field_text(SshField::InviteEmail);
    if (core::trim_whitespace(text).empty()) return ws.confirm_attempted ? FieldMessage("Enter an email.") : std::nullopt;
    return validate_email(text);
}

// Serves both the new organisation and the new vault sheet, which share the ItemName field. The
// button is disabled for a blank name from the start, while the error text waits for a confirm
// attempt.
SheetSpec name_sheet(SshWorkspace& ws, std::string title, Window& window, const ui::KelmoTheme& theme) {
    const std::string name = ws.field_text(SshField::ItemName);
    std::optional<std::string> error;
    if (ws.confirm_attempted && core::trim_whitespace(name).empty()) error = "Enter a name.";
    SheetSpec spec(std::move(title));
    return std::move(spec)
        .with_body(AnyElement(text_input_field(ws.input(SshField::ItemName), "", error,
                                               ws.field_is_focused(SshField::ItemName, window), theme)))
        .with_primary("Create", SshButtonVariant::Positive, !core::trim_whitespace(name).empty())
        .with_width(380);
}

SheetSpec invite_sheet(SshWorkspace& ws, Window& window, SshCx& cx, const ui::KelmoTheme& theme) {
    OrgState& o = org_state(ws);
    const SshDropdown which{SshDropdownKind::InviteRole};
    // The workspace holds the open dropdown as one value, so this is true just while the role menu
    // is the open one.
    const bool open = ws.dropdown == which;
    Div role = div().relative_pos().w_full();
    role.child(ssh_dropdown("dd-InviteRole", role_icon(o.invite_role), std::string(role_label(o.invite_role)), open, false,
                            window, theme)
                   .on_click(cx.listener([which](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) {
                       // The key is captured by value because the listener runs after this
                       // function has returned.
                       w.toggle_dropdown(which, c);
                   })));
    if (open) {
        // The option rows are built only while the menu is open, with the current role passed in.
        std::vector<AnyElement> rows = invite_role_options(o.invite_role, cx);
        role.child(ssh_dropdown_menu(ws.dropdown_open_count, which, 340, 36, std::move(rows), window, cx));
    }
    const std::string email = ws.field_text(SshField::InviteEmail);
    // validate_email returns a message on failure, so an empty result means the address passed.
    // The blank test stands apart because the button must be off for a blank field even while no
    // message is shown.
    const bool ok = !core::trim_whitespace(email).empty() && !validate_email(email);
    Div body = div().flex_col().gap(rem(0.75f));
    body.child(ssh_form_field("Email", AnyElement(text_input_field(ws.input(SshField::InviteEmail), "mail",
                                                                   invite_email_message(ws),
                                                                   ws.field_is_focused(SshField::InviteEmail, window), theme)),
                              theme));
    body.child(ssh_form_field("Role", AnyElement(std::move(role)), theme));
    return SheetSpec("Invite to " + selected_org_name(ws))
        .with_body(AnyElement(std::move(body)))
        .with_primary("Invite", SshButtonVariant::Positive, ok)
        .with_width(420);
}

// Shows the finished invite with its link, a copy button and the ways onward. Everything is drawn
// from the invite held as the sheet's subject, not from the invite list.
SheetSpec invite_created_sheet(SshWorkspace& ws, const vault::api::Invite& invite, SshCx& cx,
                               const ui::KelmoTheme& theme) {
    const std::string link = invite_link(ws, invite);
    // The key must be the one given to copy_with_feedback below, or the button would not change to
    // "Copied" after a click.
    const bool copied = ws.copied_recently("invite-link", cx.app());
    Div copy = copied ? ssh_button("invite-copy", "Copied", "check", SshButtonVariant::Positive, true, theme)
                      : ssh_button("invite-copy", "Copy", "copy", SshButtonVariant::Secondary, true, theme);
    // The link is captured by value, so the whole text is copied even where the row below cuts it
    // short on screen.
    copy.on_click(cx.listener([link](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) {
        w.copy_with_feedback("invite-link", link, c);
    }));
    Div again = ssh_button("invite-again", "Invite another", "user-plus", SshButtonVariant::Secondary, true, theme);
    // Goes back through open_org_sheet, which empties the address field and focuses it, so the
    // next invitation starts from a clean form with the Member role.
    again.on_click(cx.listener([](SshWorkspace& w, const ClickEvent&, Window& win, App&, SshCx& c) {
        org_state(w).invite_role = vault::OrgRole::Member;
        open_org_sheet(w, OpenSheet{SshSheet::Invite}, win, c);
    }));
    Div done = ssh_button("invite-done", "Done", "", SshButtonVariant::Primary, true, theme);
    done.on_click(cx.listener([](SshWorkspace& w, const ClickEvent&, Window& win, App&, SshCx& c) { w.close_sheet(win, c); }));
    Div body = div().flex_col().gap(rem(1)).items_center();
    body.child(div()
                   .flex_col()
                   .items_center()
                   .gap(rem(0.875f))
                   .child(div()
                              .relative_pos()
                              .child(ssh_avatar(invite.email, 48))
                              .child(div()
                                         .absolute()
                                         .bottom(px(-2))
                                         .right(px(-2))
                                         .flex_row()
                                         .items_center()
                                         .justify_center()
                                         .w(rem(1.25f))
                                         .h(rem(1.25f))
                                         .rounded_full()
                                         .bg(rgb(0x16a34a))
                                         .child(ui::icon("check", 11, white()))))
                   .child(div()
                              .flex_col()
                              .items_center()
                              .gap(rem(0.1875f))
                              .child(div().text_size(rem(1)).font_weight(500).text_color(theme.text).child("Invite created"))
                              .child(div().text_size(rem(0.8125f)).text_color(theme.text_muted).child(
                                  "Send " + invite.email + " the link below."))));
    // The zero minimum width lets the link shrink below its text's natural width; without it a
    // long link would push the copy button out instead of being truncated.
    body.child(div()
                   .flex_row()
                   .items_center()
                   .gap(rem(0.5f))
                   .w_full()
                   .child(div().flex_1().min_w(px(0)).font_family("Consolas").text_size(rem(0.75f)).text_color(theme.text).truncate().child(link))
                   .child(std::move(copy)));
    body.child(div().flex_row().gap(rem(0.5f)).child(std::move(again)).child(std::move(done)));
    // No title and no footer: the body brings its own heading and its own buttons.
    SheetSpec spec("");
    return std::move(spec).with_body(AnyElement(std::move(body))).with_width(460).without_footer();
}

// Turns a list into the text of one input: "root" and "deploy" become "root, deploy". On submit,
// split_list_field takes such text apart again.
std::string join_list(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
    return out;
}

// Draws the editor from two sources: id and roles come from OrgState's editing_policy, while name,
// logins, hosts and lifetime come from the text fields that open_policy_editor filled.
SheetSpec policy_sheet(SshWorkspace& ws, Window& window, SshCx& cx, const ui::KelmoTheme& theme) {
    OrgState& o = org_state(ws);
    // A copy, and a default policy when none is being edited, so drawing needs no special case.
    // That default has no roles, which keeps the primary button off.
    const vault::api::AccessPolicy policy = o.editing_policy.value_or(vault::api::AccessPolicy{});
    // A default-constructed id marks a policy that has not been saved yet; it decides the title
    // and the button's caption.
    const bool editing = policy.id != vault::Uuid{};
    // The hint completes the sentence: "a host pattern" gives "Enter a host pattern." Nothing is
    // reported before the first confirm attempt.
    auto required = [&](SshField f, const char* hint) -> std::optional<std::string> {
        if (ws.confirm_attempted && core::trim_whitespace(ws.field_text(f)).empty()) return "Enter " + std::string(hint) + ".";
        return std::nullopt;
    };
    const std::string hours = ws.field_text(SshField::PolicyLifetimeHours);
    std::optional<std::string> hours_error;
    // A typed lifetime is checked right away, while a blank one is reported after a confirm
    // attempt, like the other fields.
    if (ws.confirm_attempted || !core::trim_whitespace(hours).empty()) hours_error = policy_hours_message(hours);
    auto field = [&](const char* label, SshField f, std::string_view icon, std::optional<std::string> error) {
        return ssh_form_field(label, AnyElement(text_input_field(ws.input(f), icon, std::move(error), ws.field_is_focused(f, window), theme)),
                              theme);
    };
    const auto name_error = required(SshField::PolicyName, "a name");
    const auto logins_error = required(SshField::PolicyLogins, "at least one login");
    const auto hosts_error = required(SshField::PolicyHostPatterns, "a host pattern");
    Div roles = div().flex_row().gap(rem(0.375f));
    // The chips are moved into the row one by one, since the row takes over each element.
    for (auto& chip : policy_role_chips(policy.roles, cx)) roles.child(std::move(chip));
    // Before a confirm attempt the three required-field errors are empty even for blank input, so
    // the fields are tested directly as well. Roles have no message of their own: with none
    // chosen, the button is simply off.
    const bool enabled = !name_error && !logins_error && !hosts_error && !hours_error &&
                         !core::trim_whitespace(ws.field_text(SshField::PolicyName)).empty() &&
                         !core::trim_whitespace(ws.field_text(SshField::PolicyLogins)).empty() &&
                         !core::trim_whitespace(ws.field_text(SshField::PolicyHostPatterns)).empty() && !policy.roles.empty();
    Div body = div().flex_col().gap(rem(0.75f));
    body.child(field("Name", SshField::PolicyName, "", name_error));
    body.child(ssh_form_field("Roles", AnyElement(std::move(roles)), theme));
    body.child(field("Logins", SshField::PolicyLogins, "user", logins_error));
    body.child(field("Hosts", SshField::PolicyHostPatterns, "server", hosts_error));
    body.child(field("Certificate lifetime (hours)", SshField::PolicyLifetimeHours, "clock", hours_error));
    return SheetSpec(editing ? "Edit policy" : "New policy")
        .with_body(AnyElement(std::move(body)))
        .with_primary(editing ? "Save" : "Create", SshButtonVariant::Positive, enabled)
        .with_width(460);
}

}  // namespace

// The id stays default-constructed, which is how the editor tells a new policy from an existing
// one. Read-only members are left out of the starting roles, and the lifetime of 28800 s shows as
// 8 hours.
vault::api::AccessPolicy new_policy(const vault::Uuid& org) {
    vault::api::AccessPolicy p;
    p.org_id = org;
    p.roles = {vault::OrgRole::Owner, vault::OrgRole::Admin, vault::OrgRole::Member};
    p.max_ttl_secs = 28800;
    return p;
}

// Accepts whole hours from 1 to 720, which is 30 days: "1" and "720" pass, "0" and "721" do not,
// nor does text that parse_unsigned turns down. The parser's own limit is far wider, so the range
// is set here. submit_org_sheet repeats the same bounds and must change with them.
FieldMessage policy_hours_message(std::string_view text) {
    const auto hours = parse_unsigned(text, 0xFFFFFFFFu);
    if (!hours || *hours < 1 || *hours > 720) return "Hours, 1 to 720";
    return std::nullopt;
}

// Gives the lifetime in whole hours for the editor's field, rounded to the nearest and never below
// 1: 600 s becomes 1, 5400 s is 1.5 hours and becomes 2, 28800 s becomes 8.
std::uint32_t policy_lifetime_hours(std::uint32_t max_ttl_secs) {
    // In single precision: 2,160,001,799 s reads 600001 h, not 600000.
    const float hours = std::max(static_cast<float>(max_ttl_secs) / 3600.0f, 1.0f);
    const float whole = std::round(hours);  // halves away from zero
    if (whole >= 4294967295.0f) return 4294967295u;
    return static_cast<std::uint32_t>(whole);
}

// Fills the four text fields from the policy, keeps the policy in OrgState for its id,
// organisation and roles, then opens the sheet and focuses the name. Both new and existing
// policies come through here.
void open_policy_editor(SshWorkspace& ws, vault::api::AccessPolicy policy, Window& window, SshCx& cx) {
    ws.set_field_text(SshField::PolicyName, policy.name, cx);
    ws.set_field_text(SshField::PolicyLogins, join_list(policy.principals), cx);
    ws.set_field_text(SshField::PolicyHostPatterns, join_list(policy.host_patterns), cx);
    ws.set_field_text(SshField::PolicyLifetimeHours, std::to_string(policy_lifetime_hours(policy.max_ttl_secs)), cx);
    // Read before the move below, which leaves the parameter's contents unspecified.
    const bool editing = policy.id != vault::Uuid{};
    org_state(ws).editing_policy = std::move(policy);
    // The subject is the stored policy's id when editing and an empty optional for a new policy.
    // The id is taken from OrgState because the parameter has been moved from.
    ws.open_sheet(OpenSheet{SshSheet::AccessPolicy, editing ? org_state(ws).editing_policy->id : std::optional<vault::Uuid>()},
                  window, cx);
    ws.input(SshField::PolicyName).read().focus_handle().focus(window);
}

// Opens a sheet and, for kinds with one main input, empties that input and focuses it. The other
// kinds are opened as they are.
void open_org_sheet(SshWorkspace& ws, OpenSheet sheet, Window& window, SshCx& cx) {
    // An invitation starts as a member's.
    if (sheet.kind == SshSheet::Invite) org_state(ws).invite_role = vault::OrgRole::Member;
    std::optional<SshField> input;
    if (sheet.kind == SshSheet::Invite) input = SshField::InviteEmail;
    if (sheet.kind == SshSheet::JoinOrganization) input = SshField::InviteLink;
    if (sheet.kind == SshSheet::NewOrganization || sheet.kind == SshSheet::NewVault) input = SshField::ItemName;
    // The sheet is moved away here, so its kind has to be read before this point.
    ws.open_sheet(std::move(sheet), window, cx);
    if (input) {
        // ItemName serves two kinds of sheet, so without this a name typed for an organisation
        // could reappear when a vault is created.
        ws.set_field_text(*input, "", cx);
        ws.input(*input).read().focus_handle().focus(window);
    }
}

// Describes the open sheet from the workspace's present state. Returns nothing for kinds not
// handled here, and also when the subject does not hold the type the sheet needs.
std::optional<SheetSpec> org_sheet_content(SshWorkspace& ws, const OpenSheet& open, Window& window, SshCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    switch (open.kind) {
        case SshSheet::NewOrganization: return name_sheet(ws, "New organization", window, theme);
        case SshSheet::NewVault: return name_sheet(ws, "New vault", window, theme);
        case SshSheet::JoinOrganization: {
            // Decides both the subtitle and whether Join can be enabled. The link is only tested
            // for being blank here; submit_org_sheet looks for a token in it.
            const bool joinable = can_join(ws);
            const std::string link = ws.field_text(SshField::InviteLink);
            return SheetSpec("Join an organization")
                .with_subtitle(joinable ? "Paste the invite link a teammate sent you. An admin confirms your key "
                                          "fingerprint before shared vaults open."
                                        : "Organizations need a Kelmo server account. Sign out and sign in with a "
                                          "server to join one.")
                .with_body(AnyElement(text_input_field(ws.input(SshField::InviteLink), "link", std::nullopt,
                                                       ws.field_is_focused(SshField::InviteLink, window), theme)))
                .with_primary("Join", SshButtonVariant::Positive, joinable && !core::trim_whitespace(link).empty())
                .with_width(440);
        }
        case SshSheet::Invite: return invite_sheet(ws, window, cx, theme);
        case SshSheet::InviteCreated: {
            const auto* invite = std::get_if<vault::api::Invite>(&open.subject);
            // Without an invite as subject there is no link to show.
            if (!invite) return std::nullopt;
            return invite_created_sheet(ws, *invite, cx, theme);
        }
        case SshSheet::ConfirmMember: {
            const vault::api::Member* m = subject_member(open);
            if (!m) return std::nullopt;
            Div body = div().flex_col().gap(rem(0.625f));
            // This fingerprint comes from the member held by the sheet, the same one
            // submit_org_sheet passes on, so what the user compared is what gets confirmed.
            body.child(ssh_code_block(m->key_fingerprint, std::nullopt, theme));
            body.child(sheet_row("mail", m->email, theme));
            return SheetSpec("Confirm " + member_display_name(*m) + "?")
                .with_subtitle("Compare this fingerprint with theirs over a call or chat before you share vault keys.")
                .with_body(AnyElement(std::move(body)))
                .with_primary("Confirm", SshButtonVariant::Positive, true)
                .with_width(440);
        }
        case SshSheet::AccessPolicy: return policy_sheet(ws, window, cx, theme);
        case SshSheet::RemoveMember: {
            const vault::api::Member* m = subject_member(open);
            if (!m) return std::nullopt;
            // The name falls back to the address when blank, so the question still says whom it is
            // about.
            return SheetSpec("Remove " + member_display_name(*m) + "?")
                .with_subtitle("Their access ends now, and every vault key they could read rotates.")
                .with_primary("Remove member", SshButtonVariant::Danger, true)
                .with_width(400);
        }
        default: return std::nullopt;
    }
}

// Carries out the primary action of the open sheet. The result tells whether the kind belongs
// here, not whether anything was done: rejected input also returns true and leaves the sheet open.
// A sheet must be open, since the optional is dereferenced unchecked by the second line.
bool submit_org_sheet(SshWorkspace& ws, Window& window, SshCx& cx) {
    OrgState& o = org_state(ws);
    // A copy, so the member pointers taken from it below do not depend on the workspace's sheet,
    // which is closed or replaced along the way.
    const OpenSheet open = *ws.sheet;
    switch (open.kind) {
        case SshSheet::NewOrganization: {
            const std::string name = trimmed(ws.field_text(SshField::ItemName));
            if (name.empty()) return true;
            // The name was copied out before this, and the sheet closes without waiting for the
            // task's result.
            ws.close_sheet(window, cx);
            spawn_labelled_vault_task(ws, "Creating the organization",
                                      [name](vault::Vault& v) { return vault::create_org_blocking(v, name); },
                                      [](SshWorkspace& w, Result<vault::Org> made, SshCx& c) {
                                          OrgState& os = org_state(w);
                                          // The new organisation becomes the selected one before
                                          // load_organization is called below.
                                          os.selected = made->id;
                                          // A list load that ran meanwhile may have brought it already.
                                          if (std::none_of(os.orgs.begin(), os.orgs.end(),
                                                           [&](const vault::Org& g) { return g.id == made->id; }))
                                              os.orgs.push_back(*made);
                                          w.reload_from_vault();
                                          load_organization(w, c);
                                      },
                                      cx);
            return true;
        }
        case SshSheet::NewVault: {
            if (!o.selected) return true;
            const std::string name = trimmed(ws.field_text(SshField::ItemName));
            if (name.empty()) return true;
            // Taken by value now, so the vault goes to the organisation chosen at submit even if
            // the selection changes during the task.
            const vault::Uuid org = *o.selected;
            ws.close_sheet(window, cx);
            spawn_labelled_vault_task(ws, "Creating the vault",
                                      [org, name](vault::Vault& v) { return vault::create_org_vault_blocking(v, org, name); },
                                      [](SshWorkspace& w, Result<vault::VaultInfo>, SshCx&) { w.reload_from_vault(); }, cx);
            return true;
        }
        case SshSheet::JoinOrganization: {
            const std::string text = trimmed(ws.field_text(SshField::InviteLink));
            // The token is extracted just to see that there is one; the task is given the whole
            // trimmed text.
            if (vault::invite_token_from_input(text).empty()) return true;
            ws.close_sheet(window, cx);
            spawn_labelled_vault_task(ws, "Joining the organization",
                                      [text](vault::Vault& v) { return vault::accept_invite_blocking(v, text); },
                                      [](SshWorkspace& w, Result<vault::Org> joined, SshCx& c) {
                                          c.emit(SshNotice::done("Joined " + joined->name + ". An admin confirms you next"));
                                          OrgState& os = org_state(w);
                                          os.selected = joined->id;
                                          // Once reset, the lists count as no organisation's, so a
                                          // late result that compares its organisation with loaded
                                          // leaves them alone.
                                          os.loaded.reset();
                                          // The joined organisation is selected by id but not
                                          // added to the list here; the list is loaded again
                                          // instead.
                                          load_organizations(w, c);
                                          w.reload_from_vault();
                                      },
                                      cx);
            return true;
        }
        case SshSheet::Invite: {
            const std::string email = trimmed(ws.field_text(SshField::InviteEmail));
            // Repeats the test behind the button's enabled state and adds the selected
            // organisation, which the button does not look at.
            if (email.empty() || validate_email(email) || !o.selected) return true;
            const vault::Uuid org = *o.selected;
            const vault::OrgRole role = o.invite_role;
            // Unlike the other tasks, this one leaves its sheet open: the callback swaps the
            // created invite in, with the link to send.
            spawn_labelled_vault_task(ws, "Creating the invite",
                                      [org, email, role](vault::Vault& v) { return vault::invite_member_blocking(v, org, email, role); },
                                      [org](SshWorkspace& w, Result<vault::api::Invite> made, SshCx& c) {
                                          OrgState& os = org_state(w);
                                          // The lists shown may be another organisation's by now.
                                          if (os.loaded == org) os.invites.push_back(*made);
                                          // Whatever sheet is open now gives way at once.
                                          w.closing_sheet.reset();
                                          // The sheet is set directly, without open_sheet, so the
                                          // steps that go with a new sheet follow by hand.
                                          w.sheet = OpenSheet{SshSheet::InviteCreated, *made};
                                          // The flag is shared by the sheets, so an attempt made
                                          // on the invite form would otherwise bring up errors in
                                          // the next form.
                                          w.confirm_attempted = false;
                                          // Advances the serial so that the replacement counts as
                                          // a newly opened sheet.
                                          ++w.extras.get<SheetOpenSerial>().value;
                                          c.notify();
                                      },
                                      cx);
            return true;
        }
        // The invite already exists by now, so there is nothing left to send.
        case SshSheet::InviteCreated: ws.close_sheet(window, cx); return true;
        case SshSheet::ConfirmMember: {
            const vault::api::Member* m = subject_member(open);
            if (!o.selected || !m) return true;
            // Ids and fingerprint are copied out for the task, which may run after this function's
            // copy of the sheet is gone.
            const vault::Uuid org = *o.selected, user = m->user_id;
            const std::string shown = m->key_fingerprint;
            ws.close_sheet(window, cx);
            spawn_labelled_vault_task(ws, "Confirming the member",
                                      [org, user, shown](vault::Vault& v) { return vault::confirm_member_blocking(v, org, user, shown); },
                                      [user](SshWorkspace& w, Status, SshCx& c) {
                                          // The row changes at once, ahead of the reload that
                                          // follows. If the member is not in the list, the loop
                                          // changes nothing.
                                          for (auto& mm : org_state(w).members)
                                              if (mm.user_id == user) mm.status = vault::api::MemberStatus::Confirmed;
                                          load_organization(w, c);
                                      },
                                      cx);
            return true;
        }
        case SshSheet::AccessPolicy: {
            if (!o.editing_policy) return true;
            // Starting from the edited policy keeps its id, organisation and roles; the lines
            // below overwrite the parts that come from text fields.
            vault::api::AccessPolicy policy = *o.editing_policy;
            const std::string name = trimmed(ws.field_text(SshField::PolicyName));
            auto logins = split_list_field(ws.field_text(SshField::PolicyLogins));
            auto hosts = split_list_field(ws.field_text(SshField::PolicyHostPatterns));
            const auto hours = parse_unsigned(ws.field_text(SshField::PolicyLifetimeHours), 0xFFFFFFFFu);
            // The lists are tested after splitting, which is stricter than the button's blank
            // test: text that yields no entries is turned down here. The hour bounds are those of
            // policy_hours_message.
            if (name.empty() || logins.empty() || hosts.empty() || !hours || *hours < 1 || *hours > 720 || policy.roles.empty())
                return true;
            policy.name = name;
            policy.principals = std::move(logins);
            policy.host_patterns = std::move(hosts);
            // Cannot overflow, as the hours were limited above: 720 * 3600 is 2,592,000.
            policy.max_ttl_secs = static_cast<std::uint32_t>(*hours * 3600);
            ws.close_sheet(window, cx);
            spawn_labelled_vault_task(ws, "Saving the policy",
                                      [policy](vault::Vault& v) { return vault::save_policy_blocking(v, policy); },
                                      [org = policy.org_id](SshWorkspace& w, Result<vault::api::AccessPolicy> saved, SshCx&) {
                                          // When another organisation's lists are loaded by now,
                                          // the saved policy must not be mixed into them.
                                          if (org_state(w).loaded != org) return;
                                          auto& list = org_state(w).policies;
                                          // Removing by id and then appending covers both cases: a
                                          // new policy matches nothing and is added, an edited one
                                          // replaces its old entry and moves to the end.
                                          list.erase(std::remove_if(list.begin(), list.end(),
                                                                    [&](const auto& p) { return p.id == saved->id; }),
                                                     list.end());
                                          list.push_back(*saved);
                                      },
                                      cx);
            return true;
        }
        case SshSheet::RemoveMember: {
            const vault::api::Member* m = subject_member(open);
            if (!o.selected || !m) return true;
            // Both ids are copied before the sheet closes and travel with the task by value.
            const vault::Uuid org = *o.selected, user = m->user_id;
            ws.close_sheet(window, cx);
            spawn_labelled_vault_task(ws, "Removing the member",
                                      [org, user](vault::Vault& v) { return vault::remove_member_blocking(v, org, user); },
                                      [user](SshWorkspace& w, Status, SshCx& c) {
                                          // Drops the row straight away, then reloads the
                                          // organisation so the page follows the vault's own
                                          // records.
                                          auto& list = org_state(w).members;
                                          list.erase(std::remove_if(list.begin(), list.end(),
                                                                    [&](const auto& mm) { return mm.user_id == user; }),
                                                     list.end());
                                          load_organization(w, c);
                                      },
                                      cx);
            return true;
        }
        // Tells the caller that this kind of sheet is not handled here.
        default: return false;
    }
}

}  // namespace kelmo::app
