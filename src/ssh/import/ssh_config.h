#pragma once
// Reads the user's OpenSSH client configuration (with the files it includes)
// into one record per concrete host alias. It only reads: nothing is written,
// connected or run.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kelmo::ssh {

struct ConfigOption {
    std::string keyword;  // ASCII lower case
    std::vector<std::string> args;
};

struct ConfigBlock {
    std::optional<std::vector<std::string>> patterns;  // absent for "match" blocks
    std::vector<ConfigOption> options;
};

struct SshConfigHost {
    std::string alias;
    std::string hostname;
    uint16_t port = 22;
    std::optional<std::string> user;
    std::vector<std::string> identity_files;
    std::optional<std::string> proxy_jump;
    bool forward_agent = false;
    friend bool operator==(const SshConfigHost&, const SshConfigHost&) = default;
};

// The hosts of the config file at `path`; fails only when that file cannot be read.
Result<std::vector<SshConfigHost>> import_ssh_config(const std::filesystem::path& path);

// Appends the blocks of one file (and of what it includes) to `blocks`.
Status parse_ssh_config_file(const std::filesystem::path& path, const std::filesystem::path& base,
                             std::vector<ConfigBlock>& blocks, std::set<std::string>& visited, int depth);

// The files one include argument names, relative ones against `base`.
std::vector<std::filesystem::path> expand_include(std::string_view arg, const std::filesystem::path& base);

// "~", "~/..." and "%d" replaced by $HOME; unchanged when HOME is unset.
std::string expand_home_path(std::string_view text);

// "?" one character, "*" any run; case-sensitive, whole name.
bool wildcard_match(std::string_view pattern, std::string_view name);

// "read {path}" with the operating system's error as cause.
Error read_error_context(const std::filesystem::path& path, int error_number);

// The whole file, which must be UTF-8; the "read {}" error otherwise.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace kelmo::ssh
