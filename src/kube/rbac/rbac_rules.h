#pragma once
// RBAC answers from one loaded snapshot, without asking the cluster: the
// subjects it knows, the rules a subject is granted and through which binding,
// and the bindings of a role. Pure functions; results own their data.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kube/cluster_snapshot.h"
#include "kube/resource_kind.h"

namespace kelmo::kube::rbac {

// The numeric order is the order of subject lists.
enum class SubjectKind : std::uint8_t { ServiceAccount = 0, User = 1, Group = 2 };

struct RbacSubject {
    SubjectKind kind = SubjectKind::User;
    std::string name;
    // Service accounts only.
    std::optional<std::string> ns;

    // Kind, then name by bytes, then an absent namespace before a present one.
    friend auto operator<=>(const RbacSubject&, const RbacSubject&) = default;
    friend bool operator==(const RbacSubject&, const RbacSubject&) = default;
};

struct EffectiveRule {
    std::vector<std::string> api_groups;
    std::vector<std::string> resources;
    std::vector<std::string> resource_names;
    std::vector<std::string> non_resource_urls;
    std::vector<std::string> verbs;
    std::string binding;
    std::string role_kind;
    std::string role;
    // Absent for a cluster role binding: every namespace and the cluster scope.
    std::optional<std::string> ns;
    std::optional<std::string> binding_namespace;
    // Absent when the binding names the subject itself.
    std::optional<std::string> via_group;
    bool role_missing = false;
    ResourceKind binding_kind = ResourceKind::ClusterRoleBindings;
    friend bool operator==(const EffectiveRule&, const EffectiveRule&) = default;
};

struct BindingEntry {
    std::string name;
    std::string key;
    std::vector<RbacSubject> subjects;
    std::optional<std::string> ns;
    ResourceKind kind = ResourceKind::ClusterRoleBindings;
    friend bool operator==(const BindingEntry&, const BindingEntry&) = default;
};

// "serviceaccount"/"sa", "user"/"u", "group"/"g" in any ASCII case.
std::optional<SubjectKind> parse_subject_kind(std::string_view word);
// One item of a binding's "subjects"; a service account without a namespace
// takes the default namespace.
std::optional<RbacSubject> subject_from_json(const nlohmann::ordered_json& value,
                                             const std::optional<std::string>& default_namespace);
// The texts of a JSON array in order; other items are skipped.
std::vector<std::string> json_string_items(const nlohmann::ordered_json& items);
std::vector<std::string> implied_groups(const RbacSubject& subject);

// Sorted and de-duplicated: service accounts, users, groups.
std::vector<RbacSubject> all_subjects(const ClusterSnapshot& snapshot);
// Cluster role bindings first, then role bindings, each in list order.
std::vector<EffectiveRule> rules_for_subject(const ClusterSnapshot& snapshot, const RbacSubject& subject);
std::vector<BindingEntry> bindings_for_role(const ClusterSnapshot& snapshot, std::string_view role_kind,
                                            std::string_view role_name,
                                            const std::optional<std::string>& role_namespace);
// "deployments, deployments.apps [web]" or the non-resource URLs.
std::string rule_resource_text(const EffectiveRule& rule);

}  // namespace kelmo::kube::rbac
