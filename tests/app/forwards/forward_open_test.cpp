// A pod forward's Open button hands the forward's loopback address to the
// desktop's opener.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "../workspace/workspace_fixture.h"
#include "app/fake_opener.h"
#include "../../kube/forward/forward_peer.h"
#include "app/records/kelmo_forwards.h"
#include "app/workspace/workspace.h"
#include "kube/forward/forward_spec.h"
#include "kube/forward/local_names.h"
#include "platform/name_rule.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

// The opener is built after the base SetUp because its folder is derived from `dir`, and dropped
// before the base TearDown; std::optional gives it that shorter life. The tests read back the
// first line it recorded to see which URL a click handed over.
class ForwardOpen : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        opener.emplace(dir.parent_path() / "bin");
        contexts = {kube::demo_context(true)};
    }
    void TearDown() override {
        opener.reset();
        WorkspaceTest::TearDown();
    }
    std::string opened_line() { return opener->first_line(); }
    std::optional<FakeOpen> opener;
};

TEST_F(ForwardOpen, TheOpenButtonOpensTheLoopbackAddress) {
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::PortForwards); });
    act([](Workspace& x, WorkspaceCx& cx) {
        x.start_pod_forward(cx, ResourceKind::Deployments, "default", "web", 8080, std::nullopt);
    });
    ASSERT_TRUE(t->run_until([&] { return !read().action_dialogs.port_forwards->empty(); }));
    // No local port was asked for, so the one that was bound is read from the row to build the
    // expected URL.
    const auto port = read().action_dialogs.port_forwards->front().local_port;
    w.draw();
    w.click("ka-pf-open-0");
    EXPECT_EQ(opened_line(), "http://127.0.0.1:" + std::to_string(port));
    w.click("ka-pf-stop-0");
    t->run_until_parked();
    EXPECT_TRUE(read().action_dialogs.port_forwards->empty());
}

// A .kelmo row's Open hands its URL to the opener; its Stop closes the
// listener and takes the name away.
TEST_F(ForwardOpen, AKelmoRowOpensAndStops) {
    auto w = open();
    const kube::Json service = kube::Json::parse(R"({"metadata": {"name": "shop", "namespace": "default"},
        "spec": {"selector": {"app": "shop"}, "ports": [{"port": 80}]}})");
    act([&](Workspace& x, WorkspaceCx& cx) {
        auto rule = std::make_shared<platform::FakeNameRule>();
        rule->installed = true;
        x.kelmo_forwards.rule = rule;
        x.set_view(cx, ResourceKind::KelmoForwards);
        x.forward_resource(cx, ResourceKind::Services, service);
    });
    ASSERT_TRUE(t->run_until([&] { return !read().kelmo_forwards.rows().empty() && read().kelmo_forwards.rows()[0].running; }));
    const auto& row = read().kelmo_forwards.rows()[0];
    // `row` refers into the list that Stop erases from, so the id, the address and the port are
    // copied while the row is there; they are used again after the stop.
    const std::string id = std::to_string(row.id), address = row.address;
    const auto local = row.running->bound.at(0).local_port;
    ASSERT_TRUE(kube::process_name_table()->lookup("shop.default.kelmo"));
    const auto url = service_forward_open_url(row);
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->starts_with("http://")) << *url;
    EXPECT_NE(kube::test_peer::http_get(local, address.c_str()).find("<h1>shop.default.kelmo</h1>"), std::string::npos);
    w.draw();
    w.click("fwd-open#" + id);
    EXPECT_EQ(opened_line(), *url);
    w.click("fwd-stop#" + id);
    EXPECT_TRUE(read().kelmo_forwards.rows().empty());
    EXPECT_FALSE(kube::process_name_table()->lookup("shop.default.kelmo"));
    // Row and name are gone as soon as the click returns, but the listener may close a little
    // later, so its refusal is waited for instead of checked once.
    ASSERT_TRUE(t->run_until([&] { return kube::test_peer::http_get(local, address.c_str()) == "refused"; }));
    w.draw();
    EXPECT_TRUE(w.has_text("No forwards"));
}

}  // namespace
}  // namespace kelmo::app::test
