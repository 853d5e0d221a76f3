// The organisation card shared by the five organisation pages, and the
// members and invitations page.
#include "app/ssh/org/org_pages.h"

#include <chrono>
#include <span>

#include "app/ssh/account/account_views.h"
#include "app/ssh/editor/host_editor_pickers.h"
#include "app/ssh/keychain/key_rows.h"
#include "app/ssh/modal/dropdown_menu.h"
#include "app/ssh/org/org_choice_rows.h"
#include "app/ssh/org/org_rows.h"
#include "app/ssh/org/org_sheets.h"
#include "app/kit/widgets/widgets.h"
#include "core/ascii.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/list.h"
#include "gui/text.h"
#include "gui/uniform_list.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/menu_item.h"
#include "ui/motion.h"
#include "ui/skeleton.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Eight member-shaped rows: a 28 px circle, two text bars and one 58 px block.
AnyElement skeleton_rows(Window& window, SshCx& cx, const ui::KelmoTheme& theme) {
    ui::SkeletonRowShape shape;
    shape.mark_size = 28;
    shape.mark_shape = 1;
    shape.pill_widths = {58};
    // The same 52 px that member_row sets on its rows, so the placeholder and the loaded list keep
    // one rhythm; change the two together.
    shape.row_height = 52;
    shape.two_lines = true;
    return AnyElement(ui::skeleton_card(8, shape, ui::skeleton_color(theme)).opacity(ui::skeleton_pulse(window, cx.app())));
}

// Six policy-shaped rows: a 15 px rounded square, one text bar and two 60 px blocks.
AnyElement policy_skeleton_rows(Window& window, SshCx& cx, const ui::KelmoTheme& theme) {
    // Unlike the member placeholder, `two_lines` is left at its default here, and the two pill
    // widths stand for two blocks at the right end of the row.
    ui::SkeletonRowShape shape;
    shape.mark_size = 15;
    shape.mark_shape = 0;
    shape.pill_widths = {60, 60};
    shape.row_height = 44;
    return AnyElement(ui::skeleton_card(6, shape, ui::skeleton_color(theme)).opacity(ui::skeleton_pulse(window, cx.app())));
}

// Used by render_org_settings while there is no organisation to show: the title comes from the
// current view, the count is left out, and the action list is empty, so neither the switcher nor a
// search field appears.
AnyElement header_only_card(SshView view, AnyElement body, const ui::KelmoTheme& theme) {
    return AnyElement(ssh_card(AnyElement(ssh_section_header(std::string(ssh_view_title(view)), std::nullopt, {}, theme)),
                               std::move(body), theme));
}

// Shared by the member, invitation, policy and vault rows. Text, fill and icon all come from the
// role helpers, and member_role_menu takes its icon and colour from the same ones, so a role looks
// alike wherever it is drawn.
Div role_badge(vault::OrgRole role) {
    return ssh_badge(std::string(role_badge_text(role)), role_fill(role), white(), role_icon(role));
}

std::string id_text(const vault::Uuid& id) { return id.text(); }

// The entries of a member's menu: one per offered role, the current one
// checked, then Remove.
std::vector<AnyElement> member_role_menu(const vault::api::Member& member, std::span<const vault::OrgRole> roles,
                                         SshCx& cx, const ui::KelmoTheme& theme) {
    // The click handlers run long after this call returns, so they capture the id by value instead
    // of referring to `member`, which belongs to the caller.
    const vault::Uuid user = member.user_id;
    const vault::OrgRole current = member.role;
    const std::string uid = user.text();
    std::vector<AnyElement> rows;
    for (auto role : roles) {
        ui::MenuItem item;
        // The id joins the user and the role, because the menu holds several entries about the
        // same user and each needs an id of its own.
        item.id = ElementId("mrole-" + uid + "-" + std::string(role_id_name(role)));
        item.label = std::string(role_label(role));
        item.icon = std::string(role_icon(role));
        item.icon_color = role_fill(role);
        item.check_mark = role == current;
        rows.emplace_back(ui::menu_item(std::move(item), theme).on_click(cx.listener(
            [user, role](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) { change_member_role(w, user, role, c); })));
    }
    rows.emplace_back(ssh_divider(theme));
    ui::MenuItem remove;
    remove.id = ElementId("mrm-" + uid);
    remove.label = "Remove";
    remove.icon = "logout";
    remove.destructive = true;
    // Remove does not act at once: it hands a copy of the member to the RemoveMember sheet, so the
    // sheet shows the person whose row was clicked even if the cached list is replaced in between.
    rows.emplace_back(ui::menu_item(std::move(remove), theme).on_click(cx.listener(
        [member](SshWorkspace& w, const ClickEvent&, Window& win, App&, SshCx& c) {
            // Closes the menu before the sheet opens; otherwise `ws.dropdown` would still name
            // this member and the menu would go on being built behind the sheet.
            w.dropdown.reset();
            w.open_sheet(OpenSheet{SshSheet::RemoveMember, member}, win, c);
        })));
    return rows;
}

