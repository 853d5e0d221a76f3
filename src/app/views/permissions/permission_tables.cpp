/*
 * Turns RBAC bindings and role rules into table rows, measures the text those rows will show, and
 * builds the header and row elements from the result. A column set starts as static defaults, is
 * copied with measured widths filled in, and then goes both to the need and floor sums that say
 * how much room a table wants and to the builders that draw it. The sums and the builders meet on
 * the table keys such as "permissions-bound", under which ColumnWidths holds a user's dragged
 * width, and on column order, since cells are picked by index. Measuring is in px and layout
 * mostly in rem, 16 px to the rem, so a font size in a measuring call has to equal the one drawn:
 * 11.5 px here is 0.71875 rem there.
 */
#include "app/views/permissions/permission_tables.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "app/kit/columns/column_header.h"
#include "app/kit/columns/column_widths.h"
#include "app/kit/widgets/ssh_badge.h"
#include "app/kit/widgets/ssh_chip.h"
#include "app/views/permissions/permission_lists.h"
#include "app/workspace/workspace.h"
#include "gui/canvas.h"
#include "gui/context.h"
#include "gui/text.h"
#include "gui/text_system.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/identifier.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
namespace rbac = kube::rbac;
using kube::ResourceKind;

namespace {

// Resource text is measured and drawn in this same family; a width taken in another font would not
// fit the cell.
constexpr const char* kMono = "Consolas";

// The separator depends on `out` being non-empty, not on the position, so empty strings at the
// front leave no stray comma: {"", "get"} gives "get", while {"get", "list"} gives "get, list".
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) {
        if (!out.empty()) out += ", ";
        out += s;
    }
    return out;
}

// A space of "Consolas" at 11.5 px (its advance is 0.6 em).
constexpr float kMonoSpace = 11.5f * 0.6f;

// `text`'s words in `box`, which wraps them at its width: a line breaks only
// between words, and a word wider than the box is cut as a name.
Div wrapped_words(Div box, std::string_view text, float space_px) {
    // Words become separate flex items, so the spaces between them are gone and this gap stands in
    // for them: 6.9 px for Consolas at 11.5 px, and 3 px where callers pass it for verbs.
    box.flex_row().flex_wrap().gap_x(rem(space_px / 16));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        // Two spaces in a row give an empty piece, which is skipped. For "a  b" the pieces are
        // [0,1), the empty [2,2) and [3,4), so two children are added.
        if (end > start)
            box.child(
                div().min_w(px(0)).truncate().child(ui::identifier(std::string(text.substr(start, end - start)))));
        start = end + 1;
    }
    return box;
}

// Returns a reference, either into `object` or to a static null, so the caller must keep `object`
// alive while using it. A missing key and a parent that is not an object both read as null, which
// lets callers look up optional fields without checking first.
const nlohmann::ordered_json& member(const nlohmann::ordered_json& object, const char* name) {
    static const nlohmann::ordered_json kNull;
    if (!object.is_object()) return kNull;
    auto it = object.find(name);
    return it == object.end() ? kNull : *it;
}

}  // namespace

// The initialisers follow PermissionColumn's member order: title, default width, content, floor,
// keeps_word. The column without a default width is the names' column. The defaults are also what
// permission_column_share compares against, so changing 110 here would move SCOPE into the 34 %
// case.
const std::vector<PermissionColumn>& bound_columns() {
    static const std::vector<PermissionColumn> kColumns{{"SUBJECT", std::nullopt}, {"SCOPE", 110.f, 0, 0, true}, {"VIA", 250.f}};
    return kColumns;
}

// VERBS defaults to 250 here, against 170 in the effective table, so unmeasured it takes 34 % of
// the row instead of 26 %.
const std::vector<PermissionColumn>& role_rule_columns() {
    static const std::vector<PermissionColumn> kColumns{{"RESOURCE", std::nullopt}, {"VERBS", 250.f}};
    return kColumns;
}

// This set has no names' column: index 0 is VERBS, where index 0 of the other two sets is the
// names' column. The resource cell is therefore built and measured apart from these columns.
const std::vector<PermissionColumn>& effective_columns() {
    static const std::vector<PermissionColumn> kColumns{{"VERBS", 170.f}, {"SCOPE", 110.f, 0, 0, true}, {"VIA", 250.f}};
    return kColumns;
}

// Works on its own copy, so the caller's set keeps VIA. VIA stands last in the sets that have it,
// so indices 0 and 1 mean the same columns after the removal, which the stacked rows rely on.
std::vector<PermissionColumn> without_via(std::vector<PermissionColumn> columns) {
    std::erase_if(columns, [](const PermissionColumn& c) { return c.title == "VIA"; });
    return columns;
}

