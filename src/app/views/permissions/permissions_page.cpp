/*
 * Draws the permissions page: a list of roles or subjects beside the detail of the selected one,
 * or a skeleton while the first load runs. A list row carries a PermissionsFocus; a click stores
 * it in ws.kb and notifies, and the next frame is drawn from that state. Each frame the detail is
 * built before the list, because the two share a DetailRoom: the detail side can settle how the
 * width is split, and the list column then takes its width from the result.
 * permission_page_min_width uses the same need and width helpers, so the page's minimum and its
 * layout rest on the same measurements.
 */
#include "app/views/permissions/permissions_page.h"
#include "app/views/cluster_tools/choice_pills.h"

#include <fmt/format.h>

#include "app/kit/widgets/ssh_badge.h"
#include "app/kit/widgets/ssh_card.h"
#include "app/kit/widgets/ssh_controls.h"
#include "app/kit/widgets/ssh_empty_state.h"
#include "app/kit/widgets/ssh_section_header.h"
#include "app/kit/widgets/ssh_text_blocks.h"
#include "app/views/cluster_tools/cluster_tools.h"
#include "app/views/permissions/can_i_checker.h"
#include "app/views/permissions/permission_cache.h"
#include "app/views/permissions/permission_lists.h"
#include "app/views/permissions/permission_tables.h"
#include "gui/context.h"
#include "gui/scroll_handle.h"
#include "gui/text.h"
#include "gui/window.h"
#include "app/views/permissions/permission_room.h"
#include "app/workspace/pane_layout.h"
#include "ui/icons.h"
#include "ui/identifier.h"
#include "ui/pill.h"
#include "ui/skeleton.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
namespace rbac = kube::rbac;
using kube::ResourceKind;

// The old answer was about the previous entry, so it goes with it. A review still in flight then
// finds no access_check to fill in apply_access_review, and its outcome is not shown under the new
// entry.
void select_permission_entry(Workspace& ws, WorkspaceCx& cx, PermissionsFocus entry) {
    ws.kb.permissions_focus = std::move(entry);
    ws.kb.access_check.reset();
    cx.notify();
}

// Choosing the mode already shown keeps the selection and the answer; it only asks for a redraw.
void set_permissions_mode(Workspace& ws, WorkspaceCx& cx, bool roles_listing) {
    if (ws.kb.roles_listing != roles_listing) {
        ws.kb.roles_listing = roles_listing;
        ws.kb.permissions_focus.reset();
        ws.kb.access_check.reset();
    }
    cx.notify();
}

