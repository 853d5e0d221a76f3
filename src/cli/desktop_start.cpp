/*
 * Gets a connection to the desktop program, launching it when the first attempt fails. The launch
 * settles the program's path, filters the environment and forks twice, so that the new process is
 * detached from this one. A pipe carries back an exec failure. A successful exec says nothing
 * about readiness, so the connection is then retried until a deadline.
 */
#include "cli/desktop_start.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "agent/proto.h"
#include "cli/caller.h"
#include "platform/data_dir.h"
#include "platform/os_error.h"

namespace kelmo::cli {
namespace {

constexpr const char* kNotInstalled =
    "Kelmo isn't installed. Get it from https://kelmo.app/download, then try again.";

}  // namespace

std::vector<std::string> desktop_environment(const std::map<std::string, std::string>& env) {
    std::vector<std::string> out;
    for (const auto& [k, v] : env) {
        // Searching back from position 0 matches at the start of the name only: KELMO_APP is
        // dropped, while PATH passes.
        if (k.rfind("KELMO_", 0) == 0 && k != "KELMO_DATA_DIR" && k != "KELMO_LOG") continue;
        out.push_back(k + "=" + v);
    }
    return out;
}

std::variant<std::filesystem::path, CliError> desktop_program_path() {
    const char* app = std::getenv("KELMO_APP");
    // A macOS ".app" bundle would go to /usr/bin/open; this build runs only
    // where there are no bundles, so KELMO_APP always names the program itself.
    if (app && *app) return std::filesystem::path(app);
    // The link gives the real executable, so a start through a symlink elsewhere still looks in
    // the folder where the program is installed.
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return unavailable_error(kNotInstalled);
    // Installed side by side: there is no Kelmo.exe one folder up on this platform.
    auto beside = self.parent_path() / "kelmo";
    if (!std::filesystem::is_regular_file(beside, ec)) return unavailable_error(kNotInstalled);
    return beside;
}

std::optional<CliError> start_desktop_program() {
    auto chosen = desktop_program_path();
    if (auto* e = std::get_if<CliError>(&chosen)) return *e;
    const auto program = std::get<std::filesystem::path>(chosen).string();
    // envp only points into env_strings, which must stay alive and unchanged until execve. Both
    // are built before the fork, so the children allocate nothing.
    auto env_strings = desktop_environment(environment_map());
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};

    // A close-on-exec pipe tells whether the exec itself worked.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return unavailable_error("couldn't start " + program + ": " + platform::os_error_text(errno));
    const pid_t child = ::fork();
    if (child < 0) {
        // Saved at once, since the close calls may overwrite errno.
        const int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return unavailable_error("couldn't start " + program + ": " + platform::os_error_text(err));
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        // The middle process exits at once, so the grandchild is orphaned and needs no wait here.
        // Not being the session leader, it also can't gain a controlling terminal just by opening
        // one.
        const pid_t grandchild = ::fork();
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execve(program.c_str(), argv, envp.data());
        const int err = errno;
        (void)!::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    do n = ::read(report[0], &err, sizeof err);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    // A successful exec closes the last write end and the read gives 0 bytes; a failed one sends
    // its errno. The parent has to close its own write end before reading, or the end of the pipe
    // would never come.
    if (n == static_cast<ssize_t>(sizeof err))
        return unavailable_error("couldn't start " + program + ": " + platform::os_error_text(err));
    return std::nullopt;
}

std::variant<PipeConnection, CliError> connect_or_start() {
    const auto name = agent::agent_pipe_name(platform::data_dir());
    if (auto c = connect_agent_pipe(name)) return std::move(*c);
    std::fputs("kelmo: starting Kelmo\xE2\x80\xA6\n", stderr);
    std::fflush(stderr);
    if (auto e = start_desktop_program()) return *e;
    // steady_clock ignores changes to the wall clock. With 150 ms between tries, 30 seconds allow
    // about 200 at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline)
            return unavailable_error("Kelmo didn't answer. Open Kelmo and try again.");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        if (auto c = connect_agent_pipe(name)) return std::move(*c);
    }
}

}  // namespace kelmo::cli
