// Rolling back and uninstalling Helm releases from the workspace: the
// confirmation's texts, the demo cluster's local rollback, our own actions
// on the test API server, helm (a stand-in on PATH) for charts with hooks,
// the start-up overrides and the menu entries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <tuple>

#include "app/dock/dock_confirm.h"
#include "app/main/dock_overrides.h"
#include "app/kc/helm/demo_helm_histories.h"
#include "app/kc/helm/helm_actions.h"
#include "app/kc/helm/helm_state.h"
#include "app/workspace/inspector_state.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/workspace_actions.h"
#include "gui/dispatch.h"
#include "../workspace/action_engine_fixture.h"
#include "kube/helm_ops/helm_program.h"
#include "kube/helm_release.h"
#include "app/workspace/server_workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using Json = nlohmann::ordered_json;
using kube::ResourceKind;
using std::chrono::milliseconds;

// Builds a release record as JSON in the shape Helm stores it. The version number runs through the
// values the tests later check: version 5 gives chart version 1.0.5 and a manifest with one
// ConfigMap named web-v5. The chart's own name stays web even when `name` differs, so table cells
// read web-1.0.5.
Json record(int version, std::string status, Json hooks = Json::array(), std::string name = "web") {
    return {{"name", std::move(name)},
            {"namespace", "shop"},
            {"version", version},
            {"info", {{"status", std::move(status)}, {"description", "Upgrade complete"}}},
            {"chart", {{"metadata", {{"name", "web"}, {"version", "1.0." + std::to_string(version)}}}}},
            {"config", Json::object()},
            {"manifest", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: web-v" + std::to_string(version) + "\n"},
            {"hooks", std::move(hooks)}};
}

// Parses the same record into the form the workspace holds, through `from_release`, so the fields
// under test come from the JSON and not from values set by hand. The Secret name is built from web
// whatever `name` is; `name` changes only the record.
kube::HelmRevision revision(int version, std::string status, Json hooks = Json::array(), std::string name = "web") {
    return kube::HelmRevision::from_release(record(version, std::move(status), std::move(hooks), std::move(name)),
                                            kube::release_secret_name("web", version));
}

// One hook named h that carries all the given events, wrapped in the array a release record
// expects. Two events therefore mean one hook with two events, not two hooks.
Json hook(std::vector<std::string> events) { return Json::array({{{"name", "h"}, {"events", std::move(events)}}}); }

// Checks the card's wording without a window: `helm_confirm_text` gets the pending confirmation,
// the held history and whether helm was found, and returns title, detail, button label and whether
// the button may run.
TEST(HelmConfirmText, RollbackAndUninstallCards) {
    // Each kind of hook sits on a different revision, so a mix-up would show: uninstalling has to
    // report pre-delete from revision 5, and rolling back to 3 has to report the two rollback
    // hooks from revision 3 and leave pre-delete out.
    const std::vector<kube::HelmRevision> held = {revision(5, "deployed", hook({"pre-delete"})),
                                                  revision(4, "superseded"),
                                                  revision(3, "superseded", hook({"post-rollback", "pre-rollback"}))};
    const std::vector<kube::HelmRevision> plain = {revision(5, "deployed"), revision(3, "superseded")};
    // Target revision 3, with 4 as the card's own guess at the next number. That guess is
    // deliberately different from what the histories give (5 + 1 = 6), so the text shows which of
    // the two was used.
    HelmRollbackConfirm to3{"shop", "web", std::nullopt, 3, 4, "prod", false};
    struct Case {
        HelmRollbackConfirm confirm;
        const std::vector<kube::HelmRevision>* history;
        bool helm;
        std::string detail;
        bool runnable;
    };
    // Hooks can also come from the confirmation itself. Revision 3 in `plain` has none, so the
    // hook text expected for this case can only come from the stored string.
    HelmRollbackConfirm stored = to3;
    stored.hooks = "pre-rollback hooks";
    // Same revision number, another release: the hooks web's revision 3 has in `held` must not be
    // put down to api.
    HelmRollbackConfirm other = to3;
    other.release = "api";
    const std::vector<kube::HelmRevision> none;
    // With a held history the new number is the newest revision plus one, 5 + 1 = 6; with an empty
    // one the card falls back on its `next_revision`, 4. Hooks leave the card runnable only when
    // helm is there, while a release without hooks needs no helm.
    for (const Case& c : std::vector<Case>{
             {to3, &plain, false, "Revision 6 re-applies revision 3's chart, values and manifest.", true},
             {to3, &none, false, "Revision 4 re-applies revision 3's chart, values and manifest.", true},
             {to3, &held, true, "Has post-rollback and pre-rollback hooks, so this runs helm rollback.", true},
             {to3, &held, false, "Has post-rollback and pre-rollback hooks; install helm to run them.", false},
             {stored, &plain, false, "Has pre-rollback hooks; install helm to run them.", false},
             {other, &held, false, "Revision 6 re-applies revision 3's chart, values and manifest.", true},
         }) {
        const HelmConfirmText text = helm_confirm_text(c.confirm, *c.history, c.helm);
        EXPECT_EQ(text.title, "Roll back " + c.confirm.release + " to revision 3?");
        EXPECT_EQ(text.detail, c.detail);
        EXPECT_EQ(text.runnable, c.runnable) << c.detail;
        EXPECT_EQ(text.label, "Roll back");
    }
    // Of two held revisions 3, the one of this release gives the hooks.
    const std::vector<kube::HelmRevision> mixed = {revision(5, "deployed"), revision(3, "superseded", Json::array(), "api"),
                                                   revision(3, "superseded", hook({"pre-rollback"}))};
    EXPECT_EQ(helm_confirm_text(to3, mixed, true).detail, "Has pre-rollback hooks, so this runs helm rollback.");
    const HelmUninstallConfirm web{"shop", "web", std::nullopt, "prod", false};
    EXPECT_EQ(helm_confirm_text(web, plain, false).detail, "Deletes its resources and release history.");
    EXPECT_EQ(helm_confirm_text(web, plain, false).title, "Uninstall web?");
    // The rollback hooks on revision 3 are in the same history but don't appear here: only
    // pre-delete matters to an uninstall.
    EXPECT_EQ(helm_confirm_text(web, held, true).detail, "Has pre-delete hooks, so this runs helm uninstall.");
    EXPECT_FALSE(helm_confirm_text(web, held, false).runnable);
    HelmUninstallConfirm api = web;
    api.release = "api";
    EXPECT_TRUE(helm_confirm_text(api, held, false).runnable) << "the held history is another release's";
}

// Works on a plain vector, newest revision first. Revisions 5 and 4 both start as deployed, to
// show that a rollback supersedes every deployed revision and not just the first.
TEST(HelmHeldHistory, LocalRollback) {
    std::vector<kube::HelmRevision> history = {revision(5, "deployed"), revision(4, "deployed"),
                                               revision(3, "superseded")};
    // An unknown target returns false and must leave the history as it was; the size check that
    // follows guards against an entry added before the lookup failed.
    EXPECT_FALSE(rollback_held_history(history, "web", 9, "2025-03-03T16:05:00+02:00"));
    EXPECT_EQ(history.size(), 3u);
    ASSERT_TRUE(rollback_held_history(history, "web", 3, "2025-03-03T16:05:00+02:00"));
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[0].version, 6);
    EXPECT_EQ(history[0].status, "deployed");
    EXPECT_EQ(history[0].description, "Rollback to 3");
    EXPECT_EQ(history[0].secret_name, "sh.helm.release.v1.web.v6");
    // The new entry goes in at the front, so the indices shift: 0 is revision 6, 1 is 5, 2 is 4
    // and 3 is the target, revision 3. The manifest has to be the target's, not that of revision
    // 5, which was current.
    EXPECT_EQ(history[0].release["manifest"], history[3].release["manifest"]);
    // The status is held twice, as a parsed field and inside the release JSON, and both have to
    // change together; otherwise a revision parsed again from its JSON would come back as
    // deployed.
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(history[i].status, "superseded") << i;
        EXPECT_EQ(history[i].release["info"]["status"], "superseded") << i;
    }
}

