// A table of two clusters whose objects share their names, beyond the row
// menu's own actions: plugins, Helm releases, .kelmo forwards, the pod usage
// side load and the inspect switch of snapshot mode each address the row's
// own cluster; a read-only context guards its own rows, and a read-only
// window reaches no server at all.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <filesystem>
#include <fstream>

#include "../../kube/forward/forward_peer.h"
#include "app/dock/dock_confirm.h"
#include "app/kc/helm/helm_actions.h"
#include "app/kc/helm/helm_state.h"
#include "app/main/window_mode.h"
#include "app/dock/plugin_runs.h"
#include "app/workspace/palette_item.h"
#include "cluster_table_fixture.h"
#include "kube/helm_release.h"
#include "platform/name_rule.h"

namespace kelmo::app::test {
namespace {

namespace fs = std::filesystem;
using kube::ResourceKind;
using Json = nlohmann::ordered_json;

// Release "cart" in shop at revision 2, revision 1 superseded; its one
// object is a ConfigMap whose data names the revision.
Json cart_record(int version, const char* status) {
    const std::string manifest = "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: cart-config}\ndata: {v: \"" +
                                 std::to_string(version) + "\"}\n";
    return {{"name", "cart"},
            {"namespace", "shop"},
            {"version", version},
            {"info", {{"status", status}, {"description", "Upgrade complete"}}},
            {"chart", {{"metadata", {{"name", "cart"}, {"version", "0." + std::to_string(version) + ".0"}}}}},
            {"config", Json::object()},
            {"manifest", manifest},
            {"hooks", Json::array()}};
}

class MeshRowCluster : public ClusterTableTest {
protected:
    void SetUp() override {
        ClusterTableTest::SetUp();
        // Plugins come from this test's k9s folder; kubectl keeps its cache here.
        homes_.push_back(std::make_unique<ScopedEnv>("HOME", dir_.c_str()));
        homes_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", nullptr));
        homes_.push_back(std::make_unique<ScopedEnv>("K9S_CONFIG_DIR", (dir_ + "/k9s").c_str()));
    }
    void TearDown() override {
        ClusterTableTest::TearDown();
        homes_.clear();
    }

    // Both clusters hold the shop objects and the cart release; the mesh
    // joins them and shows `kind`.
    gui::TestWindow open_mesh(ResourceKind kind, const std::function<void(std::size_t)>& seed = {}) {
        for (const char* suffix : {"one", "two"}) {
            add_cluster(suffix, kShopCluster);
            contexts.back().cluster = contexts.back().name + "-cluster";
            contexts.back().user = contexts.back().name + "-user";
            auto& api = servers_.back();
            api->add(*kube::release_secret(cart_record(1, "superseded"), {}));
            api->add(*kube::release_secret(cart_record(2, "deployed"), {}));
            api->add({{"apiVersion", "v1"},
                      {"kind", "ConfigMap"},
                      {"metadata", {{"name", "cart-config"}, {"namespace", "shop"}}},
                      {"data", {{"v", "2"}}}});
            if (seed) seed(servers_.size() - 1);
        }
        ScopedEnv view("KELMO_VIEW", "pods");
        auto w = open();
        EXPECT_TRUE(wait([&] { return !read().snapshot.rows(ResourceKind::Pods).empty(); }));
        act([&](Workspace& x, auto& cx) {
            x.toggle_mesh_context(cx, 1);
            x.set_view(cx, kind);
        });
        EXPECT_TRUE(wait([&] {
            return read().snapshot.rows(ResourceKind::Pods).size() == 4 && read().snapshot.rows(kind).size() >= 2;
        }));
        w.draw();
        return w;
    }
    void plugins(const std::string& yaml) {
        fs::create_directories(dir_ + "/k9s");
        std::ofstream(dir_ + "/k9s/plugins.yaml") << yaml;
    }
    bool toast_shown(const std::string& title) {
        for (const auto& toast : read().toasts.toasts())
            if (toast.title == title) return true;
        return false;
    }
    // Requests that change something, on either server.
    std::size_t writes(std::size_t i) {
        std::size_t n = 0;
        for (const auto& r : server(i).requests()) n += r.method != "GET";
        return n;
    }
    // web-1 ready on server i, so a Service forward relays to it.
    void make_web_ready(std::size_t i) {
        auto pod = *server(i).object("v1", "Pod", "shop", "web-1");
        pod["status"]["conditions"] = Json::array({{{"type", "Ready"}, {"status", "True"}}});
        server(i).add(std::move(pod));
    }
    std::vector<std::unique_ptr<ScopedEnv>> homes_;

