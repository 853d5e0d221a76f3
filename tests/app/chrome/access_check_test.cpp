// The "Can I" check on the workspace: the local explanation, the demo
// answer, and reviews against the loopback API server.
#include <gtest/gtest.h>

#include "app/workspace/workspace.h"
#include "kube/kube_client.h"
#include "support/kube_api_server.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using Json = nlohmann::ordered_json;
namespace rbac = kube::rbac;

constexpr const char* kReviews = "/apis/authorization.k8s.io/v1/selfsubjectaccessreviews";
constexpr const char* kSubjectReviews = "/apis/authorization.k8s.io/v1/subjectaccessreviews";

kube::ResourceRow rbac_row(kube::ResourceKind kind, std::string name, std::optional<std::string> ns, Json object) {
    kube::ResourceRow row;
    row.id = name;
    row.name = std::move(name);
    row.ns = std::move(ns);
    row.kind = kind;
    row.object = std::move(object);
    return row;
}

// bot in shop may edit deployments through a role binding; ops read pods cluster-wide.
kube::ClusterSnapshot rbac_snapshot(std::string context) {
    kube::ClusterSnapshot s;
    s.summary.context = std::move(context);
    using K = kube::ResourceKind;
    s.lists[K::Roles].push_back(rbac_row(K::Roles, "edit", "shop",
                                         {{"rules", {{{"apiGroups", {"apps"}}, {"resources", {"deployments"}}, {"verbs", {"*"}}}}}}));
    s.lists[K::ClusterRoles].push_back(rbac_row(K::ClusterRoles, "view", std::nullopt,
                                                {{"rules", {{{"apiGroups", {""}}, {"resources", {"pods"}}, {"verbs", {"get", "list"}}}}}}));
    s.lists[K::RoleBindings].push_back(rbac_row(K::RoleBindings, "editors", "shop",
                                                {{"roleRef", {{"kind", "Role"}, {"name", "edit"}}},
                                                 {"subjects", {{{"kind", "ServiceAccount"}, {"name", "bot"}}}}}));
    s.lists[K::ClusterRoleBindings].push_back(rbac_row(K::ClusterRoleBindings, "readers", std::nullopt,
                                                       {{"roleRef", {{"kind", "ClusterRole"}, {"name", "view"}}},
                                                        {"subjects", {{{"kind", "Group"}, {"name", "ops"}}}}}));
    return s;
}

class AccessCheckTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        adjust_deps = [this](WorkspaceDeps& d) {
            d.review_access = [this](std::string, rbac::AccessQuery q, std::optional<rbac::RbacSubject> s) {
                kube::ResolvedContext rc;
                rc.context = "review";
                rc.server = api.url();
                rc.ca_pem = api.ca_pem();
                rc.token = api.token();
                auto c = kube::KubeClient::create(std::move(rc), kube::kOrdinaryLimits);
                return rbac::review_access_with(*c, std::move(q), std::move(s));
            };
        };
    }
    void check(std::string text, std::optional<rbac::RbacSubject> subject = std::nullopt) {
        act([&](Workspace& x, auto& cx) {
            x.kb.can_i_text = std::move(text);
            x.start_access_check(cx, std::move(subject));
        });
    }
    bool wait_answered() {
        return t->run_until([&] { return read().kb.access_check && !read().kb.access_check->checking; });
    }
    std::size_t reviews() { return api.requests_to("POST", kReviews).size() + api.requests_to("POST", kSubjectReviews).size(); }

    kelmo::test::KubeApiServer api;
};

