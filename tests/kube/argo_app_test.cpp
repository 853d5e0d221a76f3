/*
 * Feeds small Application objects to the Argo CD summary and row code and checks what comes out.
 * Most inputs leave fields out, set them to null or give them the wrong type, because the
 * fallbacks are the main subject. summarize_argo_app reads the JSON into a summary, argo_app_row
 * turns the same JSON into table cells and conditions, and the summary's tone() ranks operation,
 * health and sync. The tests share no state and need no cluster.
 */
#include "kube/argo_app.h"

#include <gtest/gtest.h>

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

TEST(ArgoSummary, EmptyObjectDefaults) {
    auto s = summarize_argo_app(Json::object());
    EXPECT_EQ(s.id, "argo--");
    EXPECT_EQ(s.project, "default");
    EXPECT_EQ(s.target_revision, "HEAD");
    EXPECT_EQ(s.source_kind, ArgoSourceKind::Directory);
    EXPECT_EQ(s.sync, ArgoSyncStatus::Unknown);
    EXPECT_EQ(s.health, ArgoHealthStatus::Unknown);
    EXPECT_FALSE(s.automated);
    // One check covers five optional fields: any that were filled from an empty object would make
    // it fail.
    EXPECT_FALSE(s.operation_phase || s.last_activity || s.appset_owner || s.tracked_parent || s.message);
}

TEST(ArgoSummary, SourcesRevisionsAndRepos) {
    // The null source gives way to the first entry of sources. Its empty chart is ignored, but an
    // empty helm object is enough to make it a Helm source.
    auto s = summarize_argo_app(Json::parse(R"({"spec":{"source":null,"sources":[{"repoURL":"git@github.com:acme/shop.git","chart":"","helm":{},"path":"charts/x"},{}]},
        "status":{"sync":{"revision":"","revisions":["0123456789abcdef0123"]}}})"));
    EXPECT_EQ(s.source_kind, ArgoSourceKind::Helm);
    EXPECT_EQ(s.source_path, "charts/x");
    EXPECT_EQ(s.repo, "acme/shop");
    // The empty revision is skipped for the first of revisions, whose 20 hex digits are cut to 7.
    EXPECT_EQ(s.revision, "0123456");
    struct Rev {
        const char* rev;
        const char* shown;
    };
    // Only a text that looks like a commit hash is shortened: 12 hex digits are cut, while 11
    // digits, or 12 characters with a "g" among them, stay whole.
    for (auto r : {Rev{"abcdef012345", "abcdef0"}, {"abcdef01234", "abcdef01234"}, {"abcdef01234g", "abcdef01234g"}, {"main", "main"}})
        EXPECT_EQ(short_revision(Json{{"status", {{"sync", {{"revision", r.rev}}}}}}), r.shown);
    struct Repo {
        const char* url;
        const char* name;
    };
    // Scheme, user, closing slash and every .git ending go, then the last two parts remain. The
    // colon of the short SSH form separates parts like a slash, so a lone repository name is shown
    // with its host.
    for (auto r : {Repo{"https://github.com/acme/shop.git/", "acme/shop"}, {"ssh://git@github.com/acme/shop.git.git", "acme/shop"},
                   {"git@host:repo.git", "host/repo"}, {"https://charts.example.com/stable", "charts.example.com/stable"},
                   {"", ""}, {"https://a/b/c/d", "c/d"}})
        EXPECT_EQ(short_repo_name(r.url), r.name) << r.url;
}

