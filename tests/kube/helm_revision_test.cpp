/*
 * Reads release records into HelmRevision values, composes a rollback record from two others,
 * rewrites a record's status, and checks the made-up history used for demo data. The record tests
 * start from hand-written JSON and compare dumps or key lists wherever the order of keys matters,
 * since ordered_json keeps insertion order. The demo tests pass generated records through the same
 * manifest reader and check their times against the clock or against a time handed in.
 */
#include "kube/helm_revision.h"

#include <gtest/gtest.h>

#include <chrono>

#include "kube/demo/demo_constants.h"
#include "kube/demo/demo_release_history.h"
#include "kube/demo/demo_snapshot.h"
#include "kube/resource_row.h"
#include "kube/catalog/age_text.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// Lists the keys in stored order, so a comparison fails on a misplaced key as well as on a missing
// one.
std::vector<std::string> keys_of(const Json& obj) {
    std::vector<std::string> keys;
    for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(HelmRevisionTest, SummaryReadsFieldsAndDefaultsIllTypedOnes) {
    struct Case {
        const char* record;
        // Name and version joined by a dash. An empty version leaves the bare name, "web", and a
        // missing name leaves nothing, even when a version is there.
        std::string chart;
        // Only an integer that fits 64 signed bits counts. 3.5, the string "3" and
        // 9223372036854775808, one above the largest such value, read as 0, while -2 is kept as it
        // stands.
        std::int64_t version;
        // False both for text that is no timestamp ("soon") and for a value that is no string (7).
        bool has_time;
    } cases[] = {
        {R"({"version":4,"chart":{"metadata":{"name":"web","version":"1.2.0"}},
             "info":{"last_deployed":"2024-05-01T10:00:00.5+02:00"}})", "web-1.2.0", 4, true},
        {R"({"version":3.5,"chart":{"metadata":{"name":"web","version":""}},"info":{"last_deployed":"soon"}})",
         "web", 0, false},
        {R"({"version":"3","chart":{"metadata":{"version":"1.2.0"}},"info":{"last_deployed":7}})", "", 0, false},
        {R"({"version":9223372036854775808})", "", 0, false},
        {R"({"version":-2})", "", -2, false},
        {R"([1,2])", "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        Json record = Json::parse(c.record);
        auto rev = HelmRevision::from_release(record, "sh.helm.release.v1.web.v4");
        EXPECT_EQ(rev.chart, c.chart);
        EXPECT_EQ(rev.version, c.version);
        EXPECT_EQ(rev.last_deployed.has_value(), c.has_time);
        // The Secret's name comes from the argument, not from the record, so it is set even when
        // the record is an array.
        EXPECT_EQ(rev.secret_name, "sh.helm.release.v1.web.v4");
        // The record is kept whole beside the summary, whatever its type.
        EXPECT_EQ(rev.release, record);
    }
    auto full = HelmRevision::from_release(
        Json::parse(R"({"info":{"status":"deployed","description":"Upgrade complete",
                               "last_deployed":"2024-05-01T10:00:00.5+02:00"},
                        "chart":{"metadata":{"name":"web","appVersion":"2.0"}}})"),
        "");
    EXPECT_EQ(full.status, "deployed");
    EXPECT_EQ(full.description, "Upgrade complete");
    EXPECT_EQ(full.app_version, "2.0");
    // The offset is applied and the fraction kept: 10:00:00.5 at +02:00 is 08:00:00.500 in UTC.
    EXPECT_EQ(core::format_rfc3339(*full.last_deployed), "2024-05-01T08:00:00.500Z");
    // A number and a null both read as empty text, the same as an absent member.
    auto odd = HelmRevision::from_release(Json::parse(R"({"info":{"status":1,"description":null}})"), "");
    EXPECT_EQ(odd.status, "");
    EXPECT_EQ(odd.description, "");
}

