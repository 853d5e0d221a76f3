/*
 * Starts a child process with pipes and turns what it prints into text lines on a channel; two
 * small helpers supply the PATH value and a shell's start arguments. The functions share no state.
 * The reader blocks in read until the stream ends, so it needs a thread of its own, and it takes
 * over the descriptor it is given.
 */
#include "app/plugins/plugin_process.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "agent/lossy_utf8.h"
#include "platform/start_failure.h"

namespace kelmo::app {

Result<platform::Child> spawn_plugin_process(const std::string& program, const std::vector<std::string>& args,
                                             const std::vector<std::pair<std::string, std::string>>& env,
                                             const std::optional<std::filesystem::path>& cwd) {
    platform::ProcessSpec spec;
    spec.argv.push_back(program);
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = env;
    spec.cwd = cwd.value_or("/");
    spec.pipe_stdin = false;
    auto child = platform::Child::spawn(spec);
    // The tab's status names the program already: it shows the system's text.
    if (!child) return Error(platform::system_text_of_start_failure(child.error(), program));
    return child;
}

void pipe_line_reader(int fd, core::Sender<std::string> sender) {
    std::string pending;
    char buffer[8192];
    // A carriage return goes only with the line feed after it: a last line
    // without one keeps its own.
    auto deliver = [&](std::string line, bool ended) {
        if (ended && !line.empty() && line.back() == '\r') line.pop_back();
        // Decoding waits for the whole line, so a character split between two reads is joined
        // first.
        return sender.send(agent::lossy_utf8(line));
    };
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is not the end of the output.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        bool gone = false;
        for (std::size_t nl; !gone && (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
            gone = !deliver(pending.substr(start, nl - start), true);
        // Keeps the unfinished tail: after "ab\r\ncd" the line "ab" is out and "cd" waits for the
        // next read.
        pending.erase(0, start);
        if (gone) {
            // Emptied so that the last-line step below sends nothing more.
            pending.clear();
            break;
        }
    }
    if (!pending.empty()) deliver(std::move(pending), false);
    ::close(fd);
}

std::string plugin_path_value() {
    const char* path = std::getenv("PATH");
    return path ? std::string(path) : std::string();
}

std::vector<std::string> shell_login_args(const std::string& shell) {
    std::string stem = std::filesystem::path(shell).filename().string();
    // "Bash.exe" becomes "Bash" here and "bash" below; a leading dot starts no extension, so ".sh"
    // stays whole.
    if (const auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.erase(dot);
    for (char& c : stem)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (stem == "bash") return {"--login", "-i"};
    if (stem == "pwsh" || stem == "powershell") return {"-NoLogo"};
    if (stem == "cmd" || stem == "wsl") return {};
    return {"-l"};
}

}  // namespace kelmo::app