    void left_click(gui::TestWindow& w, std::size_t entry) {
        w.draw();
        const auto at = w.bounds("tbl-row#" + std::to_string(entry));
        ASSERT_TRUE(at) << "no row " << entry;
        w.click_at(at->center());
        w.draw();
    }
    // Runs the runtime and the clock until `done`, sleeping as a peer answers.
    bool settle(const std::function<bool()>& done) {
        return wait([&] {
            t->run_until_parked();
            return done();
        });
    }
};

// A plugin from the second cluster's row menu and from its key on the
// selected row: the variables, the kubeconfig and so kubectl name that cluster.
TEST_F(MeshRowCluster, PluginsRunOnTheRowsOwnCluster) {
    const auto kubectl = kelmo::test::find_kubectl();
    if (!kubectl) GTEST_SKIP() << "kubectl is not installed";
    plugins("plugins:\n"
            "  who: {scopes: [po], background: true, command: sh, args: [-c, 'echo $CONTEXT $CLUSTER $USER']}\n"
            "  kget:\n"
            "    scopes: [po]\n"
            "    shortCut: Shift-U\n"
            "    background: true\n"
            "    command: " +
            *kubectl + "\n    args: [get, pod, $NAME, -n, $NAMESPACE, -o, name]\n");
    auto w = open_mesh(ResourceKind::Pods);
    const auto entry = entry_of("web-1", 1);
    ASSERT_TRUE(entry);
    right_press(w, *entry);
    ASSERT_TRUE(w.find("kc-plugin-1-who")) << w.dump();
    w.click("kc-plugin-1-who");
    auto output = [&](std::size_t i) {
        const auto& tabs = read().dock.tabs->tabs;
        return i < tabs.size() ? std::get<DockOutputBody>(tabs[i].body).output : std::string();
    };
    auto exited = [&](std::size_t i) {
        const auto& tabs = read().dock.tabs->tabs;
        return i < tabs.size() && tabs[i].status.kind == DockTabStatus::Kind::Exited;
    };
    ASSERT_TRUE(read().dock.tabs);
    ASSERT_TRUE(settle([&] { return exited(0); }));
    const auto& two = contexts[1];
    EXPECT_EQ(output(0), two.name + " " + two.cluster + " " + two.user + "\n");

    // The key on the selected row of the second cluster.
    left_click(w, *entry);
    ASSERT_EQ(read().row_cluster(*read().selected_key), 1u);
    EXPECT_TRUE(w.press("shift-u"));
    ASSERT_TRUE(settle([&] { return exited(1); }));
    EXPECT_EQ(output(1), "pod/web-1\n");
    EXPECT_EQ(read().dock.tabs->tabs[1].status.code, 0u);
    EXPECT_FALSE(server(1).requests_to("GET", "/api/v1/namespaces/shop/pods/web-1").empty());
    EXPECT_TRUE(server(0).requests_to("GET", "/api/v1/namespaces/shop/pods/web-1").empty())
        << "kubectl asked the first cluster";
}

// The second cluster's release: its history is read there, rolled back there
// from the Release tab and uninstalled there from its row menu.
TEST_F(MeshRowCluster, HelmReleasesOfTheSecondClusterChangeOnlyThere) {
    auto w = open_mesh(ResourceKind::HelmReleases);
    auto entry = entry_of("cart", 1);
    ASSERT_TRUE(entry);
    right_press(w, *entry);
    w.click("kc-helm-history");
    ASSERT_TRUE(settle([&] { return read().helm && !read().helm->history_loading && read().helm->history.size() == 2; }));
    EXPECT_FALSE(server(1).requests_to("GET", "/api/v1/namespaces/shop/secrets").empty());
    EXPECT_TRUE(server(0).requests_to("GET", "/api/v1/namespaces/shop/secrets").empty()) << "history of the first cluster";
    w.draw();
    w.click("kc-helm-rollback#1");
    w.draw();
    ASSERT_TRUE(w.find("kc-confirm-ok")) << w.dump();
    w.click("kc-confirm-ok");
    ASSERT_TRUE(settle([&] { return toast_shown("Rolled back cart to revision 1"); }));
    EXPECT_EQ((*server(1).object("v1", "ConfigMap", "shop", "cart-config"))["data"]["v"], "1");
    EXPECT_TRUE(server(1).object("v1", "Secret", "shop", kube::release_secret_name("cart", 3)));
    EXPECT_EQ((*server(0).object("v1", "ConfigMap", "shop", "cart-config"))["data"]["v"], "2");
    EXPECT_EQ(writes(0), 0u) << "the first cluster was changed";

    ASSERT_TRUE(wait([&] { return !read().loading && !read().refresh_in_flight; }));
    entry = entry_of("cart", 1);
    ASSERT_TRUE(entry);
    right_press(w, *entry);
    w.click("kc-helm-uninstall");
    w.draw();
    EXPECT_EQ(w.text("kc-confirm-title"), "Uninstall cart?");
    w.click("kc-confirm-ok");
    ASSERT_TRUE(settle([&] { return toast_shown("Uninstalled cart"); }));
    EXPECT_FALSE(server(1).object("v1", "ConfigMap", "shop", "cart-config"));
    EXPECT_FALSE(server(1).object("v1", "Secret", "shop", kube::release_secret_name("cart", 2)));
    EXPECT_TRUE(server(0).object("v1", "Secret", "shop", kube::release_secret_name("cart", 2)));
    EXPECT_EQ(writes(0), 0u) << "the first cluster was changed";
    if (auto kubectl = kelmo::test::find_kubectl()) {
        const auto first = kelmo::test::run_kubectl(*kubectl, kubeconfig(0), dir_, {"get", "configmap", "cart-config", "-n", "shop"});
        EXPECT_EQ(first.exit_code, 0) << first.err;
    }
}

// The second cluster read-only, the first not: the second's rows offer no
// uninstall, no rollback and no dangerous plugin, and refuse when asked; the
// first's rows keep them.
TEST_F(MeshRowCluster, AReadOnlyClusterGuardsItsOwnRows) {
    plugins("plugins:\n  zap: {scopes: [all], command: \"true\", dangerous: true}\n");
    auto w = open_mesh(ResourceKind::HelmReleases);
    t->app().update_global<ReadOnlySwitches>(
        [&](ReadOnlySwitches& s, gui::App&) { s.prefs.set_context(contexts[1].name, true); });
    const auto second = entry_of("cart", 1);
    const auto first = entry_of("cart", 0);
    ASSERT_TRUE(second && first);
    right_press(w, *first);
    EXPECT_TRUE(w.find("kc-helm-uninstall"));
    EXPECT_TRUE(w.find("kc-plugin-0-zap"));
    act([](Workspace& x, auto& cx) {
        x.open_popover = OpenPopover::None;
        cx.notify();
    });
    right_press(w, *second);
    EXPECT_TRUE(w.find("kc-helm-history"));
    EXPECT_FALSE(w.find("kc-helm-uninstall"));
    EXPECT_FALSE(w.find("kc-plugin-0-zap"));
    w.click("kc-helm-history");
    ASSERT_TRUE(settle([&] { return read().helm && !read().helm->history_loading && read().helm->history.size() == 2; }));
    w.draw();
    EXPECT_TRUE(w.find("kc-helm-rev#1"));
    EXPECT_FALSE(w.find("kc-helm-rollback#1")) << "a rollback offered in a read-only cluster";
    // Reached otherwise, the guards look at the row's cluster too.
    act([&](Workspace& x, auto& cx) {
        const auto row = *x.selected_resource();
        ask_helm_uninstall(x, cx, row);
        run_plugin(x, cx, workspace_plugins(x).plugins.at(0), row);
    });
    EXPECT_TRUE(toast_shown("Read-only mode"));
    EXPECT_TRUE(toast_shown("zap is off in read-only mode"));
    EXPECT_FALSE(read().dock.confirm && read().dock.confirm->pending);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(writes(i), 0u) << "server " << i;
}

TEST_F(MeshRowCluster, AReadOnlyWindowReachesNoServer) {
    ScopedEnv read_only("KELMO_READ_ONLY", "1");
    plugins("plugins:\n  zap: {scopes: [all], command: \"true\", dangerous: true}\n");
    auto w = open_mesh(ResourceKind::HelmReleases);
    const auto entry = entry_of("cart", 1);
    ASSERT_TRUE(entry);
    right_press(w, *entry);
    EXPECT_FALSE(w.find("kc-helm-uninstall"));
    EXPECT_FALSE(w.find("kc-plugin-0-zap"));
    w.click("kc-helm-history");
    ASSERT_TRUE(settle([&] { return read().helm && !read().helm->history_loading && read().helm->history.size() == 2; }));
    w.draw();
    EXPECT_FALSE(w.find("kc-helm-rollback#1"));
    act([&](Workspace& x, auto& cx) {
        const auto row = *x.selected_resource();
        ask_helm_uninstall(x, cx, row);
        ask_helm_rollback(x, cx, row, 1);
    });
    EXPECT_FALSE(read().dock.confirm && read().dock.confirm->pending);
    EXPECT_TRUE(toast_shown("Read-only mode"));
    wait([] { return false; }, 40);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(writes(i), 0u) << "server " << i;
}

// The second cluster's namespace row forwards that cluster's Service alone;
// the page's button forwards every Service of the namespace from its own
// cluster, refusing the one already forwarded there.
TEST_F(MeshRowCluster, ForwardNamespaceStartsEachServiceOnItsCluster) {
    auto w = open_mesh(ResourceKind::Namespaces);
    make_web_ready(1);
    const auto entry = entry_of("shop", 1);
    ASSERT_TRUE(entry);
    right_press(w, *entry);
    w.click("ctx-forward-ns");
    EXPECT_TRUE(toast_shown("Forwarding 1 service in shop"));
    const auto& rows = read().kelmo_forwards.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].context, contexts[1].name);
    ASSERT_TRUE(settle([&] { return rows[0].running || rows[0].start_error; }));
    ASSERT_TRUE(rows[0].running) << *rows[0].start_error;
    // A connection is relayed through the second cluster's port-forward (its pods echo).
    {
        const auto& bound = rows[0].running->bound.at(0);
        kube::test_peer::Client client(bound.local_port, bound.address.c_str());
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send("ping"));
        EXPECT_EQ(client.read_exactly(4), "ping");
    }
    EXPECT_FALSE(server(1).requests_to("GET", "/api/v1/namespaces/shop/pods/web-1/portforward").empty());
    EXPECT_TRUE(server(0).requests_to("GET", "/api/v1/namespaces/shop/pods/web-1/portforward").empty());

    act([](Workspace& x, auto& cx) {
        x.set_view(cx, ResourceKind::KelmoForwards);
        x.namespace_selection = "shop";  // the page's button names it
    });
    w.draw();
    w.click("fwd-ns");
    EXPECT_TRUE(toast_shown("Already forwarding web.shop.kelmo"));
    EXPECT_TRUE(toast_shown("Forwarding 1 service in shop"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].context, contexts[0].name);
    for (auto id : {rows[1].id, rows[0].id}) act([&](Workspace& x, auto& cx) { x.stop_service_forward(cx, id); });
}

