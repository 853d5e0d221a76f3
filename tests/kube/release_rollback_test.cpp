// Manifest objects, API resolution and rollback of a Helm release on the test
// API server: the new revision's statuses, the merge patch, creates, removals
// kept by policy, refusals, hooks handed to helm, a failed patch, and a
// Deployment whose apps version changed between revisions.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "api_context.h"
#include "core/task.h"
#include "kube/helm_ops/manifest_objects.h"
#include "kube/helm_ops/object_api.h"
#include "kube/helm_ops/release_revisions.h"
#include "kube/helm_ops/release_rollback.h"
#include "kube/helm_release.h"
#include "kube/kube_client.h"
#include "support/kubectl_run.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// A manifest splits into YAML documents. Those without a usable object are dropped in silence,
// those with a kind but no identity are errors, and one broken document fails the whole text.
TEST(ManifestObjects, SplitTable) {
    // Three documents give two objects, because the middle one holds nothing but a comment and
    // parses to null.
    auto two = split_manifest("kind: ConfigMap\napiVersion: v1\nmetadata: {name: a}\n---\n# only a comment\n---\n"
                              "kind: Service\napiVersion: v1\nmetadata: {name: b, namespace: ''}\n");
    ASSERT_TRUE(two) << two.error().chain();
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].name, "a");
    // A namespace that is absent and one that is written but empty stay apart: the first leaves
    // the optional unset, the second holds an empty text.
    EXPECT_FALSE((*two)[0].ns);
    EXPECT_EQ((*two)[1].ns, "");
    // A List is unpacked at every depth here: the Pod sits in a List inside a List and still comes
    // out first, in document order. ConfigMapList ends in the same word but stays one object of
    // its own. The plain string and the document with no kind add nothing and raise no error.
    auto lists = split_manifest(
        "kind: List\napiVersion: v1\nitems:\n- {kind: List, apiVersion: v1, items: [{kind: Pod, apiVersion: v1, "
        "metadata: {name: p}}]}\n- {kind: ConfigMap, apiVersion: v1, metadata: {name: c}}\n---\n"
        "kind: ConfigMapList\napiVersion: v1\nmetadata: {name: l}\n---\nplain string\n---\n{apiVersion: v1}\n");
    ASSERT_TRUE(lists) << lists.error().chain();
    std::vector<std::string> names;
    for (const auto& m : *lists) names.push_back(m.kind + "/" + m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Pod/p", "ConfigMap/c", "ConfigMapList/l"}));
    // The first two rows have a kind, so a missing apiVersion or an empty name is reported instead
    // of passed over. In the last three a sound object comes before the broken document; the call
    // still fails, so a caller can't act on half a manifest.
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {"kind: Deployment\nmetadata: {name: web}\n", "manifest object Deployment is missing apiVersion or metadata.name"},
             {"kind: Deployment\napiVersion: apps/v1\nmetadata: {name: ''}\n",
              "manifest object Deployment is missing apiVersion or metadata.name"},
             {"kind: ConfigMap\napiVersion: v1\nmetadata: {name: a}\n---\nkey: [1, 2\n", "manifest is not valid YAML"},
             {"apiVersion: v1\nkind: A\nmetadata: {name: a}\n---\nkey: \"unclosed\n", "manifest is not valid YAML"},
             {"apiVersion: v1\nkind: A\nmetadata: {name: a}\n---\nkey: 'unclosed\nmore: 1\n",
              "manifest is not valid YAML"}}) {
        auto r = split_manifest(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().message(), message);
    }
    // A text without documents is a success with no objects, so a release that renders nothing can
    // still be handled.
    EXPECT_TRUE(split_manifest("")->empty());
}

