#pragma once
// The real helm program as a test peer: the copy scripts/setup installs in
// this tree (.tools/helm-3.17.2/helm), else one on PATH; and small charts the
// tests write for it.
#include <optional>
#include <string>
#include <vector>

namespace kelmo::test {

// Why a test that needs helm skips without it.
inline constexpr const char* kNoHelm =
    "helm is not installed: scripts/setup puts helm 3.17.2 in .tools/helm-3.17.2 of the source tree";

// The tree's copy (KELMO_SOURCE_DIR, else the tree this was built from),
// else the first "helm" of an absolute PATH entry.
std::optional<std::string> find_test_helm();

struct HelmRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// helm --kubeconfig=... args, with HOME and helm's cache, config and data
// folders inside `dir`, so no file of the user's is read or written.
HelmRun run_helm_peer(const std::string& helm, const std::string& kubeconfig, const std::string& dir,
                      const std::vector<std::string>& args);

// The environment run_helm_peer gives helm (HOME and the HELM_*_HOME folders).
std::vector<std::pair<std::string, std::string>> helm_peer_env(const std::string& dir);

struct TestChart {
    std::string name = "web";
    // A ConfigMap "{release}-hook" run as a hook of these events ("pre-rollback").
    std::vector<std::string> hook_events;
    // Extra ConfigMaps "{release}-cm-{i}", for a release of many objects.
    int config_maps = 0;
    // A custom resource: the Widget definition in crds/ (helm installs it
    // first and never deletes it) and a Widget "{release}" among the templates.
    bool widget = false;
};

// Writes the chart under dir/name and returns its folder: a ConfigMap
// "{release}-config" (data.replicas from the values), a Deployment "{release}"
// with spec.replicas from .Values.replicas (default 1) and a Service
// "{release}", plus what `chart` asks.
std::string write_test_chart(const std::string& dir, const TestChart& chart = {});

}  // namespace kelmo::test
