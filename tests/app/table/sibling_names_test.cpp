// Pods named as real ones are, read from the test API server: beside the
// inspector at 900 x 700 the table keeps NAME, STATUS and AGE, and the
// siblings of one ReplicaSet stay apart because their names lose their
// shared middle, not their own ends; the full name is one hover away.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/workspace/server_workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

// Two pods share the ReplicaSet checkout-7d9f, so their names differ only in the last five
// characters; cutting the end would make them look the same. The second one waits in
// CrashLoopBackOff, which gives the table a long status to fit.
constexpr const char* kCheckout = R"(
apiVersion: v1
kind: Namespace
metadata: {name: shop}
---
apiVersion: v1
kind: Pod
metadata:
  name: checkout-7d9f-abcde
  namespace: shop
  creationTimestamp: "2026-12-01T10:00:00Z"
  ownerReferences: [{apiVersion: apps/v1, kind: ReplicaSet, name: checkout-7d9f, uid: rs-1, controller: true}]
spec: {containers: [{name: app, image: "registry.kelmo-demo.example/kelmo/checkout:v3.8.1"}]}
status: {phase: Running, containerStatuses: [{name: app, ready: true, restartCount: 0, state: {running: {}}}]}
---
apiVersion: v1
kind: Pod
metadata:
  name: checkout-7d9f-fghij
  namespace: shop
  creationTimestamp: "2026-12-01T10:00:00Z"
  ownerReferences: [{apiVersion: apps/v1, kind: ReplicaSet, name: checkout-7d9f, uid: rs-1, controller: true}]
spec: {containers: [{name: app, image: "registry.kelmo-demo.example/kelmo/checkout:v3.8.1"}]}
status: {phase: Running, containerStatuses: [{name: app, ready: false, restartCount: 7, state: {waiting: {reason: CrashLoopBackOff}}}]}
---
apiVersion: v1
kind: Pod
metadata:
  name: inventory-5c8b-klmno
  namespace: shop
  creationTimestamp: "2026-12-01T10:00:00Z"
  ownerReferences: [{apiVersion: apps/v1, kind: ReplicaSet, name: inventory-5c8b, uid: rs-2, controller: true}]
spec: {containers: [{name: app, image: "registry.kelmo-demo.example/kelmo/inventory:v1.2.0"}]}
status: {phase: Running, containerStatuses: [{name: app, ready: true, restartCount: 0, state: {running: {}}}]}
)";

class SiblingNamesTest : public ServerWorkspaceTest {
protected:
    void SetUp() override {
        ServerWorkspaceTest::SetUp();
        // The objects are loaded after the base has set itself up and before a test opens its
        // window.
        api.load(kCheckout);
    }
    gui::TestWindow open_pods(gui::Size size) {
        auto w = open(size);
        // The view is set only once loading is over and the pods have arrived; the 3 must follow
        // the number of pods in kCheckout. EXPECT is used because ASSERT cannot stand in a
        // function that returns a value.
        EXPECT_TRUE(pump_until([&] { return !read().loading && read().snapshot.rows(ResourceKind::Pods).size() == 3; }));
        act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Pods); });
        settle(w);
        return w;
    }
    void settle(gui::TestWindow& w) {
        t->advance(milliseconds(600));
        w.draw();
        w.draw();
    }
    // Looks the id up by name among the rows of the current view, so open_pods must have set that
    // view first. A name that is not listed selects nothing.
    void select(gui::TestWindow& w, std::string_view name) {
        act([name](Workspace& x, WorkspaceCx& cx) {
            for (const auto& r : x.snapshot.rows(x.view))
                if (r.name == name) x.select_resource(cx, r.id);
        });
        settle(w);
    }
    // The name text of every row, as content and as drawn.
    std::vector<gui::FrameNode> row_names(gui::TestWindow& w) {
        std::vector<gui::FrameNode> out;
        // Matches on the content, not on what is drawn, so a shortened name is found too. The
        // search covers the whole window, and callers that want table rows alone must filter by
        // position.
        for (const auto& n : w.window().frame_nodes())
            if (n.kind == "text" && n.text.find("-5c8b-") != std::string::npos) out.push_back(n);
            else if (n.kind == "text" && n.text.starts_with("checkout-7d9f-")) out.push_back(n);
        return out;
    }
    std::vector<std::string> header_titles(gui::TestWindow& w) {
        std::vector<std::string> out;
        const auto& nodes = w.window().frame_nodes();
        const auto strip = w.find("col-hdr-cells");
        // The frame is a flat list with each parent before its children. From the strip on, deeper
        // nodes are its descendants, and the first node at the strip's depth or above ends them.
        // Without a strip the loop does not start and the result is empty.
        for (std::size_t i = 0; strip && i < nodes.size(); ++i) {
            if (nodes[i].id != strip->id) continue;
            for (std::size_t j = i + 1; j < nodes.size() && nodes[j].depth > nodes[i].depth; ++j)
                if (nodes[j].kind == "text") out.push_back(nodes[j].text);
            break;
        }
        return out;
    }
};

