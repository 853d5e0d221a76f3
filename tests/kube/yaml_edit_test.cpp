// YAML edits on the cluster: the editable text, the checks before anything
// is sent, and the PUT replacement against the test API server (beside
// kubectl replace where it is installed).
#include <gtest/gtest.h>

#include <fstream>

#include "action_fixture.h"
#include "core/task.h"
#include "kube/actions/yaml_edit.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kWeb = R"(
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop, labels: {app: web}}
spec: {replicas: 2}
status: {readyReplicas: 2}
)";

std::string error_of(const ValidateResult& r) {
    const auto* e = std::get_if<ApplyError>(&r);
    return e ? e->message : "(valid)";
}

TEST(YamlEdit, TextAndValidation) {
    const auto object = Json::parse(R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"c","managedFields":[{}],
        "uid":"u"},"data":{"a":"1"},"status":{"x":1}})");
    EXPECT_EQ(edit_yaml_text(object), "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: c\n  uid: u\ndata:\n  a: '1'\n");

    const EditIdentity web{"apps/v1", "Deployment", "web", "shop"};
    struct Case {
        std::string text;
        std::optional<EditIdentity> expected;
        std::string message;
    } cases[] = {
        {"a: [1", std::nullopt, "YAML: "},
        {"- a\n- b\n", std::nullopt, "YAML must be a single object"},
        {"kind: X\nmetadata: {name: a}\n", std::nullopt, "apiVersion is missing"},
        {"apiVersion: v1\nmetadata: {name: a}\n", std::nullopt, "kind is missing"},
        {"apiVersion: v1\nkind: X\nmetadata: {name: 7}\n", std::nullopt, "metadata.name is missing"},
        {"apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: api}\n", web,
         "Kind and name can't change while editing (expected Deployment web)"},
        {"apiVersion: apps/v1\nkind: StatefulSet\nmetadata: {name: web}\n", web,
         "Kind and name can't change while editing (expected Deployment web)"},
        {"apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web, namespace: prod}\n", web,
         "Namespace can't change while editing"},
        {"apiVersion: apps/v2\nkind: Deployment\nmetadata: {name: web}\n", web, "(valid)"},  // apiVersion is not compared
        // A second document is refused; empty ones around the object are not.
        {"apiVersion: v1\nkind: X\nmetadata: {name: a}\n---\napiVersion: v1\nkind: X\nmetadata: {name: b}\n",
         std::nullopt, "YAML must be a single document (this text holds 2)"},
        {"apiVersion: v1\nkind: X\nmetadata: {name: a}\n---\nextra\n", std::nullopt,
         "YAML must be a single document (this text holds 2)"},
        {"apiVersion: v1\nkind: X\nmetadata: {name: a}\n---\nb: [1\n", std::nullopt, "YAML: "},
        {"---\napiVersion: v1\nkind: X\nmetadata: {name: a}\n---\n", std::nullopt, "(valid)"},
        {"---\n---\napiVersion: v1\nkind: X\nmetadata: {name: a}\n...\n", std::nullopt, "(valid)"},
        {"---\n---\n", std::nullopt, "YAML must be a single object"},
    };
    for (const auto& c : cases) {
        const auto got = error_of(validate_edit(c.text, c.expected));
        EXPECT_TRUE(got.starts_with(c.message)) << c.text << " -> " << got;
    }
}

using YamlReplace = ActionServerTest;

