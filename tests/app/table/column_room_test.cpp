// The pods table at the widths a laptop gives it, read from the test API
// server through a real window: a short name is drawn whole (the identifier
// rule shortens a name with "…", nothing else cuts it), and a width the user
// set keeps its column in sight while the others give way by the written order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "app/kit/columns/column_widths.h"
#include "app/workspace/server_workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

constexpr const char* kShop = R"(
apiVersion: v1
kind: Namespace
metadata: {name: shop}
---
apiVersion: v1
kind: Node
metadata: {name: node-a, creationTimestamp: "2026-12-01T10:00:00Z"}
status: {conditions: [{type: Ready, status: "True"}]}
---
apiVersion: v1
kind: Pod
metadata: {name: web-1, namespace: shop, creationTimestamp: "2026-12-01T10:00:00Z"}
spec: {nodeName: node-a, containers: [{name: app, image: nginx:1.27}]}
status: {phase: Running, containerStatuses: [{name: app, ready: true, restartCount: 0, state: {running: {}}}]}
)";

class ColumnRoomTest : public ServerWorkspaceTest {
protected:
    void SetUp() override {
        ServerWorkspaceTest::SetUp();
        api.load(kShop);
    }
    gui::TestWindow open_pods(gui::Size size, const std::vector<std::pair<std::string, float>>& stored,
                              std::size_t pods = 1) {
        auto w = open(size);
        ColumnWidths widths;
        for (const auto& [title, width] : stored) {
            const std::string key = ColumnWidths::column_key("resources:pods", title);
            widths.press_grip(key, 0, 1);
            widths.drag_to(-(width - ColumnWidths::kFallbackWidth), 16);
            widths.release(key);
        }
        t->app().set_global(std::move(widths));
        EXPECT_TRUE(pump_until([&] { return !read().loading && read().snapshot.rows(ResourceKind::Pods).size() == pods; }));
        act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Pods); });
        t->advance(milliseconds(600));
        w.draw();
        w.draw();
        return w;
    }
    std::vector<std::string> header_titles(gui::TestWindow& w) {
        std::vector<std::string> out;
        const auto& nodes = w.window().frame_nodes();
        const auto strip = w.find("col-hdr-cells");
        for (std::size_t i = 0; strip && i < nodes.size(); ++i) {
            if (nodes[i].id != strip->id) continue;
            for (std::size_t j = i + 1; j < nodes.size() && nodes[j].depth > nodes[i].depth; ++j)
                if (nodes[j].kind == "text") out.push_back(nodes[j].text);
            break;
        }
        return out;
    }
    // Each header cell's width, in the header's order.
    std::vector<float> header_widths(gui::TestWindow& w) {
        std::vector<float> out;
        const auto& nodes = w.window().frame_nodes();
        const auto strip = w.find("col-hdr-cells");
        for (std::size_t i = 0; strip && i < nodes.size(); ++i) {
            if (nodes[i].id != strip->id) continue;
            for (std::size_t j = i + 1; j < nodes.size() && nodes[j].depth > nodes[i].depth; ++j)
                if (nodes[j].depth == nodes[i].depth + 1) out.push_back(nodes[j].bounds.size.width);
            break;
        }
        return out;
    }
    float text_width(const std::string& s, int weight) {
        gui::TextRun run;
        run.len = s.size();
        run.font = gui::Font{"Suisse Intl", weight, false};
        return t->app().text_system().measure_width(s, 13, std::span<const gui::TextRun>(&run, 1));
    }
    void capture(gui::TestWindow& w, const std::string& name) {
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) (void)w.save_png(std::string(dir) + "/" + name);
    }
};

struct Case {
    gui::Size size;
    std::vector<std::string> default_titles;  // no stored widths
    std::vector<std::string> stored_titles;   // Node 300, Status 200
};

class ColumnRoomAt : public ColumnRoomTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ColumnRoomAt, AShortNameIsDrawnWhole) {
    const Case& c = GetParam();
    auto w = open_pods(c.size, {});
    capture(w, "short-name-" + std::to_string(int(c.size.width)) + ".png");
    const gui::FrameNode* name = nullptr;
    for (const auto& n : w.window().frame_nodes())
        if (n.kind == "text" && n.text == "web-1" && n.bounds.left() < w.bounds("main-content")->right()) name = &n;
    ASSERT_TRUE(name) << w.dump();
    EXPECT_EQ(name->shown, "web-1");
    EXPECT_FALSE(name->truncated);
    EXPECT_GE(name->bounds.size.width + 0.5f, text_width("web-1", 400)) << w.dump();
    EXPECT_EQ(header_titles(w), c.default_titles) << w.dump();
}

