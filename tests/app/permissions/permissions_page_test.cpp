// The permissions page over a fed snapshot: the list filters and default
// selection, the detail tables, the "Can I" answer as shown, and the page
// driven through clicks and the question input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "app/kit/columns/column_widths.h"
#include "app/views/permissions/can_i_checker.h"
#include "app/views/permissions/permission_lists.h"
#include "app/views/permissions/permission_tables.h"
#include "app/views/permissions/permissions_page.h"
#include "app/workspace/workspace_fixture.h"
#include "kube/demo/demo_snapshot.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using Json = nlohmann::ordered_json;
using kube::ResourceKind;
namespace rbac = kube::rbac;
using rbac::RbacSubject;
using rbac::SubjectKind;
using std::chrono::milliseconds;
using Kind = PermissionsFocus::Kind;

// Drives the permissions page from a small hand-built set of accounts, roles and bindings, first
// through the plain functions behind it and then through a headless window. The snapshot builder
// feeds both halves; the fixture opens the page, answers its load and types questions into the
// checker. The layout tests add long names to that snapshot, or take the demo cluster, and read
// the drawn nodes back in frame order to see which texts were cut, wrapped or moved. The tests set
// the mode before the selection, because a change of mode drops what was selected.
kube::ResourceRow object_row(ResourceKind kind, std::string name, std::optional<std::string> ns, Json object) {
    kube::ResourceRow row;
    // Built before name and ns are moved from. "ghost" in shop becomes "uid-ghost-shop" and the
    // cluster-wide "admin" becomes "uid-admin". The kind is not part of it, so a role and a
    // binding of the same name and namespace share an id.
    row.id = "uid-" + name + (ns ? "-" + *ns : "");
    row.name = std::move(name);
    row.ns = std::move(ns);
    row.kind = kind;
    row.object = std::move(object);
    return row;
}

// In nlohmann's brace notation a list of pairs that start with a string becomes an object, so a
// single subject needs one more pair of braces around it to arrive as an array of one.
Json binding(std::string role_kind, std::string role, Json subjects) {
    return {{"roleRef", {{"kind", std::move(role_kind)}, {"name", std::move(role)}}}, {"subjects", std::move(subjects)}};
}

// shop/web may read pods through web-readers; ops (a group) administers the
// cluster; ann is bound to a role that is not there; kube-system and
// "system:" accounts hold rules but are never the default.
kube::ClusterSnapshot rbac_snapshot(std::string context = "prod") {
    kube::ClusterSnapshot s;
    s.summary.context = std::move(context);
    using K = ResourceKind;
    // builder is bound to nothing and still belongs in the subject list; dns, further down, is in
    // no account list and gets there through its binding.
    s.lists[K::ServiceAccounts] = {object_row(K::ServiceAccounts, "builder", "default", Json::object()),
                                   object_row(K::ServiceAccounts, "web", "shop", Json::object())};
    // Order matters: view is at index 2, which tests use both to index these rows and in the
    // element id "perm-r-ClusterRole-2". Its second rule names a URL, which a RoleBinding cannot
    // grant and a ClusterRoleBinding can.
    s.lists[K::ClusterRoles] = {
        object_row(K::ClusterRoles, "system:basic", std::nullopt, {{"rules", Json::array()}}),
        object_row(K::ClusterRoles, "admin", std::nullopt,
                   {{"rules", {{{"apiGroups", {"*"}}, {"resources", {"*"}}, {"verbs", {"*"}}}}}}),
        object_row(K::ClusterRoles, "view", std::nullopt,
                   {{"rules",
                     {{{"apiGroups", {"", "apps"}}, {"resources", {"pods", "deployments"}}, {"verbs", {"get", "list"}}},
                      {{"nonResourceURLs", {"/healthz"}}, {"verbs", {"get"}}}}}})};
    s.lists[K::Roles] = {object_row(K::Roles, "lonely", "shop", {{"rules", Json::array()}})};
    // web's subject gives no namespace. The tests expect it to be taken as shop/web, from the
    // namespace of the binding.
    s.lists[K::RoleBindings] = {
        object_row(K::RoleBindings, "web-readers", "shop",
                   binding("ClusterRole", "view", {{{"kind", "ServiceAccount"}, {"name", "web"}}})),
        object_row(K::RoleBindings, "ghost", "shop", binding("Role", "gone", {{{"kind", "User"}, {"name", "ann"}}}))};
    // Two bindings reach view: this list's system-nodes with two subjects and web-readers above
    // with one, hence the three "Bound to" rows expected later.
    s.lists[K::ClusterRoleBindings] = {
        object_row(K::ClusterRoleBindings, "ops-admins", std::nullopt,
                   binding("ClusterRole", "admin", {{{"kind", "Group"}, {"name", "ops"}}})),
        object_row(K::ClusterRoleBindings, "system-nodes", std::nullopt,
                   binding("ClusterRole", "view",
                           {{{"kind", "ServiceAccount"}, {"name", "dns"}, {"namespace", "kube-system"}},
                            {{"kind", "User"}, {"name", "system:node"}}}))};
    return s;
}

TEST(PermissionLists, FiltersKeepTheirRows) {
    const auto snap = rbac_snapshot();
    // Must stay alive while the filtered lists are in use, since those hold pointers to its
    // elements.
    const auto subjects = rbac::all_subjects(snap);
    auto labels = [](const std::vector<const RbacSubject*>& kept) {
        std::vector<std::string> out;
        for (const auto* s : kept) out.push_back(subject_label(*s));
        return out;
    };
    // The expected lists also fix the order: accounts by namespace and name, then users, then
    // groups. Filters match the label, namespace included, which is why "o" keeps shop/web and
    // drops ann.
    struct Case {
        std::optional<std::string> ns;
        std::string filter;
        std::vector<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{
             {std::nullopt, "", {"default/builder", "kube-system/dns", "shop/web", "ann", "system:node", "ops"}},
             {std::nullopt, permission_filter_text("DEFAULT/"), {"default/builder"}},
             {"shop", "", {"shop/web", "ann", "system:node", "ops"}},  // users and groups stay
             {"shop", "o", {"shop/web", "system:node", "ops"}},
             {std::nullopt, "nothing", {}}}) {
        EXPECT_EQ(labels(filter_subjects(subjects, c.ns, c.filter)), c.expected) << c.filter;
    }
    EXPECT_EQ(subjects_of_kind(filter_subjects(subjects, std::nullopt, ""), SubjectKind::User).size(), 2u);
    // Lower-casing covers ASCII letters; "Ä" passes through unchanged.
    EXPECT_EQ(permission_filter_text("YoU/Ä"), "you/Ä");

    const auto& roles = snap.rows(ResourceKind::Roles);
    // The namespace applies to Roles alone. The ClusterRole check below asks for "dev", where
    // nothing lives, and still finds view by "vi".
    EXPECT_EQ(filter_role_rows(roles, ResourceKind::Roles, "shop", "").size(), 1u);
    EXPECT_TRUE(filter_role_rows(roles, ResourceKind::Roles, "dev", "").empty());
    EXPECT_EQ(filter_role_rows(snap.rows(ResourceKind::ClusterRoles), ResourceKind::ClusterRoles, "dev", "vi").size(), 1u);
}

