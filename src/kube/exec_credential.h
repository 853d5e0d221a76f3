#pragma once
// Credential plugins named by a kubeconfig user's "exec" entry
// (client.authentication.k8s.io v1 and v1beta1 ExecCredential). The plugin
// runs with an argument vector, never through a shell, with the entry's
// environment plus KUBERNETES_EXEC_INFO; we run unattended, so it never gets
// a terminal on standard input.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/task.h"

namespace kelmo::kube {

inline constexpr const char* kExecCredentialV1 = "client.authentication.k8s.io/v1";
inline constexpr const char* kExecCredentialV1Beta1 = "client.authentication.k8s.io/v1beta1";

enum class InteractiveMode { Never, IfAvailable, Always };

struct ExecConfig {
    std::string api_version;
    std::string command;  // a bare name is looked up in PATH
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string install_hint;
    bool provide_cluster_info = false;
    InteractiveMode interactive = InteractiveMode::IfAvailable;
};

// What the plugin may learn of the cluster (provideClusterInfo).
struct ExecClusterInfo {
    std::string server;
    std::string ca_pem;
    std::string tls_server_name;
    bool insecure = false;
    std::optional<std::string> proxy_url;
    std::optional<nlohmann::ordered_json> config;  // the cluster's client.authentication.k8s.io/exec extension
};

struct ExecCredential {
    std::optional<std::string> token;
    std::string client_cert_pem;
    std::string client_key_pem;
    std::optional<std::chrono::system_clock::time_point> expires;  // none: until the server refuses it
};

// Reads a user's "exec" entry; v1 requires interactiveMode, v1beta1 defaults it to IfAvailable.
Result<ExecConfig> parse_exec_config(const nlohmann::ordered_json& exec);
// The KUBERNETES_EXEC_INFO value handed to the plugin.
std::string exec_info(const ExecConfig& config, const ExecClusterInfo& cluster);
// Checks and reads the plugin's standard output.
Result<ExecCredential> parse_exec_credential(std::string_view output, const ExecConfig& config);
// Runs the plugin and reads its answer. Blocks: call it off the runtime's workers.
Result<ExecCredential> run_exec_plugin(const ExecConfig& config, const ExecClusterInfo& cluster,
                                       std::chrono::milliseconds limit = std::chrono::seconds(60));

// The credential of one client: the plugin runs at most once at a time and
// its answer is kept until it expires or the server refuses it.
class ExecCredentialSource {
public:
    ExecCredentialSource(ExecConfig config, ExecClusterInfo cluster);
    ~ExecCredentialSource();

    // The cached credential, else a fresh one from the plugin. `refused`
    // names the credential the server just answered 401 to: it is dropped
    // unless another request already replaced it.
    core::Task<Result<std::shared_ptr<const ExecCredential>>> get(std::shared_ptr<const ExecCredential> refused = nullptr);
    // Plugin runs so far.
    int runs() const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

}  // namespace kelmo::kube
