// The program itself, ended by a signal: SIGTERM, SIGINT and SIGHUP quit it
// as its own Quit does (its quit hooks run and it exits with 0), where the
// default action would kill it where it stands.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kelmo_test_paths.h"

namespace {

// Whether the process has a handler of its own for the signal yet.
bool catches(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

TEST(QuitSignal, ASignalQuitsTheProgramInOrder) {
    char tmpl[] = "/tmp/kelmo-quit-signal-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    std::filesystem::create_directories(dir / "run");
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    const std::string home = (dir / "home").string();
    // The child only execs: the environment is made here, before the fork.
    std::vector<std::string> env = {"HOME=" + home,
                                    "XDG_CONFIG_HOME=" + home + "/.config",
                                    "XDG_DATA_HOME=" + home + "/.local/share",
                                    "XDG_CACHE_HOME=" + home + "/.cache",
                                    "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                                    "KELMO_DATA_DIR=" + (dir / "data").string(),
                                    "KUBECONFIG=" + (dir / "no-config").string(),
                                    "KELMO_NO_UPDATES=1",
                                    "QT_QPA_PLATFORM=offscreen"};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = std::string(KELMO_BINARY_DIR) + "/src/app/kelmo";
    char* argv[] = {program.data(), nullptr};
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execve(program.c_str(), argv, envp.data());
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!catches(pid, sig) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(catches(pid, sig)) << sig;
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig << " killed it: " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << sig;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
