#include "app/records/local_shells.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "core/ascii.h"
#include "core/whitespace.h"

namespace kelmo::app {

namespace fs = std::filesystem;

namespace {

bool executable_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<std::string> login_shell() {
    if (const char* s = std::getenv("SHELL"); s && *s) return std::string(s);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_shell && *pw->pw_shell) return std::string(pw->pw_shell);
    return std::nullopt;
}

}  // namespace

std::vector<std::string> detect_shells_from(const std::optional<std::string>& login,
                                            const std::string& shells_file_text) {
    std::vector<std::string> found;
    std::set<fs::path> seen;
    auto consider = [&](const std::string& path) {
        if (path.empty() || path.front() != '/' || fs::path(path).filename() == "rbash") return;
        if (!executable_file(path)) return;
        std::error_code ec;
        const fs::path real = fs::canonical(path, ec);
        if (ec || !seen.insert(real).second) return;
        found.push_back(path);
    };
    if (login) consider(*login);
    std::istringstream lines(shells_file_text);
    for (std::string line; std::getline(lines, line);) {
        const std::string_view t = core::trim_whitespace(line);
        if (t.empty() || t.front() == '#') continue;
        consider(std::string(t));
    }
    return found;
}

std::vector<std::string> detect_shells() {
    std::ifstream in("/etc/shells");
    std::stringstream text;
    text << in.rdbuf();
    return detect_shells_from(login_shell(), text.str());
}

std::vector<std::optional<std::string>> shell_choices() {
    std::vector<std::optional<std::string>> out{std::nullopt};
    for (auto& s : detect_shells()) out.emplace_back(std::move(s));
    return out;
}

std::string shell_label(const std::optional<std::string>& shell) {
    if (!shell || shell->empty()) return "Default";
    const std::size_t cut = shell->find_last_of("/\\");
    const std::string name = cut == std::string::npos ? *shell : shell->substr(cut + 1);
    // The stem drops the last extension; ".." and a name whose only dot leads it stay whole.
    const std::size_t dot = name.rfind('.');
    const bool whole = name == ".." || dot == std::string::npos || dot == 0;
    const std::string stem = core::ascii_lower(whole ? name : name.substr(0, dot));
    if (stem == "cmd") return "Command Prompt";
    if (stem == "wsl") return "WSL";
    if (stem == "powershell") return "Windows PowerShell";
    if (stem == "pwsh") return "PowerShell 7";
    // No "Git Bash" for bash: here it is the system's own shell, not Git for Windows' copy, so it keeps its
    // name like every other shell.
    return name;
}

std::string default_shell() {
    auto shells = detect_shells();
    // Every Unix system has /bin/sh; there is no PowerShell to fall back to.
    return shells.empty() ? std::string("/bin/sh") : shells.front();
}

}  // namespace kelmo::app