// Builds one line of the members list. `manage` unlocks the Confirm button and the menu; `you`
// marks the signed-in user's own row, which gets the workspace's avatar, a YOU badge and no menu,
// so one's own role and membership cannot be changed from here.
Div member_row(SshWorkspace& ws, const vault::api::Member& m, bool manage, bool you, Window& window, SshCx& cx,
               const ui::KelmoTheme& theme) {
    const std::string uid = id_text(m.user_id);
    const std::string name = member_display_name(m);
    Div row = ssh_row("mem-" + uid, theme);
    row.h(px(52)).gap(rem(0.75f)).p_x(rem(0.625f));
    row.child(you ? render_avatar(ws, name, 30) : AnyElement(ssh_avatar(name, 30)));
    Div first = div().flex_row().items_center().gap(rem(0.375f)).min_w(px(0));
    first.child(div().text_size(px(13)).font_weight(500).text_color(theme.text).truncate().child(name));
    first.child(role_badge(m.role));
    if (you) first.child(ssh_badge("YOU", rgb(0x7A7F77), white()));
    // In a narrow window the name keeps its room; the fingerprint gives way first. A member waiting to be
    // confirmed is the exception: the user compares that fingerprint, so it stays whole too and the join date
    // gives way (ending in "…").
    const bool confirmable = m.status != vault::api::MemberStatus::Confirmed && manage;
    // The 184 px minimum is what makes the name column hold its room: the fingerprint beside it
    // has a minimum of zero and is therefore squeezed first when the window narrows.
    row.child(div().flex_col().flex_1().min_w(px(184)).child(std::move(first)).child(
        div().text_size(px(11.5f)).text_color(theme.text_faint).truncate().child(m.email)));
    Div fingerprint = div()
                          .id("mem-fp-" + uid)
                          .min_w(px(0))
                          .font_family("Consolas")
                          .text_size(px(11))
                          .text_color(theme.text_faint)
                          .truncate()
                          .child(short_fingerprint(m.key_fingerprint));
    if (confirmable) fingerprint.flex_shrink_0();
    row.child(std::move(fingerprint));
    Div joined = div().w(px(96)).text_size(px(11.5f)).text_color(theme.text_faint).truncate().child(short_date(m.joined_at));
    // For a member to be confirmed the date column may shrink below its 96 px, since the
    // fingerprint was just made unshrinkable and something else has to give. In other rows the
    // date keeps its width.
    if (confirmable) joined.min_w(px(0)).flex_shrink(1);
    else joined.flex_shrink_0();
    row.child(std::move(joined));
    Div actions = div().relative_pos().flex_shrink_0().flex_row().items_center().gap(rem(0.375f));
    // The same test as `confirmable`: a status other than Confirmed counts as waiting. The two
    // must stay in step, or a row could offer Confirm while its fingerprint is cut short.
    if (m.status != vault::api::MemberStatus::Confirmed && manage) {
        Div confirm = ssh_button("mem-confirm-" + uid, "Confirm", "fingerprint", SshButtonVariant::Warning, true, theme);
        // The whole member is copied into the sheet, so the fingerprint to compare there is the
        // one this row was drawn from, not whatever a later reload brings.
        confirm.on_click(cx.listener([m](SshWorkspace& w, const ClickEvent&, Window& win, App&, SshCx& c) {
            w.open_sheet(OpenSheet{SshSheet::ConfirmMember, m}, win, c);
        }));
        actions.child(std::move(confirm));
    }
    if (manage && !you) {
        // The dropdown is identified by its kind and the user id together. With the kind alone,
        // opening one member's menu would open it in every row.
        const SshDropdown which{SshDropdownKind::MemberMenu, m.user_id};
        Div dots = ssh_icon_button("mem-menu-" + uid, "dots", theme);
        dots.on_click(cx.listener([which](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) {
            w.toggle_dropdown(which, c);
        }));
        actions.child(std::move(dots));
        // Menu entries are built just for the row whose menu is open; the other rows stop at the
        // dots button.
        if (ws.dropdown == which) {
            constexpr vault::OrgRole kRoles[] = {vault::OrgRole::Owner, vault::OrgRole::Admin, vault::OrgRole::Member,
                                                 vault::OrgRole::ReadOnly};
            std::vector<AnyElement> rows = member_role_menu(m, kRoles, cx, theme);
            actions.child(ssh_dropdown_menu(ws.dropdown_open_count, which, 220, 30, std::move(rows), window, cx));
        }
    }
    row.child(std::move(actions));
    return row;
}