namespace {

// A row's icon, its gaps and the list's and row's margins and padding, px at zoom 1.
constexpr float kListRowChrome = 2 * 6 + 2 * 6 + 2 * 10 + 13.5f + 8;
// Px at zoom 1; permission_list_row divides by 16, so the floor is 2.75 rem and grows with the
// zoom.
constexpr float kSubLabelFloor = 44;  // a cut namespace keeps a few letters

// The fixed parts come to 65.5 px, then the name, then 8 px of gap plus the sub-label if there is
// one. The sizes mirror permission_list_row at 16 px per rem: 0.78125 rem is 12.5 and 0.71875 rem
// is 11.5. The name is measured at weight 500, the selected row's weight, so the width still fits
// when a row becomes selected.
float list_row_px(App& app, std::string_view name, const std::optional<std::string>& sub_label) {
    float w = kListRowChrome + permission_text_width(app, name, 12.5f, 500);
    if (sub_label) w += 8 + permission_text_width(app, *sub_label, 11.5f);
    return w;
}

// Both are names: when the row is short of room the sub-label (a namespace)
// gives way first, down to a few letters, then the name; each keeps its ends.
Div permission_list_row(ElementId id, std::string_view icon, gui::Text name, std::optional<std::string> sub_label,
                        bool selected, PermissionsFocus entry, WorkspaceCx& cx, const ui::KelmoTheme& theme) {
    // The 2 rem height is also assumed by RowWindow::of and blank_row. Change all three together,
    // or the scroll extent shifts as rows turn blank. Not shrinking matters for the same reason: a
    // long list would otherwise squeeze its rows.
    auto row = ssh_row(std::move(id), theme)
                   .h(rem(2))
                   .gap(rem(0.5f))
                   .flex_shrink_0()
                   .cursor_pointer()
                   .on_click(cx.listener([entry = std::move(entry)](Workspace& w, const ClickEvent&, Window&, App&,
                                                                   WorkspaceCx& c) { select_permission_entry(w, c, entry); }))
                   .child(ui::icon_or_logo(icon, 13.5f, selected ? theme.text : theme.text_faint))
                   .child(div()
                              .min_w(px(0))
                              .truncate()
                              .text_size(rem(0.78125f))
                              .font_weight(selected ? 500 : 400)
                              .text_color(theme.text)
                              .child(std::move(name)));
    // Shrink is weighted by this factor, so with 1000 here the sub-label takes nearly the whole
    // shortage until it reaches its floor; after that the name, whose minimum is 0, is cut.
    if (sub_label)
        row.child(div()
                      .min_w(rem(kSubLabelFloor / 16))
                      .flex_shrink(1000)
                      .truncate()
                      .text_size(rem(0.71875f))
                      .text_color(theme.text_faint)
                      .child(ui::identifier(std::move(*sub_label))));
    if (selected) row.bg(theme.surface);
    return row;
}

// RowWindow counts this header as 1.875 rem: 0.875 of padding and 1 for the text line. Both
// callers pass the number of rows left after filtering, not the group's full size.
Div permission_group_header(std::string label, std::size_t count, const ui::KelmoTheme& theme) {
    return div()
        .flex_row()
        .items_center()
        .gap(rem(0.375f))
        .flex_shrink_0()
        .p_t(rem(0.625f))
        .p_b(rem(0.25f))
        .p_x(rem(0.5f))
        .child(ssh_caption(std::move(label), theme))
        .child(div().text_size(rem(0.71875f)).text_color(theme.text_faint).child(std::to_string(count)));
}

// A long list draws the rows near its viewport; the others stand in as blank
// rows of the same height, so the scroll extent and position stay true.
struct RowWindow {
    // The span in which rows are really drawn, px from the list's top; it reaches past the
    // viewport at both ends.
    float top = 0;
    float bottom = 0;
    float y = 0;      // the running top of the next entry, px from the list's top
    // These two defaults are the heights at 16 px per rem; of() replaces them with the window's
    // own rem size.
    float row_h = 32;
    float header_h = 30;

