/*
 * Draws the detail pane for one subject, or for the current user when none is picked: a title, the
 * access question with its answer, then the subject's effective rules. An AccessCheck is first
 * reduced to plain display values by shown_access_answer, and answer_block only lays those out.
 * The rules come from the permission cache; their measured need goes through
 * share_permission_room, and the outcome is left in the caller's DetailRoom. The list's width in
 * that room is therefore settled only once the detail has been rendered.
 */
#include "app/views/permissions/can_i_checker.h"

#include <fmt/format.h>

#include "app/kit/widgets/ssh_badge.h"
#include "app/kit/widgets/ssh_button.h"
#include "app/kit/widgets/ssh_form_field.h"
#include "app/kit/widgets/ssh_text_blocks.h"
#include "app/views/permissions/permission_cache.h"
#include "app/views/permissions/permission_tables.h"
#include "gui/context.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
namespace rbac = kube::rbac;

// Joins verb, resource, group, name and namespace in that order. For example get, deployments,
// apps, web and shop give "get deployments.apps/web -n shop". An empty group drops its dot, while
// name and namespace are left out only when unset, not when empty.
std::string access_query_echo(const rbac::AccessQuery& query) {
    std::string out = query.verb + " " + query.resource;
    if (!query.group.empty()) out += "." + query.group;
    if (query.name) out += "/" + *query.name;
    if (query.ns) out += " -n " + *query.ns;
    return out;
}

// Verdict and reason are picked separately. The server's answer outranks the local match for the
// verdict, but a local match outranks the server's text for the reason.
AccessAnswerShown shown_access_answer(const AccessCheck& check) {
    const auto* answered = std::get_if<rbac::AccessAnswered>(&check.status);
    const auto* failed = std::get_if<rbac::AccessFailed>(&check.status);
    // Without a server answer, whether still pending or failed, the verdict falls back to whether
    // a local rule matched.
    const bool allowed = answered ? answered->allowed : check.local.has_value();
    AccessAnswerShown shown;
    // The reason stays empty in just one case: the server allowed the request, gave no reason, and
    // no local rule matched.
    if (check.local)
        shown.reason = "via " + check.local->binding + " \u2192 " + check.local->role;
    else if (answered && !answered->reason.empty())
        shown.reason = answered->reason;
    else if (!(answered && answered->allowed))
        shown.reason = "No rule allows it";
    // Checking is shown only while a request is under way and nothing local matched. A local match
    // shows Allowed at once, and a pending check that is not running falls through to the local
    // verdict.
    const bool pending = std::holds_alternative<AccessPending>(check.status);
    if (pending && check.checking && !check.local)
        shown.badge = AccessBadge::Checking;
    else
        shown.badge = allowed ? AccessBadge::Allowed : AccessBadge::Denied;
    shown.echo = access_query_echo(check.question);
    // A failure adds this line without touching the badge, so a local match can read Allowed above
    // a server error.
    if (failed) shown.error = "Server check failed: " + failed->message;
    return shown;
}

namespace {

// Both the drawn badge and the title measurement in subject_rules_need take their word from here,
// so the width reserved is that of the word shown.
const char* subject_badge_word(rbac::SubjectKind kind) {
    return kind == rbac::SubjectKind::ServiceAccount ? "SERVICE ACCOUNT"
           : kind == rbac::SubjectKind::User         ? "USER"
                                                     : "GROUP";
}

}  // namespace

Div subject_kind_badge(rbac::SubjectKind kind, const ui::KelmoTheme& theme) {
    return ssh_badge(subject_badge_word(kind), permission_neutral_tone(theme), rgb(0xffffff));
}