// Stored widths are px and the result is rem: 200 px gives 12.5. A null `widths`, as when the app
// has no ColumnWidths global, counts as no width set by the user.
std::optional<float> permission_column_rem(const ColumnWidths* widths, std::string_view table, std::string_view title) {
    if (!widths) return std::nullopt;
    if (auto w = widths->width(table, title)) return *w / 16.f;
    return std::nullopt;
}

// The exact float comparison works because the defaults are the same literals. A computed or
// scaled width would miss both cases and get 34 %, so pass `default_width` and not a measured
// width.
float permission_column_share(float default_width) {
    if (default_width == 110.f) return 0.16f;
    if (default_width == 170.f) return 0.26f;
    return 0.34f;
}

// Any kind other than RoleBindings is worded as a cluster binding, so this is meant for the two
// binding kinds only.
std::string binding_kind_label(ResourceKind kind) {
    return kind == ResourceKind::RoleBindings ? "RoleBinding" : "ClusterRoleBinding";
}

std::vector<BoundSubjectRow> bound_subject_rows(const std::vector<rbac::BindingEntry>& bindings) {
    std::vector<BoundSubjectRow> out;
    for (const auto& b : bindings) {
        const bool role_binding = b.kind == ResourceKind::RoleBindings;
        // One row per subject: a binding with three subjects gives three rows with the same VIA
        // text, and one with none gives no row. A cluster binding gets no scope whatever its `ns`
        // holds, and the builders show a missing scope as "Cluster".
        for (const auto& s : b.subjects)
            out.push_back({s, binding_kind_label(b.kind) + " " + b.name, role_binding ? b.ns : std::nullopt});
    }
    return out;
}

// The rule goes into a temporary EffectiveRule so that rule_resource_text words it just as it does
// for the effective table. Only the fields naming what the rule covers are filled in; the verbs
// bypass it and are joined straight into the row.
RoleRuleRow role_rule_row(const nlohmann::ordered_json& rule) {
    rbac::EffectiveRule r;
    r.non_resource_urls = rbac::json_string_items(member(rule, "nonResourceURLs"));
    r.api_groups = rbac::json_string_items(member(rule, "apiGroups"));
    r.resource_names = rbac::json_string_items(member(rule, "resourceNames"));
    r.resources = rbac::json_string_items(member(rule, "resources"));
    return {rbac::rule_resource_text(r), joined(rbac::json_string_items(member(rule, "verbs")))};
}

std::vector<RoleRuleRow> role_rule_rows(const nlohmann::ordered_json& role) {
    std::vector<RoleRuleRow> out;
    const auto& rules = member(role, "rules");
    // Absent or null rules give an empty table. The check also keeps an object or a plain value
    // from being walked as if its contents were rules.
    if (!rules.is_array()) return out;
    for (const auto& rule : rules) out.push_back(role_rule_row(rule));
    return out;
}

std::string subject_label(const rbac::RbacSubject& subject) {
    // A user or group shows its bare name even if it carries a namespace. Measuring and drawing
    // both take the label from here, so a change of wording keeps the widths right.
    if (subject.kind == rbac::SubjectKind::ServiceAccount && subject.ns) return *subject.ns + "/" + subject.name;
    return subject.name;
}

std::string_view subject_icon(rbac::SubjectKind kind) {
    switch (kind) {
        case rbac::SubjectKind::ServiceAccount: return "circle-dot";
        case rbac::SubjectKind::User: return "user";
        // Group leaves the switch for the final return, so a value outside the enumerators is
        // treated as a group too and the function always returns something.
        case rbac::SubjectKind::Group: break;
    }
    return "users";
}

std::string_view subject_kind_word(rbac::SubjectKind kind) {
    switch (kind) {
        case rbac::SubjectKind::ServiceAccount: return "ServiceAccount";
        case rbac::SubjectKind::User: return "User";
        case rbac::SubjectKind::Group: break;
    }
    return "Group";
}

bool rule_grants_all(const rbac::EffectiveRule& rule) {
    auto has_star = [](const std::vector<std::string>& items) {
        return std::find(items.begin(), items.end(), "*") != items.end();
    };
    return has_star(rule.verbs) && (has_star(rule.resources) || has_star(rule.non_resource_urls));
}

DefiniteLength permission_names_min(float floor_px) {
    return floor_px > 0 ? DefiniteLength(rem(floor_px / 16)) : relative(0.25f);
}

