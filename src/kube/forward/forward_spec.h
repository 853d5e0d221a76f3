#pragma once
// What a .kelmo forward forwards: the pods behind an object (its selector,
// or the pod itself), its name and namespace and its TCP ports, read from
// the object's JSON by pointer.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"
#include "kube/kubeconfig.h"
#include "kube/resource_kind.h"

namespace kelmo::kube {

// A port on the chosen pod: a number, or a container port name looked up on
// the pod when a connection is relayed.
using PortTarget = std::variant<std::uint16_t, std::string>;

struct ForwardPort {
    std::uint16_t port = 0;  // the service port, or the container port
    PortTarget target;
    std::optional<std::string> name;
    friend bool operator==(const ForwardPort&, const ForwardPort&) = default;
};

struct ForwardSpec {
    std::optional<std::map<std::string, std::string>> selector;  // none for a pod
    std::string name;
    std::string ns;
    std::vector<ForwardPort> ports;  // never empty
    ResourceKind kind = ResourceKind::Pods;

    // "{name}.{namespace}.kelmo" with ASCII capitals lowered.
    std::string host_name() const;
    friend bool operator==(const ForwardSpec&, const ForwardSpec&) = default;
};

Result<ForwardSpec> forward_spec_from_object(ResourceKind kind, const Json& object);

}  // namespace kelmo::kube
