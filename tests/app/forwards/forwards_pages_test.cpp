// The forward pages over the demo cluster: pod forwards from the
// workspace, .kelmo forwards with the rule faked, their rows, texts and
// buttons.
#include <gtest/gtest.h>

#include <chrono>

#include "../workspace/workspace_fixture.h"
#include "../../kube/forward/forward_peer.h"
#include "app/forwards/forward_widgets.h"
#include "app/forwards/kelmo_forwards.h"
#include "kube/forward/local_names.h"
#include "kube/forward/pod_forward.h"
#include "platform/name_rule.h"

namespace kelmo::app::test {
namespace {

using namespace std::chrono_literals;
using kube::ResourceKind;

class ForwardPages : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        contexts = {kube::demo_context(true)};
    }
    // KELMO_TEST_CAPTURES=<dir> keeps a picture of the page for a look.
    static void capture(gui::TestWindow& w, const char* name) {
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) (void)w.save_png(std::string(dir) + "/" + name + ".png");
    }
    bool toast_shown(const std::string& title) {
        for (const auto& t : read().toasts.toasts())
            if (t.title == title) return true;
        return false;
    }
};

TEST(ForwardTexts, ByteCountsAndChips) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    for (auto c : {Case{1023, "1023 B"}, Case{1024, "1.0 KB"}, Case{10240, "10 KB"}, Case{1048576, "1.0 MB"},
                   Case{3481, "3.4 KB"}, Case{12u << 20, "12 MB"}})
        EXPECT_EQ(forward_byte_count(c.bytes), c.text);
    EXPECT_EQ(forward_port_chip_text(80, "web.default.kelmo:8080"), ":8080 \u2192 80");
    EXPECT_EQ(forward_port_chip_text(5432, "web.default.kelmo:5432"), ":5432");
}

TEST(ForwardTexts, RowLinksAndUrls) {
    ServiceForward row;
    row.spec.name = "web";
    row.spec.ns = "default";
    row.address = "127.77.0.1";
    EXPECT_EQ(service_forward_title(row), "web.default.kelmo");
    EXPECT_FALSE(service_forward_open_url(row));
    auto live = std::make_shared<kube::ServiceForwardLive>();
    row.running.emplace(row.spec, nullptr,
                        std::vector<kube::BoundPort>{{5432, "127.77.0.1", 5432}, {443, "127.0.0.1", 8443}, {80, "127.77.0.1", 8080}},
                        live, nullptr);
    EXPECT_EQ(service_forward_port_links(row),
              (std::vector<PortLink>{{5432, "web.default.kelmo:5432"}, {443, "127.0.0.1:8443"}, {80, "web.default.kelmo:8080"}}));
    EXPECT_EQ(service_forward_open_url(row), "https://127.0.0.1:8443");
    row.running->bound = {{5432, "127.77.0.1", 5432}};
    EXPECT_FALSE(service_forward_open_url(row));
    EXPECT_EQ(service_forward_copy_text(row), "web.default.kelmo:5432");
    row.address = "127.0.0.1";
    EXPECT_EQ(service_forward_title(row), "web.default");
    live->set_problem("no ready pods behind `web`");
    EXPECT_EQ(service_forward_problem(row), "no ready pods behind `web`");
}

