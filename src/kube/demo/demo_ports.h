#pragma once
// Port texts of demo rows ("8443/TCP", "443:8443/TCP") turned into API port objects.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo::kube::demo {

std::optional<std::int64_t> container_port_number(std::string_view entry);
// One {"containerPort", "protocol": "TCP"} per container port text that gives a number, in order.
nlohmann::ordered_json demo_port_entries(const std::vector<std::string>& ports);
// One piece of a Service row's ports text split at ","; blanks and "/TCP" suffixes are removed.
std::optional<nlohmann::ordered_json> service_port_from_spec(std::string_view piece);
// One entry of a Service row's ports text split at ", ".
std::optional<nlohmann::ordered_json> service_port_from_row_text(std::string_view entry);

}  // namespace kelmo::kube::demo
