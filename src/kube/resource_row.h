#pragma once
// One listed object as a table row: the texts the table draws, ready made,
// beside the structured parts the inspector reads. Built once per load.
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/rfc3339.h"
#include "core/shared_json.h"
#include "kube/resource_kind.h"

namespace kelmo::kube {

// The text of a missing value (U+2014 EM DASH).
inline constexpr std::string_view kMissing = "\u2014";

struct ContainerInfo {
    std::string name;
    std::string image;
    std::string state;
    std::string state_detail;
    std::string cpu_request;
    std::string memory_request;
    std::string cpu_limit;
    std::string memory_limit;
    std::vector<std::string> ports;
    std::int32_t restarts = 0;
    bool ready = false;
    friend bool operator==(const ContainerInfo&, const ContainerInfo&) = default;
};

struct ConditionInfo {
    std::string type;
    std::string status;
    std::string reason;
    std::string message;
    friend bool operator==(const ConditionInfo&, const ConditionInfo&) = default;
};

struct CrdInfo {
    std::string group;
    std::string version;
    std::string plural;
    std::string kind;
    bool namespaced = false;
    friend bool operator==(const CrdInfo&, const CrdInfo&) = default;
};

struct RowUsage {
    float cpu_percent = 0;
    float storage_percent = 0;
    float memory_percent = 0;
    float cpu_cores = 0;
    float storage_gib = 0;
    float memory_gib = 0;
    // What a pod's percentages are of, from its own limits, else its
    // requests (0: neither, the node's figures then): its usage is figured
    // again from new usage maps without reading its object.
    double cpu_of = 0;
    double storage_of = 0;
    double memory_of = 0;
    friend bool operator==(const RowUsage&, const RowUsage&) = default;
};

using TextPairs = std::vector<std::pair<std::string, std::string>>;

struct ResourceRow {
    std::string id;
    std::string name;
    std::string status;
    std::string summary;
    std::string age;
    std::vector<std::string> cells;
    TextPairs labels;
    TextPairs annotations;
    std::vector<ContainerInfo> containers;
    std::vector<ConditionInfo> conditions;
    TextPairs data;
    std::optional<std::string> ns;
    std::optional<std::string> owner;
    std::optional<std::string> message;
    std::optional<CrdInfo> crd;
    // Shared between copies of the row; change it through `object.edit()`.
    core::SharedJson object;
    std::optional<std::int32_t> desired;
    std::optional<std::int32_t> ready;
    std::int64_t created = 0;
    std::optional<RowUsage> usage;
    bool sensitive = false;
    ResourceKind kind = ResourceKind::Overview;
};

struct AgeText {
    std::string text;
    std::int64_t created = 0;
};

// An RFC 3339 timestamp as a time (age_text reads it); none when absent or unreadable.
std::optional<core::UtcTime> read_timestamp(const std::optional<std::string>& text);
// Kubernetes quantities (parse_kube_quantity) in cores and in GiB; 0 for a
// text the quantity grammar refuses, a negative amount or one out of range.
double parse_cpu_cores(std::string_view text);
double parse_memory_gib(std::string_view text);

// The frame every builder shares: name, namespace (namespaced kinds default to
// "default"), age from creationTimestamp, sorted labels and annotations, id
// (uid or "<short>-<ns|_>-<name|_>"), the object copy and the kind.
ResourceRow row_frame(const nlohmann::ordered_json& object, ResourceKind kind, std::string_view short_name,
                      bool namespaced);
// The same frame without the object copy, for a builder that moves the
// object into the row once it has read it.
ResourceRow row_frame_without_object(const nlohmann::ordered_json& object, ResourceKind kind,
                                     std::string_view short_name, bool namespaced);

// "kind/name" of the first entry of metadata.ownerReferences.
std::optional<std::string> first_owner_reference(const nlohmann::ordered_json& object);

// Small readers over possibly absent JSON members.
const nlohmann::ordered_json* json_at(const nlohmann::ordered_json& v, std::initializer_list<std::string_view> path);
std::optional<std::string> json_string(const nlohmann::ordered_json& v, std::initializer_list<std::string_view> path);
std::optional<std::int64_t> json_int(const nlohmann::ordered_json& v, std::initializer_list<std::string_view> path);
// A sorted (key, value) list of a string map; non-string values are written as JSON.
TextPairs sorted_string_map(const nlohmann::ordered_json* map);
// The members of an object in their own order; non-string values become empty texts.
TextPairs ordered_string_pairs(const nlohmann::ordered_json* map);
// status.conditions as records, in list order; missing texts are empty.
std::vector<ConditionInfo> status_conditions(const nlohmann::ordered_json& object);

}  // namespace kelmo::kube