    // With a 16 px rem, an 800 px view and an offset of 1000, top is 400 and bottom is 2400. y
    // starts at 6 px, the list's own 0.375 rem padding, so it has to follow that padding if it
    // changes.
    static RowWindow of(const ScrollHandle& handle, const Window& window) {
        const float rem_px = window.rem_size();
        // The extra 600 px also absorbs small errors in y, since header heights are assumed here
        // and not measured.
        const float margin = 600;
        float view = handle.bounds().size.height;
        if (view <= 0) view = window.viewport_size().height;  // first frame: no layout yet
        RowWindow w;
        w.top = handle.offset().y - margin;
        w.bottom = handle.offset().y + view + margin;
        w.y = 0.375f * rem_px;
        w.row_h = 2 * rem_px;
        w.header_h = 1.875f * rem_px;
        return w;
    }
    void header() { y += header_h; }
    // Answers for the next row and moves past it, so call it exactly once per row, in drawing
    // order. With top at 400, a row at y 368 ends at 400 and is drawn; one at 336 ends at 368 and
    // becomes blank.
    bool shows_row() {
        const bool in = y + row_h >= top && y <= bottom;
        y += row_h;
        return in;
    }
};

Div blank_row() { return div().h(rem(2)).flex_shrink_0(); }

// The list's scroll position, one per window.
struct PermissionListScroll {
    // Lives in ws.extras because the page is rebuilt each frame: the offset and bounds left by the
    // last layout are what RowWindow::of reads.
    ScrollHandle handle;
};

// The label heads the group in the list; kind_text goes into the focus made by role_focus and into
// the rows' element ids.
struct RoleGroup {
    ResourceKind kind;
    const char* label;
    const char* kind_text;
};
// The order here is the order on screen, and the index is also the slot passed to
// cached_list_siblings. add_role_rows loops to a literal 2, so a further entry needs that bound
// raised too.
constexpr RoleGroup kRoleGroups[] = {{ResourceKind::ClusterRoles, "Cluster Roles", "ClusterRole"},
                                     {ResourceKind::Roles, "Roles", "Role"}};

struct SubjectGroup {
    rbac::SubjectKind kind;
    const char* label;
};
// As with the role groups, the position is both drawing order and sibling slot, and
// add_subject_rows counts to a literal 3.
constexpr SubjectGroup kSubjectGroups[] = {{rbac::SubjectKind::ServiceAccount, "Service Accounts"},
                                           {rbac::SubjectKind::User, "Users"},
                                           {rbac::SubjectKind::Group, "Groups"}};

// Adds each role group that has matches: a header, then one child per row, drawn or blank. Blank
// rows are still children, so the list keeps its full length whatever the scroll position.
void add_role_rows(Div& list, RowWindow& rows_shown, Workspace& ws, WorkspaceCx& cx,
                   const std::optional<PermissionsFocus>& selection, const std::string& filter,
                   const ui::KelmoTheme& theme) {
    for (int group = 0; group < 2; ++group) {
        const RoleGroup& g = kRoleGroups[group];
        const auto rows = filter_role_rows(ws.snapshot.rows(g.kind), g.kind, ws.namespace_selection, filter);
        if (rows.empty()) continue;
        // The siblings come from the group's names without the filter text, so typing in the
        // filter does not change the set a name is set against.
        const auto siblings = cached_list_siblings(ws, group, [&] {
            std::vector<std::string_view> names;
            for (const auto* r : filter_role_rows(ws.snapshot.rows(g.kind), g.kind, ws.namespace_selection, ""))
                names.push_back(r->name);
            return names;
        });
        list.child(permission_group_header(g.label, rows.size(), theme));
        rows_shown.header();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // An off-screen row skips the focus, the text and the click listener; only its height
            // is kept.
            if (!rows_shown.shows_row()) {
                list.child(blank_row());
                continue;
            }
            const auto& row = *rows[i];
            PermissionsFocus entry = role_focus(g.kind_text, row.name, row.ns);
            // Compared before entry is moved into the row below.
            const bool selected = selection == entry;
            // With a namespace selected the sub-label is left out. list_content_px follows the
            // same rule, so the measured width matches what is drawn.
            std::optional<std::string> sub = ws.namespace_selection ? std::nullopt : row.ns;
            // The index counts blank rows too, so a row keeps its id while the list scrolls; a
            // changed filter can give the same id to another role.
            list.child(permission_list_row(ElementId(fmt::format("perm-r-{}-{}", g.kind_text, i)), "shield",
                                           siblings->text(row.name), std::move(sub), selected, std::move(entry), cx,
                                           theme));
        }
    }
}