TEST(HelmRevisionTest, RollbackRecordTakesTargetContentAndCurrentIdentity) {
    Json current = Json::parse(R"({"version":7,"hooks":[],"name":"web","namespace":"shop",
        "chart":{"c":"new"},"config":{"v":"new"},
        "info":{"status":"deployed","first_deployed":"2024-01-01T00:00:00Z","notes":"new notes"}})");
    Json target = Json::parse(R"({"name":"other","labels":{"l":"1"},"hooks":[{"events":["post-rollback"]}],
        "manifest":"---\nkind: Service\n","config":{"v":"old"},"chart":{"c":"old"},"version":3,
        "info":{"notes":"old notes","status":"superseded"}})");
    Json out = rollback_release_record(current, target, "2026-12-18T14:00:00.000000000+01:00");
    // The order of keys is fixed by the function: "current" starts with its version and "target"
    // has its labels before its hooks, yet neither order shows in the result.
    EXPECT_EQ(keys_of(out), (std::vector<std::string>{"name", "namespace", "chart", "config", "manifest", "hooks",
                                                     "labels", "info", "version"}));
    // Name and namespace follow the running release, so the target's "other" is ignored; chart,
    // config, manifest, hooks and labels follow the target.
    EXPECT_EQ(out["name"], "web");
    EXPECT_EQ(out["namespace"], "shop");
    EXPECT_EQ(out["chart"], target["chart"]);
    EXPECT_EQ(out["config"], target["config"]);
    EXPECT_EQ(out["hooks"], target["hooks"]);
    EXPECT_EQ(out["labels"], target["labels"]);
    // One above the current revision, 7 + 1, and not above the target's 3: a rollback adds a
    // revision to the history instead of reusing an old number.
    EXPECT_EQ(out["version"], 8);
    // The info block mixes three sources: first_deployed from the current record, notes and the
    // number in the description from the target, and last_deployed from the argument, copied
    // without reformatting. The status is the pending one, so a later step has to set the final
    // status.
    EXPECT_EQ(out["info"].dump(),
              R"({"first_deployed":"2024-01-01T00:00:00Z","last_deployed":"2026-12-18T14:00:00.000000000+01:00",)"
              R"("deleted":"","description":"Rollback to 3","status":"pending-rollback","notes":"old notes"})");

    // Missing keys on either side: only info and version remain.
    Json bare = rollback_release_record(Json::parse(R"({"info":{}})"), Json::parse(R"("not a record")"), "t");
    // An absent version counts as 0 on both sides, which gives version 0 + 1 = 1 and "Rollback to
    // 0". A target that is a plain string is treated as a record without keys.
    EXPECT_EQ(bare.dump(), R"({"info":{"first_deployed":"","last_deployed":"t","deleted":"",)"
                           R"("description":"Rollback to 0","status":"pending-rollback","notes":""},"version":1})");
}

TEST(HelmRevisionTest, SetStatusKeepsKeyPlacesAndIgnoresRecordsWithoutInfo) {
    Json record = Json::parse(R"({"info":{"status":"deployed","description":"old","notes":"n"},"version":2})");
    // Without a description argument the old description stays.
    set_release_status(record, "superseded");
    EXPECT_EQ(record.dump(), R"({"info":{"status":"superseded","description":"old","notes":"n"},"version":2})");
    set_release_status(record, "failed", "boom");
    EXPECT_EQ(record["info"].dump(), R"({"status":"failed","description":"boom","notes":"n"})");

    Json no_status = Json::parse(R"({"info":{"notes":"n"}})");
    set_release_status(no_status, "deployed", "Rollback to 2");
    // Keys that are absent are appended, status before description; those already present keep
    // their place, as the dumps above show.
    EXPECT_EQ(keys_of(no_status["info"]), (std::vector<std::string>{"notes", "status", "description"}));

    // An info member that is no object, a record without one and a record that is an array stay as
    // they were: no info block is created to hold the status.
    for (const char* text : {R"({"info":"x"})", R"({"version":1})", R"([])"}) {
        Json r = Json::parse(text);
        set_release_status(r, "superseded");
        EXPECT_EQ(r, Json::parse(text)) << text;
    }
}

TEST(HelmRevisionTest, HookEventsAndManifestSkipIllTypedParts) {
    Json record = Json::parse(R"({"hooks":[{"events":["pre-rollback",1,"post-rollback"]},"plain",{"name":"x"},
                                          {"events":"pre-delete"},{"events":["pre-rollback"]}],
                                  "manifest":"---\nkind: Service\n"})");
    // Events are joined in hook order and repeats are kept, so "pre-rollback" appears twice. The
    // number among the events is passed over alone; a hook that is a string, has no events, or has
    // a string for its events adds nothing.
    EXPECT_EQ(release_hook_events(record),
              (std::vector<std::string>{"pre-rollback", "post-rollback", "pre-rollback"}));
    EXPECT_EQ(release_manifest(record), "---\nkind: Service\n");
    EXPECT_TRUE(release_hook_events(Json::parse(R"({"hooks":{"events":["x"]}})")).empty());
    EXPECT_EQ(release_manifest(Json::parse(R"({"manifest":5})")), "");
    EXPECT_EQ(release_manifest(Json::parse(R"("manifest")")), "");
}

