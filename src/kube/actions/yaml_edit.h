#pragma once
// Editing an object's YAML on the cluster: the editable text of an object,
// the checks an edited text passes before anything is sent, and its
// replacement (a PUT under the field manager "kelmo-ide", never an apply).
//
//   auto text = co_await fetch_edit_yaml(context, ns, name, kind, demo, row.object);
//   auto valid = validate_edit(*text, std::nullopt);       // take the identity of the fetched text
//   auto identity = std::get<ValidatedEdit>(valid).identity;
//   ApplyResult r = co_await replace_object(context, edited, identity, demo);
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/task.h"
#include "kube/resource_kind.h"

namespace kelmo::kube {

// What an edit must keep: kind, name and (when both have one) namespace.
struct EditIdentity {
    std::string api_version;
    std::string kind;
    std::string name;
    std::optional<std::string> ns;
    friend bool operator==(const EditIdentity&, const EditIdentity&) = default;
};

struct ValidatedEdit {
    nlohmann::ordered_json object;
    EditIdentity identity;
};

enum class ApplyOutcome : std::uint8_t { Applied = 0, Unchanged = 1, DemoValidated = 2 };
enum class ApplyErrorKind : std::uint8_t { Conflict = 0, Invalid = 1, Other = 2 };

struct ApplyError {
    ApplyErrorKind kind = ApplyErrorKind::Other;
    std::string message;
    friend bool operator==(const ApplyError&, const ApplyError&) = default;
};

using ValidateResult = std::variant<ValidatedEdit, ApplyError>;
using ApplyResult = std::variant<ApplyOutcome, ApplyError>;

// Kinds whose objects an edit fetches and replaces: every kind with API
// coordinates (api_resource_for_kind) but events.
bool kind_can_be_edited(ResourceKind kind);
// The object without its status and managedFields, as YAML; a writer failure
// gives "# YAML serialization error: ...".
std::string edit_yaml_text(const nlohmann::ordered_json& object);
// One YAML mapping with apiVersion, kind and metadata.name; with an expected
// identity, the same kind and name and no other namespace. A text of more
// than one non-empty document is refused.
ValidateResult validate_edit(const std::string& text, const std::optional<EditIdentity>& expected);
// The live object as editable text (on the demo cluster: `stored`, the row's object).
core::Task<Result<std::string>> fetch_edit_yaml(std::string context, std::optional<std::string> ns, std::string name,
                                                ResourceKind kind, bool demo, nlohmann::ordered_json stored);
// Validates, discovers the kind's resource of the manifest's apiVersion and
// replaces the object; 409 is Conflict, 400 and 422 Invalid. A replacement
// the server answers with the resourceVersion sent is Unchanged.
core::Task<ApplyResult> replace_object(std::string context, std::string text, std::optional<EditIdentity> expected,
                                       bool demo);

}  // namespace kelmo::kube
