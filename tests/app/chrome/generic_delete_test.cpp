// The generic Resources view's delete: concurrent deletes counted in target
// order, the toast titles, and the starter's guards on a workspace.
#include <gtest/gtest.h>

#include "app/workspace/generic_delete.h"
#include "app/workspace/workspace.h"
#include "kube/dynamic_delete.h"
#include "kube/kube_client.h"
#include "support/kube_api_server.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

// Deletes ConfigMaps on a loopback API server, first through the bare bulk task and then through a
// workspace. The fixture puts its own delete step into the workspace's dependencies, so requests
// reach the test server with the real delete code behind them. Per-target results become one
// outcome, which gives the toast title and clears the selection. The server holds only web-1 and
// web-2, so any other name makes a delete fail, and within a test an object deleted earlier fails
// the second time.
const kube::ApiResourceEntry kConfigMaps = kube::make_catalogue_entry("", "v1", "ConfigMap", "configmaps", {"cm"}, true);

constexpr const char* kMaps = R"(
apiVersion: v1
kind: ConfigMap
metadata: {name: web-1, namespace: shop}
---
apiVersion: v1
kind: ConfigMap
metadata: {name: web-2, namespace: shop}
)";

TEST(GenericDelete, OutcomeTitles) {
    struct Case {
        BulkDeleteResult result;
        std::vector<GenericDeleteTarget> targets;
        const char* title;
    };
    // The last target has no namespace, as a cluster-wide object would.
    const std::vector<GenericDeleteTarget> three{{"a", "x"}, {"b", "x"}, {"c", std::nullopt}};
    // A result holds the success count, the first failure and one flag for each target. A failure
    // decides the title even when some deletes succeeded: one of three gives 1/3 done. Without a
    // failure, a single target is named and several are counted.
    const Case cases[] = {
        {{1, std::nullopt, {true}}, {{"web-1", "shop"}}, "Deleted `web-1`"},
        {{3, std::nullopt, {true, true, true}}, three, "Deleted 3 resources"},
        {{1, "b: not found", {true, false, false}}, three, "Delete failed (1/3 done): b: not found"},
        {{0, "gone", {false}}, {{"web-1", "shop"}}, "Delete failed (0/1 done): gone"},
    };
    for (const auto& c : cases) EXPECT_EQ(delete_outcome_title(delete_outcome(c.result, c.targets)), c.title);
    // The flags are matched to targets by position, so true, false, false keeps only a in x.
    EXPECT_EQ(delete_outcome(cases[2].result, three).deleted, (std::vector<GenericDeleteTarget>{{"a", "x"}}));
}

class GenericDeleteTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        api.load(kMaps);
        // Assigned before a test calls open(), so that the workspace gets this step instead of its
        // usual one.
        adjust_deps = [this](WorkspaceDeps& d) { d.delete_object_of_type = step(); };
    }
    // The real delete against the loopback server (the demo flag as given).
    GenericDeleteStep step() {
        // This lambda is not a coroutine: it reads the server's details when called and returns
        // the kube task, so its captures are not needed once that task is running.
        return [this](std::string, kube::ApiResourceEntry type, std::string name, std::optional<std::string> ns,
                      bool demo) -> core::Task<Status> {
            // Demo deletes and empty names go through the ordinary entry point, so its own
            // handling is tested and no client for the loopback server is built.
            if (demo || name.empty()) return kube::delete_dynamic_object("unused", type, name, ns, demo);
            kube::ResolvedContext rc;
            rc.context = "delete";
            rc.server = api.url();
            rc.ca_pem = api.ca_pem();
            rc.token = api.token();
            return kube::delete_dynamic_object_with(*kube::KubeClient::create(std::move(rc), kube::kOrdinaryLimits),
                                                    std::move(type), std::move(name), std::move(ns));
        };
    }
    // The listed type's rows as the Resources view holds them.
    void list_maps(Workspace& x, const std::vector<std::string>& names) {
        x.kb.dynamic_resource = kConfigMaps;
        x.kb.dynamic_rows.clear();
        for (const auto& name : names) {
            kube::ResourceRow row;
            row.kind = kube::ResourceKind::Dynamic;
            row.id = "uid-" + name;
            row.name = name;
            row.ns = "shop";
            x.kb.dynamic_rows.push_back(std::move(row));
        }
    }
    // Returns an empty string when there are no toasts, since back() on an empty list is
    // undefined.
    std::string last_toast() { return read().toasts.toasts().empty() ? "" : read().toasts.toasts().back().title; }
    // The listed type's reload after a delete may toast after it.
    bool wait_toast(const std::string& title) {
        // A matching toast still in the list from an earlier step counts too, so each wait needs a
        // title not shown before.
        return t->run_until([&] {
            for (const auto& toast : read().toasts.toasts())
                if (toast.title == title) return true;
            return false;
        });
    }

    kelmo::test::KubeApiServer api;
};

