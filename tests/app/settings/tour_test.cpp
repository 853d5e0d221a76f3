// The first-start tour: whether it opens, its start step, the moves, its
// keys, and the "onboarded" marker it writes.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>

#include "app/agents/agents_page_handlers.h"
#include "app/onboarding/tour.h"
#include "app/onboarding/tour_install.h"
#include "app/records/app_prefs_file.h"
#include "app/ssh/account/account_state.h"
#include "app/ssh/ssh_workspace.h"
#include "app/updates/update_version.h"
#include "kelmo_test_paths.h"
#include "ui/embedded_assets.h"
#include "ui/render_fn.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

// Runs the tour inside a full test workspace whose tour variables are cleared first. The prefs
// file then decides whether open() shows the tour, and a test that wants a certain step or a
// forced start sets the variable itself.
class TourTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // A value left in the shell that runs the tests would otherwise move the start step or
        // force the tour open.
        for (const char* name : {"KELMO_ONBOARDING", "KELMO_TOUR_STEP"})
            env_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
        // The workspace gets the same onboarding_done that WhenItOpensAtStartUp calls directly, so
        // open() follows the real prefs file and environment. The hook has to be set before a test
        // calls open(), which is why it is set up here.
        adjust_deps = [](WorkspaceDeps& d) { d.onboarding_done = onboarding_done; };
    }
    void TearDown() override {
        // The workspace goes first, while the overrides still hold, so nothing it does on the way
        // down sees the outer environment.
        WorkspaceTest::TearDown();
        env_.clear();
    }
    // Overrides that last for the whole test, unlike the local ones that end with their scope.
    // They are held by pointer so that a growing vector moves the pointers and never the overrides
    // themselves.
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(TourTest, StartStepFromTheEnvironment) {
    struct Case {
        const char* value;
        std::uint32_t step;
    };
    // Steps run from 0 to 5 and larger numbers are clamped, so "9" gives 5. A leading plus is
    // accepted; a minus, trailing letters or an empty value give 0. The two long numbers mark the
    // 64-bit limit: 18446744073709551615 still fits and is clamped to 5, while twenty nines
    // overflow and count as no number.
    for (const auto& c : std::vector<Case>{{"3", 3}, {"9", 5}, {"+2", 2}, {"-1", 0}, {"2a", 0}, {"", 0},
                                           {"99999999999999999999", 0}, {"18446744073709551615", 5}}) {
        ScopedEnv step("KELMO_TOUR_STEP", c.value);
        const TourState t = tour_step_from_env();
        EXPECT_EQ(t.step, c.step) << c.value;
        // Both fields start equal and the change count at zero, so a tour that starts in the
        // middle does not look as if it had just moved there.
        EXPECT_EQ(t.prev_step, c.step) << c.value;
        EXPECT_EQ(t.changes, 0u);
    }
    // Each override ended with its round of the loop, so this reads the variable as SetUp left it.
    EXPECT_EQ(tour_step_from_env().step, 0u);
}

// The argument says whether the program runs in snapshot mode, and a true result keeps the tour
// closed. The checks build up the order of precedence: a forced start beats snapshot mode, and
// snapshot mode beats the prefs file.
TEST_F(TourTest, WhenItOpensAtStartUp) {
    EXPECT_FALSE(onboarding_done(false)) << "no prefs file";
    EXPECT_TRUE(onboarding_done(true)) << "snapshot mode";
    // The marker is normally a version string. A number is used to show that the key's presence
    // decides, not its type or content.
    put(prefs(), R"({"onboarded": 7})");
    EXPECT_TRUE(onboarding_done(false)) << "any value counts";
    {
        // At this point both snapshot mode and the marker say "done", and the forced start still
        // wins over the two together.
        ScopedEnv force("KELMO_ONBOARDING", "1");
        EXPECT_FALSE(onboarding_done(true));
    }
    {
        // Only "1" forces the tour; with "true" the answer falls back to the marker, which is
        // still in the file.
        ScopedEnv ignored("KELMO_ONBOARDING", "true");
        EXPECT_TRUE(onboarding_done(false));
    }
    // A file that cannot be parsed counts as one without a marker, so the tour is shown and not
    // lost.
    put(prefs(), "not json");
    EXPECT_FALSE(onboarding_done(false));

    ScopedEnv kube("KELMO_KUBE_ONLY", "1");
    // The tour is forced so that its absence can only come from the Kubernetes-only setting.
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
    // The whole text is compared, so a further key, another indent or a newline at the end fails
    // the test. The file did not exist before, which makes the marker its only content.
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
    // The old key must still come first. An object sorted by name would put "onboarded" before
    // "settings", so this also checks that the file keeps the order of its keys.
    EXPECT_EQ(all.begin().key(), "settings");
    EXPECT_EQ(all["onboarded"], current_version());
}

