// "Forward <namespace>" on the .kelmo Forwards page against a test API
// server: a Service already forwarded says so, the batch reports its count,
// and each forward it starts announces itself; the stack shows them all.
#include <gtest/gtest.h>

#include <algorithm>

#include "../workspace/cluster_table_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

// Three Services in shop, each with a ready pod behind it.
constexpr const char* kThreeServices = R"(
apiVersion: v1
kind: Namespace
metadata: {name: shop}
---
apiVersion: v1
kind: Pod
metadata: {name: api-1, namespace: shop, labels: {app: api}}
spec: {containers: [{name: api, image: "shop/api:1", ports: [{containerPort: 8081}]}]}
status: {phase: Running, conditions: [{type: Ready, status: "True"}]}
---
apiVersion: v1
kind: Pod
metadata: {name: db-1, namespace: shop, labels: {app: db}}
spec: {containers: [{name: db, image: "shop/db:1", ports: [{containerPort: 5432}]}]}
status: {phase: Running, conditions: [{type: Ready, status: "True"}]}
---
apiVersion: v1
kind: Pod
metadata: {name: web-1, namespace: shop, labels: {app: web}}
spec: {containers: [{name: web, image: "shop/web:1", ports: [{containerPort: 8080}]}]}
status: {phase: Running, conditions: [{type: Ready, status: "True"}]}
---
apiVersion: v1
kind: Service
metadata: {name: api, namespace: shop}
spec: {selector: {app: api}, ports: [{port: 8081}]}
---
apiVersion: v1
kind: Service
metadata: {name: db, namespace: shop}
spec: {selector: {app: db}, ports: [{port: 5432}]}
---
apiVersion: v1
kind: Service
metadata: {name: web, namespace: shop}
spec: {selector: {app: web}, ports: [{port: 80, targetPort: 8080}]}
)";

// The checks go by the start of a toast's title, since the rest can hold a local port that is not
// known beforehand. A toast on its way out stays in the list with `dismissing` set, and
// live_titles leaves it out so that a fading one is not counted.
class ForwardNamespace : public ClusterTableTest {
protected:
    std::vector<std::string> live_titles() {
        std::vector<std::string> out;
        for (const auto& t : read().toasts.toasts())
            if (!t.dismissing) out.push_back(t.title);
        return out;
    }
    std::size_t count_starting(const std::vector<std::string>& titles, std::string_view prefix) {
        return std::count_if(titles.begin(), titles.end(), [&](const std::string& s) { return s.starts_with(prefix); });
    }
};