// The demo rollback's time: local, with its offset, and no more fraction digits than it needs.
TEST(HelmHeldHistory, RollbackTimeText) {
    // The value is copied at once, because the `setenv` below may invalidate the pointer `getenv`
    // returned. After that `old` is only tested for null, never read through.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    // POSIX time zone strings count hours west of Greenwich as positive, so the minus sign here
    // puts local time ahead: 14:05:07 UTC becomes 16:05:07+02:00. A zone without daylight saving
    // keeps the offset fixed for any date.
    setenv("TZ", "XYZ-2", 1);  // two hours ahead of UTC
    tzset();
    using namespace std::chrono;
    const auto at = sys_days(year(2025) / 3 / 3) + hours(14) + minutes(5) + seconds(7);
    // The short form grows in groups of three digits, none, 3, 6 or 9, and keeps zeros inside a
    // group: 120 ms reads .120 and not .12. The long form has nine digits even for a whole second.
    for (const auto& [extra, shortest, nine] : std::vector<std::tuple<nanoseconds, std::string, std::string>>{
             {nanoseconds(0), "2025-03-03T16:05:07+02:00", "2025-03-03T16:05:07.000000000+02:00"},
             {milliseconds(120), "2025-03-03T16:05:07.120+02:00", "2025-03-03T16:05:07.120000000+02:00"},
             {microseconds(123456), "2025-03-03T16:05:07.123456+02:00", "2025-03-03T16:05:07.123456000+02:00"},
             {nanoseconds(5), "2025-03-03T16:05:07.000000005+02:00", "2025-03-03T16:05:07.000000005+02:00"},
         }) {
        // `at` counts whole seconds and `extra` nanoseconds, so the sum is in nanoseconds and
        // needs a cast to the system clock's own tick. The 5 ns case depends on that tick being a
        // nanosecond, since the cast drops what a coarser one can't hold.
        const auto t = time_point_cast<system_clock::duration>(at + extra);
        EXPECT_EQ(kube::local_rfc3339(t, true), shortest);
        EXPECT_EQ(kube::local_rfc3339(t, false), nine);
    }
    // A TZ that was not set is removed again instead of being set to an empty string, which the C
    // library doesn't treat the same way. The `tzset` after it makes the restored zone take effect
    // for later tests in this process.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The demo cluster's first release (ingress-nginx, 7 revisions) in the Release tab's History.
class HelmDemoActionsTest : public WorkspaceTest {
protected:
    // Start-up overrides set in the shell that runs the tests could raise a card or change a tab.
    // They are cleared with objects kept in `cleared`, so the clearing lasts for the whole test
    // and not just for this function.
    void SetUp() override {
        WorkspaceTest::SetUp();
        for (const char* name : {"KELMO_KC_TAB", "KELMO_KC_ALL_VALUES", "KELMO_KC_CONFIRM", "KELMO_KC_SHELL",
                                 "KELMO_KC_RUN"})
            cleared.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
    // A popout window on the demo release `row`, started, its workspace in `popout`.
    gui::TestWindow open_release_popout(const kube::ResourceRow& row, gui::Entity<Workspace>& popout) {
        PopoutTarget target{ResourceKind::HelmReleases, kTabRelease, kube::kDemoContextName, row.ns, row.name, ""};
        WorkspaceInit init{target, row, false, deps()};
        // `popout` is filled while the window is being built, so it is usable only once
        // `open_window` has returned. `start` comes afterwards because it needs the finished
        // window. `init` is moved from inside the callback, which is why it must run just once.
        auto pw = t->open_window({680, 920}, [&](gui::Window& window, gui::App& app) {
            popout = app.new_entity<Workspace>(
                [&](gui::Context<Workspace>& cx) { return Workspace::create(window, cx, std::move(init)); });
            return gui::AnyView(popout);
        });
        popout.update([&](Workspace& x, WorkspaceCx& cx) { x.start(pw.window(), cx); });
        return pw;
    }
    // Common start of the demo tests: the demo context, its Helm releases, the first release
    // selected and the Release tab on History. On return the history is held and drawn, with row
    // #0 as the newest revision.
    gui::TestWindow open_history() {
        auto w = open();
        act([&](Workspace& x, WorkspaceCx& cx) {
            x.select_context(cx, 2);
            x.set_view(cx, ResourceKind::HelmReleases);
        });
        // A second step, because it reads rows from the snapshot that the context chosen in the
        // first step brings. The section is set before the tab is selected, so the tab opens on
        // History straight away.
        act([](Workspace& x, WorkspaceCx& cx) {
            x.select_resource(cx, x.snapshot.rows(ResourceKind::HelmReleases).front().id);
            helm_state(x).section = HelmSection::History;
            x.select_inspector_tab(cx, kTabRelease);
        });
        t->advance(milliseconds(400));
        w.draw();
        return w;
    }
    // Reads through `dock.confirm`, which must already exist: call it only after a card has been
    // raised once, or test `dock.confirm` first, as the rollback test does.
    const std::optional<DockConfirm>& pending() { return read().dock.confirm->pending; }
    // Title of the newest toast, or a placeholder text when there is none, so that a failed
    // comparison prints something readable instead of reading the back of an empty list.
    std::string last_toast() {
        const auto& all = read().toasts.toasts();
        return all.empty() ? "(none)" : all.back().title;
    }
    std::vector<std::unique_ptr<ScopedEnv>> cleared;
};

// The whole path through the window: the row's button raises the card, the card's button runs the
// local rollback, and the held history, the table row and the toast all have to agree afterwards.
TEST_F(HelmDemoActionsTest, RollBackFromTheHistoryRow) {
    auto w = open_history();
    ASSERT_EQ(read().helm->history.size(), 7u) << w.dump();
    EXPECT_FALSE(w.find("kc-helm-rollback#0")) << "the current revision offers none";
    ASSERT_TRUE(w.find("kc-helm-rollback#2")) << w.dump();
    // Rows count from the newest, so with 7 revisions #0 is 7, #1 is 6 and #2 is revision 5. The
    // new revision is 7 + 1 = 8.
    w.click("kc-helm-rollback#2");
    w.draw();
    ASSERT_TRUE(read().dock.confirm && pending());
    EXPECT_EQ(w.text("kc-confirm-title"), "Roll back ingress-nginx to revision 5?");
    EXPECT_EQ(w.text("kc-confirm-detail"), "Revision 8 re-applies revision 5's chart, values and manifest.");
    EXPECT_EQ(w.text("kc-confirm-ok"), "Roll back");
    w.click("kc-confirm-ok");
    EXPECT_FALSE(pending());
    // No waiting between the click and this check: on the demo cluster the rollback is done within
    // the click itself, unlike the rollbacks on the test server.
    EXPECT_FALSE(read().dock.confirm->busy);
    EXPECT_EQ(last_toast(), "Rolled back ingress-nginx to revision 5");
    const auto& history = read().helm->history;
    ASSERT_EQ(history.size(), 8u);
    EXPECT_EQ(history[0].version, 8);
    EXPECT_EQ(history[0].description, "Rollback to 5");
    for (std::size_t i = 1; i < history.size(); ++i) EXPECT_NE(history[i].status, "deployed") << i;
    EXPECT_EQ(read().snapshot.rows(ResourceKind::HelmReleases).front().cells.at(2), "8") << "the revision the card promised";

    // Selected again after another release, the history still holds the rollback: the demo has no cluster
    // to keep it, and one made again from the row would not.
    for (std::size_t i : {1u, 0u}) {
        act([i](Workspace& x, WorkspaceCx& cx) {
            x.select_resource(cx, x.snapshot.rows(ResourceKind::HelmReleases).at(i).id);
            helm_state(x).section = HelmSection::History;
            x.select_inspector_tab(cx, kTabRelease);
        });
        t->advance(milliseconds(400));
        w.draw();
    }
    ASSERT_EQ(read().helm->history.size(), 8u);
    EXPECT_EQ(read().helm->history[0].description, "Rollback to 5");
    EXPECT_NE(w.text("kc-helm-rev#0")->find("Rollback to 5"), std::string::npos) << w.dump();

    // A target that is no longer held says so instead of claiming success.
    act([](Workspace& x, WorkspaceCx& cx) {
        // No row offers revision 99, so the card is raised directly and accepted in the same step.
        // The last value marks it as a demo confirmation, which sends it to the held history and
        // not to a server.
        raise_dock_confirm(x, cx, HelmRollbackConfirm{"default", "ingress-nginx", std::nullopt, 99, 9, "demo", true});
        accept_dock_confirm(x, cx);
    });
    EXPECT_EQ(last_toast(), "revision 99 of ingress-nginx not found");
    EXPECT_EQ(read().helm->history.size(), 8u);
}

// After a rollback the inspector is closed: the table still shows each
// release's chart, app version and revision.
TEST_F(HelmDemoActionsTest, TheTableKeepsItsColumnsAfterARollbackAndTheInspectorCloses) {
    auto w = open_history();
    w.click("kc-helm-rollback#2");
    w.draw();
    w.click("kc-confirm-ok");
    w.draw();
    // The inspector takes width from the table, so it is closed before the column titles are
    // looked for.
    act([&](Workspace& x, WorkspaceCx& cx) { x.close_inspector(w.window(), cx); });
    t->advance(milliseconds(400));
    w.draw();
    for (const char* title : {"CHART", "APP VERSION", "REV"}) EXPECT_TRUE(w.has_text(title)) << title << w.dump();
    EXPECT_TRUE(w.has_text("ingress-nginx-4.11.3")) << w.dump();
    // REV reads the revision the rollback made (8), not the one before it (7), also once Ctrl+R has
    // loaded the demo snapshot again: the row agrees with the kept history.
    for (const bool reloaded : {false, true}) {
        // The key press needs three things first: the workspace's actions registered, a keymap
        // that binds ctrl-r to one of them, and the focus on the workspace so that the key reaches
        // it.
        if (reloaded) {
            register_workspace_actions(gui::action_registry(t->app()));
            rebuild_keymap(t->app(), {});
            act([&](Workspace& x, auto&) { x.focus_handle.focus(w.window()); });
            w.draw();
            ASSERT_TRUE(w.press("ctrl-r"));
            t->advance(milliseconds(400));
            w.draw();
        }
        std::string row;
        // Walks the drawn rows by index until one is missing and picks the release by its chart
        // cell, so the check does not depend on the sort order.
        for (std::size_t i = 0; w.find(fmt::format("tbl-row#{}", i)); ++i)
            if (auto text = w.text(fmt::format("tbl-row#{}", i)); text && text->find("ingress-nginx-4.11.3") != std::string::npos) row = *text;
        // A row's text is its cells run together without spaces: app version 1.11.3, then REV 8,
        // then the status give 1.11.38deployed. With the old revision it would read
        // 1.11.37deployed.
        EXPECT_NE(row.find("1.11.38deployed"), std::string::npos) << "reloaded: " << reloaded << " " << row;
        // Updated is revision 8's time, just now, not the 4d of revision 7.
        std::smatch updated;
        // The pattern takes digits followed by s, so an age in days or minutes fails to match at
        // all. The captured number is then compared as seconds.
        ASSERT_TRUE(std::regex_search(row, updated, std::regex("1\\.11\\.38deployed(\\d+)s"))) << reloaded << " " << row;
        EXPECT_LT(std::stoi(updated[1]), 60) << row;
    }
    // The history shared by the program is looked up by context, namespace and release name; the
    // demo release has the same text for the last two. It is checked apart from the window's own
    // copy, because a reload and other windows draw on it.
    const auto* kept = read().demo_helm->find(kube::kDemoContextName, "ingress-nginx", "ingress-nginx");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->front().version, 8);
    ASSERT_TRUE(kept->front().last_deployed);
    EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - *kept->front().last_deployed), std::chrono::minutes(1))
        << "the history dates revision 8 now, as the row does";
}