// Builds one pending invitation with its role, time left and link. Copying the link is open to
// whoever sees the row, while the revoke button needs `manage`.
Div invite_row(SshWorkspace& ws, const vault::api::Invite& inv, bool manage, SshCx& cx, const ui::KelmoTheme& theme) {
    const std::string iid = id_text(inv.id);
    Div row = ssh_row("inv-" + iid, theme);
    row.gap(rem(0.75f)).p_x(rem(0.625f));
    row.child(div()
                  .flex_row()
                  .items_center()
                  .justify_center()
                  .flex_shrink_0()
                  .w(px(30))
                  .h(px(30))
                  .rounded_full()
                  .bg(theme.fill)
                  .child(ui::icon("mail", 14, theme.text_muted)));
    row.child(div().flex_1().min_w(px(0)).text_size(px(13)).text_color(theme.text).truncate().child(inv.email));
    row.child(role_badge(inv.role));
    // The tick of system_clock differs between standard libraries, so the time is converted to
    // nanoseconds explicitly. The time left is worked out as the row is drawn and therefore moves
    // on with the next drawing, not by a timer.
    const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    row.child(div().text_size(px(11.5f)).text_color(theme.text_faint).child(invite_time_left(inv.expires_at, now)));
    // This key ties the two halves of the feedback together: the click stores it through
    // copy_with_feedback and the next drawing asks copied_recently for it. It includes the
    // invitation id so that one copy does not turn the other rows' buttons to "Copied".
    const std::string key = "inv-" + iid;
    const bool copied = ws.copied_recently(key, cx.app());
    Div copy = copied ? ssh_button("inv-copy-" + iid, "Copied", "check", SshButtonVariant::Positive, true, theme)
                      : ssh_button("inv-copy-" + iid, "Copy", "copy", SshButtonVariant::Secondary, true, theme);
    // The link is made while the row is built and stored in the handler, so a click copies the
    // address and token as they were at that drawing.
    copy.on_click(cx.listener([key, link = invite_link(ws, inv)](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) {
        w.copy_with_feedback(key, link, c);
    }));
    row.child(std::move(copy));
    if (manage) {
        Div rm = ssh_icon_button("inv-rm-" + iid, "x", theme);
        rm.on_click(cx.listener([id = inv.id](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) {
            revoke_invite(w, id, c);
        }));
        row.child(std::move(rm));
    }
    return row;
}

}  // namespace

// Every organisation page with a loaded list puts this picker first in its header. The field shows
// the selected organisation's name, and the open menu lists the organisations followed by the
// entries for creating and joining one.
AnyElement render_org_switcher(SshWorkspace& ws, Window& window, SshCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    OrgState& o = org_state(ws);
    // The placeholder stays when nothing is selected or when the selected id is not in the list,
    // for instance after the list was replaced.
    std::string value = "Organization";
    for (const auto& g : o.orgs)
        if (o.selected == g.id) value = g.name;
    std::vector<AnyElement> rows;
    // The entries are put together just while this picker is the open dropdown; when it is closed
    // an empty vector goes to host_editor_dropdown, which saves the work on ordinary frames.
    if (ws.dropdown == SshDropdown{SshDropdownKind::OrgPicker}) {
        rows = organization_rows(o.orgs, o.selected, cx);
        ui::MenuItem add;
        add.id = ElementId("org-new");
        add.label = "New organization";
        add.icon = "plus";
        // One green for both the icon and the label. The hue is given as a fraction of the full
        // circle: 142 of 360 degrees is about 0.39.
        add.icon_color = add.label_color = hsla(142.f / 360, 0.76f, 0.36f, 1);
        rows.emplace_back(ui::menu_item(std::move(add), theme).on_click(
            cx.listener([](SshWorkspace& w, const ClickEvent&, Window& win, App&, SshCx& c) {
                // As with Remove in the member menu, the dropdown is cleared first so that it does
                // not stay open under the sheet.
                w.dropdown.reset();
                open_org_sheet(w, OpenSheet{SshSheet::NewOrganization}, win, c);
            })));
        ui::MenuItem join;
        join.id = ElementId("org-join");
        join.label = "Join with invite";
        join.icon = "link";
        rows.emplace_back(ui::menu_item(std::move(join), theme).on_click(
            cx.listener([](SshWorkspace& w, const ClickEvent&, Window& win, App&, SshCx& c) {
                w.dropdown.reset();
                open_org_sheet(w, OpenSheet{SshSheet::JoinOrganization}, win, c);
            })));
    }
    Div field = div().w(px(200));
    field.child(host_editor_dropdown(ws, SshDropdownKind::OrgPicker, "building", std::move(value), false, std::move(rows),
                                     window, cx));
    return AnyElement(std::move(field));
}