TEST(PermissionLists, DefaultSelection) {
    auto snap = rbac_snapshot();
    // Subjects: builder holds no rule, dns is kube-system, system:node is a system name.
    EXPECT_EQ(default_permissions_selection(snap, false, std::nullopt),
              (PermissionsFocus{Kind::ServiceAccount, "shop", "web"}));
    // admin, although system:basic stands before it in the list: names with the "system:" prefix
    // are passed over.
    EXPECT_EQ(default_permissions_selection(snap, true, std::nullopt),
              (PermissionsFocus{Kind::ClusterRole, std::nullopt, "admin"}));
    // With a namespace of only users and groups there is none.
    snap.lists[ResourceKind::RoleBindings].erase(snap.lists[ResourceKind::RoleBindings].begin());
    // web has lost its one binding, so no account in shop holds a rule. With a namespace chosen,
    // users are not tried in its place, although ann would qualify.
    EXPECT_EQ(default_permissions_selection(snap, false, std::string("shop")), std::nullopt);
    // ann's binding to a missing role is still a rule.
    EXPECT_EQ(default_permissions_selection(snap, false, std::nullopt), (PermissionsFocus{Kind::User, std::nullopt, "ann"}));

    kube::ClusterSnapshot systems;
    // The colon belongs to the prefix: "system:a" is a system name, plain "system" is not and may
    // be the default.
    systems.lists[ResourceKind::ClusterRoles] = {object_row(ResourceKind::ClusterRoles, "system:a", std::nullopt, {}),
                                                 object_row(ResourceKind::ClusterRoles, "system", std::nullopt, {})};
    EXPECT_EQ(default_permissions_selection(systems, true, std::nullopt),
              (PermissionsFocus{Kind::ClusterRole, std::nullopt, "system"}));
    systems.lists[ResourceKind::ClusterRoles].pop_back();
    EXPECT_EQ(default_permissions_selection(systems, true, std::nullopt), std::nullopt);
    EXPECT_EQ(default_permissions_selection(kube::ClusterSnapshot{}, false, std::nullopt), std::nullopt);
}

TEST(PermissionTables, RowsAndTexts) {
    const auto snap = rbac_snapshot();
    // Cluster-wide bindings come first, and the last field is the scope: empty for the whole
    // cluster, "shop" for the role binding.
    const auto bound = bound_subject_rows(rbac::bindings_for_role(snap, "ClusterRole", "view", std::nullopt));
    EXPECT_EQ(bound, (std::vector<BoundSubjectRow>{
                         {{SubjectKind::ServiceAccount, "dns", "kube-system"}, "ClusterRoleBinding system-nodes", std::nullopt},
                         {{SubjectKind::User, "system:node", std::nullopt}, "ClusterRoleBinding system-nodes", std::nullopt},
                         {{SubjectKind::ServiceAccount, "web", "shop"}, "RoleBinding web-readers", "shop"}}));

    struct RuleCase {
        Json rule;
        RoleRuleRow expected;
    };
    // The first rule pairs each resource with each group, and the core group "" leaves the bare
    // name: pods, pods.apps. In the second, URLs displace the resources. The last two are
    // malformed: the number 7 is skipped, verbs given as a plain string count as none, and a rule
    // that is no object yields an empty row instead of an error.
    for (const RuleCase& c : std::vector<RuleCase>{
             {{{"apiGroups", {"", "apps"}}, {"resources", {"pods", "deployments"}}, {"resourceNames", {"a", "b"}},
               {"verbs", {"get", "list"}}},
              {"pods, pods.apps, deployments, deployments.apps [a, b]", "get, list"}},
             {{{"nonResourceURLs", {"/healthz", "/version"}}, {"resources", {"pods"}}, {"verbs", {"get"}}},
              {"/healthz, /version", "get"}},
             {{{"resources", {"secrets", 7}}, {"verbs", "get"}}, {"secrets", ""}},
             {Json("not a rule"), {"", ""}}}) {
        EXPECT_EQ(role_rule_row(c.rule), c.expected) << c.rule.dump();
    }
    // "rules" that is not an array gives no rows.
    EXPECT_TRUE(role_rule_rows(Json{{"rules", "x"}}).empty());
    EXPECT_EQ(role_rule_rows(snap.rows(ResourceKind::ClusterRoles)[2].object).size(), 2u);

    auto rule = [](std::vector<std::string> verbs, std::vector<std::string> resources, std::vector<std::string> urls) {
        rbac::EffectiveRule r;
        r.verbs = std::move(verbs);
        r.resources = std::move(resources);
        r.non_resource_urls = std::move(urls);
        return r;
    };
    // Granting everything takes the verb "*" together with "*" among the resources or the URLs.
    // The last check shows that the match is exact: "**" is no wildcard.
    EXPECT_TRUE(rule_grants_all(rule({"*"}, {"*"}, {})));
    EXPECT_TRUE(rule_grants_all(rule({"*"}, {}, {"*"})));
    EXPECT_FALSE(rule_grants_all(rule({"*"}, {"pods"}, {})));
    EXPECT_FALSE(rule_grants_all(rule({"get"}, {"*"}, {})));
    EXPECT_FALSE(rule_grants_all(rule({"**"}, {"*"}, {})));

    EXPECT_EQ(permission_column_share(110), 0.16f);
    EXPECT_EQ(permission_column_share(170), 0.26f);
    EXPECT_EQ(permission_column_share(250), 0.34f);
    // A column dragged to 200 px is 12.5 rem; others keep their share.
    ColumnWidths widths;
    // The grip is pressed at x 0 and dragged to -80. Leftwards widens, so 120 + 80 = 200 px, and
    // 200 / 16 px per rem is 12.5. A column that was not dragged, or a missing width store, gives
    // no fixed width.
    widths.press_grip(ColumnWidths::column_key("permissions-effective", "VERBS"), 0, 1);  // from 120
    ASSERT_TRUE(widths.drag_to(-80, 16));
    EXPECT_EQ(permission_column_rem(&widths, "permissions-effective", "VERBS"), 12.5f);
    EXPECT_EQ(permission_column_rem(&widths, "permissions-effective", "VIA"), std::nullopt);
    EXPECT_EQ(permission_column_rem(nullptr, "permissions-effective", "VERBS"), std::nullopt);
}

TEST(CanIAnswer, WhatTheBlockShows) {
    const rbac::AccessQuery query{"get", "", "pods", "default", std::nullopt};
    const AccessExplanation via{"ClusterRoleBinding ops-admins", "ClusterRole admin"};
    // Pairs the state of a check with the block drawn for it: badge, reason, echoed question and
    // error line.
    struct Case {
        AccessCheck check;
        AccessAnswerShown expected;
    };
    const std::string echo = "get pods -n default";
    // A local grant shows Allowed while the server is still being asked. Once it answers, its
    // verdict sets the badge, even against a local grant, whose "via" text stays as the reason. A
    // failed request without a local grant ends as Denied with the error on its own line, and the
    // server's own reason is shown if it gives one.
    for (const Case& c : std::vector<Case>{
             {{AccessPending{}, query, std::nullopt, true, std::nullopt}, {AccessBadge::Checking, "No rule allows it", echo, {}}},
             {{AccessPending{}, query, via, true, std::nullopt},
              {AccessBadge::Allowed, "via ClusterRoleBinding ops-admins \u2192 ClusterRole admin", echo, {}}},
             {{rbac::AccessAnswered{false, ""}, query, via, false, std::nullopt},
              {AccessBadge::Denied, "via ClusterRoleBinding ops-admins \u2192 ClusterRole admin", echo, {}}},
             {{rbac::AccessAnswered{true, ""}, query, std::nullopt, false, std::nullopt}, {AccessBadge::Allowed, "", echo, {}}},
             {{rbac::AccessAnswered{true, "RBAC: allowed by x"}, query, std::nullopt, false, std::nullopt},
              {AccessBadge::Allowed, "RBAC: allowed by x", echo, {}}},
             {{rbac::AccessAnswered{false, ""}, query, std::nullopt, false, std::nullopt},
              {AccessBadge::Denied, "No rule allows it", echo, {}}},
             {{AccessPending{}, query, std::nullopt, false, std::nullopt}, {AccessBadge::Denied, "No rule allows it", echo, {}}},
             {{rbac::AccessFailed{"connection refused"}, query, std::nullopt, false, std::nullopt},
              {AccessBadge::Denied, "No rule allows it", echo, "Server check failed: connection refused"}}}) {
        EXPECT_EQ(shown_access_answer(c.check), c.expected) << c.expected.reason;
    }
    // The echo is the question as parsed, not as typed: the API group is filled in behind the
    // resource and subresource, --namespace= becomes -n, and -A leaves no trace because no
    // namespace is set.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
             {"get deployments/scale -n shop", "get deployments/scale.apps -n shop"},
             {"delete pods/web-0 --namespace=default", "delete pods/web-0 -n default"},
             {"list cronjobs -A", "list cronjobs.batch"}}) {
        EXPECT_EQ(access_query_echo(*rbac::parse_access_query(text)), expected);
    }
}

