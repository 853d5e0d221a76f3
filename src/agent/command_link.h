#pragma once
// The `kelmo` command on the user's PATH: a symbolic link in ~/.local/bin to
// the shipped console program. Linux keeps no stored user PATH to add a folder
// to, so the link goes into the folder that login shells usually put on it.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "core/result.h"

namespace kelmo::agent {

struct CliLink {
    std::string name = "kelmo";                   // KELMO_CLI_LINK when set
    std::optional<std::filesystem::path> command; // the shipped console program
    std::filesystem::path link_dir;               // ~/.local/bin
    std::string path;                             // the PATH text searched
};

enum class CliLinkState : std::uint8_t { NotInstalled, Installed, OtherProgram, NoCommand };

namespace link_outcome {
// `note` tells the user when the link folder is not on PATH yet.
struct Done { std::optional<std::string> note; };
struct Message { std::string text; };
}  // namespace link_outcome
using CliLinkOutcome = std::variant<link_outcome::Done, link_outcome::Message>;

// The console program beside the desktop program's own file.
std::filesystem::path default_cli_command(const std::filesystem::path& folder);

CliLinkState cli_link_state(const CliLink& link);
CliLinkOutcome install_cli_link(const CliLink& link);
// Removes the link only when it leads to our command; never follows it.
Status remove_cli_link(const CliLink& link);

}  // namespace kelmo::agent
