// The first-start tour: whether it opens, its start step, the moves, its
// keys, and the "onboarded" marker it writes.
#include <gtest/gtest.h>

#include "app/onboarding/tour.h"
#include "app/settings/app_prefs_file.h"
#include "app/updates/update_version.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

class TourTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        for (const char* name : {"KELMO_ONBOARDING", "KELMO_TOUR_STEP"})
            env_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
        adjust_deps = [](WorkspaceDeps& d) { d.onboarding_done = onboarding_done; };
    }
    void TearDown() override {
        WorkspaceTest::TearDown();
        env_.clear();
    }
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(TourTest, StartStepFromTheEnvironment) {
    struct Case {
        const char* value;
        std::uint32_t step;
    };
    for (const auto& c : std::vector<Case>{{"3", 3}, {"9", 5}, {"+2", 2}, {"-1", 0}, {"2a", 0}, {"", 0},
                                           {"99999999999999999999", 0}, {"18446744073709551615", 5}}) {
        ScopedEnv step("KELMO_TOUR_STEP", c.value);
        const TourState t = tour_step_from_env();
        EXPECT_EQ(t.step, c.step) << c.value;
        EXPECT_EQ(t.prev_step, c.step) << c.value;
        EXPECT_EQ(t.changes, 0u);
    }
    EXPECT_EQ(tour_step_from_env().step, 0u);
}

TEST_F(TourTest, WhenItOpensAtStartUp) {
    EXPECT_FALSE(onboarding_done(false)) << "no prefs file";
    EXPECT_TRUE(onboarding_done(true)) << "snapshot mode";
    put(prefs(), R"({"onboarded": 7})");
    EXPECT_TRUE(onboarding_done(false)) << "any value counts";
    {
        ScopedEnv force("KELMO_ONBOARDING", "1");
        EXPECT_FALSE(onboarding_done(true));
    }
    {
        ScopedEnv ignored("KELMO_ONBOARDING", "true");
        EXPECT_TRUE(onboarding_done(false));
    }
    put(prefs(), "not json");
    EXPECT_FALSE(onboarding_done(false));

    ScopedEnv kube("KELMO_KUBE_ONLY", "1");
    ScopedEnv force("KELMO_ONBOARDING", "1");
    (void)open();
    EXPECT_FALSE(read().tour) << "never in a Kubernetes-only window";
}

TEST_F(TourTest, FinishingWritesExactlyTheMarker) {
    ScopedEnv step("KELMO_TOUR_STEP", "4");
    auto w = open();
    ASSERT_TRUE(read().tour);
    EXPECT_EQ(read().tour->step, 4u);
    EXPECT_TRUE(w.find("tour-modal"));
    EXPECT_TRUE(w.has_text("Give your agents access."));
    w.click("tour-skip");
    EXPECT_FALSE(read().tour);
    EXPECT_EQ(get(prefs()), "{\n  \"onboarded\": \"" + current_version() + "\"\n}");
    EXPECT_FALSE(w.find("tour"));
}

TEST_F(TourTest, OtherKeysStayWhenTheMarkerIsWritten) {
    put(prefs(), R"({"settings": {"theme": "dark"}})");
    auto w = open();
    ASSERT_TRUE(read().tour);
    w.press("escape");
    EXPECT_FALSE(read().tour);
    const auto all = read_app_prefs_file();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.begin().key(), "settings");
    EXPECT_EQ(all["onboarded"], current_version());
}

TEST_F(TourTest, MovesKeysAndButtons) {
    auto w = open();
    ASSERT_TRUE(read().tour);
    EXPECT_FALSE(w.find("tour-back")) << "step 0 has no Back";
    EXPECT_TRUE(w.has_text("Meet"));
    // Two clicks drawn for the same step move once.
    act([](Workspace& x, auto& cx) {
        tour_next(x, cx, 0);
        tour_next(x, cx, 0);
    });
    EXPECT_EQ(read().tour->step, 1u);
    EXPECT_EQ(read().tour->changes, 1u);
    w.draw();
    w.click("tour-next");
    EXPECT_EQ(read().tour->step, 2u);
    EXPECT_EQ(read().tour->prev_step, 1u);
    w.click("tour-back");
    EXPECT_EQ(read().tour->step, 1u);
    w.press("right");
    w.press("enter");
    w.press("right");
    w.press("right");
    EXPECT_EQ(read().tour->step, 5u);
    EXPECT_FALSE(w.press("right")) << "nothing past the last step, and the key goes on";
    EXPECT_EQ(read().tour->step, 5u);
    w.draw();
    EXPECT_FALSE(w.find("tour-skip"));
    EXPECT_TRUE(w.has_text("Sync your vault."));
    EXPECT_TRUE(w.find("tour-create"));
    EXPECT_TRUE(w.find("tour-sign-in"));
    w.click("tour-later");
    EXPECT_FALSE(read().tour);
    EXPECT_TRUE(read_app_prefs_key("onboarded"));

    // Opened again from the palette or the settings it starts at step 0.
    act([](Workspace& x, auto& cx) { open_tour(x, cx); });
    w.draw();
    EXPECT_EQ(read().tour->step, 0u);
    EXPECT_FALSE(w.press("left"));
    w.press("escape");
    EXPECT_FALSE(read().tour);
}

TEST_F(TourTest, SnapshotModeNeverWritesTheMarker) {
    ScopedEnv force("KELMO_ONBOARDING", "1");
    ScopedEnv snap("KELMO_SNAPSHOT", "1");
    mark_onboarded();
    EXPECT_FALSE(std::filesystem::exists(prefs()));
}

}  // namespace
}  // namespace kelmo::app::test
