/*
 * Finds the shells installed on this machine and names them for display. The login shell is
 * considered first and the entries of /etc/shells after it, so default_shell, which takes the
 * front of the list, prefers the login shell. Nothing is cached: each call looks at the system
 * again.
 */
#include "app/settings/local_shells.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "core/whitespace.h"

namespace kelmo::app {

namespace fs = std::filesystem;

namespace {

// Both tests are needed, since a directory passes X_OK too. Links are followed.
bool executable_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// SHELL wins over the password entry; an empty value counts as unset in both.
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
        // Duplicates are found by resolved path but listed as first spelled: where /bin links to
        // /usr/bin, /bin/bash followed by /usr/bin/bash gives only /bin/bash.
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
    // A missing file leaves the text empty, so only the login shell can be found.
    text << in.rdbuf();
    return detect_shells_from(login_shell(), text.str());
}

std::vector<std::optional<std::string>> shell_choices() {
    // The leading nullopt is the choice that shell_label calls "Default".
    std::vector<std::optional<std::string>> out{std::nullopt};
    for (auto& s : detect_shells()) out.emplace_back(std::move(s));
    return out;
}

std::string shell_label(const std::optional<std::string>& shell) {
    if (!shell) return "Default";
    const std::string name = fs::path(*shell).filename().string();
    if (name == "bash") return "Bash";
    if (name == "zsh") return "Zsh";
    if (name == "fish") return "Fish";
    if (name == "pwsh") return "PowerShell 7";
    // A path ending in a slash has no file name and is shown whole.
    return name.empty() ? *shell : name;
}

std::string default_shell() {
    auto shells = detect_shells();
    // Every Unix system has /bin/sh; there is no PowerShell to fall back to.
    return shells.empty() ? std::string("/bin/sh") : shells.front();
}

}  // namespace kelmo::app
