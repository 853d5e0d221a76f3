#pragma once
// The block of one container in a describe text: image, ports, command,
// state from the pod's statuses (or the row's record), resources, probes,
// environment and mounts.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "kube/describe/describe_text.h"

namespace kelmo::kube {

// owner holds the statuses at status_pointer (null for templates); row_container may be null.
void describe_container(DescribeLines& lines, const nlohmann::ordered_json& container,
                        const nlohmann::ordered_json& owner, std::string_view status_pointer,
                        const ContainerInfo* row_container);
// "State: Running" and the details of the state object's first member.
void describe_container_state(DescribeLines& lines, std::string_view label, const nlohmann::ordered_json& state);
// "8080/TCP"
std::string container_port_text(const nlohmann::ordered_json& port);
// "http-get http://:8080/healthz delay=5s timeout=1s period=10s #success=1 #failure=3"
std::string probe_text(const nlohmann::ordered_json& probe);

}  // namespace kelmo::kube