void add_subject_rows(Div& list, RowWindow& rows_shown, Workspace& ws, WorkspaceCx& cx,
                      const std::optional<PermissionsFocus>& selection, const std::string& filter,
                      const ui::KelmoTheme& theme) {
    // The filter has to be a part of "you": an empty one matches at position 0, "ou" matches too,
    // but "your" hides the row.
    if (std::string_view("you").find(filter) != std::string_view::npos) {
        // The index is checked first because it can lie past the end, for instance when there are
        // no contexts at all.
        const std::string context = ws.context_index < ws.contexts.size() ? ws.current_context_name() : "no-context";
        const PermissionsFocus you{PermissionsFocus::Kind::You, std::nullopt, {}};
        list.child(
            permission_list_row("perm-you", "user", gui::text("You"), context, selection == you, you, cx, theme));
        // This row is drawn without asking shows_row, so its height is added by hand; left out,
        // the rows below would be judged 2 rem too high.
        rows_shown.y += rows_shown.row_h;
    }
    const auto& subjects = cached_subjects(ws);
    // Filtered once for the three kinds, then split by kind in the loop.
    const auto kept = filter_subjects(subjects, ws.namespace_selection, filter);
    for (int group = 0; group < 3; ++group) {
        const SubjectGroup& g = kSubjectGroups[group];
        const auto of_kind = subjects_of_kind(kept, g.kind);
        if (of_kind.empty()) continue;
        const auto siblings = cached_list_siblings(ws, group, [&] {
            std::vector<std::string_view> names;
            for (const auto* k : subjects_of_kind(filter_subjects(subjects, ws.namespace_selection, ""), g.kind))
                names.push_back(k->name);
            return names;
        });
        list.child(permission_group_header(g.label, of_kind.size(), theme));
        rows_shown.header();
        for (std::size_t i = 0; i < of_kind.size(); ++i) {
            if (!rows_shown.shows_row()) {
                list.child(blank_row());
                continue;
            }
            const rbac::RbacSubject& s = *of_kind[i];
            PermissionsFocus entry = subject_focus(s);
            const bool selected = selection == entry;
            std::optional<std::string> sub = ws.namespace_selection ? std::nullopt : s.ns;
            list.child(permission_list_row(ElementId(fmt::format("perm-s-{}-{}", subject_kind_word(s.kind), i)),
                                           subject_icon(s.kind), siblings->text(s.name), std::move(sub), selected,
                                           std::move(entry), cx, theme));
        }
    }
}

// Looks like permission_group_header but has no side or top padding, as the detail pane's own
// padding and gaps already space it.
Div section_caption(std::string label, std::size_t count, const ui::KelmoTheme& theme) {
    return div()
        .flex_row()
        .items_center()
        .gap(rem(0.375f))
        .p_b(rem(0.25f))
        .child(ssh_caption(std::move(label), theme))
        .child(div().text_size(rem(0.71875f)).text_color(theme.text_faint).child(std::to_string(count)));
}

// A cluster role is matched by name alone; a Role also by namespace, since two namespaces can hold
// Roles of the same name. Returns null when the snapshot has no such role, which callers must
// handle. The pointer leads into the snapshot, so use it within the frame and don't store it.
const kube::ResourceRow* role_row(Workspace& ws, const PermissionsFocus& role) {
    const bool cluster = role.kind == PermissionsFocus::Kind::ClusterRole;
    for (const auto& row : ws.snapshot.rows(cluster ? ResourceKind::ClusterRoles : ResourceKind::Roles))
        if (row.name == role.name && (cluster || row.ns == role.ns)) return &row;
    return nullptr;
}

// What a role's detail asks of the page: the wider of its two tables, and its title row.
PermissionNeed role_need(Workspace& ws, const PermissionsFocus& role, App& app) {
    const bool cluster = role.kind == PermissionsFocus::Kind::ClusterRole;
    const kube::ResourceRow* found = role_row(ws, role);
    const auto bound =
        bound_subject_rows(rbac::bindings_for_role(ws.snapshot, cluster ? "ClusterRole" : "Role", role.name, role.ns));
    PermissionNeed need;
    // With no bindings the need keeps its defaults, as the "Nobody" line asks for no columns.
    if (!bound.empty()) need = bound_rows_need(bound, measured_bound_columns(bound, app), app);
    // Set after the line above, which assigns the whole struct and would wipe the title's values.
    need.title = permission_detail_header_px(app, role.name, role.ns, cluster ? "CLUSTER ROLE" : "ROLE");
    need.title_floor = permission_detail_header_floor_px(app, role.name, role.ns);
    // The rules wrap when the rows stack: they ask only their floor of the stacked width.
    if (found) {
        const auto rules = role_rule_rows(found->object);
        const auto rule_columns = measured_role_rule_columns(rules, app);
        // The larger need wins, as both tables share one pane: bound rows asking 400 and rules
        // asking 520 give 520. A role that was not found has no rules to ask for.
        need.cells = std::max(need.cells, role_rules_need(rules, rule_columns, app));
        need.floor = std::max(need.floor, role_rules_floor(rules, rule_columns, app));
    }
    return need;
}