TEST_F(ForwardPages, APodForwardOfTheDemoClusterAnswersAndStops) {
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::PortForwards); });
    w.draw();
    EXPECT_TRUE(w.has_text("No port forwards"));
    EXPECT_TRUE(w.has_text("Start one from a pod, service or workload's menu."));
    act([](Workspace& x, WorkspaceCx& cx) { x.start_pod_forward(cx, ResourceKind::Deployments, "default", "web", 8080, std::nullopt); });
    ASSERT_TRUE(t->run_until([&] { return !read().action_dialogs.port_forwards->empty(); }));
    const auto& f = read().action_dialogs.port_forwards->front();
    const auto port = f.local_port;
    EXPECT_EQ(f.handle->state()->current_target(), kube::ForwardTarget("web-demo", 8080));
    EXPECT_TRUE(toast_shown("Forwarding 127.0.0.1:" + std::to_string(port) + " \u2192 8080"));
    EXPECT_EQ(kube::test_peer::http_get(port), kube::demo_forward_reply());
    w.draw();
    EXPECT_TRUE(w.has_text("1 active"));
    EXPECT_TRUE(w.find("ka-pf-scroll").has_value());
    EXPECT_TRUE(w.has_text("127.0.0.1:" + std::to_string(port) + " \u2192 web-demo:8080"));
    capture(w, "pod-forwards");
    w.click("ka-pf-copy-0");
    EXPECT_EQ(read().copied_forward, std::optional<std::uint64_t>(0));
    t->advance(1500ms);
    t->run_until_parked();
    EXPECT_FALSE(read().copied_forward);
    // the workspace filter narrows the rows
    act([](Workspace& x, WorkspaceCx&) { x.filter_text = "  WEB 9999 "; });
    w.draw();
    EXPECT_TRUE(w.has_text("No forwards match"));
    EXPECT_TRUE(w.has_text("1 active"));
    act([](Workspace& x, WorkspaceCx&) { x.filter_text = "web 8080"; });
    w.draw();
    EXPECT_TRUE(w.find("ka-pf-0").has_value());
    w.click("ka-pf-stop-0");
    t->run_until_parked();
    EXPECT_TRUE(read().action_dialogs.port_forwards->empty());
    EXPECT_TRUE(kube::test_peer::port_refuses(port));
}

TEST_F(ForwardPages, AnInUsePortIsRefused) {
    open();
    act([](Workspace& x, WorkspaceCx& cx) { x.start_pod_forward(cx, ResourceKind::Pods, "default", "web", 8080, std::nullopt); });
    ASSERT_TRUE(t->run_until([&] { return !read().action_dialogs.port_forwards->empty(); }));
    const auto port = read().action_dialogs.port_forwards->front().local_port;
    act([&](Workspace& x, WorkspaceCx& cx) { x.start_pod_forward(cx, ResourceKind::Pods, "default", "web", 8080, port); });
    ASSERT_TRUE(t->run_until([&] { return toast_shown("port " + std::to_string(port) + " is already in use"); }));
    EXPECT_EQ(read().action_dialogs.port_forwards->size(), 1u);
}