namespace {

// Denied leaves the switch for the return below it, which keeps a return on every path.
Div answer_badge(AccessBadge badge, const ui::KelmoTheme& theme) {
    switch (badge) {
        case AccessBadge::Checking: return ssh_badge("CHECKING", permission_neutral_tone(theme), rgb(0xffffff));
        case AccessBadge::Allowed: return ssh_badge("ALLOWED", rgb(0x16a34a), rgb(0xffffff), "check");
        case AccessBadge::Denied: break;
    }
    return ssh_badge("DENIED", rgb(0xe5484d), rgb(0xffffff), "x");
}

// The echo may shrink to nothing and is truncated, so a long question cannot push the badge out of
// the row. Reason and error lines are added only when there is text for them.
Div answer_block(const AccessCheck& check, const ui::KelmoTheme& theme) {
    const AccessAnswerShown shown = shown_access_answer(check);
    auto block = div().id("cani-answer").flex_col().gap(rem(0.375f));
    block.child(div()
                    .flex_row()
                    .items_center()
                    .gap(rem(0.5f))
                    .child(answer_badge(shown.badge, theme).id("cani-verdict"))
                    .child(div()
                               .id("cani-echo")
                               .min_w(px(0))
                               .truncate()
                               .font_family("Consolas")
                               .text_size(px(11.5f))
                               .text_color(theme.text_muted)
                               .child(shown.echo)));
    if (!shown.reason.empty())
        block.child(div().id("cani-reason").text_size(px(12)).text_color(theme.text_faint).child(shown.reason));
    if (shown.error) block.child(ssh_error_text(*shown.error).id("cani-error"));
    return block;
}

// Works out how the page's width is shared before it builds any cell, because header and rows both
// depend on whether VIA moves beneath.
AnyElement effective_rules_section(Workspace& ws, const rbac::RbacSubject& subject, Window& window, WorkspaceCx& cx,
                                   DetailRoom& room, const ui::KelmoTheme& theme) {
    App& app = cx;
    // This is a copy, as plain auto drops the reference, so the further cache lookup in
    // subject_rules_need cannot invalidate it.
    const auto rules = cached_rules_for(ws, subject);
    auto section = div().flex_col().gap(rem(0.125f));
    section.child(div()
                      .flex_row()
                      .items_center()
                      .gap(rem(0.375f))
                      .p_b(rem(0.25f))
                      .child(ssh_caption("Rules", theme))
                      .child(div().text_size(px(11.5f)).text_color(theme.text_faint).child(std::to_string(rules.size()))));
    // Returning here skips the sharing below, so room.taken keeps the value the caller gave it.
    if (rules.empty()) {
        section.child(div().p_y(px(10)).text_size(px(12.5f)).text_color(theme.text_faint).child("No bindings"));
        return section;
    }
    auto header = div()
                      .flex_row()
                      .items_center()
                      .gap(rem(0.625f))
                      .h(rem(2))
                      .flex_shrink_0()
                      .p_x(rem(0.75f))
                      .rounded(rem(100))
                      .bg(theme.surface)
                      .text_size(px(11))
                      .font_weight(500)
                      .text_color(theme.text_faint);
    const auto columns = measured_effective_columns(rules, app);
    const PermissionNeed need = subject_rules_need(ws, subject, app);
    // The caller reads the list's width back from room.taken, and the same result decides the
    // layout here.
    room.taken = share_permission_room(room.main_width, room.list_content, need);
    const bool via_below = room.taken.via_below;
    // Wrapped, RESOURCE keeps its widest word and the other cells give way to it; in a row too
    // narrow for every floor it takes what the others leave at theirs, so none is pushed out.
    float resource_floor = 0;
    if (via_below) {
        const float cells = permission_cells_room(room.main_width, room.taken.list_width);
        const float word = effective_rules_word_px(rules, app);
        // need.floor minus word is what the other cells hold on to. With main_width 600 and a list
        // of 200, cells is 315; a word of 150 and a floor of 380 leave 315 - 230 = 85. That beats
        // a quarter of cells, 78.75, so RESOURCE gets 85. The quarter is the lower bound when the
        // others would leave less.
        resource_floor = std::max(std::min(word, cells - std::max(need.floor - word, 0.f)), 0.25f * cells);
    }
    header.child(div().flex_1().min_w(permission_names_min(resource_floor)).truncate().child("RESOURCE"));
    // The header drops VIA under the same flag that the rows receive, which keeps the columns
    // lined up.
    for (const auto& c : via_below ? without_via(columns) : columns)
        header.child(permission_header_cell("permissions-effective", c, theme, window, app));
    section.child(std::move(header));
    const auto weak = cx.weak_entity();
    for (std::size_t i = 0; i < rules.size(); ++i)
        section.child(render_effective_rule_row(ws, weak, i, rules[i], theme, app, columns, via_below, resource_floor));
    return section;
}

}  // namespace