// No row selected: both stored widths stay as they are; what gives way is
// what the order lets go first.
TEST_P(ColumnRoomAt, StoredWidthsKeepTheirColumns) {
    const Case& c = GetParam();
    auto w = open_pods(c.size, {{"Node", 300}, {"Status", 200}});
    capture(w, "stored-widths-" + std::to_string(int(c.size.width)) + ".png");
    const auto titles = header_titles(w);
    ASSERT_EQ(titles, c.stored_titles) << w.dump();
    const auto widths = header_widths(w);
    ASSERT_EQ(widths.size(), titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (titles[i] == "NODE") {
            EXPECT_NEAR(widths[i], 300, 1);
        } else if (titles[i] == "STATUS") {
            EXPECT_NEAR(widths[i], 200, 1);
        }
    }
}

// A column the user's widths push out is counted beside the hidden ones
// ("2 hidden by width"); choosing it gives those widths way and every
// column the window holds stands again.
TEST_P(ColumnRoomAt, AColumnLeftOutByAStoredWidthCanBeBroughtBack) {
    const Case& c = GetParam();
    auto w = open_pods(c.size, {{"Node", 300}, {"Status", 200}});
    const std::size_t left_out = c.default_titles.size() - c.stored_titles.size();
    if (left_out == 0) {
        EXPECT_FALSE(w.find("restore-cols-btn")) << "nothing is left out";
        return;
    }
    const auto label = w.text("restore-cols-btn");
    ASSERT_TRUE(label) << w.dump();
    EXPECT_EQ(*label, std::to_string(left_out) + " hidden by width");
    w.click("restore-cols-btn");
    t->advance(milliseconds(100));
    w.draw();
    capture(w, "width-hidden-back-" + std::to_string(int(c.size.width)) + ".png");
    EXPECT_EQ(header_titles(w), c.default_titles) << w.dump();
    EXPECT_FALSE(w.find("restore-cols-btn"));
    for (const char* title : {"Node", "Status"}) {
        EXPECT_FALSE(t->app().global<ColumnWidths>().width("resources:pods", title)) << title;
        EXPECT_FALSE(ColumnWidths::load().width("resources:pods", title)) << title << " saved";
    }
}

// Long names ask NAME's whole comfort: at 1100 RESTARTS goes beside USAGE
// while the widened NODE keeps its 300 px, and the long name loses its middle.
TEST_F(ColumnRoomTest, LongNamesLetRestartsGoBeforeAWidenedNode) {
    api.load(R"(
apiVersion: v1
kind: Namespace
metadata: {name: kube-system}
---
apiVersion: v1
kind: Pod
metadata: {name: coredns-5d78c9869d-8ff4d-5kz2n, namespace: kube-system, creationTimestamp: "2026-12-01T10:00:00Z"}
spec: {nodeName: node-a, containers: [{name: app, image: coredns:1.11}]}
status: {phase: Running, containerStatuses: [{name: app, ready: true, restartCount: 0, state: {running: {}}}]}
)");
    auto w = open_pods({1100, 700}, {{"Node", 300}, {"Status", 200}}, 2);
    capture(w, "stored-widths-long-1100.png");
    const auto titles = header_titles(w);
    ASSERT_EQ(titles, (std::vector<std::string>{"NODE", "STATUS", "AGE"})) << w.dump();
    EXPECT_NEAR(header_widths(w).front(), 300, 1);
    bool cut = false;
    for (const auto& n : w.window().frame_nodes())
        if (n.kind == "text" && n.text == "coredns-5d78c9869d-8ff4d-5kz2n") cut = n.shown != n.text;
    EXPECT_TRUE(cut) << w.dump();
}

INSTANTIATE_TEST_SUITE_P(Sizes, ColumnRoomAt,
                         ::testing::Values(Case{{1440, 900},
                                                {"RESTARTS", "NODE", "USAGE", "STATUS", "AGE"},
                                                {"RESTARTS", "NODE", "USAGE", "STATUS", "AGE"}},
                                           // USAGE goes before the NODE the user widened.
                                           Case{{1100, 700},
                                                {"RESTARTS", "NODE", "USAGE", "STATUS", "AGE"},
                                                {"RESTARTS", "NODE", "STATUS", "AGE"}},
                                           // NODE at 300 cannot stand beside STATUS at 200 and the
                                           // name: it goes by the order, USAGE with it.
                                           Case{{900, 700},
                                                {"RESTARTS", "NODE", "USAGE", "STATUS", "AGE"},
                                                {"RESTARTS", "STATUS", "AGE"}}));

}  // namespace
}  // namespace kelmo::app::test