// The widths of a grip's header cell and, in every row below that header,
// of the cell in the same place; header first. Empty when the grip is not drawn.
std::vector<float> column_cell_widths(const gui::TestWindow& w, std::string_view grip) {
    // frame_nodes() is a flat list in which an element is followed by its descendants, told apart
    // by depth, so parents and children are found by walking it. The grip's parent is the header
    // cell, and that cell's parent is the header row.
    const auto found = w.find(grip);
    if (!found) return {};
    const auto& nodes = w.window().frame_nodes();
    std::size_t at = 0;
    while (at < nodes.size() && !(nodes[at].id == found->id && nodes[at].bounds == found->bounds)) ++at;
    // Walks back to the nearest earlier node with a smaller depth, which in this order is the
    // parent.
    auto parent = [&](std::size_t i) {
        std::size_t p = i;
        while (p > 0 && nodes[p].depth >= nodes[i].depth) --p;
        return p;
    };
    const std::size_t cell = parent(at), header = parent(cell);
    const int depth = nodes[header].depth;
    int place = 0;
    // Counts the header's direct children up to and including the grip's cell, so a grip in the
    // third cell gives place 3.
    for (std::size_t i = header + 1; i <= cell; ++i) place += nodes[i].depth == depth + 1;
    std::vector<float> out;
    // Goes over the header and its later siblings and stops where the depth drops below theirs, at
    // the end of the table. A row with fewer cells adds no width, which callers notice by
    // comparing the count with rows + 1.
    for (std::size_t row = header; row < nodes.size() && nodes[row].depth >= depth; ++row) {
        if (nodes[row].depth != depth) continue;
        int seen = 0;
        for (std::size_t i = row + 1; i < nodes.size() && nodes[i].depth > depth; ++i)
            if (nodes[i].depth == depth + 1 && ++seen == place) {
                out.push_back(nodes[i].bounds.size.width);
                break;
            }
    }
    return out;
}

// Fixture for the page in a window. Data arrives when a test sends it, through open_page or by
// hand for the loading state.
class PermissionsPageTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // These variables choose the selection and the question at start-up, so values from the
        // developer's shell would change what the page opens with. The guards are members so that
        // they last as long as the test.
        for (const char* name : {"KELMO_RBAC", "KELMO_CANI"}) cleared.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
    // The view is switched while the load is still pending and the snapshot sent after, so the
    // page goes through its loading state first. Sending to the newest load keeps this usable for
    // several windows in one test.
    gui::TestWindow open_page(kube::ClusterSnapshot s, gui::Size size = {1440, 900}) {
        auto w = open(size);
        act([](Workspace& x, auto& c) { x.set_view(c, ResourceKind::Permissions); });
        w.draw();
        loads->send(loads->loads.size() - 1, std::move(s));
        t->advance(milliseconds(100));
        w.draw();
        return w;
    }
    // Select-all and backspace come first because the input keeps the last question, and typing
    // would add to it. Does not wait for a server answer: what shows right after is the local
    // verdict or a pending check.
    void ask(gui::TestWindow& w, std::string_view question) {
        act([&](Workspace& x, auto&) { x.access_query_input.read().focus_handle().focus(w.window()); });
        w.press("ctrl-a backspace");
        w.type_text(question);
        w.press("enter");
        w.draw();
    }
    std::vector<std::unique_ptr<ScopedEnv>> cleared;
};

TEST_F(PermissionsPageTest, LoadingThenSubjectsWithTheDefault) {
    auto w = open();
    act([](Workspace& x, auto& c) { x.set_view(c, ResourceKind::Permissions); });
    w.draw();
    EXPECT_TRUE(w.find("perm-skeleton")) << w.dump();
    EXPECT_TRUE(w.find("perm-mode#1")) << "the header works while loading";
    loads->send(0, rbac_snapshot());
    t->advance(milliseconds(100));
    w.draw();
    EXPECT_FALSE(w.find("perm-skeleton"));
    // Indices count within a kind and follow the sorted subjects: accounts 0 to 2 are builder, dns
    // and web, users are ann and system:node.
    for (const char* id : {"perm-you", "perm-s-ServiceAccount-0", "perm-s-ServiceAccount-2", "perm-s-User-1",
                           "perm-s-Group-0"})
        EXPECT_TRUE(w.find(id)) << id;
    // The default: shop/web, its rules through the role binding.
    EXPECT_TRUE(w.has_text("SERVICE ACCOUNT"));
    EXPECT_TRUE(w.has_text("web-readers \u2192 ClusterRole view")) << w.dump();
    EXPECT_TRUE(w.find("perm-rule#0"));
    // The role view has two rules, but web is bound to it inside shop, so the one for /healthz
    // does not take effect.
    EXPECT_FALSE(w.find("perm-rule#1")) << "a URL rule is granted only through cluster bindings";
    EXPECT_FALSE(read().kb.permissions_focus) << "the default is never stored";

    // The trailing space counts: the filter is not trimmed, and the entry for the current user
    // does not contain "you ". The field is set directly here, so notify has to ask for the
    // redraw.
    act([](Workspace& x, auto& c) {
        x.filter_text = "you ";
        c.notify();
    });
    w.draw();
    EXPECT_FALSE(w.find("perm-you"));
    // Upper case is folded before matching, so "YO" finds the current user's entry and none of the
    // accounts.
    act([](Workspace& x, auto& c) {
        x.filter_text = "YO";
        c.notify();
    });
    w.draw();
    EXPECT_TRUE(w.find("perm-you"));
    EXPECT_FALSE(w.find("perm-s-ServiceAccount-0"));
    act([](Workspace& x, auto& c) {
        x.filter_text = "zzz";
        c.notify();
    });
    w.draw();
    EXPECT_TRUE(w.has_text("No matches"));
}

// The chosen mode pill is plain; the other shows the hand and turns to the
// primary text while the pointer is over it.
TEST_F(PermissionsPageTest, ModePillsHoverOnlyWhenNotChosen) {
    auto w = open_page(rbac_snapshot());
    ASSERT_FALSE(read().kb.roles_listing);
    // Reads the colour from the text inside the pill in the last frame, so a mouse move needs a
    // draw before the next reading.
    const auto ink = [&](const char* id) { return ui::testing::text_in(w, id)->text_color; };
    // Taken from the chosen pill while nothing is hovered; the other pill has to reach this colour
    // under the pointer and lose it again afterwards.
    const gui::Hsla primary = ink("perm-mode#0");
    EXPECT_NE(ink("perm-mode#1"), primary);
    w.move_mouse(w.bounds("perm-mode#1")->center());
    w.draw();
    EXPECT_EQ(w.window().cursor(), gui::CursorStyle::PointingHand);
    EXPECT_EQ(ink("perm-mode#1"), primary);
    w.move_mouse(w.bounds("perm-mode#0")->center());
    w.draw();
    EXPECT_EQ(w.window().cursor(), gui::CursorStyle::Default) << "the chosen pill keeps the arrow";
    EXPECT_NE(ink("perm-mode#1"), primary);
}

