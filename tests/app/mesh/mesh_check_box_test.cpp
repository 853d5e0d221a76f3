// The context picker's check box against two real API servers: ticking the
// second context joins its rows to the first one's through the program's own
// loader and saves the mesh by name; unticking it goes back to one cluster.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/records/app_settings.h"
#include "app/workspace/cluster_table_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

// Ticks and unticks a second cluster in the context picker and follows the effect through the
// table rows, the requests that reach the second server and the saved settings. The two clusters
// have differently named pods, so the list of names shows whose rows are present. Rows arrive and
// leave asynchronously, so the test waits for the expected count and for the refresh to end before
// comparing names.
constexpr const char* kOtherCluster = R"(
apiVersion: v1
kind: Namespace
metadata: {name: shop}
---
apiVersion: v1
kind: Pod
metadata: {name: only-two, namespace: shop}
spec: {containers: [{name: app, image: "shop/web:1"}]}
)";

class MeshCheckBox : public ClusterTableTest {
protected:
    std::vector<std::string> pod_names() {
        std::vector<std::string> names;
        for (const auto& r : read().snapshot.rows(ResourceKind::Pods)) names.push_back(r.name);
        // Sorted so that the comparisons do not depend on the table's row order.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(MeshCheckBox, TickingAContextJoinsItsRowsAndSavesTheMesh) {
    const std::string one = add_cluster("one", kShopCluster);
    const std::string two = add_cluster("two", kOtherCluster);
    ScopedEnv view("KELMO_VIEW", "pods");
    auto w = open({1440, 900});
    ASSERT_TRUE(wait([&] { return !read().loading && !read().refresh_in_flight; }));
    ASSERT_EQ(pod_names(), (std::vector<std::string>{"web-1", "web-2"}));
    // Baseline taken before ticking, so that only requests caused by the tick count as new.
    const std::size_t pods_asked = count(1, "GET", "/pods");

    w.click("ctx-picker-btn");
    w.click("ctx-mesh#1");
    EXPECT_EQ(read().mesh_contexts, (std::vector<std::size_t>{0, 1}));
    // Read without waiting: ticking must not empty the table while the second cluster loads.
    EXPECT_EQ(pod_names(), (std::vector<std::string>{"web-1", "web-2"})) << "the first cluster's rows stay at once";
    ASSERT_TRUE(wait([&] { return pod_names().size() == 3 && !read().refresh_in_flight; }));
    EXPECT_EQ(pod_names(), (std::vector<std::string>{"only-two", "web-1", "web-2"}));
    EXPECT_GT(count(1, "GET", "/pods"), pods_asked) << "the second server was asked";
    // The workspace holds the mesh as context indices, but the settings hold names.
    EXPECT_EQ(AppSettings::load().mesh_contexts, (std::vector<std::string>{one, two}));
    EXPECT_EQ(read().scope_label(), one + " + " + two);

    w.draw();
    // The picker is still open from the first click, so its button is not pressed again.
    w.click("ctx-mesh#1");
    // Going back to one cluster empties the list; it does not leave {0} behind.
    EXPECT_TRUE(read().mesh_contexts.empty());
    EXPECT_TRUE(AppSettings::load().mesh_contexts.empty());
    ASSERT_TRUE(wait([&] { return pod_names().size() == 2 && !read().refresh_in_flight; }));
    EXPECT_EQ(pod_names(), (std::vector<std::string>{"web-1", "web-2"}));
}

}  // namespace
}  // namespace kelmo::app::test
