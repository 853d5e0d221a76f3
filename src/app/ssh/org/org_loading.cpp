/*
 * Loads the organisation list, then the details of the selected organisation and, separately, its
 * authority key, and sends changes back. Vault calls go through spawn_vault_task as a pair: work
 * that gets the vault, and a handler that gets the workspace and the result and updates the shared
 * OrgState. An answer may come after the user has moved on, so details and keys are checked
 * against the current selection, and details against a running serial as well. Role changes,
 * policy deletions and revoked invitations alter the local lists first and are sent afterwards.
 */
#include "app/ssh/org/org_loading.h"

#include <algorithm>

#include "app/ssh/org/demo_org_members.h"
#include "app/ssh/vault_task.h"
#include "core/blocking.h"
#include "core/whitespace.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "vault/org_ops.h"

namespace kelmo::app {

namespace {

constexpr std::string_view kNoVault = "the vault isn't open";

void report_failure(const std::string& label, const Error& error, SshCx& cx) {
    cx.emit(SshNotice::failure(label + " failed: " + error.chain()));
}

// A change made in place already; only a failure is told.
template <class Work>
void run_change(SshWorkspace& ws, std::string label, Work work, SshCx& cx, bool reload_after = false) {
    if (!ws.vault) {
        report_failure(label, Error(std::string(kNoVault)), cx);
        return;
    }
    // The label is captured by value because this function has returned by the time the handler
    // runs. A reload follows only a change that succeeded.
    spawn_vault_task(ws, std::move(work), [label, reload_after](SshWorkspace& w, Status done, SshCx& c) {
        if (!done) report_failure(label, done.error(), c);
        else if (reload_after) load_organization(w, c);
    }, cx);
}

// Rests on the numeric order of SshView: values from 7 up count as organisation pages, so a view
// added to the enum must land on the right side of 6.
bool is_org_view(SshView v) { return static_cast<int>(v) > 6; }

// A demo sheet about the organisation, waiting for its lists.
struct DemoOrgSheet {
    // Kept in the workspace's extras until on_organization_loaded takes it; empty means that no
    // sheet is waiting.
    std::optional<SshSheet> kind;
};

// The sheet about the first invitation, or the first member waiting; none
// when the list holds no such entry.
std::optional<OpenSheet> demo_org_sheet(const OrgState& o, SshSheet kind) {
    if (kind == SshSheet::InviteCreated && !o.invites.empty()) return OpenSheet{kind, o.invites.front()};
    if (kind == SshSheet::ConfirmMember)
        for (const auto& m : o.members)
            if (m.status != vault::api::MemberStatus::Confirmed) return OpenSheet{kind, m};
    return std::nullopt;
}

std::string selected_org_name(const OrgState& o) {
    for (const auto& g : o.orgs)
        if (o.selected == g.id) return g.name;
    return {};
}

}  // namespace

void open_demo_org_sheet(SshWorkspace& ws, SshSheet kind, gui::Window& window, SshCx& cx) {
    // The lists come from a vault call the demo state does not wait for: a list not loaded yet is not an empty
    // one, so the sheet waits for it (and still opens nothing when it proves empty).
    OrgState& o = org_state(ws);
    // The first test matters because two empty optionals compare equal: with nothing selected and
    // nothing loaded, the lists would otherwise count as ready.
    if (o.selected && o.loaded == o.selected) {
        if (auto open = demo_org_sheet(o, kind)) ws.open_sheet(std::move(*open), window, cx);
        return;
    }
    // There is one slot, so a second request before the lists arrive replaces the first.
    ws.extras.get<DemoOrgSheet>().kind = kind;
}

OrgState& org_state(SshWorkspace& ws) { return account_state(ws).org; }
const OrgState* find_org_state(const SshWorkspace& ws) {
    const AccountState* a = find_account_state(ws);
    return a ? &a->org : nullptr;
}

void load_organizations(SshWorkspace& ws, SshCx& cx) {
    // Both flags are set before the vault check, because without a vault on_orgs_loaded runs at
    // once and clears `orgs_loading`. `orgs_requested` stays set here even if the load fails.
    org_state(ws).orgs_loading = true;
    org_state(ws).orgs_requested = true;
    if (!ws.vault) {
        on_orgs_loaded(ws, Error(std::string(kNoVault)), cx);
        return;
    }
    spawn_vault_task(ws, [](vault::Vault& v) { return vault::list_orgs_blocking(v); },
                   [](SshWorkspace& w, Result<std::vector<vault::Org>> r, SshCx& c) { on_orgs_loaded(w, std::move(r), c); },
                   cx);
}

void reload_organizations(SshWorkspace& ws, SshCx& cx) {
    // Must be set before loading: it makes on_orgs_loaded fetch the details even away from the
    // organisation pages, and gets load_organization past its demo shortcut.
    org_state(ws).details_stale = true;
    load_organizations(ws, cx);
}

void on_orgs_loaded(SshWorkspace& ws, Result<std::vector<vault::Org>> result, SshCx& cx) {
    OrgState& o = org_state(ws);
    o.orgs_loading = false;
    cx.notify();
    // On failure the earlier list and selection stay as they were.
    if (!result) {
        cx.emit(SshNotice::failure("Loading organizations failed: " + result.error().chain()));
        return;
    }
    o.orgs = std::move(*result);
    // The selection survives if its id is still listed. With B selected, an answer of A and C
    // moves it to A, and an empty answer clears it.
    const bool kept = o.selected && std::any_of(o.orgs.begin(), o.orgs.end(), [&](const vault::Org& g) { return g.id == *o.selected; });
    if (!kept) {
        if (o.orgs.empty()) o.selected.reset();
        else o.selected = o.orgs.front().id;
    }
    if (is_org_view(ws.view) || o.details_stale) load_organization(ws, cx);
}

void select_organization(SshWorkspace& ws, const vault::Uuid& org, SshCx& cx) {
    OrgState& o = org_state(ws);
    ws.dropdown.reset();
    cx.notify();
    // Picking the current organisation again just closes the menu and keeps the loaded lists.
    if (o.selected == org) return;
    o.selected = org;
    // Emptied now, so that the old organisation's entries don't stand under the new one while it
    // loads, or if that load fails.
    o.members.clear();
    o.invites.clear();
    o.policies.clear();
    o.audit_events.clear();
    // An earlier error keeps showing until the new organisation's answer.
    o.ca_public_key.reset();
    // Needed when switching from A to B and back before B answers: if A still counted as loaded,
    // the demo shortcut in load_organization would skip the load and leave the emptied lists
    // empty.
    o.loaded.reset();
    load_organization(ws, cx);
    if (ws.view == SshView::Authority) load_certificate_authority(ws, cx);
}

void load_organization(SshWorkspace& ws, SshCx& cx) {
    OrgState& o = org_state(ws);
    if (!o.selected) return;
    // Demo lists live only here: a reload would replace the topped-up members, invitation and events,
    // and what the user did to them, with fresh ones. Lists older than the service's are replaced all the same.
    if (ws.demo && o.loaded == o.selected && !o.details_stale) return;
    o.org_loading = true;
    const vault::Uuid org = *o.selected;
    // Counting up first makes 1 the lowest serial, which leaves 0 to mean no check. If loads 4 and
    // 5 for one organisation overlap, answer 4 is dropped whether it comes before or after 5.
    const std::uint64_t serial = ++o.details_serial;
    if (!ws.vault) {
        on_organization_loaded(ws, org, Error(std::string(kNoVault)), cx);
        return;
    }
    spawn_vault_task(ws, [org](vault::Vault& v) { return vault::load_org_admin_blocking(v, org); },
                   [org, serial](SshWorkspace& w, Result<vault::OrgAdminData> r, SshCx& c) {
                       on_organization_loaded(w, org, std::move(r), c, serial);
                   },
                   cx);
}

void on_organization_loaded(SshWorkspace& ws, const vault::Uuid& org, Result<vault::OrgAdminData> outcome, SshCx& cx,
                            std::uint64_t serial) {
    OrgState& o = org_state(ws);
    if (o.selected != org) return;  // another organisation was chosen meanwhile
    // A load asked for later is on its way, and may hold what this one was too early to see.
    if (serial && serial != o.details_serial) return;
    // Cleared only after both checks, so a dropped answer leaves the flag to the newer load.
    o.org_loading = false;
    cx.notify();
    // Returns with `details_stale` untouched, so after a failed refresh the next load is not
    // skipped in the demo.
    if (!outcome) {
        cx.emit(SshNotice::failure("Loading the organization failed: " + outcome.error().chain()));
        return;
    }
    o.members = std::move(outcome->members);
    o.invites = std::move(outcome->invites);
    o.policies = std::move(outcome->policies);
    o.audit_events = std::move(outcome->audit_events);
    o.loaded = org;
    o.details_stale = false;
    if (!ws.demo) return;
    std::string me;
    if (const auto* u = std::get_if<vault::StatusUnlocked>(&ws.vault_status)) me = u->email;
    // Runs after the lists are replaced, since it appends to those very vectors, and before the
    // waiting sheet is looked up, since that sheet may be about an entry added here.
    demo_org_members({o.members, o.invites, o.audit_events}, org, selected_org_name(o), me,
                     std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
    // Takes the request and empties the slot in one step, so a later reload does not open the
    // sheet again.
    if (auto kind = std::exchange(ws.extras.get<DemoOrgSheet>().kind, std::nullopt)) {
        // Shown at once, without a fade-in: the demo's start-up state.
        if (auto open = demo_org_sheet(o, *kind)) {
            ws.closing_sheet.reset();
            ws.sheet = std::move(*open);
            ws.confirm_attempted = false;
        }
    }
}

// Shows the new role at once, then sends it; when the vault accepts it, load_organization is
// called, which in the demo keeps the lists unless they are marked stale.
void change_member_role(SshWorkspace& ws, const vault::Uuid& user, vault::OrgRole role, SshCx& cx) {
    OrgState& o = org_state(ws);
    ws.dropdown.reset();
    if (!o.selected) return;
    for (auto& m : o.members)
        if (m.user_id == user) {
            m.role = role;
            break;
        }
    cx.notify();
    // Copied here so that the change goes to this organisation even if another is selected before
    // the task runs.
    const vault::Uuid org = *o.selected;
    run_change(ws, "Changing the role",
               [org, user, role](vault::Vault& v) { return vault::set_member_role_blocking(v, org, user, role); }, cx, true);
}

// Drops the entry from the list before the vault call, and no reload follows success. An id that
// isn't listed leaves the list alone, but the call is still made.
void delete_policy(SshWorkspace& ws, const vault::Uuid& policy, SshCx& cx) {
    auto& list = org_state(ws).policies;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.id == policy; }), list.end());
    cx.notify();
    run_change(ws, "Deleting the policy", [policy](vault::Vault& v) { return vault::delete_policy_blocking(v, policy); }, cx);
}

