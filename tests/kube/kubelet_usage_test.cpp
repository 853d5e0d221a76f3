/*
 * Checks how kubelet figures join the usage maps and how the arm that collects them treats slow,
 * odd and surplus nodes. The merge test calls merge_kubelet_usage on maps built by hand. The
 * fixture test loads twenty nodes into a local API server, gives each a stats summary, runs
 * kubelet_summary_arm to its end, then reads both the result and the server's request log. Answers
 * and delays must be set before the arm starts, since it is asked for them once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "api_context.h"
#include "kube/snapshot_arms.h"

namespace kelmo::kube {
namespace {

// The order is cpu, storage, memory, the same as in ResourceUsage, so {0.5, 2.0, 1.0} means half a
// core, 2 GiB of storage and 1 GiB of memory.
struct Figures {
    double cpu, storage, memory;
};

ResourceUsage usage(Figures f) { return ResourceUsage{f.cpu, f.storage, f.memory}; }

void expect_figures(const ResourceUsage& u, Figures f, const std::string& what) {
    EXPECT_DOUBLE_EQ(u.cpu_cores, f.cpu) << what;
    EXPECT_DOUBLE_EQ(u.storage_gib, f.storage) << what;
    EXPECT_DOUBLE_EQ(u.memory_gib, f.memory) << what;
}

// The metrics API's CPU and memory stand where known; the kubelet's storage always wins.
TEST(KubeletUsageMerge, FiguresCapacitiesAndNewEntries) {
    struct Case {
        Figures metrics, kubelet, merged;
    };
    // A metrics figure of 0 counts as unknown. In the first row 0.5 and 1.0 stand and only the
    // storage, 2.0, comes from the kubelet. In the second the kubelet fills in 0.7 and 1.2, while
    // its own storage of 0 leaves the 3.0 in place.
    const Case cases[] = {
        {{0.5, 0, 1.0}, {0.7, 2.0, 1.2}, {0.5, 2.0, 1.0}},
        {{0, 3.0, 0}, {0.7, 0, 1.2}, {0.7, 3.0, 1.2}},
    };
    for (const auto& c : cases) {
        // Pods and nodes start from the same figures, so one expected result covers both maps.
        PodUsageMap pods{{{"shop", "web"}, usage(c.metrics)}};
        NodeUsageMap nodes{{"n1", usage(c.metrics)}};
        NodeAllocatableMap allocatable;
        KubeletUsage kubelet;
        kubelet.pods[{"shop", "web"}] = usage(c.kubelet);
        kubelet.nodes["n1"] = usage(c.kubelet);
        merge_kubelet_usage(pods, nodes, allocatable, std::move(kubelet));
        expect_figures(pods.at({"shop", "web"}), c.merged, "pod");
        expect_figures(nodes.at("n1"), c.merged, "node");
    }

    PodUsageMap pods;
    NodeUsageMap nodes;
    NodeAllocatableMap allocatable{{"n1", ResourceUsage{4, 20, 16}}};
    KubeletUsage kubelet;
    kubelet.pods[{"shop", "only-kubelet"}] = usage({0.3, 1.5, 0.25});
    kubelet.capacities = {{"n1", 100.0}, {"n2", 50.0}};
    merge_kubelet_usage(pods, nodes, allocatable, std::move(kubelet));
    expect_figures(pods.at({"shop", "only-kubelet"}), {0.3, 1.5, 0.25}, "a pod only the kubelet reports");
    expect_figures(allocatable.at("n1"), {4, 100, 16}, "the file system capacity replaces the storage figure");
    EXPECT_FALSE(allocatable.contains("n2")) << "a node missing from the allocatable figures is not added";
}

class KubeletArmServer : public ::testing::Test {
protected:
    void SetUp() override { client_ = *KubeClient::create(api_context(api_, "kubelet-arm"), kOrdinaryLimits); }
    // Takes the node name from between the two fixed parts of the path:
    // /api/v1/nodes/n3/proxy/stats/summary gives n3. A set, because requests sent at once reach
    // the log in no fixed order.
    std::set<std::string> asked_nodes() const {
        std::set<std::string> out;
        for (const auto& r : api_.requests())
            if (auto at = r.target.find("/proxy/stats/summary"); at != std::string::npos)
                out.insert(r.target.substr(std::string("/api/v1/nodes/").size(), at - std::string("/api/v1/nodes/").size()));
        return out;
    }
    test::KubeApiServer api_;
    std::shared_ptr<KubeClient> client_;
};

// Twenty nodes: the first sixteen are asked, all at once; a node that does not
// answer within the limit gives nothing and does not hold the arm.
TEST_F(KubeletArmServer, SixteenNodesEachWithinItsLimit) {
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        names.push_back("n" + std::to_string(i));
        api_.load("apiVersion: v1\nkind: Node\nmetadata: {name: " + names.back() + "}\n");
        // In cores and GiB this is 2.5 cores, 4 GiB of memory, 1 GiB used and 10 GiB of capacity;
        // n1 alone reports a capacity of 0.
        api_.set_node_proxy(names.back(), "/stats/summary",
                            R"({"node":{"cpu":{"usageNanoCores":2500000000},"memory":{"workingSetBytes":4294967296},
                                "fs":{"usedBytes":1073741824,"capacityBytes":)" +
                                std::string(i == 1 ? "0" : "10737418240") + R"(}}})");
    }
    // Replaces the answer n2 got in the loop with one that has pods but no node part.
    api_.set_node_proxy("n2", "/stats/summary", R"({"pods":[
        {"podRef":{"name":"web","namespace":""},"cpu":{"usageNanoCores":500000000}},
        {"podRef":{"name":"api"},"memory":{"workingSetBytes":536870912},"ephemeral-storage":{"usedBytes":2147483648}},
        {"podRef":{"name":"","namespace":"shop"},"cpu":{"usageNanoCores":1}},
        {"podRef":{"namespace":"shop"}}]})");
    // Longer than the 15 seconds allowed below, so waiting for n3 to answer would fail the test.
    api_.delay("GET", "/api/v1/nodes/n3/proxy/stats/summary", std::chrono::seconds(20));

    const auto started = std::chrono::steady_clock::now();
    KubeletUsage got = core::block_on(kubelet_summary_arm(client_, names));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << "the slow node held the arm";

    std::set<std::string> first16;
    for (int i = 0; i < 16; ++i) first16.insert(names[std::size_t(i)]);
    first16.erase("n3");  // the server logs a request once its hold is over
    EXPECT_EQ(asked_nodes(), first16);
    // Sixteen asked, less n2 and n3, leaves 14.
    EXPECT_EQ(got.nodes.size(), 14u) << "n2 has no node figures, n3 did not answer in time";
    EXPECT_FALSE(got.nodes.contains("n3"));
    EXPECT_FALSE(got.nodes.contains("n16"));
    expect_figures(got.nodes.at("n0"), {2.5, 1.0, 4.0}, "n0");
    EXPECT_DOUBLE_EQ(got.capacities.at("n0"), 10.0);
    EXPECT_FALSE(got.capacities.contains("n1")) << "a capacity of 0 is not kept";

    EXPECT_EQ(got.pods.size(), 2u) << "elements without a name are skipped";
    expect_figures(got.pods.at({"", "web"}), {0.5, 0, 0}, "an empty namespace stays empty");
    expect_figures(got.pods.at({"default", "api"}), {0, 2.0, 0.5}, "no namespace is the default one");
}

}  // namespace
}  // namespace kelmo::kube
