/*
 * Starts kubectl as a child process with its own HOME, cache and output files, either run to
 * completion or left in the background. Both ways go through one fork-and-exec helper, and output
 * travels through files in the caller's folder, not pipes, so a chatty child cannot block on a
 * full pipe. The blocking form reads the files after the child has ended, while the background
 * form polls them as kubectl writes. The file names are fixed per form, so two runs of the same
 * form at once need separate folders.
 */
#include "support/kubectl_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/close_range.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace kelmo::test {

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::optional<std::string> find_kubectl() {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry means the working folder to a shell; it is skipped here.
        if (dir.empty()) continue;
        auto candidate = dir + "/kubectl";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

namespace {

// Forks kubectl with its output in the two files; the child's pid.
pid_t spawn_kubectl(const std::string& kubectl, const std::string& kubeconfig, const std::string& dir,
                    const std::vector<std::string>& args, const std::vector<std::string>& global,
                    const std::string& out_path, const std::string& err_path) {
    std::vector<std::string> argv{kubectl, "--kubeconfig=" + kubeconfig, "--cache-dir=" + dir + "/cache"};
    argv.insert(argv.end(), global.begin(), global.end());
    argv.insert(argv.end(), args.begin(), args.end());
    // Everything the child needs is made before fork: only async-signal-safe calls after it.
    std::vector<std::string> env{"HOME=" + dir};
    // KUBECONFIG is dropped and HOME replaced, so the user's own kube settings do not reach the
    // child through them; the rest of the environment passes through.
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        if (!v.starts_with("HOME=") && !v.starts_with("KUBECONFIG=")) env.emplace_back(v);
    }
    // These arrays point into the strings of argv and env, so neither vector may change from here
    // on.
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        // Asio's sockets are not close-on-exec: kubectl must not hold the test's.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(cargv[0], cargv.data(), cenv.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(err);
    return pid;
}

}  // namespace

KubectlRun run_kubectl(const std::string& kubectl, const std::string& kubeconfig, const std::string& dir,
                       const std::vector<std::string>& args) {
    const auto out_path = dir + "/kubectl-out", err_path = dir + "/kubectl-err";
    const pid_t pid = spawn_kubectl(kubectl, kubeconfig, dir, args, {"--request-timeout=20s"}, out_path, err_path);
    KubectlRun r;
    int status = 0;
    // exit_code keeps its -1 when the fork fails or a signal ends kubectl; 126 or 127 can come
    // from the child's own setup failing before exec.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

KubectlProcess::KubectlProcess(const std::string& kubectl, const std::string& kubeconfig, const std::string& dir,
                               const std::vector<std::string>& args)
    : out_path_(dir + "/kubectl-bg-out"), err_path_(dir + "/kubectl-bg-err") {
    pid_ = spawn_kubectl(kubectl, kubeconfig, dir, args, {}, out_path_, err_path_);
}

KubectlProcess::~KubectlProcess() {
    // A failed fork leaves -1 here, and kill(-1, ...) would signal every process the test may
    // signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::optional<std::string> KubectlProcess::wait_for_output(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::string out = read_file(out_path_);
        if (out.find(text) != std::string::npos) return out;
        // Tested after the read, so even a zero limit looks at the file once.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string KubectlProcess::errors() const { return read_file(err_path_); }

}  // namespace kelmo::test