// The entry point of the five pages. It first makes sure data has been asked for, then handles the
// two cases without organisations (loading, none), and only then hands over to the page for
// `ws.view`, so those pages can count on a non-empty list.
AnyElement render_org_settings(SshWorkspace& ws, Window& window, SshCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    OrgState& o = org_state(ws);
    // A page shown before any sync asks for the data itself, once.
    if (!o.orgs_requested && !o.orgs_loading) {
        // Set before the request goes out, because this function runs again on each redraw:
        // without the flag a failed load or an empty answer would be asked for again on every
        // frame. While a load is already running the flag stays unset, so a later render checks
        // once more.
        o.orgs_requested = true;
        // An empty list needs the full load. If the list is there but no organisation's details
        // are, just the details are fetched; if both are present, nothing is sent.
        if (o.orgs.empty()) load_organizations(ws, cx);
        else if (!o.loaded) load_organization(ws, cx);
    }
    // Tested after the request above, so a load that has just marked itself as running shows
    // placeholder rows in this same frame instead of a flash of "No organization".
    if (o.orgs.empty() && o.orgs_loading) return header_only_card(ws.view, skeleton_rows(window, cx, theme), theme);
    // With no organisation there is no switcher to reach these actions from, so the empty state
    // offers the switcher's two entries, join and create, as buttons.
    if (o.orgs.empty()) {
        Div join = ssh_button("org-empty-join", "Join with invite", "link", SshButtonVariant::Secondary, true, theme);
        join.on_click(cx.listener([](SshWorkspace& w, const ClickEvent&, Window& win, App&, SshCx& c) {
            open_org_sheet(w, OpenSheet{SshSheet::JoinOrganization}, win, c);
        }));
        Div add = ssh_button("org-empty-new", "New organization", "plus", SshButtonVariant::Positive, true, theme);
        add.on_click(cx.listener([](SshWorkspace& w, const ClickEvent&, Window& win, App&, SshCx& c) {
            open_org_sheet(w, OpenSheet{SshSheet::NewOrganization}, win, c);
        }));
        return header_only_card(
            ws.view,
            AnyElement(ssh_empty_state("building", "No organization",
                                       std::string("Share hosts and keys with your team, end-to-end encrypted."),
                                       AnyElement(div().flex_row().gap(rem(0.5f)).child(std::move(join)).child(std::move(add))),
                                       theme)),
            theme);
    }
    // The progress of the rows' entrance, over 260 ms. The view is part of the id, so each page
    // has its own animation state, and `list_generation` is the value whose change tells the
    // helper to begin again. The authority page has no rows and does not take it.
    const float t = ui::entrance_progress(window, ElementId("ssh-org-settle", static_cast<std::int64_t>(ws.view)),
                                          ws.list_generation, ui::ease_out_slide(std::chrono::milliseconds(260)));
    if (ws.view == SshView::Members) return render_org_members(ws, window, cx, t);
    if (ws.view == SshView::Authority) return render_org_authority(ws, window, cx);
    if (ws.view == SshView::Vaults) return render_org_vaults(ws, window, cx, t);
    if (ws.view == SshView::Policies) return render_org_policies(ws, window, cx, t);
    // The fallback: a view not named above ends up on the audit log, so a new organisation page
    // needs its own line before this one.
    return render_org_audit(ws, window, cx, t);
}

namespace {

// One row per policy in the cached order; with `manage` a click edits it and
// its trash button deletes it.
std::vector<AnyElement> policy_rows(const std::vector<vault::api::AccessPolicy>& policies, bool manage, float t, SshCx& cx,
                                    const ui::KelmoTheme& theme) {
    std::vector<AnyElement> out;
    for (std::size_t i = 0; i < policies.size(); ++i) {
        const auto& p = policies[i];
        Div row = ssh_row("pol-" + p.id.text(), theme);
        row.gap(rem(0.625f)).p_x(rem(0.625f));
        if (manage) {
            row.cursor_pointer();
            // The handler keeps a copy of the policy, because `policies` is the cached vector and
            // may be replaced before the click arrives. The editor therefore opens with the values
            // the row showed.
            row.on_click(cx.listener([p](SshWorkspace& w, const ClickEvent&, Window& win, App&, SshCx& c) {
                open_policy_editor(w, p, win, c);
            }));
        }
        row.child(ui::icon("shield-check", 15, theme.text_muted));
        Div main = div().flex_col().flex_1().min_w(px(0)).gap(rem(0.25f));
        Div title = div().flex_row().items_center().gap(rem(0.375f));
        title.child(div().text_size(px(13)).font_weight(500).text_color(theme.text).child(p.name));
        for (auto r : p.roles) title.child(role_badge(r));
        main.child(std::move(title));
        Div facts = div().flex_row().items_center().gap(rem(0.375f)).text_size(px(11.5f)).text_color(theme.text_muted);
        facts.child(ui::icon("user", 12, theme.text_faint));
        // To keep the row on one line at most four principals appear, and below at most three host
        // patterns. A policy with six principals shows the first four; the full lists are in the
        // policy itself, which the editor receives.
        for (std::size_t k = 0; k < p.principals.size() && k < 4; ++k) facts.child(ssh_chip(p.principals[k], theme).font_family("Consolas"));
        facts.child(ui::icon("server", 12, theme.text_faint));
        for (std::size_t k = 0; k < p.host_patterns.size() && k < 3; ++k) facts.child(ssh_chip(p.host_patterns[k], theme).font_family("Consolas"));
        facts.child(ui::icon("clock", 12, theme.text_faint));
        // Integer division, so the lifetime is shown in whole hours: 28800 seconds gives "8h" and
        // 5400 seconds gives "1h".
        facts.child(std::to_string(p.max_ttl_secs / 3600) + "h");
        main.child(std::move(facts));
        row.child(std::move(main));
        if (manage) {
            Div del = ssh_icon_button("pol-del-" + p.id.text(), "trash", theme);
            del.on_click(cx.listener([id = p.id](SshWorkspace& w, const ClickEvent&, Window& win, App&, SshCx& c) {
                // The trash button sits inside a row that is itself clickable. Without stopping
                // the event here, the same click would go on to the row and open the editor on the
                // policy being deleted.
                win.stop_propagation();
                delete_policy(w, id, c);
            }));
            row.child(std::move(del));
        }
        // The index and the shared progress `t` go to the animation together, so each row's
        // entrance can depend on its place in the list.
        out.emplace_back(ui::row_entrance_animation(std::move(row), i, t));
    }
    return out;
}

}  // namespace

