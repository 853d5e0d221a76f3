// A table of two clusters whose objects share their names: a row's actions
// reach that row's own API server and no other, and a read-only window
// reaches none.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>

#include <sys/wait.h>
#include <unistd.h>
#include <linux/close_range.h>

#include "cluster_table_fixture.h"
#include "ui/render_fn.h"

extern char** environ;

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

class MeshActions : public ClusterTableTest {
protected:
    // `line` in /bin/sh as a user pastes it, with the test's KUBECONFIG; its exit status.
    int run_shell(const std::string& line) {
        const std::string home = "HOME=" + dir_, script = line + " >/dev/null 2>&1";
        std::vector<std::string> env{home};
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("HOME=")) env.emplace_back(*e);
        std::vector<char*> cenv;
        for (auto& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Asio's sockets are not close-on-exec: the shell must not hold the test's.
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            ::execle("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr), cenv.data());
            ::_exit(127);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Two clusters with the same objects, shown together in the pods table.
    gui::TestWindow open_mesh() {
        add_cluster("one", kShopCluster);
        add_cluster("two", kShopCluster);
        ScopedEnv view("KELMO_VIEW", "pods");
        auto w = open();
        EXPECT_TRUE(wait([&] { return !read().snapshot.rows(ResourceKind::Pods).empty(); }));
        act([](Workspace& x, auto& cx) { x.toggle_mesh_context(cx, 1); });
        EXPECT_TRUE(wait([&] { return read().snapshot.rows(ResourceKind::Pods).size() == 4; }));
        w.draw();
        return w;
    }

    // Selects the row named `name` of `cluster` in the table shown, opens the
    // menu of its namesake of the other cluster and dismisses it with a press
    // outside, then clicks the selected row again, as a user wanders.
    void select_after_a_dismissed_menu(gui::TestWindow& w, const std::string& name, std::size_t cluster) {
        const auto mine = entry_of(name, cluster), other = entry_of(name, 1 - cluster);
        ASSERT_TRUE(mine && other) << name;
        const std::string key = (*read().table_rows.page_entries())[*mine].row->id;
        const std::string row = "tbl-row#" + std::to_string(*mine);
        w.draw();
        w.click(row);
        ASSERT_EQ(read().selected_key, key);
        right_press(w, *other);
        ASSERT_EQ(read().open_popover, OpenPopover::RowMenu);
        w.click_at({5, 5});  // the backdrop closes the menu
        ASSERT_EQ(read().open_popover, OpenPopover::None);
        w.draw();
        w.click(row);
        ASSERT_EQ(read().selected_key, key);
        w.draw();
    }

    // Opens and dismisses the menu of the first cluster's web-1, so that the
    // last row clicked is of the first cluster, then ticks both pods of the
    // second cluster: the bar offers to kill the two.
    void tick_the_second_clusters_pods(gui::TestWindow& w) {
        const auto first = entry_of("web-1", 0);
        ASSERT_TRUE(first);
        right_press(w, *first);
        w.click_at({5, 5});  // the backdrop closes the menu
        ASSERT_EQ(read().open_popover, OpenPopover::None);
        ASSERT_EQ(read().action_cluster, std::optional<std::size_t>(0));
        act([](Workspace& x, auto& cx) { x.clear_checked(cx); });
        for (const char* name : {"web-1", "web-2"}) {
            const auto entry = entry_of(name, 1);
            ASSERT_TRUE(entry);
            const std::string key = (*read().table_rows.page_entries())[*entry].row->id;
            act([&](Workspace& x, auto& cx) { x.row_press(cx, key, *entry, true, false); });
        }
        w.draw();
        ASSERT_EQ(read().checked_rows.size(), 2u);
        ASSERT_EQ(w.text("bulk-kill-btn").value_or(""), "Kill 2 Pods");
    }
    // Clicks `button`, confirms the dialog and sees `deleted` pods go from the
    // second cluster, web-1 among them, and none from the first.
    void delete_on_the_second_cluster(gui::TestWindow& w, const std::string& button, std::size_t deleted) {
        ASSERT_TRUE(w.find(button));
        w.click(button);
        ASSERT_TRUE(read().action_dialogs.action_modal);
        EXPECT_EQ(read().action_dialogs.action_modal->context, contexts[1].name);
        w.draw();
        w.click("ka-modal-primary");
        ASSERT_TRUE(wait([&] { return count(1, "DELETE", "/pods/") == deleted; }));
        EXPECT_EQ(server(1).requests_to("DELETE", "/api/v1/namespaces/shop/pods/web-1").size(), 1u);
        EXPECT_EQ(count(0, "DELETE", "/pods/"), 0u) << "a pod of the first cluster was deleted";
    }
};

// Whatever row menu was opened and dismissed since, the inspector's actions
// address the selected row's own cluster: the request reaches that server
// and none reaches the other, for either cluster's row.
TEST_F(MeshActions, TheInspectorActsOnTheSelectedRowsClusterAfterAnotherRowsMenu) {
    struct Case {
        ResourceKind view;
        std::array<const char*, 2> names;  // the row chosen in cluster 0 and in cluster 1
        std::vector<const char*> clicks;   // in the inspector's menu, then in its dialog
        const char* method;
        const char* path;  // "{}" the name
    };
    const char* deployment = "/apis/apps/v1/namespaces/shop/deployments/{}";
    const Case cases[] = {
        {ResourceKind::Pods, {"web-1", "web-1"}, {"act-open-logs"}, "GET", "/api/v1/namespaces/shop/pods/{}/log"},
        {ResourceKind::Deployments, {"web", "web"}, {"scale-inc-btn"}, "PATCH", deployment},
        {ResourceKind::Deployments, {"api", "api"}, {"rollout-restart-btn"}, "PATCH", deployment},
        // Each cluster's delete leaves the other's namesake for the menu.
        {ResourceKind::Pods, {"web-2", "web-1"}, {"delete-res-btn", "ka-modal-primary"}, "DELETE",
         "/api/v1/namespaces/shop/pods/{}"},
    };
    auto w = open_mesh();
    for (const std::size_t cluster : {0u, 1u}) {
        for (const auto& c : cases) {
            const std::string name = c.names[cluster], path = fmt::format(fmt::runtime(c.path), name);
            SCOPED_TRACE(std::string(c.clicks.front()) + " on " + name + " of cluster " + std::to_string(cluster));
            act([&](Workspace& x, auto& cx) {
                x.open_popover = OpenPopover::None;
                x.inspector_tab = kTabOverview;
                x.stop_logs();
                x.set_view(cx, c.view);
            });
            ASSERT_TRUE(wait([&] { return !read().refresh_in_flight; }));
            select_after_a_dismissed_menu(w, name, cluster);
            if (HasFatalFailure()) return;
            server(0).clear_log();
            server(1).clear_log();
            open_inspector_actions(w);
            if (HasFatalFailure()) return;
            for (const char* id : c.clicks) {
                w.draw();
                ASSERT_TRUE(w.find(id)) << id << w.dump();
                if (read().action_dialogs.action_modal) {
                    EXPECT_EQ(read().action_dialogs.action_modal->context, contexts[cluster].name);
                }
                w.click(id);
            }
            EXPECT_TRUE(wait([&] { return !server(cluster).requests_to(c.method, path).empty(); }))
                << "nothing reached the selected row's server";
            EXPECT_TRUE(server(1 - cluster).requests_to(c.method, path).empty()) << "the other cluster's object was asked";
        }
    }
}

// The inspector's copied kubectl line is the row menu's: a row of the
// second cluster names its context, and pasted into a shell it asks that
// cluster only.
TEST_F(MeshActions, TheInspectorsKubectlLineAsksTheSelectedRowsCluster) {
    if (!kelmo::test::find_kubectl()) GTEST_SKIP() << "kubectl is not installed";
    auto w = open_mesh();
    for (const std::size_t cluster : {1u, 0u}) {
        select_after_a_dismissed_menu(w, "web-1", cluster);
        if (HasFatalFailure()) return;
        open_inspector_actions(w);
        if (HasFatalFailure()) return;
        w.click("act-copy-kubectl");
        const std::string line = t->clipboard().read_text().value_or("");
        EXPECT_EQ(line, cluster == 1 ? "kubectl get pods web-1 -n shop --context " + contexts[1].name + " -o yaml"
                                     : "kubectl get pods web-1 -n shop -o yaml");
        server(0).clear_log();
        server(1).clear_log();
        EXPECT_EQ(run_shell(line), 0) << line;
        EXPECT_EQ(server(cluster).requests_to("GET", "/api/v1/namespaces/shop/pods/web-1").size(), 1u) << line;
        EXPECT_TRUE(server(1 - cluster).requests_to("GET", "/api/v1/namespaces/shop/pods/web-1").empty()) << line;
    }
}

TEST_F(MeshActions, TheSecondClustersRowIsDeletedOnTheSecondServerOnly) {
    auto w = open_mesh();
    const auto entry = entry_of("web-1", 1);
    ASSERT_TRUE(entry);
    right_press(w, *entry);
    EXPECT_EQ(read().open_popover, OpenPopover::RowMenu);
    w.click("ctx-kill");
    ASSERT_TRUE(read().action_dialogs.action_modal);
    EXPECT_EQ(read().action_dialogs.action_modal->context, contexts[1].name);
    w.draw();
    w.click("ka-modal-primary");
    ASSERT_TRUE(wait([&] { return !server(1).requests_to("DELETE", "/api/v1/namespaces/shop/pods/web-1").empty(); }));
    EXPECT_TRUE(server(0).requests_to("DELETE", "/api/v1/namespaces/shop/pods/web-1").empty());
    if (auto kubectl = kelmo::test::find_kubectl()) {
        const auto second = kelmo::test::run_kubectl(*kubectl, kubeconfig(1), dir_, {"get", "pod", "web-1", "-n", "shop"});
        EXPECT_NE(second.exit_code, 0) << "kubectl still sees the second cluster's pod";
        const auto first = kelmo::test::run_kubectl(*kubectl, kubeconfig(0), dir_, {"get", "pod", "web-1", "-n", "shop"});
        EXPECT_EQ(first.exit_code, 0) << first.err;
    }

    // A node of the second cluster: Uncordon patches that cluster's node.
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Nodes); });
    const auto node = entry_of("node-a", 1);
    ASSERT_TRUE(node);
    right_press(w, *node);
    w.click("ka-act-uncordon");
    ASSERT_TRUE(wait([&] { return !server(1).requests_to("PATCH", "/api/v1/nodes/node-a").empty(); }));
    EXPECT_TRUE(server(0).requests_to("PATCH", "/api/v1/nodes/node-a").empty());
}

