// deps: kelmo_kube kelmo_core
// The describe text the inspector's Describe tab builds for its row on each
// frame: a pod among 5,000 events (100 about it), a node carrying 2,000 pods.
#include <benchmark/benchmark.h>

#include <string>

#include "kube/describe/describe_object.h"

namespace {

using namespace kelmo::kube;
using Json = nlohmann::ordered_json;

// Times describe_object for one pod and for one node. big_snapshot() fills three lists, events,
// pods and a single node, whose rows are tied together by name only: events through
// involvedObject, pods through nodeName. Both benchmarks build the snapshot before the loop, so
// only the description is measured, and the row described comes from the same snapshot that is
// passed with it.
ClusterSnapshot big_snapshot() {
    ClusterSnapshot s;
    auto& events = s.lists[ResourceKind::Events];
    for (int i = 0; i < 5000; ++i) {
        ResourceRow e;
        e.kind = ResourceKind::Events;
        // Every fiftieth event, i = 0, 50, 100 and on, is about web-0: 5,000 / 50 = 100. The
        // others name pods such as pod-1, which the pod list does not hold.
        const std::string about = i % 50 == 0 ? "web-0" : "pod-" + std::to_string(i);
        e.name = "Pulled \u00b7 Pod/" + about;
        e.object = Json{{"involvedObject", {{"kind", "Pod"}, {"name", about}, {"namespace", "shop"}}},
                        {"reason", "Pulled"}, {"type", "Normal"}, {"message", "Container image pulled"},
                        {"source", {{"component", "kubelet"}}}};
        e.created = i;
        e.age = "5m";
        events.push_back(std::move(e));
    }
    auto& pods = s.lists[ResourceKind::Pods];
    for (int i = 0; i < 2000; ++i) {
        ResourceRow p;
        p.kind = ResourceKind::Pods;
        p.name = "web-" + std::to_string(i);
        p.ns = "shop";
        p.status = "Running";
        p.age = "3d";
        ContainerInfo c;
        c.name = "web";
        c.image = "nginx:1.27";
        c.cpu_request = "100m";
        c.memory_request = "128Mi";
        c.cpu_limit = "500m";
        c.memory_limit = "256Mi";
        // The same container twice, so the pod's containers request 2 × 100m = 200m of CPU and
        // 256Mi of memory.
        p.containers = {c, c};
        // nodeName is node-1 for all 2,000 pods and has to equal the name of the node row below.
        p.object = Json{{"kind", "Pod"},
                        {"spec", {{"nodeName", "node-1"},
                                  {"containers", Json::array({{{"name", "web"}, {"image", "nginx:1.27"},
                                                               {"env", Json::array({{{"name", "A"}, {"value", "1"}}})}}})}}},
                        {"status", {{"phase", "Running"}}}};
        pods.push_back(std::move(p));
    }
    ResourceRow node;
    node.kind = ResourceKind::Nodes;
    node.name = "node-1";
    node.object = Json{{"kind", "Node"}, {"status", {{"capacity", {{"cpu", "64"}, {"memory", "256Gi"}}}}}};
    s.lists[ResourceKind::Nodes].push_back(std::move(node));
    return s;
}

void BM_DescribePod(benchmark::State& state) {
    const auto s = big_snapshot();
    // The first pod pushed is web-0, the one the hundred events are about; no other pod in the
    // list has an event.
    const auto& pod = s.rows(ResourceKind::Pods).front();
    for (auto _ : state) benchmark::DoNotOptimize(describe_object(pod, s));
}
BENCHMARK(BM_DescribePod)->Unit(benchmark::kMillisecond);

void BM_DescribeNode(benchmark::State& state) {
    const auto s = big_snapshot();
    const auto& node = s.rows(ResourceKind::Nodes).front();
    for (auto _ : state) benchmark::DoNotOptimize(describe_object(node, s));
}
BENCHMARK(BM_DescribeNode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
