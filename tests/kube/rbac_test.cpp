/*
 * Builds small cluster snapshots in memory and checks what the RBAC code derives from them: the
 * subjects, the rules that reach a subject through its bindings, and the bindings that point at a
 * role. SnapshotBuilder fills the lists that all_subjects, rules_for_subject and bindings_for_role
 * read, so no API server takes part. The access query tests need no snapshot: parse_access_query
 * turns a typed question into a query, and find_granting_rule looks for the first rule that
 * answers it. Many checks pin the order of results as well as their content.
 */
#include <gtest/gtest.h>

#include "kube/rbac/access_query.h"
#include "kube/rbac/rbac_rules.h"

namespace kelmo::kube::rbac {
namespace {

using Json = nlohmann::ordered_json;
using Opt = std::optional<std::string>;

// No namespace and an empty one are different values here, and the comparisons below keep them
// apart.
RbacSubject sa(std::string name, Opt ns) { return {SubjectKind::ServiceAccount, std::move(name), std::move(ns)}; }
RbacSubject user(std::string name) { return {SubjectKind::User, std::move(name), std::nullopt}; }
RbacSubject group(std::string name) { return {SubjectKind::Group, std::move(name), std::nullopt}; }

// Rows keep the order of the calls within one kind, which the result order of the tests relies on.
// Calls for different kinds go to separate lists, so their order relative to each other is not
// recorded.
struct SnapshotBuilder {
    ClusterSnapshot snapshot;