// A forward of a real cluster restarted by the name setup while a demo row
// was acted on last still reaches its own cluster, not the demo responder.
TEST_F(MeshRowCluster, ARestartedForwardKeepsItsClustersDemoFlag) {
    add_cluster("one", kShopCluster);
    make_web_ready(0);
    contexts.push_back(kube::demo_context(false));
    ScopedEnv view("KELMO_VIEW", "pods");
    auto w = open();
    ASSERT_TRUE(wait([&] { return !read().snapshot.rows(ResourceKind::Pods).empty(); }));
    auto rule = std::make_shared<platform::FakeNameRule>();
    act([&](Workspace& x, auto& cx) {
        x.kelmo_forwards.rule = rule;
        x.kelmo_forwards.start_responder = []() -> Result<std::uint16_t> { return std::uint16_t{15353}; };
        x.toggle_mesh_context(cx, 1);
        x.set_view(cx, ResourceKind::Services);
        x.namespace_selection = "shop";  // the demo cluster's many Services stay off the page
    });
    ASSERT_TRUE(wait([&] { return read().mesh.snapshots.size() == 2 && !read().loading; }));
    const auto real = entry_of("web", 0);
    ASSERT_TRUE(real);
    right_press(w, *real);
    w.click("ctx-forward");
    const auto& rows = read().kelmo_forwards.rows();
    ASSERT_EQ(rows.size(), 1u);
    // A row of the demo cluster is acted on last.
    const auto& services = read().snapshot.rows(ResourceKind::Services);
    const auto demo_row = std::find_if(services.begin(), services.end(), [&](const auto& r) { return read().row_cluster(r.id) == 1u; });
    ASSERT_NE(demo_row, services.end());
    act([&, key = demo_row->id](Workspace& x, auto& cx) { x.open_row_menu(cx, key, 0, {300, 200}); });
    act([](Workspace& x, auto& cx) {
        x.open_popover = OpenPopover::None;
        x.set_view(cx, ResourceKind::KelmoForwards);
    });
    w.draw();
    w.click("fwd-helper");
    ASSERT_TRUE(settle([&] { return toast_shown("Forwards now have .kelmo names"); }));
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(settle([&] { return rows[0].running || rows[0].start_error; }));
    ASSERT_TRUE(rows[0].running) << *rows[0].start_error;
    EXPECT_EQ(rows[0].context, contexts[0].name);
    {
        const auto& bound = rows[0].running->bound.at(0);
        kube::test_peer::Client client(bound.local_port, bound.address.c_str());
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send("ping"));
        EXPECT_EQ(client.read_exactly(4), "ping") << "answered by the demo cluster";
    }
    EXPECT_FALSE(server(0).requests_to("GET", "/api/v1/namespaces/shop/pods/web-1/portforward").empty());
    const auto id = rows[0].id;
    act([&](Workspace& x, auto& cx) { x.stop_service_forward(cx, id); });
}