// Rows of a table of several clusters carry their cluster's badge and group by its label.
TEST_F(MeshActions, RowsShowAndGroupByTheirCluster) {
    auto w = open_mesh();
    // The pods table draws no picture in a row but the cluster's badge.
    std::size_t badged = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        bool badge = false;
        for (const auto& n : ui::testing::descendants(w, "tbl-row#" + std::to_string(i)))
            badge = badge || n.kind == "svg" || n.kind == "img";
        badged += badge;
    }
    EXPECT_EQ(badged, 4u);
    act([](Workspace& x, auto& cx) { x.set_group_by(cx, kube::GroupBy::of(kube::GroupBy::Tag::Cluster)); });
    w.draw();
    std::vector<std::string> groups;
    for (const auto& item : *read().table_rows.page_entries())
        if (item.is_header()) groups.push_back(item.group);
    EXPECT_EQ(groups, (std::vector<std::string>{contexts[0].name, contexts[1].name}));
}

TEST_F(MeshActions, ReadOnlySendsNothingAnywhere) {
    ScopedEnv read_only("KELMO_READ_ONLY", "1");
    auto w = open_mesh();
    const auto entry = entry_of("web-1", 1);
    ASSERT_TRUE(entry);
    right_press(w, *entry);
    EXPECT_FALSE(w.find("ctx-kill")) << "no delete row in a read-only window";
    EXPECT_TRUE(w.find("ctx-read-only"));
    // Reached otherwise, the guards refuse: the opener, and a dialog's submit.
    act([&](Workspace& x, auto& cx) {
        x.open_popover = OpenPopover::None;
        x.confirm_delete(w.window(), cx, {{ResourceKind::Pods, "web-1", "shop"}});
    });
    EXPECT_FALSE(read().action_dialogs.action_modal);
    EXPECT_EQ(read().toasts.toasts().back().title, "Read-only");
    act([&](Workspace& x, auto& cx) {
        x.open_action_modal(w.window(), cx, dialog::Delete{false, dialog::Cascade::Background, {{ResourceKind::Pods, "web-1", "shop"}}});
    });
    w.draw();
    w.click("ka-modal-primary");
    wait([] { return false; }, 40);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(count(i, "DELETE", "/pods/"), 0u) << "server " << i;
}

