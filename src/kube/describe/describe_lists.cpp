/*
 * Turns pieces of Kubernetes JSON into short texts and table rows for the describe sections of
 * several kinds. The element functions take one array entry each, which lets callers hand them to
 * joined_element_texts or loop over them directly. They read through small local lookups that
 * treat a missing member or a wrong type as empty, so incomplete objects still give a text. Only
 * describe_conditions writes lines itself; the others return their result.
 */
#include "kube/describe/describe_lists.h"

#include "core/ascii.h"
#include "kube/describe_lines.h"
#include "kube/event_text_rows.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

// Returns null for a value that is not an object as well as for a missing key, so callers need no
// type check first. The pointer refers into v and must not outlive it.
const Json* member(const Json& v, std::string_view key) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(std::string(key));
    return it == v.end() ? nullptr : &*it;
}

// A member read as text: its display text, empty when missing.
std::string text_of(const Json& v, std::string_view key) {
    const Json* m = member(v, key);
    return m ? json_display_text(*m) : std::string();
}

// A member read as a string: empty unless it is one.
std::string string_of(const Json& v, std::string_view key) {
    const Json* m = member(v, key);
    return m && m->is_string() ? m->get<std::string>() : std::string();
}

}  // namespace

void describe_conditions(DescribeLines& lines, const Json& object, const std::vector<ConditionInfo>& row_conditions) {
    std::vector<TextRow> rows;
    // A non-empty list in the object replaces the row's conditions entirely; the two are not
    // merged.
    if (const Json* list = json_pointer_at(object, "/status/conditions"); list && list->is_array() && !list->empty())
        for (const auto& c : *list) rows.push_back(condition_cells(c));
    else
        condition_table_rows(row_conditions, rows);
    if (rows.empty()) return;
    push_heading(lines, 0, "Conditions");
    push_table(lines, {"Type", "Status", "Reason"}, rows);
}

std::optional<std::string> controller_text(const Json& object) {
    const Json* refs = json_pointer_at(object, "/metadata/ownerReferences");
    if (!refs || !refs->is_array() || refs->empty()) return std::nullopt;
    // The first reference is only the default. The first one whose "controller" is a boolean true
    // replaces it, so a controller in second place still wins over an ordinary owner in front of
    // it.
    const Json* chosen = &(*refs)[0];
    for (const auto& r : *refs)
        if (const Json* c = member(r, "controller"); c && c->is_boolean() && c->get<bool>()) {
            chosen = &r;
            break;
        }
    // If the chosen reference lacks a kind or name there is no result, and the other references
    // are not tried. Callers can then use their own fallback.
    if (!member(*chosen, "kind") || !member(*chosen, "name")) return std::nullopt;
    return text_of(*chosen, "kind") + "/" + text_of(*chosen, "name");
}

std::string selector_text(const Json* selector) {
    if (!selector || !selector->is_object()) return "<none>";
    std::vector<std::string> parts;
    // Labels are listed before expressions whatever their order in the JSON.
    if (const Json* labels = member(*selector, "matchLabels"); labels && labels->is_object())
        for (const auto& [k, v] : labels->items()) parts.push_back(k + "=" + json_display_text(v));
    if (const Json* exprs = member(*selector, "matchExpressions"); exprs && exprs->is_array())
        for (const auto& e : *exprs) {
            const auto key = text_of(e, "key");
            // Lower-casing lets the comparisons below work for any case and also sets the printed
            // form: key tier, operator NotIn and values a and b give "tier notin (a,b)".
            const auto op = core::ascii_lower(text_of(e, "operator"));
            std::string values;
            if (const Json* vs = member(e, "values"); vs && vs->is_array())
                for (std::size_t i = 0; i < vs->size(); ++i) values += (i ? "," : "") + json_display_text((*vs)[i]);
            if (op == "doesnotexist") parts.push_back("!" + key);
            else if (op == "exists") parts.push_back(key);
            else parts.push_back(key + " " + op + " (" + values + ")");
        }
    if (parts.empty()) return "<none>";
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
    return out;
}

// A missing operator counts as Equal, and anything but "Exists" is printed as key=value. Key
// "dedicated", value "gpu", effect "NoSchedule" give "dedicated=gpu:NoSchedule"; with Exists,
// effect "NoExecute" and 300 seconds the text is "dedicated:NoExecute op=Exists for 300s".
std::string toleration_text(const Json& toleration) {
    const Json* effect = member(toleration, "effect");
    const std::string effect_part = effect && effect->is_string() ? ":" + effect->get<std::string>() : std::string();
    const Json* seconds = member(toleration, "tolerationSeconds");
    const std::string seconds_part = seconds ? " for " + json_display_text(*seconds) + "s" : std::string();
    const Json* op = member(toleration, "operator");
    const std::string op_text = op && op->is_string() ? op->get<std::string>() : std::string("Equal");
    if (op_text == "Exists") return string_of(toleration, "key") + effect_part + " op=Exists" + seconds_part;
    return string_of(toleration, "key") + "=" + string_of(toleration, "value") + effect_part + seconds_part;
}

// The value part is dropped together with its equals sign, while the colon stays:
// "dedicated=gpu:NoSchedule" or "dedicated:NoSchedule".
std::string taint_text(const Json& taint) {
    const Json* value = member(taint, "value");
    return string_of(taint, "key") + (value && value->is_string() ? "=" + value->get<std::string>() : std::string()) +
           ":" + string_of(taint, "effect");
}

std::string address_text(const Json& address) { return string_of(address, "type") + ":  " + string_of(address, "address"); }

std::string hpa_metric_text(const Json& metric) {
    // Takes the place of a missing "resource" so that the lookups below have something to read;
    // the name then comes out empty. It is static so the reference r can bind to it without a
    // copy.
    static const Json kNull;
    const Json* resource = member(metric, "resource");
    const Json& r = resource ? *resource : kNull;
    return "resource " + text_of(r, "name") + " on pods (as a percentage of request):  " +
           json_display_at(r, "/target/averageUtilization").value_or("?") + "%";
}

// Secret "web-tls" with hosts a and b gives "web-tls terminates a,b".
std::string tls_text(const Json& tls) {
    std::string hosts;
    if (const Json* list = member(tls, "hosts"); list && list->is_array())
        for (std::size_t i = 0; i < list->size(); ++i) hosts += (i ? "," : "") + json_display_text((*list)[i]);
    return text_of(tls, "secretName") + " terminates " + hosts;
}

// Gives three cells even when the subject has no namespace, so table rows keep their width.
std::vector<std::string> subject_row(const Json& subject) {
    return {text_of(subject, "kind"), text_of(subject, "name"), text_of(subject, "namespace")};
}

}  // namespace kelmo::kube
