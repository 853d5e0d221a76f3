// A snapshot load goes with the workspace that started it, over the test API
// server with the program's own loader.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/workspace/server_workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace std::chrono_literals;

// The refresh timer's load is held at the server's version answer when the
// workspace goes: the load goes too, and its lists are never asked for.
TEST_F(ServerWorkspaceTest, ATimerLoadInFlightGoesWithItsWorkspace) {
    put(prefs(), R"({"settings":{"refresh_secs":2}})");
    [[maybe_unused]] auto w = open();
    ASSERT_TRUE(pump_until([&] { return !read().loading && !read().refresh_in_flight; }));
    const auto nodes = requests("GET", "/api/v1/nodes");
    ASSERT_GE(nodes, 1u);
    api.delay("GET", "/version", 600ms);
    t->advance(2100ms);
    ASSERT_TRUE(read().refresh_in_flight) << "the timer started a load";
    // The load reaches the server (its answer held), then the workspace goes.
    std::this_thread::sleep_for(200ms);
    ws = {};
    t.reset();
    // Well past the held answer: a load that ran on would list by now.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(requests("GET", "/api/v1/nodes"), nodes);
}

}  // namespace
}  // namespace kelmo::app::test