// The Overview tab of the second cluster's pod reads that pod's usage there.
TEST_F(MeshRowCluster, PodUsageIsReadFromTheRowsCluster) {
    auto w = open_mesh(ResourceKind::Pods);
    const auto entry = entry_of("web-1", 1);
    ASSERT_TRUE(entry);
    left_click(w, *entry);
    ASSERT_EQ(read().inspector_tab, kTabOverview);
    const char* metrics = "/apis/metrics.k8s.io/v1beta1/namespaces/shop/pods/web-1";
    ASSERT_TRUE(settle([&] {
        w.draw();
        return !server(1).requests_to("GET", metrics).empty();
    }));
    EXPECT_TRUE(server(0).requests_to("GET", metrics).empty()) << "the first cluster's pod was sampled";
}

// The Events tab of the second cluster's pod lists that cluster's events
// about it, not those of the first cluster's pod of the same name.
TEST_F(MeshRowCluster, EventsComeFromTheRowsCluster) {
    auto w = open_mesh(ResourceKind::Pods, [&](std::size_t i) {
        server(i).add({{"apiVersion", "v1"},
                       {"kind", "Event"},
                       {"metadata", {{"name", "web-1.17a"}, {"namespace", "shop"}}},
                       {"involvedObject", {{"kind", "Pod"}, {"name", "web-1"}, {"namespace", "shop"}}},
                       {"reason", "Pulled"},
                       {"type", "Normal"},
                       {"message", i == 0 ? "pulled on one" : "pulled on two"}});
    });
    ASSERT_TRUE(wait([&] { return read().snapshot.rows(ResourceKind::Events).size() == 2; }));
    for (std::size_t cluster : {1u, 0u}) {
        const auto entry = entry_of("web-1", cluster);
        ASSERT_TRUE(entry);
        left_click(w, *entry);
        ASSERT_TRUE(read().selected_key);
        ASSERT_EQ(read().row_cluster(*read().selected_key), cluster);
        act([](Workspace& x, auto& cx) { x.select_inspector_tab(cx, kTabEvents); });
        const std::string mine = cluster == 1 ? "pulled on two" : "pulled on one";
        const std::string other = cluster == 1 ? "pulled on one" : "pulled on two";
        // The inspector slides in as the clock runs.
        EXPECT_TRUE(settle([&] {
            w.draw();
            return w.has_text(mine);
        })) << "cluster " << cluster;
        EXPECT_FALSE(w.has_text(other)) << "cluster " << cluster << " shows the other cluster's event";
    }
}

