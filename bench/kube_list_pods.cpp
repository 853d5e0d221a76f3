// deps: kelmo_kube kelmo_platform kelmo_test_support
// LIST of 5,000 pods (about 25 MB of JSON) from the test API server into
// parsed objects, beside `kubectl get pods -A -o json` against the same
// server in the same run; and the key ordering of 20,000 such pods alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/task.h"
#include "kube/kube_api.h"
#include "kube/kube_client.h"
#include "kube/object_key_order.h"
#include "platform/process.h"
#include "support/kube_api_server.h"

namespace {

using Json = nlohmann::ordered_json;

// A pod as a real deployment leaves it: labels, the last-applied
// annotation, environment, probes, volumes and full status.
Json pod(int p) {
    // Ten consecutive pods share an app, and the namespace follows from the app, so an app never
    // spans two namespaces. Pod 4321 becomes app-432-7c9f8d6b5-14321 in ns-12 (432 % 20). The name
    // is unique because p is part of it.
    const std::string app = "app-" + std::to_string(p / 10);
    const std::string name = app + "-7c9f8d6b5-" + std::to_string(10000 + p);
    const std::string ns = "ns-" + std::to_string((p / 10) % 20);
    Json env = Json::array();
    for (int e = 0; e < 12; ++e)
        env.push_back({{"name", "SETTING_" + std::to_string(e)}, {"value", "value-of-setting-number-" + std::to_string(e)}});
    // Lists are written with Json::array throughout. nlohmann reads a braced list of pairs that
    // start with a string as an object, so bare braces would leave the shape to that rule.
    Json container{{"name", "main"},
                   {"image", "registry.example.com/team/" + app + ":1.27." + std::to_string(p % 7)},
                   {"ports", Json::array({{{"containerPort", 8080}, {"name", "http"}, {"protocol", "TCP"}}})},
                   {"env", env},
                   {"resources", {{"requests", {{"cpu", "100m"}, {"memory", "128Mi"}}}, {"limits", {{"cpu", "500m"}, {"memory", "512Mi"}}}}},
                   {"livenessProbe", {{"httpGet", {{"path", "/healthz"}, {"port", 8080}}}, {"periodSeconds", 10}}},
                   {"readinessProbe", {{"httpGet", {{"path", "/ready"}, {"port", 8080}}}, {"periodSeconds", 5}}},
                   {"volumeMounts", Json::array({{{"name", "config"}, {"mountPath", "/etc/app"}},
                                                 {{"name", "kube-api-access"}, {"mountPath", "/var/run/secrets/kubernetes.io/serviceaccount"}}})}};
    // With 5,000 pods, p % 100 puts 50 on each node. The status below uses the same remainder for
    // hostIP, so pods of one node agree on its address.
    Json spec{{"nodeName", "node-" + std::to_string(p % 100)},
              {"serviceAccountName", "default"},
              {"restartPolicy", "Always"},
              {"containers", Json::array({container})},
              {"volumes", Json::array({{{"name", "config"}, {"configMap", {{"name", app + "-config"}}}},
                                       {{"name", "kube-api-access"}, {"projected", {{"defaultMode", 420}}}}})},
              {"tolerations", Json::array({{{"key", "node.kubernetes.io/not-ready"}, {"operator", "Exists"}, {"effect", "NoExecute"}}})}};
    // The annotation holds the whole spec again as JSON text, quotes escaped, as kubectl apply
    // leaves it. Each pod thus carries its spec twice, once as a tree and once inside a long
    // string, which adds much of the size. The spec has to be complete before this point.
    Json last_applied{{"apiVersion", "v1"}, {"kind", "Pod"}, {"metadata", {{"name", name}, {"namespace", ns}}}, {"spec", spec}};
    Json conditions = Json::array();
    for (const char* t : {"PodReadyToStartContainers", "Initialized", "Ready", "ContainersReady", "PodScheduled"})
        conditions.push_back({{"type", t}, {"status", "True"}, {"lastTransitionTime", "2026-01-01T00:00:05Z"}});
    // ordered_json keeps keys in the order written here, and that is the order BM_OrderPodKeys
    // hands to order_object_keys.
    return {{"apiVersion", "v1"},
            {"kind", "Pod"},
            {"metadata",
             {{"name", name},
              {"namespace", ns},
              {"generateName", app + "-7c9f8d6b5-"},
              {"labels", {{"app", app}, {"pod-template-hash", "7c9f8d6b5"}, {"tier", "web"}, {"team", "payments"}}},
              {"annotations", {{"kubectl.kubernetes.io/last-applied-configuration", last_applied.dump()}}},
              {"ownerReferences", Json::array({{{"apiVersion", "apps/v1"}, {"kind", "ReplicaSet"}, {"name", app + "-7c9f8d6b5"},
                                                {"uid", "rs-" + std::to_string(p / 10)}, {"controller", true}}})},
              {"creationTimestamp", "2026-01-01T00:00:00Z"}}},
            {"spec", spec},
            {"status",
             {{"phase", "Running"},
              {"hostIP", "10.0." + std::to_string(p % 100) + ".1"},
              {"podIP", "10.244." + std::to_string(p % 250) + "." + std::to_string(p % 200)},
              {"startTime", "2026-01-01T00:00:01Z"},
              {"qosClass", "Burstable"},
              {"conditions", conditions},
              {"containerStatuses",
               Json::array({{{"name", "main"}, {"ready", true}, {"started", true}, {"restartCount", p % 3},
                             {"image", container["image"]}, {"imageID", "registry.example.com/team/" + app + "@sha256:" + std::string(64, 'a')},
                             {"containerID", "containerd://" + std::string(64, 'b')},
                             {"state", {{"running", {{"startedAt", "2026-01-01T00:00:04Z"}}}}}}})}}}};
}

// The fixture behind the three benchmarks that talk to a server: the pods, a kubeconfig for
// kubectl and a client for our side. Members are destroyed in reverse order, so the fixture lets
// go of its client before the server goes away.
struct Cluster {
    kelmo::test::KubeApiServer server;
    std::string kubeconfig;
    std::shared_ptr<kelmo::kube::KubeClient> client;
    std::size_t list_bytes = 0;