TEST_F(ForwardPages, KelmoForwardsOfTheDemoCluster) {
    auto w = open();
    auto rule = std::make_shared<platform::FakeNameRule>();
    rule->installed = true;
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.kelmo_forwards.rule = rule;
        x.set_view(cx, ResourceKind::KelmoForwards);
    });
    w.draw();
    EXPECT_TRUE(w.has_text("No forwards"));
    EXPECT_TRUE(w.find("fwd-helper").has_value());  // the rule is only read when a forward starts
    const kube::Json service = kube::Json::parse(R"({"metadata": {"name": "web", "namespace": "default"},
        "spec": {"selector": {"app": "web"}, "ports": [{"port": 80}]}})");
    bool started = false;
    act([&](Workspace& x, WorkspaceCx& cx) { started = x.forward_resource(cx, ResourceKind::Services, service); });
    EXPECT_TRUE(started);
    ASSERT_TRUE(t->run_until([&] { return !read().kelmo_forwards.rows.empty() && read().kelmo_forwards.rows[0].running; }));
    const auto& row = read().kelmo_forwards.rows[0];
    // The first lease, unless a test in another process holds its port 8080 right now: then the next.
    ASSERT_EQ(row.address.rfind("127.77.0.", 0), 0u) << row.address;
    const auto last = static_cast<std::uint8_t>(std::stoi(row.address.substr(9)));
    EXPECT_TRUE(toast_shown("Forwarding web.default.kelmo:8080"));
    EXPECT_EQ(kube::process_name_table()->lookup("web.default.kelmo"), (kube::Ipv4{127, 77, 0, last}));
    EXPECT_NE(kube::test_peer::http_get(8080, row.address.c_str()).find("<h1>web.default.kelmo</h1>"), std::string::npos);
    w.draw();
    EXPECT_FALSE(w.find("fwd-helper").has_value());
    EXPECT_TRUE(w.find("fwd-row.0").has_value() || w.has_text("web.default.kelmo"));
    EXPECT_TRUE(w.has_text(":8080 \u2192 80"));
    capture(w, "kelmo-forwards");
    act([&](Workspace& x, WorkspaceCx& cx) { started = x.forward_resource(cx, ResourceKind::Services, service); });
    EXPECT_FALSE(started);
    EXPECT_TRUE(toast_shown("Already forwarding web.default.kelmo"));
    const kube::Json external = kube::Json::parse(R"({"metadata": {"name": "x"}, "spec": {"type": "ExternalName"}})");
    act([&](Workspace& x, WorkspaceCx& cx) { started = x.forward_resource(cx, ResourceKind::Services, external); });
    EXPECT_TRUE(toast_shown("`x` is an ExternalName service, with no pods to forward to"));
    act([&](Workspace& x, WorkspaceCx& cx) { x.forward_namespace(cx, "nowhere"); });
    EXPECT_TRUE(toast_shown("No services to forward in nowhere"));
    act([&](Workspace& x, WorkspaceCx& cx) { x.stop_service_forward(cx, 0); });
    EXPECT_TRUE(read().kelmo_forwards.rows.empty());
    EXPECT_FALSE(kube::process_name_table()->lookup("web.default.kelmo"));
}

TEST_F(ForwardPages, TheNameSetupRestartsTheRows) {
    open();
    auto rule = std::make_shared<platform::FakeNameRule>();
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.kelmo_forwards.rule = rule;
        x.set_view(cx, ResourceKind::KelmoForwards);
    });
    const kube::Json service = kube::Json::parse(R"({"metadata": {"name": "api", "namespace": "default"},
        "spec": {"selector": {"app": "api"}, "ports": [{"port": 9100}]}})");
    act([&](Workspace& x, WorkspaceCx& cx) { x.forward_resource(cx, ResourceKind::Services, service); });
    ASSERT_TRUE(t->run_until([&] { return !read().kelmo_forwards.rows.empty() && read().kelmo_forwards.rows[0].running; }));
    EXPECT_EQ(read().kelmo_forwards.rows[0].address, "127.0.0.1");
    rule->outcome = Error("cancelled");
    act([](Workspace& x, WorkspaceCx& cx) { x.enable_kelmo_names(cx); });
    ASSERT_TRUE(t->run_until([&] { return !read().kelmo_forwards.setup_running; }));
    EXPECT_FALSE(toast_shown("Setup failed: cancelled"));
    rule->outcome = Error("not authorized");
    act([](Workspace& x, WorkspaceCx& cx) {
        x.enable_kelmo_names(cx);
        x.enable_kelmo_names(cx);  // a second click while it runs does nothing
    });
    ASSERT_TRUE(t->run_until([&] { return !read().kelmo_forwards.setup_running; }));
    EXPECT_TRUE(toast_shown("Setup failed: not authorized"));
    EXPECT_EQ(rule->enables, 2);
    rule->outcome = Status{};
    act([](Workspace& x, WorkspaceCx& cx) { x.enable_kelmo_names(cx); });
    ASSERT_TRUE(t->run_until([&] { return toast_shown("Forwards now have .kelmo names"); }));
    ASSERT_TRUE(t->run_until([&] { return read().kelmo_forwards.rows.size() == 1 && read().kelmo_forwards.rows[0].running; }));
    EXPECT_EQ(read().kelmo_forwards.rows[0].id, 1u);
    EXPECT_EQ(read().kelmo_forwards.rows[0].address.rfind("127.77.0.", 0), 0u);
}

}  // namespace
}  // namespace kelmo::app::test
