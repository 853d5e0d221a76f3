/*
 * Joins bindings, roles and subjects from a snapshot to work out who is granted what. Two walkers
 * carry most of the work: one visits the cluster role bindings and then the role bindings, the
 * other turns a binding's subject items into typed subjects. Looking up a subject's rules follows
 * each matching binding to its role and copies the binding's details onto every rule taken from
 * it, while looking up a role's bindings goes the other way. Malformed JSON is tolerated: members
 * of the wrong type read as absent and unusable items are skipped.
 */
#include "kube/rbac/rbac_rules.h"

#include <set>

#include "core/ascii.h"

namespace kelmo::kube::rbac {
namespace {

using Json = nlohmann::ordered_json;

// The pointer refers into the given object and is valid only as long as that object is unchanged.
// Null covers both a missing key and a value that is not an object.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Accepting null lets the result of member() be passed straight in, so a missing key and a
// non-string value both end as no text.
std::optional<std::string> text_member(const Json* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::string> role_ref_member(const Json& binding, std::string_view key) {
    const Json* ref = member(binding, "roleRef");
    return ref == nullptr ? std::nullopt : text_member(member(*ref, key));
}

std::vector<std::string> string_list(const Json& object, std::string_view key) {
    const Json* items = member(object, key);
    return items == nullptr ? std::vector<std::string>{} : json_string_items(*items);
}

// Calls f(subject) for every accepted item of a binding's "subjects".
template <typename F>
void for_each_subject(const Json& binding, const std::optional<std::string>& default_namespace, F&& f) {
    const Json* subjects = member(binding, "subjects");
    if (subjects == nullptr || !subjects->is_array()) return;
    for (const auto& item : *subjects) {
        if (auto subject = subject_from_json(item, default_namespace)) f(*subject);
    }
}

// The binding rows in evaluation order: cluster role bindings, then role bindings.
template <typename F>
void for_each_binding(const ClusterSnapshot& snapshot, F&& f) {
    // The callback's second argument is the binding's namespace, absent for cluster role bindings.
    // It serves both as the scope of the grant and as the default namespace for service account
    // subjects.
    for (const auto& row : snapshot.rows(ResourceKind::ClusterRoleBindings)) {
        f(row, std::optional<std::string>{}, ResourceKind::ClusterRoleBindings);
    }
    for (const auto& row : snapshot.rows(ResourceKind::RoleBindings)) {
        f(row, row.ns, ResourceKind::RoleBindings);
    }
}

// Any kind other than "ClusterRole" is looked up among the namespaced roles, where name and
// namespace must both match, since two namespaces may each hold a role of the same name. The
// pointer refers into the snapshot.
const ResourceRow* find_role(const ClusterSnapshot& snapshot, const std::string& kind, const std::string& name,
                             const std::optional<std::string>& ns) {
    if (kind == "ClusterRole") {
        for (const auto& row : snapshot.rows(ResourceKind::ClusterRoles)) {
            if (row.name == name) return &row;
        }
        return nullptr;
    }
    for (const auto& row : snapshot.rows(ResourceKind::Roles)) {
        if (row.name == name && row.ns == ns) return &row;
    }
    return nullptr;
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += sep;
        out += items[i];
    }
    return out;
}

}  // namespace

std::optional<SubjectKind> parse_subject_kind(std::string_view word) {
    std::string w = core::ascii_lower(word);
    if (w == "serviceaccount" || w == "sa") return SubjectKind::ServiceAccount;
    if (w == "user" || w == "u") return SubjectKind::User;
    if (w == "group" || w == "g") return SubjectKind::Group;
    return std::nullopt;
}

// An item without a string name or with an unknown kind gives no subject, and callers skip it
// instead of failing the whole binding.
std::optional<RbacSubject> subject_from_json(const Json& value, const std::optional<std::string>& default_namespace) {
    if (!value.is_object()) return std::nullopt;
    auto kind_word = text_member(member(value, "kind"));
    if (!kind_word) return std::nullopt;
    auto kind = parse_subject_kind(*kind_word);
    if (!kind) return std::nullopt;
    auto name = text_member(member(value, "name"));
    if (!name) return std::nullopt;
    RbacSubject subject{*kind, std::move(*name), std::nullopt};
    // A namespace is read for service accounts only. Users and groups keep it absent, so a stray
    // value cannot make two equal subjects compare as different.
    if (*kind == SubjectKind::ServiceAccount) {
        auto ns = text_member(member(value, "namespace"));
        subject.ns = ns ? std::move(ns) : default_namespace;
    }
    return subject;
}

std::vector<std::string> json_string_items(const Json& items) {
    std::vector<std::string> out;
    if (!items.is_array()) return out;
    for (const auto& item : items) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

// Kubernetes adds these groups at authentication, so a binding to one of them reaches the subject
// without naming it. A service account in "shop" gets "system:serviceaccounts",
// "system:serviceaccounts:shop" and "system:authenticated". A group stands just for itself.
std::vector<std::string> implied_groups(const RbacSubject& subject) {
    switch (subject.kind) {
        case SubjectKind::ServiceAccount:
            return {"system:serviceaccounts", "system:serviceaccounts:" + subject.ns.value_or("default"),
                    "system:authenticated"};
        case SubjectKind::User:
            return {"system:authenticated"};
        case SubjectKind::Group:
            return {subject.name};
    }
    return {};
}

std::vector<RbacSubject> all_subjects(const ClusterSnapshot& snapshot) {
    // The set both sorts and removes duplicates, so an account that is listed and also named in
    // three bindings appears once. Bindings can add subjects that have no row of their own, such
    // as users and groups.
    std::set<RbacSubject> subjects;
    for (const auto& row : snapshot.rows(ResourceKind::ServiceAccounts)) {
        subjects.insert(RbacSubject{SubjectKind::ServiceAccount, row.name, row.ns});
    }
    for_each_binding(snapshot, [&](const ResourceRow& row, const std::optional<std::string>& ns, ResourceKind) {
        for_each_subject(row.object, ns, [&](RbacSubject s) { subjects.insert(std::move(s)); });
    });
    return {subjects.begin(), subjects.end()};
}

// A binding contributes its rules once, however many of its subject items match. Rules are not
// merged across bindings, so the same role bound twice shows up twice, each with its own binding.
std::vector<EffectiveRule> rules_for_subject(const ClusterSnapshot& snapshot, const RbacSubject& subject) {
    auto groups_list = implied_groups(subject);
    std::set<std::string> groups(groups_list.begin(), groups_list.end());
    std::vector<EffectiveRule> out;
    for_each_binding(snapshot, [&](const ResourceRow& row, const std::optional<std::string>& ns, ResourceKind kind) {
        bool bound = false;
        std::optional<std::string> via;
        const Json* items = member(row.object, "subjects");
        if (items != nullptr && items->is_array()) {
            for (const auto& item : *items) {
                auto s = subject_from_json(item, ns);
                if (!s) continue;
                // The namespace counts only for service accounts, where "shop/web" and "test/web"
                // are different subjects that share a name.
                bool direct = s->kind == subject.kind && s->name == subject.name &&
                              (subject.kind != SubjectKind::ServiceAccount || s->ns == subject.ns);
                if (direct) {
                    bound = true;
                    // A direct match outranks a group match. With the items [group
                    // "system:authenticated", user "ann"] and the subject "ann", the first sets
                    // the group and the second clears it again and ends the search.
                    via.reset();
                    break;
                }
                // There is no break here because a later item may still name the subject directly.
                // If several groups match, the last one is reported. A group subject can match
                // only by its own name above.
                if (s->kind == SubjectKind::Group && subject.kind != SubjectKind::Group && groups.contains(s->name)) {
                    bound = true;
                    via = s->name;
                }
            }
        }
        if (!bound) return;
        // The template holds what all rules of this binding share; the loop below copies it and
        // fills in the lists per rule.
        EffectiveRule tmpl;
        tmpl.binding = row.name;
        tmpl.role_kind = role_ref_member(row.object, "kind").value_or("ClusterRole");
        tmpl.role = role_ref_member(row.object, "name").value_or("");
        tmpl.ns = ns;
        tmpl.binding_namespace = ns;
        tmpl.via_group = via;
        tmpl.binding_kind = kind;
        const ResourceRow* role = find_role(snapshot, tmpl.role_kind, tmpl.role, ns);
        // A binding whose role is not in the snapshot still yields one entry, so the dangling
        // reference stays visible. Its verb list is empty, so find_granting_rule() never picks it.
        if (role == nullptr) {
            tmpl.role_missing = true;
            out.push_back(std::move(tmpl));
            return;
        }
        const Json* rules = member(role->object, "rules");
        if (rules == nullptr || !rules->is_array()) return;
        for (const auto& item : *rules) {
            EffectiveRule rule = tmpl;
            if (item.is_object()) {
                rule.api_groups = string_list(item, "apiGroups");
                rule.resources = string_list(item, "resources");
                rule.resource_names = string_list(item, "resourceNames");
                rule.non_resource_urls = string_list(item, "nonResourceURLs");
                rule.verbs = string_list(item, "verbs");
            }
            // Non-resource rules are granted only through cluster role bindings.
            if (!rule.non_resource_urls.empty() && rule.ns) continue;
            out.push_back(std::move(rule));
        }
    });
    return out;
}

std::vector<BindingEntry> bindings_for_role(const ClusterSnapshot& snapshot, std::string_view role_kind,
                                            std::string_view role_name,
                                            const std::optional<std::string>& role_namespace) {
    std::vector<BindingEntry> out;
    for_each_binding(snapshot, [&](const ResourceRow& row, const std::optional<std::string>& ns, ResourceKind kind) {
        // A missing roleRef member reads as empty text, so such a binding matches no role with a
        // real kind and name.
        if (role_ref_member(row.object, "kind").value_or("") != role_kind) return;
        if (role_ref_member(row.object, "name").value_or("") != role_name) return;
        // A role binding refers to a Role in its own namespace, so a same-named Role elsewhere
        // must not match. For a ClusterRole the namespace is not compared, and role bindings from
        // several namespaces can be listed.
        if (role_kind == "Role" && row.ns != role_namespace) return;
        BindingEntry entry{row.name, row.id, {}, row.ns, kind};
        for_each_subject(row.object, ns, [&](RbacSubject s) { entry.subjects.push_back(std::move(s)); });
        out.push_back(std::move(entry));
    });
    return out;
}

std::string rule_resource_text(const EffectiveRule& rule) {
    if (!rule.non_resource_urls.empty()) return join(rule.non_resource_urls, ", ");
    // With no groups listed, one empty group stands in so that the loop below still prints each
    // resource, without a suffix.
    std::vector<std::string> groups = rule.api_groups.empty() ? std::vector<std::string>{""} : rule.api_groups;
    std::vector<std::string> parts;
    for (const auto& resource : rule.resources) {
        // Each resource is paired with each group: "deployments" with the groups "" and "apps"
        // gives "deployments, deployments.apps". The names are added once, after all pairs.
        for (const auto& group : groups) parts.push_back(group.empty() ? resource : resource + "." + group);
    }
    std::string text = join(parts, ", ");
    if (!rule.resource_names.empty()) text += " [" + join(rule.resource_names, ", ") + "]";
    return text;
}

}  // namespace kelmo::kube::rbac
