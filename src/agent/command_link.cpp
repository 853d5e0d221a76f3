#include "agent/command_link.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "agent/program_lookup.h"
#include "core/whitespace.h"
#include "platform/file_io.h"
#include "platform/process.h"

namespace kelmo::agent {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPathMark = "KELMO_PATH=";

std::string other_program(const std::string& name) { return name + " is another program. Remove it, then install again."; }

std::string os_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Refusals that rights would overcome; anything else elevation would not mend.
LinkStatus from_errno(int err) {
    if (err == EACCES || err == EPERM) return LinkError::needs_admin();
    return LinkError::failed(os_text(err));
}

// A path as the file system reports the opened file; one that cannot be resolved stays as it is.
fs::path final_path(const fs::path& p) {
    std::error_code ec;
    auto resolved = fs::canonical(p, ec);
    return ec ? p : resolved;
}

}  // namespace

// No "bin" folder or ".exe" here: on this platform the console program sits beside the app under its own file name.
fs::path default_cli_command(const fs::path& folder) { return folder / "kelmo_cli"; }

namespace {

std::string not_on_path(const CliLink& link) {
    return link.system->link_folder().string() + " is not on your PATH; add it to run " + link.name + ".";
}

bool same_path(const fs::path& found, const fs::path& command) {
    const fs::path a = final_path(found), b = final_path(command);
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

CliLinkCheck check_cli_link(const CliLink& link) {
    if (!link.command) return {CliLinkState::NoCommand, std::nullopt};
    // Here the install is the link, not a PATH entry: a link of ours that the user's PATH does not reach
    // (yet) is installed all the same, so that it can be removed, and the note says why `kelmo` does not run.
    if (!link.system->is_on_path(link.name)) {
        if (link.system->has_link(link.name, *link.command)) return {CliLinkState::Installed, not_on_path(link)};
        return {CliLinkState::NotInstalled, std::nullopt};
    }
    const auto found = link.system->resolve_on_path(link.name);
    if (!found) return {CliLinkState::OtherProgram, std::nullopt};
    if (same_path(*found, *link.command)) return {CliLinkState::Installed, std::nullopt};
    return {link.system->is_on_path(link.name) ? CliLinkState::OtherProgram : CliLinkState::NotInstalled, std::nullopt};
}

CliLinkState cli_link_state(const CliLink& link) { return check_cli_link(link).state; }

CliLinkOutcome install_cli_link(const CliLink& link) {
    const auto check = check_cli_link(link);
    switch (check.state) {
    case CliLinkState::Installed: return link_outcome::Done{check.note};
    case CliLinkState::OtherProgram: return link_outcome::Message{other_program(link.name)};
    case CliLinkState::NoCommand:
        return link_outcome::Message{"This copy of Kelmo has no command to install. Install Kelmo first."};
    case CliLinkState::NotInstalled: break;
    }
    const auto failed = [](const LinkError& e) {
        return link_outcome::Message{"Linux didn't install the kelmo command. " + e.text};
    };
    LinkStatus done = link.system->install(link.name, *link.command);
    if (done && done->kind == LinkError::Kind::NeedsAdmin) done = link.system->install_elevated(link.name, *link.command);
    if (done && done->kind == LinkError::Kind::Cancelled) return link_outcome::Cancelled{};
    if (done) return failed(*done);
    // Installed into a folder the user's PATH does not hold (yet): the note says so.
    if (!link.system->link_folder().empty() && !link.system->is_on_path(link.name))
        return link_outcome::Done{not_on_path(link)};
    return link_outcome::Done{};
}

Status remove_cli_link(const CliLink& link) {
    if (!link.command) return {};
    return link.system->remove(link.name, *link.command);
}

std::string user_login_shell() {
    if (const char* shell = std::getenv("SHELL"); shell && *shell) return shell;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_shell && *pw->pw_shell) return pw->pw_shell;
    return "/bin/sh";
}

std::string UserLinkFolder::user_path() const {
    // A fixed script, nothing of ours in it; the PATH comes after a mark, below whatever a profile prints. A
    // shell that never ends (a profile waiting on something) counts as failed after the limit rather than
    // holding the agents page's scan for good.
    platform::ProcessSpec spec;
    spec.argv = {options_.login_shell, "-l", "-c", "printf '" + std::string(kPathMark) + "%s\\n' \"$PATH\""};
    spec.pipe_stdin = false;
    auto ran = platform::run_process(spec, "", options_.shell_limit);
    if (!ran || !ran->status.success()) return {};
    const auto at = ran->out.rfind(kPathMark);
    if (at == std::string::npos || (at > 0 && ran->out[at - 1] != '\n')) return {};
    std::string path = ran->out.substr(at + kPathMark.size());
    if (const auto nl = path.find('\n'); nl != std::string::npos) path.resize(nl);
    return path;
}

bool UserLinkFolder::is_on_path(const std::string& name) { return resolve_on_path(name).has_value(); }

std::optional<fs::path> UserLinkFolder::resolve_on_path(const std::string& name) {
    return find_on_path(name, user_path());
}

LinkStatus UserLinkFolder::install(const std::string& name, const fs::path& command) {
    // A bare name would make a link relative to the link's own folder, which answers nothing.
    if (!command.has_parent_path()) return LinkError::failed("the command has no folder");
    std::error_code ec;
    fs::create_directories(options_.folder, ec);
    if (ec) return from_errno(ec.value());
    const fs::path at = options_.folder / name;
    if (::symlink(command.c_str(), at.c_str()) == 0) return std::nullopt;
    const int err = errno;
    if (err != EEXIST) return from_errno(err);
    // Ours already (made while the user's PATH did not hold the folder) is installed; anything else is left alone.
    if (fs::is_symlink(fs::symlink_status(at, ec)) && platform::same_file(at, command)) return std::nullopt;
    return LinkError::failed(at.string() + " is another file");
}

LinkStatus UserLinkFolder::install_elevated(const std::string& name, const fs::path& command) {
    if (!find_on_path(options_.pkexec, path_from_env(environment_map())) && !fs::exists(options_.pkexec))
        return LinkError::failed("pkexec is not installed");
    // The paths go in as arguments of the script, never into its text.
    platform::ProcessSpec spec;
    spec.argv = {options_.pkexec, "/bin/sh", "-c", "mkdir -p -- \"$1\" && ln -s -- \"$2\" \"$3\"", "sh",
                 options_.folder.string(), command.string(), (options_.folder / name).string()};
    spec.pipe_stdin = false;
    // The consent prompt takes as long as the user does.
    auto ran = platform::run_process(spec, "", std::chrono::hours(24));
    if (!ran) return LinkError::failed(ran.error().chain());
    if (ran->status.success()) return std::nullopt;
    if (ran->status.code == 126) return LinkError::cancelled();  // the user dismissed the prompt
    if (ran->status.code == 127) return LinkError::failed("not authorized");
    const std::string why(core::trim_whitespace(ran->err));
    return LinkError::failed(why.empty() ? "pkexec failed" : why);
}

bool UserLinkFolder::has_link(const std::string& name, const fs::path& command) {
    const fs::path at = options_.folder / name;
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(at, ec)) && platform::same_file(at, command);
}

Status UserLinkFolder::remove(const std::string& name, const fs::path& command) {
    const fs::path at = options_.folder / name;
    std::error_code ec;
    const auto st = fs::symlink_status(at, ec);
    if (st.type() == fs::file_type::not_found) return {};
    if (st.type() != fs::file_type::symlink || !platform::same_file(at, command))
        return Error(name + " isn't Kelmo's; left alone");
    fs::remove(at, ec);  // removes the link itself
    if (ec) return Error(ec.message());
    return {};
}

}  // namespace kelmo::agent
