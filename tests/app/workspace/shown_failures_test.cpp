// Failures the window shows instead of an empty or a fresh look: a list the
// test API server fails in the table's place (of one cluster or of a mesh),
// and a kubeconfig that cannot be read as a toast at start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/workspace/cluster_table_fixture.h"
#include "app/workspace/server_workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

// A view whose list failed says so and why; a view whose list came back
// empty keeps its empty state.
TEST_F(ServerWorkspaceTest, AFailedListShowsItsErrorWhereTheRowsWouldBe) {
    api.answer("GET", "/api/v1/pods", 200, std::string(200, '[') + std::string(200, ']'));
    auto w = open();
    ASSERT_TRUE(pump_until([&] { return !read().refresh_in_flight && read().snapshot.lists.contains(ResourceKind::Crds); }));
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Pods); });
    w.draw();
    ASSERT_TRUE(w.find("table-load-error")) << w.dump();
    EXPECT_FALSE(w.find("table-empty"));
    EXPECT_TRUE(w.has_text("Couldn't load Pods"));
    EXPECT_TRUE(w.has_text("the server's answer nests too deeply"));
    EXPECT_FALSE(w.has_text("No Pods match this view"));
    // KELMO_TEST_CAPTURES=<dir> keeps a picture of the view for a look.
    if (const char* pictures = std::getenv("KELMO_TEST_CAPTURES")) {
        (void)w.save_png(std::string(pictures) + "/pods-load-error.png");
        w.resize({900, 700});
        w.draw();
        (void)w.save_png(std::string(pictures) + "/pods-load-error-900.png");
        w.resize({1440, 900});
    }

    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Deployments); });
    w.draw();
    EXPECT_TRUE(w.find("table-empty"));
    EXPECT_FALSE(w.find("table-load-error"));
    EXPECT_TRUE(w.has_text("No Deployments match this view"));
}

// The same in a table of two clusters: one's list failed and the other's is
// empty, so the view names the failed cluster and its error; once the other
// has a row, the rows stand.
TEST_F(ClusterTableTest, AListThatFailedInOneClusterOfTheMeshShowsItsError) {
    const std::string one = add_cluster("one", kShopCluster);
    const std::string two = add_cluster("two", "apiVersion: v1\nkind: Namespace\nmetadata: {name: shop}\n");
    server(0).answer("GET", "/api/v1/pods", 200, std::string(200, '[') + std::string(200, ']'));
    ScopedEnv mesh("KELMO_MESH", (one + "," + two).c_str());
    ScopedEnv view("KELMO_VIEW", "pods");
    auto w = open();
    ASSERT_EQ(read().mesh_contexts.size(), 2u);
    const auto loaded = [&] {
        return !read().refresh_in_flight && !read().loading && read().mesh.snapshots.size() == 2 &&
               read().snapshot.lists.contains(ResourceKind::Crds);
    };
    ASSERT_TRUE(wait(loaded));
    w.draw();
    ASSERT_TRUE(w.find("table-load-error")) << w.dump();
    EXPECT_TRUE(w.has_text("Couldn't load Pods"));
    EXPECT_TRUE(w.has_text(one + ": the server's answer nests too deeply"));
    EXPECT_FALSE(w.has_text("No Pods match this view"));
    if (const char* pictures = std::getenv("KELMO_TEST_CAPTURES")) (void)w.save_png(std::string(pictures) + "/mesh-pods-load-error.png");

    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Deployments); });
    w.draw();
    EXPECT_FALSE(w.find("table-load-error"));
    EXPECT_TRUE(w.has_text("web"));

    server(1).add({{"apiVersion", "v1"},
                   {"kind", "Pod"},
                   {"metadata", {{"name", "cache-1"}, {"namespace", "shop"}}},
                   {"spec", {{"containers", {{{"name", "cache"}, {"image", "cache:1"}}}}}}});
    act([](Workspace& x, auto& cx) {
        x.set_view(cx, ResourceKind::Pods);
        x.load_snapshot(cx);
    });
    ASSERT_TRUE(wait([&] { return loaded() && read().snapshot.rows(ResourceKind::Pods).size() == 1; }));
    w.draw();
    EXPECT_FALSE(w.find("table-load-error"));
    EXPECT_TRUE(w.has_text("cache-1"));
}

// A kubeconfig whose 1 MiB string is aliased 3,000 times leaves the window
// on the demo cluster, with a toast that says why.
TEST_F(WorkspaceTest, AnUnreadableKubeconfigIsToldAtStart) {
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "aliases.yaml").string();
    {
        std::ofstream out(path);
        out << "apiVersion: v1\nkind: Config\npreferences:\n  big: &big " << std::string(std::size_t(1) << 20, 'x')
            << "\n  copies: [*big";
        for (int i = 1; i < 3000; ++i) out << ", *big";
        out << "]\n";
    }
    ScopedEnv kubeconfig("KUBECONFIG", path.c_str());
    contexts = kube::list_contexts();
    ASSERT_EQ(contexts.size(), 1u);
    [[maybe_unused]] auto w = open();
    ASSERT_FALSE(read().toasts.toasts().empty());
    const Toast& toast = read().toasts.toasts().front();
    EXPECT_EQ(toast.title, "Couldn't read the kubeconfig");
    EXPECT_EQ(toast.detail.value_or("").rfind(path + ": failed to parse kubeconfig YAML: aliases expand to more than 64 MiB "
                                                      "at line 5 column ",
                                              0),
              0u)
        << toast.detail.value_or("");
    EXPECT_TRUE(toast.error);
}

}  // namespace
}  // namespace kelmo::app::test