TEST_F(AccessCheckTest, DemoClusterAnswersLocally) {
    [[maybe_unused]] auto w = open();
    act([](Workspace& x, auto& cx) {
        x.select_context(cx, 2);
        x.snapshot = rbac_snapshot("demo");
        // Without it the page's default selection (the service account bot) is asked about.
        x.kb.permissions_focus = PermissionsFocus{PermissionsFocus::Kind::You, std::nullopt, {}};
    });
    check("delete pods -n shop");
    ASSERT_TRUE(read().kb.access_check);
    EXPECT_EQ(read().kb.access_check->status, AccessCheckStatus(rbac::AccessAnswered{true, "demo cluster admin"}));
    EXPECT_FALSE(read().kb.access_check->checking);

    check("patch deployments -n shop", rbac::RbacSubject{rbac::SubjectKind::ServiceAccount, "bot", "shop"});
    const auto& c = *read().kb.access_check;
    EXPECT_EQ(c.status, AccessCheckStatus(AccessPending{}));
    EXPECT_FALSE(c.checking) << "the demo cluster never waits for a server";
    EXPECT_EQ(c.local, (AccessExplanation{"RoleBinding shop/editors", "Role edit"}));
    EXPECT_EQ(c.question.group, "apps");

    check("list pods -n x", rbac::RbacSubject{rbac::SubjectKind::User, "ann", std::nullopt});
    EXPECT_FALSE(read().kb.access_check->local);
    check("list pods -n x", rbac::RbacSubject{rbac::SubjectKind::Group, "ops", std::nullopt});
    EXPECT_EQ(read().kb.access_check->local, (AccessExplanation{"ClusterRoleBinding readers", "ClusterRole view"}));
    EXPECT_EQ(reviews(), 0u);
}

TEST_F(AccessCheckTest, BadQuestionsAndRolesSendNothing) {
    [[maybe_unused]] auto w = open();
    check("list pods");
    ASSERT_TRUE(wait_answered());
    check("  list  ");
    EXPECT_FALSE(read().kb.access_check) << "an unparsable question clears the record";

    check("list pods");
    ASSERT_TRUE(wait_answered());
    const auto generation = read().kb.access_review_generation;
    act([](Workspace& x, auto& cx) {
        x.kb.permissions_focus = PermissionsFocus{PermissionsFocus::Kind::ClusterRole, std::nullopt, "view"};
        x.kb.can_i_text = "delete pods";
        x.start_access_check(cx);
    });
    EXPECT_EQ(read().kb.access_review_generation, generation) << "a role cannot be asked";
    EXPECT_EQ(read().kb.access_check->question.verb, "list");
    EXPECT_EQ(reviews(), 2u);
}

TEST_F(AccessCheckTest, ServerAnswersReplaceThePendingStatus) {
    api.deny_user("ann", "delete", "pods");
    [[maybe_unused]] auto w = open();
    act([](Workspace& x, auto&) {
        x.kb.permissions_focus = PermissionsFocus{PermissionsFocus::Kind::User, std::nullopt, "ann"};
    });
    bool checking = false;
    ws.update([&](Workspace& x, gui::Context<Workspace>& cx) {
        x.kb.can_i_text = "delete pods -n shop";
        x.start_access_check(cx);
        checking = x.kb.access_check->checking;
    });
    EXPECT_TRUE(checking) << "waiting for the server";
    ASSERT_TRUE(wait_answered());
    EXPECT_EQ(read().kb.access_check->status,
              AccessCheckStatus(rbac::AccessAnswered{false, "denied by the test server"}));
    auto sent = Json::parse(api.requests_to("POST", kSubjectReviews).at(0).body);
    EXPECT_EQ(sent["spec"]["user"], "ann");

    api.fail("POST", kSubjectReviews, 403, "subjectaccessreviews.authorization.k8s.io is forbidden", 1);
    check("get pods");
    ASSERT_TRUE(wait_answered());
    const auto* failed = std::get_if<rbac::AccessFailed>(&read().kb.access_check->status);
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->message.find("is forbidden"), std::string::npos) << failed->message;
}

TEST_F(AccessCheckTest, AStaleAnswerIsDropped) {
    api.deny_user("ann", "delete", "pods");
    api.delay("POST", kSubjectReviews, std::chrono::milliseconds(400));
    [[maybe_unused]] auto w = open();
    check("delete pods", rbac::RbacSubject{rbac::SubjectKind::User, "ann", std::nullopt});
    check("get pods");
    ASSERT_TRUE(wait_answered());
    EXPECT_EQ(read().kb.access_check->question.verb, "get");
    EXPECT_EQ(read().kb.access_check->status, AccessCheckStatus(rbac::AccessAnswered{true, ""}));
    // The slow first answer arrives later and changes nothing.
    ASSERT_TRUE(t->run_until([&] { return api.requests_to("POST", kSubjectReviews).size() == 1; }));
    t->run_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(read().kb.access_check->question.verb, "get");
    EXPECT_EQ(read().kb.access_check->status, AccessCheckStatus(rbac::AccessAnswered{true, ""}));
}

}  // namespace
}  // namespace kelmo::app::test
