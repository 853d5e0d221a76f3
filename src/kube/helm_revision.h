#pragma once
// Whole-revision operations on decoded release records: the summary the
// listing and the panel carry, the record of a rollback, status changes and
// the parts that rollback and uninstall read. Records keep their key order.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rfc3339.h"

namespace kelmo::kube {

struct HelmRevision {
    std::string status;
    std::string chart;  // "name-version", or the name alone
    std::string app_version;
    std::string description;
    std::string secret_name;
    nlohmann::ordered_json release;
    std::int64_t version = 0;
    std::optional<core::UtcTime> last_deployed;

    // Reads the summary fields and then takes the record over. Never fails.
    static HelmRevision from_release(nlohmann::ordered_json release, std::string secret_name);
};

// The record of the revision that rolls `current` back to `target`, stored as
// "pending-rollback" before any object is touched.
nlohmann::ordered_json rollback_release_record(const nlohmann::ordered_json& current,
                                               const nlohmann::ordered_json& target,
                                               std::string_view deployed_at);
// Without an "info" object the record stays as it is.
void set_release_status(nlohmann::ordered_json& record, std::string_view status,
                        std::optional<std::string_view> description = std::nullopt);
std::vector<std::string> release_hook_events(const nlohmann::ordered_json& record);
// Borrowed from the record; empty when there is no manifest text.
std::string_view release_manifest(const nlohmann::ordered_json& record);

}  // namespace kelmo::kube
