#include "app/agents/agent_transfer.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string_view>

#include "app/records/agents_state.h"

namespace kelmo::app {

namespace fs = std::filesystem;

namespace {

fs::path transfer_folder(const fs::path& data_directory) { return data_directory / "tmp"; }

void make_private_folder(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Never tighten (or sweep) through a link someone put in our place.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if ((st.st_mode & 0777) != 0700) ::chmod(dir.c_str(), 0700);
}

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return n;
}

bool process_alive(std::uint64_t pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

}  // namespace

bool stale_transfer_name(const std::string& name, std::uint64_t own_pid) {
    constexpr std::string_view prefix = "agent-";
    if (name.rfind(prefix, 0) != 0) return false;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos) return false;
    const auto pid = number(rest.substr(0, dash));
    if (!pid || !number(rest.substr(dash + 1))) return false;
    // This process starts its numbers anew, so its own old names are stale too.
    return *pid == own_pid || !process_alive(*pid);
}

void prepare_agent_transfer_folder(const fs::path& data_directory) {
    const auto dir = transfer_folder(data_directory);
    make_private_folder(dir);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    const auto own = static_cast<std::uint64_t>(::getpid());
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code rm;
        if (stale_transfer_name(it->path().filename().string(), own)) fs::remove(it->path(), rm);
    }
}

fs::path agent_transfer_path(AgentBackend& backend) {
    const auto dir = transfer_folder(backend.data_directory);
    make_private_folder(dir);
    return dir / ("agent-" + std::to_string(::getpid()) + "-" + std::to_string(backend.next_number()));
}

}  // namespace kelmo::app
