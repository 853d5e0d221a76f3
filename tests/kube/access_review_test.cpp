// Access reviews on the wire against the loopback API server.
#include <gtest/gtest.h>

#include "core/executor.h"
#include "kube/kube_client.h"
#include "kube/rbac/access_review.h"
#include "support/kube_api_server.h"
#include "api_context.h"

namespace kelmo::kube::rbac {
namespace {

using Json = nlohmann::ordered_json;

// Turns access questions into Kubernetes review requests, sends them to a test server and checks
// the posted JSON as well as the outcome made from the reply. ask() parses the question, builds a
// new client for the fixture's server and blocks until the review ends; last_spec() then reads the
// newest entry of that server's request log. The log and the denial rules sit in api_, which lives
// as long as one test, so a test that counts requests over several questions has to clear the log
// between them.
class AccessReview : public ::testing::Test {
protected:
    std::shared_ptr<KubeClient> client() {
        auto c = KubeClient::create(api_context(api_, "review"), kOrdinaryLimits);
        EXPECT_TRUE(c.ok()) << c.error().chain();
        // The expectation above doesn't leave the function, so a failed create must give null here
        // instead of being dereferenced.
        return c.ok() ? *c : nullptr;
    }
    // Without a subject the question is about the client's own identity and goes out as a self
    // review; with one it goes to the subject review path.
    AccessReviewOutcome ask(std::string_view text, std::optional<RbacSubject> subject = std::nullopt) {
        auto q = parse_access_query(text);
        EXPECT_TRUE(q) << text;
        return core::block_on(review_access_with(client(), *q, std::move(subject)));
    }
    // The spec of the last review the server was sent.
    Json last_spec() {
        auto log = api_.requests();
        EXPECT_FALSE(log.empty());
        // EXPECT lets the function run on, and back() on an empty log would be undefined.
        if (log.empty()) return {};
        auto body = Json::parse(log.back().body);
        // The request carries an empty metadata object and no status, because the status is the
        // server's part of a review.
        EXPECT_EQ(body["metadata"], Json::object());
        EXPECT_FALSE(body.contains("status"));
        return body["spec"];
    }

