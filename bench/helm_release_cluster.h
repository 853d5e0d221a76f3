/*
 * Prepares the state a rollback starts from: the constructor stores one record per revision on its
 * own server, adds the live objects as the newest revision left them, and writes a kubeconfig. A
 * benchmark can then point a client at that file, roll the release back to revision 1 and ask
 * rolled_back whether the objects followed. The stored manifests and the live objects must agree
 * on names and data for that check to mean anything.
 */
#pragma once
// A Helm release of 200 ConfigMaps with 50 stored revisions on the test API
// server (the last deployed), and its kubeconfig, for the Helm benchmarks.
#include <filesystem>
#include <string>

#include "kube/helm_release.h"
#include "support/kube_api_server.h"

namespace kelmo::bench {

// Used for the manifests, the live objects and the final check alike, so they can't drift apart.
inline constexpr int kReleaseObjects = 200;
inline constexpr int kReleaseRevisions = 50;

// Revision v's manifest: 200 ConfigMaps whose data names the revision.
inline std::string release_manifest(int version) {
    // The numbers are quoted because ConfigMap data values have to be strings; bare digits would
    // be read as YAML integers.
    std::string out;
    for (int i = 0; i < kReleaseObjects; ++i)
        out += "---\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: web-" + std::to_string(i) +
               "\ndata:\n  revision: \"" + std::to_string(version) + "\"\n  index: \"" + std::to_string(i) + "\"\n";
    return out;
}

struct HelmReleaseCluster {
    using Json = nlohmann::ordered_json;
    // The kubeconfig points at this server, so keep the struct alive while a client uses it.
    kelmo::test::KubeApiServer server;
    std::string kubeconfig;

    HelmReleaseCluster(const std::filesystem::path& dir, const std::string& context) {
        for (int v = 1; v <= kReleaseRevisions; ++v) {
            // Only the last revision is deployed. The chart version, config and manifest change
            // with v, so revision 7 has chart 1.0.7 and replicas 7.
            Json record = {{"name", "web"},
                           {"namespace", "shop"},
                           {"version", v},
                           {"info",
                            {{"status", v == kReleaseRevisions ? "deployed" : "superseded"},
                             {"first_deployed", "2025-03-03T14:05:00Z"},
                             {"last_deployed", "2025-03-03T14:05:00Z"},
                             {"description", "Upgrade complete"}}},
                           {"chart", {{"metadata", {{"name", "web"}, {"version", "1.0." + std::to_string(v)}}}}},
                           {"config", {{"replicas", v}}},
                           {"manifest", release_manifest(v)},
                           {"hooks", Json::array()}};
            server.add(*kelmo::kube::release_secret(record, {}));
        }
        // The live data says revision 50, so going back to 1 has to change all 200 objects; index
        // stays the same.
        for (int i = 0; i < kReleaseObjects; ++i)
            server.add({{"apiVersion", "v1"},
                        {"kind", "ConfigMap"},
                        {"metadata", {{"name", "web-" + std::to_string(i)}, {"namespace", "shop"}}},
                        {"data", {{"revision", std::to_string(kReleaseRevisions)}, {"index", std::to_string(i)}}}});
        std::filesystem::create_directories(dir);
        kelmo::test::KubeconfigOptions options;
        options.context = context;
        // The file is named after the context, so clusters sharing a directory need different
        // contexts.
        kubeconfig = server.write_kubeconfig((dir / (context + ".yaml")).string(), options);
    }
    // Every ConfigMap back at revision 1.
    bool rolled_back() const {
        // Stops at the first object that is missing or shows another revision, so a partly
        // finished rollback gives false.
        for (int i = 0; i < kReleaseObjects; ++i) {
            auto cm = server.object("v1", "ConfigMap", "shop", "web-" + std::to_string(i));
            if (!cm || (*cm)["data"].value("revision", "") != "1") return false;
        }
        return true;
    }
};

}  // namespace kelmo::bench
