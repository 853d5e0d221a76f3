// The agents page's record: where it keeps its files, KELMO_AGENTS, and
// policy edits that drop the hour grants only when access goes down.
#include <gtest/gtest.h>

#include <chrono>

#include "app/records/agents_state.h"
#include "app/records/demo_folder.h"
#include "app/prefs_fixture.h"

namespace kelmo::app::test {
namespace {

using agent::AccessMode;

// Works on the record alone, with no window: make() fills in the dependencies by hand, and dir
// comes from the base fixture.
class AgentsStateTest : public PrefsDirTest {
protected:
    // The context source returns the single name "prod", so contexts.size() tells whether create()
    // filled the list: 1 if so, 0 if not.
    AgentsState make(std::shared_ptr<const DemoFolder> demo = nullptr) {
        return AgentsState::create(
            AgentsStateDeps{nullptr, std::move(demo), [] { return std::vector<std::string>{"prod"}; }});
    }
    // grant() and granted() use the same agent and the same host, h1, whichever host or context a
    // test then edits.
    static void grant(AgentsState& s) {
        s.backend->hour_grants.grant_for_hour("claude", agent::access::Host{"h1"}, agent::WallClock::now());
    }
    static bool granted(const AgentsState& s) {
        return s.backend->hour_grants.is_granted("claude", agent::access::Host{"h1"}, agent::WallClock::now());
    }
};

TEST_F(AgentsStateTest, KelmoAgentsOpensThePage) {
    struct Case {
        const char* value;
        bool open, activity;
    };
    // nullptr stands for an unset variable, and "" behaves the same. Other values open the page,
    // but the tab needs the exact lower-case word: "Activity" opens the page without it.
    for (const Case& c : std::vector<Case>{{nullptr, false, false}, {"", false, false}, {"1", true, false},
                                           {"activity", true, true}, {"Activity", true, false}}) {
        ScopedEnv agents("KELMO_AGENTS", c.value);
        const auto s = make();
        EXPECT_EQ(s.page_open, c.open) << (c.value ? c.value : "unset");
        EXPECT_EQ(s.activity_tab, c.activity);
        EXPECT_EQ(s.contexts.size(), c.open ? 1u : 0u);
        EXPECT_TRUE(s.events.has_value());
    }
}

// In demo mode the files go to the demo's folder, which the backend keeps for its request tasks.
TEST_F(AgentsStateTest, DemoModeKeepsItsFilesApart) {
    auto folder = DemoFolder::create();
    const std::filesystem::path path = folder->path();
    auto s = make(folder);
    EXPECT_EQ(s.backend->data_directory, path);
    EXPECT_NE(s.backend->data_directory, dir);
    // The test gives up its own reference, so from here only the backend keeps the folder on disk.
    folder.reset();
    EXPECT_TRUE(std::filesystem::is_directory(path)) << "the backend still holds it";
    s.backend.reset();
    EXPECT_FALSE(std::filesystem::exists(path)) << "removed with its last holder";
}

TEST_F(AgentsStateTest, LoweringAccessDropsEveryHourGrant) {
    auto s = make();
    s.set_host_access("h1", AccessMode::Allow);
    grant(s);
    // h1 is already at Allow, so this edit changes nothing.
    s.set_host_access("h1", AccessMode::Allow);
    EXPECT_TRUE(granted(s)) << "no change keeps them";
    s.set_host_access("h2", AccessMode::Allow);
    EXPECT_TRUE(granted(s)) << "raising keeps them";
    s.set_host_access("h1", AccessMode::Ask);
    EXPECT_FALSE(granted(s));

    // The last step removed the grant, so it is given anew. It is for host h1, yet lowering a
    // context drops it too.
    grant(s);
    s.set_context_access("staging", true, AccessMode::Off);  // default read allow, write ask
    EXPECT_FALSE(granted(s));
    const auto& entry = s.backend->policy.contexts.at("staging");
    EXPECT_EQ(entry.read, AccessMode::Allow);
    EXPECT_EQ(entry.write, AccessMode::Off);

    grant(s);
    // Access is on at this point, so one toggle switches it off.
    s.toggle_access();
    EXPECT_FALSE(granted(s)) << "switching access off";
    EXPECT_TRUE(std::filesystem::exists(dir / "agents.json")) << "every edit is saved";
}

TEST(AgentsAccess, Lowered) {
    agent::Policy before;
    before.hosts["h1"] = AccessMode::Ask;
    agent::Policy after = before;
    EXPECT_FALSE(access_lowered(before, after));
    // Without its own entry h1 goes from Ask to the default, Off.
    after.hosts.erase("h1");
    after.default_host = AccessMode::Off;
    EXPECT_TRUE(access_lowered(before, after)) << "a removed entry falls back to a lower default";
    after = before;
    after.enabled = false;
    EXPECT_TRUE(access_lowered(before, after));
    // The same pair swapped is access being switched on, which is no lowering.
    EXPECT_FALSE(access_lowered(after, before));
}

}  // namespace
}  // namespace kelmo::app::test