TEST(DemoReleaseHistoryTest, MakesOneRecordPerRevisionNewestFirst) {
    using namespace std::chrono;
    // The history is dated from the clock when no time is passed, so the readings before and after
    // the call bound the time it used.
    const auto before = system_clock::now();
    auto history = demo::demo_release_history("prom", "monitoring", "kube-prometheus-stack-65.1.1", "v0.77.1", 12);
    const auto after = system_clock::now();
    ASSERT_EQ(history.size(), 12u);
    const Json& first_info = history[0].release["info"];
    for (std::size_t i = 0; i < history.size(); ++i) {
        const auto& rev = history[i];
        // Newest first: index 0 is revision 12 and index 11 is revision 1.
        const std::int64_t r = 12 - std::int64_t(i);
        SCOPED_TRACE(r);
        EXPECT_EQ(rev.version, r);
        EXPECT_EQ(rev.status, r == 12 ? "deployed" : "superseded");
        EXPECT_EQ(rev.description, r == 1 ? "Install complete" : "Upgrade complete");
        EXPECT_EQ(rev.chart, "kube-prometheus-stack-65.1.1");
        EXPECT_EQ(rev.app_version, "v0.77.1");
        // Generated revisions have no Secret behind them, so the name stays empty.
        EXPECT_EQ(rev.secret_name, "");
        EXPECT_EQ(rev.release["info"]["first_deployed"], first_info["first_deployed"]);
        EXPECT_EQ(rev.release["chart"]["values"]["replicaCount"], 1);
        // The replica count cycles with the revision: 12 gives 1, 11 gives 3, 10 gives 2. The
        // chart's default stays at 1, so the override can differ from it.
        EXPECT_EQ(rev.release["config"]["replicaCount"], (r % 3) + 1);
        auto first = core::parse_rfc3339(rev.release["info"]["first_deployed"].get<std::string>());
        ASSERT_TRUE(first && rev.last_deployed);
        // Revision r lies r steps of 61 hours after the shared first_deployed time, so even
        // revision 1 is 61 hours past it.
        EXPECT_EQ(*rev.last_deployed - *first, hours(61) * r);
    }
    const Json& newest = history[0].release;
    EXPECT_EQ(keys_of(newest), (std::vector<std::string>{"name", "namespace", "version", "info", "chart", "config",
                                                        "manifest"}));
    EXPECT_EQ(keys_of(newest["info"]),
              (std::vector<std::string>{"first_deployed", "last_deployed", "status", "description", "notes"}));
    const std::string stamp = newest["info"]["last_deployed"].get<std::string>();
    // UTC is written as a numeric offset, not as "Z".
    EXPECT_EQ(stamp.substr(stamp.size() - 6), "+00:00");
    // Revision 12 is 732 hours after the base time: 12 hours after now.
    EXPECT_GE(*history[0].last_deployed, time_point_cast<nanoseconds>(before) + hours(12));
    EXPECT_LE(*history[0].last_deployed, time_point_cast<nanoseconds>(after) + hours(12));

    const std::string registry(demo::kChartRegistry);
    // The chart text is split back into name and version. The name holds dashes itself, so here
    // the cut falls at the last one: "kube-prometheus-stack" and "65.1.1".
    EXPECT_EQ(newest["chart"].dump(),
              R"({"metadata":{"name":"kube-prometheus-stack","version":"65.1.1","appVersion":"v0.77.1"},)"
              R"("values":{"replicaCount":1,"image":{"repository":")" + registry +
                  R"(/kube-prometheus-stack","tag":"v0.77.1","pullPolicy":"IfNotPresent"},)"
                  R"("service":{"type":"ClusterIP","port":80},"resources":{}}})");
    EXPECT_EQ(newest["config"].dump(), R"({"replicaCount":1,"service":{"type":"LoadBalancer"}})");
    EXPECT_EQ(newest["info"]["notes"],
              "prom is running in monitoring.\n\nGet the application URL:\n"
              "  kubectl -n monitoring port-forward svc/prom 8080:80\n");
    // The manifest shows the config's LoadBalancer, not the ClusterIP of the chart's default
    // values, and its replica count agrees with the config's 1 for revision 12.
    EXPECT_EQ(release_manifest(newest),
              "---\n# Source: kube-prometheus-stack/templates/service.yaml\napiVersion: v1\nkind: Service\n"
              "metadata:\n  name: prom\n  labels:\n    app.kubernetes.io/name: kube-prometheus-stack\nspec:\n"
              "  type: LoadBalancer\n  ports:\n    - port: 80\n      targetPort: http\n---\n"
              "# Source: kube-prometheus-stack/templates/deployment.yaml\napiVersion: apps/v1\nkind: Deployment\n"
              "metadata:\n  name: prom\nspec:\n  replicas: 1\n  template:\n    spec:\n      containers:\n"
              "        - name: kube-prometheus-stack\n          image: " +
                  registry + "/kube-prometheus-stack:v0.77.1\n");
}