    test::KubeApiServer api_;
};

TEST_F(AccessReview, BodiesOnTheWire) {
    struct Case {
        const char* question;
        std::optional<RbacSubject> subject;
        const char* path;
        const char* spec;
    };
    // A service account without a namespace falls back to "default", so "bot" becomes
    // system:serviceaccount:default:bot with three groups. A user adds system:authenticated, while
    // a group goes out alone with no user member. The parser also finds the API group: "apps" for
    // deployments, the empty core group for pods.
    const Case cases[] = {
        {"list pods", std::nullopt, "/apis/authorization.k8s.io/v1/selfsubjectaccessreviews",
         R"({"resourceAttributes":{"verb":"list","group":"","resource":"pods"}})"},
        {"get pods/log -n shop", std::nullopt, "/apis/authorization.k8s.io/v1/selfsubjectaccessreviews",
         R"({"resourceAttributes":{"namespace":"shop","verb":"get","group":"","resource":"pods","subresource":"log"}})"},
        {"delete deployments/web --namespace=a", RbacSubject{SubjectKind::ServiceAccount, "bot", std::nullopt},
         "/apis/authorization.k8s.io/v1/subjectaccessreviews",
         R"({"resourceAttributes":{"namespace":"a","verb":"delete","group":"apps","resource":"deployments","name":"web"},
             "user":"system:serviceaccount:default:bot",
             "groups":["system:serviceaccounts","system:serviceaccounts:default","system:authenticated"]})"},
        {"get secrets", RbacSubject{SubjectKind::User, "ann", std::nullopt},
         "/apis/authorization.k8s.io/v1/subjectaccessreviews",
         R"({"resourceAttributes":{"verb":"get","group":"","resource":"secrets"},"user":"ann","groups":["system:authenticated"]})"},
        {"get secrets", RbacSubject{SubjectKind::Group, "ops", std::nullopt},
         "/apis/authorization.k8s.io/v1/subjectaccessreviews",
         R"({"resourceAttributes":{"verb":"get","group":"","resource":"secrets"},"groups":["ops"]})"},
    };
    for (const auto& c : cases) {
        // Several cases share a path, so without this the count of one POST below would include
        // earlier questions.
        api_.clear_log();
        auto outcome = ask(c.question, c.subject);
        EXPECT_EQ(outcome, AccessReviewOutcome(AccessAnswered{true, ""})) << c.question;
        ASSERT_EQ(api_.requests_to("POST", c.path).size(), 1u) << c.question;
        // Json keeps the order of members and compares in that order, so this fixes the order of
        // the spec as well as its values.
        EXPECT_EQ(last_spec(), Json::parse(c.spec)) << c.question;
    }
    // "pods/" never reaches the body as such: the parser drops the slash; a
    // hand-made resource with an empty subresource sends it empty.
    EXPECT_EQ(access_review_body(AccessQuery{"get", "", "pods/", {}, {}}, std::nullopt)["spec"]["resourceAttributes"]["subresource"], "");
}

TEST_F(AccessReview, DenialsByUserAndGroup) {
    api_.deny_user("ann", "delete", "pods");
    // This reaches a service account through the group of its own namespace: bot of "shop" is
    // refused even when asking about namespace x, and bot of "other" is not.
    api_.deny_group("system:serviceaccounts:shop", "get", "secrets");
    api_.deny("create", "deployments.apps");
    const AccessReviewOutcome no{AccessAnswered{false, "denied by the test server"}};
    const AccessReviewOutcome yes{AccessAnswered{true, ""}};
    RbacSubject ann{SubjectKind::User, "ann", std::nullopt};
    RbacSubject bot{SubjectKind::ServiceAccount, "bot", "shop"};
    EXPECT_EQ(ask("delete pods -n a", ann), no);
    // A rule for pods doesn't cover the subresource pods/log.
    EXPECT_EQ(ask("delete pods/log -n a", ann), yes);
    EXPECT_EQ(ask("get secrets", ann), yes);
    EXPECT_EQ(ask("get secrets -n x", bot), no);
    EXPECT_EQ(ask("get secrets", RbacSubject{SubjectKind::ServiceAccount, "bot", "other"}), yes);
    EXPECT_EQ(ask("create deployments"), no);
    // A self review names no user, so the rule for ann doesn't apply.
    EXPECT_EQ(ask("delete pods"), yes);
}

TEST_F(AccessReview, RepliesAndFailures) {
    // A reply without a status counts as not allowed, with an empty reason. In the next reply
    // "allowed" decides even though "denied" is set too.
    EXPECT_EQ(access_review_answer(Json{{"kind", "SelfSubjectAccessReview"}}), (AccessAnswered{false, ""}));
    EXPECT_EQ(access_review_answer(Json{{"status", {{"allowed", true}, {"denied", true}}}}), (AccessAnswered{true, ""}));
    EXPECT_EQ(access_review_answer(Json{{"status", {{"allowed", false}, {"reason", "no"}}}}), (AccessAnswered{false, "no"}));

    api_.fail("POST", "/apis/authorization.k8s.io/v1/subjectaccessreviews", 403,
              "subjectaccessreviews.authorization.k8s.io is forbidden");
    // A refusal to run the review is a failure with the server's message, not an answer of "no".
    auto refused = ask("get pods", RbacSubject{SubjectKind::User, "ann", std::nullopt});
    ASSERT_TRUE(std::holds_alternative<AccessFailed>(refused));
    EXPECT_NE(std::get<AccessFailed>(refused).message.find("subjectaccessreviews.authorization.k8s.io is forbidden"),
              std::string::npos);

    // review_access takes a context name instead of a client; a name that can't be resolved must
    // end as a failure with a text.
    auto missing = core::block_on(review_access("no-such-context-for-review", *parse_access_query("get pods"), std::nullopt));
    ASSERT_TRUE(std::holds_alternative<AccessFailed>(missing));
    EXPECT_FALSE(std::get<AccessFailed>(missing).message.empty());
}

}  // namespace
}  // namespace kelmo::kube::rbac
