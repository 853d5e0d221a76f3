// The generic Resources view over the test API server: a type opened from
// the palette lists its objects with the server's columns (a wide-only one
// hidden), a kind typed before discovery opens once the catalogue is known
// or says it is not there, and a delete lists the type again.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/kit/columns/column_widths.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/server_workspace_fixture.h"
#include "app/workspace/workspace_actions.h"
#include "gui/dispatch.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

constexpr const char* kWidgets = R"(
apiVersion: apiextensions.k8s.io/v1
kind: CustomResourceDefinition
metadata: {name: widgets.example.com}
spec:
  group: example.com
  scope: Namespaced
  names: {plural: widgets, singular: widget, kind: Widget, shortNames: [wg]}
  versions:
  - name: v1
    served: true
    storage: true
    schema: {openAPIV3Schema: {type: object, x-kubernetes-preserve-unknown-fields: true}}
    additionalPrinterColumns:
    - {name: Size, type: integer, jsonPath: .spec.size}
    - {name: Phase, type: string, jsonPath: .status.phase, priority: 1}
---
apiVersion: example.com/v1
kind: Widget
metadata: {name: blue, namespace: shop}
spec: {size: 3}
status: {phase: Ready}
---
apiVersion: example.com/v1
kind: Widget
metadata: {name: green, namespace: shop}
spec: {size: 12}
status: {phase: Pending}
)";

constexpr const char* kWidgetsPath = "/apis/example.com/v1/widgets";

class DynamicResourcesTest : public ServerWorkspaceTest {
protected:
    void SetUp() override {
        ServerWorkspaceTest::SetUp();
        api.load(kWidgets);
    }
    bool discovered() {
        return read().kb.api_context == context &&
               std::any_of(read().kb.api_resources.begin(), read().kb.api_resources.end(),
                           [](const auto& e) { return e.plural == "widgets"; });
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& r : read().snapshot.rows(ResourceKind::Dynamic)) out.push_back(r.name);
        return out;
    }
    std::string last_toast() { return read().toasts.toasts().empty() ? "" : read().toasts.toasts().back().title; }
};

TEST_F(DynamicResourcesTest, ATypeFromThePaletteListsItsObjectsWithTheServersColumns) {
    [[maybe_unused]] auto w = open({1440, 900});
    ASSERT_TRUE(pump_until([&] { return discovered(); }));
    act([&](Workspace& x, auto& cx) { x.open_palette(w.window(), cx); });
    w.type_text(":widgets");
    w.draw();
    ASSERT_TRUE(pump_until([&] { return read().palette_open; }));
    act([&](Workspace& x, auto& cx) { x.run_palette_selection(w.window(), cx); });
    EXPECT_EQ(read().view, ResourceKind::Dynamic);
    ASSERT_TRUE(pump_until([&] { return names().size() == 2; })) << requests("GET", kWidgetsPath);
    EXPECT_EQ(names(), (std::vector<std::string>{"blue", "green"}));
    EXPECT_FALSE(read().kb.dynamic_loading);

    // The server's columns, with the wide-only one hidden at first, Age last at 64.
    const auto& columns = read().kb.dynamic_columns;
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].title, "Size");
    EXPECT_EQ(columns[0].width, 70);
    EXPECT_EQ(columns[1].title, "Phase");
    EXPECT_EQ(columns[2].title, "Age");
    EXPECT_EQ(columns[2].width, 64);
    EXPECT_EQ(read().hidden_columns.at(ResourceKind::Dynamic), (std::set<std::string>{"Phase"}));
    w.draw();
    EXPECT_TRUE(w.has_text("SIZE"));
    EXPECT_FALSE(w.has_text("PHASE"));
    EXPECT_TRUE(w.has_text("green"));

    // A refresh of the same type lists it again and keeps what the user chose to show.
    act([](Workspace& x, auto& cx) { x.restore_hidden_columns(cx, ResourceKind::Dynamic); });
    const auto listed = requests("GET", kWidgetsPath);
    act([](Workspace& x, auto& cx) { x.load_snapshot(cx); });
    ASSERT_TRUE(pump_until([&] { return requests("GET", kWidgetsPath) > listed && !read().kb.dynamic_loading; }));
    EXPECT_EQ(read().hidden_columns.count(ResourceKind::Dynamic) ? read().hidden_columns.at(ResourceKind::Dynamic).size() : 0u,
              0u);

    // A delete through the generic delete lists the type again, without the deleted object.
    const auto type = *read().kb.dynamic_resource;
    act([&](Workspace& x, auto& cx) { x.start_generic_delete(cx, type, {{"blue", "shop"}}); });
    ASSERT_TRUE(pump_until([&] { return names() == std::vector<std::string>{"green"}; }));
    EXPECT_EQ(last_toast(), "Deleted `blue`");
    EXPECT_EQ(api.requests_to("DELETE", "/apis/example.com/v1/namespaces/shop/widgets/blue").size(), 1u);
}

