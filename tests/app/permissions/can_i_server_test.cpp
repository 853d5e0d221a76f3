// The "Can I" checker against the test API server: the Check button sends
// the access review the question asks for, and the server's verdict replaces
// the local one, for the current user and for a service account alike.
#include <gtest/gtest.h>

#include "app/views/permissions/permission_lists.h"
#include "app/workspace/workspace.h"
#include "../workspace/action_engine_fixture.h"

namespace kelmo::app::test {
namespace {

using Json = nlohmann::ordered_json;
using kube::ResourceKind;

constexpr const char* kRbac = R"(
apiVersion: v1
kind: ServiceAccount
metadata: {name: web, namespace: shop}
---
apiVersion: rbac.authorization.k8s.io/v1
kind: ClusterRole
metadata: {name: view}
rules: [{apiGroups: [""], resources: [pods], verbs: [get, list]}]
---
apiVersion: rbac.authorization.k8s.io/v1
kind: RoleBinding
metadata: {name: web-readers, namespace: shop}
roleRef: {apiGroup: rbac.authorization.k8s.io, kind: ClusterRole, name: view}
subjects: [{kind: ServiceAccount, name: web, namespace: shop}]
---
apiVersion: rbac.authorization.k8s.io/v1
kind: ClusterRoleBinding
metadata: {name: nobody}
roleRef: {apiGroup: rbac.authorization.k8s.io, kind: ClusterRole, name: view}
subjects: []
)";

class CanIServerTest : public ActionEngineTest {
protected:
    void SetUp() override {
        ActionEngineTest::SetUp();
        api_.load(kRbac);
        cleared_.push_back(std::make_unique<ScopedEnv>("KELMO_RBAC", nullptr));
        cleared_.push_back(std::make_unique<ScopedEnv>("KELMO_CANI", nullptr));
        adjust_deps = [](WorkspaceDeps& d) {
            const WorkspaceDeps real = default_workspace_deps();
            d.start_load = real.start_load;
            d.review_access = real.review_access;
        };
    }
    // Types the question into the checker's input and presses "Check".
    void check(gui::TestWindow& w, std::string_view question) {
        act([&](Workspace& x, auto&) { x.access_query_input.read().focus_handle().focus(w.window()); });
        w.press("ctrl-a backspace");
        w.type_text(question);
        w.draw();
        w.click("cani-check-btn");
        w.draw();
    }
    bool answered() { return read().kb.access_check && !read().kb.access_check->checking; }
    Json last_review(const char* plural) {
        const auto sent = api_.requests_to("POST", std::string("/apis/authorization.k8s.io/v1/") + plural);
        return sent.empty() ? Json() : Json::parse(sent.back().body);
    }
    std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

TEST_F(CanIServerTest, TheCheckButtonAsksTheServer) {
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Permissions); });
    ASSERT_TRUE(drain_until(*t, [&] { return read().snapshot.lists.contains(ResourceKind::ClusterRoleBindings); }));
    w.draw();

    // The current user: nothing local, the server allows.
    w.click("perm-you");
    w.draw();
    check(w, "delete pods -n shop");
    ASSERT_TRUE(drain_until(*t, [&] { return answered(); }));
    w.draw();
    EXPECT_TRUE(w.has_text("ALLOWED")) << w.dump();
    const Json self = last_review("selfsubjectaccessreviews");
    EXPECT_EQ(self["spec"]["resourceAttributes"].dump(), R"({"namespace":"shop","verb":"delete","group":"","resource":"pods"})");

    // The service account: its RoleBinding grants get at once; delete is the server's to refuse.
    api_.deny_user("system:serviceaccount:shop:web", "delete", "pods");
    w.click("perm-s-ServiceAccount-0");
    w.draw();
    check(w, "get pods -n shop");
    EXPECT_TRUE(w.has_text("ALLOWED")) << "the local grant shows before the server answers";
    EXPECT_TRUE(w.has_text("via RoleBinding shop/web-readers \u2192 ClusterRole view"));
    ASSERT_TRUE(drain_until(*t, [&] { return answered(); }));
    check(w, "delete pods -n shop");
    ASSERT_TRUE(drain_until(*t, [&] { return answered(); }));
    w.draw();
    EXPECT_TRUE(w.has_text("DENIED"));
    EXPECT_TRUE(w.has_text("denied by the test server")) << w.dump();
    const Json subject = last_review("subjectaccessreviews");
    EXPECT_EQ(subject["spec"]["user"], "system:serviceaccount:shop:web");
    EXPECT_EQ(subject["spec"]["groups"],
              (Json{"system:serviceaccounts", "system:serviceaccounts:shop", "system:authenticated"}));
}