// The first match decides the width: the names' column flexes, then a width the user dragged, then
// the measured content, then a share of the row. Headers, rows and the sums in column_need and
// columns_floor depend on this order, so change them together.
Div permission_sized_cell(std::string_view table, const PermissionColumn& column, App& app) {
    // A minimum of zero lets the cell become narrower than its text, without which truncation
    // would have nothing to cut.
    auto cell = div().min_w(px(0));
    // The names' column keeps at least 25 % of the row (or its floor) when the others give way.
    if (!column.default_width)
        return std::move(cell.flex_1().min_w(permission_names_min(column.floor)));
    if (auto w = permission_column_rem(app.try_global<ColumnWidths>(), table, column.title)) {
        cell.w(rem(*w));
    } else if (column.content > 0) {
        // As wide as what it holds, so no cell is cut while the names' column has room to spare; in a narrow
        // pane the measured columns give way alike, none below 48 px (a short column keeps its words), and
        // SCOPE not at all.
        const float least = column.keeps_word ? column.content : std::min(column.content, 48.f);
        // The smaller of content and 48 is the limit: VERBS measured at 130 px may shrink to 48,
        // but at 40 px it stays at 40. SCOPE at 90 px stays at 90.
        return std::move(cell.flex_basis(rem(column.content / 16)).flex_shrink(1).min_w(rem(least / 16)));
    } else {
        cell.w(relative(permission_column_share(*column.default_width)));
    }
    // Reached only with a dragged width or a share of the row. These do not shrink, so a width the
    // user chose is kept even when the pane gets narrow.
    return std::move(cell.flex_shrink_0());
}

namespace {

// Rounds up and adds one px, so text of 41.2 px reports 43 and a cell of that width is a little
// wider than its text.
float text_px(gui::TextSystem& ts, std::string_view text, float size, int weight = 400,
              const char* family = "Suisse Intl") {
    TextRun run;
    // The run length is in bytes, like the view's size, so one run covers the whole text even with
    // multi-byte characters such as the arrow in VIA.
    run.len = text.size();
    run.font = Font{family, weight, false};
    return std::ceil(ts.measure_width(text, size, std::span<const TextRun>(&run, 1))) + 1;
}

// Each column's header, then `cell(row, column)` for every row (px, 0 for a column it does not size).
template <class Row, class Cell>
std::vector<PermissionColumn> measured(std::vector<PermissionColumn> columns, const std::vector<Row>& rows,
                                       gui::TextSystem& ts, Cell cell) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // The names' column keeps `content` at 0 and never reaches `cell`, so the callbacks need
        // not handle its index.
        if (!columns[i].default_width) continue;
        // Starting from the title keeps the header whole when the cells are shorter or there are
        // no rows. 11 px at weight 500 is how permission_table_header draws it.
        float w = text_px(ts, columns[i].title, 11, 500);
        for (const Row& r : rows) w = std::max(w, cell(r, i));
        columns[i].content = w;
    }
    return columns;
}

// A subject keeps this much of its name (px at zoom 1): whole when short, else about ten characters.
float subject_floor_px(const kube::rbac::RbacSubject& subject, App& app) {
    // 12.5 px at weight 500 is how render_bound_row draws the label, so a label of 30 px keeps its
    // 30 and one of 200 px keeps 88.
    return std::min(text_px(app.text_system(), subject_label(subject), 12.5f, 500), 88.f);
}

}  // namespace

std::vector<PermissionColumn> measured_effective_columns(const std::vector<rbac::EffectiveRule>& rules, App& app) {
    gui::TextSystem& ts = app.text_system();
    // The index follows effective_columns: 0 is VERBS, 1 is SCOPE and the rest is VIA. Reordering
    // that set would measure the wrong text.
    return measured(effective_columns(), rules, ts, [&](const rbac::EffectiveRule& rule, std::size_t i) {
        if (i == 0) return text_px(ts, joined(rule.verbs), 12);
        if (i == 1) return text_px(ts, rule.ns ? *rule.ns : std::string("Cluster"), 12);
        // VIA can hold two lines, the binding with its role at 12 px and the group at 11 px, and
        // the wider one sets the column. These strings must stay the same as those
        // render_effective_rule_row draws on one line.
        float w = text_px(ts, rule.binding + " \u2192 " + rule.role_kind + " " + rule.role, 12);
        if (rule.via_group)
            w = std::max(w, text_px(ts, binding_kind_label(rule.binding_kind) + " \u00b7 group " + *rule.via_group, 11));
        return w;
    });
}

// SUBJECT is not measured as content but given a floor: 13.5 px of icon, 8 px of gap and the
// widest subject floor. For a long name that is 21.5 + 88 = 109.5 px. With no rows it stays 0,
// which permission_names_min turns into a quarter of the row.
std::vector<PermissionColumn> measured_bound_columns(const std::vector<BoundSubjectRow>& rows, App& app) {
    gui::TextSystem& ts = app.text_system();
    auto columns = measured(bound_columns(), rows, ts, [&](const BoundSubjectRow& row, std::size_t i) {
        return i == 1 ? text_px(ts, row.scope ? *row.scope : std::string("Cluster"), 12) : text_px(ts, row.via, 12);
    });
    // The icon, its gap and the subjects' floor.
    for (const BoundSubjectRow& row : rows) columns[0].floor = std::max(columns[0].floor, 21.5f + subject_floor_px(row.subject, app));
    return columns;
}

