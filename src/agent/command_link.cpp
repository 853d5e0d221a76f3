#include "agent/command_link.h"

#include "agent/program_lookup.h"
#include "platform/file_io.h"

namespace kelmo::agent {
namespace {

namespace fs = std::filesystem;

using platform::same_file;

bool folder_on_path(const fs::path& dir, std::string_view path) {
    while (!path.empty()) {
        auto sep = path.find(':');
        auto piece = path.substr(0, sep);
        path = sep == std::string_view::npos ? std::string_view() : path.substr(sep + 1);
        if (!piece.empty() && same_file(fs::path(piece), dir)) return true;
    }
    return false;
}

std::string other_program(const CliLink& link) { return link.name + " is another program. Remove it, then install again."; }

}  // namespace

// No "bin" folder or ".exe" here: on this platform the console program sits beside the app under its own file name.
fs::path default_cli_command(const fs::path& folder) { return folder / "kelmo_cli"; }

CliLinkState cli_link_state(const CliLink& link) {
    if (!link.command) return CliLinkState::NoCommand;
    auto found = find_on_path(link.name, link.path);
    if (!found) return CliLinkState::NotInstalled;
    return same_file(*found, *link.command) ? CliLinkState::Installed : CliLinkState::OtherProgram;
}

CliLinkOutcome install_cli_link(const CliLink& link) {
    switch (cli_link_state(link)) {
    case CliLinkState::Installed: return link_outcome::Done{};
    case CliLinkState::OtherProgram: return link_outcome::Message{other_program(link)};
    case CliLinkState::NoCommand:
        return link_outcome::Message{"This copy of Kelmo has no command to install. Install Kelmo first."};
    case CliLinkState::NotInstalled: break;
    }
    const auto failed = [](const std::string& why) {
        return link_outcome::Message{"Linux didn't install the kelmo command. " + why};
    };
    std::error_code ec;
    fs::create_directories(link.link_dir, ec);
    if (ec) return failed(ec.message());
    const auto at = link.link_dir / link.name;
    const auto existing = fs::symlink_status(at, ec);
    if (existing.type() != fs::file_type::not_found) {
        if (existing.type() != fs::file_type::symlink || !same_file(at, *link.command))
            return link_outcome::Message{other_program(link)};
    } else {
        fs::create_symlink(*link.command, at, ec);
        if (ec) return failed(ec.message());
    }
    if (!folder_on_path(link.link_dir, link.path))
        return link_outcome::Done{link.link_dir.string() + " is not on your PATH; add it to run " + link.name + "."};
    return link_outcome::Done{};
}

Status remove_cli_link(const CliLink& link) {
    const auto at = link.link_dir / link.name;
    std::error_code ec;
    const auto st = fs::symlink_status(at, ec);
    if (st.type() == fs::file_type::not_found) return {};
    if (st.type() != fs::file_type::symlink || !link.command || !same_file(at, *link.command))
        return Error(link.name + " isn't Kelmo's; left alone");
    fs::remove(at, ec);  // removes the link itself
    if (ec) return Error(ec.message());
    return {};
}

}  // namespace kelmo::agent
