#pragma once
// A workspace whose snapshots come from test API servers through the
// program's own loader: each server is a context of its own in KUBECONFIG
// (the client cache is process-wide, so the names carry the test's name),
// the write guard open again afterwards. Helpers press the table's rows and
// menus as a user does.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kube/actions/write_guard.h"
#include "support/kube_api_server.h"
#include "support/kubectl_run.h"
#include "workspace_fixture.h"

namespace kelmo::app::test {

// A pod with a container and a port, its Deployment and Service, a node.
inline constexpr const char* kShopCluster = R"(
apiVersion: v1
kind: Namespace
metadata: {name: shop}
---
apiVersion: v1
kind: Node
metadata: {name: node-a}
spec: {unschedulable: true}
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop}
spec:
  replicas: 2
  selector: {matchLabels: {app: web}}
  template:
    metadata: {labels: {app: web}}
    spec: {containers: [{name: app, image: "shop/web:1", ports: [{containerPort: 8080, name: http}]}]}
---
apiVersion: v1
kind: Pod
metadata:
  name: web-1
  namespace: shop
  labels: {app: web}
  ownerReferences: [{apiVersion: apps/v1, kind: ReplicaSet, name: web-7d9f, uid: rs-1, controller: true}]
spec: {nodeName: node-a, containers: [{name: app, image: "shop/web:1", ports: [{containerPort: 8080, name: http}]}]}
status: {phase: Running, containerStatuses: [{name: app, ready: true, restartCount: 0, state: {running: {}}}]}
---
apiVersion: v1
kind: Pod
metadata: {name: web-2, namespace: shop, labels: {app: other}}
spec: {containers: [{name: app, image: "shop/web:1"}]}
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: api, namespace: shop}
spec:
  replicas: 1
  selector: {matchLabels: {app: api}}
  template:
    metadata: {labels: {app: api}}
    spec: {containers: [{name: api, image: "shop/api:1"}]}
---
apiVersion: v1
kind: Service
metadata: {name: web, namespace: shop}
spec: {selector: {app: web}, ports: [{port: 80, targetPort: 8080, name: http}]}
)";

class ClusterTableTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        char pattern[] = "/tmp/kelmo-cluster-table-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        contexts.clear();
        // The program's loader against the servers.
        adjust_deps = [](WorkspaceDeps& d) {
            const auto program = default_workspace_deps();
            d.start_load = program.start_load;
            d.delete_object_of_type = program.delete_object_of_type;
        };
    }
    void TearDown() override {
        WorkspaceTest::TearDown();
        kube::set_write_rules({});
        env_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Adds a server holding `objects` as context "<test>-<suffix>" and
    // points KUBECONFIG at every server added so far; returns the context.
    std::string add_cluster(const char* suffix, const std::string& objects) {
        servers_.push_back(std::make_unique<kelmo::test::KubeApiServer>());
        servers_.back()->load(objects);
        const std::string context =
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + suffix;
        kelmo::test::KubeconfigOptions options;
        options.context = context;
        options.cluster = context + "-cluster";
        options.user = context + "-user";
        paths_.push_back(servers_.back()->write_kubeconfig(dir_ + "/" + suffix + ".yaml", options));
        std::string list;
        for (const auto& p : paths_) list += (list.empty() ? "" : ":") + p;
        env_.reset();  // the old value comes back first, then the new list is set
        env_ = std::make_unique<ScopedEnv>("KUBECONFIG", list.c_str());
        contexts.push_back(context_named(context, contexts.empty()));
        return context;
    }
    kelmo::test::KubeApiServer& server(std::size_t i) { return *servers_.at(i); }
    const std::string& kubeconfig(std::size_t i) const { return paths_.at(i); }

    // Runs foreground work and moves the clock while the runtime answers.
    bool wait(const std::function<bool()>& done, int passes = 400) {
        for (int i = 0; i < passes && !done(); ++i) {
            t->advance(std::chrono::milliseconds(60));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            t->run_until_parked();
        }
        return done();
    }

    // The page position of the listed row named `name` (of cluster `context`, when given).
    std::optional<std::size_t> entry_of(const std::string& name, std::optional<std::size_t> cluster = std::nullopt) {
        act([](Workspace& x, auto&) { x.rebuild_table_rows(); });
        const auto& entries = *read().table_rows.page_entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& row = entries[i].row;
            if (!row || row->name != name) continue;
            if (cluster && read().row_cluster(row->id) != cluster) continue;
            return i;
        }
        return std::nullopt;
    }
    // A right press on that row, as the user opens its menu.
    void right_press(gui::TestWindow& w, std::size_t entry) {
        w.draw();
        const auto at = w.bounds("tbl-row#" + std::to_string(entry));
        ASSERT_TRUE(at) << "no row " << entry;
        w.mouse_down(at->center(), gui::MouseButton::Right);
        w.mouse_up(at->center(), gui::MouseButton::Right);
        w.draw();
    }
    // The inspector's actions menu, once the inspector has slid in whole.
    void open_inspector_actions(gui::TestWindow& w) {
        ASSERT_TRUE(wait([&] {
            w.draw();
            const auto button = w.bounds("inspector-actions-btn"), root = w.bounds("kelmo-root");
            return button && root && button->origin.x + button->size.width <= root->origin.x + root->size.width;
        })) << "no inspector";
        w.click("inspector-actions-btn");
        w.draw();
    }
    // Requests of a server whose target contains `part`.
    std::size_t count(std::size_t server_index, std::string_view method, std::string_view part) {
        std::size_t n = 0;
        for (const auto& r : server(server_index).requests())
            if (r.method == method && r.target.find(part) != std::string::npos) ++n;
        return n;
    }

    std::string dir_;
    std::vector<std::unique_ptr<kelmo::test::KubeApiServer>> servers_;
    std::vector<std::string> paths_;
    std::unique_ptr<ScopedEnv> env_;
};

}  // namespace kelmo::app::test