// The callback ignores the index because VERBS is the only sized column here; a second one would
// need its own case.
std::vector<PermissionColumn> measured_role_rule_columns(const std::vector<RoleRuleRow>& rows, App& app) {
    gui::TextSystem& ts = app.text_system();
    return measured(role_rule_columns(), rows, ts,
                    [&](const RoleRuleRow& row, std::size_t) { return text_px(ts, row.verbs, 12); });
}

float permission_text_width(App& app, std::string_view text, float size, int weight, const char* family) {
    return text_px(app.text_system(), text, size, weight, family);
}

namespace {

// The 0.625 rem gap between cells in the rows, in px; the two must change together.
constexpr float kCellGap = 10;

// A sized column's width in one row: the user's, else what it holds.
float column_need(std::string_view table, const PermissionColumn& column, App& app) {
    if (auto w = permission_column_rem(app.try_global<ColumnWidths>(), table, column.title)) return *w * 16;
    // An unmeasured column counts as 0, so the sums make sense only for columns that went through
    // one of the measuring functions.
    return column.content;
}

// One gap goes with each sized column, which is right because the names' cell stands beside them:
// 120, 60 and 200 px add up to 380 + 30 = 410.
float columns_need(std::string_view table, const std::vector<PermissionColumn>& columns, App& app) {
    float sum = 0;
    for (const auto& c : columns)
        if (c.default_width) sum += column_need(table, c, app) + kCellGap;
    return sum;
}

// The widest word of `text` in the rules' monospace, px.
float widest_word_px(App& app, std::string_view text) {
    // Splits on the same spaces as wrapped_words, so the result is the widest piece that function
    // will lay out. Empty text gives 0.
    float widest = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start)
            widest = std::max(widest, permission_text_width(app, text.substr(start, end - start), 11.5f, 400, kMono));
        start = end + 1;
    }
    return widest;
}

// The least a stacked row's cells take: `names` for the names' column, which keeps a
// quarter of the row besides, and what each sized column gives way to.
float columns_floor(std::string_view table, const std::vector<PermissionColumn>& columns, float names, App& app) {
    float rest = 0;
    for (const auto& c : columns) {
        if (!c.default_width) continue;
        const float w = column_need(table, c, app);
        const bool set = permission_column_rem(app.try_global<ColumnWidths>(), table, c.title).has_value();
        // Mirrors the minimums in permission_sized_cell: a dragged column and SCOPE count in full,
        // the others at no more than 48 px.
        rest += (set || c.keeps_word ? w : std::min(w, 48.f)) + kCellGap;
    }
    // The names' column keeps a quarter, so the others may fill at most three quarters of the row.
    // With names at 60 and a rest of 210 the sum is 270, but the quarter needs 210 / 0.75 = 280,
    // so 280 is returned.
    return std::max(names + rest, rest / 0.75f);
}

// The 6 is the 0.375 rem gap in the resource cell, counted with the badge because text always
// follows it.
float badge_px(App& app, std::string_view label) {
    return permission_text_width(app, label, 10, 700) + 12 + 6;  // its padding and the gap after it
}

// Adds up the resource cell as render_effective_rule_row draws it, with either badge or both in
// front. For a missing role a dash takes the place of the resource text, so that is what gets
// measured.
float effective_resource_px(const rbac::EffectiveRule& rule, App& app) {
    float w = rule_grants_all(rule) ? badge_px(app, "ALL") : 0.f;
    if (rule.role_missing)
        return w + badge_px(app, "ROLE MISSING") + permission_text_width(app, "\u2014", 11.5f, 400, kMono);
    return w + permission_text_width(app, rbac::rule_resource_text(rule), 11.5f, 400, kMono);
}

}  // namespace

float effective_rules_word_px(const std::vector<rbac::EffectiveRule>& rules, App& app) {
    float word = 0;
    for (const auto& r : rules) {
        // Badges stand beside the wrapping text and do not wrap with it, so their full width is
        // added to the widest word: a 40 px badge before an 80 px word needs 120.
        const float badges = (rule_grants_all(r) ? badge_px(app, "ALL") : 0.f) +
                             (r.role_missing ? badge_px(app, "ROLE MISSING") : 0.f);
        const std::string text = r.role_missing ? std::string("\u2014") : rbac::rule_resource_text(r);
        word = std::max(word, badges + widest_word_px(app, text));
    }
    return word;
}

