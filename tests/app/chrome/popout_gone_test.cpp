// A popped-out window whose object is gone: the card in the inspector's
// place, its texts, and the button that closes the window.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/views/chrome/popout_gone.h"
#include "app/workspace/popout_target.h"
#include "app/workspace/workspace.h"
#include "kube/demo/demo_snapshot.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

TEST(PopoutGone, Texts) {
    PopoutTarget pod;
    pod.view = ResourceKind::Pods;
    pod.context = "prod";
    pod.ns = "shop";
    pod.name = "web-1";
    EXPECT_EQ(popout_gone_title(pod), "web-1 no longer exists");
    EXPECT_EQ(popout_gone_body(pod), "Pods \u00b7 shop \u00b7 prod was deleted or moved.");
    PopoutTarget node;
    node.view = ResourceKind::Nodes;
    node.context = "prod";
    node.name = "worker-9";
    EXPECT_EQ(popout_gone_body(node), "Nodes \u00b7 prod was deleted or moved.");
}

TEST_F(WorkspaceTest, APopoutWhoseObjectIsGoneShowsTheCardAtAnyWidthAndCloses) {
    const auto demo = kube::demo::demo_snapshot();
    const auto& pod = demo.rows(ResourceKind::Pods).at(1);
    for (gui::Size size : {gui::Size{680, 920}, gui::Size{420, 600}}) {
        PopoutTarget target;
        target.view = ResourceKind::Pods;
        target.context = "kelmo-demo (sandbox)";
        target.ns = "nowhere";
        target.name = pod.name;
        main_window = false;
        auto w = open(size, target);
        ASSERT_TRUE(read().popout_resolved);
        w.draw();
        ASSERT_TRUE(w.find("popout-gone")) << w.dump();
        EXPECT_FALSE(w.find("inspector")) << "the card takes the inspector's place";
        EXPECT_EQ(w.text("popout-gone-title"), pod.name + " no longer exists");
        EXPECT_EQ(w.text("popout-gone-body"), "Pods \u00b7 nowhere \u00b7 kelmo-demo (sandbox) was deleted or moved.");
        const auto box = *w.bounds("popout-gone");
        EXPECT_NEAR(box.size.width, size.width - 12, 1) << "inset by the panel gap at each side";
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/popout-gone-" + std::to_string(int(size.width)) + ".png");
        w.click("popout-gone-close");
        EXPECT_FALSE(w.open()) << "Close window closes it";
    }

    // A window started on a target (the main window, as KELMO_POPOUT opens it) shows its object, and the same
    // card once that object is deleted; its Close window closes it.
    {
        main_window = true;
        PopoutTarget target;
        target.view = ResourceKind::Pods;
        target.context = "kelmo-demo (sandbox)";
        target.ns = pod.ns;
        target.name = pod.name;
        auto w = open({680, 920}, target);
        ASSERT_TRUE(read().popout_resolved);
        w.draw();
        EXPECT_FALSE(w.find("popout-gone"));
        EXPECT_TRUE(w.find("inspector"));
        act([&](Workspace& x, WorkspaceCx& cx) {
            std::erase_if(x.snapshot.lists[ResourceKind::Pods].edit(), [&](const auto& r) { return r.id == pod.id; });
            ++x.snapshot_counter;
            cx.notify();
        });
        w.draw();
        ASSERT_TRUE(w.find("popout-gone")) << w.dump();
        EXPECT_EQ(w.text("popout-gone-title"), pod.name + " no longer exists");
        EXPECT_EQ(w.text("popout-gone-body"), "Pods \u00b7 " + pod.ns.value_or("") +
                                                  " \u00b7 kelmo-demo (sandbox) was deleted or moved.");
        w.click("popout-gone-close");
        EXPECT_FALSE(w.open()) << "Close window closes it";
    }

    // The object still there: its inspector, no card.
    PopoutTarget target;
    target.view = ResourceKind::Pods;
    target.context = "kelmo-demo (sandbox)";
    target.ns = pod.ns;
    target.name = pod.name;
    auto w = open({680, 920}, target);
    w.draw();
    EXPECT_FALSE(w.find("popout-gone"));
    EXPECT_TRUE(w.find("inspector"));
}

// "-" for the namespace names a pod by its name alone: the window finds it in its
// namespace instead of calling it deleted.
TEST_F(WorkspaceTest, APopoutWithNoNamespaceFindsTheOnePodOfThatName) {
    const auto demo = kube::demo::demo_snapshot();
    const auto& pod = demo.rows(ResourceKind::Pods).at(1);
    ASSERT_TRUE(pod.ns);
    contexts = {kube::demo_context(true)};
    auto target = parse_popout_target(" v1|pods|logs|kelmo-demo (sandbox)|-|" + pod.name + " ");
    ASSERT_TRUE(target);
    ASSERT_FALSE(target->ns);
    auto w = open({680, 920}, target);
    ASSERT_TRUE(read().popout_resolved);
    EXPECT_EQ(read().selected_key, pod.id);
    w.draw();
    EXPECT_FALSE(w.find("popout-gone"));
    EXPECT_TRUE(w.find("inspector"));

    // Two namespaces holding the name: no guess, and the card says so rather than calling it deleted.
    act([&](Workspace& x, WorkspaceCx& cx) {
        auto twin = pod;
        twin.id = pod.id + "-twin";
        twin.ns = "elsewhere";
        x.snapshot.lists[ResourceKind::Pods].edit().push_back(twin);
        x.selected_key.reset();
        x.popout_resolved = false;
        x.resolve_popout_target(cx);
    });
    w.draw();
    EXPECT_TRUE(read().popout_resolved);
    EXPECT_FALSE(read().selected_key);
    EXPECT_TRUE(w.find("popout-gone")) << w.dump();
    EXPECT_EQ(w.text("popout-gone-title"), pod.name + " is in more than one namespace");
    const std::string both = *pod.ns < "elsewhere" ? *pod.ns + ", elsewhere" : "elsewhere, " + *pod.ns;
    EXPECT_EQ(w.text("popout-gone-body"),
              "Pods \u00b7 kelmo-demo (sandbox) has " + pod.name + " in " + both + "; name the namespace to open one.");
    if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) (void)w.save_png(std::string(dir) + "/popout-held-twice.png");
}

}  // namespace
}  // namespace kelmo::app::test
