// What a new workspace chooses from its contexts, settings and start-up switches.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

// Opens workspaces from chosen contexts, saved settings and environment variables and checks the
// state they come up in. These inputs are read while the workspace is created, so a test puts them
// in place before it calls open() and then looks at the result through read(). The table covers
// single choices and which source wins when two disagree; the separate tests cover what needs its
// own context list, a popout target, several windows or input events. Events sent to a live
// workspace are checked only after run_until_parked().
struct StartCase {
    const char* name;
    // Variables set while the workspace opens. They outrank the settings even when their value is
    // unusable: KELMO_VIEW=foo with start_view "nodes" opens Overview, not Nodes.
    std::vector<std::pair<const char*, const char*>> env;
    const char* settings = nullptr;  // the "settings" record of app-prefs.json
    // The defaults from here on describe a start with no variables and no settings. Rows are
    // positional and stop at the last field that differs, so a field inserted in the middle would
    // shift the values of the longer rows.
    std::size_t context = 0;
    ResourceKind view = ResourceKind::Overview;
    // Kube-only beats SSH wherever both are asked for: KELMO_APP_MODE=ssh with "kube_only":true in
    // the settings still expects false here.
    bool ssh = false;
    bool kube_only = false;
    // True when the environment imposed kube-only, false when it came from the settings, so the
    // two rows with kube_only true from these sources differ only here.
    bool fixed = false;
    // Expected label in its display spelling; the variable matches without regard to case, so
    // "NODE" on the pods view gives "Node".
    const char* group_by = "None";
    // Number of contexts in the mesh. Unknown names are dropped and repeats count once:
    // "staging,demo,nope" gives 2 and opens staging, while "staging,staging" leaves a single
    // context, which is no mesh, so it gives 0 and the current context opens.
    std::size_t mesh = 0;
    bool loading = true;
};

class WorkspaceStart : public WorkspaceTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(WorkspaceStart, Chooses) {
    const StartCase& c = GetParam();
    // The record is spliced in as raw JSON, so it must be a complete object; null writes no
    // preferences at all.
    if (c.settings) put(prefs(), std::string(R"({"settings":)") + c.settings + "}");
    // The overrides are kept in a vector so that they outlive the loop; a ScopedEnv local to the
    // loop body would be undone before open() reads the variable.
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (auto [k, v] : c.env) env.push_back(std::make_unique<ScopedEnv>(k, v));
    open({1440, 900}, std::nullopt, false);
    const Workspace& w = read();
    EXPECT_EQ(w.context_index, c.context);
    EXPECT_EQ(w.view, c.view);
    EXPECT_EQ(w.ssh_mode, c.ssh);
    EXPECT_EQ(w.kube_only, c.kube_only);
    EXPECT_EQ(w.kube_only_fixed, c.fixed);
    EXPECT_EQ(w.group_by_label, c.group_by);
    EXPECT_EQ(w.mesh_contexts.size(), c.mesh);
    EXPECT_EQ(w.loading, c.loading);
}

