#include "kube/xray_node.h"

namespace kelmo::kube {

std::vector<XrayNode> keep_container_nodes(std::vector<XrayNode> nodes) {
    std::vector<XrayNode> kept;
    for (auto& n : nodes)
        if (n.kind_label == "Container") kept.push_back(std::move(n));
    return kept;
}

}  // namespace kelmo::kube
