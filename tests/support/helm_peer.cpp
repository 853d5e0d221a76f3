#include "support/helm_peer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

extern char** environ;

namespace kelmo::test {

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool executable(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> find_test_helm() {
    const char* root = std::getenv("KELMO_SOURCE_DIR");
    const std::string local = std::string(root ? root : KELMO_SOURCE_ROOT) + "/.tools/helm-3.17.2/helm";
    if (executable(local)) return local;
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view dirs(path);
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (!dir.starts_with('/')) continue;  // relative entries would depend on the working folder
        const std::string candidate = std::string(dir) + "/helm";
        if (executable(candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> helm_peer_env(const std::string& dir) {
    return {{"HOME", dir},
            {"HELM_CACHE_HOME", dir + "/helm-cache"},
            {"HELM_CONFIG_HOME", dir + "/helm-config"},
            {"HELM_DATA_HOME", dir + "/helm-data"}};
}

HelmRun run_helm_peer(const std::string& helm, const std::string& kubeconfig, const std::string& dir,
                      const std::vector<std::string>& args) {
    std::vector<std::string> argv{helm, "--kubeconfig=" + kubeconfig};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto own = helm_peer_env(dir);
    std::vector<std::string> env;
    for (const auto& [k, v] : own) env.push_back(k + "=" + v);
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        const auto eq = v.find('=');
        const std::string_view key = v.substr(0, eq);
        bool replaced = key == "KUBECONFIG";
        for (const auto& [k, _] : own) replaced = replaced || key == k;
        if (!replaced) env.emplace_back(v);
    }
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    const std::string out_path = dir + "/helm-out", err_path = dir + "/helm-err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    HelmRun r;
    if (spawned != 0) {
        r.err = "could not start " + helm;
        return r;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

std::string write_test_chart(const std::string& dir, const TestChart& chart) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(dir) / chart.name;
    fs::create_directories(root / "templates");
    std::ofstream(root / "Chart.yaml") << "apiVersion: v2\nname: " << chart.name << "\nversion: 0.1.0\n";
    std::ofstream(root / "values.yaml") << "replicas: 1\n";
    std::ofstream(root / "templates/config.yaml")
        << "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: {{ .Release.Name }}-config\n"
           "data:\n  replicas: \"{{ .Values.replicas }}\"\n";
    std::ofstream(root / "templates/deployment.yaml")
        << "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: {{ .Release.Name }}\nspec:\n"
           "  replicas: {{ .Values.replicas }}\n  selector:\n    matchLabels: {app: {{ .Release.Name }}}\n"
           "  template:\n    metadata:\n      labels: {app: {{ .Release.Name }}}\n    spec:\n"
           "      containers:\n      - name: web\n        image: nginx:1.27\n";
    std::ofstream(root / "templates/service.yaml")
        << "apiVersion: v1\nkind: Service\nmetadata:\n  name: {{ .Release.Name }}\nspec:\n"
           "  selector: {app: {{ .Release.Name }}}\n  ports: [{port: 80}]\n";
    if (chart.widget) {
        fs::create_directories(root / "crds");
        std::ofstream(root / "crds/widgets.yaml")
            << "apiVersion: apiextensions.k8s.io/v1\nkind: CustomResourceDefinition\n"
               "metadata: {name: widgets.example.com}\nspec:\n  group: example.com\n  scope: Namespaced\n"
               "  names: {plural: widgets, singular: widget, kind: Widget}\n  versions:\n"
               "  - name: v1\n    served: true\n    storage: true\n"
               "    schema: {openAPIV3Schema: {type: object, x-kubernetes-preserve-unknown-fields: true}}\n";
        std::ofstream(root / "templates/widget.yaml")
            << "apiVersion: example.com/v1\nkind: Widget\nmetadata:\n  name: {{ .Release.Name }}\n"
               "spec: {size: {{ .Values.replicas }}}\n";
    }
    if (chart.config_maps > 0)
        std::ofstream(root / "templates/many.yaml")
            << "{{- range $i := until " << chart.config_maps << " }}\n---\napiVersion: v1\nkind: ConfigMap\n"
            << "metadata:\n  name: {{ $.Release.Name }}-cm-{{ $i }}\ndata:\n  replicas: \"{{ $.Values.replicas }}\"\n"
            << "{{- end }}\n";
    if (!chart.hook_events.empty()) {
        std::string events;
        for (const auto& e : chart.hook_events) events += (events.empty() ? "" : ",") + e;
        std::ofstream(root / "templates/hook.yaml")
            << "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: {{ .Release.Name }}-hook\n  annotations:\n"
               "    helm.sh/hook: "
            << events << "\ndata:\n  revision: \"{{ .Release.Revision }}\"\n";
    }
    return root.string();
}

}  // namespace kelmo::test
