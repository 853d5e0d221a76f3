// The X-ray page: keys, filtering and counts of the flattened view, folding,
// the kind chips, and the page's texts on the demo cluster.
#include <gtest/gtest.h>

#include "app/views/xray/xray_page_state.h"
#include "app/workspace/workspace_fixture.h"
#include "ui/render_fn.h"
#include "kube/xray/xray_tree.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using kube::XrayNode;

XrayNode node(std::string label, std::string name, std::optional<std::string> ns, std::uint8_t status,
              std::vector<XrayNode> children = {}) {
    XrayNode n;
    n.kind_label = std::move(label);
    n.name = std::move(name);
    n.ns = std::move(ns);
    n.status = status;
    n.children = std::move(children);
    return n;
}

TEST(XrayView, KeysCountsAndFolding) {
    std::vector<XrayNode> roots{
        node("Deployment", "web", "shop", 0,
             {node("ReplicaSet", "web-7d9f", "shop", 0,
                   {node("Pod", "web-7d9f-x", "shop", 0, {node("Container", "app", std::nullopt, 2)})})}),
        node("Deployment", "api", "shop", 0),
        node("Deployment", "cfg", "shop", 3, {node("ConfigMap", "c", "shop", 3)})};
    kube::ClusterSnapshot s;
    auto view = build_xray_view(roots, s, ResourceKind::Deployments, "", {});
    ASSERT_EQ(view.rows.size(), 7u);
    EXPECT_EQ(view.rows[0].key, ">Deployment/shop/web");
    EXPECT_EQ(view.rows[1].key, ">Deployment/shop/web>ReplicaSet/shop/web-7d9f");
    EXPECT_EQ(view.rows[3].key, ">Deployment/shop/web>ReplicaSet/shop/web-7d9f>Pod/shop/web-7d9f-x>Container//app");
    EXPECT_EQ(view.rows[3].icon, "box");
    EXPECT_EQ(view.rows[0].shown_status, kube::kXrayError);  // a failing grandchild reddens the root
    EXPECT_EQ(view.rows[0].own_status, kube::kXrayHealthy);
    EXPECT_EQ(view.rows[0].descendants, 3u);
    EXPECT_EQ(view.rows[5].shown_status, kube::kXrayNeutral);  // an all-neutral tree stays grey
    EXPECT_EQ(view.shown_roots, 3u);
    EXPECT_EQ(view.attention, 1u);

    // A collapsed root keeps its dot and its count.
    view = build_xray_view(roots, s, ResourceKind::Deployments, "", {">Deployment/shop/web"});
    ASSERT_EQ(view.rows.size(), 4u);
    EXPECT_TRUE(view.rows[0].collapsed);
    EXPECT_EQ(view.rows[0].shown_status, kube::kXrayError);
    EXPECT_EQ(view.rows[0].descendants, 3u);

    // Roots without a row are matched by name.
    view = build_xray_view(roots, s, ResourceKind::Deployments, "ap", {});
    EXPECT_EQ(view.shown_roots, 1u);
    EXPECT_EQ(view.total_roots, 3u);
    EXPECT_EQ(view.rows.size(), 1u);
}

class XrayPageTest : public WorkspaceTest {};

TEST_F(XrayPageTest, DemoDeploymentsServicesAndFilter) {
    ScopedEnv ctx("KELMO_CONTEXT", "demo");
    ScopedEnv v("KELMO_VIEW", "xray");
    auto w = open();
    ASSERT_EQ(read().view, ResourceKind::Xray);
    const auto& snap = read().snapshot;
    const std::size_t deployments = snap.rows(ResourceKind::Deployments).size();
    ASSERT_GT(deployments, 1u);
    EXPECT_TRUE(w.has_text(std::to_string(deployments) + " Deployments")) << w.dump();
    EXPECT_TRUE(w.find("xray-row#0"));

    act([](Workspace& x, auto& c) {
        x.filter_text = "no-such-thing";
        c.notify();
    });
    w.draw();
    EXPECT_TRUE(w.has_text("0 / " + std::to_string(deployments) + " Deployments"));
    EXPECT_TRUE(w.has_text("Nothing matches"));

    act([](Workspace& x, auto& c) {
        x.filter_text.clear();
        c.notify();
    });
    w.draw();
    w.click("xray-root#6");  // Services
    EXPECT_EQ(read().kb.xray_root, ResourceKind::Services);
    w.draw();
    EXPECT_TRUE(w.has_text(std::to_string(snap.rows(ResourceKind::Services).size()) + " Services"));

    // Folding a root hides its rows; a chevron click never selects.
    const std::size_t before = read().kb.xray.view_cache->view->rows.size();
    w.click("xray-chev-btn#0");
    w.draw();
    EXPECT_LT(read().kb.xray.view_cache->view->rows.size(), before);
    EXPECT_FALSE(read().selected_key);
    // A root row opens its object on the page.
    w.click("xray-row#0");
    EXPECT_EQ(read().view, ResourceKind::Xray);
    EXPECT_EQ(read().kb.tool_row_kind, ResourceKind::Services);
    ASSERT_TRUE(read().selected_resource());
    // The chip again opens every branch.
    w.click("xray-root#6");
    EXPECT_TRUE(read().kb.xray.collapsed.empty());
}

// The pills follow the option list by position; a root kind among none of
// them raises no pill, and every pill then offers the hand.
TEST_F(XrayPageTest, RootPillsByPositionAndNoneChosen) {
    ScopedEnv ctx("KELMO_CONTEXT", "demo");
    ScopedEnv v("KELMO_VIEW", "xray");
    auto w = open();
    const char* labels[] = {"Deployments", "StatefulSets", "DaemonSets", "CronJobs",
                            "Jobs",        "Pods",         "Services",   "Ingresses"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ui::testing::text_in(w, "xray-root#" + std::to_string(i))->text, labels[i]) << i;
    const auto raised = [&](int i) {
        return ui::testing::solid(w.find("xray-root#" + std::to_string(i))->background).a > 0;
    };
    EXPECT_TRUE(raised(0));
    for (int i = 1; i < 8; ++i) EXPECT_FALSE(raised(i)) << i;
    act([](Workspace& x, auto& c) {
        x.kb.xray_root = ResourceKind::Nodes;
        c.notify();
    });
    w.draw();
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(raised(i)) << i;
        w.move_mouse(w.bounds("xray-root#" + std::to_string(i))->center());
        w.draw();
        EXPECT_EQ(w.window().cursor(), gui::CursorStyle::PointingHand) << i;
    }
    w.click("xray-root#1");
    EXPECT_EQ(read().kb.xray_root, ResourceKind::StatefulSets);
}

}  // namespace
}  // namespace kelmo::app::test
