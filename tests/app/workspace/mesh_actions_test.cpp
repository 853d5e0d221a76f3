// A table of two clusters whose objects share their names: a row's actions
// reach that row's own API server and no other, and a read-only window
// reaches none.
#include <gtest/gtest.h>

#include "cluster_table_fixture.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

class MeshActions : public ClusterTableTest {
protected:
    // Two clusters with the same objects, shown together in the pods table.
    gui::TestWindow open_mesh() {
        add_cluster("one", kShopCluster);
        add_cluster("two", kShopCluster);
        ScopedEnv view("KELMO_VIEW", "pods");
        auto w = open();
        EXPECT_TRUE(wait([&] { return !read().snapshot.rows(ResourceKind::Pods).empty(); }));
        act([](Workspace& x, auto& cx) { x.toggle_mesh_context(cx, 1); });
        EXPECT_TRUE(wait([&] { return read().snapshot.rows(ResourceKind::Pods).size() == 4; }));
        w.draw();
        return w;
    }
};

TEST_F(MeshActions, TheSecondClustersRowIsDeletedOnTheSecondServerOnly) {
    auto w = open_mesh();
    const auto entry = entry_of("web-1", 1);
    ASSERT_TRUE(entry);
    right_press(w, *entry);
    EXPECT_EQ(read().open_popover, OpenPopover::RowMenu);
    w.click("ctx-kill");
    ASSERT_TRUE(read().action_dialogs.action_modal);
    EXPECT_EQ(read().action_dialogs.action_modal->context, contexts[1].name);
    w.draw();
    w.click("ka-modal-primary");
    ASSERT_TRUE(wait([&] { return !server(1).requests_to("DELETE", "/api/v1/namespaces/shop/pods/web-1").empty(); }));
    EXPECT_TRUE(server(0).requests_to("DELETE", "/api/v1/namespaces/shop/pods/web-1").empty());
    if (auto kubectl = kelmo::test::find_kubectl()) {
        const auto second = kelmo::test::run_kubectl(*kubectl, kubeconfig(1), dir_, {"get", "pod", "web-1", "-n", "shop"});
        EXPECT_NE(second.exit_code, 0) << "kubectl still sees the second cluster's pod";
        const auto first = kelmo::test::run_kubectl(*kubectl, kubeconfig(0), dir_, {"get", "pod", "web-1", "-n", "shop"});
        EXPECT_EQ(first.exit_code, 0) << first.err;
    }

    // A node of the second cluster: Uncordon patches that cluster's node.
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Nodes); });
    const auto node = entry_of("node-a", 1);
    ASSERT_TRUE(node);
    right_press(w, *node);
    w.click("ka-act-uncordon");
    ASSERT_TRUE(wait([&] { return !server(1).requests_to("PATCH", "/api/v1/nodes/node-a").empty(); }));
    EXPECT_TRUE(server(0).requests_to("PATCH", "/api/v1/nodes/node-a").empty());
}

// Rows of a table of several clusters carry their cluster's badge and group by its label.
TEST_F(MeshActions, RowsShowAndGroupByTheirCluster) {
    auto w = open_mesh();
    // The pods table draws no picture in a row but the cluster's badge.
    std::size_t badged = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        bool badge = false;
        for (const auto& n : ui::testing::descendants(w, "tbl-row#" + std::to_string(i)))
            badge = badge || n.kind == "svg" || n.kind == "img";
        badged += badge;
    }
    EXPECT_EQ(badged, 4u);
    act([](Workspace& x, auto& cx) { x.set_group_by(cx, kube::GroupBy::of(kube::GroupBy::Tag::Cluster)); });
    w.draw();
    std::vector<std::string> groups;
    for (const auto& item : *read().table_rows.page_entries())
        if (item.is_header()) groups.push_back(item.group);
    EXPECT_EQ(groups, (std::vector<std::string>{contexts[0].name, contexts[1].name}));
}

TEST_F(MeshActions, ReadOnlySendsNothingAnywhere) {
    ScopedEnv read_only("KELMO_READ_ONLY", "1");
    auto w = open_mesh();
    const auto entry = entry_of("web-1", 1);
    ASSERT_TRUE(entry);
    right_press(w, *entry);
    EXPECT_FALSE(w.find("ctx-kill")) << "no delete row in a read-only window";
    EXPECT_TRUE(w.find("ctx-read-only"));
    // Reached otherwise, the guards refuse: the opener, and a dialog's submit.
    act([&](Workspace& x, auto& cx) {
        x.open_popover = OpenPopover::None;
        x.confirm_delete(w.window(), cx, {{ResourceKind::Pods, "web-1", "shop"}});
    });
    EXPECT_FALSE(read().action_dialogs.action_modal);
    EXPECT_EQ(read().toasts.toasts().back().title, "Read-only");
    act([&](Workspace& x, auto& cx) {
        x.open_action_modal(w.window(), cx, dialog::Delete{false, dialog::Cascade::Background, {{ResourceKind::Pods, "web-1", "shop"}}});
    });
    w.draw();
    w.click("ka-modal-primary");
    wait([] { return false; }, 40);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(count(i, "DELETE", "/pods/"), 0u) << "server " << i;
}

}  // namespace
}  // namespace kelmo::app::test