TEST_F(SiblingNamesTest, SiblingPodsStayApartBesideTheInspector) {
    auto w = open_pods({900, 700});
    select(w, "checkout-7d9f-fghij");
    ASSERT_TRUE(w.find("inspector-pane")) << w.dump();
    if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) (void)w.save_png(std::string(dir) + "/sibling-pods-900.png");

    const auto titles = header_titles(w);
    EXPECT_EQ(titles, (std::vector<std::string>{"STATUS", "AGE"})) << w.dump();
    // Both in sight: inside the header strip, not clipped at its edge.
    const auto strip = w.bounds("col-hdr-cells");
    ASSERT_TRUE(strip);
    for (const auto& n : w.find_all("col-hdr-cells > col-hdr")) EXPECT_LE(n.bounds.right(), strip->right() + 0.5f);
    // The pills read whole: "CrashLoopBackOff | 0/1" included.
    for (const auto& n : w.window().frame_nodes()) {
        // The ready count is a text of its own that starts with the bar, so it is matched apart
        // from the status word.
        if (n.kind == "text" && (n.text == "CrashLoopBackOff" || n.text == "Running" || n.text.starts_with("|"))) {
            EXPECT_FALSE(n.truncated) << n.text;
        }
    }

    std::vector<std::string> shown;
    for (const auto& n : row_names(w)) {
        if (n.bounds.left() > w.bounds("main-content")->right()) continue;  // the inspector's own title
        shown.push_back(n.shown);
        // The part after the last dash, "fghij" for checkout-7d9f-fghij, is what tells siblings
        // apart and must survive the shortening.
        const std::string end = n.text.substr(n.text.rfind('-') + 1);
        EXPECT_TRUE(n.shown.ends_with(end)) << n.shown << " keeps " << end;
    }
    ASSERT_EQ(shown.size(), 3u) << w.dump();
    // std::unique finds only neighbouring duplicates, so the names are sorted first. When none
    // repeat it returns the end and leaves the list as it was for the next check.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(std::unique(shown.begin(), shown.end()), shown.end()) << "every row reads apart";
    // At least one name must really be shortened; if they all fitted whole, their being distinct
    // would say nothing about how names are cut.
    EXPECT_NE(std::find_if(shown.begin(), shown.end(), [](const std::string& s) { return s.find("\u2026") != std::string::npos; }),
              shown.end())
        << "the names do not fit whole at this width";

    // The pointer resting on a shortened name brings up the whole of it.
    for (const auto& n : row_names(w)) {
        // row_names returned copies, so this node stays valid while the pointer and the clock
        // bring new frames. The first shortened row is enough, hence the break.
        if (n.shown == n.text || n.bounds.left() > w.bounds("main-content")->right()) continue;
        w.move_mouse(n.bounds.center());
        t->advance(milliseconds(600));
        ASSERT_TRUE(w.find("tooltip")) << w.dump();
        EXPECT_EQ(w.text("tooltip"), n.text);
        break;
    }
}

TEST_F(SiblingNamesTest, WideTablesShowTheNamesWhole) {
    auto w = open_pods({1440, 900});
    select(w, "checkout-7d9f-abcde");
    // No filter by position here: the inspector's title, if it matches, must be whole as well.
    for (const auto& n : row_names(w)) EXPECT_EQ(n.shown, n.text);
    EXPECT_FALSE(w.find("tooltip"));
}

}  // namespace
}  // namespace kelmo::app::test
