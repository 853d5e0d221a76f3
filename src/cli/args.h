/*
 * The parse functions turn the raw words into plain value types that own their strings, so a
 * result doesn't depend on the word list staying alive. In an Invocation the alternative held by
 * `command` tells which command was chosen, while the options beside it apply to whichever that
 * is.
 */
#pragma once
// The console program's command line: words in, one Invocation or a usage
// error text out.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/ops.h"

namespace kelmo::cli {

enum class AgentAction : std::uint8_t { Install, Remove, Status };

struct HelpCommand { std::optional<std::string> topic; };
struct VersionCommand {};
struct AgentCommand {
    AgentAction action = AgentAction::Status;
    std::vector<std::string> agents;
};
struct RemoteCommand {
    agent::Op op;
    std::optional<std::string> upload_path, download_path, manifest_path;
    bool stdin = false;
};
using CliCommand = std::variant<HelpCommand, VersionCommand, AgentCommand, RemoteCommand>;

struct Invocation {
    std::optional<std::string> agent;
    bool json = false;
    // HelpCommand is the variant's first alternative, so an Invocation built by default asks for
    // help with no topic. Reordering CliCommand would change that.
    CliCommand command;
};

// A value or the usage error text.
template <class T>
using Parsed = std::variant<T, std::string>;

struct SplitArgs {
    std::vector<std::string> positionals;
    std::map<std::string, std::string> flags;  // canonical name -> value ("" without one)
    // Unset and set but empty are different states here, so test has_value() before looking at the
    // size.
    std::optional<std::vector<std::string>> rest;
};

struct ObjectRef { std::string kind, name; };

Parsed<Invocation> parse_command_line(const std::vector<std::string>& words);
Parsed<SplitArgs> split_flags(const std::vector<std::string>& words, bool stop_after_first_positional);
Parsed<ObjectRef> parse_object_ref(const std::vector<std::string>& positionals, std::string_view command);
std::optional<std::pair<std::string, std::string>> parse_remote_spec(std::string_view word);
std::optional<std::int64_t> parse_duration_seconds(std::string_view text);
std::optional<agent::OutputFormat> parse_output_format(std::string_view text);
std::string default_download_name(std::string_view remote_path);

}  // namespace kelmo::cli
