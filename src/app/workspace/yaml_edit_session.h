#pragma once
// The inline YAML edit of one object: the session the workspace keeps while
// the live object loads into its editor, is edited and applied.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kube/resource_kind.h"

namespace kelmo::app {

enum class EditErrorKind : std::uint8_t { Conflict = 0, Invalid = 1, NotApplied = 2 };

struct EditError {
    EditErrorKind kind = EditErrorKind::NotApplied;
    std::string message;
};

// What an apply that succeeded did.
enum class EditApplyOutcome : std::uint8_t { Applied = 0, Unchanged = 1, DemoOnly = 2 };

// The identity read from an edit's text; an apply may not change it.
struct EditTarget {
    std::string api_version;
    std::string kind;
    std::string name;
    std::optional<std::string> ns;
    nlohmann::ordered_json object;
};

struct YamlEditSession {
    std::optional<EditError> error;
    std::string key;
    std::string name;
    std::optional<std::string> ns;
    std::optional<EditTarget> fetched_target;
    std::optional<std::string> load_error;
    std::uint64_t loaded_revision = 0;
    bool fetching = false;
    bool applying = false;
    kube::ResourceKind kind = kube::ResourceKind::Overview;
    bool focus_pending = false;
    // The context the edit began in: every apply goes there.
    std::string context;
    bool demo = false;
};

// The line an error message names ("line 12" -> 11); none for "line 0",
// no digits or a number beyond 64 bits. Only the first "line " counts.
std::optional<std::uint64_t> error_line_index(std::string_view message);

// Banner title and whether Reload is offered, for the session's state.
struct EditBanner {
    std::string title;
    std::string message;
    bool offer_reload = false;
};
std::optional<EditBanner> edit_banner(const YamlEditSession& session);

}  // namespace kelmo::app
