/*
 * Turns a typed question into a verb, group, resource, namespace and name, and scans a rule list
 * for the first entry that covers it. The parser joins a subresource to its resource with a slash
 * ("deployments/scale"), and the rule matching relies on that joined form. A "*" in a rule's
 * verbs, groups or resources acts as a wildcard, while its resource names are compared exactly. No
 * state is kept between calls.
 */
#include "kube/rbac/access_query.h"

#include <algorithm>
#include <array>

#include "core/ascii.h"
#include "core/whitespace.h"

namespace kelmo::kube::rbac {
namespace {

constexpr std::array<std::string_view, 11> kSubresources = {
    "*", "log", "exec", "scale", "proxy", "status", "attach", "binding", "eviction", "portforward",
    "ephemeralcontainers"};

bool contains(const std::vector<std::string>& items, std::string_view value) {
    return std::find(items.begin(), items.end(), value) != items.end();
}

bool matches_star_or(const std::vector<std::string>& items, std::string_view value) {
    return std::any_of(items.begin(), items.end(), [&](const std::string& i) { return i == "*" || i == value; });
}

// A plain "pods" entry does not cover "pods/log", because the subresource is part of the compared
// text; the entry "*" covers both.
bool resource_entry_matches(std::string_view entry, std::string_view resource) {
    if (entry == "*" || entry == resource) return true;
    if (entry.size() >= 2 && entry.ends_with("/*")) {
        std::string_view prefix = entry;
        while (!prefix.empty() && prefix.back() == '*') prefix.remove_suffix(1);
        return resource.starts_with(prefix);
    }
    if (entry.starts_with("*/")) {
        auto slash = resource.find('/');
        return slash != std::string_view::npos && resource.substr(slash + 1) == entry.substr(2);
    }
    return false;
}

}  // namespace

// The returned view points at string literals, so it stays valid after the argument is gone. The
// comparison is exact, so a short form such as "deploy" falls through to the empty core group.
std::string_view default_api_group(std::string_view plural) {
    struct Entry {
        std::string_view plural;
        std::string_view group;
    };
    static constexpr Entry kTable[] = {
        {"jobs", "batch"},
        {"cronjobs", "batch"},
        {"roles", "rbac.authorization.k8s.io"},
        {"rolebindings", "rbac.authorization.k8s.io"},
        {"clusterroles", "rbac.authorization.k8s.io"},
        {"clusterrolebindings", "rbac.authorization.k8s.io"},
        {"issuers", "cert-manager.io"},
        {"certificates", "cert-manager.io"},
        {"clusterissuers", "cert-manager.io"},
        {"ingresses", "networking.k8s.io"},
        {"ingressclasses", "networking.k8s.io"},
        {"networkpolicies", "networking.k8s.io"},
        {"deployments", "apps"},
        {"daemonsets", "apps"},
        {"statefulsets", "apps"},
        {"replicasets", "apps"},
        {"controllerrevisions", "apps"},
        {"storageclasses", "storage.k8s.io"},
        {"csidrivers", "storage.k8s.io"},
        {"volumeattachments", "storage.k8s.io"},
        {"poddisruptionbudgets", "policy"},
        {"horizontalpodautoscalers", "autoscaling"},
        {"customresourcedefinitions", "apiextensions.k8s.io"},
    };
    for (const auto& e : kTable) {
        if (e.plural == plural) return e.group;
    }
    return "";
}

std::optional<AccessQuery> parse_access_query(std::string_view text) {
    auto words = core::split_whitespace(text);
    if (words.size() < 2) return std::nullopt;
    AccessQuery q;
    q.verb = core::ascii_lower(words[0]);
    // Options are read from the third word on and a later one overrides an earlier one: "-n shop
    // -A" ends with no namespace. Words that are not namespace options are skipped.
    for (std::size_t i = 2; i < words.size(); ++i) {
        std::string_view w = words[i];
        if (w == "-n" || w == "--namespace") {
            if (i + 1 < words.size()) {
                // The extra increment consumes the value, so the loop does not read it again as an
                // option.
                q.ns = std::string(words[++i]);
            } else {
                q.ns.reset();
            }
        } else if (w.starts_with("--namespace=")) {
            q.ns = std::string(w.substr(12));
        } else if (w == "-A" || w == "--all-namespaces") {
            q.ns.reset();
        }
    }
    std::string_view word = words[1];
    std::string_view resource = word;
    std::optional<std::string_view> subresource;
    auto slash = word.find('/');
    // A slash with nothing after it names no subresource or object, so "pods/" is read as "pods".
    if (slash == std::string_view::npos || slash + 1 == word.size()) {
        while (!resource.empty() && resource.back() == '/') resource.remove_suffix(1);
    } else {
        std::string_view rest = word.substr(slash + 1);
        resource = word.substr(0, slash);
        // A known subresource wins over an object name: "pods/log" asks about the resource
        // "pods/log", while "pods/web" asks about "pods" with the name "web".
        if (std::find(kSubresources.begin(), kSubresources.end(), rest) != kSubresources.end()) {
            subresource = rest;
        } else {
            q.name = std::string(rest);
        }
    }
    // The part after the slash is already cut off here, so dots in an object name cannot be taken
    // for a group. The first dot splits: "ingresses.networking.k8s.io" gives "ingresses" and
    // "networking.k8s.io".
    auto dot = resource.find('.');
    if (dot != std::string_view::npos) {
        q.group = std::string(resource.substr(dot + 1));
        resource = resource.substr(0, dot);
    } else {
        q.group = std::string(default_api_group(resource));
    }
    q.resource = std::string(resource);
    if (subresource) q.resource += "/" + std::string(*subresource);
    return q;
}

const EffectiveRule* find_granting_rule(const std::vector<EffectiveRule>& rules, const AccessQuery& query) {
    for (const auto& rule : rules) {
        if (!rule.non_resource_urls.empty()) continue;
        // A namespaced rule also fails a cluster-scope question, since a present namespace never
        // equals an absent one.
        if (rule.ns && rule.ns != query.ns) continue;
        if (!matches_star_or(rule.verbs, query.verb)) continue;
        if (!matches_star_or(rule.api_groups, query.group)) continue;
        if (!std::any_of(rule.resources.begin(), rule.resources.end(),
                         [&](const std::string& e) { return resource_entry_matches(e, query.resource); })) {
            continue;
        }
        // A rule limited to certain names cannot grant a question without a name. An empty list
        // means no limit.
        if (!rule.resource_names.empty() && !(query.name && contains(rule.resource_names, *query.name))) continue;
        return &rule;
    }
    return nullptr;
}

}  // namespace kelmo::kube::rbac
