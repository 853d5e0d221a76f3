/*
 * Feeds small JSON objects to the row builders and checks the status, cells, summary and other
 * fields that come back, often with members left out so that the defaults show. A helper parses
 * each text and the result goes straight into a builder, so the cases need no cluster, share
 * nothing that changes and can run in any order. Cells are addressed by position, which makes the
 * column order of each kind part of what is pinned here.
 */
#include "kube/kind_rows.h"

#include <gtest/gtest.h>

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
const std::string kDash = "\u2014";

// The ordered type keeps keys as written, so sorted output further down is the builders' work.
// Malformed text throws and ends the test.
Json obj(const char* text) { return Json::parse(text); }

TEST(KindRows, StorageKinds) {
    auto pv = build_pv_row(obj(R"({"metadata":{"name":"v"},"spec":{"capacity":{"storage":"10Gi"},"accessModes":["ReadWriteOnce","ReadOnlyMany"],
        "claimRef":{"namespace":"data","name":"pg-0"}}})"));
    // The object has a claimRef but no status, so Available is a default and is not worked out
    // from the claim.
    EXPECT_EQ(pv.status, "Available");
    EXPECT_EQ(pv.cells[0], "10Gi");
    EXPECT_EQ(pv.cells[1], "ReadWriteOnce,ReadOnlyMany");
    EXPECT_EQ(pv.cells[3], "data/pg-0");
    EXPECT_EQ(build_pv_row(obj(R"({"metadata":{"name":"v"}})")).cells[3], kDash);
    auto pvc = build_pvc_row(obj(R"({"metadata":{"name":"c"}})"));
    EXPECT_EQ(pvc.status, "Pending");
    EXPECT_EQ(pvc.cells[1], kDash);
}

TEST(KindRows, CrdVersionChoice) {
    // The versions list is spliced in as raw JSON; the two braces after it close spec and the
    // object.
    auto crd = [](const char* versions) {
        return build_crd_row(obj((std::string(R"({"metadata":{"name":"x"},"spec":{"group":"g.io","scope":"Namespaced","names":{"kind":"X","plural":"xs"},"versions":)") + versions + "}}").c_str()));
    };
    // The storage flag beats the position in the list, so the second entry wins here. With no flag
    // set the first entry is taken, v1beta1 and not v2, and an empty list falls back to v1.
    EXPECT_EQ(crd(R"([{"name":"v1beta1","storage":false},{"name":"v1","storage":true}])").crd->version, "v1");
    EXPECT_EQ(crd(R"([{"name":"v1beta1","storage":false},{"name":"v2","storage":false}])").crd->version, "v1beta1");
    auto none = crd("[]");
    EXPECT_EQ(none.crd->version, "v1");
    EXPECT_EQ(none.status, "Established");
    EXPECT_TRUE(none.crd->namespaced);
    EXPECT_EQ(none.summary, "g.io/v1");
}

TEST(KindRows, HpaJobAndCronJob) {
    auto hpa = build_hpa_row(obj(R"({"metadata":{"name":"h"}})"));
    EXPECT_EQ(hpa.cells[0], kDash);
    // With neither spec nor status this column still shows numbers, while the one before it shows
    // a dash.
    EXPECT_EQ(hpa.cells[1], "1 / 1");
    struct JobCase {
        const char* status;
        const char* word;
        const char* completions;
    };
    // Reaching the wanted count outranks failures: 3 of 3 with 2 failed is Completed, 1 of 3 with
    // the same 2 failed is Failed, and 1 of 3 with none failed is Running.
    for (auto c : {JobCase{R"({"succeeded":3,"failed":2})", "Completed", "3/3"}, {R"({"succeeded":1,"failed":2})", "Failed", "1/3"},
                   {R"({"succeeded":1})", "Running", "1/3"}}) {
        auto job = build_job_row(obj((std::string(R"({"metadata":{"name":"j"},"spec":{"completions":3},"status":)") + c.status + "}").c_str()));
        EXPECT_EQ(job.status, c.word) << c.status;
        EXPECT_EQ(job.cells[0], c.completions);
    }
    auto timed = build_job_row(obj(R"({"metadata":{"name":"j"},"status":{"succeeded":1,"startTime":"2026-01-01T00:00:00Z","completionTime":"2026-01-01T00:01:30Z"}})"));
    EXPECT_EQ(timed.cells[1], "90s");
    auto job_span = [](const char* start, const char* done) {
        return build_job_row(obj((std::string(R"({"metadata":{"name":"j"},"status":{"startTime":")") + start +
                                  R"(","completionTime":")" + done + R"("}})").c_str()))
            .cells[1];
    };
    // The span is cut to whole seconds, not the two instants.
    EXPECT_EQ(job_span("2026-01-01T00:00:00.9Z", "2026-01-01T00:00:01.1Z"), "0s");
    // The span is 3599.9 s and is cut to 3599; cutting both instants first would give 3600.
    EXPECT_EQ(job_span("2026-01-01T00:00:00.2Z", "2026-01-01T01:00:00.1Z"), "3599s");
    // Completion lies 4 s before the start, and the span stops at zero instead of going negative.
    EXPECT_EQ(job_span("2026-01-01T00:00:05Z", "2026-01-01T00:00:01Z"), "0s");
    EXPECT_EQ(build_job_row(obj(R"({"metadata":{"name":"j"},"status":{"startTime":"2026-01-01T00:00:00Z"}})")).cells[1], kDash);
    auto cj = build_cronjob_row(obj(R"({"metadata":{"name":"c"},"spec":{"suspend":true,"schedule":"*/5 * * * *"}})"));
    EXPECT_EQ(cj.status, "Suspended");
    EXPECT_EQ(cj.cells[2], kDash);
}

