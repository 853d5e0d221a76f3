// The Argo CD view over Applications that the test API server serves: the
// snapshot loader lists them, the tree hangs a child application under the
// card of the application that lists it, and a card click opens it in the
// inspector.
#include <gtest/gtest.h>

#include "app/argo/argo_crd.h"
#include "app/workspace/workspace.h"
#include "../workspace/action_engine_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

constexpr const char* kApplications = R"(
apiVersion: argoproj.io/v1alpha1
kind: Application
metadata: {name: platform, namespace: argocd}
spec:
  project: infra
  source: {repoURL: "https://git.example.com/ops/gitops.git", path: clusters/prod}
  destination: {server: "https://kubernetes.default.svc", namespace: argocd}
status:
  sync: {status: Synced, revision: 9f2c1e4a77b0d3e5f6a1b2c3}
  health: {status: Healthy}
  resources: [{group: argoproj.io, kind: Application, namespace: argocd, name: web}]
---
apiVersion: argoproj.io/v1alpha1
kind: Application
metadata: {name: web, namespace: argocd}
spec:
  project: infra
  source: {repoURL: "https://git.example.com/ops/web.git", path: deploy}
  destination: {server: "https://kubernetes.default.svc", namespace: shop}
status:
  sync: {status: OutOfSync}
  health: {status: Degraded, message: "Deployment web: 0/2 ready"}
)";

class ArgoServerTest : public ActionEngineTest {
protected:
    void SetUp() override {
        ActionEngineTest::SetUp();
        api_.load(kArgoApplicationCrd);
        api_.load(kApplications);
        adjust_deps = [](WorkspaceDeps& d) { d.start_load = default_workspace_deps().start_load; };
    }
    std::string uid(const char* name) {
        return api_.object("argoproj.io/v1alpha1", "Application", "argocd", name)->at("metadata").at("uid");
    }
};

TEST_F(ArgoServerTest, ServedApplicationsBecomeCardsThatOpenInTheInspector) {
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::ArgoApps); });
    ASSERT_TRUE(drain_until(*t, [&] { return read().snapshot.rows(ResourceKind::ArgoApps).size() == 2; }))
        << "the loader lists the served Applications";
    w.draw();
    const std::string platform = "argo-app-" + uid("platform"), web = "argo-app-" + uid("web");
    ASSERT_TRUE(w.find(platform)) << w.dump();
    ASSERT_TRUE(w.find(web));
    EXPECT_EQ(w.text("argo-count"), "2");
    EXPECT_TRUE(w.has_text("1 Synced"));
    EXPECT_TRUE(w.has_text("1 OutOfSync"));
    EXPECT_TRUE(w.has_text("1 Degraded"));
    // web hangs one column to the right of platform's card, under the group of its parent.
    EXPECT_GT(w.bounds(web)->origin.x, w.bounds(platform)->origin.x + w.bounds(platform)->size.width);

    w.click(web);
    EXPECT_EQ(read().selected_key, uid("web"));
    w.draw();
    ASSERT_TRUE(read().inspector_row);
    EXPECT_EQ(read().inspector_row->name, "web");
    EXPECT_EQ(read().view, ResourceKind::ArgoApps) << "the view stays";
}

}  // namespace
}  // namespace kelmo::app::test