// The Draining dialog drawn in a window, one stage of a drain after the
// other: cordoning, evicting with a budget's long message cut, done with a
// failure, and refused for pods that need an option.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "app/workspace/workspace.h"
#include "app/workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using std::chrono::milliseconds;

// The tests play the drain themselves: open_with puts a DrainProgress into the workspace and opens
// the dialog, and change edits that stored object, so a stage is just the fields a test sets.
class DrainingDialog : public WorkspaceTest {
protected:
    gui::TestWindow open_with(DrainProgress progress) {
        contexts = {kube::demo_context(true)};
        auto w = open();
        act([&](Workspace& x, WorkspaceCx& cx) {
            // The progress is in place before the modal opens, so the dialog has a node name to
            // show from its first frame. The lambda moves it out of the parameter and so must run
            // no more than once.
            x.action_dialogs.drain_progress = std::move(progress);
            x.open_action_modal(w.window(), cx, dialog::Draining{});
        });
        t->advance(milliseconds(400));
        w.draw();
        return w;
    }
    // Needs open_with first, since it dereferences the stored progress. It makes no draw call of
    // its own: the reads that follow rely on notify and the advanced clock for the new state.
    void change(const std::function<void(DrainProgress&)>& f) {
        act([&](Workspace& x, WorkspaceCx& cx) {
            f(*x.action_dialogs.drain_progress);
            cx.notify();
        });
        t->advance(milliseconds(400));
    }
    static void capture(gui::TestWindow& w, const std::string& name) {
        // Pictures are written only when the variable is set; the result of the save is dropped,
        // so a failed write does not fail the test.
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) (void)w.save_png(std::string(dir) + "/" + name + ".png");
    }
};

TEST_F(DrainingDialog, FollowsTheDrainStageByStage) {
    DrainProgress p;
    p.node = "worker-1";
    auto w = open_with(std::move(p));
    ASSERT_TRUE(w.find("ka-modal-card")) << w.dump();
    EXPECT_EQ(w.text("ka-modal-title"), "Draining worker-1");
    EXPECT_EQ(w.text("ka-modal-subtitle"), "Cordoning\u2026");
    EXPECT_EQ(w.text("ka-modal-cancel"), "Hide") << "a running drain is hidden, not stopped";
    EXPECT_FALSE(w.find("ka-modal-primary"));
    EXPECT_NEAR(w.bounds("ka-modal-card")->size.width, 480, 0.5f);

    const std::string budget(100, 'b');
    change([&](DrainProgress& d) {
        d.cordoned = true;
        d.plan = kube::DrainPlan{{"shop/web-0", "shop/web-1", "shop/api-0"}, {{"kube-system/proxy", "DaemonSet"}}, {}};
        d.pods["shop/web-0"] = {PodDrainPhase::Evicted, ""};
        d.pods["shop/web-1"] = {PodDrainPhase::Budget, budget + "\nsecond line"};
        d.pods["shop/api-0"] = {PodDrainPhase::Queued, ""};
    });
    // Only web-0 is Evicted, hence 1; the total is the plan's three pods, and the skipped
    // DaemonSet pod is not in it.
    EXPECT_EQ(w.text("ka-modal-subtitle"), "1 of 3 evicted");
    // The map orders the rows by key: api-0, web-0, web-1, then the skipped pod.
    EXPECT_EQ(w.text("ka-drain-p#0"), "shop/api-0Queued");
    EXPECT_EQ(w.text("ka-drain-p#1"), "shop/web-0Evicted");
    // Of the 100 letters 69 stay, and the ellipsis makes the message 70 characters; the text after
    // the line break is not shown.
    EXPECT_EQ(w.text("ka-drain-p#2"), "shop/web-1Budget: " + budget.substr(0, 69) + "\u2026");
    EXPECT_EQ(w.text("ka-drain-s#0"), "kube-system/proxySkipped \u00b7 DaemonSet");
    // A long status stays on one line beside the whole pod name.
    for (const char* row : {"ka-drain-p#0", "ka-drain-p#2"})
        EXPECT_NEAR(w.bounds(row)->size.height, w.bounds("ka-drain-p#1")->size.height, 0.5f) << row;
    capture(w, "draining-evicting");

    change([&](DrainProgress& d) {
        d.pods["shop/web-1"] = {PodDrainPhase::Evicted, ""};
        d.pods["shop/api-0"] = {PodDrainPhase::Failed, "the eviction was refused"};
        // The pair agrees with the phases set above: two pods evicted, one failed. With a failure
        // in it the title ends in "with errors".
        d.finished = std::pair<std::uint64_t, std::uint64_t>{2, 1};
    });
    EXPECT_EQ(w.text("ka-modal-title"), "Drained worker-1 with errors");
    EXPECT_EQ(w.text("ka-modal-subtitle"), "2 of 3 evicted");
    EXPECT_EQ(w.text("ka-drain-p#0"), "shop/api-0the eviction was refused");
    EXPECT_EQ(w.text("ka-modal-cancel"), "Close");
    capture(w, "draining-done");
    w.click("ka-modal-cancel");
    t->advance(milliseconds(400));
    EXPECT_FALSE(read().action_dialogs.action_modal);
}

TEST_F(DrainingDialog, PodsThatNeedAnOptionRefuseTheDrain) {
    DrainProgress p;
    p.node = "worker-2";
    p.cordoned = true;
    p.blocked = {{"shop/cache-0", "uses emptyDir data"}, {"shop/bare", "has no controller"}};
    auto w = open_with(std::move(p));
    EXPECT_EQ(w.text("ka-modal-title"), "Can't drain worker-2");
    EXPECT_EQ(w.text("ka-modal-subtitle"), "These pods need an option. The node stays cordoned.");
    // Row 1 is the second entry as given: sorted by name, shop/bare would come before
    // shop/cache-0.
    EXPECT_EQ(w.text("ka-drain-b#1"), "shop/barehas no controller");
    EXPECT_EQ(w.text("ka-modal-primary"), "Change options");
    EXPECT_EQ(w.text("ka-modal-cancel"), "Close");
    capture(w, "draining-blocked");
}

}  // namespace
}  // namespace kelmo::app::test