AnyElement render_org_policies(SshWorkspace& ws, Window& window, SshCx& cx, float t) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    OrgState& o = org_state(ws);
    const bool manage = may_manage(ws);
    // True while the load under way is for an organisation other than the one whose data is held.
    // A reload of the same organisation has `loaded == selected` and so keeps its rows on screen
    // instead of falling back to placeholders.
    const bool loading_other = o.org_loading && o.loaded != o.selected;
    // An element can be placed in just one parent, and both the header and the empty state want
    // this button, so the lambda builds a fresh one with its own id each time. Without `manage` it
    // is drawn disabled and gets no click handler.
    auto new_button = [&](const char* id) {
        Div b = ssh_button(id, "New policy", "plus", SshButtonVariant::Positive, manage, theme);
        if (manage)
            b.on_click(cx.listener([](SshWorkspace& w, const ClickEvent&, Window& win, App&, SshCx& c) {
                // The state is looked up again at the click rather than captured, so the new
                // policy belongs to the organisation selected at that moment. With no state or no
                // selection the click does nothing.
                const auto* os = find_org_state(w);
                if (os && os->selected) open_policy_editor(w, new_policy(*os->selected), win, c);
            }));
        return b;
    };
    std::vector<AnyElement> actions;
    actions.emplace_back(render_org_switcher(ws, window, cx));
    actions.emplace_back(new_button("pol-new"));
    AnyElement header = AnyElement(ssh_section_header("Access policies", std::to_string(o.policies.size()), std::move(actions), theme));
    if (o.policies.empty()) {
        // Reached just when no policies are cached: during a switch the page must not claim "No
        // policies" before the answer is in.
        if (loading_other) return AnyElement(ssh_card(std::move(header), policy_skeleton_rows(window, cx, theme), theme));
        std::optional<AnyElement> action;
        // Someone who cannot manage still sees the disabled button in the header, but the empty
        // state leaves its button out altogether.
        if (manage) action = AnyElement(new_button("pol-empty"));
        return AnyElement(ssh_card(std::move(header),
                                   AnyElement(ssh_empty_state("shield-check", "No policies",
                                                              std::string("Policies decide who gets a certificate for which hosts."),
                                                              std::move(action), theme)),
                                   theme));
    }
    Div list = div().id("pol-scroll").size_full().overflow_y_scroll().flex_col().gap(rem(0.125f)).p_y(px(6));
    for (auto& row : policy_rows(o.policies, manage, t, cx, theme)) list.child(std::move(row));
    return AnyElement(ssh_card(std::move(header), AnyElement(std::move(list)), theme));
}

namespace {

// One row per vault of the organisation; a click shows the hosts scoped to it.
std::vector<AnyElement> org_vault_rows(const std::vector<vault::VaultInfo>& vaults, float t, SshCx& cx,
                                       const ui::KelmoTheme& theme) {
    std::vector<AnyElement> out;
    for (std::size_t i = 0; i < vaults.size(); ++i) {
        const auto& v = vaults[i];
        // The top bar's vault menu gives its rows the same ids; the two live under different
        // parents, so clicks and element state stay apart.
        Div row = ssh_row("vault-" + v.id.text(), theme);
        row.gap(rem(0.625f)).p_x(rem(0.625f)).cursor_pointer();
        row.child(ui::icon("shield-lock", 15, theme.text_muted));
        row.child(div().flex_1().min_w(px(0)).child(ssh_title_subtitle(v.name, item_count_text(v.item_count), theme)));
        row.child(ssh_mono_value("key v" + std::to_string(v.key_generation), theme));
        row.child(role_badge(v.my_role));
        row.child(ui::icon("chevron-right", 14, theme.text_faint));
        // The filter is set before the view changes, so the hosts page is already narrowed to this
        // vault when it first shows. The handler keeps the id alone, as `vaults` is a local of the
        // caller.
        row.on_click(cx.listener([id = v.id](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) {
            w.set_vault_filter(id, c);
            w.show_view(SshView::Hosts, c);
        }));
        out.emplace_back(ui::row_entrance_animation(std::move(row), i, t));
    }
    return out;
}

}  // namespace

AnyElement render_org_vaults(SshWorkspace& ws, Window& window, SshCx& cx, float t) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    OrgState& o = org_state(ws);
    // Vaults come from the open vault, not from the organisation data, and are then narrowed to
    // the selected organisation. That is why this page has no loading state: with no vault open
    // the list is simply empty and the empty state shows.
    const auto vaults = org_vaults(ws.vault ? ws.vault->vaults() : std::vector<vault::VaultInfo>{}, o.selected);
    const bool manage = may_manage(ws);
    Div add = ssh_button("vault-new", "New vault", "plus", SshButtonVariant::Positive, manage, theme);
    if (manage)
        add.on_click(cx.listener([](SshWorkspace& w, const ClickEvent&, Window& win, App&, SshCx& c) {
            open_org_sheet(w, OpenSheet{SshSheet::NewVault}, win, c);
        }));
    std::vector<AnyElement> actions;
    actions.emplace_back(render_org_switcher(ws, window, cx));
    actions.emplace_back(std::move(add));
    AnyElement header = AnyElement(ssh_section_header("Vaults", std::to_string(vaults.size()), std::move(actions), theme));
    if (vaults.empty())
        return AnyElement(ssh_card(std::move(header),
                                   AnyElement(ssh_empty_state("shield-lock", "No vaults", std::nullopt, std::nullopt, theme)),
                                   theme));
    Div list = div().id("vault-scroll").size_full().overflow_y_scroll().flex_col().gap(rem(0.125f)).p_y(px(6));
    for (auto& row : org_vault_rows(vaults, t, cx, theme)) list.child(std::move(row));
    return AnyElement(ssh_card(std::move(header), AnyElement(std::move(list)), theme));
}

