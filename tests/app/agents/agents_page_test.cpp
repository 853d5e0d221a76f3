// The agents page in a headless window: the frame and its tabs, the setup
// card while the scan runs and after it (fake coding agents on PATH), the
// access pickers writing the policy, the activity rows, and the pieces'
// pure rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "agent/activity_log.h"
#include "app/agents/agent_page_pieces.h"
#include "app/agents/agents_page_handlers.h"
#include "app/ssh/ssh_workspace.h"
#include "kelmo_test_paths.h"
#include "platform/process.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

namespace fs = std::filesystem;

// Ages are cut down to the whole unit, so the rows sit on each edge: 3599 s is still 59m, 86399 s
// is 23h, and one second more moves to the next unit. The row with -30 is an entry stamped ahead
// of the clock, which reads as "now" instead of a negative age.
TEST(AgentPagePieces, ActivityAges) {
    const std::int64_t now = 1'000'000;
    const struct {
        std::int64_t ago;
        const char* text;
    } cases[] = {{59, "now"},        {60, "1m ago"}, {3599, "59m ago"}, {3600, "1h ago"},
                 {86399, "23h ago"}, {86400, "1d ago"}, {-30, "now"}};
    for (const auto& c : cases)
        EXPECT_EQ(activity_age_text(static_cast<std::uint64_t>(now - c.ago), now), c.text) << c.ago;
    EXPECT_EQ(activity_age_text(5, -1), "now");  // a clock before the epoch
}

// The comparison feeds a sort, so it has to be strict: names that differ only in case are less in
// neither direction. A prefix comes before the longer name, as "db" before "db-2".
TEST(AgentPagePieces, NamesSortCaseInsensitivelyAndPrefixesFirst) {
    EXPECT_TRUE(name_less_ci("Alpha", "beta"));
    EXPECT_TRUE(name_less_ci("beta", "Gamma"));
    EXPECT_FALSE(name_less_ci("Gamma", "beta"));
    EXPECT_TRUE(name_less_ci("db", "db-2"));
    EXPECT_FALSE(name_less_ci("DB", "db"));  // equal keys: a stable sort keeps the vault's order
    EXPECT_FALSE(name_less_ci("db", "DB"));
}

// Three items go in and two rows come out, in the order given. A label of two spaces counts as
// blank and gives way to the address, and the target gets its "user@" part only when there is a
// user name.
TEST(AgentPagePieces, HostRowsNameBlankLabelsByAddressAndSkipOtherItems) {
    auto host = [](std::string label, std::string user, std::string address) {
        vault::LocalItem item;
        item.kind = vault::ItemKind::Host;
        vault::Host h;
        h.label = std::move(label);
        h.username = std::move(user);
        h.address = std::move(address);
        item.item = h;
        return item;
    };
    vault::LocalItem snippet;
    snippet.kind = vault::ItemKind::Snippet;
    snippet.item = vault::Snippet{};
    std::vector<std::pair<vault::Uuid, vault::LocalItem>> items = {
        {vault::Uuid::random(), host("  ", "ops", "db1")}, {vault::Uuid::random(), snippet},
        {vault::Uuid::random(), host("web", "", "10.0.0.5")}};
    const auto rows = agent_host_rows(items);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "db1");
    EXPECT_EQ(rows[0].target, "ops@db1");
    // The row's id is the item's uuid as text, 36 characters with its dashes. The host pickers'
    // element ids and the policy's host entries are built on the same text.
    EXPECT_EQ(rows[0].id, items[0].first.text());
    EXPECT_EQ(rows[0].id.size(), 36u);
    EXPECT_EQ(rows[1].name, "web");
    EXPECT_EQ(rows[1].target, "10.0.0.5");
}

// The input order is b, a, the demo, z, with z marked current. The result puts z first and sorts
// the rest by name, which gives z, a, b.
TEST(AgentPagePieces, ContextNamesLeaveOutTheDemoAndPutTheCurrentFirst) {
    std::vector<kube::ContextInfo> listed = {context_named("b"), context_named("a"), kube::demo_context(false),
                                             context_named("z", true)};
    EXPECT_EQ(agent_page_context_names(listed), (std::vector<std::string>{"z", "a", "b"}));
    EXPECT_TRUE(agent_page_context_names({kube::demo_context(true)}).empty());
}