TEST(KindRows, EventsAndPolicies) {
    auto ev = build_event_row(obj(R"({"metadata":{"name":"e1","namespace":"n","creationTimestamp":"2026-01-01T00:00:00Z"},"lastTimestamp":"2025-01-01T00:00:00Z"})"));
    EXPECT_EQ(ev.name, "Event \u00b7 Object/?");
    EXPECT_EQ(ev.cells[2], "1");
    EXPECT_EQ(ev.message, std::optional<std::string>(""));
    EXPECT_EQ(ev.id, "evt-n-e1");
    auto created = build_event_row(obj(R"({"metadata":{"name":"e1","creationTimestamp":"2026-01-01T00:00:00Z"}})"));
    // Both objects were created at the same instant, so this order holds only if lastTimestamp, a
    // year earlier, takes precedence over creationTimestamp.
    EXPECT_LT(ev.created, created.created);
    auto np = build_network_policy_row(obj(R"({"metadata":{"name":"p"},"spec":{"podSelector":{}}})"));
    EXPECT_EQ(np.cells[0], "All Pods");
    // Missing policyTypes count as Ingress, whereas the explicitly empty list in np2 stays empty.
    EXPECT_EQ(np.cells[1], "Ingress");
    auto np2 = build_network_policy_row(obj(R"({"metadata":{"name":"p"},"spec":{"podSelector":{"matchLabels":{"tier":"front","app":"web"}},"policyTypes":[]}})"));
    EXPECT_EQ(np2.cells[0], "app=web, tier=front");
    EXPECT_EQ(np2.cells[1], "");
}

TEST(KindRows, SecretsIngressesServices) {
    // "aGk=" is "hi"; "iVBORw0KGgo=" is the 8-byte PNG signature.
    auto sec = build_secret_row(obj(R"({"metadata":{"name":"s"},"data":{"png":"iVBORw0KGgo=","a":"aGk="}})"));
    EXPECT_TRUE(sec.sensitive);
    EXPECT_EQ(sec.status, "Opaque");
    // Values are decoded from base64 and sorted by key, so "a" comes before "png" despite the
    // input order. Bytes that are not text are replaced by their count.
    EXPECT_EQ(sec.data, (TextPairs{{"a", "hi"}, {"png", "<binary 8 bytes>"}}));
    EXPECT_EQ(sec.summary, "2 keys");
    auto ing = build_ingress_row(obj(R"({"metadata":{"name":"i"},"spec":{"rules":[{"http":{}}]}})"));
    EXPECT_EQ(ing.cells[1], "*");
    auto svc = build_service_row(obj(R"({"metadata":{"name":"s"},"spec":{"ports":[{"port":80},{"port":53,"protocol":"UDP"}]},
        "status":{"loadBalancer":{"ingress":[{"ip":"1.2.3.4"}]}}})"));
    EXPECT_EQ(svc.status, "ClusterIP");
    EXPECT_EQ(svc.cells[2], "1.2.3.4");
    EXPECT_EQ(svc.cells[3], "80/TCP, 53/UDP");
}

}  // namespace
}  // namespace kelmo::kube
