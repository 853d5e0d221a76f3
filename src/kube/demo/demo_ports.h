#pragma once
// Port texts of demo rows ("8443/TCP", "443:8443/TCP") turned into API port objects.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace kelmo::kube::demo {

std::optional<std::int64_t> container_port_number(std::string_view entry);
// One piece of a Service row's ports text split at ","; blanks and "/TCP" suffixes are removed.
std::optional<nlohmann::ordered_json> service_port_from_spec(std::string_view piece);
// One entry of a Service row's ports text split at ", ".
std::optional<nlohmann::ordered_json> service_port_from_row_text(std::string_view entry);

}  // namespace kelmo::kube::demo