// Shared ground for the page tests: a workspace window with the agent variables overridden, and
// helpers that cope with the scan running in the background. A test that needs its own PATH, HOME
// or KELMO_ variables sets them before it opens the page, because the scan reads what is in force
// when it runs.
class AgentsPage : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // These variables steer the page, the link's name and the places where files are looked
        // up, so values from the machine that runs the tests must not leak in. A test sets the
        // ones it needs on top of this.
        for (const char* name : {"KELMO_AGENTS", "KELMO_AGENT_SAMPLE", "KELMO_AGENT_APPROVAL", "KELMO_CLI_LINK",
                                 "KELMO_CLI_COMMAND", "KELMO_AGENT_RESOURCES", "CODEX_HOME", "XDG_CONFIG_HOME"})
            env_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
    // The workspace goes first and the overrides after it, so whatever the base class shuts down
    // still runs in the test's environment.
    void TearDown() override {
        WorkspaceTest::TearDown();
        env_.clear();
    }
    // Opens the page and waits for its scan, whose rows move everything below
    // them: a click aimed before they land would hit what was there.
    void open_on(gui::TestWindow& w, AgentsTab tab) {
        act([&](Workspace& x, gui::Context<Workspace>& cx) {
            // An earlier result is dropped first, since wait_for_scan is content with any result
            // it finds and would return at once on the old one. The lookup is by find because the
            // extras may not exist before the page is first opened.
            if (auto* page = x.extras.find<AgentsPageExtras>()) page->agent_scan.reset();
            refresh_agents_state(x, tab, cx);
        });
        wait_for_scan();
        w.draw();
    }
    // Waits for the scan that opening the page started.
    void wait_for_scan() {
        // The result stays unset until the scan lands, so its presence is the signal. The 20
        // seconds only bound a hang, and the outcome of the wait isn't checked here, so a scan
        // that never lands shows up in the caller's own checks.
        t->run_until([&] {
            const auto* page = read().extras.find<AgentsPageExtras>();
            return page && page->agent_scan;
        }, std::chrono::seconds(20));
        t->run_until_parked();
    }
    // Written by a child of its own: a write descriptor held here would be copied into any child the page
    // spawns meanwhile (a scan's shell, until it closes its descriptors), and running the file would then fail
    // with "Text file busy".
    static void executable(const fs::path& p, const std::string& body) {
        fs::create_directories(p.parent_path());
        platform::ProcessSpec spec;
        // The word after the script becomes $0 and the path becomes $1, quoted so that spaces in
        // it do no harm. The body arrives on standard input through cat, and the mode is changed
        // only once the write has succeeded.
        spec.argv = {"/bin/sh", "-c", "cat > \"$1\" && chmod 755 \"$1\"", "sh", p.string()};
        const auto wrote = platform::run_process(spec, body, std::chrono::seconds(20));
        // A failed ASSERT leaves only this helper: the test is marked as failed but runs on
        // without the program.
        ASSERT_TRUE(wrote && wrote->status.success()) << p;
    }
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(AgentsPage, OpensOnAccessAndClosesByDoneOrBackdropButNotInsideTheCard) {
    auto w = open();
    EXPECT_FALSE(w.find("agents-page"));
    // The flag is set directly because open_on would wait for the scan and so skip the waiting
    // state that is checked next.
    act([](Workspace& x, gui::Context<Workspace>&) { x.agents.page_open = true; });
    w.draw();
    // No scan has finished yet.
    ASSERT_TRUE(w.find("agents-page-card")) << w.dump();
    EXPECT_TRUE(w.has_text("Looking for agents\xE2\x80\xA6"));
    EXPECT_FALSE(w.has_text("Command line"));
    EXPECT_TRUE(w.has_text("Writes are apply, delete, scale, restart, exec and revealing secrets."));

    // A click on the card must stop there and not reach the backdrop behind it. The point (5, 890)
    // further down lies outside the card at the window's edge, so that click does close the page.
    w.click("agents-page-card");
    w.draw();
    EXPECT_TRUE(w.find("agents-page-card"));
    w.click_at({5, 890});
    w.draw();
    EXPECT_FALSE(w.find("agents-page"));

    // Reopened because the backdrop click closed it; the second way out is the Done button.
    open_on(w, AgentsTab::Access);
    w.click("agents-close");
    w.draw();
    EXPECT_FALSE(w.find("agents-page"));
}

TEST_F(AgentsPage, ContextPickersSetEachSideAndTheSwitchSavesThePolicy) {
    auto w = open();
    open_on(w, AgentsTab::Access);
    // The fixture's kubeconfig: prod (current) and staging; the demo context is never listed.
    ASSERT_TRUE(w.find("agents-ctx-r-prod-Ask")) << w.dump();
    ASSERT_TRUE(w.find("agents-ctx-w-staging-Allow"));
    EXPECT_FALSE(w.find("agents-ctx-r-" + kube::demo_context(false).name + "-Off"));

    // The copy is taken under the lock, and the lambda's end releases it before the clicks below
    // change the policy.
    const auto before = [&] {
        std::lock_guard g(read().agents.backend->policy_lock);
        return read().agents.backend->policy;
    }();
    // Both clicks go to the same context, one on the write side and one on the read side. The
    // second must not reset what the first one set, so the entry ends as read Off and write Allow.
    w.click("agents-ctx-w-prod-Allow");
    w.click("agents-ctx-r-prod-Off");
    {
        std::lock_guard g(read().agents.backend->policy_lock);
        const auto& access = read().agents.backend->policy.contexts.at("prod");
        EXPECT_EQ(access.read, agent::AccessMode::Off);
        EXPECT_EQ(access.write, agent::AccessMode::Allow);
        // A context nobody touched gets no entry, although its pickers are drawn: only contexts
        // that were changed are stored.
        EXPECT_FALSE(read().agents.backend->policy.contexts.count("staging"));
    }
    // Loading from the folder again shows that the choice reached the disk and not just the copy
    // in memory.
    const auto saved = agent::load_agent_policy(read().agents.backend->data_directory);
    EXPECT_EQ(saved.policy.contexts.at("prod").write, agent::AccessMode::Allow);

    w.click("agents-enabled");
    // The switch is compared with the value held before the test, not with a fixed one, so the
    // check holds whichever default the policy starts with. The second click has to bring that
    // value back.
    EXPECT_EQ(agent::load_agent_policy(read().agents.backend->data_directory).policy.enabled, !before.enabled);
    w.click("agents-enabled");
    EXPECT_EQ(agent::load_agent_policy(read().agents.backend->data_directory).policy.enabled, before.enabled);
}

// With only the demo cluster, shown in the window, the Kubernetes card says
// why it lists nothing; without any cluster shown, the plain line.
TEST_F(AgentsPage, TheContextsLineSaysWhyTheDemoClusterIsNotListed) {
    // Replaces the fixture's contexts before the window opens, leaving the demo as the single one
    // and current.
    contexts = {kube::demo_context(true)};
    auto w = open();
    ASSERT_TRUE(read().current_is_demo());
    open_on(w, AgentsTab::Access);
    EXPECT_TRUE(w.has_text("No contexts in the kubeconfig. Agents can't use the demo cluster.")) << w.dump();
    // The text is matched whole, not as a part: the longer line checked above begins with these
    // very words, and yet this must not be found.
    EXPECT_FALSE(w.has_text("No contexts in the kubeconfig"));
}

