// The Describe tab shows and copies the describe text of the selected row,
// for every kind of the demo cluster; a secret's text holds sizes, never values.
#include <gtest/gtest.h>

#include "app/views/inspector/inspector_bodies.h"
#include "app/workspace/workspace.h"
#include "app/workspace/workspace_fixture.h"
#include "kube/describe/describe_object.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

class DescribeTabTest : public WorkspaceTest {};

TEST_F(DescribeTabTest, ShowsTheTextOfTheSelectedRow) {
    // The demo cluster is the sole context, so the rows come from it without a context switch.
    contexts = {kube::demo_context(true)};
    auto w = open();
    // Each kind is paired with text its own description must contain, so a general text used for
    // every kind would fail.
    const struct {
        ResourceKind kind;
        const char* line;
    } views[] = {
        {ResourceKind::Deployments, "RollingUpdateStrategy:"}, {ResourceKind::Nodes, "Non-terminated Pods:"},
        {ResourceKind::Secrets, "Data\n====\n"},              {ResourceKind::Services, "Session Affinity:"},
        {ResourceKind::Events, "Message:"},                    {ResourceKind::Pods, "Containers:\n"},
    };
    for (const auto& v : views) {
        act([&](Workspace& x, WorkspaceCx& cx) {
            x.set_view(cx, v.kind);
            x.select_resource(cx, x.visible_rows().front()->id);
            x.select_inspector_tab(cx, kTabDescribe);
        });
        t->advance(milliseconds(400));
        w.click("copy-describe-btn");
        // An empty clipboard becomes empty text, which fails the comparison below instead of
        // ending in a bad dereference.
        const auto copied = t->clipboard().read_text().value_or("");
        const auto* row = read().selected_resource();
        ASSERT_TRUE(row);
        // The expected text is made from the same row and snapshot that the window holds, so the
        // two can be compared exactly.
        EXPECT_EQ(copied, kube::describe_object(*row, read().snapshot)) << kube::view_id(v.kind);
        EXPECT_NE(copied.find(v.line), std::string::npos) << copied;
        if (v.kind != ResourceKind::Secrets) continue;
        for (const auto& [key, value] : row->data) {
            // A value of up to three characters could turn up by chance in a name or a size, so
            // just the longer ones are searched for.
            if (value.size() <= 3) continue;
            EXPECT_EQ(copied.find(value), std::string::npos) << key;
        }
    }
}

}  // namespace
}  // namespace kelmo::app::test
