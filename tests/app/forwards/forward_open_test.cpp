// A pod forward's Open button hands the forward's loopback address to the
// desktop's opener.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../workspace/workspace_fixture.h"
#include "app/workspace/workspace.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

class ForwardOpen : public WorkspaceTest {};

TEST_F(ForwardOpen, TheOpenButtonOpensTheLoopbackAddress) {
    // An xdg-open first on PATH that writes what it was given.
    const std::filesystem::path bin = dir.parent_path() / "bin", opened = bin / "opened";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened.string() << "'\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    ScopedEnv path("PATH", (bin.string() + ":" + (old_path ? old_path : "/usr/bin:/bin")).c_str());

    contexts = {kube::demo_context(true)};
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::PortForwards); });
    act([](Workspace& x, WorkspaceCx& cx) {
        x.start_pod_forward(cx, ResourceKind::Deployments, "default", "web", 8080, std::nullopt);
    });
    ASSERT_TRUE(t->run_until([&] { return !read().action_dialogs.port_forwards->empty(); }));
    const auto port = read().action_dialogs.port_forwards->front().local_port;
    w.draw();
    w.click("ka-pf-open-0");

    // The opener runs detached: wait for its line.
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.empty() && std::chrono::steady_clock::now() < end) {
        std::ifstream in(opened);
        std::getline(in, line);
        if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(line, "http://127.0.0.1:" + std::to_string(port));
    w.click("ka-pf-stop-0");
    t->run_until_parked();
    EXPECT_TRUE(read().action_dialogs.port_forwards->empty());
}

}  // namespace
}  // namespace kelmo::app::test