// The Release tab beside the Helm table: the history's deployed revision is
// as old as the row's Updated cell says, for every demo release.
TEST(DemoReleaseHistoryTest, DeployedRevisionIsAsOldAsTheRow) {
    using namespace std::chrono;
    const auto snap = demo::demo_snapshot();
    const auto& rows = snap.rows(ResourceKind::HelmReleases);
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Passing this time pins the newest revision to the row's creation time. Without it the
        // dates count from the clock, which puts a revision 12 half a day ahead of now.
        const auto at = system_clock::time_point(seconds(row.created));
        // The cells are read by position: chart, app version and revision in 0 to 2, and the age
        // in 4. Reordering the table's columns breaks this call.
        const auto history = demo::demo_release_history(row.name, *row.ns, row.cells[0], row.cells[1],
                                                        std::stoll(row.cells[2]), at);
        ASSERT_EQ(history.size(), std::size_t(std::stoll(row.cells[2])));
        const HelmRevision& deployed = history.front();
        EXPECT_EQ(deployed.status, "deployed");
        ASSERT_TRUE(deployed.last_deployed);
        // The row holds whole seconds, so both sides are cut to seconds before they are compared.
        EXPECT_EQ(time_point_cast<seconds>(*deployed.last_deployed), time_point_cast<seconds>(at));
        EXPECT_LE(*deployed.last_deployed, system_clock::now()) << "kube-prometheus-stack's revision 12 too";
        // The age is worked out from the timestamp text in the record, so this covers the written
        // form as well as the parsed time.
        EXPECT_EQ(age_text(read_timestamp(deployed.release["info"]["last_deployed"].get<std::string>())).text, row.cells[4]);
        // Earlier revisions stay 61 hours apart, before it.
        EXPECT_EQ(*history.front().last_deployed - *history.back().last_deployed, hours(61) * (history.size() - 1));
    }
}

TEST(DemoReleaseHistoryTest, ChartWithoutDashAndLowRevisions) {
    auto plain = demo::demo_release_history("app", "default", "standalone", "1.0", 2);
    ASSERT_EQ(plain.size(), 2u);
    // With no dash to split at, the whole text is the name and the version is empty, and the
    // summary adds no trailing dash.
    EXPECT_EQ(plain[0].chart, "standalone");
    EXPECT_EQ(plain[0].release["chart"]["metadata"]["version"], "");
    const std::string manifest(release_manifest(plain[0].release));
    EXPECT_NE(manifest.find("# Source: standalone/templates/service.yaml\n"), std::string::npos);
    EXPECT_NE(manifest.find("# Source: standalone/templates/deployment.yaml\n"), std::string::npos);
    EXPECT_NE(manifest.find("  replicas: 3\n"), std::string::npos);  // revision 2

    auto first = demo::demo_release_history("app", "default", "cert-manager-v1.16.1", "v1.16.1", 1);
    ASSERT_EQ(first.size(), 1u);
    // A single revision is both the newest and the first, so it is deployed and still described as
    // an install.
    EXPECT_EQ(first[0].status, "deployed");
    EXPECT_EQ(first[0].description, "Install complete");
    EXPECT_EQ(first[0].release["chart"]["metadata"]["name"], "cert-manager");
    EXPECT_EQ(first[0].release["chart"]["metadata"]["version"], "v1.16.1");

    // A revision below 1 still lists revision 1, which then is not the deployed one.
    auto none = demo::demo_release_history("app", "default", "x-1", "1", 0);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].version, 1);
    EXPECT_EQ(none[0].status, "superseded");
}

}  // namespace
}  // namespace kelmo::kube