TEST_F(DynamicResourcesTest, AKindTypedBeforeDiscoveryOpensOnceTheCatalogueIsKnown) {
    // Held long enough that the check below comes before the answer, also on a loaded machine.
    api.delay("GET", "/api", std::chrono::seconds(5));
    ScopedEnv view("KELMO_VIEW", "api:wg");
    [[maybe_unused]] auto w = open({1440, 900});
    ASSERT_TRUE(read().kb.discovery.loading) << "answered before the check";
    EXPECT_TRUE(read().kb.pending_view_query) << "held until discovery answers";
    ASSERT_TRUE(pump_until([&] { return read().view == ResourceKind::Dynamic && names().size() == 2; }));
    EXPECT_FALSE(read().kb.pending_view_query);
    EXPECT_EQ(read().kb.dynamic_resource->plural, "widgets");
}

TEST_F(DynamicResourcesTest, AnUnknownKindIsToldOnceTheCatalogueIsKnown) {
    ScopedEnv view("KELMO_VIEW", "api:gizmos");
    [[maybe_unused]] auto w = open({1440, 900});
    ASSERT_TRUE(pump_until([&] { return !last_toast().empty(); }));
    EXPECT_EQ(last_toast(), "No kind named `gizmos` on this cluster");
    EXPECT_TRUE(read().toasts.toasts().back().error);
    EXPECT_EQ(read().view, ResourceKind::Overview);
}

// A discovery that fails still answers for its context: the typed kind is
// refused, the page has the error text, and a load does not ask again.
TEST_F(DynamicResourcesTest, AFailedDiscoveryAnswersForItsContext) {
    api.fail("GET", "/apis", 403, "groups are forbidden");
    ScopedEnv view("KELMO_VIEW", "api:wg");
    [[maybe_unused]] auto w = open({1440, 900});
    ASSERT_TRUE(pump_until([&] { return !read().kb.discovery.loading && read().kb.discovery.error; }));
    EXPECT_EQ(read().kb.api_context, context);
    EXPECT_EQ(read().kb.discovery.discovered_for, context);
    EXPECT_NE(read().kb.discovery.error->find("could not list API groups"), std::string::npos) << *read().kb.discovery.error;
    EXPECT_FALSE(read().kb.pending_view_query);
    EXPECT_EQ(last_toast(), "No kind named `wg` on this cluster");
    EXPECT_TRUE(read().toasts.toasts().back().error);

    const auto generation = read().kb.discovery.generation;
    act([](Workspace& x, auto& cx) { x.load_snapshot(cx); });
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::ApiResources); });
    EXPECT_EQ(read().kb.discovery.generation, generation) << "asked again for a context already answered";
    EXPECT_FALSE(read().kb.discovery.loading);
}

// Only the user's refresh asks again for a context already answered; after a
// failed discovery it is the way to get the catalogue.
TEST_F(DynamicResourcesTest, RefreshDiscoversAgainAfterAFailure) {
    api.fail("GET", "/apis", 403, "groups are forbidden", 1);
    auto w = open({1440, 900});
    ASSERT_TRUE(pump_until([&] { return !read().kb.discovery.loading && read().kb.discovery.error; }));
    EXPECT_FALSE(discovered());
    const auto asked = requests("GET", "/apis");
    register_workspace_actions(gui::action_registry(t->app()));
    rebuild_keymap(t->app(), {});
    act([&](Workspace& x, auto&) { x.focus_handle.focus(w.window()); });
    ASSERT_TRUE(w.press("ctrl-r"));
    // A quick server may have answered already; either way the press asked again.
    EXPECT_TRUE(read().kb.discovery.loading || requests("GET", "/apis") > asked);
    ASSERT_TRUE(pump_until([&] { return discovered(); }));
    EXPECT_EQ(requests("GET", "/apis"), asked + 1);
    EXPECT_FALSE(read().kb.discovery.error);
    EXPECT_FALSE(read().kb.discovery.loading);
}

// The palette's "Refresh Cluster Snapshot" loads the snapshot and nothing
// else: the catalogue is not asked for again (the refresh key does that).
TEST_F(DynamicResourcesTest, ThePalettesRefreshLoadsTheSnapshotOnly) {
    auto w = open({1440, 900});
    ASSERT_TRUE(pump_until([&] { return discovered() && !read().loading; }));
    const auto groups = requests("GET", "/apis"), pods = requests("GET", "/api/v1/pods");
    act([&](Workspace& x, auto& cx) { x.open_palette(w.window(), cx); });
    w.type_text("refresh cluster snapshot");
    w.draw();
    ASSERT_TRUE(std::holds_alternative<palette::RefreshCluster>(read().palette_entries().at(0)));
    act([&](Workspace& x, auto& cx) { x.run_palette_selection(w.window(), cx); });
    ASSERT_TRUE(pump_until([&] { return requests("GET", "/api/v1/pods") > pods && !read().loading; }));
    EXPECT_FALSE(read().kb.discovery.loading);
    EXPECT_EQ(requests("GET", "/apis"), groups);
}