TEST_F(PermissionsPageTest, RolesBindingsAndClicks) {
    auto w = open_page(rbac_snapshot());
    // Users are sorted too, so index 0 is ann, whose one binding points at a role that does not
    // exist.
    w.click("perm-s-User-0");  // ann
    EXPECT_EQ(read().kb.permissions_focus, (PermissionsFocus{Kind::User, std::nullopt, "ann"}));
    w.draw();
    EXPECT_TRUE(w.has_text("ROLE MISSING")) << w.dump();

    w.click("perm-mode#0");
    EXPECT_TRUE(read().kb.permissions_focus) << "the shown mode keeps the selection";
    // Changing the mode drops the selection, as a subject means nothing in the list of roles. The
    // click on the current mode just above must leave it alone.
    w.click("perm-mode#1");
    EXPECT_TRUE(read().kb.roles_listing);
    EXPECT_FALSE(read().kb.permissions_focus);
    w.draw();
    EXPECT_TRUE(w.find("perm-r-ClusterRole-2"));
    EXPECT_TRUE(w.find("perm-r-Role-0"));
    EXPECT_TRUE(w.has_text("CLUSTER ROLE"));  // admin, the default
    EXPECT_TRUE(w.has_text("ALL") || w.has_text("*")) << w.dump();

    // Index 2 of the bound rows is the third subject: dns and system:node through system-nodes,
    // then web through web-readers.
    w.click("perm-r-ClusterRole-2");  // view: two bindings, three subjects
    w.draw();
    EXPECT_TRUE(w.find("perm-bound#2"));
    EXPECT_TRUE(w.has_text("RoleBinding web-readers"));
    EXPECT_TRUE(w.has_text("/healthz"));

    w.click("perm-r-Role-0");  // lonely: nobody, no rules
    w.draw();
    EXPECT_TRUE(w.has_text("Nobody"));
    EXPECT_FALSE(w.find("perm-bound#0"));

    // This role is in no list, so there is no row to click and the selection is made by call, as a
    // link from a binding would need.
    act([](Workspace& x, auto& c) { select_permission_entry(x, c, role_focus("Role", "gone", "shop")); });
    w.draw();
    EXPECT_TRUE(w.has_text("Role gone doesn't exist")) << w.dump();
    EXPECT_TRUE(w.find("perm-bound#0")) << "the binding to a missing role still shows";

    // Following a bound subject leads back to the subject list with that subject selected, here
    // ann, the one subject of the ghost binding.
    w.click("perm-bound#0");
    EXPECT_FALSE(read().kb.roles_listing);
    EXPECT_EQ(read().kb.permissions_focus, (PermissionsFocus{Kind::User, std::nullopt, "ann"}));

    // An effective rule opens its binding in the inspector; the page stays.
    w.draw();
    w.click("perm-rule#0");
    EXPECT_EQ(read().view, ResourceKind::Permissions);
    // The inspector needs the kind beside the key, because the page's own view stays Permissions
    // and cannot tell it.
    EXPECT_EQ(read().kb.tool_row_kind, ResourceKind::RoleBindings);
    EXPECT_EQ(read().selected_key, "uid-ghost-shop");
}

TEST_F(PermissionsPageTest, CanIThroughTheInput) {
    auto w = open_page(rbac_snapshot());
    act([](Workspace& x, auto& c) { select_permission_entry(x, c, subject_focus({SubjectKind::ServiceAccount, "web", "shop"})); });
    w.draw();
    // The RoleBinding covers shop and view grants get on pods, so the local rules answer without a
    // server.
    ask(w, "get pods -n shop");
    ASSERT_TRUE(read().kb.access_check);
    EXPECT_EQ(read().kb.can_i_text, "get pods -n shop");
    EXPECT_TRUE(w.has_text("ALLOWED"));
    EXPECT_TRUE(w.has_text("via RoleBinding shop/web-readers \u2192 ClusterRole view")) << w.dump();

    ask(w, "get");
    EXPECT_FALSE(read().kb.access_check) << "a one-word question clears the answer";
    EXPECT_FALSE(w.find("cani-answer"));

    // A selection change drops the answer; a role selection asks nothing.
    ask(w, "delete pods -n shop");
    EXPECT_TRUE(w.has_text("No rule allows it"));
    w.click("perm-you");
    EXPECT_FALSE(read().kb.access_check);
    w.draw();
    EXPECT_TRUE(w.has_text("CURRENT USER"));
    EXPECT_TRUE(w.has_text("Checks run with your kubeconfig credentials, so the API server answers. Pick a subject to "
                           "see its rules."));
}

TEST_F(PermissionsPageTest, TheDemoClusterAdminAndAFailedServerCheck) {
    // Has to be set before open_page, which builds the workspace with these dependencies. The
    // coroutine finishes with a failure, as a server out of reach would.
    adjust_deps = [](WorkspaceDeps& d) {
        d.review_access = [](std::string, rbac::AccessQuery, std::optional<RbacSubject>)
            -> core::Task<rbac::AccessReviewOutcome> { co_return rbac::AccessFailed{"no route to host"}; };
    };
    auto w = open_page(rbac_snapshot());
    w.click("perm-you");
    w.draw();
    ask(w, "get pods -n default");
    // Waits for the check to finish; until then the block shows the pending state instead of the
    // error.
    ASSERT_TRUE(t->run_until([&] { return read().kb.access_check && !read().kb.access_check->checking; }));
    w.draw();
    EXPECT_TRUE(w.has_text("DENIED"));
    EXPECT_TRUE(w.has_text("Server check failed: no route to host")) << w.dump();
    EXPECT_TRUE(w.has_text("get pods -n default"));

    // The failing server check is still in place, so ALLOWED here can come from the demo cluster's
    // own answer alone.
    act([](Workspace& x, auto& c) { x.select_context(c, 2); });  // the demo cluster
    w.click("perm-you");
    w.draw();
    ask(w, "delete nodes");
    w.draw();
    EXPECT_TRUE(w.has_text("ALLOWED"));
    EXPECT_TRUE(w.has_text("demo cluster admin"));
}

TEST_F(PermissionsPageTest, StartUpRoleWithAQuestionAnswersNothing) {
    // These override the guards of SetUp and must be set before open(), since the values are read
    // at start-up. Being locals, they are undone in reverse order when the test ends.
    ScopedEnv rbac_env("KELMO_RBAC", "clusterrole:view");
    ScopedEnv cani("KELMO_CANI", "get pods");
    ScopedEnv view("KELMO_VIEW", "rbac");
    [[maybe_unused]] auto w = open();
    EXPECT_TRUE(read().kb.roles_listing);
    EXPECT_EQ(read().kb.can_i_text, "get pods");
    // The question is taken over into the input, but with a role selected there is nobody to ask
    // it for, so no check exists.
    EXPECT_EQ(read().access_query_input.read().content(), "get pods");
    EXPECT_FALSE(read().kb.access_check);
}

TEST_F(PermissionsPageTest, ALongListDrawsTheRowsNearItsViewport) {
    kube::ClusterSnapshot s = rbac_snapshot();
    // Added to builder, web and the dns account known from its binding, these make 403 accounts,
    // far more than a window can show.
    auto& accounts = s.lists[ResourceKind::ServiceAccounts];
    for (int i = 0; i < 400; ++i)
        accounts.push_back(object_row(ResourceKind::ServiceAccounts, fmt::format("app-{:03}", i), "shop", Json::object()));
    auto w = open_page(std::move(s));
    w.draw();
    EXPECT_TRUE(w.find("perm-s-ServiceAccount-0"));
    EXPECT_FALSE(w.find("perm-s-ServiceAccount-401")) << "far below the viewport";
    const auto list = w.bounds("perm-list");
    ASSERT_TRUE(list);
    // The blank rows keep the full height, so the wheel reaches the last row.
    std::size_t count = 0;
    for (const auto& subject : kube::rbac::all_subjects(read().snapshot))
        count += subject.kind == rbac::SubjectKind::ServiceAccount;
    // Derived from the same subject list the page shows, so the last index, 402 here, follows the
    // data. The id one past it must not exist.
    const std::string last_id = "perm-s-ServiceAccount-" + std::to_string(count - 1);
    // Twelve turns of 4000 px make 48000 px, more than the list is high. A draw after each lets
    // the list place the rows for its new offset before the next turn.
    for (int i = 0; i < 12; ++i) {
        w.scroll_wheel({list->origin.x + 40, list->origin.y + 200}, {0, -4000});
        w.draw();
    }
    const auto last = w.bounds(last_id);
    ASSERT_TRUE(last) << "the last account is drawn once scrolled to";
    EXPECT_FALSE(w.find("perm-s-ServiceAccount-" + std::to_string(count))) << "there is no row after it";
    // The last row has to end inside the list's box, with one pixel allowed for rounding; being
    // drawn somewhere below it would not do.
    EXPECT_LE(last->origin.y + last->size.height, list->origin.y + list->size.height + 1);
    EXPECT_TRUE(w.find("perm-s-Group-0")) << "the groups come last";
    EXPECT_FALSE(w.find("perm-s-ServiceAccount-0"));
    // Clicking checks that a row drawn after scrolling is tied to the right subject and not to the
    // one that stood there before.
    w.click(last_id);
    ASSERT_TRUE(read().kb.permissions_focus);
    EXPECT_EQ(read().kb.permissions_focus->kind, Kind::ServiceAccount);
    EXPECT_TRUE(w.text(last_id)->starts_with(read().kb.permissions_focus->name)) << *w.text(last_id);
}