// A placeholder shaped like one captioned code block of the authority page: a short caption bar
// above a filled, rounded box with `n` text lines in it.
Div ca_skeleton_group(Hsla caption, Hsla fill, Hsla bars, std::size_t n) {
    // The toolkit's nine skeleton widths.
    static constexpr float kWidths[] = {0.62f, 0.44f, 0.71f, 0.53f, 0.36f, 0.66f, 0.48f, 0.58f, 0.41f};
    Div box = div().flex_col().p(px(12)).rounded(px(10)).gap(px(9)).bg(fill);
    // Turns the table's widths into shares between 0.63 and 0.805 of the box, and starts at a
    // different entry for each `n` so two groups do not look the same. For n = 2 the entries are 2
    // and 3, giving 0.805 and 0.715; n = 3 starts at entry 3. The modulo keeps the index inside
    // the nine entries.
    for (std::size_t i = 0; i < n; ++i)
        box.child(ui::skeleton_line_relative(0.45f + 0.5f * kWidths[(n + i) % 9], 8, bars).rounded_full());
    return div().flex_col().gap(px(10)).child(ui::skeleton_line(110, 10, caption).rounded_full()).child(std::move(box));
}

// Shows one of three states: an error, a placeholder, or the key with its setup lines. The key is
// fetched separately from the other organisation data, when this page is first drawn for a
// selection.
AnyElement render_org_authority(SshWorkspace& ws, Window& window, SshCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    OrgState& o = org_state(ws);
    if (o.selected && o.ca_requested_for != o.selected) {
        // Recorded before the load starts, so redraws while waiting, or after a failure, do not
        // send the request again. Selecting another organisation makes the two ids differ and
        // triggers one new request.
        o.ca_requested_for = o.selected;
        load_certificate_authority(ws, cx);
    }
    std::vector<AnyElement> actions;
    actions.emplace_back(render_org_switcher(ws, window, cx));
    AnyElement header = AnyElement(ssh_section_header("Certificate authority", std::nullopt, std::move(actions), theme));
    // The error takes the page over just when there is no key; a key that is already held stays
    // visible even if an error is stored beside it.
    if (!o.ca_public_key && o.ca_error)
        return AnyElement(ssh_card(std::move(header),
                                   AnyElement(ssh_empty_state("certificate", "Certificate authority unavailable", *o.ca_error,
                                                              std::nullopt, theme)),
                                   theme));
    // Neither key nor error means the answer is still out. Past this block the key is present,
    // which the dereference below relies on.
    if (!o.ca_public_key) {
        const Hsla bar = ui::skeleton_color(theme);
        Hsla fill = bar;
        // Half the bars' opacity, so the box stays fainter than the lines drawn on it.
        fill.a *= 0.5f;
        return AnyElement(ssh_card(std::move(header),
                                   AnyElement(div()
                                                  .id("ca-loading")
                                                  .flex_col()
                                                  .gap(px(18))
                                                  .p(rem(0.5f))
                                                  .opacity(ui::skeleton_pulse(window, cx.app()))
                                                  .child(ca_skeleton_group(bar, fill, bar, 2))
                                                  .child(ca_skeleton_group(bar, fill, bar, 3))),
                                   theme));
    }
    // Trimmed once, ahead of all uses, so the block shown, the copied text and the setup lines
    // agree. A trailing line break would otherwise end up inside the quoted shell word of the
    // snippet.
    const std::string key(core::trim_whitespace(*o.ca_public_key));
    const std::string snippet = ca_setup_snippet(key);
    // Makes a copy button that reads "Copied" for a while after its click. `copy_key` is captured
    // as a bare pointer, which holds because the callers pass string literals; text from a
    // temporary string would be gone by the time of the click. `text` is captured as a copy.
    auto copy = [&](const char* id, const char* copy_key, const std::string& text) {
        const bool copied = ws.copied_recently(copy_key, cx.app());
        Div b = copied ? ssh_button(id, "Copied", "check", SshButtonVariant::Positive, true, theme)
                       : ssh_button(id, "Copy", "copy", SshButtonVariant::Secondary, true, theme);
        b.on_click(cx.listener([copy_key, text](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) {
            w.copy_with_feedback(copy_key, text, c);
        }));
        return AnyElement(std::move(b));
    };
    Div body = div().id("ca-scroll").size_full().overflow_y_scroll().flex_col().gap(px(18)).p(rem(0.5f));
    body.child(div().flex_col().gap(px(8)).child(ssh_caption("Public key", theme)).child(
        ssh_code_block(key, copy("ca-copy", "ca-key", key), theme)));
    body.child(div()
                   .flex_col()
                   .gap(px(8))
                   .child(ssh_caption("Server setup", theme))
                   .child(div().text_size(px(12)).text_color(theme.text_muted).child(
                       "Run once on each server. Members then sign in with short-lived certificates."))
                   .child(ssh_code_block(snippet, copy("ca-snip", "ca-snippet", snippet), theme)));
    return AnyElement(ssh_card(std::move(header), AnyElement(std::move(body)), theme));
}