TEST(ManifestObjects, StampsAndPatches) {
    // The labels are an explicit null, which a template with an empty labels block renders.
    // Stamping has to turn it into an object before it can add a key.
    Json object = {{"metadata", {{"name", "x"}, {"labels", nullptr}}}};
    stamp_release_ownership(object, "web", "shop");
    EXPECT_EQ(object["metadata"]["labels"], (Json{{"app.kubernetes.io/managed-by", "Helm"}}));
    EXPECT_EQ(object["metadata"]["annotations"],
              (Json{{"meta.helm.sh/release-name", "web"}, {"meta.helm.sh/release-namespace", "shop"}}));
    // An object without metadata comes back unchanged; stamping does not invent the block.
    Json bare = {{"kind", "x"}};
    stamp_release_ownership(bare, "web", "shop");
    EXPECT_EQ(bare, (Json{{"kind", "x"}}));

    // The patch compares three sides. replicas goes from 2 to 3 because desired and live differ.
    // paused was in the old manifest and is gone from the desired one, so it becomes null, which
    // in a JSON merge patch deletes the field. status is in neither manifest and is left alone.
    const Json old = {{"spec", {{"replicas", 2}, {"paused", true}}}};
    const Json desired = {{"spec", {{"replicas", 3}}}};
    const Json live = {{"spec", {{"replicas", 2}, {"paused", true}}}, {"status", {{"ready", 1}}}};
    EXPECT_EQ(three_way_merge_patch(&old, desired, &live).dump(), R"({"spec":{"replicas":3,"paused":null}})");
    EXPECT_EQ(three_way_merge_patch(&old, live, &live), Json::object()) << "nothing differs, no empty sub-objects";
    // Without an old manifest nothing shows that the release once set paused, so the field that is
    // only live stays out of the patch.
    EXPECT_EQ(three_way_merge_patch(nullptr, desired, &live).dump(), R"({"spec":{"replicas":3}})");
    // A merge patch can't address single array elements: one changed element, 2 to 3, sends the
    // whole array [1,3].
    const Json containers_live = {{"c", {1, 2}}};
    EXPECT_EQ(three_way_merge_patch(nullptr, Json{{"c", {1, 3}}}, &containers_live).dump(), R"({"c":[1,3]})");
    // A desired value that is no object has no fields to compare and is returned as it is.
    EXPECT_EQ(three_way_merge_patch(nullptr, Json("whole"), &live), Json("whole"));
}

TEST(ObjectApi, SplitsAndIdentities) {
    // The fields of ManifestObject are given by position: apiVersion, kind, name, namespace, then
    // the object itself. Only the first matters for the split.
    auto gvk = [](std::string api_version) {
        return object_group_version_kind({std::move(api_version), "K", "n", std::nullopt, {}});
    };
    EXPECT_EQ(gvk("apps/v1"), (GroupVersionKind{"apps", "v1", "K"}));
    EXPECT_EQ(gvk("v1"), (GroupVersionKind{"", "v1", "K"}));
    // The split is at the first slash, so the rest, "b/c", all lands in the version. A text
    // without a slash is the core group, whose name is empty.
    EXPECT_EQ(gvk("a/b/c"), (GroupVersionKind{"a", "b/c", "K"}));
    // The flag says whether the kind is namespaced. A namespaced object without a namespace of its
    // own takes the release's, here shop.
    const ManifestObject cm{"v1", "ConfigMap", "c", std::nullopt, {}};
    EXPECT_EQ(object_api_target(cm, "shop", true), (ObjectIdentity{"", "ConfigMap", "shop", "c"}));
    // For a cluster-wide kind the namespace is emptied even though the manifest wrote "x";
    // otherwise the same ClusterRole could look like two different objects.
    const ManifestObject role{"rbac.authorization.k8s.io/v1", "ClusterRole", "r", "x", {}};
    EXPECT_EQ(object_api_target(role, "shop", false).ns, "");
    // The identity leaves out the version. Rollback compares the objects of two manifests, and
    // with the version in the identity this Deployment would count as one to create and another to
    // delete.
    EXPECT_EQ(object_api_target({"apps/v1", "Deployment", "w", std::nullopt, {}}, "shop", true),
              object_api_target({"apps/v1beta2", "Deployment", "w", std::nullopt, {}}, "shop", true));
}