float role_rules_word_px(const std::vector<RoleRuleRow>& rows, App& app) {
    float word = 0;
    for (const auto& r : rows) word = std::max(word, widest_word_px(app, r.resource));
    return word;
}

PermissionNeed effective_rules_need(const std::vector<rbac::EffectiveRule>& rules,
                                    const std::vector<PermissionColumn>& columns, App& app) {
    float resource = 0;
    for (const auto& r : rules) resource = std::max(resource, effective_resource_px(r, app));
    PermissionNeed need;
    // With a resource of 200 px and columns of 100, 60 and 220, the full row needs 200 + 110 + 70
    // + 230 = 610 px, and 380 once VIA moves beneath.
    need.cells = resource + columns_need("permissions-effective", columns, app);
    need.without_via = resource + columns_need("permissions-effective", without_via(columns), app);
    // Continuing those numbers with a widest word of 90 px: VERBS falls to 48, SCOPE keeps 60, and
    // with two gaps the floor is 90 + 58 + 70 = 218 px.
    need.floor = columns_floor("permissions-effective", without_via(columns), effective_rules_word_px(rules, app), app);
    return need;
}

PermissionNeed bound_rows_need(const std::vector<BoundSubjectRow>& rows, const std::vector<PermissionColumn>& columns,
                               App& app) {
    // The sum follows the subject cell of render_bound_row: icon, gap, label, gap, kind word. A
    // change to that cell's sizes has to be made here too.
    float subject = 0;
    for (const auto& r : rows)
        subject = std::max(subject, 13.5f + 8 + permission_text_width(app, subject_label(r.subject), 12.5f, 500) + 8 +
                                        permission_text_width(app, subject_kind_word(r.subject.kind), 11.5f));
    PermissionNeed need;
    need.cells = subject + columns_need("permissions-bound", columns, app);
    need.without_via = subject + columns_need("permissions-bound", without_via(columns), app);
    // The kind word is left out of the floor because in the row it can shrink to nothing before
    // the label goes below its own minimum.
    float names = 0;
    for (const auto& r : rows) names = std::max(names, 13.5f + 8 + subject_floor_px(r.subject, app));
    need.floor = columns_floor("permissions-bound", without_via(columns), names, app);
    return need;
}

float role_rules_floor(const std::vector<RoleRuleRow>& rows, const std::vector<PermissionColumn>& columns, App& app) {
    return columns_floor("permissions-rules", columns, role_rules_word_px(rows, app), app);
}

float role_rules_need(const std::vector<RoleRuleRow>& rows, const std::vector<PermissionColumn>& columns, App& app) {
    float resource = 0;
    // Measures the text as a single unbroken line, whereas role_rules_floor takes only its widest
    // word, as for wrapped cells.
    for (const auto& r : rows) resource = std::max(resource, permission_text_width(app, r.resource, 11.5f, 400, kMono));
    return resource + columns_need("permissions-rules", columns, app);
}

Div permission_header_cell(std::string_view table, const PermissionColumn& column, const ui::KelmoTheme& theme,
                           Window&, App& app) {
    // One line: a narrow pane cuts a title short rather than breaking it. The
    // title clips in a box of its own: a clipping cell would cut off the grip,
    // which stands out over the cell's left edge, and with it the press.
    auto cell = permission_sized_cell(table, column, app)
                    .relative_pos()
                    .child(div().min_w(px(0)).truncate().child(column.title));
    // The names' column gets no grip: it has no width of its own to store and takes what the
    // others leave.
    if (!column.default_width) return cell;
    return resizable_column_header(std::move(cell), table, column.title, theme, app);
}

Div permission_table_header(const ui::KelmoTheme& theme, std::string_view table,
                            const std::vector<PermissionColumn>& columns, Window& window, App& app) {
    // Side padding and gap equal those of the rows; a difference would shift the titles away from
    // the cells below them.
    auto row = div()
                   .flex_row()
                   .items_center()
                   .gap(rem(0.625f))
                   .h(rem(2))
                   .flex_shrink_0()
                   .p_x(rem(0.75f))
                   .rounded(rem(100))
                   .bg(theme.surface)
                   .text_size(rem(0.6875f))
                   .font_weight(500)
                   .text_color(theme.text_faint);
    for (const auto& c : columns) row.child(permission_header_cell(table, c, theme, window, app));
    return row;
}