    void add(ResourceKind kind, std::string name, Opt ns, Json object) {
        ResourceRow row;
        // Has to be built before name and ns are moved from. Binding rb-b in namespace b gets the
        // id rb-b-b, which bindings_for_role hands back as the key; a row without a namespace ends
        // in "-_".
        row.id = name + "-" + ns.value_or("_");
        row.name = std::move(name);
        row.ns = std::move(ns);
        row.object = std::move(object);
        row.kind = kind;
        snapshot.lists[kind].push_back(std::move(row));
    }
    void binding(ResourceKind kind, std::string name, Opt ns, Json role_ref, Json subjects) {
        Json o = {{"roleRef", std::move(role_ref)}};
        // Null leaves the subjects member out altogether, which is how a binding without subjects
        // is set up.
        if (!subjects.is_null()) o["subjects"] = std::move(subjects);
        add(kind, std::move(name), std::move(ns), std::move(o));
    }
    void crb(std::string name, std::string role, Json subjects) {
        binding(ResourceKind::ClusterRoleBindings, std::move(name), std::nullopt,
                {{"kind", "ClusterRole"}, {"name", role}}, std::move(subjects));
    }
    void rb(std::string name, std::string ns, std::string role_kind, std::string role, Json subjects) {
        binding(ResourceKind::RoleBindings, std::move(name), std::move(ns), {{"kind", role_kind}, {"name", role}},
                std::move(subjects));
    }
    void role(ResourceKind kind, std::string name, Opt ns, Json rules) {
        Json o = Json::object();
        // Null gives a role without a rules member, as opposed to one whose list is empty.
        if (!rules.is_null()) o["rules"] = std::move(rules);
        add(kind, std::move(name), std::move(ns), std::move(o));
    }
};

Json subj(std::string kind, std::string name) { return {{"kind", kind}, {"name", name}}; }
Json subj(std::string kind, std::string name, std::string ns) {
    return {{"kind", kind}, {"name", name}, {"namespace", ns}};
}
// A braced list such as {"pods"} arrives as a JSON array, so callers can write the three lists of
// a rule directly.
Json rule(Json groups, Json resources, Json verbs) {
    return {{"apiGroups", groups}, {"resources", resources}, {"verbs", verbs}};
}

TEST(RbacRules, SubjectKindWordsAndJson) {
    // Letter case does not matter and short forms count, but a plural such as Users does not.
    for (auto w : {"ServiceAccount", "serviceaccount", "SA", "sa"}) EXPECT_EQ(parse_subject_kind(w), SubjectKind::ServiceAccount) << w;
    EXPECT_EQ(parse_subject_kind("U"), SubjectKind::User);
    EXPECT_EQ(parse_subject_kind("Group"), SubjectKind::Group);
    for (auto w : {"Users", "", "svc"}) EXPECT_FALSE(parse_subject_kind(w)) << w;

    Opt def = "dflt";
    // The fallback namespace fills in only for an account that names none; an empty one, as in the
    // next line, is kept.
    EXPECT_EQ(subject_from_json(subj("ServiceAccount", "a"), def), sa("a", "dflt"));
    EXPECT_EQ(subject_from_json(subj("ServiceAccount", "a", ""), def), sa("a", ""));
    EXPECT_EQ(subject_from_json(subj("ServiceAccount", "a"), std::nullopt), sa("a", std::nullopt));
    // A user never gets a namespace, neither its own x nor the fallback, and an empty name is
    // still a name. A name that is no string makes the subject unreadable.
    EXPECT_EQ(subject_from_json(subj("User", "", "x"), def), user(""));
    EXPECT_FALSE(subject_from_json(Json{{"kind", "User"}, {"name", 3}}, def));
    EXPECT_FALSE(subject_from_json(subj("Robot", "a"), def));
    EXPECT_FALSE(subject_from_json(Json::array(), def));
    EXPECT_EQ(json_string_items(Json::array({"a", 1, nullptr, "b"})), (std::vector<std::string>{"a", "b"}));
}

TEST(RbacRules, ImpliedGroupsAndSubjectOrder) {
    // An account without a namespace is counted into the group of the default namespace.
    EXPECT_EQ(implied_groups(sa("x", std::nullopt)),
              (std::vector<std::string>{"system:serviceaccounts", "system:serviceaccounts:default",
                                        "system:authenticated"}));
    EXPECT_EQ(implied_groups(user("ann")), (std::vector<std::string>{"system:authenticated"}));
    EXPECT_EQ(implied_groups(group("ops")), (std::vector<std::string>{"ops"}));

    SnapshotBuilder b;
    b.add(ResourceKind::ServiceAccounts, "lonely", "a", Json::object());
    b.crb("c1", "view", Json::array({subj("ServiceAccount", "bot"), subj("User", "zed"), subj("Group", "ops"),
                                     subj("Nope", "x"), subj("User", "ann")}));
    b.rb("r1", "b", "Role", "edit", Json::array({subj("ServiceAccount", "bot"), subj("User", "ann")}));
    // Accounts come first, then users, then groups, each sorted by name and then by namespace, a
    // missing one first. ann is bound twice but listed once, the kind Nope is left out, and lonely
    // appears without any binding. bot is two subjects, because only the role binding r1 has a
    // namespace to lend it.
    EXPECT_EQ(all_subjects(b.snapshot),
              (std::vector<RbacSubject>{sa("bot", std::nullopt), sa("bot", "b"), sa("lonely", "a"), user("ann"),
                                        user("zed"), group("ops")}));
}

TEST(RbacRules, RulesForSubjectBindingPaths) {
    SnapshotBuilder b;
    // Three items of different kinds, so a subject bound to view cluster-wide gets three entries:
    // a resource rule, a URL rule and an empty one for the text.
    b.role(ResourceKind::ClusterRoles, "view", std::nullopt,
           Json::array({rule({""}, {"pods"}, {"get"}), Json{{"nonResourceURLs", {"/healthz"}}, {"verbs", {"get"}}},
                        "not-an-object"}));
    b.role(ResourceKind::ClusterRoles, "empty", std::nullopt, Json::array());
    b.role(ResourceKind::ClusterRoles, "absent", std::nullopt, nullptr);
    b.role(ResourceKind::Roles, "edit", "a", Json::array({rule({"apps"}, {"deployments"}, {"*"})}));
    b.crb("auth", "view", Json::array({subj("Group", "system:authenticated")}));
    // bot is in both groups, but the role has no rules, so this binding must add nothing to its
    // result.
    b.crb("two-groups", "empty", Json::array({subj("Group", "system:serviceaccounts"), subj("Group", "system:serviceaccounts:a")}));
    b.crb("gone", "missing-role", Json::array({subj("User", "ann")}));
    b.crb("nothing", "absent", Json::array({subj("User", "ann")}));
    // The group comes before the user on purpose, to show that a direct match wins over an earlier
    // match by group.
    b.rb("direct-after-group", "a", "Role", "edit",
         Json::array({subj("Group", "system:authenticated"), subj("User", "ann")}));
    b.rb("misspelt", "a", "clusterrole", "edit", Json::array({subj("User", "ann")}));
    b.rb("view-in-a", "a", "ClusterRole", "view", Json::array({subj("ServiceAccount", "bot")}));
    b.rb("sa-by-group", "a", "Role", "edit", Json::array({subj("Group", "system:serviceaccounts"),
                                                          subj("Group", "system:serviceaccounts:a")}));
    b.rb("sa-as-user", "a", "Role", "edit", Json::array({subj("User", "system:serviceaccount:a:bot")}));

    auto ann = rules_for_subject(b.snapshot, user("ann"));
    // auth gives three entries, gone one that marks its missing role, and direct-after-group and
    // misspelt one each. two-groups does not reach a user, and nothing adds no entry because its
    // role exists but has no rules. Cluster role bindings come before role bindings.
    ASSERT_EQ(ann.size(), 6u);
    EXPECT_EQ(ann[0].binding, "auth");
    EXPECT_EQ(ann[0].via_group, "system:authenticated");
    EXPECT_EQ(ann[0].resources, (std::vector<std::string>{"pods"}));
    EXPECT_EQ(ann[1].non_resource_urls, (std::vector<std::string>{"/healthz"}));
    // A rule item that is not an object: five empty lists, not missing.
    EXPECT_TRUE(ann[2].verbs.empty() && ann[2].resources.empty());
    EXPECT_FALSE(ann[2].role_missing);
    EXPECT_EQ(ann[3].binding, "gone");
    EXPECT_TRUE(ann[3].role_missing);
    EXPECT_EQ(ann[3].role_kind, "ClusterRole");
    EXPECT_EQ(ann[3].role, "missing-role");
    EXPECT_TRUE(ann[3].api_groups.empty() && ann[3].verbs.empty() && ann[3].non_resource_urls.empty());
    EXPECT_EQ(ann[4].binding, "direct-after-group");
    // Empty because ann is named directly, although the group listed before her matches too.
    EXPECT_FALSE(ann[4].via_group);
    EXPECT_EQ(ann[4].ns, "a");
    EXPECT_EQ(ann[4].binding_kind, ResourceKind::RoleBindings);
    // A misspelt kind resolves among the roles of the binding's namespace.
    EXPECT_EQ(ann[5].binding, "misspelt");
    EXPECT_FALSE(ann[5].role_missing);
    EXPECT_EQ(ann[5].role_kind, "clusterrole");

    auto bot = rules_for_subject(b.snapshot, sa("bot", "a"));
    std::vector<std::string> names;
    for (const auto& r : bot) names.push_back(r.binding + "|" + r.via_group.value_or("-"));
    // The non-resource rule of view is dropped through a role binding; sa-as-user binds a user, not the account.
    EXPECT_EQ(names, (std::vector<std::string>{"auth|system:authenticated", "auth|system:authenticated",
                                               "auth|system:authenticated", "direct-after-group|system:authenticated",
                                               "view-in-a|-", "view-in-a|-",
                                               "sa-by-group|system:serviceaccounts:a"}));

    auto ops = rules_for_subject(b.snapshot, group("system:authenticated"));
    // Asked about as a subject itself, the group is named directly: three entries through auth and
    // one through direct-after-group, none of them via a group.
    ASSERT_EQ(ops.size(), 4u);
    for (const auto& r : ops) EXPECT_FALSE(r.via_group) << r.binding;
}

TEST(RbacRules, BindingsForRole) {
    SnapshotBuilder b;
    b.rb("rb-a", "a", "Role", "admin", Json::array({subj("ServiceAccount", "x")}));
    b.crb("crb", "admin", Json::array({subj("User", "u"), 7}));
    b.rb("rb-b", "b", "ClusterRole", "admin", Json::array({subj("ServiceAccount", "y", "z")}));
    b.rb("rb-a2", "b", "Role", "admin", nullptr);
    b.binding(ResourceKind::RoleBindings, "no-ref", "a", Json::object(), nullptr);

    // A cluster role can be referred to from both kinds of binding, so crb and rb-b are both
    // found, the cluster-wide one first. rb-a and rb-a2 name a Role called admin, which is a
    // different role.
    auto cluster = bindings_for_role(b.snapshot, "ClusterRole", "admin", std::nullopt);
    ASSERT_EQ(cluster.size(), 2u);
    EXPECT_EQ(cluster[0].name, "crb");
    // The 7 among the subjects is no object and is skipped without losing the binding.
    EXPECT_EQ(cluster[0].subjects, (std::vector<RbacSubject>{user("u")}));
    EXPECT_EQ(cluster[0].kind, ResourceKind::ClusterRoleBindings);
    EXPECT_EQ(cluster[1].name, "rb-b");
    EXPECT_EQ(cluster[1].ns, "b");
    EXPECT_EQ(cluster[1].key, "rb-b-b");

    // A Role belongs to one namespace, so rb-a2 in b is left out although it names the same kind
    // and role. x has no namespace of its own and takes that of the binding.
    auto role = bindings_for_role(b.snapshot, "Role", "admin", "a");
    ASSERT_EQ(role.size(), 1u);
    EXPECT_EQ(role[0].subjects, (std::vector<RbacSubject>{sa("x", "a")}));
    // A binding without kind and name in its roleRef is matched by empty texts, so no-ref is the
    // single hit.
    EXPECT_EQ(bindings_for_role(b.snapshot, "", "", "a").size(), 1u);
}

TEST(RbacRules, RuleResourceText) {
    EffectiveRule r;
    r.resources = {"deployments", "statefulsets"};
    r.api_groups = {"", "apps"};
    // Each resource is paired with every group before the next resource follows; the core group ""
    // adds no suffix.
    EXPECT_EQ(rule_resource_text(r), "deployments, deployments.apps, statefulsets, statefulsets.apps");
    r = {};
    r.resources = {"secrets"};
    r.resource_names = {"a", "b"};
    // With no groups given, the resource stands bare, followed by the names it is limited to.
    EXPECT_EQ(rule_resource_text(r), "secrets [a, b]");
    r.non_resource_urls = {"/healthz", "/version"};
    // URLs take over the whole text: secrets and its names are still set but no longer shown.
    EXPECT_EQ(rule_resource_text(r), "/healthz, /version");
    EXPECT_EQ(rule_resource_text(EffectiveRule{}), "");
}

TEST(AccessQuery, Parse) {
    struct Case {
        const char* text;
        // No value means the text is refused, as when it holds a verb alone or nothing but blanks.
        std::optional<AccessQuery> want;
    };
    // The verb is lowered, the resource keeps its case. A group is split off at the first dot, so
    // widgets.example.com.io is widgets in example.com.io; without one, known resources get
    // theirs, as cronjobs gets batch. After a slash, log, scale and * stay with the resource,
    // while web-0 becomes the name.
    const Case cases[] = {
        {"get", std::nullopt},
        {" \t\u00a0\u3000 ", std::nullopt},
        {"Get deployments.apps/scale -n shop", AccessQuery{"get", "apps", "deployments/scale", "shop", {}}},
        {"delete pods/web-0 --namespace=default", AccessQuery{"delete", "", "pods", "default", "web-0"}},
        {"list cronjobs -A", AccessQuery{"list", "batch", "cronjobs", {}, {}}},
        {"GET Pods", AccessQuery{"get", "", "Pods", {}, {}}},
        {"get pods -n", AccessQuery{"get", "", "pods", {}, {}}},
        {"get pods -n a -A", AccessQuery{"get", "", "pods", {}, {}}},
        {"get pods -A -n a", AccessQuery{"get", "", "pods", "a", {}}},
        {"get pods -n -A", AccessQuery{"get", "", "pods", "-A", {}}},
        {"get pods --namespace=", AccessQuery{"get", "", "pods", "", {}}},
        {"get pods/", AccessQuery{"get", "", "pods", {}, {}}},
        {"get pods/*", AccessQuery{"get", "", "pods/*", {}, {}}},
        {"get pods/log", AccessQuery{"get", "", "pods/log", {}, {}}},
        {"get pods/web/log", AccessQuery{"get", "", "pods", {}, "web/log"}},
        {"get /healthz", AccessQuery{"get", "", "", {}, "healthz"}},
        {"get\u2003widgets.example.com.io web", AccessQuery{"get", "example.com.io", "widgets", {}, {}}},
        {"watch certificates", AccessQuery{"watch", "cert-manager.io", "certificates", {}, {}}},
    };
    // Of -n and -A the later one wins, but -n takes the next word whatever it is, so "-n -A" asks
    // about a namespace called -A. A trailing -n is ignored, and so is a further word such as web.
    // Wide Unicode blanks separate words too.
    for (const auto& c : cases) EXPECT_EQ(parse_access_query(c.text), c.want) << c.text;
}

TEST(AccessQuery, FindGrantingRule) {
    // Leaving ns out makes a cluster-wide rule, which answers for any namespace.
    auto r = [](std::vector<std::string> verbs, std::vector<std::string> groups, std::vector<std::string> resources,
                Opt ns = std::nullopt, std::vector<std::string> names = {}) {
        EffectiveRule e;
        e.verbs = std::move(verbs);
        e.api_groups = std::move(groups);
        e.resources = std::move(resources);
        e.ns = std::move(ns);
        e.resource_names = std::move(names);
        return e;
    };
    struct Case {
        EffectiveRule rule;
        const char* question;
        bool granted;
    };
    const Case cases[] = {
        {r({"get"}, {""}, {"pods"}), "get pods/log", false},
        {r({"get"}, {""}, {"pods/log"}), "get pods/log", true},
        {r({"get"}, {""}, {"pods/*"}), "get pods/log", true},
        {r({"get"}, {""}, {"pods/*"}), "get pods", false},
        {r({"get"}, {""}, {"*/log"}), "get pods/log", true},
        {r({"get"}, {""}, {"*/scale"}), "get deployments.apps/scale", false},
        {r({"get"}, {"apps"}, {"*/scale"}), "get deployments.apps/scale", true},
        {r({"get"}, {""}, {"*"}), "get pods/log", true},
        {r({"get"}, {""}, {"pods/*"}), "get pods/*", true},
        {r({"get"}, {""}, {"pods"}), "GET Pods", false},
        {r({"get"}, {""}, {"Pods"}), "GET Pods", true},
        {r({"get"}, {""}, {""}), "get /healthz", true},
        {r({"get"}, {""}, {"pods"}), "get /healthz", false},
        {r({"get"}, {""}, {"pods"}, "a"), "get pods", false},
        {r({"get"}, {""}, {"pods"}, "a"), "get pods -n a", true},
        {r({"get"}, {""}, {"pods"}), "get pods -n b", true},
        {r({"get"}, {""}, {"pods"}), "get pods --namespace=", true},
        {r({"get"}, {""}, {"pods"}, ""), "get pods", false},
        {r({"get", "list"}, {""}, {"pods"}, "a", {"web"}), "get pods/web -n a", true},
        {r({"get", "list"}, {""}, {"pods"}, std::nullopt, {"web"}), "get pods/web -n a", true},
        {r({"get", "list"}, {""}, {"pods"}, "a", {"web"}), "get pods -n a", false},
        {r({"get"}, {}, {"pods"}), "get pods", false},
        {r({"*"}, {"*"}, {"*"}), "escalate clusterroles", true},
        {r({}, {"*"}, {"*"}), "get pods", false},
        {r({"get"}, {"*"}, {}), "get pods", false},
    };
    for (const auto& c : cases) {
        std::vector<EffectiveRule> rules{c.rule};
        auto q = parse_access_query(c.question);
        ASSERT_TRUE(q) << c.question;
        EXPECT_EQ(find_granting_rule(rules, *q) != nullptr, c.granted) << c.question << " / " << rule_resource_text(c.rule);
    }
    // Non-resource rules never answer; the first granting rule is returned.
    std::vector<EffectiveRule> rules(3, r({"get"}, {""}, {"*"}));
    // The other lists of this rule would match the question, so only its URLs keep it from being
    // the answer.
    rules[0].non_resource_urls = {"/healthz"};
    rules[1].binding = "second";
    rules[2].binding = "third";
    auto q = parse_access_query("get /healthz");
    // The question has an empty resource, which * covers. The result points into rules, so the
    // vector has to outlive it.
    EXPECT_EQ(find_granting_rule(rules, *q), &rules[1]);
}

}  // namespace
}  // namespace kelmo::kube::rbac