// The copied line of a second cluster's row names that context: pasted into
// a shell with the same kubeconfig it asks that cluster, and the current
// context's row asks the current one.
TEST_F(MeshActions, TheCopiedKubectlLineAsksTheRowsOwnCluster) {
    if (!kelmo::test::find_kubectl()) GTEST_SKIP() << "kubectl is not installed";
    auto w = open_mesh();
    auto copied = [&](std::size_t cluster) {
        const auto entry = entry_of("web-1", cluster);
        EXPECT_TRUE(entry);
        if (!entry) return std::string();
        right_press(w, *entry);
        w.click("ctx-copy-kubectl");
        return t->clipboard().read_text().value_or("");
    };
    const std::string second = copied(1), first = copied(0);
    EXPECT_EQ(second, "kubectl get pods web-1 -n shop --context " + contexts[1].name + " -o yaml");
    EXPECT_EQ(first, "kubectl get pods web-1 -n shop -o yaml");
    const std::pair<std::string, std::size_t> runs[] = {{second, 1}, {first, 0}};
    for (const auto& [line, asked] : runs) {
        server(0).clear_log();
        server(1).clear_log();
        EXPECT_EQ(run_shell(line), 0) << line;
        EXPECT_EQ(server(asked).requests_to("GET", "/api/v1/namespaces/shop/pods/web-1").size(), 1u) << line;
        EXPECT_TRUE(server(1 - asked).requests_to("GET", "/api/v1/namespaces/shop/pods/web-1").empty()) << line;
    }
}

