/*
 * Checks the filter that reduces a list of X-ray nodes to those labelled exactly "Container". It
 * looks at the top level only and leaves the order and the subtrees of kept nodes alone.
 */
#include "kube/xray_node.h"

#include <gtest/gtest.h>

namespace kelmo::kube {
namespace {

XrayNode node(const char* label, const char* name) {
    XrayNode n;
    n.kind_label = label;
    n.name = name;
    return n;
}

TEST(XrayNode, KeepsOnlyContainerNodesInOrder) {
    EXPECT_TRUE(keep_container_nodes({}).empty());
    EXPECT_TRUE(keep_container_nodes({node("ServiceAccount", "sa"), node("ConfigMap", "c"), node("Secret", "s"),
                                      node("PersistentVolumeClaim", "p")})
                    .empty());
    XrayNode app = node("Container", "app");
    app.children.push_back(node("Secret", "inner"));
    // Lower case, a longer word and "InitContainer" all fail the exact match, while two nodes with
    // the same name both stay.
    auto kept = keep_container_nodes({node("container", "lower"), app, node("Containers", "longer"), node("Container", "app"),
                                      node("InitContainer", "init")});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].children.size(), 1u);  // moved whole, subtree included
    EXPECT_EQ(kept[1].name, "app");
}

}  // namespace
}  // namespace kelmo::kube