// Contexts: prod (current), staging, the demo context.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkspaceStart,
    ::testing::Values(
        StartCase{"current_context", {}},
        StartCase{"named_context", {{"KELMO_CONTEXT", "staging"}}, nullptr, 1},
        StartCase{"unknown_context_is_first", {{"KELMO_CONTEXT", "nope"}}, nullptr, 0},
        StartCase{"demo_context", {{"KELMO_CONTEXT", "demo"}}, nullptr, 2, ResourceKind::Overview, false, false, false,
                  "None", 0, false},
        StartCase{"view_override", {{"KELMO_VIEW", "pods"}}, R"({"start_view":"nodes"})", 0, ResourceKind::Pods},
        StartCase{"unknown_view_is_overview", {{"KELMO_VIEW", "foo"}}, R"({"start_view":"nodes"})"},
        StartCase{"start_view", {}, R"({"start_view":"services"})", 0, ResourceKind::Services},
        StartCase{"page_view", {{"KELMO_VIEW", "rbac"}}, nullptr, 0, ResourceKind::Permissions},
        StartCase{"kube_only_env", {{"KELMO_KUBE_ONLY", "true"}}, R"({"launch_mode":"ssh"})", 0,
                  ResourceKind::Overview, false, true, true},
        StartCase{"kube_only_upper_case_ignored", {{"KELMO_KUBE_ONLY", "TRUE"}}, R"({"launch_mode":"ssh"})", 0,
                  ResourceKind::Overview, true},
        StartCase{"app_mode_kube_wins", {{"KELMO_APP_MODE", "kube"}}, R"({"launch_mode":"last","last_ssh":true})",
                  0, ResourceKind::Overview, false, true, true},
        StartCase{"app_mode_other_is_kubernetes", {{"KELMO_APP_MODE", "SSH"}}, R"({"launch_mode":"ssh"})"},
        StartCase{"app_mode_ssh", {{"KELMO_APP_MODE", "ssh"}}, nullptr, 0, ResourceKind::Overview, true},
        StartCase{"last_mode_ssh", {}, R"({"launch_mode":"last","last_ssh":true})", 0, ResourceKind::Overview, true},
        StartCase{"settings_kube_only_not_fixed", {{"KELMO_APP_MODE", "ssh"}}, R"({"kube_only":true})", 0,
                  ResourceKind::Overview, false, true, false},
        StartCase{"group_by_word", {{"KELMO_GROUP_BY", "namespace"}}, nullptr, 0, ResourceKind::Overview, false,
                  false, false, "Namespace"},
        StartCase{"group_by_label_of_first_view", {{"KELMO_VIEW", "pods"}, {"KELMO_GROUP_BY", "NODE"}}, nullptr, 0,
                  ResourceKind::Pods, false, false, false, "Node"},
        // Without KELMO_VIEW the label is looked up among the overview's choices.
        StartCase{"group_by_label_before_start_view", {{"KELMO_GROUP_BY", "Node"}}, R"({"start_view":"pods"})", 0,
                  ResourceKind::Pods},
        StartCase{"mesh", {{"KELMO_MESH", "staging,demo,nope"}}, nullptr, 1, ResourceKind::Overview, false, false,
                  false, "None", 2},
        StartCase{"mesh_one_context_twice", {{"KELMO_MESH", "staging,staging"}}, nullptr, 0},
        StartCase{"mesh_from_settings", {}, R"({"mesh_contexts":["prod","staging"]})", 0, ResourceKind::Overview,
                  false, false, false, "None", 2},
        StartCase{"settings_mesh_ignored_with_context", {{"KELMO_CONTEXT", "staging"}},
                  R"({"mesh_contexts":["prod","staging"]})", 1},
        // A value that is no text counts as absent: the settings' mesh holds.
        StartCase{"mesh_not_unicode_is_absent", {{"KELMO_MESH", "\xff,staging"}},
                  R"({"mesh_contexts":["prod","staging"]})", 0, ResourceKind::Overview, false, false, false, "None",
                  2}),
    [](const auto& info) { return std::string(info.param.name); });

// The demo is the only entry, so creation itself has to supply the rows and the usage history; no
// load is started that could bring them later.
TEST_F(WorkspaceTest, WithoutKubeconfigOpensOnTheSeededDemoCluster) {
    contexts = {kube::demo_context(true)};
    open();
    const Workspace& w = read();
    EXPECT_FALSE(w.loading);
    EXPECT_FALSE(w.snapshot.rows(ResourceKind::Pods).empty());
    EXPECT_EQ(w.usage_samples.size(), 19u);
    EXPECT_TRUE(loads->loads.empty()) << "the demo cluster is never loaded in the background";
}

// The list puts the current context first; a name that matches nothing still opens the
// first context by name, not the current one.
TEST_F(WorkspaceTest, UnknownContextNameOpensTheFirstContextByName) {
    // zeta is current and so takes index 0, followed by Beta and alpha in byte order. The first
    // name must differ from the current context here: in the table's unknown-name row prod is
    // both, and either rule would give index 0.
    contexts = {context_named("zeta", true), context_named("Beta"), context_named("alpha"), kube::demo_context(false)};
    ScopedEnv ctx("KELMO_CONTEXT", "nosuch");
    open();
    EXPECT_EQ(read().context_index, 1u);  // "Beta": upper case sorts first
    // Stops the test before loads[0] is read from an empty list.
    ASSERT_EQ(loads->loads.size(), 1u);
    EXPECT_EQ(loads->loads[0].context, "Beta");
}