// The demo's Helm state is the program's, not a window's: a popout of the release opened after a rollback
// in the main window shows the rollback in its history and its REV, and so does its own reload.
TEST_F(HelmDemoActionsTest, APopoutOpenedAfterARollbackShowsIt) {
    auto w = open_history();
    w.click("kc-helm-rollback#2");
    w.draw();
    w.click("kc-confirm-ok");
    ASSERT_EQ(last_toast(), "Rolled back ingress-nginx to revision 5");
    // Copied by value: the row is handed on to another workspace and must not depend on this one's
    // snapshot staying in place.
    const kube::ResourceRow row = read().snapshot.rows(ResourceKind::HelmReleases).front();
    ASSERT_EQ(row.name, "ingress-nginx");

    gui::Entity<Workspace> popout;
    auto pw = open_release_popout(row, popout);
    t->run_until_parked();
    // Reads REV from the popout's own snapshot, not the main window's. When the release is missing
    // it returns a text that no revision can equal, so the comparison fails with a clear message.
    const auto rev = [&] {
        for (const auto& r : popout.read().snapshot.rows(ResourceKind::HelmReleases))
            if (r.name == "ingress-nginx") return r.cells.at(2);
        return std::string("(no row)");
    };
    // The first pass looks at the state the popout was opened with, the second at what its own
    // `load_snapshot` brings. The second would show 7 again if a reload took the demo data without
    // the kept rollback.
    for (const bool reloaded : {false, true}) {
        SCOPED_TRACE(reloaded ? "after its reload" : "as opened");
        if (reloaded) popout.update([](Workspace& x, WorkspaceCx& cx) { x.load_snapshot(cx); });
        popout.update([](Workspace& x, WorkspaceCx& cx) {
            helm_state(x).section = HelmSection::History;
            cx.notify();
        });
        t->advance(milliseconds(400));
        pw.draw();
        EXPECT_EQ(rev(), "8");
        ASSERT_TRUE(popout.read().helm);
        ASSERT_EQ(popout.read().helm->history.size(), 8u) << pw.dump();
        EXPECT_EQ(popout.read().helm->history[0].description, "Rollback to 5");
        ASSERT_TRUE(pw.text("kc-helm-rev#0")) << pw.dump();
        EXPECT_NE(pw.text("kc-helm-rev#0")->find("Rollback to 5"), std::string::npos);
    }
}