// A bulk delete whose ticked rows the filter leaves one of still asks which
// cluster the ticks are of: the lone target goes to its own cluster, not to
// that of the row whose menu was opened last.
TEST_F(MeshActions, ALoneTickedTargetIsDeletedOnItsOwnCluster) {
    auto w = open_mesh();
    const auto other = entry_of("web-1", 1);
    ASSERT_TRUE(other);
    right_press(w, *other);
    w.click_at({5, 5});  // the backdrop closes the menu
    ASSERT_EQ(read().open_popover, OpenPopover::None);
    act([](Workspace& x, auto& cx) { x.clear_checked(cx); });
    for (const char* name : {"web-1", "web-2"}) {
        const auto entry = entry_of(name, 0);
        ASSERT_TRUE(entry);
        const std::string key = (*read().table_rows.page_entries())[*entry].row->id;
        act([&](Workspace& x, auto& cx) { x.row_press(cx, key, *entry, true, false); });
    }
    act([](Workspace& x, auto& cx) {
        x.filter_text = "web-1";
        cx.notify();
    });
    w.draw();
    act([&](Workspace& x, auto& cx) {
        x.rebuild_table_rows();
        auto shown = selected_visible_rows(x.table_rows.matched(), x.snapshot.rows(x.view), x.checked_rows);
        ASSERT_EQ(shown.size(), 1u);
        x.confirm_delete(w.window(), cx, action_targets_from_rows(shown), true);
    });
    ASSERT_TRUE(read().action_dialogs.action_modal);
    EXPECT_EQ(read().action_dialogs.action_modal->context, contexts[0].name);
    w.draw();
    w.click("ka-modal-primary");
    ASSERT_TRUE(wait([&] { return count(0, "DELETE", "/pods/") == 1; }));
    EXPECT_EQ(server(0).requests_to("DELETE", "/api/v1/namespaces/shop/pods/web-1").size(), 1u);
    EXPECT_EQ(count(1, "DELETE", "/pods/"), 0u) << "the second cluster's web-1 was deleted";
}