// Measures both tables, settles the shared width, then draws the header, the bound subjects and
// the rules. The title and the bindings come from the focus and not from the role's row, so they
// still appear for a role the snapshot lacks; only the rules section then turns into the message
// that it doesn't exist.
AnyElement role_detail(Workspace& ws, const PermissionsFocus& role, Window& window, WorkspaceCx& cx,
                       DetailRoom& room, const ui::KelmoTheme& theme) {
    App& app = cx;
    const bool cluster = role.kind == PermissionsFocus::Kind::ClusterRole;
    const std::string kind_text = cluster ? "ClusterRole" : "Role";
    const kube::ResourceRow* found = role_row(ws, role);
    auto pane = div().flex_col().gap(rem(1)).p(rem(1));
    pane.child(permission_detail_header("shield", role.name, role.ns,
                                        ssh_badge(cluster ? "CLUSTER ROLE" : "ROLE", permission_neutral_tone(theme),
                                                  rgb(0xffffff)),
                                        theme, app));
    const auto bound = bound_subject_rows(rbac::bindings_for_role(ws.snapshot, kind_text, role.name, role.ns));
    const auto rules = found ? role_rule_rows(found->object) : std::vector<RoleRuleRow>{};
    const auto bound_columns = measured_bound_columns(bound, app);
    auto rule_columns = measured_role_rule_columns(rules, app);
    // Has to come before either table is drawn: via_below decides their columns here, and
    // render_permissions later sizes the list from the same result.
    room.taken = share_permission_room(room.main_width, room.list_content, role_need(ws, role, app));
    auto bound_section = div().flex_col().gap(rem(0.125f)).child(section_caption("Bound to", bound.size(), theme));
    if (bound.empty()) {
        bound_section.child(div().p_y(px(10)).text_size(px(12.5f)).text_color(theme.text_faint).child("Nobody"));
    } else {
        // When set, the header loses its via column, while the rows still get the full columns and
        // the flag to lay themselves out by.
        const bool via_below = room.taken.via_below;
        bound_section.child(permission_table_header(theme, "permissions-bound",
                                                    via_below ? without_via(bound_columns) : bound_columns, window, app));
        // A weak handle, so the rows do not keep the workspace alive.
        const auto weak = cx.weak_entity();
        for (std::size_t i = 0; i < bound.size(); ++i)
            bound_section.child(render_bound_row(weak, i, bound[i], theme, app, bound_columns, via_below));
    }
    pane.child(std::move(bound_section));
    auto rules_section = div().flex_col().gap(rem(0.125f)).child(section_caption("Rules", rules.size(), theme));
    // When stacked, the first column's floor is the larger of its widest word and a quarter of the
    // cells' room: with 480 px of room, a 90 px word gives 120 and a 150 px word gives 150. It is
    // set before the header is built, because the header and the rows must use the same columns.
    if (found) {
        // Wrapped, RESOURCE keeps its widest word and VERBS gives way to it.
        if (room.taken.via_below)
            rule_columns[0].floor = std::max(role_rules_word_px(rules, app),
                                             0.25f * permission_cells_room(room.main_width, room.taken.list_width));
        rules_section.child(permission_table_header(theme, "permissions-rules", rule_columns, window, app));
        for (const auto& r : rules)
            rules_section.child(render_role_rule_row(r, theme, app, rule_columns, room.taken.via_below));
    } else {
        rules_section.child(div()
                                .flex_row()
                                .items_center()
                                .gap(rem(0.375f))
                                .child(ui::icon("alert-triangle", 13, theme.danger))
                                .child(div()
                                           .text_size(rem(0.78125f))
                                           .text_color(theme.danger)
                                           .child(fmt::format("{} {} doesn't exist", kind_text, role.name))));
    }
    pane.child(std::move(rules_section));
    return pane;
}

