#pragma once
// The `kelmo` command on the user's PATH: a symbolic link in ~/.local/bin to
// the shipped console program. Linux keeps no stored user PATH to add a folder
// to, so the link goes into the folder that login shells usually put on it,
// and the PATH that decides is the user's login shell's, not this program's
// own environment. The decisions work on a small interface of system
// operations; the platform's is `UserLinkFolder`.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/result.h"

namespace kelmo::agent {

// Why an install did not happen; `text` is what it shows.
struct LinkError {
    enum class Kind : std::uint8_t { NeedsAdmin, Cancelled, Failed };
    Kind kind = Kind::Failed;
    std::string text;
    static LinkError needs_admin() { return {Kind::NeedsAdmin, "needs an administrator"}; }
    static LinkError cancelled() { return {Kind::Cancelled, "cancelled"}; }
    static LinkError failed(std::string why) { return {Kind::Failed, std::move(why)}; }
};
// None on success.
using LinkStatus = std::optional<LinkError>;

class LinkSystem {
public:
    virtual ~LinkSystem() = default;
    // Whether a program answers to the name on the user's PATH, and which.
    virtual bool is_on_path(const std::string& name) = 0;
    virtual std::optional<std::filesystem::path> resolve_on_path(const std::string& name) = 0;
    virtual LinkStatus install(const std::string& name, const std::filesystem::path& command) = 0;
    // The second attempt, with administrator rights, after `install` said NeedsAdmin.
    virtual LinkStatus install_elevated(const std::string& name, const std::filesystem::path& command) = 0;
    // Takes the name off the PATH again when it leads to the command.
    virtual Status remove(const std::string& name, const std::filesystem::path& command) = 0;
    // Where an install puts the name, for a note when that is not on the PATH; empty when there is no such place.
    virtual std::filesystem::path link_folder() const { return {}; }
    // Whether the install's own link for the name is in place and leads to the command (false where an
    // install makes no link of its own).
    virtual bool has_link(const std::string&, const std::filesystem::path&) { return false; }
};

struct CliLink {
    std::string name = "kelmo";                    // KELMO_CLI_LINK when set
    std::optional<std::filesystem::path> command;  // the shipped console program
    std::shared_ptr<LinkSystem> system;
};

enum class CliLinkState : std::uint8_t { NotInstalled, Installed, OtherProgram, NoCommand };

namespace link_outcome {
// `note` tells the user when the link folder is not on their PATH yet.
struct Done { std::optional<std::string> note; };
// The user declined the elevation prompt: nothing to report.
struct Cancelled {};
struct Message { std::string text; };
}  // namespace link_outcome
using CliLinkOutcome = std::variant<link_outcome::Done, link_outcome::Cancelled, link_outcome::Message>;

// The console program beside the desktop program's own file.
std::filesystem::path default_cli_command(const std::filesystem::path& folder);

// The state and, for a link the user's PATH does not reach (yet), the sentence that says so.
struct CliLinkCheck {
    CliLinkState state = CliLinkState::NoCommand;
    std::optional<std::string> note;
};
CliLinkCheck check_cli_link(const CliLink& link);
CliLinkState cli_link_state(const CliLink& link);
CliLinkOutcome install_cli_link(const CliLink& link);
// Nothing to do without a command; else the system's remove.
Status remove_cli_link(const CliLink& link);

// The platform's operations: links in `folder` (~/.local/bin), the PATH of the
// user's login shell, and pkexec for the elevated retry.
class UserLinkFolder : public LinkSystem {
public:
    struct Options {
        std::filesystem::path folder;
        std::string login_shell;       // $SHELL, else the account's shell, else /bin/sh
        std::string pkexec = "pkexec";  // looked up on this program's PATH
        std::chrono::seconds shell_limit{30};
    };
    explicit UserLinkFolder(Options options) : options_(std::move(options)) {}

    // The login shell's PATH; empty when the shell fails, as the lookups then find nothing.
    std::string user_path() const;

    bool is_on_path(const std::string& name) override;
    std::optional<std::filesystem::path> resolve_on_path(const std::string& name) override;
    LinkStatus install(const std::string& name, const std::filesystem::path& command) override;
    LinkStatus install_elevated(const std::string& name, const std::filesystem::path& command) override;
    // Removes the link only when it leads to the command; never follows it.
    Status remove(const std::string& name, const std::filesystem::path& command) override;
    std::filesystem::path link_folder() const override { return options_.folder; }
    bool has_link(const std::string& name, const std::filesystem::path& command) override;

private:
    Options options_;
};

// The user's login shell: $SHELL when set, else the account's, else /bin/sh.
std::string user_login_shell();

}  // namespace kelmo::agent
