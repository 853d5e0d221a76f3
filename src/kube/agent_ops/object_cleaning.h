#pragma once
// What agents never see of a listed object: Secret values (only their sizes),
// the last-applied copy of a Secret, and the server's managedFields.
#include <nlohmann/json.hpp>

#include "kube/agent_ops/api_discovery.h"

namespace kelmo::kube {

void redact_secret(nlohmann::ordered_json& object);
void strip_managed_fields(nlohmann::ordered_json& object);
// Strips managedFields, adds a missing apiVersion and kind, and redacts a core
// Secret unless its values were revealed on purpose.
void clean_listed_object(nlohmann::ordered_json& object, const ApiResourceInfo& type, bool show_secrets);

// Removes one member; the last member takes its place, as the order rule says.
void erase_member_keeping_order(nlohmann::ordered_json& object, const std::string& key);

}  // namespace kelmo::kube
