/*
 * Checks the totals derived from resource rows and from node JSON. Pod, deployment and event rows
 * go through count_first_batch into a ClusterSummary, while node_figures reads capacity,
 * allocatable and Ready conditions from parsed nodes. The input is built in place, so no server is
 * involved.
 */
#include "kube/cluster_snapshot.h"

#include <gtest/gtest.h>

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

ResourceRow with_status(const char* word) {
    ResourceRow r;
    r.status = word;
    return r;
}

TEST(SnapshotSummary, PodAndWorkloadCounts) {
    std::vector<ResourceRow> pods;
    // Pending, Init:0/1 and ContainerCreating make up the 3 pending, Completed and Succeeded the 2
    // succeeded, CrashLoopBackOff the 1 failed.
    for (auto w : {"Running", "Running", "Pending", "Init:0/1", "ContainerCreating", "Completed", "Succeeded", "CrashLoopBackOff"})
        pods.push_back(with_status(w));
    std::vector<ResourceRow> deployments(3);
    deployments[0].desired = 3, deployments[0].ready = 3;
    deployments[1].desired = 3, deployments[1].ready = 2;
    // A deployment that wants 0 replicas counts as ready, one with 2 of 3 doesn't.
    deployments[2].desired = 0;
    std::vector<ResourceRow> events = {with_status("Normal"), with_status("Warning")};
    ClusterSummary s;
    count_first_batch(s, pods, deployments, events);
    EXPECT_EQ(s.pods, 8u);
    EXPECT_EQ(s.pods_running, 2u);
    EXPECT_EQ(s.pods_pending, 3u);
    EXPECT_EQ(s.pods_succeeded, 2u);
    EXPECT_EQ(s.pods_failed, 1u);
    EXPECT_EQ(s.deployments_ready, 2u);
    EXPECT_EQ(s.warnings, 1u);
    ClusterSummary empty;
    count_first_batch(empty, {}, {}, {});
    EXPECT_EQ(empty.pods_failed, 0u);
}

TEST(SnapshotSummary, NodeFiguresPreferAllocatableForTheMap) {
    auto nodes = std::vector<Json>{
        Json::parse(R"({"metadata":{"name":"a"},"status":{"capacity":{"cpu":"4","memory":"16Gi"},"allocatable":{"cpu":"3800m"},
            "conditions":[{"type":"Ready","status":"True"},{"type":"Ready","status":"True"}]}})"),
        Json::parse(R"({"metadata":{"name":"b"},"status":{"capacity":{"cpu":"8","memory":"32Gi"},"conditions":[{"type":"Ready","status":"Unknown"}]}})"),
        Json::parse(R"({"metadata":{"name":"c"},"status":{"allocatable":{"cpu":"2"}}})"),
        Json::parse(R"({"metadata":{"name":"d"}})"),
    };
    auto f = node_figures(nodes);
    // The total sums capacity: 4 + 8. Node c gives just allocatable, so its 2 cores stay out.
    EXPECT_DOUBLE_EQ(f.cpu_cores, 12.0);
    EXPECT_DOUBLE_EQ(f.memory_gib, 48.0);
    EXPECT_DOUBLE_EQ(f.allocatable["a"].cpu_cores, 3.8);
    // Node b has no allocatable, so its capacity stands in.
    EXPECT_DOUBLE_EQ(f.allocatable["b"].cpu_cores, 8);
    EXPECT_DOUBLE_EQ(f.allocatable["c"].cpu_cores, 2);
    EXPECT_EQ(f.allocatable.count("d"), 0u);
    // Node a's repeated Ready condition counts once; Unknown on b isn't ready.
    EXPECT_EQ(f.nodes_ready, 1u);
}

}  // namespace
}  // namespace kelmo::kube