// Follows the same course as delete_policy: list first, then the vault, without a reload.
void revoke_invite(SshWorkspace& ws, const vault::Uuid& invite, SshCx& cx) {
    auto& list = org_state(ws).invites;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& i) { return i.id == invite; }), list.end());
    cx.notify();
    run_change(ws, "Revoking the invite", [invite](vault::Vault& v) { return vault::revoke_invite_blocking(v, invite); }, cx);
}

void load_certificate_authority(SshWorkspace& ws, SshCx& cx) {
    OrgState& o = org_state(ws);
    if (!o.selected) return;
    // Noted before the vault check, so it records the request even when that fails at once.
    o.ca_requested_for = o.selected;
    const vault::Uuid org = *o.selected;
    if (!ws.vault) {
        set_ca_public_key(ws, org, Error(std::string(kNoVault)), cx);
        return;
    }
    spawn_vault_task(ws, [org](vault::Vault& v) { return vault::fetch_org_ca_key_blocking(v, org); },
                   [org](SshWorkspace& w, Result<std::string> key, SshCx& c) { set_ca_public_key(w, org, std::move(key), c); },
                   cx);
}

void set_ca_public_key(SshWorkspace& ws, const vault::Uuid& org, Result<std::string> key, SshCx& cx) {
    OrgState& o = org_state(ws);
    // The reply names no organisation: one asked for before a switch is another's key.
    if (o.selected != org) return;
    // A key clears the earlier error. In the demo a failure puts in the built-in key, and
    // otherwise the key is dropped and the message kept in the state rather than sent as a notice.
    if (key) {
        o.ca_public_key = std::move(*key);
        o.ca_error.reset();
    } else if (ws.demo) {
        o.ca_public_key = std::string(kDemoCaKey);
    } else {
        o.ca_public_key.reset();
        o.ca_error = key.error().message();
    }
    cx.notify();
}