namespace {

// A 44 px row and the 2 px gap under it.
constexpr float kAuditRowStep = 46;

AnyElement audit_row(const vault::api::AuditEvent& e, const std::string& actor, const std::optional<std::string>& me,
                     std::size_t i, float t, const AvatarPainter& avatar, const ui::KelmoTheme& theme) {
    // Info is the starting colour, so its case has nothing to assign and the other four replace
    // it.
    Hsla tone = theme.info;
    switch (audit_action_tone(e.action)) {
        case AuditTone::Danger: tone = rgb(0xe5484d); break;
        case AuditTone::Accent: tone = theme.accent; break;
        case AuditTone::Success: tone = rgb(0x16a34a); break;
        case AuditTone::Warning: tone = theme.warning; break;
        case AuditTone::Info: break;
    }
    Div row = ssh_row("audit-" + e.id.text(), theme);
    row.gap(rem(0.625f)).p_x(rem(0.625f));
    // Someone else's event shows the initials of the address the service logged.
    row.child(me == e.actor_email ? avatar(actor, 22) : AnyElement(ssh_avatar(e.actor_email, 22)));
    row.child(div().text_size(px(13)).text_color(theme.text).child(e.actor_email));
    row.child(ssh_badge(audit_action_label(e.action), tone, white()));
    row.child(div().flex_1().min_w(px(0)).text_size(px(12)).text_color(theme.text_muted).truncate().child(e.target));
    // The address column exists just for events that carry one; the target text before it is
    // flexible and takes up the room otherwise.
    if (e.ip) row.child(ssh_mono_value(*e.ip, theme));
    row.child(div().text_size(px(11.5f)).text_color(theme.text_faint).child(short_date(e.at)));
    // The outer box has exactly the step the list is told to use as its row height. uniform_list
    // places rows by multiplying that height, so a box of another size would overlap its neighbour
    // or leave a gap.
    return AnyElement(div().h(px(kAuditRowStep)).child(ui::row_entrance_animation(std::move(row), i, t)));
}

}  // namespace

AnyElement render_org_audit(SshWorkspace& ws, Window& window, SshCx& cx, float t) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    OrgState& o = org_state(ws);
    const bool loading_other = o.org_loading && o.loaded != o.selected;
    // The members page reads this same input, so both pages filter by one shared text.
    const std::string query = ws.field_text(SshField::HostFilter);
    auto events = filter_audit_events(o.audit_events, query);
    std::vector<AnyElement> actions;
    actions.emplace_back(render_org_switcher(ws, window, cx));
    actions.emplace_back(ssh_search_field(ws.input(SshField::HostFilter), 200, theme));
    std::optional<std::string> count;
    // Counts the whole log, not the matches, and is left out during a switch, when the cached
    // events are not yet those of the selected organisation.
    if (!loading_other) count = std::to_string(o.audit_events.size());
    AnyElement header = AnyElement(ssh_section_header("Audit log", count, std::move(actions), theme));
    if (events.empty()) {
        if (loading_other) {
            ui::SkeletonRowShape shape;
            shape.mark_size = 22;
            shape.mark_shape = 1;
            shape.pill_widths = {86, 40};
            shape.row_height = 40;
            return AnyElement(ssh_card(std::move(header),
                                       AnyElement(ui::skeleton_card(12, shape, ui::skeleton_color(theme))
                                                      .opacity(ui::skeleton_pulse(window, cx.app()))),
                                       theme));
        }
        // A query of blanks counts as none, so the page then says "No events yet" instead of
        // blaming a filter the user cannot see.
        const bool filtered = !core::trim_whitespace(query).empty();
        return AnyElement(ssh_card(std::move(header),
                                   AnyElement(ssh_empty_state("history", filtered ? "No events match" : "No events yet",
                                                              std::nullopt, std::nullopt, theme)),
                                   theme));
    }
    std::optional<std::string> me;
    if (const auto* u = std::get_if<vault::StatusUnlocked>(&ws.vault_status)) me = u->email;
    // Only the rows in view are built: the log holds up to 500 events.
    auto shown = std::make_shared<const std::vector<vault::api::AuditEvent>>(std::move(events));
    // The list calls this function after the render has returned, so it must own what it reads:
    // the events through a shared pointer, which keeps copies of the callback cheap, and the
    // members, theme and avatar painter as values. No reference to `o` may be captured here.
    auto list = uniform_list("audit-scroll", shown->size(),
                             [shown, me, t, theme, members = o.members, avatar = avatar_painter(ws)](std::size_t begin, std::size_t end,
                                                                                                  Window&, App&) {
                                 std::vector<AnyElement> rows;
                                 // The range is half open: `end` is one past the last row wanted.
                                 // `i` is the position in the filtered log and also sets the row's
                                 // place in the entrance animation.
                                 for (std::size_t i = begin; i < end; ++i) {
                                     const auto& e = (*shown)[i];
                                     rows.emplace_back(audit_row(e, audit_actor_name(e.actor_email, members), me, i, t, avatar, theme));
                                 }
                                 return rows;
                             })
                    .row_height(kAuditRowStep)
                    .flex_1()
                    .min_h(px(0));
    return AnyElement(ssh_card(std::move(header), AnyElement(div().flex_1().min_h(px(0)).flex_col().p_y(px(6)).child(std::move(list))), theme));
}