// Replies of a broken or hostile server give an answer or nothing, never an exception.
TEST(ObjectApi, RepliesOfTheWrongShape) {
    // The found pair is the resource name for the URL and whether it is namespaced; nullopt means
    // that no entry fits the kind.
    struct Case {
        const char* reply;
        std::optional<std::pair<std::string, bool>> found;
    };
    // Unfit entries are skipped and the search goes on: in the third reply the name 5 is passed
    // over and d2 is taken. A "namespaced" that is missing or no boolean counts as false. A name
    // with a slash, such as deployments/scale, is a subresource and does not stand for the kind.
    for (const Case& c : std::vector<Case>{
             {R"({"resources":[{"kind":"Deployment","name":"deployments","namespaced":true}]})", {{"deployments", true}}},
             {R"({"resources":[{"kind":7,"name":"x"},{"kind":"Deployment","name":"deployments"}]})", {{"deployments", false}}},
             {R"({"resources":[{"kind":"Deployment","name":5},{"kind":"Deployment","name":"d2","namespaced":"yes"}]})",
              {{"d2", false}}},
             {R"({"resources":[{"kind":"Deployment","name":"deployments/scale"},"text",null]})", std::nullopt},
             {R"({"resources":{"kind":"Deployment"}})", std::nullopt},
             {R"(["resources"])", std::nullopt},
             {R"("a text")", std::nullopt},
         }) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(discovered_resource_of_kind(Json::parse(c.reply), "Deployment"), c.found);
    }
    // The name in the server's reply is used only when it is a non-empty string. Every other shape
    // falls back to the name that was sent, so the later status write still has a secret to
    // address.
    const std::string sent = "sh.helm.release.v1.web.v6";
    for (const char* reply : {R"({"metadata":"x"})", R"({"metadata":{"name":6}})", R"({"metadata":{"name":""}})",
                              R"({"metadata":null})", R"([1,2])", R"(null)", R"({})"}) {
        SCOPED_TRACE(reply);
        EXPECT_EQ(created_secret_name(Json::parse(reply), sent), sent);
    }
    EXPECT_EQ(created_secret_name(Json::parse(R"({"metadata":{"name":"given"}})"), sent), "given");
}

// Against the manifest below, the Deployment is in both, the Service is only here, and the
// ConfigMap and the claim are only there. A rollback from that one to this one therefore patches,
// creates, deletes and keeps one object each.
const char* kDeploymentV3 =
    "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\nspec:\n  replicas: 3\n---\n"
    "apiVersion: v1\nkind: Service\nmetadata:\n  name: web\nspec:\n  ports: [{port: 80}]\n";
// The policy is written ' Keep ', with spaces and a capital, and must still count as keep; the
// claim would be deleted otherwise.
const char* kDeploymentV5 =
    "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\nspec:\n  replicas: 2\n  paused: true\n---\n"
    "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: web-extra\ndata: {a: b}\n---\n"
    "apiVersion: v1\nkind: PersistentVolumeClaim\nmetadata:\n  name: data-web\n  annotations:\n"
    "    helm.sh/resource-policy: ' Keep '\n";

// Builds the release document that release_secret packs into a storage secret. The chart version
// and the config follow the revision number, so revision 3 has chart 3.0.0 and v 3, and each
// revision's content can be told apart.
Json record(int version, std::string status, std::string manifest, Json hooks = Json::array()) {
    return {{"name", "web"},
            {"namespace", "shop"},
            {"version", version},
            {"info", {{"status", std::move(status)}, {"description", "Upgrade complete"}}},
            {"chart", {{"metadata", {{"name", "web"}, {"version", std::to_string(version) + ".0.0"}}}}},
            {"config", {{"v", version}}},
            {"manifest", std::move(manifest)},
            {"hooks", std::move(hooks)}};
}

