/*
 * Builds the clickable rows and chips for organisations and roles, and handles clicks on the role
 * ones. The builders draw from the values passed in and keep no state of their own. Each click
 * handler captures the id or role by value, because the builder's arguments may be gone when the
 * click comes, and gets the workspace afresh. The role handlers then check that their sheet is
 * still the open one, change its pending value and ask for a redraw.
 */
#include "app/ssh/org/org_choice_rows.h"

#include <algorithm>

#include "app/ssh/org/org_loading.h"
#include "app/ssh/org/org_rows.h"
#include "app/kit/widgets/widgets.h"
#include "gui/context.h"
#include "gui/div.h"
#include "ui/theme.h"
#include "ui/vault_picker.h"

namespace kelmo::app {

using namespace gui;

namespace {

// There is no default label, so a compiler that checks switches can point out a role added later.
// Owner, which the invitation list does not offer, ends in the empty text.
std::string_view invite_role_description(vault::OrgRole role) {
    switch (role) {
        case vault::OrgRole::Admin: return "Manages members, vaults and policies";
        case vault::OrgRole::Member: return "Uses shared hosts and keys";
        case vault::OrgRole::ReadOnly: return "Connects, can't change anything";
        case vault::OrgRole::Owner: break;
    }
    return "";
}

}  // namespace

std::string member_count_text(std::uint32_t count) {
    return std::to_string(count) + (count == 1 ? " member" : " members");
}

std::string organization_subtitle(const vault::Org& org) {
    return std::string(role_label(org.my_role)) + " · " + member_count_text(org.member_count);
}

std::vector<AnyElement> organization_rows(const std::vector<vault::Org>& orgs, const std::optional<vault::Uuid>& selected,
                                          SshCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    std::vector<AnyElement> rows;
    for (const auto& g : orgs) {
        // Compares an optional with a plain id: an empty selection equals no id, so no row is
        // checked.
        rows.emplace_back(ui::menu_item_with_icon(ElementId("org-" + g.id.text()), "building", g.name,
                                                  organization_subtitle(g), std::nullopt, selected == g.id, theme)
                              .on_click(cx.listener([id = g.id](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) {
                                  select_organization(w, id, c);
                              })));
    }
    return rows;
}

// The role rows and chips carry the role's byte in their ids ("inv-role-2", "pol-role-0"), as the invite and policy
// forms name their roles; the other option lists use their value's name.
std::vector<AnyElement> invite_role_options(vault::OrgRole current, SshCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    std::vector<AnyElement> rows;
    // This hand-written list sets the order on screen and keeps Owner from being offered.
    for (auto r : {vault::OrgRole::Admin, vault::OrgRole::Member, vault::OrgRole::ReadOnly}) {
        rows.emplace_back(ssh_option_row(ElementId("inv-role-" + std::to_string(static_cast<int>(r))), role_icon(r), role_fill(r),
                                         std::string(role_label(r)), std::string(invite_role_description(r)), r == current,
                                         theme)
                              .on_click(cx.listener([r](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) {
                                  choose_invite_role(w, r, c);
                              })));
    }
    return rows;
}

std::vector<AnyElement> policy_role_chips(const std::vector<vault::OrgRole>& roles, SshCx& cx) {
    std::vector<AnyElement> chips;
    for (auto r : {vault::OrgRole::Owner, vault::OrgRole::Admin, vault::OrgRole::Member, vault::OrgRole::ReadOnly}) {
        // Chips follow the fixed order of the loop, not that of `roles`, so they keep their places
        // when a role is removed and added again.
        const bool on = std::find(roles.begin(), roles.end(), r) != roles.end();
        Div chip = div()
                       .id("pol-role-" + std::to_string(static_cast<int>(r)))
                       .cursor_pointer()
                       .opacity(on ? 1.f : 0.38f)
                       .child(ssh_badge(std::string(role_badge_text(r)), role_fill(r), white(), role_icon(r)));
        // A dimmed chip gets the handler too, since clicking it is how a missing role is added.
        chip.on_click(cx.listener([r](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) { toggle_policy_role(w, r, c); }));
        chips.emplace_back(std::move(chip));
    }
    return chips;
}

// The dropdown closes and the redraw is asked for even when the role is not stored.
void choose_invite_role(SshWorkspace& ws, vault::OrgRole role, SshCx& cx) {
    ws.dropdown.reset();
    if (ws.sheet && ws.sheet->kind == SshSheet::Invite) org_state(ws).invite_role = role;
    cx.notify();
}

// Works on the policy draft, so it needs both the open sheet and `editing_policy`. With Admin and
// Member in the list, one click on Admin leaves Member, and a second gives Member, Admin: the set
// is the same again but the order is not.
void toggle_policy_role(SshWorkspace& ws, vault::OrgRole role, SshCx& cx) {
    OrgState& o = org_state(ws);
    if (ws.sheet && ws.sheet->kind == SshSheet::AccessPolicy && o.editing_policy) {
        auto& list = o.editing_policy->roles;
        if (auto it = std::find(list.begin(), list.end(), role); it != list.end()) {
            list.erase(it);
        } else {
            // Reached only when the role was not found, so toggling never adds a duplicate.
            list.push_back(role);
        }
    }
    cx.notify();
}

}  // namespace kelmo::app