// In a narrow window the "Bound to" table's subject keeps a readable part of its name; its kind word gives
// way first.
TEST_F(PermissionsPageTest, ABoundSubjectKeepsItsNameInANarrowWindow) {
    kube::ClusterSnapshot s = rbac_snapshot();
    // admin now has two bound groups, ops and system:masters, and the second binding's long name
    // competes with its subject for the width.
    s.lists[ResourceKind::ClusterRoleBindings].push_back(
        object_row(ResourceKind::ClusterRoleBindings, "cluster-admin-bound-to-the-masters-group", std::nullopt,
                   binding("ClusterRole", "admin", {{{"kind", "Group"}, {"name", "system:masters"}}})));
    for (const gui::Size size : {gui::Size{900, 700}, gui::Size{760, 600}}) {
        SCOPED_TRACE(std::to_string(int(size.width)));
        auto w = open_page(s, size);
        act([](Workspace& x, auto& c) {
            set_permissions_mode(x, c, true);
            select_permission_entry(x, c, role_focus("ClusterRole", "admin", std::nullopt));
        });
        w.draw();
        // With KELMO_TEST_CAPTURES set to a directory the frame is also written there as a
        // picture. The result is dropped, so a failed write does not fail the test.
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/rbac-bound-" + std::to_string(int(size.width)) + ".png");
        bool found = false;
        const auto& nodes = w.window().frame_nodes();
        for (auto row = nodes.begin(); row != nodes.end(); ++row) {
            // The id's last part carries the name without the row number, so this matches all the
            // "Bound to" rows.
            if (!row->id || row->id->path.back().name != "perm-bound") continue;
            std::vector<gui::Bounds> drawn;  // no text over another
            for (auto n = row + 1; n != nodes.end() && n->depth > row->depth; ++n) {
                if (n->kind != "text" || n->bounds.size.width < 1) continue;
                for (const gui::Bounds& b : drawn) {
                    // Two texts are apart if this one lies right of, left of or below an earlier
                    // one. Half a pixel is allowed for rounding.
                    EXPECT_TRUE(n->bounds.left() >= b.right() - 0.5f || n->bounds.right() <= b.left() + 0.5f ||
                                n->bounds.top() >= b.bottom() - 0.5f)
                        << n->text;
                }
                drawn.push_back(n->bounds);
                if (n->text != "system:masters") continue;
                found = true;
                // size() counts bytes, and the ellipsis takes three of them in UTF-8, so at least
                // five bytes of the name remain beside it.
                EXPECT_GE(n->shown.size(), 8u) << "\"" << n->shown << "\"";
                EXPECT_LE(n->bounds.right(), row->bounds.right() + 0.5f);
            }
        }
        EXPECT_TRUE(found) << w.dump();
    }
}

// The texts drawn inside the element `id` (the first of that name) and its bounds.
struct DrawnTexts {
    // The pointers lead into the window's own node list, so the tests use them before they draw
    // again.
    gui::Bounds box;
    std::vector<const gui::FrameNode*> texts;
};
// Stops at the first element of that name, so for "perm-rule" this is the top row. Texts narrower
// than one pixel are left out as not visible. If the element is missing the result is empty, which
// is why callers assert that there are texts before they loop.
DrawnTexts texts_inside(const gui::TestWindow& w, std::string_view id) {
    DrawnTexts out;
    const auto& nodes = w.window().frame_nodes();
    for (auto n = nodes.begin(); n != nodes.end(); ++n) {
        if (!n->id || n->id->path.back().name != id) continue;
        out.box = n->bounds;
        for (auto in = n + 1; in != nodes.end() && in->depth > n->depth; ++in)
            if (in->kind == "text" && in->bounds.size.width >= 1) out.texts.push_back(&*in);
        break;
    }
    return out;
}

// A service account's rule in a narrow window: the list gives up its slack, VIA
// leaves the row for a line beneath it, and no cell of the row is cut; wide,
// all four stand in one line.
TEST_F(PermissionsPageTest, ARuleRowKeepsItsCellsWholeInANarrowWindow) {
    kube::ClusterSnapshot s = rbac_snapshot();
    s.lists[ResourceKind::ServiceAccounts].push_back(
        object_row(ResourceKind::ServiceAccounts, "api-gateway", "production", Json::object()));
    s.lists[ResourceKind::Roles].push_back(object_row(
        ResourceKind::Roles, "api-gateway-config-reader", "production",
        {{"rules",
          {{{"apiGroups", {""}}, {"resources", {"configmaps"}}, {"resourceNames", {"api-gateway-config"}},
            {"verbs", {"get", "watch", "list"}}}}}}));
    // No binding refers to this role. It serves the second half of the test, where its six
    // resources need more room than one line has.
    s.lists[ResourceKind::Roles].push_back(object_row(
        ResourceKind::Roles, "workload-reader", "production",
        {{"rules",
          {{{"apiGroups", {""}},
            {"resources", {"pods", "services", "endpoints", "persistentvolumeclaims", "serviceaccounts", "events"}},
            {"verbs", {"get", "list", "watch"}}}}}}));
    s.lists[ResourceKind::RoleBindings].push_back(
        object_row(ResourceKind::RoleBindings, "api-gateway-config", "production",
                   binding("Role", "api-gateway-config-reader",
                           {{{"kind", "ServiceAccount"}, {"name", "api-gateway"}, {"namespace", "production"}}})));
    struct Case {
        gui::Size size;
        bool via_beneath;
        bool list_narrowed;
    };
    // At 900 the sidebar goes first (the rows ask more than the page has beside it), so the list keeps its width.
    for (const Case& c : {Case{{1440, 900}, false, false}, Case{{900, 700}, true, false}}) {
        SCOPED_TRACE(std::to_string(int(c.size.width)));
        auto w = open_page(s, c.size);
        act([](Workspace& x, auto& cx) {
            select_permission_entry(x, cx, subject_focus({SubjectKind::ServiceAccount, "api-gateway", "production"}));
        });
        w.draw();
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/rbac-rule-" + std::to_string(int(c.size.width)) + ".png");
        const DrawnTexts row = texts_inside(w, "perm-rule");
        ASSERT_FALSE(row.texts.empty()) << w.dump();
        std::string words;
        const gui::FrameNode* via = nullptr;
        float cells_bottom = row.box.top();
        for (const gui::FrameNode* n : row.texts) {
            EXPECT_EQ(n->shown, n->text) << "cut";
            EXPECT_FALSE(n->truncated) << n->text;
            EXPECT_GE(n->bounds.left(), row.box.left() - 0.5f) << n->text;
            EXPECT_LE(n->bounds.right(), row.box.right() + 0.5f) << n->text;
            for (const gui::FrameNode* m : row.texts)
                if (m != n) {
                    EXPECT_FALSE(n->bounds.intersects(m->bounds)) << n->text << " over " << m->text;
                }
            words += n->text + " ";
            // VIA is known by its text: "api-gateway-config →" in its own column, "via …" when
            // stacked. Texts before it in frame order are the row's cells, and their lowest edge
            // is what VIA is measured against.
            if (n->text.starts_with("api-gateway-config \u2192") || n->text.starts_with("via ")) via = n;
            else if (!via) cells_bottom = std::max(cells_bottom, n->bounds.bottom());
        }
        for (const char* part : {"configmaps", "[api-gateway-config]", "get,", "watch,", "list", "production"})
            EXPECT_NE(words.find(part), std::string::npos) << part << " in " << words;
        EXPECT_NE(words.find("api-gateway-config-reader"), std::string::npos) << words;
        ASSERT_TRUE(via) << words;
        // One comparison serves both cases: VIA starts below the cells when stacked and beside
        // them when wide, so its result must equal via_beneath.
        EXPECT_EQ(via->bounds.top() >= cells_bottom - 0.5f, c.via_beneath) << words;
        EXPECT_EQ(w.find("col-grip-permissions-effective/VIA").has_value(), !c.via_beneath)
            << "VIA's header goes with it";
        const auto list = w.bounds("perm-list");
        ASSERT_TRUE(list);
        EXPECT_EQ(list->size.width < 289.5f, c.list_narrowed) << list->size.width;
        // The list's names stay whole: it gives up only what its rows leave.
        for (const gui::FrameNode* n : texts_inside(w, "perm-list").texts) EXPECT_EQ(n->shown, n->text);

        // The role's own rules: short of room they wrap between words, never cut.
        act([](Workspace& x, auto& cx) {
            set_permissions_mode(x, cx, true);
            select_permission_entry(x, cx, role_focus("Role", "workload-reader", "production"));
        });
        w.draw();
        const std::string resources = "pods, services, endpoints, persistentvolumeclaims, serviceaccounts, events";
        std::string drawn;
        for (const gui::FrameNode* n : texts_inside(w, "perm-detail").texts) {
            // Wrapped text is drawn as one node per piece. Pieces of the resource list are picked
            // out as substrings of it, and those under four bytes are ignored because they could
            // match by chance.
            if (n->text.size() < 4 || resources.find(n->text) == std::string::npos) continue;
            EXPECT_EQ(n->shown, n->text);
            EXPECT_FALSE(n->truncated) << n->text;
            drawn += (drawn.empty() ? "" : " ") + n->text;
        }
        // Joined with spaces, the pieces must give the whole list again, so a lost, repeated or
        // reordered word fails here.
        EXPECT_EQ(drawn, resources);
    }
}