// A popout already showing the release when the main window rolls it back
// follows it at its next frame: history, REV and the object's version.
TEST_F(HelmDemoActionsTest, APopoutOpenBeforeARollbackFollowsIt) {
    auto w = open_history();
    // Taken before the rollback, so the popout starts from revision 7. The size check of 7 further
    // down proves it had already loaded the old history and wasn't simply late.
    const kube::ResourceRow row = read().snapshot.rows(ResourceKind::HelmReleases).front();
    ASSERT_EQ(row.name, "ingress-nginx");
    gui::Entity<Workspace> popout;
    auto pw = open_release_popout(row, popout);
    popout.update([&](Workspace& x, WorkspaceCx& cx) {
        helm_state(x).section = HelmSection::History;
        cx.notify();
    });
    t->advance(milliseconds(400));
    pw.draw();
    ASSERT_EQ(popout.read().helm->history.size(), 7u) << pw.dump();

    w.click("kc-helm-rollback#2");
    w.draw();
    w.click("kc-confirm-ok");
    ASSERT_EQ(last_toast(), "Rolled back ingress-nginx to revision 5");
    // Nothing tells the popout directly in this test. The first draw gives it the frame in which
    // it can notice the change, the clock step lets delayed work run, and the second draw shows
    // the result.
    pw.draw();
    t->advance(milliseconds(400));
    pw.draw();
    ASSERT_EQ(popout.read().helm->history.size(), 8u) << pw.dump();
    ASSERT_TRUE(pw.text("kc-helm-rev#0")) << pw.dump();
    EXPECT_NE(pw.text("kc-helm-rev#0")->find("Rollback to 5"), std::string::npos);
    for (const auto& r : popout.read().snapshot.rows(ResourceKind::HelmReleases))
        if (r.name == "ingress-nginx") {
            EXPECT_EQ(r.cells.at(2), "8");
        }
}

