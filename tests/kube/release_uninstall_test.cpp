// Uninstalling a Helm release on the test API server: the delete order, kept
// objects, objects already gone, storage removal newest first, delete hooks
// handed to helm, and a kind the cluster does not serve.
#include <gtest/gtest.h>

#include "api_context.h"
#include "core/task.h"
#include "kube/helm_ops/release_revisions.h"
#include "kube/helm_ops/release_uninstall.h"
#include "kube/helm_release.h"
#include "kube/kube_client.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// The text puts the Deployment before the Service, so a delete in document order would be noticed.
// The two claims differ in their policy: ' Keep ' counts as keep once trimmed and lowercased,
// while keep-me is another value and protects nothing, so scratch is deleted.
const char* kManifest =
    "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web}\n---\n"
    "apiVersion: v1\nkind: Service\nmetadata: {name: web}\n---\n"
    "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: web-config}\n---\n"
    "apiVersion: v1\nkind: PersistentVolumeClaim\nmetadata:\n  name: data-web\n  annotations: {helm.sh/resource-policy: ' Keep '}\n---\n"
    "apiVersion: v1\nkind: PersistentVolumeClaim\nmetadata:\n  name: scratch\n  annotations: {helm.sh/resource-policy: keep-me}\n";

// Builds the release document that release_secret turns into a storage secret. Uninstalling needs
// the manifest, the status and the hooks, so chart and config are left out.
Json record(int version, std::string status, std::string manifest, Json hooks = Json::array()) {
    return {{"name", "web"},
            {"namespace", "shop"},
            {"version", version},
            {"info", {{"status", std::move(status)}, {"description", "Upgrade complete"}}},
            {"manifest", std::move(manifest)},
            {"hooks", std::move(hooks)}};
}

// A live object with just its identity, in the release's namespace; the uninstall addresses
// objects by kind and name and needs no spec.
Json object(const char* api_version, const char* kind, const char* name) {
    return {{"apiVersion", api_version}, {"kind", kind}, {"metadata", {{"name", name}, {"namespace", "shop"}}}};
}

// The server belongs to one test alone. Secrets and objects are put into it directly, so its
// request log holds only what the client sent.
class UninstallTest : public ::testing::Test {
protected:
    void SetUp() override { client = *KubeClient::create(api_context(api, "test"), kOrdinaryLimits); }
    ReleaseActionResult uninstall() { return core::block_on(uninstall_release_with(client, "shop", "web")); }
    // The paths of the DELETE requests in the order they were sent, without the query. A path
    // without '?' stays whole, because find then returns npos.
    std::vector<std::string> deletes() {
        std::vector<std::string> out;
        for (const auto& r : api.requests())
            if (r.method == "DELETE") out.push_back(r.target.substr(0, r.target.find('?')));
        return out;
    }
    // Comes before the client so that it is destroyed after it.
    test::KubeApiServer api;
    std::shared_ptr<KubeClient> client;
};

TEST(UninstallOrder, KindsInTheirOrder) {
    std::vector<ManifestObject> objects;
    // Each name ends in the object's position in the input, so Service2 and Service4 show their
    // original order after sorting.
    for (const char* kind : {"Deployment", "Widget", "Service", "ConfigMap", "Service"})
        objects.push_back({"v1", kind, std::string(kind) + std::to_string(objects.size()), std::nullopt, {}});
    order_for_uninstall(objects);
    std::vector<std::string> names;
    for (const auto& o : objects) names.push_back(o.name);
    // The two Services keep their order among themselves, so the sort is stable. Widget is a kind
    // the order does not know and goes last, after every known kind.
    EXPECT_EQ(names, (std::vector<std::string>{"Service2", "Service4", "Deployment0", "ConfigMap3", "Widget1"}));
}

TEST_F(UninstallTest, DeletesObjectsThenTheStorage) {
    // Two revisions share one manifest. Its objects are deleted once, not once for each revision,
    // while both storage secrets have to go.
    api.add(*release_secret(record(1, "superseded", kManifest), {}));
    api.add(*release_secret(record(2, "deployed", kManifest), {}));
    api.add(object("apps/v1", "Deployment", "web"));
    api.add(object("v1", "Service", "web"));
    api.add(object("v1", "PersistentVolumeClaim", "data-web"));
    api.add(object("v1", "PersistentVolumeClaim", "scratch"));  // the ConfigMap is already gone
    const auto result = uninstall();
    const auto* outcome = std::get_if<ReleaseActionOutcome>(&result);
    ASSERT_TRUE(outcome) << (std::holds_alternative<Error>(result) ? std::get<Error>(result).chain() : "helm");
    EXPECT_EQ(outcome->message, "Uninstalled web");
    // Three are counted: the Service, the Deployment and the claim scratch. A DELETE is sent for
    // the ConfigMap too, but it was already gone, so it is neither an error nor part of the count.
    EXPECT_EQ(outcome->deleted, 3u);
    EXPECT_EQ(outcome->kept, (std::vector<std::string>{"PersistentVolumeClaim data-web"}));
    // The objects go first and the release's secrets last. If an object can't be deleted, the
    // record of the release is then still there for another try. Among the secrets revision 2 goes
    // before revision 1.
    EXPECT_EQ(deletes(), (std::vector<std::string>{
                             "/api/v1/namespaces/shop/services/web",
                             "/apis/apps/v1/namespaces/shop/deployments/web",
                             "/api/v1/namespaces/shop/persistentvolumeclaims/scratch",
                             "/api/v1/namespaces/shop/configmaps/web-config",
                             "/api/v1/namespaces/shop/secrets/sh.helm.release.v1.web.v2",
                             "/api/v1/namespaces/shop/secrets/sh.helm.release.v1.web.v1"}));
    // The current revision is first marked as uninstalling, so an uninstall that breaks off is
    // visible in the history.
    const auto marked = api.requests_to("PUT", "/api/v1/namespaces/shop/secrets/sh.helm.release.v1.web.v2");
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(Json::parse(marked[0].body)["metadata"]["labels"]["status"], "uninstalling");
    const auto objects_delete = api.requests_to("DELETE", "/apis/apps/v1/namespaces/shop/deployments/web");
    ASSERT_EQ(objects_delete.size(), 1u);
    // Background is the propagation policy: the API server removes the Deployment at once and the
    // garbage collector then removes its ReplicaSets and Pods.
    EXPECT_NE(objects_delete[0].body.find("Background"), std::string::npos) << objects_delete[0].body;
    EXPECT_TRUE(api.object("v1", "PersistentVolumeClaim", "shop", "data-web"));
    EXPECT_TRUE(core::block_on(list_release_revisions(client, "shop", "web"))->empty());
}