// Walks one tour through the three ways to move it: direct calls, buttons and keys. The checks
// depend on each other, since each one starts from the step that the last one reached.
TEST_F(TourTest, MovesKeysAndButtons) {
    auto w = open();
    ASSERT_TRUE(read().tour);
    EXPECT_FALSE(w.find("tour-back")) << "step 0 has no Back";
    EXPECT_TRUE(w.has_text("Meet"));
    // Two clicks drawn for the same step move once.
    act([](Workspace& x, auto& cx) {
        // The last argument is the step the button was drawn for. The first call moves from 0 to
        // 1; the second still names step 0, no longer matches, and must leave both the step and
        // the change count at 1.
        tour_next(x, cx, 0);
        tour_next(x, cx, 0);
    });
    EXPECT_EQ(read().tour->step, 1u);
    EXPECT_EQ(read().tour->changes, 1u);
    // The moves above did not go through the window. Without a new frame the click could land on a
    // button still bound to step 0, which would be ignored.
    w.draw();
    w.click("tour-next");
    EXPECT_EQ(read().tour->step, 2u);
    EXPECT_EQ(read().tour->prev_step, 1u);
    w.click("tour-back");
    EXPECT_EQ(read().tour->step, 1u);
    // Enter moves forward just as the right arrow does: from step 1 the four keys lead to 2, 3, 4
    // and 5.
    w.press("right");
    w.press("enter");
    w.press("right");
    w.press("right");
    EXPECT_EQ(read().tour->step, 5u);
    EXPECT_FALSE(w.press("right")) << "nothing past the last step, and the key goes on";
    EXPECT_EQ(read().tour->step, 5u);
    w.draw();
    // The last step replaces Skip and Continue with its own three choices, and "tour-later" is the
    // one that simply ends the tour.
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
    // There is nothing before step 0, so the key is reported as not handled, just like "right" on
    // the last step.
    EXPECT_FALSE(w.press("left"));
    w.press("escape");
    EXPECT_FALSE(read().tour);
}