// Builds the resource, verbs, scope and VIA cells first and puts them together at the end, in one
// line or with VIA beneath. `cols` must hold VERBS and SCOPE in that order, and VIA as the third
// unless `via_below` is set.
AnyElement render_effective_rule_row(Workspace& ws, WeakEntity<Workspace> weak, std::size_t index,
                                     const rbac::EffectiveRule& rule, const ui::KelmoTheme& theme, App& app,
                                     const std::vector<PermissionColumn>& cols, bool via_below,
                                     float resource_floor) {
    // The key is the snapshot id of the binding behind this rule. Name and namespace must both
    // match, since role bindings in different namespaces may share a name. With no match the row
    // is still drawn but gets no pointer cursor and no click handler.
    std::optional<std::string> key;
    for (const auto& row : ws.snapshot.rows(rule.binding_kind))
        if (row.name == rule.binding && row.ns == rule.binding_namespace) {
            key = row.id;
            break;
        }
    auto el = div()
                  .id(ElementId("perm-rule", static_cast<std::int64_t>(index)))
                  .min_h(rem(2))
                  .flex_shrink_0()
                  .p_x(rem(0.75f))
                  .rounded(rem(0.5625f))
                  .hover([bg = theme.fill_subtle](Style& s) { s.background = bg; });
    if (key) {
        // The kind and key are captured by value because the local `key` is gone by the time of a
        // click, and the weak handle keeps the row from holding the workspace alive.
        el.cursor_pointer().on_click([weak, kind = rule.binding_kind, k = *key](const ClickEvent&, Window&, App&) {
            weak.update([&](Workspace& w, WorkspaceCx& c) { w.open_tool_row(c, kind, k); });
        });
    }
    // With VIA beneath the row its cells wrap between words rather than cut: the row grows instead.
    auto resource = div().flex_1().min_w(permission_names_min(resource_floor)).flex_row().items_center().gap(rem(0.375f));
    if (rule_grants_all(rule)) resource.child(ssh_badge("ALL", rgb(0xf5c518), rgb(0x111111)));
    if (rule.role_missing) resource.child(ssh_badge("ROLE MISSING", rgb(0xe5484d), rgb(0xffffff)));
    auto resource_text = div().min_w(px(0)).font_family(kMono).text_size(rem(0.71875f)).text_color(theme.text);
    // The same choice of text as in effective_resource_px and effective_rules_word_px; if they
    // differ, the measured widths no longer fit.
    const std::string resources = rule.role_missing ? std::string("\u2014") : rbac::rule_resource_text(rule);
    if (via_below)
        resource.child(wrapped_words(std::move(resource_text), resources, kMonoSpace));
    else
        resource.child(std::move(resource_text.truncate().child(ui::identifier(resources))));
    auto verbs =
        permission_sized_cell("permissions-effective", cols[0], app).text_size(rem(0.75f)).text_color(theme.text_muted);
    // The list is joined with ", " and then split at the spaces, so a comma stays with the verb
    // before it and a line never starts with one.
    if (via_below)
        verbs = wrapped_words(std::move(verbs), joined(rule.verbs), 3);
    else
        verbs.truncate().child(joined(rule.verbs));
    auto scope = permission_sized_cell("permissions-effective", cols[1], app)
                     .truncate()
                     .text_size(rem(0.75f))
                     .text_color(theme.text_faint)
                     .child(ui::identifier(rule.ns ? *rule.ns : std::string("Cluster")));
    // cols[2] is read only when VIA has a column, so a set from without_via is fine with
    // `via_below` and would be read past its end without it.
    auto via = via_below ? div().flex_col().p_b(rem(0.375f))
                         : permission_sized_cell("permissions-effective", cols[2], app).flex_col();
    if (via_below) {
        // Beneath the row the binding and the role each keep a line when both do not fit on one.
        auto piece = [](std::string text) {
            return div().min_w(px(0)).truncate().child(ui::identifier(std::move(text)));
        };
        via.child(div()
                      .id("perm-rule-via")
                      .flex_row()
                      .flex_wrap()
                      .gap_x(rem(0.25f))
                      .text_size(rem(0.75f))
                      .text_color(theme.text_muted)
                      .child(piece("via " + rule.binding + " \u2192"))
                      .child(piece(rule.role_kind + " " + rule.role)));
    } else {
        via.child(div()
                      .id("perm-rule-via")
                      .truncate()
                      .text_size(rem(0.75f))
                      .text_color(theme.text_muted)
                      .child(ui::identifier(rule.binding + " \u2192 " + rule.role_kind + " " + rule.role)));
    }
    // The group goes on a second line under the binding in both layouts, which is why `via` is a
    // flex column.
    if (rule.via_group)
        via.child(div()
                      .truncate()
                      .text_size(rem(0.6875f))
                      .text_color(ui::alpha_times(theme.text_faint, 0.9f))
                      .child(binding_kind_label(rule.binding_kind) + " \u00b7 group " + *rule.via_group));
    auto line = [](Div row) { return std::move(row.flex_row().items_center().gap(rem(0.625f))); };
    if (via_below) {
        // When stacked, the cells get an inner row and `el` becomes the column around it. The id,
        // hover and click stay on `el`, so the VIA line beneath responds as part of the same row.
        auto cells =
            line(div().min_h(rem(2))).child(std::move(resource)).child(std::move(verbs)).child(std::move(scope));
        return std::move(el.flex_col().child(std::move(cells)).child(std::move(via)));
    }
    return line(std::move(el))
        .child(std::move(resource))
        .child(std::move(verbs))
        .child(std::move(scope))
        .child(std::move(via));
}