// The list takes what its names ask from the detail's slack (1440), and a
// narrow window collapses the sidebar first (760): SCOPE keeps its word, and
// no text of the detail runs past its edge without an ellipsis.
TEST_F(PermissionsPageTest, TheListAndDetailShareTheRoomByWhatTheyHold) {
    kube::ClusterSnapshot s = rbac_snapshot();
    s.lists[ResourceKind::ServiceAccounts].push_back(
        object_row(ResourceKind::ServiceAccounts, "api-gateway", "production", Json::object()));
    s.lists[ResourceKind::Roles].push_back(object_row(
        ResourceKind::Roles, "api-gateway-config-reader", "production",
        {{"rules",
          {{{"apiGroups", {""}}, {"resources", {"configmaps"}}, {"resourceNames", {"api-gateway-config"}},
            {"verbs", {"get", "watch", "list"}}}}}}));
    s.lists[ResourceKind::RoleBindings].push_back(
        object_row(ResourceKind::RoleBindings, "api-gateway-config", "production",
                   binding("Role", "api-gateway-config-reader",
                           {{{"kind", "ServiceAccount"}, {"name", "api-gateway"}, {"namespace", "production"}}})));
    s.lists[ResourceKind::ClusterRoleBindings].push_back(
        object_row(ResourceKind::ClusterRoleBindings, "cluster-admin", std::nullopt,
                   binding("ClusterRole", "admin", {{{"kind", "Group"}, {"name", "system:masters"}}})));
    struct Case {
        gui::Size size;
        PermissionsFocus selected;
        bool sidebar;
    };
    // The wide case keeps the sidebar and the two at 760 lose it; between them they cover a role
    // and an account with long names and the admin role.
    for (const Case& c : {Case{{1440, 900}, role_focus("Role", "api-gateway-config-reader", "production"), true},
                          Case{{760, 600}, subject_focus({SubjectKind::ServiceAccount, "api-gateway", "production"}), false},
                          Case{{760, 600}, role_focus("ClusterRole", "admin", std::nullopt), false}}) {
        SCOPED_TRACE(std::to_string(int(c.size.width)) + " " + c.selected.name);
        auto w = open_page(s, c.size);
        act([&](Workspace& x, auto& cx) {
            // Mode before selection: the other way round, the change of mode would clear the entry
            // just selected.
            set_permissions_mode(x, cx, focus_is_role(c.selected));
            select_permission_entry(x, cx, c.selected);
        });
        t->advance(milliseconds(400));
        w.draw();
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/rbac-room-" + std::to_string(int(c.size.width)) + "-" +
                             c.selected.name + ".png");
        EXPECT_EQ(w.find("sidebar-pane").has_value(), c.sidebar);
        // Whole names are asked for in the wide case alone; at 760 the list is allowed to shorten
        // them.
        for (const gui::FrameNode* n : texts_inside(w, "perm-list").texts)
            if (c.sidebar && (n->text.starts_with("api-gateway") || n->text == "production")) {
                EXPECT_EQ(n->shown, n->text) << "the detail leaves room for the list's names";
            }
        const DrawnTexts detail = texts_inside(w, "perm-detail");
        ASSERT_FALSE(detail.texts.empty()) << w.dump();
        // Passing the right edge is accepted for a text marked as truncated, which then shows an
        // ellipsis instead of being clipped.
        for (const gui::FrameNode* n : detail.texts)
            EXPECT_TRUE(n->bounds.right() <= detail.box.right() + 0.5f || n->truncated) << n->text << " clipped";
        // Has no effect for the cases whose first rule row holds no "production", such as the
        // cluster-wide admin role.
        for (const gui::FrameNode* n : texts_inside(w, "perm-rule").texts)
            if (n->text == "production") {
                EXPECT_EQ(n->shown, n->text) << "SCOPE keeps its word";
            }
    }
}