TEST_F(AgentsPage, ActivityTabShowsTheEmptyStateThenTheNewestEntriesOnReload) {
    auto w = open();
    open_on(w, AgentsTab::Activity);
    EXPECT_TRUE(w.has_text("No agent activity yet"));
    agent::Entry e;
    // 120 s back reads as "2m ago" until another 60 s have passed, so a slow run still matches the
    // text checked below.
    e.at = static_cast<std::uint64_t>(std::time(nullptr)) - 120;
    e.agent_id = "codex";
    e.agent = "Codex";
    e.op = "kube delete";
    e.target = "prod";
    // The line break in the detail is shown as a comma and a space, which keeps the entry in one
    // row: "deployment web, -n shop".
    e.detail = "deployment web\n-n shop";
    e.verdict = agent::Verdict::ApprovedForHour;
    ASSERT_TRUE(agent::append_activity(read().agents.backend->data_directory, e).ok());
    w.click("agents-tab-activity");  // choosing the shown tab reloads it
    w.draw();
    EXPECT_FALSE(w.has_text("No agent activity yet"));
    EXPECT_TRUE(w.has_text("kube delete \xC2\xB7 prod"));
    EXPECT_TRUE(w.has_text("Codex \xE2\x80\x94 deployment web, -n shop"));
    EXPECT_TRUE(w.has_text("Approved 1h"));
    EXPECT_TRUE(w.has_text("2m ago"));

    // An entry stamped at the epoch has the longest age there is; it stays on one line.
    e.at = 0;
    ASSERT_TRUE(agent::append_activity(read().agents.backend->data_directory, e).ok());
    w.click("agents-tab-activity");
    w.draw();
    // The expected text depends on today's date, so it is worked out with the page's own function.
    // The length check makes sure it is long enough to be a real trial of the column's width:
    // "20000d ago" has exactly 10 characters.
    const std::string oldest = activity_age_text(0, static_cast<std::int64_t>(std::time(nullptr)));
    ASSERT_GE(oldest.size(), 10u) << oldest;
    int shown = 0;
    // Looks at the drawn nodes themselves, since finding the text would not tell whether it
    // wrapped or was cut. A height under 20 means a single line, and the count of 2 makes sure
    // that both ages were really measured, so the loop can't pass by matching nothing.
    for (const auto& n : w.window().frame_nodes())
        if (n.kind == "text" && (n.text == oldest || n.text == "2m ago")) {
            ++shown;
            EXPECT_LT(n.bounds.size.height, 20.0f) << n.text << " wraps";
            EXPECT_FALSE(n.truncated) << n.text;
        }
    EXPECT_EQ(shown, 2) << w.dump();
}

// An unreadable agents.json is kept aside at the first change under a name no earlier copy holds; when it
// cannot be moved (an immutable folder refuses even root), the change is held but the file is not written over.
TEST_F(AgentsPage, AnUnreadablePolicyIsKeptAsideUnderANameOfItsOwnAndNeverOverwritten) {
    // Both files are in place before the window opens. Since agents.json.bad is taken, the first
    // free name is agents.json.bad.2, which the notice has to announce before anything is changed.
    put(dir / "agents.json", "{not json");
    put(dir / "agents.json.bad", "an earlier copy");
    auto w = open();
    open_on(w, AgentsTab::Access);
    // Draws before it reads, so each call gives the page as it is now and not the frame from
    // before the last click.
    const auto text = [&] {
        w.draw();
        return w.text("agents-page-scroll").value_or("");
    };
    EXPECT_NE(text().find("agents.json is invalid"), std::string::npos) << text();
    EXPECT_NE(text().find("keeps this one as agents.json.bad.2."), std::string::npos) << text();
    // Makes the folder refuse changes and remembers in "on" whether that worked, as chattr needs
    // rights and a file system that knows the flag. The folder must stay declared before "on",
    // whose initializer uses it. The destructor lifts the flag even when an ASSERT leaves the test
    // early; otherwise the test folder could not be deleted.
    struct Immutable {
        fs::path folder;
        bool on = std::system(("chattr +i '" + folder.string() + "' 2>/dev/null").c_str()) == 0;
        void release() {
            if (on) (void)std::system(("chattr -i '" + folder.string() + "'").c_str());
            on = false;
        }
        ~Immutable() { release(); }
    } locked{dir};
    // Kept apart because release() sets "on" back to false, while the checks further down still
    // need to know whether the refused change took place.
    const bool immutable = locked.on;
    if (immutable) {
        w.click("agents-ctx-r-prod-Ask");
        // The flag is lifted before the checks, and the notice below still gives the refusal. It
        // is therefore the reason kept from the failed change, not the result of a new try.
        locked.release();
        EXPECT_EQ(get(dir / "agents.json"), "{not json") << "not written over";
        EXPECT_FALSE(fs::exists(dir / "agents.json.bad.2"));
        EXPECT_NE(text().find("It can't be kept as agents.json.bad.2 (Operation not permitted), so your changes here are "
                              "not saved."),
                  std::string::npos)
            << text();
        // The page's change lives on in memory while the file keeps its unreadable text, so the
        // picker's choice isn't lost and can still be saved by a later change.
        std::lock_guard g(read().agents.backend->policy_lock);
        EXPECT_EQ(read().agents.backend->policy.contexts.at("prod").read, agent::AccessMode::Ask) << "held in memory";
    }
    // The folder accepts changes again, so this click first moves the unreadable file to
    // agents.json.bad.2 and then saves the whole policy. That is why the read choice from the
    // refused click turns up in the file as well.
    w.click("agents-ctx-w-prod-Allow");
    EXPECT_EQ(get(dir / "agents.json.bad.2"), "{not json");
    EXPECT_EQ(get(dir / "agents.json.bad"), "an earlier copy");
    const auto saved = agent::load_agent_policy(dir);
    EXPECT_FALSE(saved.problem);
    EXPECT_EQ(saved.policy.contexts.at("prod").write, agent::AccessMode::Allow);
    if (immutable) {
        EXPECT_EQ(saved.policy.contexts.at("prod").read, agent::AccessMode::Ask) << "the held change too";
    }
    // With the file saved and readable, the notice has to go.
    EXPECT_EQ(text().find("agents.json is invalid"), std::string::npos);

    // The next unreadable file, as a later start finds it, goes beside both.
    put(dir / "agents.json", "[1,");
    // A second backend on the same folder plays the later start. It gets its folder and the load
    // problem by hand, because no page sets it up.
    auto [tx, rx] = core::channel<AgentEvent>();
    AgentBackend later(std::move(tx));
    later.data_directory = dir;
    later.policy_problem = agent::load_agent_policy(dir).problem;
    ASSERT_TRUE(later.policy_problem);
    // With .bad and .bad.2 both taken, the count goes on to 3. The checks after it show that
    // neither earlier copy is touched.
    EXPECT_EQ(unreadable_policy_copy(dir), dir / "agents.json.bad.3");
    ASSERT_TRUE(keep_unreadable_policy(later));
    // The problem is cleared once the file has been put aside; from then on the backend has
    // nothing left to protect.
    EXPECT_FALSE(later.policy_problem);
    EXPECT_EQ(get(dir / "agents.json.bad.3"), "[1,");
    EXPECT_EQ(get(dir / "agents.json.bad.2"), "{not json");
    EXPECT_EQ(get(dir / "agents.json.bad"), "an earlier copy");
}

