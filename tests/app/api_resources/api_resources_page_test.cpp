// The API resources page: the filter, row keys, the skipped-groups note,
// grouping, and the page's states over a workspace.
#include "app/views/api_resources/api_resources_page.h"

#include <gtest/gtest.h>

#include "app/workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ApiResourceEntry;
using kube::ResourceKind;

// Builds a catalogue entry whose version is fixed at v1, so the tests vary just the fields that
// filtering, keys and grouping look at. An empty group stands for the core group, as with pods
// below.
ApiResourceEntry entry(std::string group, std::string kind, std::string plural, std::vector<std::string> shorts = {}) {
    ApiResourceEntry e;
    e.group = std::move(group);
    e.version = "v1";
    e.kind = std::move(kind);
    e.plural = std::move(plural);
    e.short_names = std::move(shorts);
    return e;
}

TEST(ApiResourcesPage, MatchKeysNoteAndGroups) {
    const auto deploy = entry("apps", "Deployment", "deployments", {"deploy"});
    const auto sts = entry("apps", "StatefulSet", "statefulsets", {"sts"});
    const auto pods = entry("", "Pod", "pods", {"po"});
    // The query is trimmed and lowercased here, once, while the matcher compares stored text as it
    // is. Callers must therefore pass typed text through api_query first.
    EXPECT_EQ(api_query("  Deploy "), "deploy");
    EXPECT_TRUE(api_resource_matches(api_query("Deploy"), deploy));
    // "apps" hits through the group and "sts" through a short name. "sts" misses deploy because
    // none of its group, kind, plural or short names contains it.
    EXPECT_TRUE(api_resource_matches("apps", sts));
    EXPECT_TRUE(api_resource_matches("sts", sts));
    EXPECT_FALSE(api_resource_matches("sts", deploy));
    // Blanks trim to an empty query, which keeps every entry.
    EXPECT_TRUE(api_resource_matches(api_query("   "), pods));
    EXPECT_FALSE(api_resource_matches("x", entry("X.io", "Thing", "Things")));  // stored upper case never matches
    // A core entry's key is its bare plural, others append the group. The page builds its row ids
    // from this key, such as api-kind-deployments.apps.
    EXPECT_EQ(api_row_key(pods), "pods");
    EXPECT_EQ(api_row_key(deploy), "deployments.apps");
    EXPECT_EQ(skipped_groups_note({"metrics.k8s.io/v1beta1: 503"}), "Skipped 1 unavailable API group: metrics.k8s.io/v1beta1: 503");
    EXPECT_EQ(skipped_groups_note({"a/v1: x", "b/v1: y"}), "Skipped 2 unavailable API groups: a/v1: x; b/v1: y");
    // The groups are made from pointers to the locals above. Pods open the core group, then deploy
    // and sts share the second one.
    const auto groups = group_api_matches({&pods, &deploy, &sts});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].name, "apps");
    EXPECT_EQ(groups[1].entries.size(), 2u);
}

class ApiResourcesViewTest : public WorkspaceTest {};

TEST_F(ApiResourcesViewTest, DemoCatalogueFilterAndStates) {
    // Both variables must be set before open(), since the workspace takes its context and first
    // view from them as it starts.
    ScopedEnv ctx("KELMO_CONTEXT", "demo");
    ScopedEnv v("KELMO_VIEW", "api");
    auto w = open();
    ASSERT_EQ(read().view, ResourceKind::ApiResources);
    const std::size_t total = read().kb.api_resources.size();
    ASSERT_GT(total, 10u);
    EXPECT_TRUE(w.has_text(std::to_string(total) + " kinds")) << w.dump();
    EXPECT_TRUE(w.find("api-kind-pods"));
    EXPECT_TRUE(w.find("api-kind-deployments.apps"));
    EXPECT_TRUE(w.has_text("core"));

    act([](Workspace& x, auto& c) {
        x.filter_text = "sts";
        c.notify();
    });
    w.draw();
    EXPECT_TRUE(w.find("api-kind-statefulsets.apps"));
    EXPECT_FALSE(w.find("api-kind-pods"));

    act([](Workspace& x, auto& c) {
        x.filter_text = "nothing-like-it";
        // An error for the whole discovery replaces the list, while the errors list set further
        // down reports single groups in a note.
        x.kb.discovery.error = "Discovery failed because";
        c.notify();
    });
    w.draw();
    EXPECT_TRUE(w.has_text("Discovery failed"));
    act([](Workspace& x, auto& c) {
        x.kb.discovery.error.reset();
        x.kb.discovery.errors = {"metrics.k8s.io/v1beta1: 503"};
        x.filter_text.clear();
        c.notify();
    });
    w.draw();
    EXPECT_TRUE(w.has_text("Skipped 1 unavailable API group: metrics.k8s.io/v1beta1: 503"));

    // A built-in type opens its own view.
    act([](Workspace& x, auto& c) {
        x.filter_text = "deploy";
        c.notify();
    });
    w.draw();
    w.click("api-kind-deployments.apps");
    EXPECT_EQ(read().view, ResourceKind::Deployments);
}

// At 760 px beside the sidebar the columns are at their least and KIND gives way too: SCOPE stays inside
// the rows, header and cells alike, and reads whole.
TEST_F(ApiResourcesViewTest, ANarrowPageKeepsScopeInsideTheRow) {
    ScopedEnv ctx("KELMO_CONTEXT", "demo");
    ScopedEnv v("KELMO_VIEW", "api");
    auto w = open({760, 600});
    w.draw();  // the page's width is the root view's of the frame before
    const auto header = w.bounds("api-res-header");
    ASSERT_TRUE(header) << w.dump();
    int scopes = 0;
    for (const auto& n : w.window().frame_nodes()) {
        if (n.kind != "text" || (n.text != "SCOPE" && n.text != "Namespaced" && n.text != "Cluster")) continue;
        if (n.bounds.top() > w.bounds("api-res-scroll")->bottom()) continue;  // scrolled out of sight
        ++scopes;
        // Half a pixel of slack absorbs rounding in the layout.
        EXPECT_LE(n.bounds.right(), header->right() + 0.5f) << n.text << " pushed out of the row";
        // The painted text must equal the full text, so a cell cut short with an ellipsis fails.
        EXPECT_EQ(n.shown, n.text);
    }
    // The header accounts for one match, so at least three cells were measured too and the loop
    // can't pass on an empty page.
    EXPECT_GT(scopes, 3) << w.dump();
}

}  // namespace
}  // namespace kelmo::app::test