TEST_F(GenericDeleteTest, FirstFailureInTargetOrder) {
    // Runs the task without a workspace, so the raw result can be checked.
    auto result = core::block_on(generic_bulk_delete_task("ctx", kConfigMaps,
                                                          {{"web-1", "shop"}, {"nope-2", "shop"}, {"nope-3", "shop"}},
                                                          false, step()));
    EXPECT_EQ(result.successes, 1u);
    EXPECT_EQ(result.deleted, (std::vector<bool>{true, false, false}));
    ASSERT_TRUE(result.first_failure);
    // Both nope names fail, but the message must be the one for nope-2, which comes first in the
    // targets, whichever answer arrives first.
    EXPECT_NE(result.first_failure->find("\"nope-2\" not found"), std::string::npos) << *result.first_failure;
    // The request for nope-3 shows that a failure does not stop the remaining deletes.
    EXPECT_EQ(api.requests_to("DELETE", "/api/v1/namespaces/shop/configmaps/nope-3").size(), 1u);
    EXPECT_FALSE(api.object("v1", "ConfigMap", "shop", "web-1"));

    // No objects: no request, nothing deleted and no failure.
    api.clear_log();
    auto none = core::block_on(generic_bulk_delete_task("ctx", kConfigMaps, {}, false, step()));
    EXPECT_EQ(none.successes, 0u);
    EXPECT_TRUE(none.deleted.empty());
    EXPECT_FALSE(none.first_failure);
    EXPECT_TRUE(api.requests().empty());
}

TEST_F(GenericDeleteTest, WorkspaceReportsAndClearsTheSelection) {
    [[maybe_unused]] auto w = open();
    act([this](Workspace& x, auto&) { list_maps(x, {"web-1", "web-2"}); x.selected_key = "uid-web-1"; });
    act([](Workspace& x, auto& cx) { x.start_generic_delete(cx, kConfigMaps, {{"web-1", "shop"}}); });
    ASSERT_TRUE(wait_toast("Deleted `web-1`")) << last_toast();
    EXPECT_FALSE(read().selected_key);

    // web-1 went in the step above, so web-2 succeeds and web-1 fails: 1/2 done.
    act([](Workspace& x, auto& cx) { x.start_generic_delete(cx, kConfigMaps, {{"web-2", "shop"}, {"web-1", "shop"}}); });
    ASSERT_TRUE(t->run_until([&] { return last_toast().starts_with("Delete failed (1/2 done): "); })) << last_toast();

    // The demo cluster: nothing is sent, every target counts.
    api.clear_log();
    act([](Workspace& x, auto& cx) { x.select_context(cx, 2); });
    // None of these names is on the server, so three successes can only come from the demo path.
    act([](Workspace& x, auto& cx) { x.start_generic_delete(cx, kConfigMaps, {{"a", "x"}, {"b", "x"}, {"c", "x"}}); });
    ASSERT_TRUE(wait_toast("Deleted 3 resources")) << last_toast();
    EXPECT_TRUE(api.requests_to("DELETE", "/api/v1/namespaces/x/configmaps/a").empty());
}