// Clicking a row moves the page to that subject. `cols` follows bound_columns, and its VIA entry
// is needed only when `via_below` is false.
AnyElement render_bound_row(WeakEntity<Workspace> weak, std::size_t index, const BoundSubjectRow& row,
                            const ui::KelmoTheme& theme, App& app, const std::vector<PermissionColumn>& cols,
                            bool via_below) {
    auto el = div()
                  .id(ElementId("perm-bound", static_cast<std::int64_t>(index)))
                  .flex_shrink_0()
                  .p_x(rem(0.75f))
                  .rounded(rem(0.5625f))
                  .cursor_pointer()
                  .hover([bg = theme.fill_subtle](Style& s) { s.background = bg; })
                  .on_click([weak, subject = row.subject](const ClickEvent&, Window&, App&) {
                      // The three fields change within one update, before the notify: the roles
                      // listing closes, the focus moves to the captured subject, and the access
                      // check held until then is dropped so that it does not carry over to the new
                      // focus.
                      weak.update([&](Workspace& w, WorkspaceCx& c) {
                          w.kb.roles_listing = false;
                          w.kb.permissions_focus = subject_focus(subject);
                          w.kb.access_check.reset();
                          c.notify();
                      });
                  });
    // In one line the row is the line; stacked, VIA goes on a line of its own beneath it.
    auto line = [](Div d) { return std::move(d.flex_row().items_center().gap(rem(0.625f)).h(rem(2))); };
    // In one line `el` is moved into `cells` and must not be used again, which the early return
    // below ensures. Stacked, `cells` is a fresh row and `el` stays intact to wrap it.
    auto cells = via_below ? line(div().min_w(px(0))) : line(std::move(el));
    // The label's minimum comes from this row's subject, while the cell's own minimum is the
    // measured floor, taken from the widest one plus icon and gap. With measured columns the icon
    // and the label at its least therefore fit together.
    cells.child(permission_sized_cell("permissions-bound", cols[0], app)
                   .flex_row()
                   .items_center()
                   .gap(rem(0.5f))
                   .child(ui::icon_or_logo(subject_icon(row.subject.kind), 13.5f, theme.text_faint))
                   .child(div()
                              .min_w(rem(subject_floor_px(row.subject, app) / 16))
                              .truncate()
                              .text_size(rem(0.78125f))
                              .font_weight(500)
                              .text_color(theme.text)
                              .child(ui::identifier(subject_label(row.subject))))
                   // The kind word gives way before the subject goes below its floor.
                   .child(div()
                              .min_w(px(0))
                              .flex_shrink(1000)
                              .truncate()
                              .text_size(rem(0.71875f))
                              .text_color(theme.text_faint)
                              .child(std::string(subject_kind_word(row.subject.kind)))));
    cells.child(permission_sized_cell("permissions-bound", cols[1], app)
                   .truncate()
                   .text_size(rem(0.75f))
                   .text_color(theme.text_faint)
                   .child(row.scope ? *row.scope : std::string("Cluster")));
    auto via = div()
                   .id("perm-bound-via")
                   .truncate()
                   .text_size(rem(0.75f))
                   .text_color(theme.text_muted)
                   .child(ui::identifier((via_below ? "via " : "") + row.via));
    // Only this layout has a VIA column to size. Otherwise the text goes beneath with 21.5 px of
    // left padding, the icon and its gap, so that it starts where the name does.
    if (!via_below) {
        cells.child(permission_sized_cell("permissions-bound", cols[2], app).child(std::move(via)));
        return cells;
    }
    // Beneath the subject, under its name.
    return std::move(el.flex_col()
                         .child(std::move(cells))
                         .child(div().min_w(px(0)).p_l(rem((13.5f + 8) / 16)).p_b(rem(0.375f)).child(std::move(via))));
}