TEST_F(AgentsPage, FakeCodingAgentsAreFoundAndCodexGetsItsSkill) {
    // Everything the test fakes lives under this one folder: programs in bin, the user's files in
    // home, and the shipped skill files in res.
    const fs::path root = dir.parent_path().parent_path();
    const fs::path bin = root / "bin";
    // The fake answers "plugin list" with an empty JSON list, meaning that no plugin is installed.
    // The closing exit 0 is needed because for other arguments the bracket test fails and would
    // otherwise become the script's status.
    executable(bin / "claude", "#!/bin/sh\n[ \"$1 $2\" = \"plugin list\" ] && echo '[]'\nexit 0\n");
    executable(bin / "codex", "#!/bin/sh\nexit 0\n");
    executable(bin / "muse", "#!/bin/sh\nexit 0\n");
    put(root / "res" / "skills" / "kelmo" / "SKILL.md", "the skill");
    fs::create_directories(root / "res" / "claude" / "kelmo");
    // The fakes' folder comes first, so they win over agents installed in the system folders,
    // while /usr/bin and /bin still supply the ordinary tools.
    ScopedEnv path("PATH", (bin.string() + ":/usr/bin:/bin").c_str());
    ScopedEnv home("HOME", (root / "home").c_str());
    ScopedEnv resources("KELMO_AGENT_RESOURCES", (root / "res").c_str());
    ScopedEnv link("KELMO_CLI_LINK", "kc");

    auto w = open();
    open_on(w, AgentsTab::Access);
    wait_for_scan();
    w.draw();
    EXPECT_TRUE(w.has_text((bin / "codex").string())) << w.dump();
    EXPECT_TRUE(w.has_text("Unavailable"));  // no console program beside the test binary
    ASSERT_TRUE(w.find("agents-codex-Install"));
    ASSERT_TRUE(w.find("agents-muse-Install"));

    // The install runs in the background and may be over before the next line looks, so the check
    // after the draw accepts either the running mark or the file already written.
    w.click("agents-codex-Install");
    w.draw();
    // While it runs every action button is disabled; the one that runs says so.
    EXPECT_TRUE(read().agents.running_action == std::optional<std::string>("codex") ||
                fs::exists(root / "home" / ".codex" / "skills" / "kelmo" / "SKILL.md"));
    t->run_until([&] { return !read().agents.running_action; }, std::chrono::seconds(20));
    t->run_until_parked();
    w.draw();
    EXPECT_TRUE(w.has_text("Codex: Installed")) << w.dump();
    EXPECT_FALSE(read().agents.action_message);
    EXPECT_EQ(get(root / "home" / ".codex" / "skills" / "kelmo" / "SKILL.md"), "the skill");
    wait_for_scan();
    // The Remove button comes from the scan made after the action. wait_for_scan may return on the
    // result from before it, so the button itself is waited for.
    t->run_until([&] { return static_cast<bool>(w.find("agents-codex-Remove")); }, std::chrono::seconds(20));
    w.draw();
    EXPECT_TRUE(w.find("agents-codex-Remove"));
}

// The host entries of the policy are keyed by the item's uuid text, not by its label or address,
// so renaming a host would not change which entry it has.
TEST_F(AgentsPage, HostPickersAndTheAccessTabWriteAndReloadThePolicy) {
    auto w = open();
    // An unlocked vault with one host, as the SSH side holds it.
    const vault::Uuid id = vault::Uuid::random();
    // The vault state is written straight into the SSH workspace, with no real vault to unlock.
    // Both parts are needed: the items alone are not listed unless the status is unlocked.
    read().ssh_workspace.update([&](SshWorkspace& ssh, gui::Context<SshWorkspace>&) {
        vault::Host h;
        h.label = "web-1";
        h.username = "deploy";
        h.address = "10.0.0.5";
        vault::LocalItem item;
        item.kind = vault::ItemKind::Host;
        item.item = h;
        ssh.items = {{id, item}};
        ssh.vault_status = vault::StatusUnlocked{};
    });
    // Starts on the other tab so that the click on Access is a real change of tab, which has to
    // bring up the host rows.
    open_on(w, AgentsTab::Activity);
    w.click("agents-tab-access");
    t->run_until_parked();
    w.draw();
    ASSERT_TRUE(read().agents.page_open && !read().agents.activity_tab) << "the Access tab is chosen";
    EXPECT_TRUE(w.has_text("deploy@10.0.0.5"));
    const std::string picker = "agents-host-" + id.text();
    ASSERT_TRUE(w.find(picker + "-Allow")) << w.dump();
    w.click(picker + "-Allow");
    EXPECT_EQ(agent::load_agent_policy(read().agents.backend->data_directory).policy.hosts.at(id.text()),
              agent::AccessMode::Allow);
    w.draw();
    // Off is stored as an entry of its own and does not erase the host: at() below would throw if
    // the entry were gone.
    w.click(picker + "-Off");
    EXPECT_EQ(agent::load_agent_policy(read().agents.backend->data_directory).policy.hosts.at(id.text()),
              agent::AccessMode::Off);
}

