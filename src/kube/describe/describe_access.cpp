/*
 * Writes the describe text for service accounts, roles, role bindings, events and Helm releases.
 * Each describe function appends to the shared DescribeLines in display order, so the order of
 * calls is the order of the output. Most values come from the object's JSON, with the table row as
 * a fallback for some; a Helm release is described from its row alone. Roles pass through
 * policy_rule_rows, which flattens the nested rules into table rows.
 */
#include "kube/describe/describe_kinds.h"
#include "kube/describe/describe_lists.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

void name_and_maps(DescribeLines& lines, const ResourceRow& row, const Json& o) {
    push_field(lines, 0, "Name", row.name);
    if (row.ns) push_field(lines, 0, "Namespace", *row.ns);
    push_field(lines, 0, "Labels", map_text(json_pointer_at(o, "/metadata/labels"), row.labels));
    push_field(lines, 0, "Annotations", map_text(json_pointer_at(o, "/metadata/annotations"), row.annotations));
}

// A missing key, a wrong type and an empty array all give an empty list, so callers need to test
// only for emptiness.
std::vector<std::string> list_texts(const Json& rule, const char* key) {
    std::vector<std::string> out;
    if (!rule.is_object()) return out;
    auto it = rule.find(key);
    if (it == rule.end() || !it->is_array()) return out;
    for (const auto& e : *it) out.push_back(json_display_text(e));
    return out;
}

std::string spaced(const std::vector<std::string>& texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? " " : "") + texts[i];
    return out;
}

// Rows may have fewer cells than expected; a missing one reads as empty text instead of an access
// past the end.
std::string cell(const ResourceRow& row, std::size_t index) { return index < row.cells.size() ? row.cells[index] : std::string(); }

}  // namespace

// Makes one row per pair of resource and API group. Resources pods, deployments with groups "",
// apps give pods, pods.apps, deployments, deployments.apps, each with the rule's names and verbs.
// The column order must match the headers in describe_role.
std::vector<std::vector<std::string>> policy_rule_rows(const Json& object) {
    std::vector<std::vector<std::string>> rows;
    const Json* rules = json_pointer_at(object, "/rules");
    if (!rules || !rules->is_array()) return rows;
    for (const auto& rule : *rules) {
        const std::string names = "[" + spaced(list_texts(rule, "resourceNames")) + "]";
        const std::string verbs = "[" + spaced(list_texts(rule, "verbs")) + "]";
        // A rule with URLs takes a single row with an empty resource column, and its resources are
        // not looked at.
        if (auto urls = list_texts(rule, "nonResourceURLs"); !urls.empty()) {
            rows.push_back({"", spaced(urls), names, verbs});
            continue;
        }
        auto groups = list_texts(rule, "apiGroups");
        // Adds one empty group, which stands for the core API group and prints no suffix. Without
        // it the inner loop would not run and the rule's resources would vanish from the table.
        if (groups.empty()) groups.emplace_back();
        for (const auto& r : list_texts(rule, "resources"))
            for (const auto& g : groups) rows.push_back({g.empty() ? r : r + "." + g, "", names, verbs});
    }
    return rows;
}

void describe_service_account(DescribeLines& lines, const ResourceRow& row, const Json& o) {
    describe_metadata_header(lines, row, o);
    push_field(lines, 0, "Image pull secrets", name_list_text(o, "/imagePullSecrets"));
    push_field(lines, 0, "Mountable secrets", name_list_text(o, "/secrets"));
    push_field(lines, 0, "Tokens", "<none>");
}

void describe_role(DescribeLines& lines, const ResourceRow& row, const Json& o) {
    name_and_maps(lines, row, o);
    push_heading(lines, 0, "PolicyRule");
    push_table(lines, {"Resources", "Non-Resource URLs", "Resource Names", "Verbs"}, policy_rule_rows(o));
}

void describe_role_binding(DescribeLines& lines, const ResourceRow& row, const Json& o) {
    name_and_maps(lines, row, o);
    push_heading(lines, 0, "Role");
    // A binding without a roleRef still shows both fields, with empty values.
    push_field(lines, 1, "Kind", json_scalar_text(o, "/roleRef/kind").value_or(""));
    push_field(lines, 1, "Name", json_scalar_text(o, "/roleRef/name").value_or(""));
    push_heading(lines, 0, "Subjects");
    std::vector<std::vector<std::string>> rows;
    if (const Json* subjects = json_pointer_at(o, "/subjects"); subjects && subjects->is_array())
        for (const auto& s : *subjects) rows.push_back(subject_row(s));
    push_table(lines, {"Kind", "Name", "Namespace"}, rows);
}

void describe_event(DescribeLines& lines, const ResourceRow& row, const Json& o) {
    // The row's name is the table's label ("reason · Kind/name"), not the event's own.
    push_field(lines, 0, "Name", json_scalar_text(o, "/metadata/name").value_or(row.name));
    if (row.ns) push_field(lines, 0, "Namespace", *row.ns);
    // The row's status stands in for the type, as its message does for the event's message further
    // down; a missing reason has no substitute and stays empty.
    push_field(lines, 0, "Type", json_scalar_text(o, "/type").value_or(row.status));
    push_field(lines, 0, "Reason", json_scalar_text(o, "/reason").value_or(""));
    if (o.is_object())
        if (auto it = o.find("involvedObject"); it != o.end()) {
            push_heading(lines, 0, "Involved Object");
            describe_json_value(lines, 1, *it);
        }
    // An event without a count is taken to have happened once.
    std::string count = "1";
    if (o.is_object())
        if (auto it = o.find("count"); it != o.end()) count = json_display_text(*it);
    push_field(lines, 0, "Count", std::move(count));
    if (auto source = json_display_at(o, "/source/component")) push_field(lines, 0, "Source", *source);
    push_field(lines, 0, "Message", json_scalar_text(o, "/message").value_or(row.message.value_or("")));
}

void describe_helm_release(DescribeLines& lines, const ResourceRow& row) {
    push_field(lines, 0, "Name", row.name);
    if (row.ns) push_field(lines, 0, "Namespace", *row.ns);
    // The cells are read by position: chart, app version, revision. A change in the order of the
    // table's columns must be repeated here.
    push_field(lines, 0, "Chart", cell(row, 0));
    push_field(lines, 0, "App Version", cell(row, 1));
    push_field(lines, 0, "Revision", cell(row, 2));
    push_field(lines, 0, "Status", row.status);
    push_field(lines, 0, "Updated", row.age);
}

}  // namespace kelmo::kube