AnyElement render_role_rule_row(const RoleRuleRow& row, const ui::KelmoTheme& theme, App& app,
                                const std::vector<PermissionColumn>& cols, bool wrap) {
    auto resource = permission_sized_cell("permissions-rules", cols[0], app)
                        .font_family(kMono)
                        .text_size(rem(0.71875f))
                        .text_color(theme.text);
    auto verbs =
        permission_sized_cell("permissions-rules", cols[1], app).text_size(rem(0.75f)).text_color(theme.text_muted);
    // wrapped_words takes the box by value and hands it back, so both cells are moved in and
    // assigned again; dropping the assignment would leave a moved-from cell in the row. Without
    // wrapping, the cells are changed in place.
    if (wrap) {
        resource = wrapped_words(std::move(resource), row.resource, kMonoSpace);
        verbs = wrapped_words(std::move(verbs), row.verbs, 3);
    } else {
        resource.truncate().child(ui::identifier(row.resource));
        verbs.truncate().child(row.verbs);
    }
    // The height is a minimum, so wrapped cells can make the row taller; only then does it get 4
    // px of padding above and below.
    return div()
        .flex_row()
        .items_center()
        .gap(rem(0.625f))
        .min_h(rem(1.875f))
        .flex_shrink_0()
        .p_x(rem(0.75f))
        .when(wrap, [](Div d) { return std::move(d.p_y(rem(0.25f))); })
        .child(std::move(resource))
        .child(std::move(verbs));
}

}  // namespace kelmo::app

namespace kelmo::app {

gui::Div permission_detail_header(std::string_view icon, std::string title, std::optional<std::string> sub_label,
                                  gui::Div badge, const ui::KelmoTheme& theme, gui::App& app) {
    // The title is measured for its minimum before it is moved into the identifier at the end of
    // the chain. A title of 50 px keeps all of it, a longer one at least 72 px.
    auto row = gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.5f))
                   .flex_shrink_0()
                   .child(ui::icon_or_logo(icon, 17, theme.text))
                   .child(gui::div()
                              // Whole while it fits: the chip gives way first, down to a few letters, then the
                              // title, down to about six letters, then the badge, ending in "…".
                              .min_w(gui::rem(std::min(permission_text_width(app, title, 17, 500), 72.f) / 16))
                              .flex_shrink(100)
                              .truncate()
                              .text_size(gui::px(17))
                              .font_weight(500)
                              .text_color(theme.text)
                              .child(ui::identifier(std::move(title))));
    if (sub_label) {
        // The 16 is the chip's padding: a label of 20 px gives a floor of 36, and one of 60 px is
        // held to 44. This is computed before the label is moved from below.
        const float floor = std::min(permission_text_width(app, *sub_label, 11) + 16, 44.f);
        // Overflow is shared by shrink factor times width, so 10000 against the title's 100 and
        // the badge's 1 makes the chip absorb nearly all of it until it reaches its floor.
        row.child(ssh_chip(ui::identifier(std::move(*sub_label)), theme)
                      .flex_shrink(10000)
                      .min_w(gui::rem(floor / 16))
                      .truncate());
    }
    // Shrink factors of 1 and more: a lone item left with a fraction would take only that fraction of the overflow.
    badge.id("perm-detail-badge").flex_shrink(1).min_w(gui::px(0)).truncate();
    row.child(std::move(badge));
    return row;
}

// Must follow the layout of permission_detail_header. A title of 100 px and a badge text of 40 px
// give 17 + 8 + 100 + 8 + 40 + 12 = 185; a chip with 50 px of text adds 50 + 16 + 8 = 74, making
// 259.
float permission_detail_header_px(gui::App& app, std::string_view title, const std::optional<std::string>& sub_label,
                                  std::string_view badge) {
    // The icon and the gaps; the chip's padding; the badge's padding.
    float w = 17 + 8 + permission_text_width(app, title, 17, 500) + 8 + permission_text_width(app, badge, 10, 700) + 12;
    if (sub_label) w += permission_text_width(app, *sub_label, 11) + 16 + 8;
    return w;
}

// The caps of 72 and 44 repeat the minimums set in permission_detail_header and have to change
// with them. A long title gives 17 + 8 + 72 + 8 + 24 = 129 px, and a long chip label adds 52 for
// 181. The 24 is an allowance for the badge, whose minimum in the row is 0.
float permission_detail_header_floor_px(gui::App& app, std::string_view title,
                                       const std::optional<std::string>& sub_label) {
    // The icon, the title at its least, the chip at its least, and a badge cut to its first letters.
    float w = 17 + 8 + std::min(permission_text_width(app, title, 17, 500), 72.f) + 8 + 24;
    if (sub_label) w += std::min(permission_text_width(app, *sub_label, 11) + 16, 44.f) + 8;
    return w;
}

gui::Hsla permission_neutral_tone(const ui::KelmoTheme& theme) {
    return theme.dark ? gui::rgb(0x3a3a40) : gui::rgb(0x5c6358);
}

}  // namespace kelmo::app