// Read-only is enforced in three places, each tested here: when a card is confirmed, when one is
// asked for, and in what the rows and the popover offer.
TEST_F(HelmDemoActionsTest, ReadOnlyOffersNothingAndRefusesAgainOnConfirm) {
    auto w = open_history();
    w.click("kc-helm-rollback#1");
    ASSERT_TRUE(pending());
    // Turned read-only while the card was up: confirming acts on nothing.
    act([](Workspace& x, WorkspaceCx& cx) {
        x.action_dialogs.all_read_only = true;
        cx.notify();
    });
    w.draw();
    w.click("kc-confirm-ok");
    EXPECT_FALSE(pending());
    EXPECT_EQ(last_toast(), "Read-only mode");
    EXPECT_EQ(read().helm->history.size(), 7u);
    EXPECT_FALSE(w.find("kc-helm-rollback#1")) << "no row offers a rollback";
    EXPECT_TRUE(w.find("kc-helm-rev#1"));
    // The confirm above has already left the same refusal as the last toast, so the count is only
    // required not to fall; the text is what is checked.
    const std::size_t toasts = read().toasts.toasts().size();
    act([](Workspace& x, WorkspaceCx& cx) {
        ask_helm_uninstall(x, cx, *x.selected_resource());
        x.open_popover = OpenPopover::InspectorActions;
    });
    w.draw();
    EXPECT_FALSE(pending());
    EXPECT_GE(read().toasts.toasts().size(), toasts);
    EXPECT_EQ(last_toast(), "Read-only mode");
    EXPECT_TRUE(w.find("kc-helm-history"));
    EXPECT_FALSE(w.find("kc-helm-uninstall"));
}

// The refusal comes at the confirm step and not earlier: the menu entry is offered and the card
// appears as for a real cluster. The history must still have its 7 revisions, so nothing was
// removed locally.
TEST_F(HelmDemoActionsTest, UninstallFromTheActionsPopoverIsRefusedOnTheDemoCluster) {
    auto w = open_history();
    act([](Workspace& x, WorkspaceCx& cx) {
        x.open_popover = OpenPopover::InspectorActions;
        cx.notify();
    });
    w.draw();
    ASSERT_TRUE(w.find("kc-helm-uninstall")) << w.dump();
    w.click("kc-helm-uninstall");
    w.draw();
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    ASSERT_TRUE(pending());
    EXPECT_EQ(w.text("kc-confirm-title"), "Uninstall ingress-nginx?");
    EXPECT_EQ(w.text("kc-confirm-detail"), "Deletes its resources and release history.");
    w.click("kc-confirm-ok");
    EXPECT_FALSE(pending());
    EXPECT_EQ(last_toast(), "The demo cluster can't uninstall releases");
    EXPECT_EQ(read().helm->history.size(), 7u);
}