AnyElement detail_pane(Workspace& ws, const std::optional<PermissionsFocus>& selection, Window& window, WorkspaceCx& cx,
                       DetailRoom& room, const ui::KelmoTheme& theme) {
    if (!selection) return ssh_empty_state("key", "No RBAC objects", std::nullopt, std::nullopt, theme);
    if (focus_is_role(*selection)) return role_detail(ws, *selection, window, cx, room, theme);
    // For "You", focus_subject yields no subject, and that empty value is passed on as it is.
    return render_subject_detail(ws, focus_subject(*selection), window, cx, room);
}

// The list's widest row over its unfiltered rows.
float list_content_px(Workspace& ws, App& app) {
    // Leaving the filter text out keeps the list's width steady while the user types. The selected
    // namespace still counts, since it decides both which rows exist and whether they carry a
    // sub-label.
    float widest = 0;
    auto add = [&](std::string_view name, const std::optional<std::string>& sub) {
        widest = std::max(widest, list_row_px(app, name, ws.namespace_selection ? std::nullopt : sub));
    };
    if (ws.kb.roles_listing) {
        for (const RoleGroup& g : kRoleGroups)
            for (const auto* r : filter_role_rows(ws.snapshot.rows(g.kind), g.kind, ws.namespace_selection, ""))
                add(r->name, r->ns);
        return widest;
    }
    // The "You" row is always measured, even while the filter hides it.
    widest = list_row_px(app, "You", ws.context_index < ws.contexts.size() ? ws.current_context_name() : "no-context");
    for (const auto* s : filter_subjects(cached_subjects(ws), ws.namespace_selection, "")) add(s->name, s->ns);
    return widest;
}

}  // namespace

// Does not look at the pane's current width: it adds up what the list and the selected entry need,
// and the result never falls below kPermissionPageMinWidth.
float permission_page_min_width(Workspace& ws, App& app) {
    const auto selection = cached_permissions_selection(ws);
    if (!selection) return kPermissionPageMinWidth;
    PermissionNeed need;
    if (focus_is_role(*selection)) {
        need = role_need(ws, *selection, app);
    } else if (const auto subject = focus_subject(*selection)) {
        need = subject_rules_need(ws, *subject, app);
    } else {
        return kPermissionPageMinWidth;  // "You": no rules to show
    }
    // Measuring every row's text is costly, so the result is cached; render_permissions goes
    // through the same cache with the same measurement.
    const float list = cached_list_content(ws, [&] { return list_content_px(ws, app); });
    return std::max(kPermissionPageMinWidth, permission_page_whole_width(list, need));
}

namespace {

Div mode_control(Workspace& ws, WorkspaceCx& cx, const ui::KelmoTheme& theme) {
    // The pill values stand for roles_listing: 0 is false and 1 is true, both when marking the
    // current pill and when a click comes back.
    static constexpr ChoicePill kModes[] = {{0, "Subjects"}, {1, "Roles"}};
    return choice_pills("perm-mode", kModes, ws.kb.roles_listing ? 1 : 0, cx,
                        [](Workspace& w, WorkspaceCx& c, std::uint8_t v) { set_permissions_mode(w, c, v == 1); }, theme);
}

// Mirrors the page's two columns. The pulse sets the opacity of the whole row, so all the
// placeholder shapes fade together.
Div loading_body(Window& window, App& app, const ui::KelmoTheme& theme) {
    const Hsla sk = ui::alpha_times(theme.text, theme.dark ? 0.09f : 0.075f);
    ui::SkeletonRowShape shape;
    return div()
        .id("perm-skeleton")
        .flex_row()
        .size_full()
        .opacity(ui::skeleton_pulse(window, app))
        .child(div().w(rem(18.125f)).flex_shrink_0().h_full().child(ui::skeleton_card(12, shape, sk)))
        .child(div()
                   .flex_1()
                   .min_w(px(0))
                   .flex_col()
                   .gap(rem(0.625f))
                   .p(rem(1))
                   .child(ui::skeleton_line(180, 14, sk))
                   .child(ui::skeleton_line(260, 8, sk))
                   .child(ui::skeleton_card(7, shape, sk)));
}

}  // namespace

