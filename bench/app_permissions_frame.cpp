// deps: kelmo_app kelmo_ui kelmo_kube kelmo_gui kelmo_core
// The permissions page: one frame (render, layout, paint) over 3,000 role
// bindings and cluster role bindings naming 1,000 (or 50) service accounts,
// with the default subject selected (BM_PermissionsSubjects) and in the Roles
// mode (BM_PermissionsRoles); budget < 8 ms CPU each.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

#include "app/views/permissions/permissions_page.h"
#include "app/workspace/workspace.h"
#include "gui/gui.h"
#include "gui/test_app.h"
#include "kube/context_list.h"
#include "kube/demo/demo_snapshot.h"
#include "ui/init_ui.h"

namespace {

using namespace kelmo;
using namespace kelmo::gui;
using kube::ResourceKind;
using Json = nlohmann::ordered_json;

// Times whole frames of the permissions page drawn from generated bindings, with no cluster behind
// it. bindings_snapshot makes the rows, and Fixture puts them into a workspace inside a test
// window whose root view, PageOnly, draws that one page. The fixture also draws a few frames
// before it is handed over, so run times a page that has been drawn before. Each benchmark builds
// its fixture outside the timed loop and chooses the number of accounts and the page's mode.
constexpr int kBindings = 3000;

kube::ResourceRow object_row(ResourceKind kind, std::string name, std::optional<std::string> ns, Json object) {
    kube::ResourceRow row;
    // The id reads name and ns, so it has to be built before the lines below move from them. A row
    // without a namespace has only its name at the end of the id, as in role-7; app-21 in ns-1
    // ends in app-21ns-1.
    row.id = fmt::format("uid-{}-{}", static_cast<int>(kind), name + ns.value_or(""));
    row.name = std::move(name);
    row.ns = std::move(ns);
    row.kind = kind;
    row.object = std::move(object);
    return row;
}

// 3,000 bindings in 20 namespaces over 50 roles, each naming one of 1,000 accounts.
kube::ClusterSnapshot bindings_snapshot(int accounts) {
    kube::ClusterSnapshot s;
    s.summary.context = "bench";
    const Json rules = {{{"apiGroups", {"", "apps"}}, {"resources", {"pods", "deployments"}}, {"verbs", {"get", "list"}}}};
    for (int r = 0; r < 50; ++r)
        s.lists[ResourceKind::ClusterRoles].push_back(
            object_row(ResourceKind::ClusterRoles, fmt::format("role-{}", r), std::nullopt, {{"rules", rules}}));
    for (int a = 0; a < accounts; ++a)
        s.lists[ResourceKind::ServiceAccounts].push_back(object_row(
            ResourceKind::ServiceAccounts, fmt::format("app-{}", a), fmt::format("ns-{}", a % 20), Json::object()));
    // The kind gets an empty list, since every binding here refers to a ClusterRole.
    s.lists[ResourceKind::Roles] = {};
    for (int b = 0; b < kBindings; ++b) {
        // Both account counts used below are multiples of 50, so an account's bindings all name
        // one role. With 1,000 accounts, bindings 7, 1007 and 2007 name app-7 in ns-7 and role-7;
        // with 50 accounts, app-7 is named by 60 bindings.
        const int a = b % accounts;
        const Json binding = {
            {"roleRef", {{"kind", "ClusterRole"}, {"name", fmt::format("role-{}", b % 50)}}},
            {"subjects",
             {{{"kind", "ServiceAccount"}, {"name", fmt::format("app-{}", a)}, {"namespace", fmt::format("ns-{}", a % 20)}}}}};
        // Every tenth binding is cluster-wide: 300 of them beside 2,700 role bindings. With these
        // account counts, an account whose number ends in 0 has cluster role bindings only.
        if (b % 10 == 0)
            s.lists[ResourceKind::ClusterRoleBindings].push_back(
                object_row(ResourceKind::ClusterRoleBindings, fmt::format("crb-{}", b), std::nullopt, binding));
        else
            s.lists[ResourceKind::RoleBindings].push_back(object_row(ResourceKind::RoleBindings, fmt::format("rb-{}", b),
                                                                     fmt::format("ns-{}", a % 20), binding));
    }
    return s;
}

// Draws only the permissions page of the workspace.
struct PageOnly {
    Entity<app::Workspace> ws;
    // The page is built inside the workspace's update because render_permissions takes the
    // workspace with a context of the workspace's type, not PageOnly's.
    AnyElement render(Window& window, Context<PageOnly>&) {
        return ws.update([&](app::Workspace& w, Context<app::Workspace>& cx) -> AnyElement {
            return div().w(px(1200)).h(px(860)).child(app::render_permissions(w, window, cx));
        });
    }
};

struct Fixture {
    // Declared first and so destroyed last, after the entity handle in root.
    TestApp app;
    Entity<PageOnly> root;
    WindowId window;