// With a real context present the fallback passes over the demo, although "kelmo-demo" sorts
// before "prod"; only when the demo stands alone does an unknown name end there, again without a
// load.
TEST_F(WorkspaceTest, UnknownContextNameWithOnlyTheDemoOpensTheDemo) {
    contexts = {kube::demo_context(true)};
    ScopedEnv ctx("KELMO_CONTEXT", "nosuch");
    open();
    EXPECT_EQ(read().context_index, 0u);
    EXPECT_FALSE(read().loading);
    EXPECT_TRUE(loads->loads.empty());
}

// The requested load is recorded and no snapshot is delivered in this test, so both flags are
// still raised when they are read.
TEST_F(WorkspaceTest, StartLoadsTheRealContext) {
    open();
    ASSERT_EQ(loads->loads.size(), 1u);
    EXPECT_EQ(loads->loads[0].context, "prod");
    EXPECT_TRUE(read().loading);
    EXPECT_TRUE(read().refresh_in_flight);
}

TEST_F(WorkspaceTest, SettingsChoices) {
    // Values out of range are adjusted, not refused: a zoom of 2.0 comes back as 1.6, while a page
    // size of 25 is taken as it is.
    put(prefs(), R"({"settings":{"zoom":2.0,"page_size":25,"log_tail":250,"sidebar_at_launch":false}})");
    ScopedEnv filter("KELMO_FILTER", "app=web");
    ScopedEnv query("KELMO_PALETTE_QUERY", "pods");
    ScopedEnv palette("KELMO_PALETTE", "1");
    open();
    const Workspace& w = read();
    EXPECT_FLOAT_EQ(w.zoom, 1.6f);
    EXPECT_EQ(w.page_size, 25u);
    EXPECT_EQ(w.dock.logs.tail, LogTail::Lines500) << "250 lines is no step: 500";
    EXPECT_FALSE(w.sidebar_visible);
    EXPECT_EQ(w.filter_text, "app=web");
    EXPECT_EQ(w.palette_query, "pods");
    // A query given by the environment counts as one change, just as one typed edit does in
    // InputListeners.
    EXPECT_EQ(w.palette_query_generation, 1u);
    EXPECT_TRUE(w.palette_open);
}

TEST_F(WorkspaceTest, PopoutStart) {
    // Present only to be overruled: the same launch mode opens an ordinary window in SSH mode, but
    // a popout shows a Kubernetes object.
    put(prefs(), R"({"settings":{"launch_mode":"ssh"}})");
    PopoutTarget target;
    target.view = ResourceKind::Pods;
    target.tab = 2;
    target.context = "kelmo-demo (sandbox)";
    target.name = "web-1";
    open({680, 920}, target);
    const Workspace& w = read();
    EXPECT_FALSE(w.ssh_mode);
    EXPECT_FALSE(w.sidebar_visible);
    EXPECT_EQ(w.view, ResourceKind::Pods);
    EXPECT_EQ(w.inspector_tab, 2);
    // The target's context is found by name and wins over the current one, prod at index 0.
    EXPECT_EQ(w.context_index, 2u);
    EXPECT_FALSE(w.loading) << "a demo target gets the demo snapshot at once";
    // The key is the target's name as given; nothing here checks that the demo snapshot has such a
    // row.
    EXPECT_EQ(w.selected_key, "web-1");
}