AnyElement render_permissions(Workspace& ws, Window& window, WorkspaceCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    // The namespace chip may be absent, so the other two are wrapped as optionals to go through
    // the same call, which keeps those present.
    auto controls = collect_present_elements(tool_namespace_chip(ws, cx, theme),
                                             std::optional<AnyElement>(mode_control(ws, cx, theme)),
                                             std::optional<AnyElement>(tool_filter_field(ws, cx, 220, theme)));
    auto header = ssh_section_header("Permissions", std::nullopt, std::move(controls), theme);
    // Asks whether the bindings list is there, not whether it has entries, so a cluster without
    // bindings is not seen as loading. If the list is absent and no load is running, the page is
    // drawn with what the snapshot has and no skeleton stays up.
    const bool loading = !ws.snapshot.lists.contains(ResourceKind::ClusterRoleBindings) &&
                         (ws.loading || ws.refresh_in_flight);
    if (loading) return ssh_card(std::move(header), loading_body(window, cx, theme), theme).id("permissions-page");

    const auto selection = cached_permissions_selection(ws);
    const std::string filter = permission_filter_text(ws.filter_text);
    const ScrollHandle list_scroll = ws.extras.get<PermissionListScroll>().handle;
    DetailRoom room;
    // Without a measured pane width the room keeps its defaults.
    if (const PaneRoom* pane = ws.extras.find<PaneRoom>(); pane && pane->main_width > 0) {
        room.main_width = pane->main_width;
        room.list_content = cached_list_content(ws, [&] { return list_content_px(ws, cx); });
    }
    // Built before the list on purpose: detail_pane can fill room.taken, whose list_width sizes
    // the list column below. In the other order the list would get the default width.
    auto detail = div()
                      .id("perm-detail")
                      .flex_1()
                      .min_w(px(0))
                      .h_full()
                      .overflow_y_scroll()
                      .flex_col()
                      .child(detail_pane(ws, selection, window, cx, room, theme));
    // list_width is px at zoom 1, so dividing by 16 gives rem: 290 becomes 18.125.
    auto list = div()
                    .id("perm-list")
                    .track_scroll(list_scroll)
                    .w(rem(room.taken.list_width / 16))
                    .flex_shrink_0()
                    .h_full()
                    .overflow_y_scroll()
                    .flex_col()
                    .p(rem(0.375f));
    RowWindow rows_shown = RowWindow::of(list_scroll, window);
    if (ws.kb.roles_listing)
        add_role_rows(list, rows_shown, ws, cx, selection, filter, theme);
    else
        add_subject_rows(list, rows_shown, ws, cx, selection, filter, theme);
    // Off-screen rows count as blank children, so this is reached only when no row passed the
    // filter, not when the rows are scrolled away.
    if (list.child_count() == 0)
        list.child(ssh_empty_state("search", "No matches", std::nullopt, std::nullopt, theme));
    auto body = div().flex_row().size_full().child(std::move(list))
                    .child(div().w(px(1)).h_full().flex_shrink_0().bg(theme.border))
                    .child(std::move(detail));
    return ssh_card(std::move(header), std::move(body), theme).id("permissions-page");
}

}  // namespace kelmo::app
