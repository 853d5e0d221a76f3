#pragma once
// Runs the machine's kubectl against a kubeconfig, for tests that hold our
// requests beside kubectl's.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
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

// kubectl left running (port-forward): started in the background with its
// output in files of `dir`; dropping it ends the process it started.
class KubectlProcess {
public:
    KubectlProcess(const std::string& kubectl, const std::string& kubeconfig, const std::string& dir,
                   const std::vector<std::string>& args);
    ~KubectlProcess();
    KubectlProcess(const KubectlProcess&) = delete;
    KubectlProcess& operator=(const KubectlProcess&) = delete;

    // Standard output once it holds `text` (within limit), none before.
    std::optional<std::string> wait_for_output(const std::string& text, std::chrono::milliseconds limit);
    std::string errors() const;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string out_path_, err_path_;
};

}  // namespace kelmo::test