// Enter in the question's input asks as the button does.
TEST_F(CanIServerTest, EnterInTheInputAsksTheServer) {
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Permissions); });
    ASSERT_TRUE(drain_until(*t, [&] { return read().snapshot.lists.contains(ResourceKind::ClusterRoleBindings); }));
    w.draw();
    w.click("perm-you");
    w.draw();
    act([&](Workspace& x, auto&) { x.access_query_input.read().focus_handle().focus(w.window()); });
    w.type_text("list deployments -n shop");
    w.press("enter");
    ASSERT_TRUE(drain_until(*t, [&] { return answered(); }));
    w.draw();
    EXPECT_TRUE(w.has_text("ALLOWED")) << w.dump();
    EXPECT_EQ(w.text("cani-echo"), "list deployments.apps -n shop");
    const Json self = last_review("selfsubjectaccessreviews");
    EXPECT_EQ(self["spec"]["resourceAttributes"].dump(),
              R"({"namespace":"shop","verb":"list","group":"apps","resource":"deployments"})");
}

// An answer belongs to the subject it was asked for: the row menu's
// "Permissions" on another service account, and a default selection that a
// reload moves to another subject, show that subject without it.
TEST_F(CanIServerTest, AnAnswerIsShownOnlyBesideItsSubject) {
    api_.load("apiVersion: v1\nkind: ServiceAccount\nmetadata: {name: zeta, namespace: shop}\n");
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Permissions); });
    ASSERT_TRUE(drain_until(*t, [&] { return read().snapshot.lists.contains(ResourceKind::ClusterRoleBindings); }));
    w.draw();
    // web is the default subject; its RoleBinding grants the question.
    check(w, "get pods -n shop");
    ASSERT_TRUE(drain_until(*t, [&] { return answered(); }));
    w.draw();
    ASSERT_TRUE(w.find("cani-answer"));
    EXPECT_TRUE(w.has_text("via RoleBinding shop/web-readers \u2192 ClusterRole view"));

    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::ServiceAccounts); });
    ASSERT_TRUE(drain_until(*t, [&] { return !read().snapshot.rows(ResourceKind::ServiceAccounts).empty(); }));
    std::string zeta;
    for (const auto& r : read().snapshot.rows(ResourceKind::ServiceAccounts))
        if (r.name == "zeta") zeta = r.id;
    ASSERT_FALSE(zeta.empty());
    act([&](Workspace& x, WorkspaceCx& cx) { x.open_row_menu(cx, zeta, 0, gui::Point{300, 200}); });
    w.draw();
    w.click("ctx-kb-perm");
    ASSERT_EQ(read().view, ResourceKind::Permissions);
    w.draw();
    EXPECT_TRUE(w.has_text("zeta"));
    EXPECT_FALSE(w.find("cani-answer")) << "web's verdict drawn beside zeta";

    // Back to the default selection, asked for web; then a reload brings a
    // bound service account that sorts first, and the default moves to it.
    w.click("perm-mode#1");
    w.click("perm-mode#0");
    ASSERT_FALSE(read().kb.permissions_focus);
    check(w, "get pods -n shop");
    ASSERT_TRUE(drain_until(*t, [&] { return answered(); }));
    w.draw();
    ASSERT_TRUE(w.find("cani-answer"));
    api_.load(R"(
apiVersion: v1
kind: ServiceAccount
metadata: {name: api, namespace: shop}
---
apiVersion: rbac.authorization.k8s.io/v1
kind: RoleBinding
metadata: {name: api-readers, namespace: shop}
roleRef: {apiGroup: rbac.authorization.k8s.io, kind: ClusterRole, name: view}
subjects: [{kind: ServiceAccount, name: api, namespace: shop}]
)");
    const auto counter = read().snapshot_counter;
    act([](Workspace& x, WorkspaceCx& cx) { x.load_snapshot(cx); });
    ASSERT_TRUE(drain_until(*t, [&] { return read().snapshot_counter != counter && !read().refresh_in_flight; }));
    w.draw();
    ASSERT_EQ(focus_subject(*effective_permissions_selection(read()))->name, "api");
    EXPECT_FALSE(w.find("cani-answer")) << "web's verdict drawn beside api";
}

}  // namespace
}  // namespace kelmo::app::test