TEST_F(YamlReplace, FetchAndReplace) {
    api_.load(kWeb);
    auto text = core::block_on(fetch_edit_yaml(context_, "shop", "web", ResourceKind::Deployments, false, Json()));
    ASSERT_TRUE(text) << text.error().chain();
    EXPECT_TRUE(text->starts_with("apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n")) << *text;
    EXPECT_EQ(text->find("status"), std::string::npos);
    auto valid = validate_edit(*text, std::nullopt);
    const auto identity = std::get<ValidatedEdit>(valid).identity;

    auto same = core::block_on(replace_object(context_, *text, identity, false));
    EXPECT_EQ(std::get<ApplyOutcome>(same), ApplyOutcome::Unchanged);
    const auto puts = api_.requests_to("PUT", "/apis/apps/v1/namespaces/shop/deployments/web");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].target, "/apis/apps/v1/namespaces/shop/deployments/web?fieldManager=kelmo-ide");

    std::string edited = *text;
    edited.replace(edited.find("replicas: 2"), 11, "replicas: 5");
    auto applied = core::block_on(replace_object(context_, edited, identity, false));
    EXPECT_EQ(std::get<ApplyOutcome>(applied), ApplyOutcome::Applied);
    const auto live = *api_.object("apps/v1", "Deployment", "shop", "web");
    EXPECT_EQ(live["spec"]["replicas"], 5);
    EXPECT_EQ(live["status"]["readyReplicas"], 2) << "the status stays the server's";

    auto stale = core::block_on(replace_object(context_, edited, identity, false));  // the old resourceVersion
    ASSERT_TRUE(std::holds_alternative<ApplyError>(stale));
    EXPECT_EQ(std::get<ApplyError>(stale).kind, ApplyErrorKind::Conflict);
    EXPECT_NE(std::get<ApplyError>(stale).message.find("the object has been modified"), std::string::npos);

    api_.clear_log();
    auto renamed = core::block_on(replace_object(context_, "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: api}\n",
                                                 identity, false));
    EXPECT_EQ(std::get<ApplyError>(renamed).message, "Kind and name can't change while editing (expected Deployment web)");
    EXPECT_TRUE(api_.requests().empty()) << "nothing is sent for a refused text";
    std::string two = edited;
    two.replace(two.find("replicas: 5"), 11, "replicas: 7");
    auto doubled = core::block_on(replace_object(
        context_, two + "---\napiVersion: v1\nkind: ConfigMap\nmetadata: {name: extra, namespace: shop}\n", identity, false));
    ASSERT_TRUE(std::holds_alternative<ApplyError>(doubled));
    EXPECT_EQ(std::get<ApplyError>(doubled), (ApplyError{ApplyErrorKind::Invalid, "YAML must be a single document (this text holds 2)"}));
    EXPECT_TRUE(api_.requests().empty()) << "not even the first document is sent";
    EXPECT_EQ((*api_.object("apps/v1", "Deployment", "shop", "web"))["spec"]["replicas"], 5);
    auto demo = core::block_on(replace_object("nowhere", edited, identity, true));
    EXPECT_EQ(std::get<ApplyOutcome>(demo), ApplyOutcome::DemoValidated);

    // Without a namespace and without an expected identity: "default".
    api_.load("apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c, namespace: default}\ndata: {a: '1'}\n");
    auto bare = core::block_on(replace_object(context_, "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c, extra: 1}\ndata: {a: '2'}\n",
                                              std::nullopt, false));
    EXPECT_EQ(std::get<ApplyOutcome>(bare), ApplyOutcome::Applied);
    const auto put = api_.requests_to("PUT", "/api/v1/namespaces/default/configmaps/c");
    ASSERT_EQ(put.size(), 1u);
    EXPECT_FALSE(Json::parse(put[0].body)["metadata"].contains("extra")) << "unknown metadata keys are dropped";

    auto unknown = core::block_on(replace_object(context_, "apiVersion: v1\nkind: Widget\nmetadata: {name: w}\n",
                                                 std::nullopt, false));
    EXPECT_EQ(std::get<ApplyError>(unknown).kind, ApplyErrorKind::Other);
    auto helm = core::block_on(fetch_edit_yaml(context_, "shop", "r", ResourceKind::HelmReleases, false, Json()));
    EXPECT_EQ(helm.error().message(), "Helm Releases can't be edited");
    auto demo_text = core::block_on(fetch_edit_yaml("nowhere", "shop", "web", ResourceKind::Deployments, true,
                                                    Json::parse(R"({"kind":"Deployment","status":{}})")));
    EXPECT_EQ(*demo_text, "kind: Deployment\n");
}

TEST_F(YamlReplace, SameAnswersAsKubectlReplace) {
    test::KubeApiServer twin;
    twin.load(kWeb);
    api_.load(kWeb);
    auto text = core::block_on(fetch_edit_yaml(context_, "shop", "web", ResourceKind::Deployments, false, Json()));
    ASSERT_TRUE(text);
    std::string edited = *text;
    edited.replace(edited.find("replicas: 2"), 11, "replicas: 3");
    {
        std::ofstream(dir_ + "/web.yaml") << edited;
    }
    auto replaced = kubectl_on(twin, {"replace", "--validate=false", "-f", dir_ + "/web.yaml"});
    if (!replaced) GTEST_SKIP() << "kubectl is not installed";
    ASSERT_EQ(replaced->exit_code, 0) << replaced->err;
    auto ours = core::block_on(replace_object(context_, edited, std::nullopt, false));
    EXPECT_EQ(std::get<ApplyOutcome>(ours), ApplyOutcome::Applied);
    EXPECT_EQ(twin.requests_to("PUT", "/apis/apps/v1/namespaces/shop/deployments/web").size(), 1u) << "kubectl PUTs too";
    EXPECT_EQ((*twin.object("apps/v1", "Deployment", "shop", "web"))["spec"],
              (*api_.object("apps/v1", "Deployment", "shop", "web"))["spec"]);

    // The same stale text again: both get the 409.
    auto stale = kubectl_on(twin, {"replace", "--validate=false", "-f", dir_ + "/web.yaml"});
    EXPECT_NE(stale->exit_code, 0);
    EXPECT_NE(stale->err.find("the object has been modified"), std::string::npos) << stale->err;
    auto ours_stale = core::block_on(replace_object(context_, edited, std::nullopt, false));
    EXPECT_EQ(std::get<ApplyError>(ours_stale).kind, ApplyErrorKind::Conflict);
}

}  // namespace
}  // namespace kelmo::kube