// `apply_dock_overrides` raises the card named by KELMO_KC_CONFIRM. The steps take away more and
// more of the held history to show which numbers the card falls back on.
TEST_F(HelmDemoActionsTest, StartUpConfirmations) {
    auto w = open_history();
    {
        ScopedEnv confirm("KELMO_KC_CONFIRM", "rollback");
        act([](Workspace& x, WorkspaceCx& cx) { apply_dock_overrides(x, cx); });
        ASSERT_TRUE(pending());
        // The target is the second entry, revision 6, the one before the current 7, and the next
        // number is 7 + 1 = 8.
        const auto& c = std::get<HelmRollbackConfirm>(*pending());
        EXPECT_EQ(c.revision, 6) << "the second held revision";
        EXPECT_EQ(c.next_revision, 8);
        EXPECT_EQ(c.ns, "ingress-nginx");
        EXPECT_FALSE(c.hooks);
        // With only revision 7 left there is no second entry, so the target falls back to 1, while
        // the next number still comes from the newest held revision: 7 + 1 = 8. The earlier card
        // is cancelled first, so the one checked is new.
        act([](Workspace& x, WorkspaceCx& cx) {
            cancel_dock_confirm(x, cx);
            helm_state(x).history.resize(1);
            apply_dock_overrides(x, cx);
        });
        EXPECT_EQ(std::get<HelmRollbackConfirm>(*pending()).revision, 1);
        EXPECT_EQ(std::get<HelmRollbackConfirm>(*pending()).next_revision, 8);
        // Emptied with `history_key` still set, the history counts as loaded and empty, so it is
        // not made again and the card uses 1 and 2. Resetting the key as well, as a later step
        // does, is what causes the history to be made.
        act([](Workspace& x, WorkspaceCx& cx) {
            cancel_dock_confirm(x, cx);
            helm_state(x).history.clear();
            apply_dock_overrides(x, cx);
        });
        EXPECT_EQ(std::get<HelmRollbackConfirm>(*pending()).revision, 1);
        EXPECT_EQ(std::get<HelmRollbackConfirm>(*pending()).next_revision, 2);
        // At start-up nothing is held yet: the selected release's history is made first,
        // so the card names the revisions of the row (REV 7) and not 1 and 2.
        act([](Workspace& x, WorkspaceCx& cx) {
            cancel_dock_confirm(x, cx);
            helm_state(x).history.clear();
            helm_state(x).history_key.reset();
            apply_dock_overrides(x, cx);
        });
        EXPECT_EQ(std::get<HelmRollbackConfirm>(*pending()).revision, 6);
        EXPECT_EQ(std::get<HelmRollbackConfirm>(*pending()).next_revision, 8);
        w.draw();
        EXPECT_EQ(w.text("kc-confirm-title"), "Roll back ingress-nginx to revision 6?");
        EXPECT_EQ(w.text("kc-confirm-detail"), "Revision 8 re-applies revision 6's chart, values and manifest.");
        const std::size_t toasts = read().toasts.toasts().size();
        act([](Workspace& x, WorkspaceCx& cx) {
            cancel_dock_confirm(x, cx);
            x.action_dialogs.all_read_only = true;
            apply_dock_overrides(x, cx);
        });
        EXPECT_FALSE(pending()) << "nothing in a read-only context";
        EXPECT_EQ(read().toasts.toasts().size(), toasts) << "not even the refusal's toast";
    }
    // Declared after the block above has ended, so the first override is gone before this one is
    // set and the two never overlap.
    ScopedEnv confirm("KELMO_KC_CONFIRM", "uninstall");
    act([](Workspace& x, WorkspaceCx& cx) {
        x.action_dialogs.all_read_only = false;
        apply_dock_overrides(x, cx);
    });
    ASSERT_TRUE(pending());
    EXPECT_EQ(std::get<HelmUninstallConfirm>(*pending()).release, "ingress-nginx");
}

TEST_F(HelmDemoActionsTest, ADeploymentSelectedInTheReleaseTabShowsItsOverview) {
    auto w = open_history();
    ASSERT_TRUE(w.find("kc-helm-rev#0"));
    // This counter moves when a history load starts, so an unchanged value at the end shows that
    // no load was begun for the Deployment, not even one whose result was dropped.
    const std::uint64_t loads_started = read().helm->history_generation;
    act([](Workspace& x, WorkspaceCx& cx) {
        x.set_view(cx, ResourceKind::Deployments);
        x.select_resource(cx, x.snapshot.rows(ResourceKind::Deployments).front().id);
        // Written straight to the field, past `select_inspector_tab`, to produce the mismatch on
        // purpose: a tab that belongs to releases with a Deployment selected. Drawing has to sort
        // it out.
        x.inspector_tab = kTabRelease;  // as left by the release row
        cx.notify();
    });
    // Two frames, so that a tab changed while the first is being drawn is also what the second one
    // shows.
    w.draw();
    w.draw();
    EXPECT_EQ(read().inspector_tab, kTabOverview);
    EXPECT_FALSE(w.find("kc-helm-History")) << "no release panel for a Deployment";
    EXPECT_EQ(read().helm->history_generation, loads_started) << "and no history load";
}

TEST_F(HelmDemoActionsTest, AnActionThatEndsWithoutAResultStillClosesTheCard) {
    [[maybe_unused]] auto w = open_history();
    act([](Workspace& x, WorkspaceCx& cx) {
        raise_dock_confirm(x, cx, HelmUninstallConfirm{"shop", "web", std::nullopt, "prod", false});
        // Set by hand because the card is not accepted here; this puts it in the state of a
        // running action. A busy card ignores Cancel, so if it stayed busy the user could not get
        // rid of it.
        dock_confirm(x).busy = true;
        // Both ends are local to this step. The receiver is moved into the waiting task, and the
        // sender is destroyed when the step returns, which ends the wait without a value.
        auto [tx, rx] = core::oneshot<HelmActionResult>();
        await_helm_action(cx, std::move(rx));
        // The sender goes without a word, as when the task is torn down.
    });
    t->run_until([&] { return !read().dock.confirm->busy; });
    EXPECT_FALSE(pending());
    EXPECT_EQ(last_toast(), "Helm action ended without a result");
}