// At 760 a role's "Bound to" rows stack (VIA on a line beneath the subject)
// before the list's names shorten, so the Roles list reads whole beside
// cluster-admin; with the sidebar reopened the page is narrower still: the
// list's names shorten by the identifier rule, and no text of the list or
// the detail is drawn past its pane or cut without an ellipsis.
TEST_F(PermissionsPageTest, ANarrowPageStacksItsRowsBeforeTheListsNamesShorten) {
    kube::ClusterSnapshot s = rbac_snapshot();
    s.lists[ResourceKind::Roles].push_back(object_row(
        ResourceKind::Roles, "api-gateway-config-reader", "production",
        {{"rules", {{{"apiGroups", {""}}, {"resources", {"configmaps"}}, {"verbs", {"get"}}}}}}));
    s.lists[ResourceKind::ClusterRoles].push_back(object_row(
        ResourceKind::ClusterRoles, "cluster-admin", std::nullopt,
        {{"rules", {{{"apiGroups", {"*"}}, {"resources", {"*"}}, {"verbs", {"*"}}}}}}));
    // Two subjects of different kinds; the group system:masters is expected in the first row,
    // which is the one examined below.
    s.lists[ResourceKind::ClusterRoleBindings].push_back(
        object_row(ResourceKind::ClusterRoleBindings, "cluster-admin", std::nullopt,
                   binding("ClusterRole", "cluster-admin",
                           {{{"kind", "Group"}, {"name", "system:masters"}},
                            {{"kind", "ServiceAccount"}, {"name", "argocd-server"}, {"namespace", "argocd"}}})));
    const auto admin = role_focus("ClusterRole", "cluster-admin", std::nullopt);
    for (const bool sidebar : {false, true}) {
        SCOPED_TRACE(sidebar ? "sidebar reopened" : "sidebar collapsed");
        auto w = open_page(s, {760, 600});
        act([&](Workspace& x, auto& cx) {
            set_permissions_mode(x, cx, true);
            select_permission_entry(x, cx, admin);
        });
        t->advance(milliseconds(400));
        w.draw();
        ASSERT_FALSE(w.find("sidebar-pane")) << "the page collapses the sidebar first";
        if (sidebar) {
            // Sets the flag directly after the page has collapsed the sidebar, the state a user
            // reaches by opening it again.
            act([](Workspace& x, auto& cx) {
                x.sidebar_visible = true;
                cx.notify();
            });
            // Several frames with time between them, so the pane can open and the page fit itself
            // to the smaller width before anything is measured.
            for (int i = 0; i < 3; ++i) {
                t->advance(milliseconds(200));
                w.draw();
            }
            ASSERT_TRUE(w.find("sidebar-pane")) << "the user may open it again";
        }
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/rbac-stack-760" + (sidebar ? "-sidebar" : "") + ".png");
        // Shared by the role and the subject half. An ASSERT inside a lambda returns from the
        // lambda alone, so the test carries on after a failure here. It measures the latest frame
        // and has to be called after the draw.
        const auto inside_the_panes = [&] {
            const auto page = w.bounds("permissions-page");
            ASSERT_TRUE(page);
            for (const char* pane : {"perm-list", "perm-detail"}) {
                const DrawnTexts drawn = texts_inside(w, pane);
                ASSERT_FALSE(drawn.texts.empty()) << pane << w.dump();
                EXPECT_LE(drawn.box.right(), page->right() + 0.5f) << pane;
                for (const gui::FrameNode* n : drawn.texts) {
                    EXPECT_LE(n->bounds.right(), drawn.box.right() + 0.5f) << n->text << " drawn past " << pane;
                    // shown is the text as drawn, text the full one. Where they differ, the cut
                    // must be visible as an ellipsis.
                    if (n->shown != n->text) {
                        EXPECT_NE(n->shown.find("\u2026"), std::string::npos) << n->text << " cut without an ellipsis";
                    }
                }
            }
        };
        inside_the_panes();
        // Who is bound: each name keeps its distinguishing end, VIA stands beneath it.
        const DrawnTexts row = texts_inside(w, "perm-bound");
        ASSERT_FALSE(row.texts.empty()) << w.dump();
        const gui::FrameNode* name = nullptr;
        const gui::FrameNode* via = nullptr;
        for (const gui::FrameNode* n : row.texts) {
            if (n->text == "system:masters") name = n;
            if (n->text == "via ClusterRoleBinding cluster-admin") via = n;
        }
        ASSERT_TRUE(name && via) << w.dump();
        // The end is what has to survive, so a name cut at its tail, like "system:mas…", would
        // fail.
        EXPECT_TRUE(name->shown.ends_with("asters")) << name->shown;
        EXPECT_GE(via->bounds.top(), name->bounds.bottom() - 0.5f) << "VIA beneath the subject";
        EXPECT_FALSE(w.find("col-grip-permissions-bound/VIA")) << "VIA's header goes with it";
        // The Roles list: whole beside the stacked rows, else shortened with its ends.
        bool listed = false;
        // With the sidebar gone the name must be whole. With it open the name may be cut, but has
        // to end in "reader", the part that tells it from its siblings.
        for (const gui::FrameNode* n : texts_inside(w, "perm-list").texts)
            if (n->text == "api-gateway-config-reader") {
                listed = true;
                if (!sidebar) {
                    EXPECT_EQ(n->shown, n->text) << "the list's names stay whole while the rows can stack";
                } else {
                    EXPECT_TRUE(n->shown.ends_with("reader")) << n->shown;
                }
            }
        EXPECT_TRUE(listed) << w.dump();

        // A subject's rules in the same room.
        act([](Workspace& x, auto& cx) {
            // The same window is reused, so the panes are checked again after the change from a
            // role's table to a subject's.
            set_permissions_mode(x, cx, false);
            select_permission_entry(x, cx, subject_focus({SubjectKind::ServiceAccount, "web", "shop"}));
        });
        w.draw();
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/rbac-stack-760-subject" + (sidebar ? "-sidebar" : "") + ".png");
        EXPECT_FALSE(texts_inside(w, "perm-rule").texts.empty()) << w.dump();
        inside_the_panes();
    }
}

// The demo's api-gateway: at 900×700 its role's names ask more than the page
// has beside the sidebar, so the sidebar collapses and they read whole (at
// 1440 it stays); at 760×600 with the sidebar reopened the subject's badge
// ends inside the pane and a wrapped RESOURCE keeps its words whole.
TEST_F(PermissionsPageTest, TheSidebarGoesBeforeTheNamesAndAWrappedWordStaysWhole) {
    const auto role = role_focus("Role", "api-gateway-config-reader", "production");
    // Gives the text as drawn for the node whose full text matches, or nothing if no such node
    // exists, which keeps "cut" and "not drawn" apart. Both returns name the type because a lambda
    // without a declared return type needs them to agree.
    const auto text_shown = [](const gui::TestWindow& w, std::string_view pane, std::string_view text) {
        for (const gui::FrameNode* n : texts_inside(w, pane).texts)
            if (n->text == text) return std::optional<std::string>(n->shown);
        return std::optional<std::string>();
    };
    for (const gui::Size size : {gui::Size{1440, 900}, gui::Size{900, 700}}) {
        SCOPED_TRACE(std::to_string(int(size.width)));
        auto w = open_page(kube::demo::demo_snapshot(), size);
        act([&](Workspace& x, auto& cx) {
            set_permissions_mode(x, cx, true);
            select_permission_entry(x, cx, role);
        });
        for (int i = 0; i < 3; ++i) {
            t->advance(milliseconds(200));
            w.draw();
        }
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(fmt::format("{}/rbac-role-{}.png", dir, int(size.width)));
        // True at 1440 and false at 900, so one line states both expectations.
        EXPECT_EQ(w.find("sidebar-pane").has_value(), size.width > 1000) << "the sidebar goes first at 900 only";
        for (const auto& [pane, text] : std::vector<std::pair<std::string, std::string>>{
                 {"perm-list", "api-gateway-config-reader"},
                 {"perm-detail", "api-gateway-config-reader"},
                 {"perm-detail", "production"},
                 {"perm-detail", "production/api-gateway"},
                 {"perm-detail", "ServiceAccount"}}) {
            const auto shown = text_shown(w, pane, text);
            ASSERT_TRUE(shown) << pane << " " << text << w.dump();
            EXPECT_EQ(*shown, text) << pane;
        }
    }

    // 760×600: with the sidebar collapsed the wrapped words read whole; reopened, the page cannot hold
    // every floor, so RESOURCE gives way ending in "…" and keeping its end, and nothing lies past the pane.
    for (const bool sidebar : {false, true}) {
        SCOPED_TRACE(sidebar ? "sidebar reopened" : "sidebar collapsed");
        auto w = open_page(kube::demo::demo_snapshot(), {760, 600});
        // No mode is set here: the page opens on the subjects, where this account belongs.
        act([](Workspace& x, auto& cx) {
            select_permission_entry(x, cx, subject_focus({SubjectKind::ServiceAccount, "api-gateway", "production"}));
        });
        t->advance(milliseconds(400));
        w.draw();
        ASSERT_FALSE(w.find("sidebar-pane"));
        if (sidebar) {
            act([](Workspace& x, auto& cx) {
                x.sidebar_visible = true;
                cx.notify();
            });
            for (int i = 0; i < 3; ++i) {
                t->advance(milliseconds(200));
                w.draw();
            }
            ASSERT_TRUE(w.find("sidebar-pane"));
        }
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/rbac-sa-760" + (sidebar ? "-sidebar" : "") + ".png");
        const auto detail = w.bounds("perm-detail");
        const auto badge = w.bounds("perm-detail-badge");
        ASSERT_TRUE(detail && badge) << w.dump();
        EXPECT_LE(badge->right(), detail->right() - 8) << "the badge ends inside the pane's padding";
        const DrawnTexts badge_text = texts_inside(w, "perm-detail-badge");
        // Exactly one text, so front() below is the badge's word.
        ASSERT_EQ(badge_text.texts.size(), 1u) << w.dump();
        const gui::FrameNode& word = *badge_text.texts.front();
        EXPECT_LE(word.bounds.right(), badge->right() + 0.5f);
        // The badge may be cut at its end. Resource names, further down, must keep their ending
        // instead.
        if (word.shown != word.text) {
            EXPECT_TRUE(word.shown.ends_with("\u2026")) << word.shown;
        }
        for (const gui::FrameNode* n : texts_inside(w, "perm-detail").texts)
            EXPECT_LE(n->bounds.right(), detail->right() + 0.5f) << n->text << " drawn past the pane";
        bool resource = false;
        for (const gui::FrameNode* n : texts_inside(w, "perm-rule").texts) {
            // The two words of the RESOURCE cell; other texts of the row are not looked at.
            if (n->text != "configmaps" && n->text != "[api-gateway-config]") continue;
            resource = true;
            if (!sidebar) {
                EXPECT_EQ(n->shown, n->text) << "a wrapped word is not cut";
            } else if (n->shown != n->text) {
                EXPECT_NE(n->shown.find("\u2026"), std::string::npos) << n->shown;
                // The last three bytes must survive the cut: "aps" for configmaps, "ig]" for the
                // bracketed name.
                EXPECT_TRUE(n->shown.ends_with(n->text.substr(n->text.size() - 3))) << n->shown;
            }
        }
        EXPECT_TRUE(resource) << w.dump();
    }
}