// Every step's buttons, each pressed in the window from a tour opened on
// that step, with what it does.
TEST_F(TourTest, EveryStepsButtons) {
    struct Case {
        std::uint32_t step;
        std::vector<std::string> shown;  // left to right
        std::string pressed;
        std::optional<std::uint32_t> step_after;  // none: the tour is closed
        std::optional<AccountMode> account;        // the SSH account form it hands over to
    };
    // The rows list buttons in their order on screen, with the forward button left of Back. Skip
    // is left out of the lists because it is checked on its own below, so a row may press it
    // without showing it.
    const std::vector<Case> cases = {
        {0, {"tour-next"}, "tour-next", 1, {}},
        {0, {"tour-next"}, "tour-skip", {}, {}},
        {1, {"tour-next", "tour-back"}, "tour-back", 0, {}},
        {2, {"tour-next", "tour-back"}, "tour-next", 3, {}},
        {3, {"tour-next", "tour-back"}, "tour-skip", {}, {}},
        {4, {"tour-next", "tour-back"}, "tour-next", 5, {}},
        {4, {"tour-next", "tour-back"}, "tour-back", 3, {}},
        {5, {"tour-create", "tour-sign-in", "tour-later"}, "tour-later", {}, {}},
        {5, {"tour-create", "tour-sign-in", "tour-later"}, "tour-create", {}, AccountMode::Create},
        {5, {"tour-create", "tour-sign-in", "tour-later"}, "tour-sign-in", {}, AccountMode::SignIn},
    };
    for (const auto& c : cases) {
        // A row that closes the tour writes the marker. If it stayed, the next open() would find
        // the tour already done and show none.
        std::filesystem::remove(prefs());
        const std::string step = std::to_string(c.step);
        ScopedEnv at("KELMO_TOUR_STEP", step.c_str());
        auto w = open();
        ASSERT_TRUE(read().tour);
        w.draw();
        // Starts below zero so that a first button at the very left edge still passes. After that
        // each button must begin strictly to the right of the one before it.
        float left = -1;
        for (const auto& id : c.shown) {
            const auto b = w.bounds(id);
            ASSERT_TRUE(b) << c.step << " " << id;
            EXPECT_GT(b->origin.x, left) << c.step << " " << id;
            left = b->origin.x;
        }
        // Back is absent on steps 0 and 5. The other two stand in no row: no scan has offered an
        // install, and there is no account for "Open Kelmo" to apply to.
        for (const char* absent : {"tour-back", "tour-install", "tour-open"}) {
            if (std::find(c.shown.begin(), c.shown.end(), absent) == c.shown.end()) {
                EXPECT_FALSE(w.find(absent)) << c.step << " " << absent;
            }
        }
        EXPECT_EQ(static_cast<bool>(w.find("tour-skip")), c.step < 5) << c.step;

        w.click(c.pressed);
        // Moving between steps must not write the marker, or a user who quits halfway would not
        // see the tour again. Only the rows that close the tour go on to the checks below.
        if (c.step_after) {
            ASSERT_TRUE(read().tour) << c.step << " " << c.pressed;
            EXPECT_EQ(read().tour->step, *c.step_after) << c.step << " " << c.pressed;
            EXPECT_FALSE(read_app_prefs_key("onboarded"));
            continue;
        }
        EXPECT_FALSE(read().tour) << c.step << " " << c.pressed;
        EXPECT_EQ(read_app_prefs_key("onboarded"), current_version()) << c.pressed;
        // The workspace switches to its SSH side only for the two account buttons; Skip and Later
        // leave it where it was.
        EXPECT_EQ(read().ssh_mode, c.account.has_value()) << c.pressed;
        if (c.account) {
            const AccountState* a = find_account_state(read().ssh_workspace.read());
            ASSERT_TRUE(a);
            EXPECT_EQ(a->account_mode, *c.account) << c.pressed;
            EXPECT_EQ(read().ssh_workspace.read().account_step, 0);
            w.draw();
            EXPECT_TRUE(w.find("ob-seg-Sign in")) << "the SSH side shows its account form";
        }
    }
}

// With an account already in the vault (locked counts) the last step says
// so and offers only "Open Kelmo", which ends the tour like Skip: marker
// written, nothing opened, focus back on the workspace.
TEST_F(TourTest, TheLastStepWithAnAccountOpensKelmo) {
    ScopedEnv at("KELMO_TOUR_STEP", "5");
    auto w = open();
    ASSERT_TRUE(read().tour);
    act([](Workspace& x, auto& cx) {
        // The vault status is set directly in place of a real vault. The inner update leaves its
        // own context unused, so the notify on the workspace is what announces the change before
        // the next draw.
        x.ssh_workspace.update([](SshWorkspace& s, gui::Context<SshWorkspace>&) {
            s.vault_status = vault::StatusLocked{"me@example.com", std::nullopt};
        });
        cx.notify();
    });
    w.draw();
    EXPECT_TRUE(w.has_text("You're all set."));
    EXPECT_TRUE(w.has_text("Your vault is already on this PC."));
    EXPECT_FALSE(w.has_text("Sync your vault."));
    EXPECT_EQ(w.text("tour-open"), "Open Kelmo");
    // With an account there is nothing to create, sign in to or postpone, so the single button
    // replaces the three choices, and Back is gone as well.
    for (const char* absent : {"tour-create", "tour-sign-in", "tour-later", "tour-skip", "tour-back"})
        EXPECT_FALSE(w.find(absent)) << absent;

    w.click("tour-open");
    EXPECT_FALSE(read().tour);
    EXPECT_EQ(read_app_prefs_key("onboarded"), current_version());
    EXPECT_FALSE(read().ssh_mode) << "no account form";
    w.draw();
    EXPECT_FALSE(w.find("tour"));
    // Keys have to reach the workspace again once the tour has closed; focus left on a removed
    // view would swallow them.
    EXPECT_TRUE(read().focus_handle.is_focused(w.window()));
}