    explicit Fixture(bool roles, int accounts) {
        // The path is static, so every fixture in the process shares one folder. The variables
        // below are set before the UI and the workspace are created, so that a lookup during their
        // set-up already sees this folder.
        static const auto dir = std::filesystem::temp_directory_path() / "kelmo-bench-permissions";
        std::filesystem::create_directories(dir);
        ::setenv("KELMO_DATA_DIR", dir.c_str(), 1);
        ::setenv("HOME", dir.c_str(), 1);
        ui::init_ui(app.app(), true);
        app::WorkspaceDeps deps;
        deps.list_contexts = [] { return std::vector<kube::ContextInfo>{kube::demo_context(true)}; };
        deps.demo_snapshot = [accounts] { return bindings_snapshot(accounts); };
        // Does nothing, so no load started through it can replace the snapshot put in below.
        deps.start_load = [](std::string, bool, kube::SnapshotSender, kube::PreviousRows) {};
        auto w = app.open_window({1200, 900}, [&](Window& window, App& a) {
            auto ws = a.new_entity<app::Workspace>([&](Context<app::Workspace>& cx) {
                return app::Workspace::create(window, cx, app::WorkspaceInit{std::nullopt, std::nullopt, true, deps});
            });
            // root has to be set in this callback, as the code after open_window reaches the
            // workspace through it.
            root = a.new_entity<PageOnly>(PageOnly{ws});
            return AnyView(root);
        });
        window = w.id();
        root.read().ws.update([&](app::Workspace& x, Context<app::Workspace>& cx) {
            x.snapshot = bindings_snapshot(accounts);
            x.set_view(cx, ResourceKind::Permissions);
            if (roles) app::set_permissions_mode(x, cx, true);
        });
        for (int i = 0; i < 5; ++i) frame();
    }
    Window& win() { return *app.app().window(window); }
    void frame() {
        // Nothing on the page changes between timed frames, so each one asks for a refresh itself
        // before drawing.
        win().refresh();
        win().draw();
    }
};

void run(benchmark::State& state, Fixture& f) {
    for (auto _ : state) {
        f.frame();
        benchmark::DoNotOptimize(f.win().scene().items().size());
    }
    // Read once after the loop: the size of the last frame's scene, not a sum over the iterations.
    state.counters["primitives"] = static_cast<double>(f.win().scene().items().size());
}

void BM_PermissionsSubjects(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count, and
    // each call builds a new fixture.
    Fixture f(false, static_cast<int>(state.range(0)));
    run(state, f);
}
BENCHMARK(BM_PermissionsSubjects)->Arg(1000)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_PermissionsRoles(benchmark::State& state) {
    Fixture f(true, 1000);
    run(state, f);
}
BENCHMARK(BM_PermissionsRoles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The Qt application is made before any benchmark runs, since each fixture opens a window.
    kelmo::gui::ensure_qt_application();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
