// A release the real helm program installed on the test API server, seen in
// the Release tab (row, values, manifest, history) and rolled back from its
// History: by helm when the chart has rollback hooks ("… (via helm)"), by us
// when it has none; helm's own history agrees afterwards. A chart with delete
// hooks is uninstalled by helm, one without them by us.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/dock/dock_confirm.h"
#include "app/kc/helm/helm_actions.h"
#include "app/kc/helm/helm_state.h"
#include "app/workspace/inspector_state.h"
#include "../workspace/action_engine_fixture.h"
#include "kube/helm_release.h"
#include "kube/helm_rows.h"
#include "support/helm_peer.h"
#include "support/kubectl_run.h"

namespace kelmo::app::test {
namespace {

using Json = nlohmann::ordered_json;
using kube::ResourceKind;
using std::chrono::milliseconds;

// The release is "cart": the fixture's cluster already has a Deployment "web" in shop.
class HelmPeerActionsTest : public ActionEngineTest {
protected:
    // GTEST_SKIP returns from SetUp at once, so on a machine without helm the kubectl lookup, the
    // PATH override and the test body are all passed over. TearDown still runs then, with
    // helm_env_ empty.
    void SetUp() override {
        ActionEngineTest::SetUp();
        helm_ = kelmo::test::find_test_helm();
        if (!helm_) GTEST_SKIP() << kelmo::test::kNoHelm;
        kubectl_ = kelmo::test::find_kubectl();  // before PATH holds only our helm
        // Our fallback finds helm on PATH; helm keeps its files in the test's folder.
        std::filesystem::create_directories(dir_ + "/bin");
        std::filesystem::create_symlink(*helm_, dir_ + "/bin/helm");
        // The folder replaces PATH instead of being put in front of it, so a lookup by name in
        // this process can find no helm but the linked one. The override lives in helm_env_
        // because a local one would end with SetUp.
        helm_env_.push_back(std::make_unique<ScopedEnv>("PATH", (dir_ + "/bin").c_str()));
        // HOME is left out and keeps the value it has at this point; the other pairs are set for
        // the whole process until TearDown.
        for (const auto& [name, value] : kelmo::test::helm_peer_env(dir_))
            if (name != "HOME") helm_env_.push_back(std::make_unique<ScopedEnv>(name.c_str(), value.c_str()));
    }
    // The base fixture is torn down while PATH and the helm variables still hold; the overrides
    // are dropped after it.
    void TearDown() override {
        ActionEngineTest::TearDown();
        helm_env_.clear();
    }
    // Takes the arguments by value and appends the namespace and context, so the subcommand stays
    // first: {"list", "-o", "json"} runs as list -o json -n shop --kube-context followed by the
    // fixture's context.
    kelmo::test::HelmRun helm(std::vector<std::string> args) {
        args.insert(args.end(), {"-n", "shop", "--kube-context", context_});
        return kelmo::test::run_helm_peer(*helm_, dir_ + "/config", dir_, args);
    }
    // With upgrade --install the first call creates revision 1 and each later call adds one, so
    // two calls leave revisions 1 and 2. The ASSERT ends this helper, not the test that called it.
    void install(const std::string& chart, std::vector<std::string> more = {}) {
        std::vector<std::string> args{"upgrade", "--install", "cart", chart, "--disable-openapi-validation"};
        args.insert(args.end(), more.begin(), more.end());
        auto r = helm(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    // helm's history as (revision, status, description).
    std::vector<std::tuple<int, std::string, std::string>> history() {
        auto r = helm({"history", "cart", "-o", "json"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::tuple<int, std::string, std::string>> out;
        // A field missing from helm's output becomes 0 or an empty string, which shows up as a
        // difference from the expected list. The order is kept too: the tests compare whole
        // vectors, oldest revision first.
        for (const auto& h : Json::parse(r.out, nullptr, false))
            out.emplace_back(h.value("revision", 0), h.value("status", ""), h.value("description", ""));
        return out;
    }
    // The snapshot's Helm rows from the Secrets helm wrote, then cart's History in the Release tab.
    gui::TestWindow open_history(int revisions) {
        std::vector<Json> secrets;
        // Revisions count from 1, so open_history(2) reads the Secrets of revisions 1 and 2. One
        // that is not found is skipped.
        for (int v = 1; v <= revisions; ++v)
            if (auto s = api_.object("v1", "Secret", "shop", kube::release_secret_name("cart", v))) secrets.push_back(*s);
        kube::ClusterSnapshot snap;
        snap.summary.context = context_;
        // The Secrets of one release fold into a single row: two revisions give one row whose
        // revision cell is "2".
        snap.lists[ResourceKind::HelmReleases] = kube::helm_release_rows(secrets);
        auto w = open();
        loads->send(0, snap);
        t->advance(milliseconds(100));
        act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::HelmReleases); });
        const auto& rows = read().snapshot.rows(ResourceKind::HelmReleases);
        // ASSERT macros need a function returning void and this one returns the window, so the
        // size is checked with EXPECT and the early return keeps rows[0] from being read on an
        // empty list.
        EXPECT_EQ(rows.size(), 1u);
        if (rows.size() != 1) return w;
        // The age cell is compared with the row's own age field, so the check does not depend on
        // how long the install took.
        EXPECT_EQ(rows[0].cells, (std::vector<std::string>{"web-0.1.0", "\u2014", std::to_string(revisions), "deployed",
                                                           rows[0].age}));
        const std::string id = rows[0].id;
        act([&](Workspace& x, WorkspaceCx& cx) {
            x.select_resource(cx, id);
            // The section is chosen before the tab is selected, so the tab comes up on History.
            helm_state(x).section = HelmSection::History;
            x.select_inspector_tab(cx, kTabRelease);
        });
        t->advance(milliseconds(400));
        // The history comes from the test API server, so advancing the clock is not enough and the
        // test waits for the load to end. The first half of the condition covers the time before
        // the Helm state exists.
        EXPECT_TRUE(t->run_until([&] { return read().helm && !read().helm->history_loading; }));
        w.draw();
        return w;
    }

    std::optional<std::string> helm_, kubectl_;
    std::vector<std::unique_ptr<ScopedEnv>> helm_env_;
};

TEST_F(HelmPeerActionsTest, AChartWithHooksRollsBackAndUninstallsThroughHelm) {
    kelmo::test::TestChart chart;
    // Each event steers one half of the test: pre-rollback sends the rollback to helm, pre-delete
    // the uninstall.
    chart.hook_events = {"pre-rollback", "pre-delete"};
    const auto folder = kelmo::test::write_test_chart(dir_, chart);
    install(folder);
    install(folder, {"--set", "replicas=3"});
    auto w = open_history(2);
    ASSERT_EQ(read().helm->history.size(), 2u) << w.dump();
    // The number after # is the row's position with the newest revision first, counted from 0:
    // with two revisions, #0 is revision 2 and #1 is revision 1.
    EXPECT_TRUE(w.find("kc-helm-rev#1"));
    EXPECT_FALSE(w.find("kc-helm-rollback#0")) << "no rollback to the current revision";
    w.click("kc-helm-rollback#1");
    EXPECT_EQ(w.text("kc-confirm-detail"), "Has pre-rollback hooks, so this runs helm rollback.");
    w.click("kc-confirm-ok");
    EXPECT_EQ(toast(1), "Rolled back cart to revision 1 with helm (via helm)");
    using H = std::tuple<int, std::string, std::string>;
    // A rollback adds a revision and does not revive the old one: revision 1 stays superseded, and
    // its content is deployed again as revision 3.
    EXPECT_EQ(history(), (std::vector<H>{{1, "superseded", "Install complete"},
                                         {2, "superseded", "Upgrade complete"},
                                         {3, "deployed", "Rollback to 1"}}));
    EXPECT_TRUE(api_.object("v1", "ConfigMap", "shop", "cart-hook")) << "helm ran the hook";

    // The inspector's actions popover raises the uninstall card: the stored record's pre-delete hook sends it to helm.
    act([](Workspace& x, WorkspaceCx& cx) {
        x.open_popover = OpenPopover::InspectorActions;
        cx.notify();
    });
    w.draw();
    w.click("kc-helm-uninstall");
    w.draw();
    EXPECT_EQ(w.text("kc-confirm-title"), "Uninstall cart?");
    w.click("kc-confirm-ok");
    EXPECT_EQ(toast(2), "Uninstalled cart with helm (via helm)");
    EXPECT_FALSE(api_.object("apps/v1", "Deployment", "shop", "cart"));
    auto list = helm({"list", "-o", "json"});
    // Unreadable output parses to a discarded value, which does not equal an empty array, so this
    // passes just when helm really lists no release in the namespace.
    EXPECT_EQ(Json::parse(list.out, nullptr, false), Json::array()) << list.err;
}

TEST_F(HelmPeerActionsTest, AChartWithoutHooksIsRolledBackByUsAndHelmAgrees) {
    const auto folder = kelmo::test::write_test_chart(dir_);
    // The two revisions differ in replicas so that the values read back after the rollback show
    // which one was restored: 2 for revision 1, 3 for revision 2.
    install(folder, {"--set", "replicas=2"});
    install(folder, {"--set", "replicas=3"});
    auto w = open_history(2);
    // The newest revision's user values and manifest, as helm stored them.
    w.click("kc-helm-Values");
    w.draw();
    EXPECT_TRUE(w.has_text("replicas: 3")) << w.dump();
    w.click("kc-helm-Manifest");
    w.draw();
    // The source path starts with the chart's name, web, not with the release's name, cart.
    EXPECT_NE(w.dump().find("# Source: web/templates/deployment.yaml\napiVersion: apps/v1\nkind: Deployment\n"),
              std::string::npos)
        << w.dump();
    w.click("kc-helm-History");
    w.draw();
    w.click("kc-helm-rollback#1");
    // The card names the revision about to be made, which is the newest one plus one: 2 + 1 = 3.
    EXPECT_EQ(w.text("kc-confirm-detail"), "Revision 3 re-applies revision 1's chart, values and manifest.");
    w.click("kc-confirm-ok");
    EXPECT_EQ(toast(1), "Rolled back cart to revision 1");
    using H = std::tuple<int, std::string, std::string>;
    // These are the same three entries that helm's own rollback leaves in the test above.
    EXPECT_EQ(history(), (std::vector<H>{{1, "superseded", "Install complete"},
                                         {2, "superseded", "Upgrade complete"},
                                         {3, "deployed", "Rollback to 1"}}));
    auto values = helm({"get", "values", "cart", "-o", "json"});
    EXPECT_EQ(Json::parse(values.out, nullptr, false), (Json{{"replicas", 2}})) << values.err;
    EXPECT_FALSE(api_.object("v1", "ConfigMap", "shop", "cart-hook"));
}

// The actions popover's Uninstall on a chart without delete hooks: we delete
// the objects and the release storage ourselves; kubectl and helm see it gone.
TEST_F(HelmPeerActionsTest, AChartWithoutHooksIsUninstalledByUsFromTheActionsMenu) {
    // The check stands here and not in SetUp because the other tests in this class do without
    // kubectl.
    if (!kubectl_) GTEST_SKIP() << "kubectl is not installed";
    const auto folder = kelmo::test::write_test_chart(dir_);
    install(folder);
    auto w = open_history(1);
    ASSERT_EQ(read().helm->history.size(), 1u) << w.dump();
    auto kc = [&](std::vector<std::string> args) {
        return kelmo::test::run_kubectl(*kubectl_, dir_ + "/config", dir_, args);
    };
    // The Deployment must be there first, or its absence after the uninstall would prove nothing.
    ASSERT_EQ(kc({"get", "deployment", "cart", "-n", "shop", "-o", "name"}).exit_code, 0);
    // Taken before the uninstall, so a higher number afterwards shows that another history load
    // was started.
    const std::uint64_t loads_started = read().helm->history_generation;

    act([](Workspace& x, WorkspaceCx& cx) {
        x.open_popover = OpenPopover::InspectorActions;
        cx.notify();
    });
    w.draw();
    w.click("kc-helm-uninstall");
    w.draw();
    EXPECT_EQ(w.text("kc-confirm-title"), "Uninstall cart?");
    EXPECT_EQ(w.text("kc-confirm-detail"), "Deletes its resources and release history.");
    w.click("kc-confirm-ok");
    EXPECT_EQ(toast(1), "Uninstalled cart") << "ours, not helm's";
    EXPECT_FALSE(read().dock.confirm->pending);
    w.draw();
    EXPECT_GT(read().helm->history_generation, loads_started) << "the history loads again";

    for (const char* kind : {"deployment", "service", "configmap"}) {
        const std::string name = std::string(kind) == "configmap" ? "cart-config" : "cart";
        const auto got = kc({"get", kind, name, "-n", "shop", "-o", "name"});
        EXPECT_NE(got.exit_code, 0) << kind << ": " << got.out;
        // A non-zero exit could also mean that the server was not reached, so the error text has
        // to say NotFound.
        EXPECT_NE(got.err.find("NotFound"), std::string::npos) << got.err;
    }
    // kubectl exits with 0 when a label selector matches nothing. The exit code therefore tells a
    // failed query from an empty result, and the empty output shows that no revision is left.
    const auto storage = kc({"get", "secrets", "-n", "shop", "-l", "owner=helm,name=cart", "-o", "name"});
    EXPECT_EQ(storage.exit_code, 0) << storage.err;
    EXPECT_EQ(storage.out, "") << "every revision Secret is gone";
    EXPECT_TRUE(api_.object("apps/v1", "Deployment", "shop", "web")) << "the fixture's own Deployment stays";
    auto list = helm({"list", "-o", "json"});
    EXPECT_EQ(Json::parse(list.out, nullptr, false), Json::array()) << list.err;
}

}  // namespace
}  // namespace kelmo::app::test
