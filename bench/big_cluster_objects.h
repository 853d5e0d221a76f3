/*
 * Fills a test API server with generated Kubernetes objects through repeated api.add calls.
 * Everything is derived from loop indexes, so the same pod count gives the same cluster on each
 * run. Objects refer to each other by computed names: a pod works out its app, namespace and node
 * from its own index with the formulas used when those objects were added. A change to a name or a
 * modulus in one loop therefore has to be repeated in the others.
 */
#pragma once
// The objects of a generated cluster of `pods` pods: a deployment, service,
// config map and secret per ten pods, one node per 200 pods (at least 100)
// and 40 namespaces.
#include <algorithm>
#include <string>

#include "support/kube_api_server.h"

namespace kelmo::bench {

// Pass a multiple of ten: deployments are counted with integer division, so that each group of ten
// pods finds its app.
inline void add_big_cluster_objects(kelmo::test::KubeApiServer& api, int pods) {
    using Json = nlohmann::ordered_json;
    // The floor of 100 applies up to 20,000 pods; 40,000 pods give 200 nodes.
    const int nodes = std::max(100, pods / 200);
    // Json::array is spelled out for lists because nlohmann reads a braced list of string-keyed
    // pairs as an object.
    for (int n = 0; n < nodes; ++n)
        api.add({{"apiVersion", "v1"},
                 {"kind", "Node"},
                 {"metadata", {{"name", "node-" + std::to_string(n)}, {"uid", "n" + std::to_string(n)}}},
                 {"status", {{"capacity", {{"cpu", "8"}, {"memory", "32Gi"}}},
                             {"conditions", Json::array({{{"type", "Ready"}, {"status", "True"}}})}}}});
    for (int ns = 0; ns < 40; ++ns)
        api.add({{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", "ns-" + std::to_string(ns)}}}});
    for (int d = 0; d < pods / 10; ++d) {
        const std::string app = "app-" + std::to_string(d);
        // Apps are spread round-robin over the namespaces: app-41 lands in ns-1. The pod loop
        // repeats this formula.
        const std::string ns = "ns-" + std::to_string(d % 40);
        // Every seventeenth deployment, starting with app-0, reports 7 of 10 replicas ready, so
        // that lists also show incomplete rollouts.
        api.add({{"apiVersion", "apps/v1"},
                 {"kind", "Deployment"},
                 {"metadata", {{"name", app}, {"namespace", ns}, {"uid", "d" + std::to_string(d)}}},
                 {"spec", {{"replicas", 10},
                           {"selector", {{"matchLabels", {{"app", app}}}}},
                           {"template", {{"metadata", {{"labels", {{"app", app}}}}},
                                         {"spec", {{"containers", Json::array({{{"name", "c"}, {"image", "img:1"},
                                                                   {"envFrom", Json::array({{{"configMapRef", {{"name", app + "-config"}}}}})}}})}}}}}}},
                 {"status", {{"readyReplicas", d % 17 == 0 ? 7 : 10}, {"replicas", 10}}}});
        api.add({{"apiVersion", "v1"},
                 {"kind", "Service"},
                 {"metadata", {{"name", app}, {"namespace", ns}}},
                 {"spec", {{"selector", {{"app", app}}}, {"ports", Json::array({{{"port", 80}}})}}}});
        // The name has to match the configMapRef in the deployment's template above.
        api.add({{"apiVersion", "v1"},
                 {"kind", "ConfigMap"},
                 {"metadata", {{"name", app + "-config"}, {"namespace", ns}}},
                 {"data", {{"MODE", "prod"}}}});
        // Kubernetes carries the values under a Secret's data as base64, so a replacement must be
        // encoded too.
        api.add({{"apiVersion", "v1"},
                 {"kind", "Secret"},
                 {"metadata", {{"name", app + "-token"}, {"namespace", ns}}},
                 {"type", "Opaque"},
                 {"data", {{"token", "c2VjcmV0"}}}});
    }
    for (int p = 0; p < pods; ++p) {
        // Ten consecutive pods share an app: pod 415 belongs to app-41.
        const int d = p / 10;
        const std::string app = "app-" + std::to_string(d);
        // Variation comes from the index: each 97th pod is Pending with an unready container, and
        // restart counts run from 0 to 12. The address spells the index in base 256, so pod 70000
        // gets 10.1.17.112.
        api.add({{"apiVersion", "v1"},
                 {"kind", "Pod"},
                 {"metadata",
                  {{"name", app + "-7d9f-" + std::to_string(p)},
                   {"namespace", "ns-" + std::to_string(d % 40)},
                   {"uid", "p" + std::to_string(p)},
                   {"labels", {{"app", app}, {"pod-template-hash", "7d9f"}}},
                   {"ownerReferences", Json::array({{{"apiVersion", "apps/v1"}, {"kind", "ReplicaSet"},
                                                     {"name", app + "-7d9f"}, {"controller", true}}})},
                   {"creationTimestamp", "2026-01-01T00:00:00Z"}}},
                 {"spec", {{"nodeName", "node-" + std::to_string(p % nodes)},
                           {"containers", Json::array({{{"name", "c"}, {"image", "img:1"},
                                                        {"ports", Json::array({{{"containerPort", 8080}}})},
                                                        {"resources", {{"requests", {{"cpu", "100m"}, {"memory", "128Mi"}}}}}}})}}},
                 {"status", {{"phase", p % 97 == 0 ? "Pending" : "Running"},
                             {"podIP", "10." + std::to_string(p / 65536) + "." + std::to_string(p / 256 % 256) + "." +
                                           std::to_string(p % 256)},
                             {"conditions", Json::array({{{"type", "Ready"}, {"status", "True"}}})},
                             {"containerStatuses", Json::array({{{"name", "c"}, {"ready", p % 97 != 0},
                                                                 {"restartCount", p % 13},
                                                                 {"state", {{"running", {{"startedAt", "2026-01-01T00:00:05Z"}}}}}}})}}}});
    }
}

}  // namespace kelmo::bench