// Ticks of two clusters: the bulk delete names the mix and reaches neither
// server, also in a read-only window (the mix is the first thing wrong); a
// tick the cluster map does not hold counts as a cluster of its own, and a
// lone target is never asked about the mix.
TEST_F(MeshActions, TicksOfTwoClustersAreRefused) {
    auto w = open_mesh();
    const auto mine = entry_of("web-1", 0), other = entry_of("web-2", 1);
    ASSERT_TRUE(mine && other);
    const auto key = [&](std::size_t entry) { return (*read().table_rows.page_entries())[entry].row->id; };
    const std::string first = key(*mine), second = key(*other);
    act([&](Workspace& x, auto& cx) {
        x.row_press(cx, first, *mine, true, false);
        x.row_press(cx, second, *other, true, false);
    });
    right_press(w, *other);
    ASSERT_EQ(read().checked_rows.size(), 2u) << "a ticked row's menu keeps the ticks";
    w.click("ctx-bulk-kill");
    w.draw();
    EXPECT_FALSE(read().action_dialogs.action_modal);
    EXPECT_EQ(read().toasts.toasts().back().title, "Select rows from one cluster");

    const auto refused = [&](bool read_only, std::vector<std::string> ticks, std::size_t targets) {
        act([&](Workspace& x, auto& cx) {
            x.action_dialogs.all_read_only = read_only;
            x.checked_rows = {ticks.begin(), ticks.end()};
            x.open_popover = OpenPopover::None;
            const std::vector<ActionTarget> t(targets, ActionTarget{ResourceKind::Pods, "web-1", "shop"});
            x.confirm_delete(w.window(), cx, t);
        });
        return read().toasts.toasts().back().title;
    };
    EXPECT_EQ(refused(true, {first, second}, 2), "Select rows from one cluster");
    EXPECT_EQ(refused(false, {first, "not-a-listed-row"}, 2), "Select rows from one cluster");
    EXPECT_EQ(refused(true, {first}, 1), "Read-only");
    EXPECT_FALSE(read().action_dialogs.action_modal);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(count(i, "DELETE", "/pods/"), 0u) << "server " << i;
}

// The second cluster's two pods are ticked and the last row clicked is the
// first cluster's: the bar and the menu delete on the ticked rows' own
// cluster, the menu also when the filter leaves one of them shown.
TEST_F(MeshActions, TheBulkBarDeletesOnTheTickedRowsCluster) {
    auto w = open_mesh();
    tick_the_second_clusters_pods(w);
    delete_on_the_second_cluster(w, "bulk-kill-btn", 2);
}

TEST_F(MeshActions, TheMenuOfOneShownTickedRowDeletesOnTheTickedRowsCluster) {
    auto w = open_mesh();
    tick_the_second_clusters_pods(w);
    act([](Workspace& x, auto& cx) {
        x.filter_text = "web-1";
        cx.notify();
    });
    w.draw();
    EXPECT_FALSE(w.find("bulk-kill-btn")) << "one ticked row shown: no bar";
    const auto shown = entry_of("web-1", 1);
    ASSERT_TRUE(shown);
    right_press(w, *shown);
    ASSERT_EQ(read().open_popover, OpenPopover::RowMenu);
    EXPECT_EQ(w.text("ctx-bulk-kill").value_or(""), "Kill 2 Pods") << "the menu acts on every ticked row";
    delete_on_the_second_cluster(w, "ctx-bulk-kill", 2);
}

// The row a menu was opened on leaves with a refresh: the menu draws
// nothing rather than falling back to another ticked row.
TEST_F(MeshActions, AMenuWhoseRowHasGoneDrawsNothing) {
    const auto kubectl = kelmo::test::find_kubectl();
    if (!kubectl) GTEST_SKIP() << "kubectl is not installed";
    auto w = open_mesh();
    const auto a = entry_of("web-1", 1), b = entry_of("web-2", 1);
    ASSERT_TRUE(a && b);
    for (const auto entry : {*a, *b}) {
        const std::string key = (*read().table_rows.page_entries())[entry].row->id;
        act([&](Workspace& x, auto& cx) { x.row_press(cx, key, entry, true, false); });
    }
    right_press(w, *a);
    ASSERT_TRUE(w.find("ctx-bulk-kill")) << "the menu of both ticked rows";
    const auto gone = kelmo::test::run_kubectl(*kubectl, kubeconfig(1), dir_, {"delete", "pod", "web-1", "-n", "shop"});
    ASSERT_EQ(gone.exit_code, 0) << gone.err;
    act([](Workspace& x, auto& cx) { x.load_snapshot(cx); });
    ASSERT_TRUE(wait([&] { return !read().refresh_in_flight && read().snapshot.rows(ResourceKind::Pods).size() == 3; }));
    w.draw();
    EXPECT_EQ(read().open_popover, OpenPopover::RowMenu);
    EXPECT_FALSE(w.find("row-ctx-menu")) << "drawn for the ticked row left over";
}

}  // namespace
}  // namespace kelmo::app::test
