// The X-ray page: keys, filtering and counts of the flattened view, folding,
// the kind chips, and the page's texts on the demo cluster.
#include <gtest/gtest.h>

#include "app/views/xray/xray_rows.h"
#include "app/workspace/workspace_fixture.h"
#include "kube/demo/demo_snapshot.h"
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

// A kind chip starts the list afresh, the selected chip too: at its top,
// every branch open and the rows entering again; a fold keeps the place.
TEST_F(XrayPageTest, KindChipReturnsTheListToItsTopAndReplaysTheEntrance) {
    ScopedEnv ctx("KELMO_CONTEXT", "demo");
    ScopedEnv v("KELMO_VIEW", "xray");
    auto w = open({1440, 600});
    const auto settle = [&] {
        t->advance(std::chrono::milliseconds(400));
        w.window().refresh();
        w.draw();
    };
    const auto top = [&] { return read().kb.xray.list.logical_scroll_top(); };
    struct Case {
        const char* chip;
        ResourceKind kind;
        const char* what;
    };
    for (const Case& c : {Case{"xray-root#0", ResourceKind::Deployments, "the selected chip"},
                          Case{"xray-root#5", ResourceKind::Pods, "another chip"}}) {
        SCOPED_TRACE(c.what);
        w.click("xray-root#0");
        settle();
        const auto list = w.bounds("xray-rows");
        ASSERT_TRUE(list);
        // Short of the list's end, where a fold would have to pull the rows down.
        w.scroll_wheel(list->center(), {0, -400});
        w.draw();
        ASSERT_GT(top().item, 0u) << "the demo's trees fill more than one screen";
        ASSERT_FALSE(w.find("xray-row#0"));

        // Folding the first branch in sight keeps the list where it is, and no row enters.
        const auto& rows = read().kb.xray.view_cache->view->rows;
        std::size_t branch = top().item + 1;
        while (branch < rows.size() && !rows[branch].has_children) ++branch;
        ASSERT_LT(branch, rows.size());
        const std::string chevron = "xray-chev-btn#" + std::to_string(branch);
        ASSERT_TRUE(w.find(chevron)) << "the branch is in sight";
        const gui::ListOffset before = top();
        w.click(chevron);
        w.draw();
        ASSERT_EQ(read().kb.xray.collapsed.size(), 1u);
        EXPECT_EQ(top().item, before.item);
        EXPECT_FLOAT_EQ(w.find("xray-row#" + std::to_string(before.item + 1))->opacity, 1.0f);

        w.click(c.chip);
        w.window().refresh();
        w.draw();
        EXPECT_EQ(read().kb.xray_root, c.kind);
        EXPECT_TRUE(read().kb.xray.collapsed.empty()) << "every branch opens again";
        EXPECT_EQ(top().item, 0u);
        EXPECT_EQ(top().offset, 0.0f);
        const auto first = w.find("xray-row#0");
        ASSERT_TRUE(first) << "the first row is in sight";
        EXPECT_LE(first->bounds.origin.y - list->origin.y, 12.0f) << "it stands at the list's top";
        EXPECT_LT(first->opacity, 1.0f) << "the rows enter again";
        settle();
        EXPECT_FLOAT_EQ(w.find("xray-row#0")->opacity, 1.0f);
        EXPECT_EQ(top().item, 0u);
    }
}

// A new snapshot keeps the first row in sight, or the list's end when it got
// shorter; a filter change goes back to the top.
TEST_F(XrayPageTest, RefreshKeepsThePlaceAndAFilterReturnsToTheTop) {
    ScopedEnv ctx("KELMO_CONTEXT", "demo");
    ScopedEnv v("KELMO_VIEW", "xray");
    auto w = open({1440, 600});
    const auto top = [&] { return read().kb.xray.list.logical_scroll_top(); };
    const auto refresh = [&](std::size_t deployments) {
        ws.update([&](Workspace& x, WorkspaceCx& c) {
            auto s = kube::demo::demo_snapshot();
            s.lists[ResourceKind::Deployments].resize(deployments);
            x.apply_snapshot_result(c, x.snapshot_generation, std::move(s), false);
        });
        w.draw();
    };
    const std::size_t all = read().snapshot.rows(ResourceKind::Deployments).size();
    act([](Workspace& x, auto&) { x.kb.xray.list.scroll_to({20, 5}); });
    w.draw();
    const std::uint64_t generation = read().snapshot_counter;
    refresh(all);
    ASSERT_GT(read().snapshot_counter, generation);
    EXPECT_EQ(top().item, 20u);
    EXPECT_EQ(top().offset, 5.0f);

    act([](Workspace& x, auto&) { x.kb.xray.list.scroll_to({1000, 0}); });
    w.draw();
    refresh(2);
    const std::size_t count = read().kb.xray.view_cache->view->rows.size();
    ASSERT_LT(count, 40u);
    EXPECT_GT(top().item, 0u);
    EXPECT_TRUE(w.find("xray-row#" + std::to_string(count - 1))) << "the last row is in sight";

    refresh(all);
    act([](Workspace& x, auto&) { x.kb.xray.list.scroll_to({20, 0}); });
    w.draw();
    act([](Workspace& x, auto& c) {
        x.filter_text = "e";
        c.notify();
    });
    w.draw();
    EXPECT_EQ(top().item, 0u);
    EXPECT_TRUE(w.find("xray-row#0"));
}

}  // namespace
}  // namespace kelmo::app::test