// The picture pane covers a portrait of 1380 x 1800; each step has its own
// picture in each mode.
TEST(TourPictures, EachStepAndModeIsAPortraitPicture) {
    const ui::EmbeddedAssets assets;
    // Keeps the bytes of the pictures loaded so far, twelve in the end. A file copied under a
    // second name is found by its content, which a check of the names would miss.
    std::vector<std::vector<std::uint8_t>> seen;
    for (int step = 1; step <= 6; ++step)
        for (const char* mode : {"light", "dark"}) {
            // The files count the steps from 1 to 6, whereas the tour's state counts them from 0
            // to 5.
            const std::string path = "onboarding/step" + std::to_string(step) + "-" + mode + ".jpg";
            const auto bytes = assets.load(path);
            ASSERT_TRUE(bytes) << path;
            QImage picture;
            // The format is named, so the bytes must decode as JPEG; the file's extension alone
            // proves nothing.
            ASSERT_TRUE(picture.loadFromData(bytes->data(), static_cast<int>(bytes->size()), "JPEG")) << path;
            EXPECT_EQ(picture.width(), 1380) << path;
            EXPECT_EQ(picture.height(), 1800) << path;
            EXPECT_EQ(std::find(seen.begin(), seen.end(), *bytes), seen.end()) << path << " repeats another";
            seen.push_back(*bytes);
        }
}

// The tour is forced open as well, which is how a picture of it can be taken in snapshot mode.
// Even then the marker must not reach the prefs file.
TEST_F(TourTest, SnapshotModeNeverWritesTheMarker) {
    ScopedEnv force("KELMO_ONBOARDING", "1");
    ScopedEnv snap("KELMO_SNAPSHOT", "1");
    mark_onboarded();
    EXPECT_FALSE(std::filesystem::exists(prefs()));
}

// Builds one row of a scan result. With found false the program path stays empty, which is how an
// agent missing from this computer is told apart. No state becomes kSkillUnknown, since the row
// stores a plain byte and not an optional.
AgentInstall agent_row(agent::CodingAgent kind, const char* name, std::optional<agent::SkillState> state, bool found = true) {
    AgentInstall a;
    if (found) a.program = std::filesystem::path("/opt/bin") / name;
    a.name = name;
    a.kind = kind;
    a.state = state ? static_cast<std::uint8_t>(*state) : kSkillUnknown;
    return a;
}

// One report is changed step by step to cover the link's three outcomes: a message becomes
// link_error, a plain Done sets neither field, and a Done with text becomes link_note. An agent
// without an outcome counts as installed and carries no error.
TEST(TourInstall, TheReportKeepsEachFailure) {
    InstallAllReport done;
    done.cli = agent::link_outcome::Message{"~/.local/bin is not writable"};
    InstalledAgent ok, bad;
    ok.name = "Claude Code";
    bad.name = "Codex";
    bad.outcome = agent::SkillOutcome{agent::SkillOutcome::Kind::Failed, "no space left"};
    done.agents = {ok, bad};
    const auto r = agent_install_report(done);
    EXPECT_EQ(r.link_error, "~/.local/bin is not writable");
    ASSERT_EQ(r.agents.size(), 2u);
    EXPECT_FALSE(r.agents[0].error);
    EXPECT_EQ(r.agents[1].error, "no space left");
    done.cli = agent::link_outcome::Done{};
    EXPECT_FALSE(agent_install_report(done).link_error);
    EXPECT_FALSE(agent_install_report(done).link_note);
    done.cli = agent::link_outcome::Done{"~/.local/bin is not on your PATH; add it to run kelmo."};
    EXPECT_EQ(agent_install_report(done).link_note, "~/.local/bin is not on your PATH; add it to run kelmo.");
}

