#pragma once
// The cluster side of a YAML edit: reading the live object as YAML and
// replacing it with the edited text. Kept behind these two calls so the
// action engine's own fetch and replace can take their place.
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/workspace/yaml_edit_session.h"
#include "core/result.h"
#include "core/task.h"

namespace kelmo::app {

struct EditFetchRequest {
    std::string context;
    bool demo = false;
    kube::ResourceKind kind = kube::ResourceKind::Overview;
    std::string name;
    std::optional<std::string> ns;
    nlohmann::ordered_json row_object;  // null: read from the cluster
};

struct EditApplyRequest {
    std::string text;
    std::optional<EditTarget> expected;
    std::string context;
    bool demo = false;
    kube::ResourceKind kind = kube::ResourceKind::Overview;
};

using EditApplyResult = std::variant<EditApplyOutcome, EditError>;

// The object as edit text (no "kelmo.slim", no managedFields): the row's own
// object on the demo cluster, else the cluster's current copy.
core::Task<Result<std::string>> fetch_edit_text(EditFetchRequest request);
// Checks the text (one object with apiVersion, kind and metadata.name, the
// expected kind, name and namespace) and replaces the object with it; the
// demo cluster only checks.
core::Task<EditApplyResult> apply_edit_text(EditApplyRequest request);
// The identity checks alone; the error is Invalid.
std::variant<EditTarget, EditError> read_edit_target(std::string_view text, const std::optional<EditTarget>& expected);
// The object as edit text.
std::string edit_yaml_text(nlohmann::ordered_json object);

}  // namespace kelmo::app