// Puts members and invitations into one scrolling list. The cached data is filtered and sorted
// into copies, the list state is matched to their sizes, and the rows themselves are built later,
// on demand, by the callback.
AnyElement render_org_members(SshWorkspace& ws, Window& window, SshCx& cx, float t) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    OrgState& o = org_state(ws);
    const bool manage = may_manage(ws);
    const bool loading_other = o.org_loading && o.loaded != o.selected;
    Div invite = ssh_button("org-invite", "Invite", "user-plus", SshButtonVariant::Positive, manage, theme);
    if (manage)
        invite.on_click(cx.listener([](SshWorkspace& w, const ClickEvent&, Window& win, App&, SshCx& c) {
            // The chosen role lives in the shared state, so it is put back to Member before the
            // sheet opens; otherwise the role picked for an earlier invitation, perhaps Owner,
            // would be preselected for the next.
            org_state(w).invite_role = vault::OrgRole::Member;
            open_org_sheet(w, OpenSheet{SshSheet::Invite}, win, c);
        }));
    std::vector<AnyElement> actions;
    actions.emplace_back(render_org_switcher(ws, window, cx));
    actions.emplace_back(ssh_search_field(ws.input(SshField::HostFilter), 200, theme));
    actions.emplace_back(std::move(invite));
    std::optional<std::string> count;
    if (!loading_other) count = std::to_string(o.members.size());
    AnyElement header = AnyElement(ssh_section_header("Members", count, std::move(actions), theme));
    // Stricter than the policies and audit pages: placeholders replace the list even when members
    // are cached. Returning here also leaves the list state alone until the right members are in.
    if (loading_other) return AnyElement(ssh_card(std::move(header), skeleton_rows(window, cx, theme), theme));

    const std::string query = ws.field_text(SshField::HostFilter);
    auto members = filter_members(o.members, query);
    // Sorts the filtered copy, so the order of the cached `o.members` is untouched.
    member_list_order(members);
    const auto invites = filter_invites(o.invites, query);
    std::optional<vault::Uuid> me;
    if (const auto* u = std::get_if<vault::StatusUnlocked>(&ws.vault_status)) me = u->user_id;
    // Only the rows in view are built; the rows are drawn with the workspace
    // once the render has returned.
    const std::size_t entries = members.size() + (invites.empty() ? 0 : 1 + invites.size());
    // The list state lives on between renders, so it is reset just when its contents change shape;
    // resetting it on each frame would lose the scroll position. The query is compared as well as
    // the counts, because two searches can both find one member and still be different lists.
    auto shape = std::make_tuple(std::string(core::trim_whitespace(query)), members.size(), invites.size());
    if (o.member_list_shape != shape) {
        o.member_list.reset(entries);
        o.member_list_shape = std::move(shape);
    }
    // `members` is moved from here, so the entry count and the shape above had to read its size
    // first.
    auto shown_members = std::make_shared<const std::vector<vault::api::Member>>(std::move(members));
    auto shown_invites = std::make_shared<const std::vector<vault::api::Invite>>(invites);
    // Captures a weak handle, so the list does not keep the workspace alive. The entries differ in
    // height, a caption being no member row, which is why this is not a uniform_list as on the
    // audit page.
    auto rows = list("mem-scroll", o.member_list,
                     [weak = cx.weak_entity(), shown_members, shown_invites, manage, me, t](std::size_t i, Window& win, App&) {
                         // An empty element is the answer if the workspace is gone and the update
                         // does not run, or if the index lies beyond the last invitation.
                         AnyElement out = AnyElement(div());
                         (void)weak.update([&](SshWorkspace& s, SshCx& c) {
                             const ui::KelmoTheme th = ui::KelmoTheme::global(c);
                             // One index covers both groups and the caption between them. With
                             // five members and two invitations there are 5 + 1 + 2 = 8 entries: 0
                             // to 4 are members, 5 is the caption, 6 and 7 are invitations. With
                             // no invitations the caption is not counted, so the entries end at 4.
                             const std::size_t m = shown_members->size();
                             if (i < m) {
                                 const auto& member = (*shown_members)[i];
                                 out = AnyElement(div().w_full().flex_col().p_b(px(2)).child(ui::row_entrance_animation(
                                     member_row(s, member, manage, me == member.user_id, win, c, th), i, t)));
                             } else if (i == m) {
                                 out = AnyElement(div().w_full().flex_col().child(ssh_caption("Invitations", th)));
                             } else if (i - m - 1 < shown_invites->size()) {
                                 // Takes off the members and the caption: in the example above,
                                 // entry 6 becomes invitation 6 - 5 - 1 = 0. The check before it
                                 // keeps the subtraction's result inside the vector.
                                 out = AnyElement(div().w_full().flex_col().p_b(px(2)).child(invite_row(s, (*shown_invites)[i - m - 1], manage, c, th)));
                             }
                         });
                         return out;
                     })
                    .size_full();
    return AnyElement(ssh_card(std::move(header), AnyElement(div().flex_1().min_h(px(0)).p_b(rem(0.5f)).child(std::move(rows))), theme));
}

}  // namespace kelmo::app