// The palette's popout row of the second cluster's pod opens a window on that
// cluster, though a row of the first cluster was acted on last.
TEST_F(MeshRowCluster, ThePalettesPopoutRowOpensTheRowsCluster) {
    auto w = open_mesh(ResourceKind::Pods);
    t->app().set_global(PopoutWindows{});
    const auto first = entry_of("web-1", 0);
    ASSERT_TRUE(first);
    left_click(w, *first);
    act([](Workspace& x, auto& cx) {
        x.palette_open = true;
        x.palette_query = "web-1";
        ++x.palette_query_generation;
        cx.notify();
    });
    std::optional<std::uint64_t> item;
    for (const auto& e : read().palette_entries())
        if (const auto* o = std::get_if<palette::PopoutEntry>(&e); o && read().row_cluster(o->key) == 1u)
            item = palette_item_id(e);
    ASSERT_TRUE(item) << "no popout row of the second cluster's web-1";
    const std::string id = "pal-item#" + std::to_string(static_cast<std::int64_t>(*item));
    ASSERT_TRUE(settle([&] {
        w.draw();
        return w.find(id).has_value();
    }));
    w.click(id);
    const auto& windows = t->app().try_global<PopoutWindows>()->windows;
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.begin()->second.name, "web-1");
    EXPECT_EQ(windows.begin()->second.context, contexts[1].name);
}