// Opens the tour on step 4 with the installer replaced by one that records its calls and then
// blocks on a promise. The test decides when the install ends and with which report.
class TourInstallTest : public TourTest {
protected:
    gui::TestWindow open_step4() {
        // These two end with the function, so they only act while open() builds the window. The
        // ones added to env_ have to last longer, because an install and its rescan read them
        // later.
        ScopedEnv step("KELMO_TOUR_STEP", "4");
        ScopedEnv force("KELMO_ONBOARDING", "1");
        auto w = open();
        // The rescan after an install takes the capture sample at once, so no scan outlives the test.
        env_.push_back(std::make_unique<ScopedEnv>("KELMO_SNAPSHOT", ""));
        env_.push_back(std::make_unique<ScopedEnv>("KELMO_AGENT_SAMPLE", "1"));
        env_.push_back(std::make_unique<ScopedEnv>("KELMO_READ_ONLY", nullptr));
        act([&](Workspace& x, auto& cx) {
            // The replacement counts the call before it blocks, so a test can wait for the count
            // and know that the install is under way. A promise gives out its future only once,
            // which limits a test to a single run.
            x.extras.get<TourInstaller>().run = [this](bool link) {
                ++runs;
                links.push_back(link);
                return release.get_future().get();
            };
            cx.notify();
        });
        w.draw();
        return w;
    }
    // Puts a scan result where the agents page keeps it, without running a scan, and draws the
    // step again with it. The tour and the agents page share this one result.
    void set_scan(gui::TestWindow& w, std::optional<AgentScanResult> scan) {
        act([&](Workspace& x, auto& cx) {
            x.extras.get<AgentsPageExtras>().agent_scan = std::move(scan);
            cx.notify();
        });
        w.draw();
    }
    std::string last_toast() { return read().toasts.toasts().empty() ? "" : read().toasts.toasts().back().title; }
    void TearDown() override {
        // A failed check must not leave the installer waiting on the pool.
        try {
            // Throws when the test already set a value, which is the normal case, and that
            // exception is the one swallowed here.
            release.set_value(AgentInstallReport{});
        } catch (const std::future_error&) {
        }
        // Waits only when the replaced installer really ran. OfferChipsAndButtons sets
        // running_action by hand and never clears it, so without the check on runs its teardown
        // would sit out the full ten seconds.
        if (t && runs > 0) t->run_until([&] { return !read().agents.running_action; }, std::chrono::seconds(10));
        TourTest::TearDown();
    }
    // Atomic because the installer counts on a pool thread while the test polls from its own.
    std::atomic<int> runs{0};
    // The argument of each run: whether the command-line link was asked for along with the skills.
    std::vector<bool> links;
    std::promise<AgentInstallReport> release;
};