// Without rules the table's fields stay 0 and only the title asks for width.
PermissionNeed subject_rules_need(Workspace& ws, const rbac::RbacSubject& subject, App& app) {
    const auto rules = cached_rules_for(ws, subject);
    PermissionNeed need;
    if (!rules.empty()) need = effective_rules_need(rules, measured_effective_columns(rules, app), app);
    // The title fields must be set after the table's need, because that assignment replaces the
    // whole struct.
    need.title = permission_detail_header_px(app, subject.name, subject.ns, subject_badge_word(subject.kind));
    need.title_floor = permission_detail_header_floor_px(app, subject.name, subject.ns);
    return need;
}

// The stored answer is drawn only if its subject equals this one. Two unset subjects compare
// equal, so the current user's own answer appears when nothing is picked. Only the branch with a
// subject can change room.
AnyElement render_subject_detail(Workspace& ws, const std::optional<rbac::RbacSubject>& subject, Window& window,
                                 WorkspaceCx& cx, DetailRoom& room) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    auto pane = div().flex_col().gap(rem(1)).p(rem(1));
    if (subject) {
        pane.child(permission_detail_header(subject_icon(subject->kind), subject->name, subject->ns,
                                            subject_kind_badge(subject->kind, theme), theme, cx));
    } else {
        // The index is checked first, so the context's name is asked for only when there is a
        // current context.
        const std::string context = ws.context_index < ws.contexts.size() ? ws.current_context_name() : "no-context";
        pane.child(permission_detail_header("user", "You", context,
                                            ssh_badge("CURRENT USER", permission_neutral_tone(theme), rgb(0xffffff)),
                                            theme, cx));
    }
    const bool focused = ws.access_query_input.read().focus_handle().is_focused(window);
    auto check_button = ssh_button("cani-check-btn", "Check", {}, SshButtonVariant::Primary, true, theme)
                            .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                                w.start_access_check(c);
                            }));
    auto can_i = div()
                     .flex_col()
                     .gap(rem(0.5f))
                     .child(div().text_size(px(12.5f)).font_weight(500).text_color(theme.text).child("Can I"))
                     .child(div()
                                .flex_row()
                                .items_center()
                                .gap(rem(0.5f))
                                .child(div().flex_1().min_w(px(0)).child(
                                    text_input_field(ws.access_query_input, "shield-check", std::nullopt, focused, theme)))
                                .child(std::move(check_button)));
    // An answer about someone else is not this subject's.
    if (ws.kb.access_check && ws.kb.access_check->subject == subject) can_i.child(answer_block(*ws.kb.access_check, theme));
    pane.child(std::move(can_i));
    // Without a subject there are no rules to list, so a hint takes their place and room is left
    // alone.
    if (subject)
        pane.child(effective_rules_section(ws, *subject, window, cx, room, theme));
    else
        pane.child(div()
                       .text_size(px(12))
                       .text_color(theme.text_faint)
                       .child("Checks run with your kubeconfig credentials, so the API server answers. Pick a subject "
                              "to see its rules."));
    return pane;
}

}  // namespace kelmo::app