    Cluster() {
        for (int p = 0; p < 5000; ++p) server.add(pod(p));
        auto dir = std::filesystem::temp_directory_path() / "kelmo-bench-list-pods";
        std::filesystem::create_directories(dir);
        kubeconfig = server.write_kubeconfig((dir / "config").string());
        // Our client gets the address, CA and token straight from the server; the kubeconfig file
        // is there for the kubectl run only. Both therefore reach the same server.
        kelmo::kube::ResolvedContext c;
        c.context = "bench";
        c.server = server.url();
        c.ca_pem = server.ca_pem();
        c.token = server.token();
        client = *kelmo::kube::KubeClient::create(std::move(c), kelmo::kube::kOrdinaryLimits);
        kelmo::kube::KubeRequest req;
        req.path = "/api/v1/pods";
        // One LIST outside any timing, to learn the size of the body. BM_KelmoListPods reports it
        // as list_mb.
        list_bytes = kelmo::core::block_on(client->send(req))->body.size();
    }
};

// Built on the first call and then shared, so 5,000 pods are made once per process. Callers fetch
// it before their timed loop, which keeps that cost out of the results. BM_OrderPodKeys does not
// call it and can run without a server.
Cluster& cluster() {
    static Cluster c;
    return c;
}

void BM_KelmoListPods(benchmark::State& state) {
    auto& c = cluster();
    std::size_t pods = 0;
    for (auto _ : state) {
        auto listed = kelmo::core::block_on(kelmo::kube::list_objects(c.client, "/api/v1/pods", "v1", "Pod"));
        if (!listed.items) {
            // SkipWithError only marks the run as failed and does not leave a range-for loop; the
            // return does.
            state.SkipWithError(listed.items.error().chain().c_str());
            return;
        }
        // The count of the last list is reported as a counter, where anything but 5000 shows that
        // the runs did not read the full set.
        pods = listed.items->size();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["pods"] = double(pods);
    // Megabytes here are decimal: 25,000,000 bytes print as 25.
    state.counters["list_mb"] = double(c.list_bytes) / 1e6;
}
BENCHMARK(BM_KelmoListPods)->Unit(benchmark::kMillisecond)->Iterations(5);

// The answer's bytes alone (server, TLS and transfer): what the parse adds is the difference.
void BM_ListBytesOnly(benchmark::State& state) {
    auto& c = cluster();
    // The same client and path as in BM_KelmoListPods, so the two differ by what list_objects does
    // beyond fetching the body.
    kelmo::kube::KubeRequest req;
    req.path = "/api/v1/pods";
    for (auto _ : state) {
        auto r = kelmo::core::block_on(c.client->send(req));
        if (!r) {
            state.SkipWithError(r.error().chain().c_str());
            return;
        }
        benchmark::DoNotOptimize(r->body.size());
    }
}
BENCHMARK(BM_ListBytesOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the intake's key ordering costs a list of 20,000 pods, apart from the parse.
void BM_OrderPodKeys(benchmark::State& state) {
    std::vector<Json> pods;
    for (auto _ : state) {
        state.PauseTiming();
        // order_object_keys works in place, so a second pass over the same pods would meet keys
        // already in order. The pods are therefore rebuilt for each iteration, and both freeing
        // the old ones and making the new ones happen while the clock is paused.
        pods.clear();
        for (int p = 0; p < 20000; ++p) pods.push_back(pod(p));
        state.ResumeTiming();
        for (auto& o : pods) kelmo::kube::order_object_keys(o);
        benchmark::DoNotOptimize(pods);
    }
    state.counters["pods"] = double(pods.size());
}
BENCHMARK(BM_OrderPodKeys)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same list through the real kubectl, as a yardstick.
void BM_KubectlGetPods(benchmark::State& state) {
    auto& c = cluster();
    kelmo::platform::ProcessSpec spec;
    // -A asks for all namespaces, which matches the cluster-wide path our side lists, and -o json
    // makes kubectl print the full objects.
    spec.argv = {"kubectl", "--kubeconfig", c.kubeconfig, "get", "pods", "-A", "-o", "json"};
    spec.pipe_stdin = false;
    for (auto _ : state) {
        // The time includes starting the process. kubectl's own work is done in a child, so the
        // wall-clock column is the one to compare with ours, not the CPU column.
        auto ran = kelmo::platform::run_process(spec, {}, std::chrono::minutes(2));
        if (!ran) {
            state.SkipWithError(("kubectl is absent, its half is skipped: " + ran.error().chain()).c_str());
            return;
        }
        // Here kubectl did start but exited with a failure; the message keeps at most the first
        // 300 characters of its error output.
        if (!ran->status.success()) {
            state.SkipWithError(("kubectl failed: " + ran->err.substr(0, 300)).c_str());
            return;
        }
        benchmark::DoNotOptimize(ran->out.size());
    }
}
BENCHMARK(BM_KubectlGetPods)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