TEST(ArgoSummary, PhasesOwnersParentsMessages) {
    auto phase = [](const char* json) { return summarize_argo_app(Json::parse(json)).operation_phase; };
    // A pending operation object wins over the result of the previous one, so a finished
    // "Succeeded" reads as Running.
    EXPECT_EQ(phase(R"({"operation":{},"status":{"operationState":{"phase":"Succeeded"}}})"), std::optional<std::string>("Running"));
    // A phase that succeeded needs no mention and is left empty; a failed one is kept, and a null
    // operation counts as none.
    EXPECT_EQ(phase(R"({"status":{"operationState":{"phase":"Succeeded"}}})"), std::nullopt);
    EXPECT_EQ(phase(R"({"operation":null,"status":{"operationState":{"phase":"Failed"}}})"), std::optional<std::string>("Failed"));
    auto s = summarize_argo_app(Json::parse(R"({"metadata":{"ownerReferences":[{"kind":"Other","name":"x"},{"kind":"ApplicationSet"}],
        "annotations":{"argocd.argoproj.io/tracking-id":":x"},"labels":{"app.kubernetes.io/instance":"root"}},
        "spec":{"destination":{"server":"https://10.0.0.1:6443"}},
        "status":{"conditions":[{"type":"X"}],"health":{"message":"hm"},"reconciledAt":"2020-01-01T00:00:00Z",
        "resources":[{"kind":"Application","group":"other.io","name":"a"},{"kind":"Application","group":"argoproj.io","name":"b"}]}})"));
    // The owner of another kind is passed over. An ApplicationSet without a name still counts as
    // an owner, so the result is an empty text and not an absent value.
    EXPECT_EQ(s.appset_owner, std::optional<std::string>(""));
    // The tracking id has nothing before its colon, so the instance label supplies the parent.
    EXPECT_EQ(s.tracked_parent, std::optional<std::string>("root"));
    // The condition has no message, and the health message "hm" does not step in for it.
    EXPECT_EQ(s.message, std::nullopt);
    EXPECT_EQ(s.dest_cluster, "10.0.0.1");
    // A child app must be of the argoproj.io group, though resources of both groups are counted
    // below.
    EXPECT_EQ(s.child_apps, std::vector<std::string>{"b"});
    EXPECT_EQ(s.resource_count, 2u);
    EXPECT_TRUE(s.last_activity.has_value());
    auto bad_finish = summarize_argo_app(Json::parse(R"({"status":{"operationState":{"finishedAt":"yesterday"},"reconciledAt":"2020-01-01T00:00:00Z"}})"));
    // A finish time that cannot be read is not replaced by the valid reconciledAt.
    EXPECT_FALSE(bad_finish.last_activity.has_value());
}

TEST(ArgoRow, CellsConditionsAndTone) {
    auto bare = argo_app_row(Json::parse(R"({"metadata":{"name":"a","labels":{"n":1,"z":"1","b":"2"}}})"));
    EXPECT_EQ(bare.status, "Unknown");
    EXPECT_EQ(bare.cells[0], "default");
    EXPECT_EQ(bare.cells[3], "");
    EXPECT_EQ(bare.cells[4], "/");
    // A label whose value is not text keeps its key with an empty value, and the order of the
    // object is kept.
    EXPECT_EQ(bare.labels, (TextPairs{{"n", ""}, {"z", "1"}, {"b", "2"}}));
    EXPECT_EQ(bare.conditions.size(), 2u);
    auto in_cluster = argo_app_row(Json::parse(R"({"spec":{"destination":{"server":"https://kubernetes.default.svc","namespace":"guestbook"}},
        "status":{"conditions":[{"type":"A","message":"m"},{"type":"B"}]},"metadata":{"creationTimestamp":"2024-01-01T00:00:00+02:00"}})"));
    // The cluster's own API address is left out, so the destination shows only the namespace.
    EXPECT_EQ(in_cluster.cells[4], "guestbook");
    // Two conditions are there for any app, as the bare one shows, and the two listed in status
    // follow them. Those carry no status of their own and get "True".
    ASSERT_EQ(in_cluster.conditions.size(), 4u);
    EXPECT_EQ(in_cluster.conditions[3].status, "True");
    EXPECT_EQ(in_cluster.created, 1704060000);  // 2023-12-31T22:00:00Z

    auto tone = [](const char* phase, ArgoHealthStatus h, ArgoSyncStatus s) {
        ArgoAppSummary a;
        if (phase) a.operation_phase = phase;
        a.health = h;
        a.sync = s;
        return a.tone();
    };
    using H = ArgoHealthStatus;
    using S = ArgoSyncStatus;
    // A running operation outranks health and sync, and a failed one makes even a healthy app
    // degraded.
    EXPECT_EQ(tone("Running", H::Healthy, S::OutOfSync), AppTone::Progressing);
    EXPECT_EQ(tone("Failed", H::Healthy, S::Synced), AppTone::Degraded);
    // Health is judged before sync, so a missing app is not shown as merely out of sync.
    EXPECT_EQ(tone(nullptr, H::Missing, S::OutOfSync), AppTone::Missing);
    EXPECT_EQ(tone(nullptr, H::Suspended, S::Synced), AppTone::Other);
    EXPECT_EQ(tone(nullptr, H::Healthy, S::OutOfSync), AppTone::OutOfSync);
    EXPECT_EQ(tone("Terminating", H::Degraded, S::Synced), AppTone::Degraded);
    // Phases are matched with their exact case, so "running" has no effect.
    EXPECT_EQ(tone("running", H::Healthy, S::Synced), AppTone::Healthy);
}

}  // namespace
}  // namespace kelmo::kube