// Builds shell commands, so the key has to survive single quotes: each quote inside it closes the
// string, adds an escaped quote and opens the string again, turning a'b into a'\''b. Trimming
// removes a final line break, which would otherwise end up inside the quotes.
std::string ca_setup_snippet(std::string_view key) {
    std::string quoted;
    for (char c : core::trim_whitespace(key)) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    // tee runs under sudo because a plain redirect would be opened by the user's own shell. The
    // key file is replaced while the sshd_config line is appended, and the reload comes last so
    // that sshd reads both.
    return "echo '" + quoted + "' | sudo tee /etc/ssh/kelmo_ca.pub\n"
           "echo 'TrustedUserCAKeys /etc/ssh/kelmo_ca.pub' | sudo tee -a /etc/ssh/sshd_config\n"
           "sudo systemctl reload sshd";
}

// Answers from the loaded list without asking the vault. No state, no selection or a selected id
// that isn't listed all give false.
bool may_manage(const SshWorkspace& ws) {
    const OrgState* o = find_org_state(ws);
    if (!o || !o->selected) return false;
    for (const auto& g : o->orgs)
        if (g.id == *o->selected) return g.my_role == vault::OrgRole::Owner || g.my_role == vault::OrgRole::Admin;
    return false;
}

// Prefers the server address of the unlocked vault and falls back to the cloud one. Trailing
// slashes are stripped, so a base ending in two still gets exactly one before "invite".
std::string invite_link(const SshWorkspace& ws, const vault::api::Invite& invite) {
    std::string base;
    if (const auto* u = std::get_if<vault::StatusUnlocked>(&ws.vault_status); u && u->server_url) base = *u->server_url;
    else base = cloud_server_url(ws);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/invite/" + invite.token;
}

}  // namespace kelmo::app