// A release "web" in shop on the test API server, in a context of its own.
class HelmClusterActionsTest : public ActionEngineTest {
protected:
    // PATH holds nothing but the test's own bin directory, so a helm found through it can only be
    // the one `fake_helm` writes. The base set-up goes first because `dir_` is used here.
    void SetUp() override {
        ActionEngineTest::SetUp();
        path_ = std::make_unique<ScopedEnv>("PATH", (dir_ + "/bin").c_str());
        std::filesystem::create_directories(dir_ + "/bin");
    }
    // The reverse order of set-up: the base is torn down while PATH is still the test's, and only
    // then is PATH given back.
    void TearDown() override {
        ActionEngineTest::TearDown();
        path_.reset();
    }
    // Puts the revision on the server as the Secret Helm would keep it in. Tests that act on the
    // server need this as well as the held history, because the card reads the history while the
    // action works on what is stored.
    void store(int version, const std::string& status, Json hooks = Json::array()) {
        api_.add(*kube::release_secret(record(version, status, std::move(hooks)), {}));
    }
    // A helm that writes down its arguments and KUBECONFIG, then exits with `code`.
    void fake_helm(int code = 0) {
        // The script gets by with the PATH above: /bin/sh is named in full, and printf and echo
        // are built into the shell. Each argument goes on its own line, so one with a space would
        // still show as one. The stream is a temporary that closes at the end of its statement,
        // before the script is made executable and run. Each call overwrites the earlier output.
        const std::string p = dir_ + "/bin/helm";
        std::ofstream(p) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir_ << "/argv'\nprintf '%s' \"$KUBECONFIG\" > '"
                         << dir_ << "/kubeconfig'\necho 'Error: hook failed' >&2\nexit " << code << "\n";
        ::chmod(p.c_str(), 0755);
    }
    // A file that doesn't exist reads as an empty string, so if helm was never run the comparison
    // of its arguments fails instead of throwing.
    std::string file(const std::string& name) {
        std::ifstream in(dir_ + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The history held as the Release tab would hold it, then the card raised.
    void raise(gui::TestWindow& w, bool rollback, std::vector<kube::HelmRevision> history) {
        // The row's id and `history_key` get the same value, which marks the held history as
        // belonging to this row. The history is placed by hand, so it may differ from what `store`
        // put on the server. A rollback raised here goes to revision 3.
        act([&](Workspace& x, WorkspaceCx& cx) {
            auto& st = helm_state(x);
            st.history = std::move(history);
            st.history_key = "web-key";
            kube::ResourceRow r = row(ResourceKind::HelmReleases, "web", "shop");
            r.id = "web-key";
            if (rollback)
                ask_helm_rollback(x, cx, r, 3);
            else
                ask_helm_uninstall(x, cx, r);
        });
        w.draw();
    }
    // True once an action is completely over: the card was raised at some time, is no longer
    // pending and is not busy. Checking only one of the two flags would miss a card left half
    // closed.
    bool settled() { return read().dock.confirm && !read().dock.confirm->pending && !read().dock.confirm->busy; }
    std::unique_ptr<ScopedEnv> path_;
};

// Without hooks the program does the rollback itself, through the API. Success and failure both
// have to close the card; the second half keeps the server's state from the first, now with
// revisions 3, 5 and 6.
TEST_F(HelmClusterActionsTest, OurOwnRollbackThenAFailureBothReload) {
    store(3, "superseded");
    store(5, "deployed");
    auto w = open();
    const std::size_t loads_before = loads->loads.size();
    raise(w, true, {revision(5, "deployed"), revision(3, "superseded")});
    EXPECT_EQ(w.text("kc-confirm-detail"), "Revision 6 re-applies revision 3's chart, values and manifest.");
    // The new record's write is held back, so the action is surely still running at the cancel click.
    api_.delay("POST", "/api/v1/namespaces/shop/secrets", std::chrono::milliseconds(1500));
    w.click("kc-confirm-ok");
    EXPECT_TRUE(read().dock.confirm->busy);
    w.click("kc-confirm-cancel");
    EXPECT_TRUE(read().dock.confirm->pending) << "a running action cannot be dismissed";
    EXPECT_EQ(toast(1), "Rolled back web to revision 3");
    EXPECT_TRUE(settled());
    // The key is dropped so that the held history, which lacks revision 6, is not taken for
    // current and gets loaded again.
    EXPECT_FALSE(read().helm->history_key);
    EXPECT_GT(loads->loads.size(), loads_before) << "the snapshot reloads";
    EXPECT_TRUE(api_.object("v1", "Secret", "shop", "sh.helm.release.v1.web.v6"));

    raise(w, true, {revision(9, "deployed"), revision(3, "superseded")});
    // Replaces the card just raised with one for revision 7, which is neither held nor stored. The
    // failure therefore comes from the action's own lookup on the server, and its text reaches the
    // toast unchanged.
    act([](Workspace& x, WorkspaceCx& cx) {
        raise_dock_confirm(x, cx, HelmRollbackConfirm{"shop", "web", std::nullopt, 7, 10, x.current_context_name(), false});
        accept_dock_confirm(x, cx);
    });
    EXPECT_EQ(toast(2), "revision 7 of web not found");
    EXPECT_TRUE(settled());
}

// With hooks the work is left to helm. The tests read back the exact arguments and the kubeconfig
// path the script wrote down, for a rollback and for an uninstall.
TEST_F(HelmClusterActionsTest, HooksGoToHelmWithItsArguments) {
    store(3, "superseded", hook({"pre-rollback"}));
    store(5, "deployed", hook({"pre-delete"}));
    fake_helm();
    auto w = open();
    raise(w, true, {revision(5, "deployed"), revision(3, "superseded", hook({"pre-rollback"}))});
    EXPECT_EQ(w.text("kc-confirm-detail"), "Has pre-rollback hooks, so this runs helm rollback.");
    w.click("kc-confirm-ok");
    EXPECT_EQ(toast(1), "Rolled back web to revision 3 with helm (via helm)");
    // The revision follows the release name, and namespace and context are named outright, so helm
    // does not fall back on the kubeconfig's current context.
    EXPECT_EQ(file("argv"), "rollback\nweb\n3\n-n\nshop\n--kube-context\n" + context_ + "\n");
    EXPECT_EQ(file("kubeconfig"), dir_ + "/config");
    EXPECT_FALSE(api_.object("v1", "Secret", "shop", "sh.helm.release.v1.web.v6")) << "we wrote nothing ourselves";

    raise(w, false, {revision(5, "deployed", hook({"pre-delete"}))});
    EXPECT_EQ(w.text("kc-confirm-detail"), "Has pre-delete hooks, so this runs helm uninstall.");
    w.click("kc-confirm-ok");
    EXPECT_EQ(toast(2), "Uninstalled web with helm (via helm)");
    EXPECT_EQ(file("argv"), "uninstall\nweb\n-n\nshop\n--kube-context\n" + context_ + "\n");

    // Writes the script again, now with exit code 1. It prints the same line to stderr in both
    // forms, so the toasts above show that stderr is not reported on success, and this one that it
    // is on failure.
    fake_helm(1);
    raise(w, false, {revision(5, "deployed", hook({"pre-delete"}))});
    w.click("kc-confirm-ok");
    EXPECT_EQ(toast(3), "Error: hook failed");
    EXPECT_TRUE(settled());
}

TEST_F(HelmClusterActionsTest, WithoutHelmAReleaseWithHooksCannotBeConfirmed) {
    // The emptied PATH is not enough to hide helm, since the search also tries fixed places. On a
    // machine with one there, the card would be runnable and this test would have nothing to show.
    if (kube::find_helm_executable()) GTEST_SKIP() << "a helm is installed at a fixed path on this machine";
    store(3, "superseded", hook({"pre-rollback"}));
    store(5, "deployed");
    auto w = open();
    raise(w, true, {revision(5, "deployed"), revision(3, "superseded", hook({"pre-rollback"}))});
    EXPECT_EQ(w.text("kc-confirm-detail"), "Has pre-rollback hooks; install helm to run them.");
    w.click("kc-confirm-ok");
    EXPECT_FALSE(read().dock.confirm->busy) << "the button has no handler";
    EXPECT_TRUE(read().dock.confirm->pending);
    EXPECT_TRUE(read().toasts.toasts().empty());
    // helm gone between the frame and the click: the task says so.
    act([](Workspace& x, WorkspaceCx& cx) { accept_dock_confirm(x, cx); });
    EXPECT_EQ(toast(1), "helm is not installed");
    EXPECT_TRUE(settled());
}

TEST_F(HelmClusterActionsTest, OurOwnUninstallRemovesTheStorage) {
    store(4, "superseded");
    store(5, "deployed");
    // The manifest of revision 5 names exactly this ConfigMap, so it has to be on the server for
    // its removal to be seen. None is added for revision 4: just the Secret of that older revision
    // is expected to go.
    api_.add({{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", {{"name", "web-v5"}, {"namespace", "shop"}}}});
    auto w = open();
    raise(w, false, {revision(5, "deployed"), revision(4, "superseded")});
    w.click("kc-confirm-ok");
    EXPECT_EQ(toast(1), "Uninstalled web");
    EXPECT_FALSE(api_.object("v1", "ConfigMap", "shop", "web-v5"));
    EXPECT_FALSE(api_.object("v1", "Secret", "shop", "sh.helm.release.v1.web.v5"));
    EXPECT_FALSE(api_.object("v1", "Secret", "shop", "sh.helm.release.v1.web.v4"));
}


// A release on the test API server, loaded by the program's own loader: a
// rollback from its History reloads the cluster, the new revision's row
// takes the old one's place (and the selection with it), and the table still
// reads its chart, app version and revision.
class HelmServerTableTest : public ServerWorkspaceTest {};

TEST_F(HelmServerTableTest, TheTableKeepsItsColumnsAfterARollback) {
    // Gives each revision an app version of its own, 2.0.3 and 2.0.5, so the table shows whose
    // chart is in use after the rollback.
    for (int v : {3, 5}) {
        Json r = record(v, v == 5 ? "deployed" : "superseded");
        r["chart"]["metadata"]["appVersion"] = "2.0." + std::to_string(v);
        api.add(*kube::release_secret(r, {}));
    }
    auto w = open({1440, 900});
    ASSERT_TRUE(pump_until([&] { return !read().loading && !read().snapshot.rows(ResourceKind::HelmReleases).empty(); }));
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::HelmReleases); });
    // Returns a copy of the first row's cells, so a result stays valid when a reload replaces the
    // snapshot. There must be at least one row.
    const auto cells = [&] { return read().snapshot.rows(ResourceKind::HelmReleases).front().cells; };
    EXPECT_EQ(cells().at(0), "web-1.0.5");
    const std::string id = read().snapshot.rows(ResourceKind::HelmReleases).front().id;
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.select_resource(cx, id);
        helm_state(x).section = HelmSection::History;
        x.select_inspector_tab(cx, kTabRelease);
    });
    ASSERT_TRUE(pump_until([&] { return read().helm && !read().helm->history_loading && read().helm->history.size() == 2; }));
    t->advance(milliseconds(400));
    w.draw();
    ASSERT_TRUE(w.find("kc-helm-rollback#1")) << w.dump();
    w.click("kc-helm-rollback#1");
    t->advance(milliseconds(400));
    w.draw();
    ASSERT_TRUE(w.find("kc-confirm-ok")) << w.dump();
    w.click("kc-confirm-ok");
    // The size is tested before `cells` is called, which keeps it from reading the first row of an
    // empty list while the reload is under way. REV 6 is 5 + 1.
    ASSERT_TRUE(pump_until([&] { return read().snapshot.rows(ResourceKind::HelmReleases).size() == 1 && cells().at(2) == "6"; }));
    t->advance(milliseconds(400));
    w.draw();
    // Revision 6 carries revision 3's chart, so the cells go back to web-1.0.3 and 2.0.3 while REV
    // goes up. The fifth cell is compared with itself because it is an age that depends on when
    // the test runs; in effect this checks the other four and that there are five.
    EXPECT_EQ(cells(), (std::vector<std::string>{"web-1.0.3", "2.0.3", "6", "deployed", cells().at(4)}));
    ASSERT_TRUE(read().selected_resource());
    EXPECT_EQ(read().selected_resource()->cells.at(2), "6");
    // With the inspector closed the table has the width for every column.
    act([](Workspace& x, WorkspaceCx& cx) { x.clear_selection(cx); });
    t->advance(milliseconds(400));
    w.draw();
    for (const char* text : {"CHART", "APP VERSION", "REV", "web-1.0.3", "2.0.3", "6"}) EXPECT_TRUE(w.has_text(text)) << text << w.dump();
}

}  // namespace
}  // namespace kelmo::app::test