TEST_F(TourInstallTest, OfferChipsAndButtons) {
    using agent::CliLinkState;
    using agent::CodingAgent;
    using agent::SkillState;
    auto w = open_step4();
    EXPECT_FALSE(w.find("tour-agents")) << "before the first scan: no chips";
    EXPECT_FALSE(w.find("tour-install"));
    EXPECT_TRUE(w.find("tour-next"));

    const auto claude = agent_row(CodingAgent::Claude, "claude", SkillState::Current);
    const auto codex = agent_row(CodingAgent::Codex, "codex", SkillState::Absent);
    const auto ridu = agent_row(CodingAgent::Ridu, "muse", std::nullopt, false);
    struct Case {
        std::vector<AgentInstall> agents;
        CliLinkState link;
        bool offered;
    };
    // The button needs something to install: a skill that is absent or stale, or a link not yet
    // installed. The second row is offered for the link alone, as Claude's skill is current. A
    // foreign skill, a command that belongs to another program, no command at all, or an agent
    // that was not found give no offer.
    for (const Case& c : {Case{{claude, codex, ridu}, CliLinkState::Installed, true},
                          Case{{claude, ridu}, CliLinkState::NotInstalled, true},
                          Case{{claude, agent_row(CodingAgent::Codex, "codex", SkillState::Stale)}, CliLinkState::Installed, true},
                          Case{{claude, agent_row(CodingAgent::Codex, "codex", SkillState::Foreign)}, CliLinkState::Installed, false},
                          Case{{claude}, CliLinkState::OtherProgram, false}, Case{{claude}, CliLinkState::NoCommand, false},
                          Case{{ridu}, CliLinkState::Installed, false}}) {
        set_scan(w, AgentScanResult{c.agents, c.link});
        EXPECT_EQ(static_cast<bool>(w.find("tour-install")), c.offered) << c.agents.size() << " agents";
    }

    set_scan(w, AgentScanResult{{claude, codex, ridu}, CliLinkState::Installed});
    EXPECT_TRUE(w.find("tour-agent#0"));
    EXPECT_TRUE(w.find("tour-agent#1"));
    EXPECT_FALSE(w.find("tour-agent#2")) << "an agent not on this computer has no chip";
    // A chip counts as checked when the centre of an icon whose source name holds "check" lies
    // within the chip's bounds. It reads the last drawn frame, so a draw must come first; a chip
    // that is not there gives false.
    auto has_check = [&](const char* chip) {
        for (const auto& n : w.window().frame_nodes())
            if (n.source && n.source->find("check") != std::string::npos)
                if (auto b = w.bounds(chip); b && b->contains(n.bounds.center())) return true;
        return false;
    };
    EXPECT_TRUE(has_check("tour-agent#0"));
    EXPECT_FALSE(has_check("tour-agent#1"));
    EXPECT_EQ(w.text("tour-install"), "Install");
    // Install is the primary button then; Continue stays beside it.
    EXPECT_LT(w.bounds("tour-install")->origin.x, w.bounds("tour-next")->origin.x);

    // Read-only mode: the chips stay, the button goes, and the install is refused.
    {
        ScopedEnv read_only("KELMO_READ_ONLY", "1");
        // Changing an environment variable tells the view nothing, so the redraw has to be asked
        // for.
        act([](Workspace&, auto& cx) { cx.notify(); });
        w.draw();
        EXPECT_TRUE(w.find("tour-agents"));
        EXPECT_FALSE(w.find("tour-install"));
        // The button is gone, but the function can still be called directly, so it must refuse by
        // itself: a toast, no running action, and no call of the installer.
        act([](Workspace& x, auto& cx) { tour_install_agents(x, cx); });
        EXPECT_EQ(last_toast(), "Read-only mode is on: turn it off to install");
        EXPECT_FALSE(read().agents.running_action);
        EXPECT_EQ(runs, 0);
    }

    // An install started on the agents page blocks this one and leaves the label alone.
    act([](Workspace& x, auto& cx) {
        x.agents.running_action = "codex";
        cx.notify();
    });
    w.draw();
    // The label would change only for the tour's own install. Here another page holds
    // running_action, so the click must neither start a run nor replace the name stored there.
    EXPECT_EQ(w.text("tour-install"), "Install");
    w.click("tour-install");
    EXPECT_EQ(read().agents.running_action, std::optional<std::string>("codex"));
    EXPECT_EQ(runs, 0);
}