// The text lands both in the state and in the visible input, and is parsed into a question at
// once: the first word of "get pods" becomes the verb.
TEST_F(WorkspaceTest, PopoutAnswersTheStartUpQuestionToo) {
    ScopedEnv cani("KELMO_CANI", "get pods");
    PopoutTarget target;
    target.view = ResourceKind::Pods;
    target.context = "kelmo-demo (sandbox)";
    target.name = "web-1";
    open({680, 920}, target);
    EXPECT_EQ(read().kb.can_i_text, "get pods");
    EXPECT_EQ(read().access_query_input.read().content(), "get pods");
    ASSERT_TRUE(read().kb.access_check) << "the question is asked";
    EXPECT_EQ(read().kb.access_check->question.verb, "get");
}

// Two sources make a context read-only: a record global to the app, looked up at each call, and
// KELMO_READ_ONLY, which each workspace takes in when it is created.
TEST_F(WorkspaceTest, ReadOnlySwitchesAreOneRecordForEveryWindow) {
    open();
    // Opened directly on the test app and not through open(), so read() keeps showing the first
    // window while a second workspace shares the record.
    auto second = t->open_window({800, 600}, [&](gui::Window& window, gui::App& app) {
        return gui::AnyView(app.new_entity<Workspace>([&](gui::Context<Workspace>& cx) {
            return Workspace::create(window, cx, WorkspaceInit{std::nullopt, std::nullopt, false, deps()});
        }));
    });
    (void)second;
    gui::App& app = t->app();
    EXPECT_FALSE(read().is_read_only(app, "prod"));
    // Changes the global only and touches no workspace, so the next check passes only if
    // is_read_only looks at the shared record and not at a copy of its own.
    app.update_global<ReadOnlySwitches>([](ReadOnlySwitches& s, gui::App&) { s.prefs.set_context("prod", true); });
    EXPECT_TRUE(read().is_read_only(app, "prod")) << "a switch flipped elsewhere holds in this window at once";
    EXPECT_FALSE(read().is_read_only(app, "staging"));

    // Set after the first two windows exist and still set at the last check, which therefore shows
    // that an open window does not read the variable again.
    ScopedEnv all("KELMO_READ_ONLY", "1");
    auto third = t->open_window({800, 600}, [&](gui::Window& window, gui::App& a) {
        return gui::AnyView(a.new_entity<Workspace>([&](gui::Context<Workspace>& cx) {
            auto w = Workspace::create(window, cx, WorkspaceInit{std::nullopt, std::nullopt, false, deps()});
            // Checked inside the builder because read() does not reach this third workspace.
            EXPECT_TRUE(w.is_read_only(a, "staging"));
            return w;
        }));
    });
    (void)third;
    EXPECT_FALSE(read().is_read_only(app, "staging")) << "KELMO_READ_ONLY holds for the window built with it";
}

}  // namespace
}  // namespace kelmo::app::test

namespace kelmo::app::test {
namespace {

TEST_F(WorkspaceTest, PodsViewShowsTheDemoTableAndInspectSelects) {
    contexts = {kube::demo_context(true)};
    ScopedEnv view("KELMO_VIEW", "pods");
    // The index counts from zero and may carry a plus sign, so "+2" selects rows[2]; the tab name
    // "logs" likewise becomes tab number 2.
    ScopedEnv inspect("KELMO_INSPECT", "+2");
    ScopedEnv tab("KELMO_TAB", "logs");
    auto w = open();
    const auto rows = read().visible_rows();
    // Guards rows[2] below, which needs at least three rows.
    ASSERT_GT(rows.size(), 2u);
    EXPECT_TRUE(w.has_text(rows[0]->name)) << w.dump();
    EXPECT_EQ(read().selected_key, rows[2]->id) << "the third visible row";
    EXPECT_EQ(read().inspector_tab, 2);
}

// The index counts the view's rows as the window opens, before the start-up filter.
TEST_F(WorkspaceTest, InspectCountsTheRowsBeforeTheFilter) {
    contexts = {kube::demo_context(true)};
    ScopedEnv view("KELMO_VIEW", "pods");
    // This first window only supplies the reference rows; the second open() below is the one under
    // test.
    open();
    const auto unfiltered = read().visible_rows();
    ASSERT_GT(unfiltered.size(), 3u);
    // Copied into strings, so the later comparisons do not depend on rows of a workspace that
    // read() no longer shows.
    const std::string first = unfiltered[0]->id;
    const std::string later = unfiltered[3]->name;
    ASSERT_EQ(later.find(unfiltered[0]->name), std::string::npos);
    ScopedEnv filter("KELMO_FILTER", later.c_str());
    // Counted after the filter, index 0 would be the first row matching `later`; counted before
    // it, it is `first`.
    ScopedEnv inspect("KELMO_INSPECT", "0");
    open();
    EXPECT_EQ(read().filter_text, later);
    EXPECT_EQ(read().selected_key, first);
}

TEST_F(WorkspaceTest, InspectIgnoresWhatIsNoIndex) {
    contexts = {kube::demo_context(true)};
    ScopedEnv view("KELMO_VIEW", "pods");
    // One value for each way to fail: trailing characters, a negative number, and an index past
    // the last row. The last selects nothing instead of being cut down to the final row.
    for (const char* bad : {"2x", "-1", "100000"}) {
        ScopedEnv inspect("KELMO_INSPECT", bad);
        open();
        EXPECT_FALSE(read().selected_key) << bad;
    }
}

}  // namespace
}  // namespace kelmo::app::test

