#pragma once
// The contexts offered to the user, always ending with the built-in demo context.
#include <optional>
#include <string>
#include <vector>

namespace kelmo::kube {

inline constexpr const char* kDemoContextName = "kelmo-demo (sandbox)";
inline constexpr const char* kDemoServer = "https://api.sandbox.kelmo-demo.example:6443";

struct ContextInfo {
    std::string name;
    std::string cluster;
    std::string user;
    std::string server;
    std::optional<std::string> ns;
    bool current = false;
    bool demo = false;

    friend bool operator==(const ContextInfo&, const ContextInfo&) = default;
};

struct Kubeconfig;

ContextInfo demo_context(bool current);
// The contexts of a merged kubeconfig: current first, then by name (UTF-8 bytes), then demo.
// Probe mode takes the first of them too (app/main/probe.cpp says why).
std::vector<ContextInfo> contexts_of(const Kubeconfig* kubeconfig);
// load_kubeconfig + contexts_of; never fails (a failure leaves the demo context alone).
std::vector<ContextInfo> list_contexts();
// Why no kubeconfig could be read (the file and the reader's error), when
// there is one to read: none when it reads or there is no kubeconfig at all.
std::optional<std::string> kubeconfig_failure();
// The context names of one file in file order; none when it cannot be read or parsed.
std::optional<std::vector<std::string>> read_kubeconfig_file(const std::string& path);

}  // namespace kelmo::kube