TEST_F(ForwardNamespace, TheButtonSaysTheDuplicateTheCountAndEachForward) {
    add_cluster("one", kThreeServices);
    // Set before open(), so that the window comes up on the Services the test waits for.
    ScopedEnv view("KELMO_VIEW", "services");
    auto w = open();
    ASSERT_TRUE(wait([&] { return read().snapshot.rows(ResourceKind::Services).size() == 3; }));
    // web is forwarded first, from its row's own operation.
    const auto* web = [&]() -> const kube::ResourceRow* {
        for (const auto& r : read().snapshot.rows(ResourceKind::Services))
            if (r.name == "web") return &r;
        return nullptr;
    }();
    ASSERT_TRUE(web);
    // The object is copied out of the snapshot, so the forward does not depend on a row that a
    // later update of the cluster may replace.
    const kube::Json web_object = web->object;
    act([&](Workspace& x, WorkspaceCx& cx) { x.forward_resource(cx, ResourceKind::Services, web_object); });
    const auto& rows = read().kelmo_forwards.rows();
    // Either outcome ends the wait, so a forward that fails is reported at once and the next line
    // can print its error.
    ASSERT_TRUE(wait([&] { return rows.size() == 1 && (rows[0].running || rows[0].start_error); }));
    ASSERT_TRUE(rows[0].running) << *rows[0].start_error;
    act([](Workspace& x, WorkspaceCx& cx) {
        // Toasts of the first forward would be counted with those of the batch, so they are
        // dismissed here. The wait below lasts until they have left the list, not just until they
        // begin to fade.
        for (const auto& t : x.toasts.toasts()) x.dismiss_toast(cx, t.id);
        x.set_view(cx, ResourceKind::KelmoForwards);
        x.namespace_selection = "shop";
        cx.notify();
    });
    ASSERT_TRUE(wait([&] { return read().toasts.toasts().empty(); }));
    w.draw();
    w.click("fwd-ns");
    ASSERT_TRUE(wait([&] {
        return rows.size() == 3 && std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.running || r.start_error; });
    }));
    for (const auto& r : rows) ASSERT_TRUE(r.running) << *r.start_error;
    w.draw();
    const auto titles = live_titles();
    // Of the three Services web is already forwarded, so one click gives four toasts: one for web,
    // one with the count of 2, and one each for api and db once they are up.
    EXPECT_EQ(count_starting(titles, "Already forwarding web.shop"), 1u) << ::testing::PrintToString(titles);
    EXPECT_EQ(count_starting(titles, "Forwarding 2 services in shop"), 1u) << ::testing::PrintToString(titles);
    EXPECT_EQ(count_starting(titles, "Forwarding 127.0.0.1:"), 2u) << ::testing::PrintToString(titles);
    // Hovered, the stack opens: every one of them is drawn, one above the other.
    const auto stack = w.bounds("kelmo-toasts");
    ASSERT_TRUE(stack) << w.dump();
    w.move_mouse(stack->center());
    t->advance(std::chrono::milliseconds(400));
    w.draw();
    std::vector<float> tops;
    for (const auto& toast : read().toasts.toasts()) {
        const auto card = w.bounds("kelmo-toast-" + std::to_string(toast.id));
        ASSERT_TRUE(card) << toast.title;
        EXPECT_TRUE(w.text("kelmo-toast-" + std::to_string(toast.id))->find(toast.title) != std::string::npos);
        tops.push_back(card->origin.y);
    }
    // After sorting, two cards at the same height would be neighbours, so adjacent_find reaching
    // the end means that all the tops differ.
    std::sort(tops.begin(), tops.end());
    EXPECT_EQ(std::adjacent_find(tops.begin(), tops.end()), tops.end()) << "no card hides another";
    // `rows` is the live list and each stop takes one out, so the loop runs from the back and
    // copies the id before the call.
    for (std::size_t i = rows.size(); i-- > 0;) {
        const auto id = rows[i].id;
        act([&](Workspace& x, WorkspaceCx& cx) { x.stop_service_forward(cx, id); });
    }
}

// A namespace with no Service to forward is told with a plain notice: nothing failed.
TEST_F(ForwardNamespace, ANamespaceWithNothingToForwardIsAPlainNotice) {
    // The added namespace holds no Service. The three of shop are still in the snapshot and must
    // not be picked up for it.
    add_cluster("one", std::string(kThreeServices) + "---\napiVersion: v1\nkind: Namespace\nmetadata: {name: quiet}\n");
    ScopedEnv view("KELMO_VIEW", "services");
    auto w = open();
    ASSERT_TRUE(wait([&] { return read().snapshot.rows(ResourceKind::Services).size() == 3; }));
    act([](Workspace& x, WorkspaceCx& cx) {
        x.set_view(cx, ResourceKind::KelmoForwards);
        x.namespace_selection = "quiet";
        cx.notify();
    });
    w.draw();
    w.click("fwd-ns");
    // No wait is needed before this: the notice comes from the click itself, as there is no
    // forward to start.
    EXPECT_EQ(drawn_toast_mark(w, "No services to forward in quiet"), "check") << ::testing::PrintToString(live_titles());
    EXPECT_TRUE(read().kelmo_forwards.rows().empty());
}

}  // namespace
}  // namespace kelmo::app::test