// Each test gets a fresh fixture, so the server starts without releases or objects. The tests fill
// it directly through api.add and then drive the rollback through the client.
class RollbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        client = *KubeClient::create(api_context(api, "test"), kOrdinaryLimits);
    }
    // The secret goes straight into the server's store and not through a request, so the checks on
    // logged POSTs see only what the rollback itself sends.
    void store(int version, const std::string& status, const std::string& manifest, Json hooks = Json::array()) {
        api.add(*release_secret(record(version, status, manifest, std::move(hooks)), {}));
    }
    // Puts the cluster in the state of the revision 5 manifest. The Service is left out on
    // purpose, so a rollback to revision 3 has to create it. The Deployment also has a status that
    // no manifest mentions.
    void live_objects() {
        api.add({{"apiVersion", "apps/v1"}, {"kind", "Deployment"},
                 {"metadata", {{"name", "web"}, {"namespace", "shop"}}},
                 {"spec", {{"replicas", 2}, {"paused", true}}}, {"status", {{"readyReplicas", 2}}}});
        api.add({{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", {{"name", "web-extra"}, {"namespace", "shop"}}}});
        api.add({{"apiVersion", "v1"}, {"kind", "PersistentVolumeClaim"},
                 {"metadata", {{"name", "data-web"}, {"namespace", "shop"}}}});
    }
    // Reads the stored revision back through the client and joins status and description, so that
    // one comparison covers both. A revision that isn't in the list gives "none".
    std::string status_of(int version) {
        auto listed = core::block_on(list_release_revisions(client, "shop", "web"));
        for (const auto& s : *listed)
            if (s.revision.version == version) return s.revision.status + "|" + s.revision.description;
        return "none";
    }
    // The result is one of three: an outcome, an Error, or NeedsHelm when the work must be left to
    // the helm program.
    ReleaseActionResult roll(std::int64_t to) { return core::block_on(rollback_release_with(client, "shop", "web", to)); }

    // Declared before the client, so it is destroyed after it: the fixture lets go of its client
    // while the server still exists.
    test::KubeApiServer api;
    std::shared_ptr<KubeClient> client;
};

TEST_F(RollbackTest, RollsBackAndSettlesTheStatuses) {
    // The target is not the revision just before the current one, so the rollback has to go by
    // number. Revision 4 shares the manifest of 5 and takes no part.
    store(3, "superseded", kDeploymentV3);
    store(4, "superseded", kDeploymentV5);
    store(5, "deployed", kDeploymentV5);
    live_objects();
    const auto result = roll(3);
    const auto* outcome = std::get_if<ReleaseActionOutcome>(&result);
    ASSERT_TRUE(outcome) << (std::holds_alternative<Error>(result) ? std::get<Error>(result).chain() : "helm");
    EXPECT_EQ(outcome->message, "Rolled back web to revision 3");
    EXPECT_EQ(outcome->applied, 2u) << "the Deployment patched, the Service created";
    // Two objects are missing from the target manifest, but only the ConfigMap counts as deleted;
    // the claim is listed under kept.
    EXPECT_EQ(outcome->deleted, 1u);
    EXPECT_EQ(outcome->kept, (std::vector<std::string>{"PersistentVolumeClaim data-web"}));

    // The new revision went in as pending-rollback, labelled createdAt, before any object was touched.
    const auto created = api.requests_to("POST", "/api/v1/namespaces/shop/secrets");
    ASSERT_EQ(created.size(), 1u);
    // The log keeps the body as it was sent, so this shows the status at creation, although the
    // stored secret has moved on to deployed by now. The number 6 is the newest revision, 5, plus
    // one.
    const Json secret = Json::parse(created[0].body);
    EXPECT_EQ(secret["metadata"]["name"], "sh.helm.release.v1.web.v6");
    EXPECT_EQ(secret["metadata"]["labels"]["status"], "pending-rollback");
    EXPECT_TRUE(secret["metadata"]["labels"].contains("createdAt"));
    const auto patches = api.requests_to("PATCH", "/apis/apps/v1/namespaces/shop/deployments/web");
    ASSERT_EQ(patches.size(), 1u);
    // paused is null because revision 5 set it and revision 3 does not. The live status is not in
    // the patch.
    EXPECT_EQ(Json::parse(patches[0].body)["spec"].dump(), R"({"replicas":3,"paused":null})");
    EXPECT_EQ(patches[0].content_type, "application/merge-patch+json");
    EXPECT_NE(patches[0].target.find("fieldManager=helm"), std::string::npos);

    // The old revision is superseded only in its status and keeps its own description; the new one
    // names the revision it went back to.
    EXPECT_EQ(status_of(6), "deployed|Rollback to 3");
    EXPECT_EQ(status_of(5), "superseded|Upgrade complete");
    EXPECT_EQ((*api.object("apps/v1", "Deployment", "shop", "web"))["spec"]["replicas"], 3);
    // The server applied the null as a removal, so the field is gone and not merely set to null.
    EXPECT_FALSE(api.object("apps/v1", "Deployment", "shop", "web")->at("spec").contains("paused"));
    const auto service = api.object("v1", "Service", "shop", "web");
    ASSERT_TRUE(service);
    // A created object carries the ownership annotations. Helm refuses to adopt an existing object
    // that lacks them, so a later helm upgrade depends on this.
    EXPECT_EQ((*service)["metadata"]["annotations"]["meta.helm.sh/release-name"], "web");
    EXPECT_FALSE(api.object("v1", "ConfigMap", "shop", "web-extra"));
    EXPECT_TRUE(api.object("v1", "PersistentVolumeClaim", "shop", "data-web"));
}

TEST_F(RollbackTest, RefusalsWriteNothing) {
    store(3, "superseded", kDeploymentV3);
    // The first document is sound and the second is broken. The target must be parsed in full
    // before anything is written, or the rollback would stop halfway.
    store(4, "superseded", "kind: ConfigMap\napiVersion: v1\nmetadata: {name: a}\n---\nkey: [1, 2\n");
    // The current revision has a pre-upgrade hook, yet the rollback to 4 below ends with the
    // manifest's error and not with a handover to helm.
    store(5, "deployed", kDeploymentV5,
          Json::array({{{"name", "pre"}, {"events", {"pre-upgrade"}}}}));
    auto error_of = [](const ReleaseActionResult& r) {
        return std::holds_alternative<Error>(r) ? std::get<Error>(r).message() : std::string("no error");
    };
    EXPECT_EQ(error_of(roll(9)), "revision 9 of web not found");
    EXPECT_EQ(error_of(roll(4)), "manifest is not valid YAML");
    EXPECT_EQ(error_of(core::block_on(rollback_release_with(client, "shop", "nothing", 1))), "release nothing not found");
    // The log covers all three calls above: none of them got as far as storing a new revision.
    EXPECT_TRUE(api.requests_to("POST", "/api/v1/namespaces/shop/secrets").empty());

    // The newest revision is now pending, and that alone stops the rollback even though its
    // target, 3, is sound. Running two operations at once would let both claim the next revision
    // number.
    store(6, "pending-upgrade", kDeploymentV3);
    EXPECT_EQ(error_of(roll(3)), "another operation (pending-upgrade) is in progress for web");
    // Revision 6 is still stored as pending-upgrade, but 7 is now the newest and the rollback gets
    // past that check. The hook belongs to the current revision, not to target 3, and is still
    // enough to need helm.
    store(7, "deployed", kDeploymentV3, Json::array({{{"events", {"post-rollback"}}}}));
    const auto helm = roll(3);
    ASSERT_TRUE(std::holds_alternative<NeedsHelm>(helm));
    EXPECT_EQ(std::get<NeedsHelm>(helm).text, "web has post-rollback hooks");
    EXPECT_TRUE(api.requests_to("POST", "/api/v1/namespaces/shop/secrets").empty());
}

TEST_F(RollbackTest, AFailedPatchLeavesTheNewRevisionFailed) {
    // Revision 4 is missing from the history. The new number comes from the newest revision, so it
    // is 6 all the same.
    store(3, "superseded", kDeploymentV3);
    store(5, "deployed", kDeploymentV5);
    live_objects();
    // The Deployment is the first object of the target manifest, so the failure comes before the
    // Service is reached and before removals begin.
    api.fail("PATCH", "/apis/apps/v1/namespaces/shop/deployments/web", 422, "spec.replicas: Invalid value");
    const auto result = roll(3);
    ASSERT_TRUE(std::holds_alternative<Error>(result));
    const std::string text = std::get<Error>(result).message();
    EXPECT_TRUE(text.starts_with("Rollback \"web\" failed: updating Deployment web: ")) << text;
    // The whole message is also stored as the description of the failed revision, so the history
    // shows the same reason that the caller got.
    EXPECT_EQ(status_of(6), "failed|" + text);
    EXPECT_EQ(status_of(5), "deployed|Upgrade complete") << "the deployed revision stays";
    EXPECT_FALSE(api.object("v1", "Service", "shop", "web")) << "objects after the failure are not applied";
    EXPECT_TRUE(api.object("v1", "ConfigMap", "shop", "web-extra")) << "nothing is removed";
}

TEST_F(RollbackTest, AFailedStatusWriteAfterAFailedPatchNamesBoth) {
    store(3, "superseded", kDeploymentV3);
    store(5, "deployed", kDeploymentV5);
    live_objects();
    api.fail("PATCH", "/apis/apps/v1/namespaces/shop/deployments/web", 422, "spec.replicas: Invalid value");
    // Marking the new revision as failed reads its secret first, and this makes that read fail.
    // The creation is a POST to the collection and is not affected, so the rollback still reaches
    // the patch.
    api.fail("GET", "/api/v1/namespaces/shop/secrets/sh.helm.release.v1.web.v6", 500, "etcd unavailable");
    const auto result = roll(3);
    ASSERT_TRUE(std::holds_alternative<Error>(result));
    const std::string text = std::get<Error>(result).message();
    // The patch's failure stays in front, as the cause; the failed status write is added after ";
    // " and does not replace it.
    EXPECT_TRUE(text.starts_with("Rollback \"web\" failed: updating Deployment web: ")) << text;
    EXPECT_NE(text.find("; "), std::string::npos) << text;
    EXPECT_NE(text.find("etcd unavailable"), std::string::npos) << text;
}

// An old server lists apps/v1beta2 beside apps/v1; a chart that moved its
// Deployment from one to the other keeps the same object across the rollback.
TEST_F(RollbackTest, ADeploymentWhoseAppsVersionChangedIsPatchedNotDeleted) {
    // kubectl serves as a second client that shares no code with the one under test; the test is
    // skipped where it is not installed.
    auto kubectl = test::find_kubectl();
    if (!kubectl) GTEST_SKIP() << "kubectl is not installed";
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/kelmo-rollback-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const auto config = api.write_kubeconfig(dir + "/config");
    // Runs kubectl against the test server. The exit code is checked with EXPECT because ASSERT
    // returns without a value and can't be used in a lambda that returns text.
    auto run = [&](std::vector<std::string> args) {
        auto r = test::run_kubectl(*kubectl, config, dir, args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    };
    store(1, "superseded", "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\nspec:\n  replicas: 3\n");
    store(2, "deployed", "apiVersion: apps/v1beta2\nkind: Deployment\nmetadata:\n  name: web\nspec:\n  replicas: 2\n");
    api.add({{"apiVersion", "apps/v1"}, {"kind", "Deployment"}, {"metadata", {{"name", "web"}, {"namespace", "shop"}}},
             {"spec", {{"replicas", 2}}}});
    // The uid is read before the rollback. An object that is deleted and created again gets a new
    // one, so the same uid afterwards proves that it was patched in place.
    const std::string uid = run({"-n", "shop", "get", "deployment", "web", "-o", "jsonpath={.metadata.uid}"});
    ASSERT_FALSE(uid.empty());
    // Drops kubectl's own requests, so that the counts below cover the rollback alone.
    api.clear_log();

    const auto result = roll(1);
    const auto* outcome = std::get_if<ReleaseActionOutcome>(&result);
    ASSERT_TRUE(outcome) << (std::holds_alternative<Error>(result) ? std::get<Error>(result).chain() : "helm");
    // One object is applied and none is deleted: both manifests name the same Deployment, under
    // different versions. The patch goes to the target manifest's version, apps/v1.
    EXPECT_EQ(outcome->applied, 1u);
    EXPECT_EQ(outcome->deleted, 0u);
    EXPECT_EQ(api.requests_to("GET", "/apis/apps/v1beta2").size(), 1u) << "the current Deployment is found through discovery";
    const auto patches = api.requests_to("PATCH", "/apis/apps/v1/namespaces/shop/deployments/web");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(Json::parse(patches[0].body)["spec"].dump(), R"({"replicas":3})");
    for (const auto& r : api.requests()) EXPECT_NE(r.method, "DELETE") << r.target;

    EXPECT_EQ(run({"-n", "shop", "get", "deployment", "web", "-o", "jsonpath={.metadata.uid} {.spec.replicas}"}),
              uid + " 3");
    EXPECT_EQ(status_of(3), "deployed|Rollback to 1");
    // The overload with an error code does not throw, so a directory that can't be removed does
    // not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace kelmo::kube
