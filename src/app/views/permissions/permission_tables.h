#pragma once
// The three tables of the permissions page's detail pane: a subject's
// effective rules, who a role is bound to, and a role's own rules, with
// columns the user can resize.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/div.h"
#include "gui/entity.h"
#include "app/views/permissions/permission_room.h"
#include "kube/rbac/rbac_rules.h"

namespace kelmo::gui {
class App;
class Window;
}  // namespace kelmo::gui
namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

class ColumnWidths;
class Workspace;

struct PermissionColumn {
    std::string title;
    std::optional<float> default_width;  // px; none takes the remaining width
    // The widest of its header and cells in the table shown, px (0: not measured): a
    // measured column takes that width in place of its share of the row, leaving the
    // rest to the column of names.
    float content = 0;
    // The names' column: the least it keeps, px (0: a quarter of the row).
    float floor = 0;
    // A measured column that never cuts its word (SCOPE): it gives way no narrower than its content.
    bool keeps_word = false;
};

struct BoundSubjectRow {
    kube::rbac::RbacSubject subject;
    std::string via;                   // "RoleBinding web-readers"
    std::optional<std::string> scope;  // the namespace of a role binding
    friend bool operator==(const BoundSubjectRow&, const BoundSubjectRow&) = default;
};

struct RoleRuleRow {
    std::string resource;
    std::string verbs;
    friend bool operator==(const RoleRuleRow&, const RoleRuleRow&) = default;
};

const std::vector<PermissionColumn>& bound_columns();
const std::vector<PermissionColumn>& role_rule_columns();
// VERBS, SCOPE and VIA; RESOURCE takes the rest.
const std::vector<PermissionColumn>& effective_columns();
// Without VIA: the rows carry it on a line of their own ("via web-readers → ClusterRole view").
std::vector<PermissionColumn> without_via(std::vector<PermissionColumn> columns);

// The user's width of a column in rem, else none (then a share of the row).
std::optional<float> permission_column_rem(const ColumnWidths* widths, std::string_view table, std::string_view title);
// 110 px takes 16 %, 170 px 26 %, any other default 34 %.
float permission_column_share(float default_width);

std::string binding_kind_label(kube::ResourceKind kind);
std::vector<BoundSubjectRow> bound_subject_rows(const std::vector<kube::rbac::BindingEntry>& bindings);
RoleRuleRow role_rule_row(const nlohmann::ordered_json& rule);
std::vector<RoleRuleRow> role_rule_rows(const nlohmann::ordered_json& role);
// "build/ci" for a service account with a namespace, else the name.
std::string subject_label(const kube::rbac::RbacSubject& subject);
std::string_view subject_icon(kube::rbac::SubjectKind kind);
std::string_view subject_kind_word(kube::rbac::SubjectKind kind);
// Some verb "*" with a resource or URL "*".
bool rule_grants_all(const kube::rbac::EffectiveRule& rule);

gui::Div permission_table_header(const ui::KelmoTheme& theme, std::string_view table,
                                 const std::vector<PermissionColumn>& columns, gui::Window& window, gui::App& app);
gui::Div permission_header_cell(std::string_view table, const PermissionColumn& column, const ui::KelmoTheme& theme,
                                gui::Window& window, gui::App& app);
// A sized cell of `table`'s column, shared by headers and rows so they line up.
gui::Div permission_sized_cell(std::string_view table, const PermissionColumn& column, gui::App& app);

// The columns measured over the rows a table shows.
std::vector<PermissionColumn> measured_effective_columns(const std::vector<kube::rbac::EffectiveRule>& rules,
                                                         gui::App& app);
std::vector<PermissionColumn> measured_bound_columns(const std::vector<BoundSubjectRow>& rows, gui::App& app);
std::vector<PermissionColumn> measured_role_rule_columns(const std::vector<RoleRuleRow>& rows, gui::App& app);

// What each table asks for its cells in one row (the user's widths where a column was dragged).
PermissionNeed effective_rules_need(const std::vector<kube::rbac::EffectiveRule>& rules,
                                    const std::vector<PermissionColumn>& columns, gui::App& app);
PermissionNeed bound_rows_need(const std::vector<BoundSubjectRow>& rows, const std::vector<PermissionColumn>& columns,
                               gui::App& app);
float role_rules_need(const std::vector<RoleRuleRow>& rows, const std::vector<PermissionColumn>& columns,
                      gui::App& app);
// The least a role's rules take when they wrap.
float role_rules_floor(const std::vector<RoleRuleRow>& rows, const std::vector<PermissionColumn>& columns,
                       gui::App& app);
// The widest word of the rules' RESOURCE cells, with their badges, px: what a wrapped cell keeps.
float effective_rules_word_px(const std::vector<kube::rbac::EffectiveRule>& rules, gui::App& app);
float role_rules_word_px(const std::vector<RoleRuleRow>& rows, gui::App& app);
// The least the names' column keeps: `floor_px`, or a quarter of the row when 0.
gui::DefiniteLength permission_names_min(float floor_px);
// The width of one line of `text` (px at zoom 1, rounded up).
float permission_text_width(gui::App& app, std::string_view text, float size, int weight = 400,
                            const char* family = "Suisse Intl");

gui::AnyElement render_effective_rule_row(Workspace& ws, gui::WeakEntity<Workspace> weak, std::size_t index,
                                          const kube::rbac::EffectiveRule& rule, const ui::KelmoTheme& theme,
                                          gui::App& app,
                                          const std::vector<PermissionColumn>& cols = effective_columns(),
                                          bool via_below = false, float resource_floor = 0);
// `via_below`: VIA stands on a line of its own beneath the subject (a pane short of room).
gui::AnyElement render_bound_row(gui::WeakEntity<Workspace> weak, std::size_t index, const BoundSubjectRow& row,
                                 const ui::KelmoTheme& theme, gui::App& app,
                                 const std::vector<PermissionColumn>& cols = bound_columns(), bool via_below = false);
// `wrap`: the cells wrap between words instead of being cut (a pane short of room).
gui::AnyElement render_role_rule_row(const RoleRuleRow& row, const ui::KelmoTheme& theme, gui::App& app,
                                     const std::vector<PermissionColumn>& cols = role_rule_columns(),
                                     bool wrap = false);

}  // namespace kelmo::app

namespace kelmo::app {

// The detail pane's first row: the icon at 17 px, the title, the sub-label
// chip when there is one, and the badge.
gui::Div permission_detail_header(std::string_view icon, std::string title, std::optional<std::string> sub_label,
                                  gui::Div badge, const ui::KelmoTheme& theme, gui::App& app);
// What that row asks to show all of it whole, px at zoom 1.
float permission_detail_header_px(gui::App& app, std::string_view title, const std::optional<std::string>& sub_label,
                                  std::string_view badge);
// What that row keeps at its least, px at zoom 1.
float permission_detail_header_floor_px(gui::App& app, std::string_view title,
                                       const std::optional<std::string>& sub_label);
// #3a3a40 in the dark theme, #5c6358 in the light one.
gui::Hsla permission_neutral_tone(const ui::KelmoTheme& theme);

}  // namespace kelmo::app