// The real installer behind the tour's Install, in a home of its own: fake
// Codex and Muse on PATH get the shipped skill in their folders (Muse's under
// XDG_CONFIG_HOME, through Muse itself) and the command-line link lands in
// ~/.local/bin; the rescan then shows both chips checked.
TEST_F(TourTest, InstallPutsTheSkillsAndTheLinkInPlace) {
    namespace fs = std::filesystem;
    // Two levels above the prefs folder, so the programs, home and resources of this test share
    // one temporary tree.
    const fs::path root = dir.parent_path().parent_path();
    const fs::path bin = root / "bin", home = root / "home", xdg = root / "xdg", links = home / ".local" / "bin";
    // Muse installs a skill itself: "skills install <folder> --scope user --name <name> ...".
    const std::vector<std::pair<const char*, const char*>> programs = {
        {"codex", "#!/bin/sh\nexit 0\n"},
        {"muse", "#!/bin/sh\n[ \"$1 $2\" = \"skills install\" ] || exit 0\n"
                 "mkdir -p \"$XDG_CONFIG_HOME/muse/skills/$7\" && cp -R \"$3\"/. \"$XDG_CONFIG_HOME/muse/skills/$7\"/\n"}};
    fs::create_directories(bin);
    // With the arguments in that order, $3 is the skill's folder and $7 its name. Any other call
    // of the fake Muse exits with 0 and does nothing. The unnamed stream closes at the end of its
    // statement, so the script is complete before it is made executable.
    for (const auto& [program, body] : programs) {
        std::ofstream(bin / program) << body;
        fs::permissions(bin / program, fs::perms::owner_all);
    }
    put(root / "res" / "skills" / "kelmo" / "SKILL.md", "the skill");
    fs::create_directories(links);
    const std::string cli = std::string(KELMO_BINARY_DIR) + "/src/cli/kelmo_cli";
    ASSERT_TRUE(fs::exists(cli)) << "build kelmo_cli first";
    // CODEX_HOME is cleared so that Codex's skill goes to .codex under the temporary home, and
    // read-only mode so that the install is not refused.
    for (const char* name : {"KELMO_AGENTS", "KELMO_AGENT_SAMPLE", "KELMO_READ_ONLY", "CODEX_HOME"})
        env_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    // The fakes come first. The system folders stay behind them because the scripts need mkdir and
    // cp.
    env_.push_back(std::make_unique<ScopedEnv>("PATH", (bin.string() + ":/usr/bin:/bin").c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("HOME", home.c_str()));
    // The link's state is read from the login shell's PATH, which this profile gives the link folder.
    env_.push_back(std::make_unique<ScopedEnv>("SHELL", "/bin/sh"));
    put(home / ".profile", "PATH=\"$HOME/.local/bin:$PATH\"\n");
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", xdg.c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("KELMO_AGENT_RESOURCES", (root / "res").c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("KELMO_CLI_COMMAND", cli.c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("KELMO_CLI_LINK", "kc"));
    ScopedEnv at("KELMO_TOUR_STEP", "4");
    ScopedEnv force("KELMO_ONBOARDING", "1");

    auto w = open();
    ASSERT_TRUE(read().tour);
    act([](Workspace& x, auto& cx) { refresh_coding_agents(x, cx); });
    // The window is drawn inside the wait, since find() only sees what the last frame held and the
    // scan ends at an unknown moment.
    ASSERT_TRUE(t->run_until([&] {
        w.draw();
        return static_cast<bool>(w.find("tour-install"));
    }, std::chrono::seconds(20))) << w.dump();
    w.click("tour-install");
    ASSERT_TRUE(t->run_until([&] { return !read().agents.running_action; }, std::chrono::seconds(20)));
    EXPECT_EQ(get(home / ".codex" / "skills" / "kelmo" / "SKILL.md"), "the skill");
    EXPECT_EQ(get(xdg / "muse" / "skills" / "kelmo" / "SKILL.md"), "the skill");
    EXPECT_EQ(fs::read_symlink(links / "kc"), fs::path(cli));
    // A failure toast reads "name: reason", as in "Claude Code: no space left", so a title without
    // a colon and space reports no failure.
    for (const auto& toast : read().toasts.toasts()) EXPECT_EQ(toast.title.find(": "), std::string::npos) << toast.title;
    // The rescan after it finds nothing left to install.
    EXPECT_TRUE(t->run_until([&] {
        w.draw();
        return !w.find("tour-install") && w.find("tour-agents");
    }, std::chrono::seconds(20))) << w.dump();
    int checks = 0;
    for (const auto& n : ui::testing::descendants(w, "tour-agents"))
        checks += n.source && n.source->find("check") != std::string::npos;
    EXPECT_EQ(checks, 2);
}

TEST_F(TourInstallTest, OneInstallAtATimeAndTheFirstFailureShown) {
    auto w = open_step4();
    auto claude = agent_row(agent::CodingAgent::Claude, "claude", agent::SkillState::Absent);
    set_scan(w, AgentScanResult{{claude}, agent::CliLinkState::NotInstalled});
    w.click("tour-install");
    w.draw();
    EXPECT_EQ(w.text("tour-install"), "Installing\u2026");
    // The first press has set running_action, so this one must be ignored. A second run would show
    // in the count checked after the release.
    w.click("tour-install");  // a second press while it runs
    t->run_until([&] { return runs.load() == 1; }, std::chrono::seconds(10));
    EXPECT_EQ(links, std::vector<bool>{true}) << "the link is asked for while it is not installed";

    AgentInstallReport report;
    // Three things fail at once, yet one toast is expected: the first agent in the report wins
    // over the second and over the link.
    report.agents = {{"Claude Code", "no space left"}, {"Codex", "refused"}};
    report.link_error = "not writable";
    release.set_value(report);
    t->run_until([&] { return !read().agents.running_action; }, std::chrono::seconds(10));
    EXPECT_EQ(runs, 1);
    int failures = 0;
    for (const auto& toast : read().toasts.toasts()) failures += toast.title.find(": ") != std::string::npos;
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(last_toast(), "Claude Code: no space left");
    EXPECT_TRUE(read().extras.find<AgentsPageExtras>()->agent_scan) << "rescanned";
}

// The reports go straight to agent_install_finished, with no installer involved. The link's error
// is shown when no agent failed, its note only when there is no error either, and a report without
// any of them adds no toast.
TEST_F(TourInstallTest, OnlyTheLinkFailingOrNothingFailingOrNoReport) {
    struct Case {
        AgentInstallReport report;
        std::string toast;
    };
    AgentInstallReport link_only;
    link_only.agents = {{"Claude Code", std::nullopt}};
    link_only.link_error = "taken by another program";
    AgentInstallReport none;
    none.agents = {{"Claude Code", std::nullopt}};
    AgentInstallReport unreached = none;
    unreached.link_note = "/home/u/.local/bin is not on your PATH; add it to run kelmo.";
    AgentInstallReport both = link_only;
    both.link_note = unreached.link_note;
    for (const Case& c : {Case{link_only, "Command line tool: taken by another program"}, Case{none, ""},
                          Case{AgentInstallReport{}, ""},
                          Case{unreached, "Command line tool installed. /home/u/.local/bin is not on your PATH; add it to run kelmo."},
                          Case{both, "Command line tool: taken by another program"}}) {
        [[maybe_unused]] auto w = open_step4();
        const std::size_t before = read().toasts.toasts().size();
        act([&](Workspace& x, auto& cx) {
            // Stands for an install in progress, so that the check after it can see the finish
            // clear the action, whatever the report says.
            x.agents.running_action = "tour";
            agent_install_finished(x, c.report, cx);
        });
        if (c.toast.empty()) EXPECT_EQ(read().toasts.toasts().size(), before);
        else EXPECT_EQ(last_toast(), c.toast);
        EXPECT_FALSE(read().agents.running_action);
    }
    // Before the first scan only the skills are installed, never the link.
    [[maybe_unused]] auto w = open_step4();
    // No scan result was set, so the link's state is unknown, and an unknown state must not lead
    // to a link being written.
    act([](Workspace& x, auto& cx) { tour_install_agents(x, cx); });
    t->run_until([&] { return runs.load() == 1; }, std::chrono::seconds(10));
    EXPECT_EQ(links, std::vector<bool>{false});
    release.set_value(AgentInstallReport{});
    t->run_until([&] { return !read().agents.running_action; }, std::chrono::seconds(10));
}

}  // namespace
}  // namespace kelmo::app::test
