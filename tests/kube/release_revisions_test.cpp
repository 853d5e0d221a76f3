// Stored Helm revisions on the test API server: the selector, which Secrets
// belong to a release, newest first, and guarded record updates.
#include <gtest/gtest.h>

#include "api_context.h"
#include "core/base64.h"
#include "core/task.h"
#include "kube/helm_ops/release_revisions.h"
#include "kube/helm_release.h"
#include "kube/kube_client.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// A null version leaves the field out, which is how a record without one is made.
Json record(std::string name, Json version, std::string status = "superseded") {
    Json r = {{"name", std::move(name)},
              {"namespace", "shop"},
              {"info", {{"status", std::move(status)}, {"description", "Upgrade complete"}}},
              {"chart", {{"metadata", {{"name", "web"}, {"version", "1.0.0"}}}}}};
    if (!version.is_null()) r["version"] = std::move(version);
    return r;
}

// A storage Secret of a record under a name and labels of the test's choice.
Json stored(const Json& rec, std::string name, std::string release = "web", std::string type = "helm.sh/release.v1") {
    // The Secret's name, label and type are independent of the record inside, so they can
    // contradict it. The encoded payload gets base64 on top because Secret data is carried that
    // way.
    return {{"apiVersion", "v1"},
            {"kind", "Secret"},
            {"metadata", {{"name", std::move(name)}, {"namespace", "shop"},
                          {"labels", {{"owner", "helm"}, {"name", std::move(release)}}}}},
            {"type", std::move(type)},
            {"data", {{"release", core::base64_encode(*encode_release_payload(rec))}}}};
}

std::vector<std::int64_t> versions(const std::vector<StoredRevision>& revisions) {
    std::vector<std::int64_t> out;
    for (const auto& r : revisions) out.push_back(r.revision.version);
    return out;
}

TEST(ReleaseRevisions, WhichSecretsBelongAndTheirOrder) {
    EXPECT_EQ(release_label_selector("web"), "owner=helm,name=web");
    // The label and type are right, so only the payload that cannot be decoded can rule this one
    // out.
    auto bad_payload = stored(record("web", 9), "bad");
    bad_payload["data"]["release"] = "not base64 !!";
    const auto list = release_revisions_from_secrets(
        {stored(record("web", 3), "v3"), stored(record("web", 1), "v1"), stored(record("web2", 4), "other"),
         stored(record("web", 2), "v2a"), stored(record("web", 7), "opaque", "web", "Opaque"), bad_payload,
         stored(record("web", 2), "v2b"), stored(record("web", Json()), "none"), stored(record("web", -1), "neg")},
        "web");
    // Six of nine Secrets remain. other falls out because its record is named web2 despite the
    // label web, opaque because of its type, and bad because of its payload. A record without a
    // version reads as 0 and so comes before -1.
    EXPECT_EQ(versions(list), (std::vector<std::int64_t>{3, 2, 2, 1, 0, -1}));
    EXPECT_EQ(list[1].revision.secret_name, "v2a") << "equal versions keep the listed order";
    EXPECT_EQ(list[2].revision.secret_name, "v2b");
    // The Secret travels with its decoded revision, since update_release_record needs it for the
    // write.
    EXPECT_EQ(list[0].secret["metadata"]["name"], "v3");
}

TEST(ReleaseRevisions, ListAndGuardedUpdateOnTheServer) {
    test::KubeApiServer api;
    // Added out of order, so the newest-first listing cannot come from the order of storing.
    for (int v : {3, 1, 2}) api.add(*release_secret(record("web", v, v == 3 ? "deployed" : "superseded"), {}));
    api.add(stored(record("web2", 1), "sh.helm.release.v1.web2.v1", "web"));  // labelled web, named web2
    api.add(*release_secret(record("api", 1), {}));
    auto client = *KubeClient::create(api_context(api, "test"), kOrdinaryLimits);

    auto listed = core::block_on(list_release_revisions(client, "shop", "web"));
    ASSERT_TRUE(listed) << listed.error().chain();
    // The web2 record carries the label web and passes the selector; it is dropped by the name
    // inside the record.
    EXPECT_EQ(versions(*listed), (std::vector<std::int64_t>{3, 2, 1}));
    const auto list_requests = api.requests_to("GET", "/api/v1/namespaces/shop/secrets");
    ASSERT_FALSE(list_requests.empty());
    // The selector goes out percent-encoded: = as %3D and the comma as %2C.
    EXPECT_NE(list_requests.back().target.find("labelSelector=owner%3Dhelm%2Cname%3Dweb"), std::string::npos)
        << list_requests.back().target;
    // A release without revisions is an empty list and not an error.
    EXPECT_TRUE(core::block_on(list_release_revisions(client, "shop", "nothing"))->empty());

    // A write over the listed copy succeeds and stamps whole seconds.
    Json changed = (*listed)[0].revision.release;
    set_release_status(changed, "superseded");
    // The Secret passed along is the copy that was listed, while the new status is only in
    // changed. This write alters the stored Secret, which is what makes the same copy stale for
    // the next attempt.
    ASSERT_TRUE(core::block_on(update_release_record(client, "shop", (*listed)[0].secret, changed)));
    const auto now_stored = api.object("v1", "Secret", "shop", "sh.helm.release.v1.web.v3");
    ASSERT_TRUE(now_stored);
    // A missing label gives an empty text, so the check below fails instead of the lookup
    // throwing.
    const std::string stamp = (*now_stored)["metadata"]["labels"].value("modifiedAt", "");
    ASSERT_FALSE(stamp.empty());
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
    EXPECT_EQ((*now_stored)["metadata"]["labels"]["status"], "superseded");

    // The same stale copy again: refused, and the stored Secret stays.
    auto stale = core::block_on(update_release_record(client, "shop", (*listed)[0].secret, changed));
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message(), "updating release record sh.helm.release.v1.web.v3");
    // The whole object is compared, so a refused write may not leave even a new time stamp behind.
    EXPECT_EQ(api.object("v1", "Secret", "shop", "sh.helm.release.v1.web.v3"), now_stored);

    // A record release_secret refuses fails before any request.
    const auto puts = api.requests_to("PUT", "/api/v1/namespaces/shop/secrets/sh.helm.release.v1.web.v3").size();
    Json nameless = changed;
    nameless.erase("name");
    EXPECT_FALSE(core::block_on(update_release_record(client, "shop", (*listed)[0].secret, nameless)));
    EXPECT_EQ(api.requests_to("PUT", "/api/v1/namespaces/shop/secrets/sh.helm.release.v1.web.v3").size(), puts);
}

}  // namespace
}  // namespace kelmo::kube
