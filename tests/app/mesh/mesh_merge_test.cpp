// Joining the mesh's snapshots: the summary, keys made unique, the origins,
// events by time, the namespace union, the error lines and the failed lists.
#include "app/mesh/mesh_merge.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelmo::app {
namespace {

using kube::ResourceKind;

// Feeds hand-built snapshots to `join_mesh_snapshots` and checks the single snapshot and the
// origins map that come out. Each input is a context name, a context index and a pointer to a
// snapshot that has to outlive the call. `row_of` gives a row the same id and name, so tests can
// provoke id clashes and recognise rows by id afterwards. `mesh_error_lines` is checked
// separately, as it needs only failures and contexts.
kube::ResourceRow row_of(ResourceKind kind, std::string id, std::int64_t created = 0) {
    kube::ResourceRow r;
    r.kind = kind;
    r.id = id;
    // The move comes last because the line above still copies from `id`.
    r.name = std::move(id);
    r.created = created;
    return r;
}

TEST(MeshMerge, NothingJoined) {
    const auto j = join_mesh_snapshots({});
    EXPECT_EQ(j.snapshot.summary.context, "mesh:");
    EXPECT_EQ(j.snapshot.summary.server, "0 clusters");
    EXPECT_EQ(j.snapshot.summary.version, "");
    EXPECT_FALSE(j.snapshot.summary.demo);
    EXPECT_TRUE(j.snapshot.lists.empty());
    // The origins pointer is set even when there is nothing to join, so it can be read without a
    // null check.
    EXPECT_TRUE(j.origins->empty());
}

TEST(MeshMerge, SummaryRowsAndOrigins) {
    kube::ClusterSnapshot prod, staging, dev;
    prod.summary.version = "v1.30";
    prod.summary.latency_ms = 40;
    prod.summary.pods = 2;
    // An unknown value is skipped in the sum, so the total is staging's 8; plain addition would
    // turn it into NaN.
    prod.summary.cpu_cores = std::nan("");
    prod.namespace_names = {"shop", "default"};
    prod.errors = {"Secrets: forbidden", "Jobs: timed out"};
    prod.list_errors = {{ResourceKind::Secrets, "forbidden"}, {ResourceKind::Jobs, "timed out"}};
    prod.lists[ResourceKind::Pods] = {row_of(ResourceKind::Pods, "u")};
    prod.lists[ResourceKind::Events] = {row_of(ResourceKind::Events, "e1", 100), row_of(ResourceKind::Events, "e2", 300)};
    staging.summary.version = "v1.30";
    staging.summary.latency_ms = 120;
    staging.summary.pods = 3;
    staging.summary.cpu_cores = 8;
    staging.summary.demo = true;
    staging.namespace_names = {"default", "batch"};
    staging.lists[ResourceKind::Pods] = {row_of(ResourceKind::Pods, "u"), row_of(ResourceKind::Pods, "v")};
    staging.lists[ResourceKind::Events] = {row_of(ResourceKind::Events, "e3", 300), row_of(ResourceKind::Events, "e4", 200)};
    staging.lists[ResourceKind::Crds];  // present, empty
    staging.errors = {"Jobs: refused"};
    staging.list_errors = {{ResourceKind::Jobs, "refused"}};
    // The indices 0 and 2 differ from the positions 0 and 1, so an origin that recorded the
    // position would be noticed below.
    const auto j = join_mesh_snapshots({{"prod", 0, &prod}, {"staging", 2, &staging}});
    const auto& s = j.snapshot;
    EXPECT_EQ(s.summary.context, "mesh:prod+staging");
    EXPECT_EQ(s.summary.server, "2 clusters");
    // Equal versions are listed once.
    EXPECT_EQ(s.summary.version, "v1.30");
    // Latency is the slowest cluster's, the larger of 40 and 120, while pods are added: 2 + 3.
    EXPECT_EQ(s.summary.latency_ms, 120u);
    EXPECT_EQ(s.summary.pods, 5u);
    EXPECT_EQ(s.summary.cpu_cores, 8);
    // The join is a demo only if every cluster in it is; staging joined alone, at the end of this
    // test, is one.
    EXPECT_FALSE(s.summary.demo);
    EXPECT_EQ(s.namespace_names, (std::vector<std::string>{"batch", "default", "shop"}));
    // Counted from the union, where the shared "default" appears once: 2 + 2 - 1 = 3.
    EXPECT_EQ(s.summary.namespaces, 3u);
    EXPECT_EQ(s.errors, (std::vector<std::string>{"prod: Secrets: forbidden", "prod: Jobs: timed out", "staging: Jobs: refused"}));
    // A failed list stays failed in the join, one line per context it failed in.
    EXPECT_EQ(s.list_errors, (std::map<ResourceKind, std::string>{{ResourceKind::Secrets, "prod: forbidden"},
                                                                  {ResourceKind::Jobs, "prod: timed out\nstaging: refused"}}));
    std::vector<std::string> pods;
    for (const auto& r : s.rows(ResourceKind::Pods)) pods.push_back(r.id);
    // Only the later row of a clash gets its context as a prefix. The first "u" and the unique "v"
    // keep their ids, so a key can come from any cluster and `origins` is needed to tell which.
    EXPECT_EQ(pods, (std::vector<std::string>{"u", "staging/u", "v"}));
    EXPECT_EQ(j.origins->at("u"), 0u);
    EXPECT_EQ(j.origins->at("staging/u"), 2u);
    std::vector<std::string> events;
    for (const auto& r : s.rows(ResourceKind::Events)) events.push_back(r.id);
    // Newest first; e2 and e3 were both created at 300 and stay in the order of their contexts.
    EXPECT_EQ(events, (std::vector<std::string>{"e2", "e3", "e4", "e1"}));
    // A kind whose list is present but empty keeps its entry in the join.
    EXPECT_TRUE(s.lists.contains(ResourceKind::Crds));

    dev.summary.version = "v1.29";
    kube::ClusterSnapshot other;
    other.summary.version = "v1.28";
    // The first two distinct versions are named and the rest only counted, hence "+1" for v1.28.
    EXPECT_EQ(join_mesh_snapshots({{"a", 0, &prod}, {"b", 1, &dev}, {"c", 2, &other}}).snapshot.summary.version,
              "v1.30, v1.29 +1");
    EXPECT_TRUE(join_mesh_snapshots({{"s", 2, &staging}}).snapshot.summary.demo);
}

TEST(MeshMerge, ErrorLinesInIndexOrder) {
    std::vector<kube::ContextInfo> contexts(3);
    contexts[0].name = "prod";
    contexts[2].name = "dev";
    // The failures are passed as 2, 0, 7 and come out by index. Index 7 lies beyond the three
    // contexts and gets "?" for a name instead of being dropped.
    EXPECT_EQ(mesh_error_lines({{2, "timed out"}, {0, "refused"}, {7, "x"}}, contexts),
              (std::vector<std::string>{"prod: refused", "dev: timed out", "?: x"}));
}

}  // namespace
}  // namespace kelmo::app