// A discovery still running when the window moves to the demo cluster ends
// without putting the left context's types into the demo's catalogue.
TEST_F(DynamicResourcesTest, ALateDiscoveryOfAContextLeftIsDropped) {
    // Long enough that the switch lands first also in the sanitizer build.
    api.delay("GET", "/api", std::chrono::seconds(6));
    [[maybe_unused]] auto w = open({1440, 900});
    ASSERT_TRUE(read().kb.discovery.loading);
    act([](Workspace& x, auto& cx) { x.select_context(cx, 1); });
    ASSERT_TRUE(read().kb.discovery.loading) << "answered before the switch";
    EXPECT_EQ(read().kb.api_resources, kube::builtin_api_resources());
    ASSERT_TRUE(pump_until([&] { return !read().kb.discovery.loading; }));
    EXPECT_EQ(read().kb.api_resources, kube::builtin_api_resources());
    EXPECT_EQ(read().kb.api_context, read().current_context_name());
    EXPECT_EQ(read().kb.discovery.discovered_for, read().current_context_name());
}

// On the API resources page the RESOURCE grip, dragged, resizes the header and
// the rows alike, and the row of a type that is not built in opens its objects.
TEST_F(DynamicResourcesTest, TheApiResourcesPageResizesAndOpensACustomType) {
    auto w = open({1440, 900});
    t->app().set_global(ColumnWidths::load());
    ASSERT_TRUE(pump_until([&] { return discovered(); }));
    act([](Workspace& x, auto& cx) {
        x.set_view(cx, ResourceKind::ApiResources);
        x.filter_text = "widgets";
        cx.notify();
    });
    w.draw();
    const std::string row = "api-kind-widgets.example.com", grip = "col-grip-api-resources/RESOURCE";
    const auto plural_x = [&] {
        for (const auto& n : ui::testing::descendants(w, row))
            if (n.kind == "text" && n.text == "widgets") return n.bounds.origin.x;
        return -1.0f;
    };
    ASSERT_TRUE(w.find(row) && w.find(grip)) << w.dump();
    const float before = plural_x();
    ASSERT_GT(before, 0);
    const gui::Point at = w.bounds(grip)->center();
    // RESOURCE starts as wide as its widest resource; its header cell ends a gap before SHORT NAMES.
    const auto header_left = [&](std::string_view title) {
        for (const auto& n : ui::testing::descendants(w, "api-res-header"))
            if (n.kind == "text" && n.text == title) return n.bounds.origin.x;
        return -1.0f;
    };
    const float shown = header_left("SHORT NAMES") - header_left("RESOURCE") - 10;
    ASSERT_GT(shown, 0) << w.dump();
    // The grip sits on the cell's left edge: moving left widens the column.
    w.drag(at, {at.x - 30, at.y}, 3);
    w.draw();
    const auto& widths = t->app().global<ColumnWidths>();
    ASSERT_TRUE(widths.width("api-resources", "RESOURCE"));
    EXPECT_NEAR(*widths.width("api-resources", "RESOURCE"), shown + 30, 1.0f);
    EXPECT_FALSE(widths.drag());
    EXPECT_NEAR(w.bounds(grip)->center().x, at.x - 30, 0.5f) << "the header follows";
    EXPECT_NEAR(plural_x(), before - 30, 0.5f) << "the row follows";

    w.click(row);
    EXPECT_EQ(read().view, ResourceKind::Dynamic);
    ASSERT_TRUE(read().kb.dynamic_resource);
    EXPECT_EQ(read().kb.dynamic_resource->plural, "widgets");
    ASSERT_TRUE(pump_until([&] { return names().size() == 2; })) << requests("GET", kWidgetsPath);
}

TEST_F(DynamicResourcesTest, AFailedListingIsToldAndKeepsWhatWasShown) {
    [[maybe_unused]] auto w = open({1440, 900});
    ASSERT_TRUE(pump_until([&] { return discovered(); }));
    kube::ApiResourceEntry type;
    for (const auto& e : read().kb.api_resources)
        if (e.plural == "widgets") type = e;
    act([&](Workspace& x, auto& cx) { x.open_resource_type(cx, type); });
    ASSERT_TRUE(pump_until([&] { return names().size() == 2; }));
    api.fail("GET", kWidgetsPath, 403, "widgets.example.com is forbidden");
    act([](Workspace& x, auto& cx) { x.load_dynamic_resources(cx); });
    ASSERT_TRUE(pump_until([&] { return last_toast().starts_with("Listing widgets.example.com failed: "); }))
        << last_toast();
    EXPECT_EQ(names().size(), 2u);
    EXPECT_FALSE(read().kb.dynamic_loading);
}

}  // namespace
}  // namespace kelmo::app::test
