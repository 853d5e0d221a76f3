#pragma once
// The containers of an object as the inspector lists them: init containers
// first, then the regular ones, each with its ports, probes, resources and
// the state its status reports. Read from the object's JSON every frame.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kube/resource_kind.h"

namespace kelmo::app::ka {

struct ContainerInfo {
    std::string name;
    std::string image;
    std::vector<std::string> ports;
    std::vector<std::pair<std::string, std::string>> probes;  // (label, text), Startup, Readiness, Liveness
    std::vector<std::string> resources;                       // CPU, then MEM
    std::optional<std::string> state;
    std::int64_t restart_count = 0;
    bool init = false;
    std::optional<bool> ready;
    friend bool operator==(const ContainerInfo&, const ContainerInfo&) = default;
};

std::vector<ContainerInfo> container_infos(kube::ResourceKind kind, const nlohmann::ordered_json& object);
// "8080/TCP", "8080/TCP web"; none without a containerPort.
std::optional<std::string> container_port_text(const nlohmann::ordered_json& port);
// ("Readiness", "HTTP /healthz :8080") for the probe under `key`, if the container has one.
std::optional<std::pair<std::string, std::string>> probe_text(const nlohmann::ordered_json& container,
                                                              const std::string& label, const std::string& key);
// "CPU 100m/500m", "MEM —/256Mi"; none when neither side is set.
std::optional<std::string> resource_text(const nlohmann::ordered_json& container, const std::string& key,
                                         const std::string& label);
// "Running", a reason such as CrashLoopBackOff, "Terminated", "Waiting".
std::optional<std::string> container_state_word(const nlohmann::ordered_json& status);

}  // namespace kelmo::app::ka