// Every outcome lets the inspector go, with its log stream: a failed delete,
// and one of objects other than the selected one, as much as the selected one.
TEST_F(GenericDeleteTest, EveryOutcomeClearsTheSelection) {
    [[maybe_unused]] auto w = open();
    // The loading flag stands for the inspector's log stream; select sets it by hand, without a
    // real stream.
    auto streaming = [&] { return read().dock.logs_loading; };
    auto select = [&](const char* key) {
        act([&](Workspace& x, auto&) {
            // nope is listed as a row but is not on the server, which is how a delete of a visible
            // row fails.
            list_maps(x, {"web-1", "web-2", "nope"});
            x.selected_key = key;
            x.dock.logs_loading = true;  // the inspector's log stream runs
        });
    };
    struct Case {
        const char* selected;
        std::vector<GenericDeleteTarget> targets;
        const char* toast_start;
    };
    // The order matters because the cases share one server. The first deletes nothing, the second
    // removes web-1, and the third removes web-2 before or after failing on nope. The toast starts
    // differ, so a case cannot be satisfied by an earlier one's toast.
    const Case cases[] = {
        {"uid-nope", {{"nope", "shop"}}, "Delete failed (0/1 done): "},
        {"uid-web-2", {{"web-1", "shop"}}, "Deleted `web-1`"},
        {"uid-nope", {{"web-2", "shop"}, {"nope", "shop"}}, "Delete failed (1/2 done): "},
    };
    for (const auto& c : cases) {
        select(c.selected);
        // Confirms the flag was set; otherwise finding it false afterwards would prove nothing.
        ASSERT_TRUE(streaming());
        act([&](Workspace& x, auto& cx) { x.start_generic_delete(cx, kConfigMaps, c.targets); });
        ASSERT_TRUE(t->run_until([&] {
            for (const auto& toast : read().toasts.toasts())
                if (toast.title.starts_with(c.toast_start)) return true;
            return false;
        })) << c.toast_start;
        EXPECT_FALSE(read().selected_key) << c.toast_start;
        EXPECT_FALSE(streaming()) << c.toast_start;
    }
    EXPECT_FALSE(api.object("v1", "ConfigMap", "shop", "web-1"));
    // web-2 is gone although its bulk delete ended as a failure: successful parts are not undone.
    EXPECT_FALSE(api.object("v1", "ConfigMap", "shop", "web-2"));
}

TEST_F(GenericDeleteTest, RefusedWithoutTheVerbOrWhileReadOnly) {
    [[maybe_unused]] auto w = open();
    auto no_delete = kConfigMaps;
    // Replaces the whole verb list, so the type can be read but not deleted.
    no_delete.verbs = {"get", "list"};
    // Starts as true, so a false afterwards must come from the call.
    bool started = true;
    act([&](Workspace& x, auto& cx) { started = x.start_generic_delete(cx, no_delete, {{"web-1", "shop"}}); });
    EXPECT_FALSE(started);
    EXPECT_EQ(last_toast(), "ConfigMaps can't be deleted");
    EXPECT_TRUE(read().toasts.toasts().back().error);

    act([](Workspace& x, auto& cx) { x.toggle_read_only(cx); });
    // The toggle's own toast is not an error, so the error flag checked below belongs to the
    // refusal.
    ASSERT_FALSE(read().toasts.toasts().back().error);
    act([&](Workspace& x, auto& cx) { started = x.start_generic_delete(cx, kConfigMaps, {{"web-1", "shop"}}); });
    EXPECT_FALSE(started);
    EXPECT_EQ(last_toast(), "Read-only: delete is off");
    EXPECT_TRUE(read().toasts.toasts().back().error) << "a refusal is drawn as a failure";
    EXPECT_TRUE(api.object("v1", "ConfigMap", "shop", "web-1"));
    // The log was not cleared in this test, so an empty result covers both refusals: neither sent
    // a request.
    EXPECT_TRUE(api.requests_to("DELETE", "/api/v1/namespaces/shop/configmaps/web-1").empty());
}

}  // namespace
}  // namespace kelmo::app::test