// Snapshot mode inspects the row the switch names once the mesh has loaded:
// its log stream comes from that row's cluster.
TEST_F(MeshRowCluster, TheInspectSwitchOpensAMeshRowOnItsCluster) {
    add_cluster("one", kShopCluster);
    add_cluster("two", kShopCluster);
    server(1).append_log("shop", "web-1", "app", "from two\n");
    ScopedEnv view("KELMO_VIEW", "pods");
    ScopedEnv mesh("KELMO_MESH", (contexts[0].name + "," + contexts[1].name).c_str());
    ScopedEnv shot("KELMO_SNAPSHOT", (dir_ + "/shot.png").c_str());
    ScopedEnv delay("KELMO_SNAPSHOT_DELAY_MS", "0");
    // Rows sort by name, the first cluster's first: the second web-1 is row 1.
    ScopedEnv inspect("KELMO_INSPECT", "1");
    ScopedEnv tab("KELMO_TAB", "logs");
    [[maybe_unused]] auto w = open();  // the window stays open while the switch acts
    ASSERT_TRUE(wait([&] { return read().selected_key.has_value(); }));
    const auto* row = read().selected_resource();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "web-1");
    EXPECT_EQ(read().row_cluster(row->id), 1u);
    EXPECT_EQ(read().inspector_tab, kTabLogs);
    const char* logs = "/api/v1/namespaces/shop/pods/web-1/log";
    ASSERT_TRUE(settle([&] { return !server(1).requests_to("GET", logs).empty(); }));
    EXPECT_TRUE(server(0).requests_to("GET", logs).empty());
}

}  // namespace
}  // namespace kelmo::app::test