namespace kelmo::app::test {
namespace {

// Short resource names are accepted with or without the "api:" prefix: "api:svc" opens Services
// and "sts" roots the X-ray at StatefulSets.
TEST_F(WorkspaceTest, ClusterBrowserAndUpdaterOverrides) {
    contexts = {kube::demo_context(true)};
    ScopedEnv view("KELMO_VIEW", "api:svc");
    ScopedEnv xray("KELMO_XRAY", "sts");
    ScopedEnv checks("KELMO_CHECKS", "warn");
    // One value sets two things: the focus, split at the slash into namespace and name, and the
    // listing of roles.
    ScopedEnv rbac("KELMO_RBAC", "role:kube-system/admin");
    ScopedEnv updates("KELMO_NO_UPDATES", "");
    open();
    const Workspace& w = read();
    EXPECT_EQ(w.view, kube::ResourceKind::Services) << "a typed name opens its view";
    EXPECT_EQ(w.kb.xray_root, kube::ResourceKind::StatefulSets);
    EXPECT_EQ(w.kb.checks_severity, 1);
    ASSERT_TRUE(w.kb.permissions_focus);
    EXPECT_EQ(w.kb.permissions_focus->ns, "kube-system");
    EXPECT_EQ(w.kb.permissions_focus->name, "admin");
    EXPECT_TRUE(w.kb.roles_listing);
    EXPECT_FALSE(w.updater.enabled) << "KELMO_NO_UPDATES present, even empty";
    EXPECT_FALSE(w.kb.api_resources.empty()) << "the demo context uses the built-in catalogue";
}

// Only a kind of objects roots the X-ray's trees: a page's name, or a name of
// no built-in kind, leaves the root where it was (Deployments).
TEST_F(WorkspaceTest, TheXrayRootIsAKindOfObjectsOnly) {
    contexts = {kube::demo_context(true)};
    for (const auto& [value, root] : {std::pair{"xray", kube::ResourceKind::Deployments},
                                      std::pair{"overview", kube::ResourceKind::Deployments},
                                      std::pair{"checks", kube::ResourceKind::Deployments},
                                      std::pair{"widgets", kube::ResourceKind::Deployments},
                                      std::pair{"po", kube::ResourceKind::Pods},
                                      std::pair{"cm", kube::ResourceKind::ConfigMaps}}) {
        ScopedEnv xray("KELMO_XRAY", value);
        open();
        EXPECT_EQ(read().kb.xray_root, root) << value;
        // Each round starts from a fresh app, so a root chosen in one cannot carry over to the
        // next. The workspace handle is dropped before the app its entity lives in.
        ws = {};
        t.reset();
    }
}

// The part before the colon picks the kind and the rest is [namespace/]name. The focus and
// roles_listing are separate results, so a role value can switch the listing on as well.
TEST(PermissionsFocus, Parse) {
    using Kind = PermissionsFocus::Kind;
    EXPECT_EQ(parse_permissions_focus("sa:ci/deployer").focus, (PermissionsFocus{Kind::ServiceAccount, "ci", "deployer"}));
    // Without a slash the namespace stays absent; no default namespace is filled in.
    EXPECT_EQ(parse_permissions_focus("sa:deployer").focus,
              (PermissionsFocus{Kind::ServiceAccount, std::nullopt, "deployer"}));
    EXPECT_EQ(parse_permissions_focus("you").focus->kind, Kind::You);
    // An empty name after a known kind is still a focus, unlike the unknown kind below, which
    // gives none.
    EXPECT_EQ(parse_permissions_focus("group:").focus, (PermissionsFocus{Kind::Group, std::nullopt, ""}));
    EXPECT_FALSE(parse_permissions_focus("team:x").focus) << "an unknown kind clears the focus";
    EXPECT_TRUE(parse_permissions_focus("clusterrole:view").roles_listing);
}

TEST(UpdaterOptions, FromEnv) {
    // A null value removes the variable. Setting it to "" would not do, because its mere presence
    // turns the updater off, and one inherited from the developer's shell would break the enabled
    // check.
    ScopedEnv none("KELMO_NO_UPDATES", nullptr);
    {
        // Here an empty value counts as absent and the default feed is used, the opposite of
        // KELMO_NO_UPDATES. The block ends this override before the next one is set.
        ScopedEnv feed("KELMO_UPDATE_FEED", "");
        EXPECT_EQ(update_options_from_env(false).feed_url, kDefaultUpdateFeed);
        EXPECT_TRUE(update_options_from_env(false).enabled);
        EXPECT_FALSE(update_options_from_env(true).enabled) << "snapshot mode";
    }
    ScopedEnv feed("KELMO_UPDATE_FEED", "https://example.test/latest.json");
    EXPECT_EQ(update_options_from_env(false).feed_url, "https://example.test/latest.json");
}

}  // namespace
}  // namespace kelmo::app::test

