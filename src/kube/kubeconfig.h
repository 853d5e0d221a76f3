#pragma once
// Kubeconfig discovery, reading and the first-wins merge of several files.
// Nothing is cached: every call looks at the environment and the files anew.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

struct ClusterBody {
    std::string server;
    std::optional<std::string> certificate_authority;  // absolute path
    Json raw = Json::object();                        // every field as written (paths made absolute)
};

struct UserBody {
    std::optional<std::string> client_certificate;  // absolute paths
    std::optional<std::string> client_key;
    std::optional<std::string> token_file;
    Json raw = Json::object();
};

struct ContextBody {
    std::string cluster;
    std::optional<std::string> user;
    std::optional<std::string> ns;
    Json raw = Json::object();
};

template <class Body>
struct Named {
    std::string name;
    std::optional<Body> body;  // an entry may lack its body
};

struct Kubeconfig {
    std::optional<std::string> kind;
    std::optional<std::string> api_version;
    std::optional<std::string> current_context;
    std::optional<Json> preferences;
    std::optional<Json> extensions;
    std::vector<Named<ClusterBody>> clusters;
    std::vector<Named<UserBody>> users;
    std::vector<Named<ContextBody>> contexts;
};

// Sets HOME from USERPROFILE when HOME is unset or empty, and prepares TLS.
void prepare_process_environment();

std::vector<std::string> kubeconfig_env_paths();
void set_extra_kubeconfigs(std::vector<std::string> paths);
std::vector<std::string> kubeconfig_paths();
// The files of kubeconfig_paths as one KUBECONFIG value; empty when they cannot be joined.
std::string primary_kubeconfig_path();
std::optional<Kubeconfig> in_cluster_kubeconfig();
// Fails with the last unreadable file's error, else kNoKubeconfig when there is nothing to read.
inline constexpr const char* kNoKubeconfig = "no kubeconfig found (~/.kube/config)";
Result<Kubeconfig> load_kubeconfig();

// The bytes of a kubeconfig or of a file it names (a token, a certificate): a
// folder, a missing file or one past what the YAML reader takes (128 MiB) is
// an error with the system's reason, read no further. /dev/zero as a token
// file must not take the program's memory.
Result<std::string> read_kubeconfig_bytes(const std::string& path);
// One file: decoding (byte-order marks), every YAML document merged in order,
// credential paths made absolute against the file's folder.
Result<Kubeconfig> read_kubeconfig(const std::string& path);
// Parses kubeconfig text; base_dir anchors relative credential paths.
Result<Kubeconfig> parse_kubeconfig(std::string_view bytes, const std::string& base_dir);
// The first-wins merge: later clusters, users and contexts only add new names.
Result<Kubeconfig> merge_kubeconfigs(Kubeconfig earlier, Kubeconfig later);

// Path-list rules, both kept as pure functions; the active platform's are used above.
std::vector<std::string> split_path_list_windows(std::string_view value);
std::vector<std::string> split_path_list_unix(std::string_view value);
std::optional<std::string> join_path_list_windows(const std::vector<std::string>& paths);
std::optional<std::string> join_path_list_unix(const std::vector<std::string>& paths);
bool paths_equal_windows(std::string_view a, std::string_view b);
bool paths_equal_unix(std::string_view a, std::string_view b);

// Text decoding of a kubeconfig file: BOM-selected UTF-16 LE/BE or UTF-8.
Result<std::string> decode_kubeconfig_text(std::string_view bytes);

}  // namespace kelmo::kube
