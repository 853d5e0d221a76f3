#pragma once
// A node of an X-ray relation tree.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kube/resource_kind.h"

namespace kelmo::kube {

struct XrayNode {
    std::string name;
    std::string detail;
    std::vector<XrayNode> children;
    std::optional<std::string> ns;
    std::optional<std::string> target;  // the ResourceRow key of the object
    std::string kind_label;
    bool missing = false;
    std::uint8_t status = 3;  // 0 healthy, 1 warning, 2 failing, 3 neutral
    ResourceKind kind = ResourceKind::Other;
};

// The container nodes of a pod's children, in order; every other node and its subtree is dropped.
std::vector<XrayNode> keep_container_nodes(std::vector<XrayNode> nodes);

}  // namespace kelmo::kube