namespace kelmo::app::test {
namespace {

using ui::input::InputChanged;
using ui::input::InputClearRequested;
using ui::input::KelmoInput;

// Emits in the input's own name, so the workspace's listeners run as they would for a real edit.
// Only the event is sent and the input's content is not set, and the listeners' effects are
// checked after run_until_parked().
void emit_from(const gui::Entity<KelmoInput>& input, auto event) {
    input.update([&](KelmoInput&, KelmoInput::Cx& icx) { icx.emit(std::move(event)); });
}

TEST_F(WorkspaceTest, InputListeners) {
    ScopedEnv filter("KELMO_FILTER", "web");
    open();
    EXPECT_EQ(read().filter_input.read().content(), "web") << "KELMO_FILTER is written into the input";
    EXPECT_EQ(read().filter_input.read().placeholder(), "Filter resources\u2026");

    // The event is a request only: the workspace's listener has to empty both its own filter text
    // and the input, or the two would disagree.
    emit_from(read().filter_input, InputClearRequested{});
    t->run_until_parked();
    EXPECT_EQ(read().filter_text, "");
    EXPECT_EQ(read().filter_input.read().content(), "") << "Escape empties both";

    // The selection starts at 4 so that its return to 0 is visible, and the palette starts open so
    // that the later clear request has something to close.
    act([](Workspace& w, auto&) {
        w.palette_open = true;
        w.palette_selection = 4;
    });
    emit_from(read().palette_input, InputChanged{"po"});
    t->run_until_parked();
    EXPECT_EQ(read().palette_query, "po");
    EXPECT_EQ(read().palette_query_generation, 1u);
    EXPECT_EQ(read().palette_selection, 0u) << "typing puts the selection back on the first entry";
    // In the palette the same request closes it, whereas in the resource filter it empties the
    // text.
    emit_from(read().palette_input, InputClearRequested{});
    t->run_until_parked();
    EXPECT_FALSE(read().palette_open);

    emit_from(read().logs_filter_input, InputChanged{"error"});
    t->run_until_parked();
    EXPECT_EQ(read().logs_filter_text, "error");
}

}  // namespace
}  // namespace kelmo::app::test