// Long names that share their start (controllers' cluster roles, a
// ReplicaSet's accounts) keep what tells them apart in the list and in the
// detail's title; the whole name is one hover away.
TEST_F(PermissionsPageTest, LongSiblingNamesKeepTheirEndsInTheListAndTitle) {
    kube::ClusterSnapshot s = rbac_snapshot();
    const Json rules = {{"rules", {{{"apiGroups", {""}}, {"resources", {"pods"}}, {"verbs", {"get"}}}}}};
    // The two names are the same up to "persistent-volume-", so cut at the tail they would look
    // alike in the list.
    for (const char* name :
         {"system:controller:persistent-volume-binder", "system:controller:persistent-volume-expander"})
        s.lists[ResourceKind::ClusterRoles].push_back(
            object_row(ResourceKind::ClusterRoles, name, std::nullopt, rules));
    for (const char* name : {"checkout-worker-queue-7d9f-abcde", "checkout-worker-queue-7d9f-fghij"}) {
        s.lists[ResourceKind::ServiceAccounts].push_back(
            object_row(ResourceKind::ServiceAccounts, name, "data-platform", Json::object()));
        // The bindings give both accounts a rule, so the detail has a table beside the title.
        s.lists[ResourceKind::RoleBindings].push_back(object_row(
            ResourceKind::RoleBindings, std::string(name) + "-view", "data-platform",
            binding("ClusterRole", "view",
                    {{{"kind", "ServiceAccount"}, {"name", name}, {"namespace", "data-platform"}}})));
    }
    // One case per list. ends[i] is the distinguishing tail of names[i], and names[0] is the entry
    // selected for the title check.
    struct Case {
        bool roles;
        std::vector<std::string> names;
        std::string ends[2];
        PermissionsFocus selected;
    };
    for (const Case& c :
         {Case{true,
               {"system:controller:persistent-volume-binder", "system:controller:persistent-volume-expander"},
               {"binder", "expander"},
               role_focus("ClusterRole", "system:controller:persistent-volume-binder", std::nullopt)},
          Case{false,
               {"checkout-worker-queue-7d9f-abcde", "checkout-worker-queue-7d9f-fghij"},
               {"abcde", "fghij"},
               subject_focus({SubjectKind::ServiceAccount, "checkout-worker-queue-7d9f-abcde", "data-platform"})}}) {
        SCOPED_TRACE(c.names[0]);
        auto w = open_page(s, {900, 700});
        act([&](Workspace& x, auto& cx) {
            set_permissions_mode(x, cx, c.roles);
            select_permission_entry(x, cx, c.selected);
        });
        w.draw();
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/rbac-names-" + (c.roles ? "roles" : "subjects") + ".png");
        // Filled in frame order, which follows the sorted list, so in_list[i] is names[i] and can
        // be checked against ends[i].
        std::vector<const gui::FrameNode*> in_list;
        for (const gui::FrameNode* n : texts_inside(w, "perm-list").texts)
            if (n->text == c.names[0] || n->text == c.names[1]) in_list.push_back(n);
        ASSERT_EQ(in_list.size(), 2u) << w.dump();
        for (std::size_t i = 0; i < 2; ++i) {
            // Confirms that the names really are cut at this width; otherwise the check of their
            // endings would hold without testing anything.
            EXPECT_NE(in_list[i]->shown, in_list[i]->text) << "too long for the list at this width";
            EXPECT_TRUE(in_list[i]->shown.ends_with(c.ends[i])) << in_list[i]->shown;
        }
        const gui::FrameNode* title = nullptr;
        // Takes the first match, since the name may appear again further down in the detail.
        for (const gui::FrameNode* n : texts_inside(w, "perm-detail").texts)
            if (n->text == c.names[0] && !title) title = n;
        ASSERT_TRUE(title) << w.dump();
        EXPECT_TRUE(title->shown.ends_with(c.ends[0])) << "whole, or cut keeping its end: " << title->shown;

        // The pointer has to rest for a while before the tooltip appears, hence the 600 ms. The
        // second name is hovered, which is not the selected one, so its text cannot be taken from
        // the selection.
        w.move_mouse(in_list[1]->bounds.center());
        t->advance(milliseconds(600));
        ASSERT_TRUE(w.find("tooltip")) << w.dump();
        EXPECT_EQ(w.text("tooltip"), c.names[1]);
    }
}

// Dragging a header grip resizes its column in the header and in every row
// of that table at once, and the width is kept for the next start.
TEST_F(PermissionsPageTest, DraggingAGripResizesTheColumnInEveryRow) {
    auto w = open_page(rbac_snapshot());
    // Puts the width store in place before the first drag. It is read back with load() after each
    // one, which shows that the width was saved and not just held in memory.
    t->app().set_global(ColumnWidths::load());
    struct Case {
        PermissionsFocus focus;
        std::string table, column;
        std::size_t rows;
        float dx;  // the grip is on the cell's left edge: leftwards widens
    };
    const auto view = role_focus("ClusterRole", "view", std::nullopt);
    // dns is bound across the cluster, so both rules of view apply, the URL one included: 2 rows.
    // The role's bound table has 3 and its rule table 2. Widths are kept per table and column, so
    // the two VERBS columns do not affect each other.
    for (const Case& c : {Case{subject_focus({SubjectKind::ServiceAccount, "dns", "kube-system"}), "permissions-effective",
                               "VERBS", 2, -40},
                          // SCOPE starts as narrow as its words ("Cluster"): widened, it keeps the new width.
                          Case{view, "permissions-bound", "SCOPE", 3, -20},
                          Case{view, "permissions-rules", "VERBS", 2, -30}}) {
        SCOPED_TRACE(c.table);
        act([&](Workspace& x, auto& cx) {
            set_permissions_mode(x, cx, c.focus.kind == Kind::ClusterRole);
            select_permission_entry(x, cx, c.focus);
        });
        w.draw();
        const std::string grip = "col-grip-" + c.table + "/" + c.column;
        const auto before = column_cell_widths(w, grip);
        // The header's cell plus one per row; an empty result means that the grip was not drawn.
        ASSERT_EQ(before.size(), c.rows + 1) << w.dump();
        for (float width : before) EXPECT_FLOAT_EQ(width, before[0]) << "rows line up with the header";

        const gui::Point at = w.bounds(grip)->center();
        w.drag(at, {at.x + c.dx, at.y}, 4);
        w.draw();
        // A drag starts from the whole-pixel width, and dx is negative, so subtracting it widens:
        // a column of 120 px dragged by -40 ends at 160.
        const float expected = std::round(before[0]) - c.dx;
        EXPECT_FALSE(t->app().global<ColumnWidths>().drag()) << "the release ends the drag";
        EXPECT_EQ(ColumnWidths::load().width(c.table, c.column), expected);
        // Measured again in the new frame, where header and rows must all have taken the same
        // width.
        const auto after = column_cell_widths(w, grip);
        ASSERT_EQ(after.size(), c.rows + 1);
        for (float width : after) EXPECT_FLOAT_EQ(width, expected);
    }
}

}  // namespace
}  // namespace kelmo::app::test
