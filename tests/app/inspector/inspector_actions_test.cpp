// The inspector's actions popover: its rows per kind and context, where it
// sits, what the copy rows take, and the backdrop closing it.
#include <gtest/gtest.h>

#include "app/views/ka/inspector/inspector_actions.h"
#include "app/workspace/workspace.h"
#include "app/workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

TEST(InspectorActions, KubectlCommand) {
    kube::ResourceRow pod;
    pod.kind = ResourceKind::Pods;
    pod.name = "web-0";
    pod.ns = "shop";
    EXPECT_EQ(ka::kubectl_get_command(pod), "kubectl get pods web-0 -n shop -o yaml");
    kube::ResourceRow node;
    node.kind = ResourceKind::Nodes;
    node.name = "worker-1";
    EXPECT_EQ(ka::kubectl_get_command(node), "kubectl get nodes worker-1 -o yaml");
}

class ActionsTest : public WorkspaceTest {
protected:
    gui::TestWindow open_on(ResourceKind view) {
        contexts = {kube::demo_context(true)};
        auto w = open();
        act([view](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, view); });
        act([](Workspace& x, WorkspaceCx& cx) { x.select_resource(cx, x.visible_rows().front()->id); });
        t->advance(milliseconds(400));
        w.click("inspector-actions-btn");
        t->advance(milliseconds(300));
        return w;
    }
};

TEST_F(ActionsTest, WritablePodRowsAndPlace) {
    auto w = open_on(ResourceKind::Pods);
    const auto panel = w.bounds("insp-actions-popover");
    ASSERT_TRUE(panel) << w.dump();
    EXPECT_FLOAT_EQ(panel->origin.y, 94);
    EXPECT_FLOAT_EQ(1440 - (panel->origin.x + panel->size.width), 20);
    EXPECT_FLOAT_EQ(panel->size.width, 236);
    for (const char* id : {"act-open-exec", "act-copy-name", "act-copy-yaml", "act-copy-kubectl"})
        EXPECT_TRUE(w.find(id)) << id;
    EXPECT_FALSE(w.has_text("Read-only"));

    const auto& row = *read().selected_resource();
    w.click("act-copy-kubectl");
    EXPECT_EQ(t->clipboard().read_text().value_or(""), "kubectl get pods " + row.name + " -n " + *row.ns + " -o yaml");
    EXPECT_TRUE(w.has_text("Copied kubectl command"));
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    EXPECT_FALSE(w.find("insp-actions-popover"));
}

TEST_F(ActionsTest, ReadOnlyPodShowsTheBadgeAndNoShell) {
    contexts = {kube::demo_context(true)};
    auto w = open_on(ResourceKind::Pods);
    act([](Workspace& x, WorkspaceCx& cx) {
        x.action_dialogs.all_read_only = true;
        cx.notify();
    });
    EXPECT_FALSE(w.find("act-open-exec"));
    EXPECT_TRUE(w.has_text("Read-only"));
    EXPECT_TRUE(w.find("act-copy-yaml"));
}

TEST_F(ActionsTest, NodeHasNoShellAndTheBackdropCloses) {
    auto w = open_on(ResourceKind::Nodes);
    EXPECT_FALSE(w.find("act-open-exec"));
    EXPECT_TRUE(w.find("act-copy-name"));
    w.click("act-copy-name");
    EXPECT_EQ(t->clipboard().read_text().value_or(""), read().selected_resource()->name);

    w.click("inspector-actions-btn");
    ASSERT_TRUE(w.find("insp-actions-popover"));
    const auto panel = *w.bounds("insp-actions-popover");
    w.click_at({panel.origin.x + 10, panel.origin.y + panel.size.height + 200});
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    EXPECT_TRUE(read().selected_key) << "the press reached nothing beneath";
}

TEST_F(ActionsTest, ExecShellOpensTheExecTab) {
    auto w = open_on(ResourceKind::Pods);
    w.click("act-open-exec");
    EXPECT_EQ(read().inspector_tab, kTabExec);
    EXPECT_NE(read().inspector.exec_status, ExecStatus::Idle);
}

}  // namespace
}  // namespace kelmo::app::test