// While one action runs every action button is off; the running one says so.
TEST_F(AgentsPage, ARunningActionHoldsEveryButton) {
    auto w = open();
    open_on(w, AgentsTab::Access);
    // The scan result and the running action are set by hand, so no program runs and the held
    // state stays still for as long as the checks need it.
    act([](Workspace& x, gui::Context<Workspace>& cx) {
        x.extras.get<AgentsPageExtras>().agent_scan = sample_agent_scan();
        x.agents.running_action = "muse";
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(w.text("agents-muse-Install"), "Working\xE2\x80\xA6");
    EXPECT_EQ(w.text("agents-claude-Remove"), "Remove");
    // A held button is drawn faded: its fill's alpha against the same button free.
    const auto fill_alpha = [&](const char* id) {
        const auto node = w.find(id);
        return node && node->background ? std::get<gui::Hsla>(*node->background).a : -1.0f;
    };
    const float held = fill_alpha("agents-claude-Remove");
    // One button of another agent and the one of the command line tool are clicked, since the hold
    // covers both kinds. The running action must still be "muse" afterwards.
    w.click("agents-claude-Remove");
    w.click("agents-cli-Remove");
    t->run_until_parked();
    EXPECT_EQ(read().agents.running_action, std::optional<std::string>("muse")) << "a held button starts nothing";
    act([](Workspace& x, gui::Context<Workspace>& cx) {
        x.agents.running_action.reset();
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(w.text("agents-muse-Install"), "Install");
    EXPECT_GT(held, 0.0f);
    // The held alpha was read before the release and is compared with the same button now free: a
    // free alpha of 1.0 asks for 0.42, give or take 0.01.
    EXPECT_NEAR(held, fill_alpha("agents-claude-Remove") * 0.42f, 0.01f);
}

// The Hosts card: a line saying why when there is nothing to list, else the
// hosts by title, case aside, equal titles in the vault's order.
TEST_F(AgentsPage, TheHostsCardSaysWhyItIsEmptyAndSortsByTitle) {
    auto w = open();
    const auto host = [](std::string label, std::string address) {
        vault::Host h;
        h.label = std::move(label);
        h.address = std::move(address);
        vault::LocalItem item;
        item.kind = vault::ItemKind::Host;
        item.item = h;
        return std::pair{vault::Uuid::random(), item};
    };
    vault::LocalItem snippet;
    snippet.kind = vault::ItemKind::Snippet;
    snippet.item = vault::Snippet{};
    // Chosen so that each rule matters: "Alpha" and "alpha" are equal with case aside and keep
    // this order, "beta" stands first here but has to move behind them, and the blank label sorts
    // under its address "Zeta". The expected order is Alpha, alpha, beta, Zeta.
    const std::vector<std::pair<vault::Uuid, vault::LocalItem>> hosts = {
        host("beta", "10.0.0.1"), host("Alpha", "10.0.0.2"), host("alpha", "10.0.0.3"), host(" ", "Zeta")};
    // Sets what the vault holds and its status, opens the tab again so that the page reads them,
    // and returns the whole tab's text for checks on order and on what is absent.
    const auto show = [&](std::vector<std::pair<vault::Uuid, vault::LocalItem>> items, vault::VaultStatus status) {
        read().ssh_workspace.update([&](SshWorkspace& ssh, gui::Context<SshWorkspace>&) {
            ssh.items = std::move(items);
            ssh.vault_status = status;
        });
        open_on(w, AgentsTab::Access);
        return w.text("agents-page-scroll").value_or("");
    };
    const std::string note = "Writes are apply, delete, scale, restart, exec and revealing secrets.";
    // Cuts off everything before the Hosts card, so a title can't be matched in an earlier card.
    // If the card were missing, find would give npos and substr would throw, which fails the test.
    const auto after_hosts = [](const std::string& text) { return text.substr(text.find("Hosts")); };

    std::string text;
    // A locked vault and no account at all give the same line. The hosts are handed in both times,
    // so their absence from the page is due to the status and not to an empty list.
    for (const vault::VaultStatus& status : {vault::VaultStatus(vault::StatusLocked{}), vault::VaultStatus(vault::StatusNoAccount{})}) {
        text = show(hosts, status);
        EXPECT_TRUE(w.has_text("Unlock the vault to see its hosts")) << status.index();
        EXPECT_EQ(text.find("alpha"), std::string::npos) << "nothing of a locked vault shows";
    }
    // The vault isn't empty here, but it holds no host, and that is what the line is about.
    text = show({{vault::Uuid::random(), snippet}}, vault::StatusUnlocked{});
    EXPECT_TRUE(w.has_text("No hosts in the vault yet"));
    EXPECT_EQ(text.substr(text.size() - note.size()), note) << "the note closes the tab";

    text = after_hosts(show(hosts, vault::StatusUnlocked{}));
    // The search minds the case, which is what tells "Alpha" from "alpha" in the order checks.
    const auto at = [&](const char* title) { return text.find(title); };
    ASSERT_NE(at("Zeta"), std::string::npos) << "a blank label gives the address: " << text;
    EXPECT_LT(at("Alpha"), at("alpha"));
    EXPECT_LT(at("alpha"), at("beta"));
    EXPECT_LT(at("beta"), at("Zeta"));
    EXPECT_EQ(text.substr(text.size() - note.size()), note);
}

// Takes the link and then the Codex skill through their life on disk: install, update for the
// skill, and remove. Each step waits for the button that the next one presses.
TEST_F(AgentsPage, CommandLineAndSkillButtonsChangeTheirFiles) {
    const fs::path root = dir.parent_path().parent_path();
    const fs::path bin = root / "bin", home = root / "home", links = home / ".local" / "bin";
    executable(bin / "claude", "#!/bin/sh\n[ \"$1 $2\" = \"plugin list\" ] && echo '[]'\nexit 0\n");
    executable(bin / "codex", "#!/bin/sh\nexit 0\n");
    put(root / "res" / "skills" / "kelmo" / "SKILL.md", "the skill");
    fs::create_directories(root / "res" / "claude" / "kelmo");
    fs::create_directories(links);
    // The link's state comes from the login shell's PATH, which the profile gives the link folder.
    put(home / ".profile", "PATH=\"$HOME/.local/bin:$PATH\"\n");
    // Picks the shell that is asked for the login PATH; run as a login shell, sh reads the
    // .profile written above.
    ScopedEnv shell("SHELL", "/bin/sh");
    ScopedEnv path("PATH", (bin.string() + ":/usr/bin:/bin").c_str());
    ScopedEnv home_env("HOME", home.c_str());
    ScopedEnv resources("KELMO_AGENT_RESOURCES", (root / "res").c_str());
    // The built console program is named outright because there is none beside the test binary,
    // and without one the row would be unavailable.
    const std::string cli = std::string(KELMO_BINARY_DIR) + "/src/cli/kelmo_cli";
    ScopedEnv command("KELMO_CLI_COMMAND", cli.c_str());
    ScopedEnv link("KELMO_CLI_LINK", "kc");
    auto w = open();
    open_on(w, AgentsTab::Access);
    // Presses a button and waits for its action and the rescan after it.
    const auto press = [&](const std::string& id, const std::string& then) {
        ASSERT_TRUE(w.find(id)) << id << "\n" << w.dump();
        w.click(id);
        t->run_until([&] { return !read().agents.running_action; }, std::chrono::seconds(20));
        // The action ends before the rescan does, so there is a second wait for the button that
        // should follow. It draws on every turn because a button can be found only in a frame that
        // has been drawn.
        t->run_until([&] { w.draw(); return static_cast<bool>(w.find(then)); }, std::chrono::seconds(20));
        EXPECT_TRUE(w.find(then)) << then << "\n" << w.dump();
        // The message is read only when the check fails, and then it is set, so the empty optional
        // is never dereferenced.
        EXPECT_FALSE(read().agents.action_message) << *read().agents.action_message;
    };

    press("agents-cli-Install", "agents-cli-Remove");
    EXPECT_TRUE(w.has_text("Command line tool installed"));
    EXPECT_EQ(fs::read_symlink(links / "kc"), fs::path(cli));
    press("agents-cli-Remove", "agents-cli-Install");
    EXPECT_TRUE(w.has_text("Command line tool removed"));
    // symlink_status looks at the link itself. A plain exists would follow it and take a link with
    // a missing target for no link at all.
    EXPECT_FALSE(fs::exists(fs::symlink_status(links / "kc")));

    const fs::path installed = home / ".codex" / "skills" / "kelmo" / "SKILL.md";
    press("agents-codex-Install", "agents-codex-Remove");
    EXPECT_EQ(get(installed), "the skill");
    put(root / "res" / "skills" / "kelmo" / "SKILL.md", "the skill, newer");  // a new shipped copy
    // A changed shipped copy is noticed only by a scan, so one is asked for. It finds that the
    // installed text differs from the shipped one and offers Update in place of Remove.
    act([](Workspace& x, gui::Context<Workspace>& cx) { refresh_coding_agents(x, cx); });
    t->run_until([&] { w.draw(); return static_cast<bool>(w.find("agents-codex-Update")); }, std::chrono::seconds(20));
    press("agents-codex-Update", "agents-codex-Remove");
    EXPECT_TRUE(w.has_text("Codex: Updated"));
    EXPECT_EQ(get(installed), "the skill, newer");
    press("agents-codex-Remove", "agents-codex-Install");
    EXPECT_TRUE(w.has_text("Codex: Removed"));
    // Removing takes the skill's whole folder, not just the file in it.
    EXPECT_FALSE(fs::exists(installed.parent_path()));

    {
        // Set only for this block, after the page was opened, so the mode is looked at when the
        // button is pressed and not just at the start. The refusal must come before an action is
        // marked as running.
        ScopedEnv read_only("KELMO_READ_ONLY", "1");
        w.click("agents-codex-Install");
        t->run_until_parked();
        w.draw();
        EXPECT_TRUE(w.has_text("Read-only mode is on: turn it off to install"));
        EXPECT_FALSE(read().agents.running_action);
        EXPECT_FALSE(fs::exists(installed));
    }
}

// The command line link's outcomes through the page: a link made in a folder the login shell's PATH lacks
// is installed, says on its row and in the toast that the PATH does not reach it, and its Remove takes it
// away; a folder that refuses the link asks for rights through
// pkexec, whose dismissed prompt says nothing and installs nothing, and whose consent installs it.
TEST_F(AgentsPage, TheCommandLineLinkFollowsTheLoginShellAndAsksForRights) {
    const fs::path root = dir.parent_path().parent_path();
    const fs::path bin = root / "bin", home = root / "home", links = home / ".local" / "bin";
    fs::create_directories(home);
    ScopedEnv shell("SHELL", "/bin/sh");
    ScopedEnv path("PATH", (bin.string() + ":/usr/bin:/bin").c_str());
    ScopedEnv home_env("HOME", home.c_str());
    const std::string cli = std::string(KELMO_BINARY_DIR) + "/src/cli/kelmo_cli";
    ScopedEnv command("KELMO_CLI_COMMAND", cli.c_str());
    ScopedEnv link("KELMO_CLI_LINK", "kc");
    auto w = open();
    open_on(w, AgentsTab::Access);
    // Presses a button, waits for its action, then for a scan made after it, and shows that.
    const auto press = [&](const std::string& id, const std::string& then) {
        ASSERT_TRUE(w.find(id)) << id << "\n" << w.dump();
        w.click(id);
        ASSERT_TRUE(t->run_until([&] { return !read().agents.running_action; }, std::chrono::seconds(20)));
        act([](Workspace& x, gui::Context<Workspace>& cx) {
            x.extras.get<AgentsPageExtras>().agent_scan.reset();
            refresh_coding_agents(x, cx);
        });
        wait_for_scan();
        w.draw();
        EXPECT_TRUE(w.find(then)) << then << "\n" << w.dump();
    };

    press("agents-cli-Install", "agents-cli-Remove");
    ASSERT_TRUE(fs::is_symlink(links / "kc")) << w.dump();
    EXPECT_EQ(fs::read_symlink(links / "kc"), fs::path(cli));
    // No .profile exists yet, so the login shell's PATH lacks the link folder. The same sentence
    // is expected twice, after the toast's own words and after the link's name on the row.
    const std::string unreached = links.string() + " is not on your PATH; add it to run kc.";
    EXPECT_TRUE(w.has_text("Command line tool installed. " + unreached)) << w.dump();
    EXPECT_TRUE(w.has_text("kc \u2014 " + unreached)) << w.dump();
    EXPECT_TRUE(w.has_text("Installed"));
    EXPECT_FALSE(w.find("agents-cli-Install"));
    t->advance(std::chrono::seconds(6));  // the toast goes (5 s and its fade)
    press("agents-cli-Remove", "agents-cli-Install");
    EXPECT_TRUE(w.has_text("Command line tool removed"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(links / "kc")));
    t->advance(std::chrono::seconds(6));
    w.draw();
    ASSERT_FALSE(w.has_text("Command line tool"));

    // From here on the login shell does reach the folder, so the remaining cases are about rights
    // alone.
    put(home / ".profile", "PATH=\"$HOME/.local/bin:$PATH\"\n");
    // Takes away the right to add entries to the link folder, in a way that even root can't pass
    // by. The destructor lifts the flag on each way out of the test, so the folder can be cleaned
    // up.
    struct Immutable {
        fs::path folder;
        bool on = std::system(("chattr +i '" + folder.string() + "' 2>/dev/null").c_str()) == 0;
        ~Immutable() {
            if (on) (void)std::system(("chattr -i '" + folder.string() + "'").c_str());
        }
    } locked{links};
    // Without the flag nothing would refuse the link and pkexec would not be needed, so the rest
    // is skipped. The checks above have run by then and their failures still count.
    if (!locked.on) GTEST_SKIP() << "chattr +i is not available here";
    // The fake lies in the folder that comes first on PATH, so a real pkexec is never asked and no
    // prompt can appear.
    executable(bin / "pkexec", "#!/bin/sh\nexit 126\n");  // the user dismisses the prompt
    // Install is expected both before and after, since a dismissed prompt leaves things as they
    // were. It is the user's own choice, so there must be no error message either.
    press("agents-cli-Install", "agents-cli-Install");
    EXPECT_FALSE(read().agents.action_message) << *read().agents.action_message;
    EXPECT_FALSE(w.has_text("Command line tool installed"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(links / "kc")));
    EXPECT_TRUE(w.find("agents-cli-Install"));

    // Consent: the stand-in lifts the refusal and runs what it was given, as rights would.
    executable(bin / "pkexec", "#!/bin/sh\nchattr -i \"$5\" && exec \"$@\"\n");
    // The fake relies on the fifth word it is given being the link folder, whose flag it lifts
    // before running all the words as a command. If the page builds that command differently, the
    // number in the script has to follow.
    press("agents-cli-Install", "agents-cli-Remove");
    // The fake has already lifted the flag, so the destructor has nothing left to undo.
    locked.on = false;
    EXPECT_FALSE(read().agents.action_message) << *read().agents.action_message;
    ASSERT_TRUE(fs::is_symlink(links / "kc"));
    EXPECT_EQ(fs::read_symlink(links / "kc"), fs::path(cli));
    press("agents-cli-Remove", "agents-cli-Install");
    EXPECT_TRUE(w.has_text("Command line tool removed"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(links / "kc")));
}

// The handler is called directly, without a button, to show that the refusal sits in the action
// itself and holds for other callers too.
TEST_F(AgentsPage, InstallsAreRefusedInReadOnlyModeAndUnknownKeysFail) {
    auto w = open();
    open_on(w, AgentsTab::Access);
    {
        ScopedEnv read_only("KELMO_READ_ONLY", "1");
        act([](Workspace& x, gui::Context<Workspace>& cx) { run_agent_action(x, "codex", true, cx); });
        EXPECT_FALSE(read().agents.running_action);
        w.draw();
        EXPECT_TRUE(w.has_text("Read-only mode is on: turn it off to install"));
    }
    // Keys are compared with their case, so "CLI" is as unknown as "nobody". The job reports this
    // through its result, whether it was asked to install or to remove.
    EXPECT_EQ(skill_action_job("CLI", true).message, "unknown agent CLI");
    EXPECT_TRUE(skill_action_job("nobody", false).failed);
}

// What the setup card shows for each state a scan can give, and the link's
// name from KELMO_CLI_LINK (a name that isn't UTF-8 can't be shown).
TEST_F(AgentsPage, TheSetupCardShowsEachInstallState) {
    auto w = open();
    open_on(w, AgentsTab::Access);
    // Puts a made-up result in place of the scan's, so each state can be shown without arranging
    // programs and links on disk. The notify makes the page draw it.
    const auto show = [&](agent::CliLinkState link, std::vector<AgentInstall> agents,
                          std::optional<std::string> note = std::nullopt) {
        act([&](Workspace& x, gui::Context<Workspace>& cx) {
            x.extras.get<AgentsPageExtras>().agent_scan = AgentScanResult{std::move(agents), link, std::move(note)};
            cx.notify();
        });
        w.draw();
    };
    using agent::CliLinkState;
    // Each row gives the link's name variable, the state, the text on the row, the pill, the
    // button and the note. A null pill or button means none is expected. An unset name falls back
    // to "kelmo", as does one that isn't UTF-8, while an empty name is kept, which is why that
    // row's text starts with a space.
    const struct {
        const char* env;
        CliLinkState link;
        const char* detail;
        const char* pill;
        const char* button;
        const char* note = nullptr;
    } links[] = {
        {nullptr, CliLinkState::NotInstalled, "kelmo", nullptr, "agents-cli-Install"},
        {"kc", CliLinkState::Installed, "kc \u2014 /h/.local/bin is not on your PATH; add it to run kc.", "Installed",
         "agents-cli-Remove", "/h/.local/bin is not on your PATH; add it to run kc."},
        {"kc", CliLinkState::Installed, "kc", "Installed", "agents-cli-Remove"},
        {"kc", CliLinkState::OtherProgram, "kc belongs to another program", "Taken", nullptr},
        {"", CliLinkState::OtherProgram, " belongs to another program", "Taken", nullptr},
        {"\xff\xfe", CliLinkState::NotInstalled, "kelmo", nullptr, "agents-cli-Install"},
    };
    for (const auto& c : links) {
        SCOPED_TRACE(c.detail);
        // Set before the page is drawn and gone at the end of each turn, so one row's name can't
        // reach the next.
        ScopedEnv link("KELMO_CLI_LINK", c.env);
        show(c.link, {}, c.note ? std::optional<std::string>(c.note) : std::nullopt);
        EXPECT_TRUE(w.has_text("Command line"));
        EXPECT_TRUE(w.has_text(c.detail)) << w.dump();
        if (c.pill) {
            EXPECT_TRUE(w.has_text(c.pill));
        }
        // Checks both buttons each time: the expected one must be there and the other must not.
        // With no button expected, the null test comes first and keeps string_view from being
        // built on a null pointer.
        for (const char* id : {"agents-cli-Install", "agents-cli-Remove"})
            EXPECT_EQ(static_cast<bool>(w.find(id)), c.button && std::string_view(c.button) == id) << id;
    }

    using agent::CodingAgent;
    // These paths need not exist, because the page only shows what the result says.
    const auto at = [](const char* program) { return std::optional<fs::path>(fs::path("/usr/local/bin") / program); };
    show(CliLinkState::Installed,
         {AgentInstall{at("claude"), "Claude Code", CodingAgent::Claude, 1},
          // No program: no button and no pill, whatever the skill says.
          AgentInstall{std::nullopt, "Codex", CodingAgent::Codex, 1},
          AgentInstall{at("muse"), "Ridu", CodingAgent::Ridu, 3}});
    // The last number of each agent is its skill's state: 1 offers Remove, and 3 shows "Edited"
    // with no Install button. Codex has a 1 as well, but without a program its row says "Not
    // installed".
    EXPECT_TRUE(w.find("agents-claude-Remove"));
    EXPECT_TRUE(w.has_text("/usr/local/bin/claude"));
    EXPECT_TRUE(w.has_text("Not installed"));
    EXPECT_FALSE(w.find("agents-codex-Install"));
    EXPECT_FALSE(w.find("agents-codex-Remove"));
    EXPECT_TRUE(w.has_text("Edited"));
    EXPECT_FALSE(w.find("agents-muse-Install"));
    EXPECT_FALSE(w.has_text("Unknown"));
    // State 2 offers Update. 7 is a number the page has no state for, and it must show as
    // "Unknown" and not be taken for one of the others.
    show(CliLinkState::Installed, {AgentInstall{at("muse"), "Ridu", CodingAgent::Ridu, 2},
                                   AgentInstall{at("codex"), "Codex", CodingAgent::Codex, 7}});
    EXPECT_TRUE(w.find("agents-muse-Update"));
    EXPECT_TRUE(w.has_text("Unknown"));
    EXPECT_FALSE(w.has_text("Edited"));

    // A server that could not listen is named above everything else.
    act([](Workspace& x, gui::Context<Workspace>& cx) {
        x.agents.server_error = "address already in use";
        cx.notify();
    });
    w.draw();
    EXPECT_TRUE(w.has_text("address already in use"));
    // rfind with position 0 can match only at the very start, so this checks that the tab's text
    // begins with these words.
    EXPECT_EQ(w.text("agents-page-scroll").value_or("").rfind("Not listening", 0), 0u) << w.dump();
}

TEST_F(AgentsPage, TheCaptureSampleShowsAtOnce) {
    auto w = open();
    ScopedEnv snapshot("KELMO_SNAPSHOT", "");
    {
        // Only exactly "1" picks the sample; anything else scans.
        ScopedEnv sample("KELMO_AGENT_SAMPLE", "1 ");
        act([](Workspace& x, gui::Context<Workspace>& cx) {
            x.agents.page_open = true;
            refresh_coding_agents(x, cx);
            // Looked at inside the same call, before a background scan has had a chance to deliver
            // its result.
            EXPECT_FALSE(x.extras.get<AgentsPageExtras>().agent_scan);
        });
    }
    wait_for_scan();  // the real scan lands before the sample, so the sample is the last word
    ScopedEnv sample("KELMO_AGENT_SAMPLE", "1");
    act([](Workspace& x, gui::Context<Workspace>& cx) {
        refresh_coding_agents(x, cx);
        // No wait is needed here: the sample is in place as soon as the call returns, which is
        // what makes a capture repeatable.
        EXPECT_TRUE(x.extras.get<AgentsPageExtras>().agent_scan);
    });
    w.draw();
    EXPECT_FALSE(w.has_text("Looking for agents\xE2\x80\xA6"));
    EXPECT_TRUE(w.find("agents-claude-Remove")) << w.dump();
    // These paths come from the sample and not from the disk, so they are the same on every
    // machine.
    for (const char* path : {"/opt/homebrew/bin/claude", "/opt/homebrew/bin/codex", "/opt/homebrew/bin/muse"})
        EXPECT_TRUE(w.has_text(path)) << path;
    EXPECT_TRUE(w.find("agents-muse-Install"));
    EXPECT_TRUE(w.find("agents-cli-Remove"));
}

}  // namespace
}  // namespace kelmo::app::test
