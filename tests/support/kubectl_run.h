#pragma once
// Runs the machine's kubectl against a kubeconfig, for tests that hold our
// requests beside kubectl's.
#include <optional>
#include <string>
#include <vector>

namespace kelmo::test {

struct KubectlRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// kubectl on PATH, when there is one.
std::optional<std::string> find_kubectl();
// kubectl --kubeconfig=... args; `dir` holds its cache, HOME and output files.
KubectlRun run_kubectl(const std::string& kubectl, const std::string& kubeconfig, const std::string& dir,
                       const std::vector<std::string>& args);

}  // namespace kelmo::test
