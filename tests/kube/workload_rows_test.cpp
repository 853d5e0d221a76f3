/*
 * Feeds small JSON objects to the row builders and checks the status word, cells and summary that
 * come out. Most fixtures leave fields out on purpose, because the defaults for absent fields are
 * what the builders must keep stable. Each builder is called on its own object, so the cases are
 * independent of each other.
 */
#include "kube/workload_rows.h"

#include <gtest/gtest.h>

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
const std::string kDash = "\u2014";

// Ready is compared with desired, and an absent replicas counts as 1, hence "0/1" for an empty
// object. Zero desired wins over any ready count: 5 ready of 0 is still "Scaled 0". Otherwise 0
// ready is Degraded, 2 of 3 Progressing and 4 of 3 Available.
TEST(WorkloadRows, DeploymentStatusWords) {
    struct Case {
        const char* json;
        const char* word;
        const char* ready_cell;
    };
    const Case cases[] = {
        {R"({"spec":{"replicas":0},"status":{"readyReplicas":5}})", "Scaled 0", "5/0"},
        {R"({})", "Degraded", "0/1"},
        {R"({"spec":{"replicas":3},"status":{"readyReplicas":2}})", "Progressing", "2/3"},
        {R"({"spec":{"replicas":3},"status":{"readyReplicas":4}})", "Available", "4/3"},
        {R"({"spec":{"replicas":3},"status":{}})", "Degraded", "0/3"},
    };
    for (const auto& c : cases) {
        auto row = build_deployment_row(Json::parse(c.json));
        EXPECT_EQ(row.status, c.word) << c.json;
        EXPECT_EQ(row.cells[0], c.ready_cell) << c.json;
        // Missing name and namespace become "_" in the id, while the row's namespace falls back to
        // "default".
        EXPECT_EQ(row.id, "deploy-_-_");
        EXPECT_EQ(row.ns, std::optional<std::string>("default"));
    }
    // Containers in the template have no state of their own, so they take the deployment's. The
    // second one has no image and adds nothing to the summary.
    auto d = build_deployment_row(Json::parse(R"({"spec":{"replicas":2,"template":{"spec":{"containers":[{"name":"a","image":"i:1"},{"name":"b"}]}}},
        "status":{"readyReplicas":2,"conditions":[{"type":"Available","status":"True"}]}})"));
    ASSERT_EQ(d.containers.size(), 2u);
    EXPECT_EQ(d.containers[1].state, "Available");
    EXPECT_TRUE(d.containers[1].ready);
    EXPECT_EQ(d.summary, "i:1");
    EXPECT_EQ(d.cells[3], "RollingUpdate");
    EXPECT_EQ(d.conditions[0].reason, "");
}

TEST(WorkloadRows, SetsAndEndpoints) {
    EXPECT_EQ(build_replicaset_row(Json::parse(R"({})")).status, "Inactive");
    auto rs = build_replicaset_row(Json::parse(R"({"metadata":{"ownerReferences":[{"kind":"Deployment","name":"web"}]},"spec":{"replicas":2},"status":{"readyReplicas":1}})"));
    EXPECT_EQ(rs.status, "Scaling");
    EXPECT_EQ(rs.owner, std::optional<std::string>("Deployment/web"));
    auto ds = build_daemonset_row(Json::parse(R"({"status":{"desiredNumberScheduled":0}})"));
    EXPECT_EQ(ds.status, "Ready");
    EXPECT_EQ(ds.summary, "0/0 nodes");
    // An absent serviceName shows a dash, but an empty one stays empty.
    EXPECT_EQ(build_statefulset_row(Json::parse("{}")).cells[1], kDash);
    EXPECT_EQ(build_statefulset_row(Json::parse(R"({"spec":{"serviceName":""}})")).cells[1], "");
    auto ep = build_endpoints_row(Json::parse(R"({"subsets":[{"addresses":[{"ip":"1"},{"ip":"2"},{"ip":"3"}]},{"addresses":[{"ip":"4"},{"ip":"5"},{"ip":"6"}]}]})"));
    // Addresses are joined across subsets and cut at four: 3 + 3 gives "1, 2, 3, 4".
    EXPECT_EQ(ep.cells[0], "1, 2, 3, 4");
    auto empty = build_endpoints_row(Json::parse(R"({"subsets":[{"notReadyAddresses":[{"ip":"1"}]}]})"));
    EXPECT_EQ(empty.status, "Empty");
    EXPECT_EQ(empty.cells[0], kDash);
}

TEST(WorkloadRows, NamespacesConfigMapsBindings) {
    auto ns = build_namespace_row(Json::parse(R"({"metadata":{"name":"n","labels":{"c":"3","a":"1","b":"2"}}})"));
    // Labels are sorted by key before the cut to two, so "c", first in the object, is the one
    // dropped.
    EXPECT_EQ(ns.summary, "a=1, b=2");
    EXPECT_FALSE(ns.ns.has_value());
    auto bare = build_namespace_row(Json::parse(R"({"metadata":{"name":"n"}})"));
    EXPECT_EQ(bare.cells[1], kDash);
    EXPECT_EQ(bare.summary, "");
    auto cm = build_configmap_row(Json::parse(R"({"data":{"a":"1","b":"2","c":"3"},"binaryData":{"x":"AA==","y":"AA=="}})"));
    // The two binaryData keys are not counted.
    EXPECT_EQ(cm.summary, "3 keys");
    auto crb = build_clusterrolebinding_row(Json::parse(R"({"roleRef":{"kind":"ClusterRole","name":"view"},"subjects":[{},{}]})"));
    EXPECT_EQ(crb.cells, (std::vector<std::string>{"ClusterRole/view", "2", kDash}));
    EXPECT_EQ(build_storageclass_row(Json::parse("{}")).cells[1], "Delete");
}

TEST(WorkloadRows, SecretData) {
    // The explicit length 5 keeps the bytes after the embedded NUL. Bytes that are not valid text
    // give a placeholder with their count, and entries come back sorted by key.
    auto entries = secret_data_entries({{"z", "text"}, {"b", std::string("\xff\xfe\x00\x01\x02", 5)}});
    EXPECT_EQ(entries, (TextPairs{{"b", "<binary 5 bytes>"}, {"z", "text"}}));
}

}  // namespace
}  // namespace kelmo::kube