TEST_F(UninstallTest, HooksRefusalsAndAKindNotServed) {
    // The hook lists three events. post-install has no part in an uninstall and is passed over; of
    // the two delete events the text names post-delete, the one listed first.
    api.add(*release_secret(record(3, "deployed", kManifest,
                                   Json::array({{{"events", {"post-install", "post-delete", "pre-delete"}}}})),
                            {}));
    const auto helm = uninstall();
    ASSERT_TRUE(std::holds_alternative<NeedsHelm>(helm));
    EXPECT_EQ(std::get<NeedsHelm>(helm).text, "web has post-delete hooks");
    // The hooks are checked before anything else happens: no DELETE was sent, and no PUT marked
    // the revision either.
    EXPECT_TRUE(deletes().empty());
    for (const auto& r : api.requests()) EXPECT_NE(r.method, "PUT") << "nothing changed";

    // std::get throws when the result holds anything but an Error, so another outcome fails the
    // test here too.
    EXPECT_EQ(std::get<Error>(core::block_on(uninstall_release_with(client, "shop", "gone"))).message(),
              "release gone not found");

    // Revision 4 has no hooks and is now the newest, so the delete hooks of revision 3 no longer
    // send the work to helm. Its Gadget is in a group that the server does not list, so no path
    // for it can be found.
    api.add(*release_secret(record(4, "deployed",
                                   "apiVersion: example.com/v1\nkind: Gadget\nmetadata: {name: g}\n---\n"
                                   "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: web-config}\n"),
                            {}));
    api.add(object("v1", "ConfigMap", "web-config"));
    const auto failed = uninstall();
    ASSERT_TRUE(std::holds_alternative<Error>(failed));
    EXPECT_TRUE(std::get<Error>(failed).message().starts_with(
        "failed to delete release web: example.com/v1 Gadget is not served by this cluster"))
        << std::get<Error>(failed).message();
    EXPECT_FALSE(api.object("v1", "ConfigMap", "shop", "web-config")) << "the other objects were deleted";
    // After a failure the storage stays. Revision 3 is still stored as deployed, so the status at
    // the front shows that the list starts with the newest revision, 4.
    auto left = core::block_on(list_release_revisions(client, "shop", "web"));
    ASSERT_FALSE(left->empty());
    EXPECT_EQ(left->front().revision.status, "uninstalling");
}

TEST_F(UninstallTest, ANamelessStorageSecretIsPassedOver) {
    api.add(*release_secret(record(2, "deployed", ""), {}));
    // The good entry is taken back from the server, so the made-up list holds it just as the
    // server would send it.
    const auto stored = api.object("v1", "Secret", "shop", "sh.helm.release.v1.web.v2");
    ASSERT_TRUE(stored);
    // A secret that still decodes as revision 1 but has no name. A DELETE built from it would end
    // at .../secrets/, which Kubernetes takes as the collection, and every secret in the namespace
    // would be at risk.
    Json nameless = *release_secret(record(1, "superseded", ""), {});
    nameless["metadata"].erase("name");
    nameless["metadata"]["namespace"] = "shop";
    const Json list = {{"apiVersion", "v1"}, {"kind", "SecretList"}, {"metadata", Json::object()},
                       {"items", Json::array({*stored, nameless})}};
    // Replaces the listing with a fixed answer. The server's own store can't hold a nameless
    // object, so this is how one reaches the client.
    api.answer("GET", "/api/v1/namespaces/shop/secrets", 200, list.dump());
    const auto result = uninstall();
    // The nameless entry does not turn the uninstall into an error; it is left out and the named
    // secret is still removed.
    ASSERT_TRUE(std::holds_alternative<ReleaseActionOutcome>(result))
        << (std::holds_alternative<Error>(result) ? std::get<Error>(result).chain() : "helm");
    EXPECT_EQ(deletes(), (std::vector<std::string>{"/api/v1/namespaces/shop/secrets/sh.helm.release.v1.web.v2"}))
        << "no delete of the whole collection";
}

}  // namespace
}  // namespace kelmo::kube
