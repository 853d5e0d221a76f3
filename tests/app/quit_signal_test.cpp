// The program itself, ended by a signal: SIGTERM, SIGINT and SIGHUP quit it
// as its own Quit does (its quit hooks run and it exits with 0), where the
// default action would kill it where it stands.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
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

// The "kelmo-agent-*" files of a folder, by name.
std::vector<std::string> agent_files(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().starts_with("kelmo-agent-")) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A socket file and its lock, as a process that was killed leaves them; the
// lock is returned open (and held) when `hold` is set.
int leave_socket_pair(const std::filesystem::path& socket, bool hold) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << socket;
    ::close(s);
    const int lock = ::open((socket.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(lock, 0);
    if (hold) {
        EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        return lock;
    }
    ::close(lock);
    return -1;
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

// The program's agent socket and its lock go with it when a signal quits it, and a pair whose lock no
// process holds is removed when the next one starts; one whose lock is held stays.
TEST(QuitSignal, TheAgentSocketGoesWithTheProgram) {
    char tmpl[] = "/tmp/kelmo-quit-socket-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    const std::filesystem::path sockets = dir / "run" / "kelmo";
    std::filesystem::create_directories(sockets);
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    std::filesystem::permissions(sockets, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    leave_socket_pair(sockets / "kelmo-agent-000000000000", false);
    const int held = leave_socket_pair(sockets / "kelmo-agent-111111111111", true);
    const std::vector<std::string> live = {"kelmo-agent-111111111111", "kelmo-agent-111111111111.lock"};
    const std::string home = (dir / "home").string();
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
    for (int sig : {SIGTERM, SIGINT}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execve(program.c_str(), argv, envp.data());
            ::_exit(127);
        }
        // Serving: its own pair beside the held one, the stale one gone.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const auto serving_now = [&] {
            const auto files = agent_files(sockets);
            return files.size() == 4 && std::count(files.begin(), files.end(), "kelmo-agent-000000000000") == 0;
        };
        while ((!serving_now() || !catches(pid, sig)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto serving = agent_files(sockets);
        ASSERT_EQ(serving.size(), 4u) << "signal " << sig;
        EXPECT_EQ(std::count(serving.begin(), serving.end(), "kelmo-agent-000000000000"), 0) << "the stale pair is gone";
        EXPECT_TRUE(std::includes(serving.begin(), serving.end(), live.begin(), live.end()));
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig;
        EXPECT_EQ(agent_files(sockets), live) << "signal " << sig;
    }
    ::close(held);
    std::filesystem::remove_all(dir);
}

}  // namespace
